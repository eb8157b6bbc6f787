#pragma once
// Reading and writing whole files. Every small file the launcher rewrites goes through
// writeFileAtomic, so a crash or a full disk leaves either the old content or the new.
#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::platform {

namespace fs = std::filesystem;

// The whole file as bytes; raises IoError naming the file when it cannot be read.
std::string readFileBytes(const fs::path& path);

// The whole file as UTF-8 text: a byte-order mark (UTF-8, UTF-16 LE/BE) selects the encoding;
// otherwise UTF-8 when the bytes are valid UTF-8, otherwise the 8-bit code page.
std::string readTextFile(const fs::path& path);

// Decodes bytes by the same rule as readTextFile.
std::string decodeText(std::string_view bytes);

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and renames it over
// `path`. Raises IoError naming the file on failure; the old file is then untouched.
void writeFileAtomic(const fs::path& path, std::string_view bytes);

bool fileExists(const fs::path& path);

// A new, empty temporary file beside `target` (same folder, named "." + target's name + "." and
// six random characters), removed again by the destructor unless commit() moved it into place.
// Raises IoError when it cannot be created.
class TemporaryFile {
public:
    explicit TemporaryFile(const fs::path& target);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const fs::path& path() const { return m_path; }
    // Flushes the file to disk and renames it over `target`. Raises IoError on failure (the
    // temporary file is then removed and `target` untouched).
    void commit(const fs::path& target);

private:
    fs::path m_path;
    bool m_committed = false;
};

// True for the names TemporaryFile and writeFileAtomic give their temporary files.
bool isTemporaryFileName(const std::string& name);

}  // namespace vorn::platform
