/*
 * Holds the file side of the launcher's store: enciphered and plain JSON settings, file
 * fingerprints, backup copies, ZIP extraction and the machine's identifier. Enciphered files pass
 * through one pair of read and write functions, so they share one key and format. The sandbox
 * check ties several parts together: it compares a fingerprint with a configured value and then
 * looks for the machine identifier in an enciphered list. The settings functions raise on
 * malformed structure, whereas the copy, extraction and base-name functions work with error codes
 * and carry on or return a plain result.
 */
#include "store/ConfiFile.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zip.h>

#include <array>
#include <cstring>
#include <fstream>

#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "platform/Files.h"
#include "platform/MachineInfo.h"
#include "platform/Paths.h"
#include "store/CryptString4D.h"

namespace vorn {

namespace {

const char* const kDefaultFile = "config.json";

fs::path FilePath(const fs::path& folder, const std::string& file) {
    return folder / (file.empty() ? std::string(kDefaultFile) : file);
}

std::string Md5Upper(const unsigned char* data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data, size, digest, &len, EVP_md5(), nullptr) != 1) throw Error("MD5 failed");
    return HexUpper(digest, len);
}

}  // namespace

std::string ReadEncipheredText(const fs::path& path) {
    return TCryptString::Crypt("D", platform::ReadTextFile(path), ConfigKey());
}

void WriteEncipheredText(const fs::path& path, const std::string& objectText) {
    platform::WriteFileAtomic(path, TCryptString::Crypt("C", objectText, ConfigKey()));
}

// A missing file, text that does not parse and an absent key all give "", so a caller cannot tell
// them from an empty value. JSON that parses but is not an object raises.
std::string GetConfigValue(const std::string& key, const fs::path& folder, const std::string& file) {
    const fs::path path = FilePath(folder, file);
    if (!platform::FileExists(path)) return {};
    auto parsed = TryParseJson(ReadEncipheredText(path));
    if (!parsed) return {};
    if (!parsed->is_object()) throw InvalidTypeError("Invalid JSON type in \"" + path.filename().string() + "\": an object is expected");
    auto it = parsed->find(key);
    return it == parsed->end() ? std::string() : JsonValueText(*it);
}

// Takes names and values alternately: {"a", "1", "b", "2"} becomes {"a":"1","b":"2"}. A repeated
// name keeps its last value. The file is written from these pairs alone, so names it held before
// are not carried over.
void SaveConfigPairs(const std::vector<std::string>& pairs, const fs::path& folder, const std::string& file) {
    if (pairs.size() % 2 != 0) throw Error("Número ímpar de elementos em AData");
    Json obj = Json::object();
    for (size_t i = 0; i < pairs.size(); i += 2) obj[pairs[i]] = pairs[i + 1];
    WriteEncipheredText(FilePath(folder, file), JsonCompact(obj));
}

// The strict counterpart of GetConfigValue: it reads plain, not enciphered, JSON and raises for an
// absent name instead of returning "".
std::string GetJsonFileValue(const std::string& name, const fs::path& folder, const std::string& file) {
    const fs::path path = FilePath(folder, file);
    const Json value = ParseJson(platform::ReadTextFile(path));
    if (!value.is_object()) throw InvalidTypeError("Invalid JSON type in \"" + path.filename().string() + "\": an object is expected");
    auto it = value.find(name);
    if (it == value.end()) throw Error("Chave \"" + name + "\" não encontrada no arquivo JSON");
    return JsonValueText(*it);
}

// Joins the MD5 digests of three 1024-byte blocks, taken at the start, the middle and the end,
// into 96 hexadecimal digits. For a file of 10000 bytes the blocks start at 0, 5000 and 8976.
// Results are compared with stored values, so block size, positions and order are part of the
// format.
std::string FileFingerprint(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw IoError("Cannot open file \"" + path.string() + "\": " + std::strerror(errno));
    in.seekg(0, std::ios::end);
    const int64_t size = static_cast<int64_t>(in.tellg());
    std::array<unsigned char, 1024> buffer{};
    auto readAt = [&](int64_t pos, bool move) {
        // A short read puts the stream in a failed state in which further seeks and reads do
        // nothing, so the flags are cleared before and after each read.
        in.clear();
        if (move) in.seekg(pos);
        in.read(reinterpret_cast<char*>(buffer.data()), buffer.size());
        in.clear();
        // The digest always covers the full buffer, including what a short read left from earlier.
        // For a 100-byte file the second read replaces the first 50 bytes, and the rest keeps the
        // first read's content. Hashing only the bytes read would change the fingerprint of short
        // files.
        return Md5Upper(buffer.data(), buffer.size());
    };
    in.seekg(0);
    std::string result = readAt(0, true);
    result += readAt(size / 2, true);
    // A file shorter than one block cannot move back before its start: the third read then
    // starts where the second one ended and copies nothing.
    result += readAt(size - 1024, size - 1024 >= 0);
    return result;
}

// Answers true only if the sandbox file exists, its fingerprint equals the configured
// "HASH_SANDBOX" and its list contains this machine's identifier.
bool IsSandboxMachine() {
    const fs::path sandbox = platform::DataFolder() / "vorn.sandbox";
    if (!platform::FileExists(sandbox)) return false;
    const std::string expected = GetConfigValue("HASH_SANDBOX", platform::DataFolder());
    // A missing setting arrives as "" and can never equal a 96-digit fingerprint, so the answer is
    // then false.
    if (expected != FileFingerprint(sandbox)) return false;
    const std::string id = GetMachineId();
    auto parsed = TryParseJson(ReadEncipheredText(sandbox));
    if (!parsed) return false;
    if (!parsed->is_array()) throw InvalidTypeError("Invalid JSON type in \"vorn.sandbox\": an array is expected");
    for (const auto& element : *parsed) {
        if (!element.is_object()) throw InvalidTypeError("Invalid JSON type in \"vorn.sandbox\": an object is expected");
        if (element.empty()) continue;
        // Only the value of an element's first member is compared; its name plays no part.
        if (JsonValueText(element.begin().value()) == id) return true;
    }
    return false;
}

uint64_t GetFreeDiskSpace() { return platform::FreeDiskSpace(platform::ProgramFolder()); }

// Copies are stored flat under their file names, so of two sources with the same name the later
// one remains. Missing files are skipped, and a failed copy does not stop the others or get
// reported.
void CopyFilesToFolder(const std::vector<fs::path>& files, const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const auto& file : files) {
        if (!platform::FileExists(file)) continue;
        fs::copy_file(file, folder / file.filename(), fs::copy_options::overwrite_existing, ec);
    }
}

// The reverse of CopyFilesToFolder, given the same list: each saved copy is found by file name and
// written back to its full path. A file without a saved copy stays as it is.
void RestoreFilesFromFolder(const std::vector<fs::path>& files, const fs::path& folder) {
    std::error_code ec;
    for (const auto& file : files) {
        const fs::path saved = folder / file.filename();
        if (!platform::FileExists(saved)) continue;
        fs::copy_file(saved, file, fs::copy_options::overwrite_existing, ec);
    }
}

namespace {

bool IsSymlinkEntry(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
    if (opsys != ZIP_OPSYS_UNIX) return false;
    // For entries made on Unix the upper 16 bits hold the file mode, and the mask keeps its type
    // bits: 0120777 gives 0120000, a link, while 0100644 gives 0100000, a regular file.
    const unsigned mode = (attributes >> 16) & 0170000;
    return mode == 0120000;
}

// Writes one entry's content to `target`, replacing a file (or link) already there.
bool WriteZipEntry(zip_t* za, zip_uint64_t index, const fs::path& target) {
    std::error_code ec;
    // Opening a stream on a link would write into the file it points to, so the link itself is
    // removed first.
    if (fs::is_symlink(target, ec)) fs::remove(target, ec);
    zip_file_t* zf = zip_fopen_index(za, index, 0);
    if (!zf) return false;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    bool ok = static_cast<bool>(out);
    std::array<char, 65536> buf;
    while (ok) {
        zip_int64_t n = zip_fread(zf, buf.data(), buf.size());
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        out.write(buf.data(), n);
        ok = static_cast<bool>(out);
    }
    zip_fclose(zf);
    // Closing flushes the last buffered bytes and can itself fail, so the stream is judged only
    // afterwards.
    out.close();
    return ok && !out.fail();
}

bool ExtractZip(const fs::path& zipFile, const fs::path& folder) {
    int err = 0;
    zip_t* za = zip_open(zipFile.c_str(), ZIP_RDONLY, &err);
    if (!za) return false;
    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    // Stops at the first entry that fails; entries written before it stay in the folder. Failures
    // inside the loop use break rather than return so that the archive is still closed below.
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        const char* rawName = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!rawName) {
            ok = false;
            break;
        }
        std::string name = rawName;
        const bool isDir = !name.empty() && (name.back() == '/' || name.back() == '\\');
        // Separators are converted before the containment check, so the path that is checked is
        // the same one that is later joined to the folder.
        const fs::path relative = platform::FromBackslashName(name);
        if (!platform::IsContainedRelativePath(relative) || IsSymlinkEntry(za, static_cast<zip_uint64_t>(i))) {
            ok = false;
            break;
        }
        const fs::path target = folder / relative;
        std::error_code ec;
        if (isDir) {
            fs::create_directories(target, ec);
            ok = !ec;
            continue;
        }
        // An archive may list a file without an entry for its directory, so the parents are
        // created here as well.
        fs::create_directories(target.parent_path(), ec);
        ok = !ec && WriteZipEntry(za, static_cast<zip_uint64_t>(i), target);
    }
    // Closes the archive without writing anything back to it.
    zip_discard(za);
    return ok;
}

}  // namespace

// The archive is removed after a failure too, so another attempt needs a new copy of it.
// Exceptions become false, and a failed removal does not alter the result.
bool ExtractZipAndDelete(const fs::path& zipFile, const fs::path& folder) {
    bool ok = false;
    try {
        ok = ExtractZip(zipFile, folder);
    } catch (...) {
        ok = false;
    }
    std::error_code ec;
    fs::remove(zipFile, ec);
    return ok;
}

std::string BaseNameWithoutExtension(const std::string& fileName) {
    // Cuts at the last dot: "a.tar.gz" gives "a.tar", and ".cfg" gives "".
    auto dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

// Ignores ASCII case and any extension: "splash" removes "splash.png", "Splash.JPG" and a bare
// "splash". Subfolders are left alone, and a folder that cannot be opened simply ends the loop.
void DeleteFilesByBaseName(const fs::path& folder, const std::string& baseName) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code e2;
        if (!it->is_regular_file(e2)) continue;
        if (EqualsIgnoreAsciiCase(BaseNameWithoutExtension(it->path().filename().string()), baseName))
            fs::remove(it->path(), e2);
    }
}

// Returns the extension with its dot, such as ".png". The result is "" both for no match and for a
// match without an extension. With several matches the first in directory order wins, and that
// order is unspecified.
std::string FindExtensionByBaseName(const fs::path& folder, const std::string& baseName) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code e2;
        if (!it->is_regular_file(e2)) continue;
        const std::string name = it->path().filename().string();
        if (EqualsIgnoreAsciiCase(BaseNameWithoutExtension(name), baseName)) {
            auto dot = name.rfind('.');
            return dot == std::string::npos ? std::string() : name.substr(dot);
        }
    }
    return {};
}

std::string GetVolumeSerialText() { return platform::VolumeSerialText(); }

std::string GetProcessorName() { return platform::ProcessorName(); }

// HMAC-SHA-512 with the processor name as key and the volume serial as message, cut to the first
// 20 of 128 lower-case digits. The same machine gives the same text until either input changes.
// The sandbox list is matched against this exact form, so a change here would invalidate its
// entries.
std::string GetMachineId() {
    const std::string key = GetProcessorName();
    const std::string message = GetVolumeSerialText();
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha512(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &len))
        throw Error("HMAC-SHA-512 failed");
    return HexLower(mac, len).substr(0, 20);
}

}  // namespace vorn
