// Processes on Windows: CreateProcessW with a command line quoted from the argument vector (no
// shell reads it), the shell for elevated starts, Tool Help snapshots, OpenProcess and
// TerminateProcess, and waits on process handles.
#include "platform/Process.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "common/Text.h"
#include "platform/Paths.h"
#include "platform/windows/WinText.h"

namespace vorn::platform {

namespace fs = std::filesystem;

namespace {

// The handles of the children this process started, until they are waited for or let go.
std::mutex g_childrenMutex;
std::map<ProcessId, HANDLE> g_children;

void keepChild(ProcessId pid, HANDLE process) {
    std::lock_guard lock(g_childrenMutex);
    g_children[pid] = process;
}

HANDLE takeChild(ProcessId pid) {
    std::lock_guard lock(g_childrenMutex);
    auto it = g_children.find(pid);
    if (it == g_children.end()) return nullptr;
    HANDLE h = it->second;
    g_children.erase(it);
    return h;
}

// One argument as CommandLineToArgvW and the C runtime read it back.
std::wstring quoteArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        out += arg[i];
    }
    return out + L"\"";
}

// The job that holds the children which end with this process: the system closes its only
// handle when the process ends, however it ends, and then ends every process in it. Made once;
// null when the system refuses one.
HANDLE childrenEndingWithUs() {
    static const HANDLE job = [] {
        HANDLE h = ::CreateJobObjectW(nullptr, nullptr);  // not inherited by children
        if (!h) return HANDLE{};
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(h, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
            ::CloseHandle(h);
            return HANDLE{};
        }
        return h;
    }();
    return job;
}

}  // namespace

std::optional<ProcessId> startProcess(const StartOptions& options, std::string* error) {
    if (options.argv.empty()) {
        if (error) *error = "no program";
        return std::nullopt;
    }
    std::wstring commandLine;
    for (const auto& a : options.argv) commandLine += (commandLine.empty() ? L"" : L" ") + quoteArgument(win::wide(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (options.quiet) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
    }
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    // Put into the job before it runs a single instruction, so no moment exists in which our end
    // would leave it running.
    HANDLE job = options.endsWithStarter ? childrenEndingWithUs() : nullptr;
    if (job) flags |= CREATE_SUSPENDED;
    if (options.quiet)
        flags |= CREATE_NO_WINDOW;
    else if (options.detached)
        flags |= DETACHED_PROCESS;
    const std::wstring folder = options.workingFolder.empty() ? std::wstring() : options.workingFolder.native();
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        if (error) *error = win::errorText(::GetLastError());
        return std::nullopt;
    }
    // A job the system refuses (an older Windows that nests no jobs) leaves the child running
    // as any other: it still starts.
    if (job) {
        ::AssignProcessToJobObject(job, info.hProcess);
        ::ResumeThread(info.hThread);
    }
    ::CloseHandle(info.hThread);
    keepChild(info.dwProcessId, info.hProcess);
    return static_cast<ProcessId>(info.dwProcessId);
}

std::optional<ProcessId> startElevated(const fs::path& program, const std::string& parameters,
                                       const fs::path& workingFolder) {
    const std::wstring params = win::wide(parameters);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_LOG_USAGE | SEE_MASK_NOASYNC;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.empty() ? nullptr : params.c_str();
    info.lpDirectory = workingFolder.empty() ? nullptr : workingFolder.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info) || !info.hProcess) return std::nullopt;
    const ProcessId pid = ::GetProcessId(info.hProcess);
    keepChild(pid, info.hProcess);
    return pid;
}

int waitForChild(ProcessId pid) {
    HANDLE h = takeChild(pid);
    if (!h) return -1;
    DWORD code = 0;
    const bool ended = ::WaitForSingleObject(h, INFINITE) == WAIT_OBJECT_0 && ::GetExitCodeProcess(h, &code);
    ::CloseHandle(h);
    return ended ? static_cast<int>(code) : -1;
}

// A Windows process leaves no zombie: letting it go only closes our handle.
void reapInBackground(ProcessId pid) {
    if (HANDLE h = takeChild(pid)) ::CloseHandle(h);
}

bool ChildProcess::wait() {
    if (m_pid <= 0) return false;
    HANDLE h = takeChild(m_pid);
    m_pid = 0;
    if (!h) return false;
    const bool ended = ::WaitForSingleObject(h, INFINITE) == WAIT_OBJECT_0;
    ::CloseHandle(h);
    return ended;
}

bool ChildProcess::waitFor(std::chrono::milliseconds limit) {
    if (m_pid <= 0) return false;
    HANDLE h = nullptr;
    {
        std::lock_guard lock(g_childrenMutex);
        auto it = g_children.find(m_pid);
        if (it != g_children.end()) h = it->second;
    }
    if (!h) {
        m_pid = 0;
        return false;
    }
    if (::WaitForSingleObject(h, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return false;
    if (HANDLE taken = takeChild(m_pid)) ::CloseHandle(taken);
    m_pid = 0;
    return true;
}

void ChildProcess::release() {
    if (m_pid > 0) reapInBackground(m_pid);
    m_pid = 0;
}

std::vector<ProcessInfo> listProcesses() {
    std::vector<ProcessInfo> out;
    win::Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return out;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        ProcessInfo info;
        info.pid = entry.th32ProcessID;
        info.names.push_back(win::narrow(entry.szExeFile));
        out.push_back(std::move(info));
    }
    return out;
}

fs::path executableOf(ProcessId pid) {
    win::Handle h(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    if (!h.valid()) return {};
    wchar_t buffer[32768];
    DWORD size = 32768;
    if (!::QueryFullProcessImageNameW(h.get(), 0, buffer, &size)) return {};
    return fs::path(std::wstring(buffer, size));
}

bool killProcess(ProcessId pid) {
    win::Handle h(::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)));
    return h.valid() && ::TerminateProcess(h.get(), 0);
}

ProcessId currentProcessId() { return ::GetCurrentProcessId(); }

bool isSuperuser() { return false; }

void endProcess(int code) {
    std::fflush(nullptr);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
    std::_Exit(code);  // not reached
}

fs::path findOnPath(const std::string& program) {
    wchar_t found[MAX_PATH];
    const DWORD n = ::SearchPathW(nullptr, win::wide(program).c_str(), L".exe", MAX_PATH, found, nullptr);
    return n > 0 && n < MAX_PATH ? fs::path(std::wstring(found, n)) : fs::path();
}

std::vector<std::string> commandForProgram(const fs::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv{pathText(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace vorn::platform
