#include "update/GrfMerger.h"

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

namespace vorn::update {

namespace fs = std::filesystem;

namespace {

std::mutex g_hookMutex;
MergeProgressHook g_hook;

using GrfMergeFn = int32_t (*)(const char*, const char*);
using GetProgressFn = int32_t (*)();

void queueProgress(int percent, const std::string& name) {
    platform::uiDispatcher().queue([percent, name] {
        if (auto hook = mergeProgressHook()) hook(percent, name);
    });
}

// Paths are handed to the companions as the file system's own bytes, so they name the same
// files whatever letters the folders hold. A name that would leave the program folder raises.
std::string fullPath(const std::string& relative) {
    const fs::path path = platform::fromBackslashName(relative);
    if (!platform::isContainedRelativePath(path)) throw Error("\"" + relative + "\" is outside the program folder");
    return (platform::programFolder() / path).string();
}

}  // namespace

void setMergeProgressHook(MergeProgressHook hook) {
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}

MergeProgressHook mergeProgressHook() {
    std::lock_guard lock(g_hookMutex);
    return g_hook;
}

bool GrfMerger::mergeInProcess(const fs::path& updateFile, const std::string& mainGrf, const std::string& updateName) {
    try {
        // Declared before the task so the library outlives a merge that is still running.
        platform::DynamicLibrary library(platform::dataFolder() / "vorngrf.so");
        if (!library.loaded()) throw Error("Não foi possível carregar a biblioteca vorngrf.dll");
        auto merge = reinterpret_cast<GrfMergeFn>(library.symbol("grf_merge"));
        auto progress = reinterpret_cast<GetProgressFn>(library.symbol("get_progress"));
        if (!merge || !progress) throw Error("Não foi possível encontrar os métodos na DLL");
        const std::string mainPath = fullPath(mainGrf);
        const std::string updatePath = updateFile.string();

        std::atomic<bool> completed{false};
        auto task = std::async(std::launch::async, [&] {
            if (merge(mainPath.c_str(), updatePath.c_str()) < 0) throw Error("Erro ao realizar o merge.");
            completed = true;
        });
        // Progress every 200 ms while the merge runs; its end is noticed at once. On the UI
        // thread the wait keeps the window's work going.
        const bool onUi = platform::uiDispatcher().isUiThread();
        while (task.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            queueProgress(progress(), updateName);
            if (onUi) platform::delay(200);
            else task.wait_for(std::chrono::milliseconds(200));
        }
        if (completed) queueProgress(100, updateName);
        task.get();
        return true;
    } catch (...) {
        return false;
    }
}

std::string GrfMerger::shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string GrfMerger::mergeScript(const std::string& dataFolder, const std::string& mainPath,
                                 const std::string& updatePath) {
    return "#!/bin/sh\n" + shellQuote(dataFolder + "/vorngrf") + " -merge " + shellQuote(mainPath) + " " +
           shellQuote(updatePath) + "\n";
}

bool GrfMerger::mergeWithProgram(const fs::path& updateFile, const std::string& mainGrf) {
    std::string mainPath;
    try {
        mainPath = fullPath(mainGrf);
    } catch (const Error&) {
        return false;
    }
    const std::string updatePath = updateFile.string();
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char name[32];
    std::strftime(name, sizeof(name), "%d%m%y%H%M%S.sh", &tm);
    const fs::path script = platform::programFolder() / name;
    platform::writeFileAtomic(script, mergeScript(platform::dataFolder().string(), mainPath, updatePath));

    platform::StartOptions options;
    options.argv = {"/bin/sh", script.string()};
    options.detached = true;
    options.quiet = true;
    auto pid = platform::startProcess(options);
    if (!pid) return false;  // the script stays for inspection
    platform::waitForChild(*pid);
    const bool result = platform::fileExists(mainPath);
    std::error_code ec;
    fs::remove(script, ec);
    return result;
}

namespace {

// "<12 digits>.sh", the name of a merge script.
bool isScriptName(const std::string& name) {
    if (name.size() != 15 || name.compare(12, 3, ".sh") != 0) return false;
    for (size_t i = 0; i < 12; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

}  // namespace

bool GrfMerger::isLeftoverScript(const fs::path& file) {
    const std::string name = file.filename().string();
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) return false;
    // A script still being written: its temporary file, named after it (its text may be cut).
    if (platform::isTemporaryFileName(name) && isScriptName(name.substr(1, name.size() - 8))) return true;
    if (!isScriptName(name) || fs::file_size(file, ec) > 64 * 1024) return false;
    try {
        const std::string prefix = "#!/bin/sh\n" + shellQuote(platform::dataFolder().string() + "/vorngrf") + " -merge ";
        return platform::readFileBytes(file).rfind(prefix, 0) == 0;
    } catch (...) {
        return false;
    }
}

}  // namespace vorn::update
