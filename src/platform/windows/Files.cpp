// The Windows half of Files: files are created, written and replaced through the wide API, opened
// with sharing that lets the game or an antivirus read them meanwhile. A file another program
// holds open without that sharing fails with the system's own reason, naming the file.
#include "platform/Files.h"

#include <windows.h>

#include <cstring>

#include "common/Error.h"
#include "platform/FilesInternal.h"
#include "platform/Paths.h"
#include "platform/windows/WinText.h"

namespace vorn::platform {

namespace {

// The reason comes from the system's last error, so call this straight after the failing call,
// before another one can replace it.
[[noreturn]] void fail(const std::string& what, const fs::path& path) {
    throw IoError(win::lastErrorMessage(what, path.native()));
}

// Others may read, rename or delete the file meanwhile, but not write to it. A failed open is
// returned as an invalid handle, so that the caller can look at the reason.
win::Handle openForWriting(const fs::path& path, DWORD disposition) {
    win::Handle h(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    return h;
}

// Errors name `named`, which may be the final target while the bytes go to a temporary.
void writeAll(HANDLE h, std::string_view bytes, const fs::path& named) {
    size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile counts in 32 bits, so large data goes in pieces of at most 1 GiB: 2.5 GiB
        // takes writes of 1, 1 and 0.5 GiB. It may also write less than asked, hence the loop.
        const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(h, bytes.data() + done, want, &written, nullptr)) fail("Cannot write file", named);
        done += written;
    }
}

// A new file of our own beside `target`, open for writing; its name goes to `path`.
win::Handle createTemporary(const fs::path& target, fs::path& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = detail::temporaryNameFor(target);
        // CREATE_NEW fails when the name is taken, so a file that is already there is never opened
        // or emptied.
        win::Handle h = openForWriting(path, CREATE_NEW);
        if (h.valid()) return h;
        // Only a taken name is worth another try; a missing folder or a refused access would fail
        // the same way each time.
        if (::GetLastError() != ERROR_FILE_EXISTS) fail("Cannot create file", target);
    }
    fail("Cannot create file", target);
}

// Moves `from` over `to` and makes the move durable.
void renameOver(const fs::path& from, const fs::path& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Kept now, because DeleteFileW may replace the last error.
        const DWORD code = ::GetLastError();
        ::DeleteFileW(from.c_str());
        throw IoError("Cannot replace file \"" + pathText(to) + "\": " + win::errorText(code));
    }
}

// Opens the file again by name, since the writer's handle may be long closed. FlushFileBuffers
// needs write access, and sharing for writing lets this succeed beside a writer that is still
// open.
void flushFile(const fs::path& file, const fs::path& named) {
    win::Handle h(::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid() || !::FlushFileBuffers(h.get())) fail("Cannot write to disk the file", named);
    detail::notifyFlushed(file);
}

}  // namespace

// Writes everything to a temporary beside the target, flushes it, then renames it over the target,
// so the name leads to either the old contents or the complete new ones. The flush has to come
// before the rename; otherwise a crash could leave the new name on data that never reached the
// disk.
void writeFileAtomic(const fs::path& path, std::string_view bytes) {
    detail::checkInjectedFailure(path);
    fs::path temporary;
    {
        win::Handle h = createTemporary(path, temporary);
        try {
            writeAll(h.get(), bytes, path);
            if (!::FlushFileBuffers(h.get())) fail("Cannot write file", path);
        } catch (...) {
            // Our handle is closed first, so that it does not hold the file while it is deleted.
            h.reset();
            ::DeleteFileW(temporary.c_str());
            throw;
        }
    }
    detail::notifyFlushed(temporary);
    renameOver(temporary, path);
}

// On Windows a file takes its folder's access rules: a secret is written like any other file.
void writePrivateFileAtomic(const fs::path& path, std::string_view bytes) { writeFileAtomic(path, bytes); }

bool isReadableByOthers(const fs::path&) { return false; }

// The returned handle is dropped at once: what remains is an empty file that reserves the name for
// others to fill.
TemporaryFile::TemporaryFile(const fs::path& target) { createTemporary(target, m_path); }

void TemporaryFile::commit(const fs::path& target) {
    // Set before anything can fail: from here on this method removes the temporary itself, in the
    // catch below or within renameOver.
    m_committed = true;
    try {
        flushFile(m_path, target);
    } catch (...) {
        ::DeleteFileW(m_path.c_str());
        throw;
    }
    renameOver(m_path, target);
}

// Windows makes a folder's entries durable with the moves themselves (MOVEFILE_WRITE_THROUGH).
void flushFolder(const fs::path&) {}

void copyFile(const fs::path& from, const fs::path& to) {
    // FALSE lets the copy overwrite an existing target.
    if (!::CopyFileW(from.c_str(), to.c_str(), FALSE))
        throw IoError("Cannot copy \"" + pathText(from) + "\" to \"" + pathText(to) +
                      "\": " + win::errorText(::GetLastError()));
}

FileStamp fileStamp(const fs::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A file that is missing or cannot be queried gives the default stamp, not an error.
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return {};
    const auto join = [](DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; };
    return {static_cast<int64_t>(join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime)),
            join(data.nFileSizeHigh, data.nFileSizeLow)};
}

void flushToDisk(const std::vector<fs::path>& files) {
    // All files are checked before the first flush, so an injected failure leaves none of them
    // flushed.
    for (const auto& file : files) detail::checkInjectedFailure(file);
    for (const auto& file : files) flushFile(file, file);
}

// Replaces everything from `offset` on, in place and without a temporary, so an interruption can
// leave a half-written tail. The file must exist. With 1000 bytes, offset 800 and 50 new bytes, it
// ends up 850 long.
void rewriteFileTail(const fs::path& path, uint64_t offset, std::string_view bytes) {
    detail::checkInjectedFailure(path);
    win::Handle h = openForWriting(path, OPEN_EXISTING);
    if (!h.valid()) fail("Cannot write file", path);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(h.get(), at, nullptr, FILE_BEGIN)) fail("Cannot write file", path);
    writeAll(h.get(), bytes, path);
    // Cuts the file at the current position, which is where writeAll stopped; a longer old tail
    // would otherwise survive behind the new bytes.
    if (!::SetEndOfFile(h.get()) || !::FlushFileBuffers(h.get())) fail("Cannot write file", path);
    detail::notifyFlushed(path);
}

std::FILE* openStdioFile(const fs::path& path, const char* mode) {
    const std::wstring wideMode = win::wide(mode);
    return ::_wfopen(path.c_str(), wideMode.c_str());
}

bool seekStdioFile(std::FILE* file, uint64_t offset) {
    // The plain fseek takes a long, which has 32 bits on Windows and cannot reach beyond 2 GiB.
    return ::_fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

// Windows keeps no executable permission bit, so there is nothing to set, and isExecutable answers
// false even for an .exe.
void setExecutable(const fs::path&, bool) {}

bool isExecutable(const fs::path&) { return false; }

}  // namespace vorn::platform
