#pragma once
// The GRF tool's files: opened for positioned reads and writes, made durable, cut back, and
// replaced by renames. One implementation per operating system.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorngrf {

namespace fs = std::filesystem;

class Fd {
public:
    // Read: existing, reading. Update: existing, reading and writing. Rewrite: existing, emptied.
    // Create: created or emptied, writing.
    enum class Mode { Read, Update, Rewrite, Create };
    Fd(const fs::path& path, Mode mode);
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    uint64_t size() const;
    // Reads exactly `size` bytes at `at`; raises GrfError when the file ends before.
    void readAt(void* dst, size_t size, uint64_t at) const;
    void writeAt(const void* src, size_t size, uint64_t at) const;
    // Makes what was written durable.
    void sync() const;
    // Cuts the file back to `size` bytes.
    void truncate(uint64_t size) const;
    // Waits until this process alone may merge into the file (an exclusive lock that readers do
    // not notice: flock, or on Windows a byte range far beyond any GRF archive's end). The
    // launcher takes the same lock before it repairs an archive a killed merge left.
    void lockForMerge() const;
    // True while `path` still names the file this one has open (a repack may have renamed a new
    // file over it while this one waited for the lock).
    bool isStill(const fs::path& path) const;
    const fs::path& path() const { return m_path; }
    std::intptr_t native() const { return m_native; }

private:
    fs::path m_path;
    std::intptr_t m_native = -1;
};

// Copies `size` bytes from `from` at `src` to `to` at `dst`, reporting each piece to `advance`.
// The kernel copies between the files where it can; otherwise the bytes pass through `buffer`.
void copyRange(const Fd& from, uint64_t src, const Fd& to, uint64_t dst, uint64_t size, std::vector<char>& buffer,
               const std::function<void(uint64_t)>& advance);

// A new empty file beside `path` (same folder, hidden name ending in `suffix` and a unique tail),
// readable by everyone once renamed into place.
fs::path createFileBeside(const fs::path& path, const std::string& suffix);

// Renames `from` over `to`, durably. On Windows a name that another handle holds open cannot be
// renamed over: the open file is renamed aside first (".NAME.replaced.XXXXXX" beside it, gone
// once its last handle closes), then `from` takes the name.
void replaceFile(const fs::path& from, const fs::path& to);
// True when `path` names a file: at once, or once a replace that goes on has given the name its
// new file (on Windows the name is free for an instant between the two renames). A replace cut
// short there is undone after a moment: the file it set aside comes back.
bool awaitReplaced(const fs::path& path);

// A path as text for messages.
std::string shown(const fs::path& path);

// Entry names are text in the game client's code page (a Windows code page number), with "\"
// between folders. The entry name of a relative path; raises GrfError naming the file when the code page cannot
// write one of its letters (nothing is ever replaced by "?").
std::string archiveName(const fs::path& relative, unsigned codePage);
// The relative path an entry name stands for, its letters read in the code page ("\" taken as a
// folder separator); nothing when the name is not text of that code page.
std::optional<fs::path> pathOfArchiveName(const std::string& name, unsigned codePage);

// A path the launcher hands to the library: text in the system's 8-bit code page on Windows, the
// file system's own bytes elsewhere.
fs::path pathFromCompanionText(const char* text);

// The program's arguments as paths, whatever letters they hold (on Windows read from the wide
// command line, not from the 8-bit argv).
std::vector<fs::path> programArguments(int argc, char** argv);

}  // namespace vorngrf
