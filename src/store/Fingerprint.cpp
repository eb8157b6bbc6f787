#include "store/Fingerprint.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/Error.h"
#include "common/Text.h"
#include "platform/BaseNameFiles.h"
#include "platform/Crypto.h"
#include "platform/Paths.h"
#include "store/ArchiveRecord.h"
#include "store/DamagedRecords.h"
#include "store/EncipheredFile.h"
#include "store/RecordFiles.h"

namespace vorn::store {

namespace fs = std::filesystem;

namespace {

std::string md5Upper(const unsigned char* data, size_t size) {
    const auto digest = platform::md5(data, size);
    return hexUpper(digest.data(), digest.size());
}

}  // namespace

std::string fileFingerprint(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) throw IoError("Cannot open file \"" + platform::pathText(path) + "\": " + ec.message());
    return fileFingerprint(path, size);
}

std::string fileFingerprint(const fs::path& path, uint64_t length) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw IoError("Cannot open file \"" + platform::pathText(path) + "\": " + std::strerror(errno));
    in.seekg(0, std::ios::end);
    const int64_t size = std::min(static_cast<int64_t>(in.tellg()), static_cast<int64_t>(length));
    std::array<unsigned char, 1024> buffer{};
    // Each read stops where the file (or the length given) ends; the buffer keeps what an earlier
    // read left in the rest.
    int64_t at = 0;
    auto readAt = [&](int64_t pos, bool move) {
        in.clear();
        if (move) {
            in.seekg(pos);
            at = pos;
        }
        const int64_t count = std::clamp<int64_t>(size - at, 0, static_cast<int64_t>(buffer.size()));
        in.read(reinterpret_cast<char*>(buffer.data()), count);
        at += in.gcount();
        in.clear();
        return md5Upper(buffer.data(), buffer.size());
    };
    in.seekg(0);
    std::string result = readAt(0, true);
    result += readAt(size / 2, true);
    // A file shorter than one block cannot move back before its start: the third read then
    // starts where the second one ended and copies nothing.
    result += readAt(size - 1024, size - 1024 >= 0);
    return result;
}

bool isMainArchiveAsRecorded(const std::string& grfName) {
    const std::string actual = fileFingerprint(platform::programFolder() / platform::fromBackslashName(grfName));
    try {
        return actual == recordedArchiveFingerprint(platform::baseNameWithoutExtension(grfName));
    } catch (const DamagedFileError&) {
        // Neither copy of the record can be read: it says nothing, and the archive counts as not
        // the recorded one (the player's Restore brings back a whole pair).
        return false;
    }
}

}  // namespace vorn::store
