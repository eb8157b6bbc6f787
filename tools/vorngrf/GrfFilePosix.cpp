/*
 * Implements the GRF tool's file layer with POSIX calls. An Fd owns one descriptor from
 * constructor to destructor, and its reads and writes carry their own offsets, so no file position
 * is shared. Once lockForMerge has waited, isStill tells whether the name still leads to the
 * locked file. createFileBeside makes the file that replaceFile can rename over the old one. Entry
 * names pass through iconv between UTF-8 and the code page, and failures are raised as GrfError.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "Grf.h"
#include "GrfFile.h"

namespace vorngrf {

namespace {

// Reads errno, so call it straight after the failing call, before another one can change the
// value.
std::string errnoMessage(const std::string& what, const fs::path& path) {
    return what + " \"" + path.string() + "\": " + std::strerror(errno);
}

int fd(std::intptr_t native) { return static_cast<int>(native); }

}  // namespace

std::string shown(const fs::path& path) { return path.string(); }

namespace {

bool isAscii(const std::string& text) {
    // Where char is signed, byte 0xB0 would be negative and pass as ASCII without the cast.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// `text` converted by iconv from one encoding to another, strictly; nothing when a letter has no
// place in the target or the text is not of the source.
std::optional<std::string> convert(const std::string& text, const std::string& from, const std::string& to) {
    iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw GrfError("The code page " + (from == "UTF-8" ? to : from) + " is unknown");
    // Two Hangul letters take 6 bytes in UTF-8 and get 6 * 4 + 16 = 40 bytes of room; code page
    // 949 needs 4, so room ends at 36 and the resize below keeps 4.
    std::string in = text, out(text.size() * 4 + 16, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t left = in.size(), room = out.size();
    const size_t done = ::iconv(cd, &src, &left, &dst, &room);
    ::iconv_close(cd);
    if (done == static_cast<size_t>(-1) || left != 0) return std::nullopt;
    out.resize(out.size() - room);
    return out;
}

std::string iconvName(unsigned codePage) { return "CP" + std::to_string(codePage); }

}  // namespace

std::string archiveName(const fs::path& relative, unsigned codePage) {
    std::string text = relative.generic_string();  // the file system's own bytes: UTF-8 here
    std::replace(text.begin(), text.end(), '/', '\\');
    // ASCII names skip iconv, so they do not depend on the code page number.
    if (isAscii(text)) return text;
    auto converted = convert(text, "UTF-8", iconvName(codePage));
    if (!converted)
        throw GrfError("\"" + relative.generic_string() + "\" has a letter that code page " + std::to_string(codePage) +
                       " cannot write (give the code page of the client with --codepage, or rename the file)");
    return *converted;
}

std::optional<fs::path> pathOfArchiveName(const std::string& name, unsigned codePage) {
    std::string text = name;
    if (!isAscii(text)) {
        auto converted = convert(text, iconvName(codePage), "UTF-8");
        if (!converted) return std::nullopt;
        text = *converted;
    }
    // Only after the conversion: in code page 932, for one, the byte of "\" can be the second half
    // of a letter, and replacing it earlier would break that letter. archiveName swaps before
    // converting for the same reason.
    std::replace(text.begin(), text.end(), '\\', '/');
    return fs::path(text);
}

fs::path pathFromCompanionText(const char* text) { return fs::path(text); }

std::vector<fs::path> programArguments(int argc, char** argv) { return std::vector<fs::path>(argv, argv + argc); }

Fd::Fd(const fs::path& path, Mode mode) : m_path(path) {
    const int flags = mode == Mode::Read      ? O_RDONLY
                      : mode == Mode::Update  ? O_RDWR
                      : mode == Mode::Rewrite ? O_RDWR | O_TRUNC
                                              : O_WRONLY | O_CREAT | O_TRUNC;
    // The lock of lockForMerge belongs to the open file, so a descriptor inherited by a started
    // program would keep it held; O_CLOEXEC prevents that. The mode 0644 counts only when Create
    // makes a new file.
    m_native = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (m_native < 0) throw GrfError(errnoMessage("Cannot open", path));
}

Fd::~Fd() {
    if (m_native >= 0) ::close(fd(m_native));
}

uint64_t Fd::size() const {
    struct stat st {};
    if (::fstat(fd(m_native), &st) != 0) throw GrfError(errnoMessage("Cannot read", m_path));
    return static_cast<uint64_t>(st.st_size);
}

void Fd::readAt(void* dst, size_t size, uint64_t at) const {
    auto* p = static_cast<char*>(dst);
    while (size > 0) {
        ssize_t n = ::pread(fd(m_native), p, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw GrfError("Cannot read \"" + m_path.string() + "\": the file ends early");
        p += n;
        size -= static_cast<size_t>(n);
        at += static_cast<uint64_t>(n);
    }
}

void Fd::writeAt(const void* src, size_t size, uint64_t at) const {
    auto* p = static_cast<const char*>(src);
    while (size > 0) {
        ssize_t n = ::pwrite(fd(m_native), p, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes written counts as a failure too, otherwise the loop could spin without
        // progress.
        if (n <= 0) throw GrfError(errnoMessage("Cannot write", m_path));
        p += n;
        size -= static_cast<size_t>(n);
        at += static_cast<uint64_t>(n);
    }
}

void Fd::sync() const {
    if (::fdatasync(fd(m_native)) != 0) throw GrfError(errnoMessage("Cannot flush", m_path));
}

void Fd::truncate(uint64_t size) const {
    if (::ftruncate(fd(m_native), static_cast<off_t>(size)) != 0)
        throw GrfError(errnoMessage("Cannot cut back", m_path));
}

void Fd::lockForMerge() const {
    // Blocks until the lock is free, and starts over when a signal interrupts the wait. Closing
    // the descriptor in the destructor releases it.
    while (::flock(fd(m_native), LOCK_EX) != 0) {
        if (errno != EINTR) throw GrfError(errnoMessage("Cannot lock", m_path));
    }
}

bool Fd::isStill(const fs::path& path) const {
    struct stat open {
    }, named{};
    // Device and inode together identify a file. The open descriptor keeps the old inode in use,
    // so a new file cannot have received its number. A name that is gone gives false.
    return ::fstat(fd(m_native), &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

void copyRange(const Fd& from, uint64_t src, const Fd& to, uint64_t dst, uint64_t size, std::vector<char>& buffer,
               const std::function<void(uint64_t)>& advance) {
    while (size > 0) {
        // The buffer's size also limits each kernel copy, so it must not be empty: `want` would
        // stay 0 and the loop would not end.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size, buffer.size()));
        loff_t in = static_cast<loff_t>(src), out = static_cast<loff_t>(dst);
        ssize_t n = ::copy_file_range(fd(from.native()), &in, fd(to.native()), &out, want, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            // The kernel may refuse, for example between two file systems. The plain copy then
            // moves all of `want` or raises the real error, so n can be set to `want`.
            from.readAt(buffer.data(), want, src);
            to.writeAt(buffer.data(), want, dst);
            n = static_cast<ssize_t>(want);
        }
        src += static_cast<uint64_t>(n);
        dst += static_cast<uint64_t>(n);
        size -= static_cast<uint64_t>(n);
        advance(static_cast<uint64_t>(n));
    }
}

fs::path createFileBeside(const fs::path& path, const std::string& suffix) {
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // For "data.grf" and suffix ".new" this gives "./.data.grf.new.XXXXXX"; mkstemp writes the
    // unique tail into the string itself. Staying in the same folder keeps the later rename within
    // one file system.
    std::string tmpl = (dir / ("." + path.filename().string() + suffix + ".XXXXXX")).string();
    int raw = ::mkstemp(tmpl.data());
    if (raw < 0) throw GrfError(errnoMessage("Cannot create a file beside", path));
    ::fchmod(raw, 0644);  // mkstemp's 0600 would become the archive's mode after the rename
    ::close(raw);
    return tmpl;
}

void replaceFile(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) throw GrfError(errnoMessage("Cannot replace", to));
}

// A rename over an open file is one step here: the name is never free in between.
bool awaitReplaced(const fs::path& path) {
    std::error_code ec;
    // With an error code passed, a failed lookup counts as no file instead of throwing.
    return fs::exists(path, ec);
}

}  // namespace vorngrf
