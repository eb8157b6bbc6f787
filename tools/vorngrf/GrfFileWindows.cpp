/*
 * Implements the GRF tool's file layer with Win32 calls. An Fd owns one handle, and each read or
 * write states its offset through an OVERLAPPED. Error texts come from GetLastError, so cleanup
 * between a failure and its message has to save and restore that code. replaceFile and
 * awaitReplaced work as a pair: the first may move an open file aside under a recognisable name,
 * and the second waits for the new file or brings the old one back. Names are wide text inside and
 * are converted at the edges.
 */
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <random>

#include "Grf.h"
#include "GrfFile.h"

namespace vorngrf {

namespace {

HANDLE handle(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

std::string utf8(const std::wstring& wide) {
    // The first call only measures. Empty text measures as 0 and gives an empty string.
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(std::max(n, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string lastError(const std::string& what, const fs::path& path) {
    // Taken before anything else, since the calls below may overwrite it.
    const DWORD code = ::GetLastError();
    wchar_t* text = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // When the system has no text for the code, the message reads for example "error 5". The text
    // was allocated by FormatMessageW and has to go back through LocalFree.
    std::string reason = text ? utf8(text) : "error " + std::to_string(code);
    if (text) ::LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    return what + " \"" + shown(path) + "\": " + reason;
}

// Splits a 64-bit offset into the two halves Win32 expects: 0x180000010 becomes Offset 0x80000010
// and OffsetHigh 1. The handles are opened without FILE_FLAG_OVERLAPPED, so calls using it still
// finish before they return.
OVERLAPPED at(uint64_t offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

}  // namespace

std::string shown(const fs::path& path) { return utf8(path.native()); }

std::string archiveName(const fs::path& relative, unsigned codePage) {
    std::wstring wide = relative.generic_wstring();
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    // A length of 0 makes WideCharToMultiByte fail with ERROR_INVALID_PARAMETER, which the check
    // below would report as an unknown code page.
    if (wide.empty()) return {};
    // A code page with a single default character: whether it was used tells a letter it lacks.
    BOOL lost = FALSE;
    BOOL* lostFlag = codePage == CP_UTF8 ? nullptr : &lost;
    // Without WC_NO_BEST_FIT_CHARS a missing letter could turn into a similar one without setting
    // `lost`. UTF-8 accepts neither this flag nor the pointer, so both are left out for it.
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int n = ::WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                        nullptr, lostFlag);
    // The error code means something only after a failed call, hence the test of n first.
    if (n <= 0 && ::GetLastError() == ERROR_INVALID_PARAMETER)
        throw GrfError("The code page " + std::to_string(codePage) + " is unknown");
    if (n <= 0 || lost)
        throw GrfError("\"" + shown(relative) + "\" has a letter that code page " + std::to_string(codePage) +
                       " cannot write (give the code page of the client with --codepage, or rename the file)");
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::optional<fs::path> pathOfArchiveName(const std::string& name, unsigned codePage) {
    // Handled apart because the conversion fails on a length of 0, and the empty name would come
    // back as nothing.
    if (name.empty()) return fs::path();
    const int n =
        ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()), nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()), wide.data(), n);
    // On wide text "\" is a character of its own; in the code page's bytes it could be the second
    // half of a letter.
    std::replace(wide.begin(), wide.end(), L'\\', L'/');
    return fs::path(wide);
}

fs::path pathFromCompanionText(const char* text) {
    // Length -1 converts up to and including the closing zero: "a.grf" gives n = 6, and the resize
    // below cuts the text to 5. A failed conversion leaves one zero character, hence an empty
    // path.
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(std::max(n, 1)), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    wide.resize(wcslen(wide.c_str()));
    return fs::path(wide);
}

// Ignores its parameters but keeps the same layout: the program's name comes first, then the
// arguments.
std::vector<fs::path> programArguments(int, char**) {
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<fs::path> out;
    for (int i = 0; i < count; ++i) out.emplace_back(std::wstring(args[i]));
    ::LocalFree(args);
    return out;
}

// FILE_SHARE_DELETE below is what allows replaceFile to rename a file aside while such a handle is
// open. Update and Rewrite get the same access and differ only in whether the content is emptied.
Fd::Fd(const fs::path& path, Mode mode) : m_path(path) {
    const DWORD access = mode == Mode::Read     ? GENERIC_READ
                         : mode == Mode::Create ? GENERIC_WRITE
                                                : GENERIC_READ | GENERIC_WRITE;
    const DWORD disposition = mode == Mode::Create    ? CREATE_ALWAYS
                              : mode == Mode::Rewrite ? TRUNCATE_EXISTING
                                                      : OPEN_EXISTING;
    // Other programs (the game, an antivirus) may read the archive meanwhile.
    HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, which is -1 and not null, the same
    // value the destructor takes for "nothing to close".
    if (h == INVALID_HANDLE_VALUE) throw GrfError(lastError("Cannot open", path));
    m_native = reinterpret_cast<std::intptr_t>(h);
}

Fd::~Fd() {
    if (m_native != -1) ::CloseHandle(handle(m_native));
}

uint64_t Fd::size() const {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle(m_native), &size)) throw GrfError(lastError("Cannot read", m_path));
    return static_cast<uint64_t>(size.QuadPart);
}

void Fd::readAt(void* dst, size_t size, uint64_t offset) const {
    auto* p = static_cast<char*>(dst);
    while (size > 0) {
        OVERLAPPED o = at(offset);
        DWORD n = 0;
        // ReadFile counts in 32 bits, so an uncapped 4 GiB request would be cut to 0. With the
        // cap, 5 GiB goes through in five pieces of 1 GiB.
        const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        if (!::ReadFile(handle(m_native), p, want, &n, &o) || n == 0)
            throw GrfError("Cannot read \"" + shown(m_path) + "\": the file ends early");
        p += n;
        size -= n;
        offset += n;
    }
}

void Fd::writeAt(const void* src, size_t size, uint64_t offset) const {
    auto* p = static_cast<const char*>(src);
    while (size > 0) {
        OVERLAPPED o = at(offset);
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        if (!::WriteFile(handle(m_native), p, want, &n, &o) || n == 0)
            throw GrfError(lastError("Cannot write", m_path));
        p += n;
        size -= n;
        offset += n;
    }
}

void Fd::sync() const {
    // Needs a handle with write access, so a file opened with Mode::Read cannot be flushed.
    if (!::FlushFileBuffers(handle(m_native))) throw GrfError(lastError("Cannot flush", m_path));
}

void Fd::truncate(uint64_t size) const {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(handle(m_native), FileEndOfFileInfo, &end, sizeof(end)))
        throw GrfError(lastError("Cannot cut back", m_path));
}

void Fd::lockForMerge() const {
    OVERLAPPED at{};
    at.Offset = 0;
    at.OffsetHigh = 0x7FFFFFFF;  // far beyond any archive: readers never meet the locked range
    // Waits, since LOCKFILE_FAIL_IMMEDIATELY is not given, and locks a single byte. Processes
    // exclude each other only if they lock this same offset. Closing the handle releases it.
    if (!::LockFileEx(handle(m_native), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at))
        throw GrfError(lastError("Cannot lock", m_path));
}

bool Fd::isStill(const fs::path& path) const {
    BY_HANDLE_FILE_INFORMATION open{}, named{};
    if (!::GetFileInformationByHandle(handle(m_native), &open)) return false;
    // Access 0 asks only for the file's attributes. Volume serial number and file index together
    // identify a file, and both handles are open while they are read.
    HANDLE other = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    const bool read = ::GetFileInformationByHandle(other, &named) != 0;
    ::CloseHandle(other);
    return read && open.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           open.nFileIndexHigh == named.nFileIndexHigh && open.nFileIndexLow == named.nFileIndexLow;
}

void copyRange(const Fd& from, uint64_t src, const Fd& to, uint64_t dst, uint64_t size, std::vector<char>& buffer,
               const std::function<void(uint64_t)>& advance) {
    while (size > 0) {
        // The buffer must not be empty, or the loop would not advance. 10 MiB through a 4 MiB
        // buffer reports 4, 4 and 2 MiB.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size, buffer.size()));
        from.readAt(buffer.data(), want, src);
        to.writeAt(buffer.data(), want, dst);
        src += want;
        dst += want;
        size -= want;
        advance(want);
    }
}

fs::path createFileBeside(const fs::path& path, const std::string& suffix) {
    static const wchar_t kChars[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 random{std::random_device{}()};
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = L"." + path.filename().native() + std::wstring(suffix.begin(), suffix.end()) + L".";
        // The modulus leaves out the array's closing zero: 0 picks "a", 35 picks "9".
        // isReplacedName relies on the tail being six characters long.
        for (int i = 0; i < 6; ++i) name += kChars[random() % 36];
        const fs::path candidate = dir / name;
        HANDLE h =
            ::CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h);
            return candidate;
        }
        // CREATE_NEW fails on a taken name, so two processes cannot get the same file. Only that
        // failure is worth another tail.
        if (::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    throw GrfError(lastError("Cannot create a file beside", path));
}

namespace {

// isReplacedName spells this text out again as wide characters; change both together, or
// awaitReplaced will no longer find the files set aside.
constexpr const char* kReplacedSuffix = ".replaced";

bool isReplacedName(const fs::path& candidate, const fs::path& path) {
    // For "data.grf" the prefix is ".data.grf.replaced.", 19 characters, so a match such as
    // ".data.grf.replaced.k3x9ab" has 25.
    const std::wstring prefix = L"." + path.filename().native() + L".replaced.";
    const std::wstring name = candidate.filename().native();
    return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void replaceFile(const fs::path& from, const fs::path& to) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return;
    const DWORD refused = ::GetLastError();
    // Only these two codes can mean that an open handle is in the way. For other errors moving
    // `to` aside would not help, so it stays untouched.
    if (refused != ERROR_ACCESS_DENIED && refused != ERROR_SHARING_VIOLATION) {
        ::SetLastError(refused);
        throw GrfError(lastError("Cannot replace", to));
    }
    // Another handle holds `to` open (a merge waiting for the lock, a reader): a name held open
    // cannot be renamed over, but the open file may be renamed away. It moves aside first, the new
    // file takes the name, and the old one goes once its last handle closes.
    const fs::path aside = createFileBeside(to, kReplacedSuffix);
    // MOVEFILE_REPLACE_EXISTING is needed because createFileBeside has already left an empty file
    // under the name `aside`.
    if (!::MoveFileExW(to.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD failed = ::GetLastError();
        ::DeleteFileW(aside.c_str());
        ::SetLastError(failed);
        throw GrfError(lastError("Cannot replace", to));
    }
    // From here until the move succeeds the name is free, the gap awaitReplaced waits out. Without
    // MOVEFILE_REPLACE_EXISTING, a file that took the name meanwhile is not overwritten. On
    // failure the old file is moved back before the error is raised.
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD failed = ::GetLastError();
        ::MoveFileExW(aside.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
        ::SetLastError(failed);
        throw GrfError(lastError("Cannot replace", to));
    }
    ::DeleteFileW(aside.c_str());
}

bool awaitReplaced(const fs::path& path) {
    std::error_code ec;
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // The newest file a replace set aside, if any.
    auto setAside = [&] {
        fs::path newest;
        fs::file_time_type newestTime{};
        // A folder that cannot be opened gives an empty loop, hence no file.
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            if (!isReplacedName(e.path(), path)) continue;
            const auto time = fs::last_write_time(e.path(), ec);
            if (newest.empty() || time > newestTime) newest = e.path(), newestTime = time;
        }
        return newest;
    };
    // A replace that goes on gives the name its new file an instant after the old one moved.
    for (int wait = 0; wait < 200; ++wait) {
        // Asked first, so a set-aside file that lingers because someone still has it open does not
        // delay the answer.
        if (fs::exists(path, ec)) return true;
        if (setAside().empty()) return false;
        ::Sleep(10);
    }
    // Cut short: the old file comes back.
    const fs::path old = setAside();
    // Does not overwrite: if the name has been taken since the last round, the move fails and the
    // file there stays.
    return !old.empty() && ::MoveFileExW(old.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace vorngrf
