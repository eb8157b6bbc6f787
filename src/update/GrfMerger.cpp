#include "update/GrfMerger.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>

#include "common/Error.h"
#include "common/Json.h"
#include "game/GrfArchive.h"
#include "platform/DynamicLibrary.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "store/RecordFiles.h"

namespace vorn::update {

namespace fs = std::filesystem;

namespace {

using GrfMergeFn = int32_t (*)(const char*, const char*);
using GetProgressFn = int32_t (*)();

// Paths are handed to the companions as the file system's own bytes, so they name the same
// files whatever letters the folders hold. A name that would leave the program folder raises.
std::string fullPath(const std::string& relative) {
    const fs::path path = platform::fromBackslashName(relative);
    if (!platform::isContainedRelativePath(path)) throw Error("\"" + relative + "\" is outside the program folder");
    return platform::pathText(platform::programFolder() / path);
}

constexpr std::chrono::seconds kMergeLockWait{60};

fs::path notePath() { return platform::dataFolder() / store::records::kMergeNote; }

}  // namespace

bool GrfMerger::mergeInProcess(const fs::path& updateFile, const std::string& mainGrf, const Progress& onProgress) {
    try {
        // Declared before the task so the library outlives a merge that is still running.
        platform::DynamicLibrary library(platform::dataFolder() / platform::companionLibraryName("vorngrf"));
        if (!library.loaded()) throw Error("Não foi possível carregar a biblioteca vorngrf.dll");
        auto merge = reinterpret_cast<GrfMergeFn>(library.symbol("grf_merge"));
        auto progress = reinterpret_cast<GetProgressFn>(library.symbol("get_progress"));
        if (!merge || !progress) throw Error("Não foi possível encontrar os métodos na DLL");
        const std::string mainPath = fullPath(mainGrf);
        // The library takes both paths as text in the system's 8-bit code page.
        const std::string mainBytes = platform::companionPathBytes(platform::pathFromText(mainPath));
        const std::string updateBytes = platform::companionPathBytes(updateFile);

        std::atomic<bool> completed{false};
        auto task = std::async(std::launch::async, [&] {
            if (merge(mainBytes.c_str(), updateBytes.c_str()) < 0) throw Error("Erro ao realizar o merge.");
            completed = true;
        });
        // Progress every 200 ms while the merge runs; its end is noticed at once.
        while (task.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
            if (onProgress) onProgress(progress());
        }
        task.get();
        if (completed && onProgress) onProgress(100);
        return true;
    } catch (...) {
        return false;
    }
}

void GrfMerger::noteMergeStarting(const std::string& mainGrf, const std::string& recordKey) {
    if (platform::fileExists(notePath())) return;  // the state before the first merge counts
    const fs::path archive = fullPath(mainGrf);
    std::error_code ec;
    const bool exists = fs::exists(archive, ec);
    Json note = {{"archive", mainGrf},
                 {"size", exists ? static_cast<int64_t>(fs::file_size(archive, ec)) : int64_t{-1}},
                 {"recordKey", recordKey}};
    platform::writeFileAtomic(notePath(), jsonCompact(note));
}

void GrfMerger::clearMergeNote() {
    std::error_code ec;
    fs::remove(notePath(), ec);
    platform::flushFolder(platform::dataFolder());
}

void GrfMerger::recoverInterruptedMerge() {
    try {
        if (!platform::fileExists(notePath())) return;
        const auto note = tryParseJson(platform::readFileBytes(notePath()));
        if (note && note->is_object() && (*note)["archive"].is_string() && (*note)["size"].is_number_integer()) {
            const fs::path archive = fullPath((*note)["archive"].get<std::string>());
            const int64_t before = (*note)["size"].get<int64_t>();
            const std::string recordKey = note->value("recordKey", "");
            std::error_code ec;
            // The merge program ends with the run that started it, but the system ends it a
            // moment later: its lock is waited for before anything is judged (and when it stays
            // taken, the repair waits for another start).
            std::unique_ptr<platform::FileLock> merging;
            if (fs::exists(archive, ec)) {
                merging = platform::FileLock::acquireMergeLock(archive, kMergeLockWait);
                if (!merging) return;
            }
            const auto size = fs::exists(archive, ec) ? static_cast<int64_t>(fs::file_size(archive, ec)) : -1;
            const uint64_t described = size >= 0 ? game::grfDescribedEnd(archive) : 0;
            if (before >= 0 && size > before && described > 0) {
                // Cut back whatever lies past both the old end and what the header describes.
                const uint64_t keep = std::max<uint64_t>(static_cast<uint64_t>(before), described);
                if (static_cast<uint64_t>(size) > keep) {
                    fs::resize_file(archive, keep, ec);
                    if (!ec) platform::flushToDisk({archive});
                }
            }
            // A merge that completed before its fingerprint was recorded: the archive is ours.
            if (!recordKey.empty() && fs::exists(archive, ec) &&
                (before < 0 || described > static_cast<uint64_t>(before)))
                store::writeConfigPairs({recordKey, store::fileFingerprint(archive)}, platform::dataFolder(),
                                        store::records::kFingerprint);
        }
        clearMergeNote();
    } catch (...) {
    }
}

bool GrfMerger::mergeWithProgram(const fs::path& updateFile, const std::string& mainGrf) {
    std::string mainPath;
    try {
        mainPath = fullPath(mainGrf);
    } catch (const Error&) {
        return false;
    }
    // Started directly with its arguments (no shell or batch file reads the paths), without a
    // window, and waited for. It ends when this process ends: a merge left running by a killed
    // run could still be starting when the next run repairs the archive, and then write into it
    // beside that run's own merge. A merge cut short is repaired like one cut by a power loss.
    platform::StartOptions options;
    options.argv = {platform::pathText(platform::dataFolder() / platform::companionProgramName("vorngrf")), "-merge",
                    mainPath, platform::pathText(updateFile)};
    options.detached = true;
    options.quiet = true;
    options.endsWithStarter = true;
    auto pid = platform::startProcess(options);
    if (!pid) return false;
    // The program's exit status decides: it may have failed after appending (a full disk).
    return platform::waitForChild(*pid) == 0;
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
    const std::string name = platform::pathText(file.filename());
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) return false;
    // A script still being written: its temporary file, named after it (its text may be cut).
    if (platform::isTemporaryFileName(name) && isScriptName(name.substr(1, name.size() - 8))) return true;
    if (!isScriptName(name) || fs::file_size(file, ec) > 64 * 1024) return false;
    try {
        const std::string prefix =
            "#!/bin/sh\n'" + platform::pathText(platform::dataFolder() / "vorngrf") + "' -merge ";
        return platform::readFileBytes(file).rfind(prefix, 0) == 0;
    } catch (...) {
        return false;
    }
}

}  // namespace vorn::update
