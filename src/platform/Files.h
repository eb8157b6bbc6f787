#pragma once
// Reading and writing whole files. Every small file the launcher rewrites goes through
// writeFileAtomic, so a crash or a full disk leaves either the old content or the new.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
// writeFileAtomic for a secret: the file is its owner's alone from its first byte (on POSIX
// systems made with mode 0600; on Windows it takes its folder's access rules, as every file does).
void writePrivateFileAtomic(const fs::path& path, std::string_view bytes);
// True when users other than the file's owner may read or write it (POSIX permissions; never on
// Windows, whose access rules come from the folder).
bool isReadableByOthers(const fs::path& path);

// Writes `bytes` as the whole file in place, without a temporary file or a flush: for files whose
// loss or damage costs only a repetition (a resume hint, a scratch copy). Raises IoError.
void writeFileBytes(const fs::path& path, std::string_view bytes);

bool fileExists(const fs::path& path);

// Copies the file `from` to `to`, replacing `to` if it exists. Raises IoError naming both.
// (libstdc++'s copy_file cannot replace a file on Windows: it takes any two files there for the
// same one.)
void copyFile(const fs::path& from, const fs::path& to);

// A file's last write time at the file system's full resolution, with its size (the standard
// library's last_write_time keeps only whole seconds on Windows). Both zero when the file is
// missing.
struct FileStamp {
    int64_t modified = 0;
    uint64_t size = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp fileStamp(const fs::path& path);

// Makes the files' contents durable, then the folders holding them (so renames into them are
// too). Raises IoError naming the first file that cannot be flushed.
void flushToDisk(const std::vector<fs::path>& files);
// Makes a folder's entries (files created, renamed or removed in it) durable. Never raises.
void flushFolder(const fs::path& folder);
// The same for every folder on the way from each path's folder up to `root` (included): the
// folders renamed into, and the parents of folders that were created. Never raises.
void flushFoldersUpTo(const std::vector<fs::path>& paths, const fs::path& root);
// flushToDisk, then flushFoldersUpTo.
void flushToDisk(const std::vector<fs::path>& files, const fs::path& root);

// Replaces the bytes of `path` from `offset` on with `bytes` (the file then ends after them) and
// makes the file durable. Raises IoError naming the file.
void rewriteFileTail(const fs::path& path, uint64_t offset, std::string_view bytes);

// For tests of a full disk: while set, writing or flushing a file for which `fails` answers true
// (writeFileAtomic, rewriteFileTail, flushToDisk) raises IoError as a full disk would.
void setWriteFailureInjection(std::function<bool(const fs::path&)> fails);

// Called with each file and folder this unit has just made durable, in order (for tests that
// check what reaches the disk before what). Empty: nobody listens.
void setDiskFlushObserver(std::function<void(const fs::path&)> observer);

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

// Writes every file's bytes to a temporary file beside it first, and only once all are written
// renames them over their targets, one after the other: a full disk or a failed write leaves
// every target as it was. Raises IoError naming the file.
void writeFilesTogether(const std::vector<std::pair<fs::path, std::string>>& files);

// True for the names TemporaryFile and writeFileAtomic give their temporary files.
bool isTemporaryFileName(const std::string& name);

// The C library's FILE for a path (whatever letters it holds), opened with fopen's `mode`; null
// when it cannot be opened (errno says why). Other programs may read the file meanwhile.
std::FILE* openStdioFile(const fs::path& path, const char* mode);
// Moves a FILE's position to `offset` from its start (64-bit on every system); false on failure.
bool seekStdioFile(std::FILE* file, uint64_t offset);

// The executable permission of a file (launcher releases keep it); nothing on Windows, where a
// program is a program by its name.
void setExecutable(const fs::path& path, bool executable);
bool isExecutable(const fs::path& path);

}  // namespace vorn::platform
