/*
 * Runs a child process on Windows with its three standard streams joined to anonymous pipes. The
 * constructor quotes the arguments into one command line, lets the child inherit its pipe ends and
 * closes the parent's copies of them. The caller then writes, closes the input, reads until 0 and
 * waits for the exit code. The running flag decides whether wait and kill still act, while the
 * process handle stays open until the destructor.
 */
#include "support/ChildProgram.h"

#include <windows.h>
#include <psapi.h>

#include <stdexcept>

#include "common/Text.h"

namespace vorn::test {

namespace {

// Copies UTF-16 units one for one, which keeps surrogate pairs whole because wchar_t has 16 bits
// on Windows.
std::wstring wide(const std::string& utf8) {
    const std::u16string u = utf8ToUtf16(utf8);
    return std::wstring(u.begin(), u.end());
}

// Quotes an argument so that the usual Windows argument parsing gives it back unchanged. An empty
// one becomes "" since it would otherwise vanish, and one without blanks or quotes is passed as it
// is.
std::wstring quote(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    for (size_t i = 0;; ++i) {
        size_t slashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++slashes;
        }
        if (i == arg.size()) {
            out.append(slashes * 2, L'\\');
            break;
        }
        // Backslashes count as escapes just before a quote: one backslash and a quote become 1 * 2
        // + 1 = 3 backslashes and the quote. Before any other character their number stays the
        // same.
        out.append(arg[i] == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        out += arg[i];
    }
    return out + L"\"";
}

}  // namespace

// A null handle is closed or was never opened; running turns false once the exit code was fetched
// or the process was killed.
struct ChildProgram::State {
    PROCESS_INFORMATION info{};
    HANDLE in = nullptr, out = nullptr, err = nullptr;
    bool running = false;
};

ChildProgram::ChildProgram(const std::string& program, const std::vector<std::string>& args) : m_state(new State) {
    // CreatePipe makes both ends inheritable, so the parent's ends are taken out again below. A
    // child that inherited the write end of its own input would never see that input end.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr, childErr = nullptr;
    if (!::CreatePipe(&childIn, &m_state->in, &inherit, 0) || !::CreatePipe(&m_state->out, &childOut, &inherit, 0) ||
        !::CreatePipe(&m_state->err, &childErr, &inherit, 0))
        throw std::runtime_error("pipe");
    // Our ends stay ours.
    ::SetHandleInformation(m_state->in, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(m_state->out, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(m_state->err, HANDLE_FLAG_INHERIT, 0);
    // CreateProcessW takes a single string and may write into it, hence a mutable buffer. With no
    // application name given, the program is taken from the first quoted part.
    std::wstring commandLine = quote(wide(program));
    for (const auto& a : args) commandLine += L" " + quote(wide(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = childErr;
    // Handle inheritance must be on here, or the three standard handles would mean nothing in the
    // child.
    const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                          nullptr, nullptr, &startup, &m_state->info);
    ::CloseHandle(childIn);
    ::CloseHandle(childOut);
    ::CloseHandle(childErr);
    // The child's ends are closed here by now, so its exit breaks the pipes and the reads below
    // can end.
    if (!started) throw std::runtime_error("cannot start " + program);
    ::CloseHandle(m_state->info.hThread);
    m_state->running = true;
}

ChildProgram::~ChildProgram() {
    closeInput();
    kill();
    if (m_state->out) ::CloseHandle(m_state->out);
    if (m_state->err) ::CloseHandle(m_state->err);
    if (m_state->info.hProcess) ::CloseHandle(m_state->info.hProcess);
}

void ChildProgram::writeInput(const std::string& data) {
    size_t done = 0;
    while (m_state->in && done < data.size()) {
        DWORD n = 0;
        if (!::WriteFile(m_state->in, data.data() + done, static_cast<DWORD>(data.size() - done), &n, nullptr) ||
            n == 0)
            return;
        done += n;
    }
}

void ChildProgram::closeInput() {
    if (m_state->in) ::CloseHandle(m_state->in);
    m_state->in = nullptr;
}

// ReadFile fails with a broken pipe once the writers are gone, so the end of the output and an
// error both give 0.
size_t ChildProgram::readOutput(char* buffer, size_t size) {
    DWORD n = 0;
    return ::ReadFile(m_state->out, buffer, static_cast<DWORD>(size), &n, nullptr) ? n : 0;
}

size_t ChildProgram::readError(char* buffer, size_t size) {
    DWORD n = 0;
    return ::ReadFile(m_state->err, buffer, static_cast<DWORD>(size), &n, nullptr) ? n : 0;
}

// Gives -1 when the child was already waited for or killed, and -2 on timeout; the flag then stays
// set, so another wait or a kill still works.
int ChildProgram::wait(std::chrono::milliseconds timeout) {
    if (!m_state->running) return -1;
    if (::WaitForSingleObject(m_state->info.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return -2;
    DWORD code = 0;
    ::GetExitCodeProcess(m_state->info.hProcess, &code);
    m_state->running = false;
    return static_cast<int>(code);
}

void ChildProgram::kill() {
    if (!m_state->running) return;
    ::TerminateProcess(m_state->info.hProcess, 1);
    ::WaitForSingleObject(m_state->info.hProcess, INFINITE);
    m_state->running = false;
}

long peakMemoryKiB(int64_t pid) {
    HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h) return -1;
    PROCESS_MEMORY_COUNTERS counters{};
    const BOOL ok = ::GetProcessMemoryInfo(h, &counters, sizeof(counters));
    ::CloseHandle(h);
    // The counter is in bytes: 5242880 gives 5120.
    return ok ? static_cast<long>(counters.PeakWorkingSetSize / 1024) : -1;
}

// Keeps its value after the process has ended, as info is not cleared.
int64_t ChildProgram::pid() const { return m_state->info.dwProcessId; }

}  // namespace vorn::test
