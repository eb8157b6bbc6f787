#include "store/ArchiveRecord.h"

#include <filesystem>
#include <optional>

#include "common/Error.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/DamagedRecords.h"
#include "store/EncipheredFile.h"
#include "store/RecordFiles.h"

namespace vorn::store {

namespace {

namespace fs = std::filesystem;

fs::path recordPath() { return platform::dataFolder() / records::kFingerprint; }
fs::path twinPath() { return platform::dataFolder() / records::kFingerprintCopy; }

// The value of one copy: empty when the file or the key is missing, nothing when it cannot be read.
std::optional<std::string> readCopy(const std::string& key, const fs::path& file) {
    if (!platform::fileExists(file)) return std::string();
    try {
        return readConfigValue(key, file.parent_path(), platform::pathText(file.filename()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void copyOver(const fs::path& from, const fs::path& to) {
    platform::writeFileAtomic(to, platform::readFileBytes(from));
}

}  // namespace

std::string recordedArchiveFingerprint(const std::string& key) {
    if (!platform::fileExists(recordPath())) return {};
    if (auto value = readCopy(key, recordPath())) return *value;
    // The record cannot be read: aside with it, and its twin takes its place when it can be read.
    const auto twin = platform::fileExists(twinPath()) ? readCopy(key, twinPath()) : std::nullopt;
    setAsideDamaged(recordPath(), "it cannot be read");
    if (!twin)
        throw DamagedFileError("The record of the game's archive (" + platform::pathText(recordPath()) +
                               ") and its copy cannot be read");
    try {
        copyOver(twinPath(), recordPath());
    } catch (const std::exception&) {
    }
    return *twin;
}

void recordArchiveFingerprint(const std::string& key, const std::string& fingerprint) {
    writeConfigPairs({key, fingerprint}, platform::dataFolder(), records::kFingerprint);
    copyOver(recordPath(), twinPath());
}

void alignArchiveRecordTwin() {
    try {
        std::error_code ec;
        if (platform::fileExists(recordPath()))
            copyOver(recordPath(), twinPath());
        else
            fs::remove(twinPath(), ec);
    } catch (const std::exception&) {
    }
}

}  // namespace vorn::store
