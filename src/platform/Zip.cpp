/*
 * Reads ZIP archives through libzip, either unpacking a whole archive into a folder or fetching
 * one entry into memory. Unpacking walks the entries in order and checks each name and type before
 * anything is created for it, then streams the content to disk; the first failure stops the walk.
 * The archive is opened read-only, and the file is deleted only by the extracting call, after
 * libzip has let go of it.
 */
#include "platform/Zip.h"

#include "platform/ZipArchive.h"

#include <array>
#include <fstream>

#include "platform/Paths.h"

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

// Writes one entry's content to `target`, replacing a file (or link) already there.
bool writeZipEntry(zip_t* za, zip_uint64_t index, const fs::path& target) {
    std::error_code ec;
    // Opening a link for writing would write to the file it points at, so the link itself goes
    // first.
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
    // Closing writes out what is still buffered, so a full disk may show only in the fail() test
    // after it.
    out.close();
    return ok && !out.fail();
}

bool extractZip(const fs::path& zipFile, const fs::path& folder) {
    int err = 0;
    zip_t* za = openZipArchive(zipFile, ZIP_RDONLY, &err);
    if (!za) return false;
    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        const char* rawName = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!rawName) {
            ok = false;
            break;
        }
        std::string name = rawName;
        const bool isDir = !name.empty() && (name.back() == '/' || name.back() == '\\');
        const fs::path relative = platform::fromBackslashName(name);
        if (!platform::isContainedRelativePath(relative) || isSymlinkEntry(za, static_cast<zip_uint64_t>(i))) {
            ok = false;
            break;
        }
        const fs::path target = folder / relative;
        std::error_code ec;
        if (isDir) {
            fs::create_directories(target, ec);
            // The error code decides, because create_directories also returns false for a folder
            // that already exists.
            ok = !ec;
            continue;
        }
        // An archive need not list a folder before the files in it, so parents are made here too.
        fs::create_directories(target.parent_path(), ec);
        ok = !ec && writeZipEntry(za, static_cast<zip_uint64_t>(i), target);
    }
    zip_discard(za);
    return ok;
}

}  // namespace

bool extractZipAndDelete(const fs::path& zipFile, const fs::path& folder) {
    bool ok = false;
    try {
        // An exception becomes a plain false, so the removal below is reached either way.
        ok = extractZip(zipFile, folder);
    } catch (...) {
        ok = false;
    }
    std::error_code ec;
    fs::remove(zipFile, ec);
    return ok;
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

}  // namespace vorn::platform
