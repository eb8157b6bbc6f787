/*
 * Merges an update GRF into a main GRF by one of two routes and reports the first route's progress
 * to a replaceable hook. MergeGrf5 loads vorngrf.so, runs its grf_merge on a second thread and
 * polls get_progress from the calling one. MergeGrf writes a one-command shell script, runs it
 * through /bin/sh and waits for it. Progress travels through the UI queue, and the hook is looked
 * up when the queued call runs, not when it is queued.
 */
#include "update/GrfLib.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <mutex>

#include "common/Error.h"
#include "platform/DynamicLibrary.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/UiDispatcher.h"

namespace vorn {

namespace fs = std::filesystem;

namespace {

std::mutex g_hookMutex;
TMergeProgressHook g_hook;

using GrfMergeFn = int32_t (*)(const char*, const char*);
using GetProgressFn = int32_t (*)();

void QueueProgress(int percent, const std::string& name) {
    // Percent and name are captured by value because the queued call can run after the caller has
    // returned.
    platform::Ui().Queue([percent, name] {
        // MergeProgressHook returns a copy and has released the mutex by then, so a hook may call
        // SetMergeProgressHook itself without deadlocking.
        if (auto hook = MergeProgressHook()) hook(percent, name);
    });
}

// Paths are handed to the companions as the file system's own bytes, so they name the same
// files whatever letters the folders hold.
std::string FullPath(const std::string& relative) {
    return (platform::ProgramFolder() / platform::FromBackslashName(relative)).string();
}

}  // namespace

void SetMergeProgressHook(TMergeProgressHook hook) {
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}

TMergeProgressHook MergeProgressHook() {
    std::lock_guard lock(g_hookMutex);
    return g_hook;
}

bool TGrfLib::MergeGrf5(const std::string& AGrfUpdate, const std::string& AMainGrf) {
    try {
        // Declared before the task so the library outlives a merge that is still running.
        platform::DynamicLibrary library(platform::DataFolder() / "vorngrf.so");
        if (!library.Loaded()) throw Error("Não foi possível carregar a biblioteca vorngrf.dll");
        auto merge = reinterpret_cast<GrfMergeFn>(library.Symbol("grf_merge"));
        auto progress = reinterpret_cast<GetProgressFn>(library.Symbol("get_progress"));
        if (!merge || !progress) throw Error("Não foi possível encontrar os métodos na DLL");
        const std::string mainPath = FullPath(AMainGrf);
        const std::string updatePath = FullPath(AGrfUpdate);

        std::atomic<bool> completed{false};
        // An Error thrown in here is kept in the future and reaches the catch below through
        // task.get(). If the polling loop throws instead, the future's destructor still waits for
        // the merge, while the path strings and the library it uses exist.
        auto task = std::async(std::launch::async, [&] {
            if (merge(mainPath.c_str(), updatePath.c_str()) < 0) throw Error("Erro ao realizar o merge.");
            completed = true;
        });
        while (task.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            QueueProgress(progress(), AGrfUpdate);
            platform::Delay(200);
        }
        // The task sets completed before it turns ready, so the flag is settled here: 100 is
        // queued only after a merge that returned zero or more.
        if (completed) QueueProgress(100, AGrfUpdate);
        task.get();
        return true;
    } catch (...) {
        return false;
    }
}

std::string TGrfLib::ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quoted text is closed, an escaped
        // quote added and the text reopened: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string TGrfLib::MergeScript(const std::string& dataFolder, const std::string& mainPath,
                                 const std::string& updatePath) {
    return "#!/bin/sh\n" + ShellQuote(dataFolder + "/vorngrf") + " -merge " + ShellQuote(mainPath) + " " +
           ShellQuote(updatePath) + "\n";
}

bool TGrfLib::MergeGrf(const std::string& AGrfUpdate, const std::string& AMainGrf) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char name[32];
    std::strftime(name, sizeof(name), "%d%m%y%H%M%S.sh", &tm);
    const fs::path script = platform::ProgramFolder() / name;
    platform::WriteFileAtomic(script, MergeScript(platform::DataFolder().string(), FullPath(AMainGrf), FullPath(AGrfUpdate)));

    platform::StartOptions options;
    options.argv = {"/bin/sh", script.string()};
    options.detached = true;
    options.quiet = true;
    auto pid = platform::StartProcess(options);
    if (!pid) return false;  // the script stays for inspection
    platform::WaitForChild(*pid);
    const bool result = platform::FileExists(platform::ProgramFolder() / platform::FromBackslashName(AMainGrf));
    std::error_code ec;
    fs::remove(script, ec);
    return result;
}

}  // namespace vorn
