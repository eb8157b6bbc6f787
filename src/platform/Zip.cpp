#include "platform/Zip.h"

#include "platform/ZipArchive.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <set>

#include "common/Error.h"
#include "platform/Files.h"
#include "platform/MachineInfo.h"
#include "platform/Paths.h"
#include "platform/StagedSwap.h"

namespace vorn::platform {

namespace fs = std::filesystem;

namespace {

bool isSymlinkEntry(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
    if (opsys != ZIP_OPSYS_UNIX) return false;
    // The upper 16 bits hold the Unix mode: 0120777 masked with 0170000 gives 0120000, a symbolic
    // link.
    const unsigned mode = (attributes >> 16) & 0170000;
    return mode == 0120000;
}

// Writes one entry's content to `target`: false when it cannot be read or written, or unpacks to
// more than the `declared` bytes.
bool writeZipEntry(zip_t* za, zip_uint64_t index, const fs::path& target, uint64_t declared) {
    zip_file_t* zf = zip_fopen_index(za, index, 0);
    if (!zf) return false;
    std::FILE* out = openStdioFile(target, "wb");
    bool ok = out != nullptr;
    uint64_t written = 0;
    std::array<char, 65536> buf;
    while (ok) {
        const zip_int64_t n = zip_fread(zf, buf.data(), buf.size());
        if (n < 0) ok = false;
        if (n <= 0) break;
        written += static_cast<uint64_t>(n);
        ok = written <= declared && std::fwrite(buf.data(), 1, static_cast<size_t>(n), out) == static_cast<size_t>(n);
    }
    zip_fclose(zf);
    if (out && std::fclose(out) != 0) ok = false;
    return ok && written == declared;
}

struct ZipCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};

struct ZipEntry {
    zip_uint64_t index;
    fs::path relative;
    uint64_t size;
};

// Every entry's name and size, checked before anything is written.
Result<std::vector<ZipEntry>> listEntries(zip_t* za, const ZipRules& rules) {
    std::vector<ZipEntry> files;
    std::set<std::string> seen;
    uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* rawName = zip_get_name(za, index, ZIP_FL_ENC_GUESS);
        if (!rawName) return refuse("the archive is damaged");
        const std::string name = rawName;
        const bool isDir = !name.empty() && (name.back() == '/' || name.back() == '\\');
        const fs::path relative = fromBackslashName(name).lexically_normal();
        if (!isContainedRelativePath(relative)) return refuse("the entry \"" + name + "\" leaves its folder");
        if (isSymlinkEntry(za, index)) return refuse("the entry \"" + name + "\" is a link");
        if (isDir) continue;
        if (rules.acceptName) {
            if (const Status accepted = rules.acceptName(relative); !accepted)
                return refuse("the entry \"" + name + "\" is refused: " + accepted.reason());
        }
        // Two names for one file (as Windows compares them) would make the result depend on order.
        if (!seen.insert(comparablePath(relative)).second)
            return refuse("the entry \"" + name + "\" is in the archive twice");
        zip_stat_t st;
        if (zip_stat_index(za, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return refuse("the entry \"" + name + "\" has no size");
        total += st.size;
        if (total > rules.maxBytes || total < st.size)
            return refuse("it unpacks to more than the " + std::to_string(rules.maxBytes >> 20) + " MiB allowed");
        files.push_back({index, relative, st.size});
    }
    return files;
}

// Opens the archive into `za` and checks every entry by the rules.
Result<std::vector<ZipEntry>> openAndListEntries(const fs::path& zipFile, const ZipRules& rules,
                                                 std::unique_ptr<zip_t, ZipCloser>& za) {
    int err = 0;
    za.reset(openZipArchive(zipFile, ZIP_RDONLY, &err));
    if (!za) return refuse("it is not a zip archive that can be read");
    return listEntries(za.get(), rules);
}

constexpr uint64_t kFreeSpaceReserve = 64ull << 20;

}  // namespace

Result<std::vector<fs::path>> unpackZip(const fs::path& zipFile, const fs::path& folder, const ZipRules& rules) {
    const StagedSwap swap{
        folder, rules.staging,
        rules.staging.parent_path() / (rules.staging.filename().native() + fs::path(".old").native())};
    putBackSetAside(swap);
    std::error_code ec;
    // The staging folder and the replaced files go once the swap is over, whatever its end.
    struct Cleanup {
        const StagedSwap& swap;
        ~Cleanup() {
            std::error_code e;
            fs::remove_all(swap.unpacked, e);
            fs::remove_all(swap.aside, e);
        }
    } cleanup{swap};
    try {
        std::unique_ptr<zip_t, ZipCloser> za;
        const auto entries = openAndListEntries(zipFile, rules, za);
        if (!entries) return refuse(entries.reason());
        uint64_t total = 0;
        for (const auto& e : entries.value()) total += e.size;
        fs::remove_all(rules.staging, ec);
        fs::create_directories(rules.staging, ec);
        if (ec) return refuse("Cannot create \"" + pathText(rules.staging) + "\": " + ec.message());
        if (total + kFreeSpaceReserve > freeDiskSpace(rules.staging))
            return refuse("the disk has no room for the " + std::to_string(total >> 20) + " MiB it unpacks to");
        std::vector<fs::path> relative;
        for (const auto& e : entries.value()) {
            const fs::path target = rules.staging / e.relative;
            fs::create_directories(target.parent_path(), ec);
            if (ec || !writeZipEntry(za.get(), e.index, target, e.size))
                return refuse("the entry \"" + genericPathText(e.relative) + "\" could not be unpacked");
            relative.push_back(e.relative);
        }
        std::vector<fs::path> installed;
        Status step = checkStagedTargets(swap, relative);
        if (step) step = moveStagedIntoPlace(swap, relative, installed);
        if (!step) return refuse(step.reason());
        // The renames are durable before the caller records the archive as unpacked (on btrfs a
        // power cut otherwise keeps the record and loses the new names).
        flushFoldersUpTo(installed, folder);
        return installed;
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
}

Status checkZip(const fs::path& zipFile, const ZipRules& rules) {
    try {
        std::unique_ptr<zip_t, ZipCloser> za;
        const auto entries = openAndListEntries(zipFile, rules, za);
        if (!entries) return refuse(entries.reason());
        return {};
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
}

std::vector<std::string> zipEntryNames(const fs::path& zipFile) {
    std::vector<std::string> names;
    int err = 0;
    std::unique_ptr<zip_t, ZipCloser> za(openZipArchive(zipFile, ZIP_RDONLY, &err));
    if (!za) return names;
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i)
        if (const char* name = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS))
            names.push_back(name);
    return names;
}

std::optional<std::string> readZipEntry(const fs::path& zipFile, const std::string& prefix, const std::string& suffix,
                                        size_t maxBytes) {
    int err = 0;
    zip_t* za = openZipArchive(zipFile, ZIP_RDONLY, &err);
    if (!za) return std::nullopt;
    std::optional<std::string> result;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* rawName = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!rawName) continue;
        const std::string name = rawName;
        // The length test keeps prefix and suffix from overlapping and the subtraction from
        // wrapping: prefix "ab" and suffix "bc" need four characters, so "abc" does not match.
        if (name.size() < prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        zip_stat_t st;
        // The first matching name decides: if its size is unknown or too large, the search ends
        // without trying later matches.
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
            st.size > maxBytes)
            break;
        zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        if (!zf) break;
        std::string content(static_cast<size_t>(st.size), '\0');
        // An empty entry counts as read and gives an empty text, which differs from no result.
        const zip_int64_t n = content.empty() ? 0 : zip_fread(zf, content.data(), content.size());
        zip_fclose(zf);
        if (n == static_cast<zip_int64_t>(content.size())) result = std::move(content);
        break;
    }
    zip_close(za);
    return result;
}

void packZip(const fs::path& folder, const fs::path& target, const std::string& comment,
             const std::function<bool(const fs::path& relative)>& keep) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file() || e.is_symlink()) continue;
        if (!keep || keep(fs::relative(e.path(), folder))) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    fs::create_directories(target.parent_path().empty() ? fs::path(".") : target.parent_path());
    int err = 0;
    zip_t* za = openZipArchive(target, ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) throw IoError("Cannot create " + pathText(target));
    for (const auto& f : files) {
        const std::string name = genericPathText(fs::relative(f, folder));
        zip_source_t* src = zipFileSource(za, f);
        const zip_int64_t index = src ? zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            if (src) zip_source_free(src);
            zip_discard(za);
            throw IoError("Cannot add " + pathText(f) + " to " + pathText(target.filename()));
        }
        // Regular files, with the executable permission where the system has one.
        const uint32_t mode = 0100000u | (isExecutable(f) ? 0755u : 0644u);
        zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, mode << 16);
    }
    if (!comment.empty() &&
        zip_set_archive_comment(za, comment.c_str(), static_cast<zip_uint16_t>(comment.size())) != 0) {
        zip_discard(za);
        throw IoError("Cannot write the comment of " + pathText(target.filename()));
    }
    if (zip_close(za) != 0) {
        zip_discard(za);
        throw IoError("Cannot write " + pathText(target));
    }
}

}  // namespace vorn::platform
