#include "update/GrfMerger.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>

#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "game/GrfArchive.h"
#include "platform/BaseNameFiles.h"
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

namespace {

// One archive of the note: its name, its size before the run's first merge into it (-1: it did
// not exist), and the key its fingerprint is recorded under ("" for none).
struct NotedArchive {
    std::string archive;
    int64_t size = -1;
    std::string recordKey;
};

// The smallest a GRF archive can be: its header and an empty table's record.
constexpr int64_t kSmallestArchive = 46 + 8;

// The note's archives that the launcher could have written: contained names, possible sizes
// (none of 0, nor below an empty archive's); anything else is dropped unread.
std::vector<NotedArchive> readNote() {
    std::vector<NotedArchive> out;
    if (!platform::fileExists(notePath())) return out;
    auto note = tryParseJson(platform::readFileBytes(notePath()));
    if (!note) return out;
    if (note->is_object()) note = Json::array({*note});  // the form of earlier versions: one archive
    if (!note->is_array()) return out;
    for (const auto& item : *note) {
        if (!item.is_object() || !item.contains("archive") || !item["archive"].is_string() || !item.contains("size") ||
            !item["size"].is_number_integer())
            continue;
        NotedArchive a{item["archive"].get<std::string>(), item["size"].get<int64_t>(), item.value("recordKey", "")};
        if (!platform::isContainedRelativePath(platform::fromBackslashName(a.archive))) continue;
        if (a.size != -1 && a.size < kSmallestArchive) continue;
        out.push_back(std::move(a));
    }
    return out;
}

void writeNote(const std::vector<NotedArchive>& archives) {
    Json note = Json::array();
    for (const auto& a : archives)
        note.push_back({{"archive", a.archive}, {"size", a.size}, {"recordKey", a.recordKey}});
    platform::writeFileAtomic(notePath(), jsonCompact(note));
}

// Cuts `archive` back to what its header describes (never below `keepAtLeast`), under its merge
// lock; false when the lock did not come (a merge still runs) or the archive is not one.
bool cutBack(const fs::path& archive, uint64_t keepAtLeast) {
    // The merge program ends with the run that started it, but the system ends it a moment
    // later: its lock is waited for before anything is judged (and when it stays taken, the
    // repair waits for another start).
    const auto merging = platform::FileLock::acquireMergeLock(archive, kMergeLockWait);
    if (!merging) return false;
    std::error_code ec;
    const uint64_t size = fs::file_size(archive, ec);
    const uint64_t described = game::grfDescribedEnd(archive);
    if (ec || described == 0) return false;
    const uint64_t keep = std::max(keepAtLeast, described);
    if (size > keep) {
        fs::resize_file(archive, keep, ec);
        if (!ec) platform::flushToDisk({archive});
    }
    return !ec;
}

void repairNoted(const NotedArchive& noted) {
    const fs::path archive = fullPath(noted.archive);
    std::error_code ec;
    if (!fs::exists(archive, ec)) return;
    const auto size = static_cast<int64_t>(fs::file_size(archive, ec));
    // A size below the noted one: the archive was replaced since (a restore, the player), not
    // by a merge of the run. Nothing of it is touched.
    if (noted.size >= 0 && size < noted.size) return;
    if (!cutBack(archive, noted.size >= 0 ? static_cast<uint64_t>(noted.size) : 0)) return;
    // A merge that completed before its fingerprint was recorded: the archive is ours.
    const uint64_t described = game::grfDescribedEnd(archive);
    if (!noted.recordKey.empty() && described > 0 && (noted.size < 0 || described > static_cast<uint64_t>(noted.size)))
        store::writeConfigPairs({noted.recordKey, store::fileFingerprint(archive)}, platform::dataFolder(),
                                store::records::kFingerprint);
}

void repairUnnotedMainArchive(const std::string& mainArchive) {
    // Bytes past what the main archive's header describes, that no note names (a merge killed
    // before its note held): cut back when the archive without them is the one recorded.
    const fs::path archive = fullPath(mainArchive);
    std::error_code ec;
    const uint64_t size = fs::file_size(archive, ec);
    const uint64_t described = ec ? 0 : game::grfDescribedEnd(archive);
    if (described == 0 || size <= described) return;
    const std::string recorded = store::readConfigValue(platform::baseNameWithoutExtension(mainArchive),
                                                        platform::dataFolder(), store::records::kFingerprint);
    if (recorded.empty() || store::fileFingerprint(archive, described) != recorded) return;
    cutBack(archive, described);
}

}  // namespace

void GrfMerger::noteMergeStarting(const std::string& mainGrf, const std::string& recordKey) {
    std::vector<NotedArchive> noted = readNote();
    // The state before the first merge into an archive counts; every archive a run merges into
    // is noted, so a kill during any of the merges is repaired.
    for (const auto& a : noted)
        if (equalsIgnoreAsciiCase(a.archive, mainGrf)) return;
    const fs::path archive = fullPath(mainGrf);
    std::error_code ec;
    const bool exists = fs::exists(archive, ec);
    noted.push_back({mainGrf, exists ? static_cast<int64_t>(fs::file_size(archive, ec)) : int64_t{-1}, recordKey});
    writeNote(noted);
}

void GrfMerger::clearMergeNote() {
    std::error_code ec;
    fs::remove(notePath(), ec);
    platform::flushFolder(platform::dataFolder());
}

void GrfMerger::recoverInterruptedMerge(const std::string& mainArchive) {
    try {
        for (const auto& noted : readNote()) repairNoted(noted);
        clearMergeNote();
        if (!mainArchive.empty()) repairUnnotedMainArchive(mainArchive);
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
