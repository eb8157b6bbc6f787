#include "update/GrfMerger.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>

#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "game/GrfArchive.h"
#include "platform/BaseNameFiles.h"
#include "platform/Crypto.h"
#include "platform/DynamicLibrary.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/MachineInfo.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "store/ArchiveRecord.h"
#include "store/EncipheredFile.h"
#include "store/EventLog.h"
#include "store/Fingerprint.h"
#include "store/RecordFiles.h"

namespace vorn::update {

namespace fs = std::filesystem;

namespace {

using GrfMergeFn = int32_t (*)(const char*, const char*);
using GrfMergeManyFn = int32_t (*)(const char*, const char* const*, int32_t);
using GrfRepackFn = int32_t (*)(const char*);
using GrfSpaceUseFn = int32_t (*)(const char*, uint64_t*, uint64_t*);
using GetProgressFn = int32_t (*)();

// Paths are handed to the companions as the file system's own bytes, so they name the same
// files whatever letters the folders hold. A name that would leave the program folder raises.
std::string fullPath(const std::string& relative) {
    const fs::path path = platform::fromBackslashName(relative);
    if (!platform::isContainedRelativePath(path)) throw Error("\"" + relative + "\" is outside the program folder");
    return platform::pathText(platform::programFolder() / path);
}

// The library takes paths as text in the system's 8-bit code page.
std::string libraryPath(const std::string& relative) {
    return platform::companionPathBytes(platform::pathFromText(fullPath(relative)));
}

constexpr std::chrono::seconds kMergeLockWait{60};
constexpr uint64_t kRepackReserve = 16ull << 20;

fs::path notePath() { return platform::dataFolder() / store::records::kMergeNote; }

// The GRF tool library of the data folder, loaded for one call.
class ToolLibrary {
public:
    ToolLibrary() : m_library(platform::dataFolder() / platform::companionLibraryName("vorngrf")) {}
    bool loaded() const { return m_library.loaded(); }
    template <typename Fn>
    Fn entry(const char* name) const {
        return reinterpret_cast<Fn>(m_library.symbol(name));
    }

    // Runs `work` (one of the library's long calls) on its own thread, passing the library's
    // progress to `onProgress` every 200 ms; the call's end is noticed at once, and a final 100
    // follows only a call that succeeded. False when the call failed.
    bool runWithProgress(const std::function<int32_t()>& work, const GrfMerger::Progress& onProgress) const {
        const auto progress = entry<GetProgressFn>("get_progress");
        auto task = std::async(std::launch::async, work);
        while (task.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
            if (onProgress && progress) onProgress(progress());
        }
        const bool succeeded = task.get() >= 0;
        if (succeeded && onProgress) onProgress(100);
        return succeeded;
    }

    // The merge entry `name` with get_progress beside it; raises (the messages the launcher has
    // always logged) when the library or either entry is missing.
    template <typename Fn>
    Fn mergeEntry(const char* name) const {
        if (!loaded()) throw Error("Não foi possível carregar a biblioteca vorngrf.dll");
        const auto merge = entry<Fn>(name);
        if (!merge || !entry<GetProgressFn>("get_progress"))
            throw Error("Não foi possível encontrar os métodos na DLL");
        return merge;
    }

private:
    platform::DynamicLibrary m_library;
};

}  // namespace

bool GrfMerger::mergeInProcess(const fs::path& updateFile, const std::string& mainGrf, const Progress& onProgress) {
    try {
        // Declared before the work so the library outlives a merge that is still running.
        const ToolLibrary library;
        const auto merge = library.mergeEntry<GrfMergeFn>("grf_merge");
        const std::string mainBytes = libraryPath(mainGrf);
        const std::string updateBytes = platform::companionPathBytes(updateFile);
        return library.runWithProgress([&] { return merge(mainBytes.c_str(), updateBytes.c_str()); }, onProgress);
    } catch (const std::exception& e) {
        store::EventLog::note("The GRF tool library's merge could not start", e.what());
        return false;
    } catch (...) {
        return false;
    }
}

GrfMerger::ManyOutcome GrfMerger::mergeManyInProcess(const std::vector<fs::path>& updateFiles,
                                                     const std::string& mainGrf, const Progress& onProgress) {
    ManyOutcome outcome;
    try {
        const ToolLibrary library;
        const auto merge = library.mergeEntry<GrfMergeManyFn>("grf_merge_many");
        const std::string mainBytes = libraryPath(mainGrf);
        std::vector<std::string> updateBytes;
        for (const auto& file : updateFiles) updateBytes.push_back(platform::companionPathBytes(file));
        std::vector<const char*> updates;
        for (const auto& bytes : updateBytes) updates.push_back(bytes.c_str());
        int32_t result = 0;
        outcome.merged = library.runWithProgress(
            [&] {
                result = merge(mainBytes.c_str(), updates.data(), static_cast<int32_t>(updates.size()));
                return result;
            },
            onProgress);
        if (result <= -2 && static_cast<size_t>(-2 - static_cast<int64_t>(result)) < updateFiles.size())
            outcome.refused = static_cast<size_t>(-2 - static_cast<int64_t>(result));
    } catch (const std::exception& e) {
        store::EventLog::note("The GRF tool library's merge could not start", e.what());
    } catch (...) {
    }
    return outcome;
}

bool GrfMerger::canMergeInOnePass() {
    try {
        return ToolLibrary().mergeEntry<GrfMergeManyFn>("grf_merge_many") != nullptr;
    } catch (...) {
        return false;
    }
}

namespace {

// One archive of the note: its name, its size before the run's first merge into it (-1: it did
// not exist), and the key its fingerprint is recorded under ("" for none). For an archive being
// repacked, also the bytes its entries take, which is where the table of the new file starts.
struct NotedArchive {
    std::string archive;
    int64_t size = -1;
    std::string recordKey;
    int64_t repackLive = -1;
    // What binds the note to the archive the launcher recorded: the fingerprint "vorn.system"
    // held for it when the note was written, and samples of the bytes a merge keeps (everything
    // after the header, up to the noted size). A note that does not match them changes no record.
    std::string recorded = {};
    std::string kept = {};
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
        NotedArchive a{item["archive"].get<std::string>(),    item["size"].get<int64_t>(), item.value("recordKey", ""),
                       item.value("repackLive", int64_t{-1}), item.value("recorded", ""),  item.value("kept", "")};
        if (!platform::isContainedRelativePath(platform::fromBackslashName(a.archive))) continue;
        if (a.size != -1 && a.size < kSmallestArchive) continue;
        out.push_back(std::move(a));
    }
    return out;
}

void writeNote(const std::vector<NotedArchive>& archives) {
    Json note = Json::array();
    for (const auto& a : archives) {
        Json item = {{"archive", a.archive}, {"size", a.size}, {"recordKey", a.recordKey}};
        if (a.repackLive >= 0) item["repackLive"] = a.repackLive;
        if (!a.recorded.empty()) item["recorded"] = a.recorded;
        if (!a.kept.empty()) item["kept"] = a.kept;
        note.push_back(std::move(item));
    }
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

// Samples of the bytes a merge keeps in place: after the 46-byte header, up to `size`.
std::string keptSamples(const fs::path& archive, int64_t size) {
    if (size <= 46) return {};
    std::ifstream in(archive, std::ios::binary);
    if (!in) return {};
    std::string samples;
    for (const int64_t at : {int64_t{46}, 46 + (size - 46) / 2, std::max<int64_t>(46, size - 1024)}) {
        std::string piece(static_cast<size_t>(std::min<int64_t>(1024, size - at)), '\0');
        in.clear();
        in.seekg(at);
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        if (in.gcount() != static_cast<std::streamsize>(piece.size())) return {};
        samples += piece;
    }
    const auto digest = platform::md5(samples.data(), samples.size());
    return hexUpper(digest.data(), digest.size());
}

// The fingerprint the record holds for `recordKey` now; empty when none.
std::string recordedFingerprint(const std::string& recordKey) {
    try {
        return store::recordedArchiveFingerprint(recordKey);
    } catch (const std::exception&) {
        return {};
    }
}

// A note may record a new fingerprint only when it is bound to what the launcher recorded: the
// record is still the one the note names, and the bytes the merge keeps are still those noted.
bool bindsToRecord(const NotedArchive& noted, const fs::path& archive) {
    return !noted.recordKey.empty() && !noted.recorded.empty() &&
           recordedFingerprint(noted.recordKey) == noted.recorded && !noted.kept.empty() &&
           keptSamples(archive, noted.size) == noted.kept;
}

void recordFingerprint(const std::string& recordKey, const fs::path& archive) {
    store::recordArchiveFingerprint(recordKey, store::fileFingerprint(archive));
}

// On Windows a repack whose archive was held open moves the old file aside before the new one
// takes its name (".NAME.replaced.XXXXXX"); killed between the two, the archive is missing and the
// old file is put back.
void restoreSetAside(const fs::path& archive) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(archive, ec))) return;
    const std::string prefix = "." + platform::pathText(archive.filename()) + ".replaced.";
    fs::path newest;
    fs::file_time_type newestTime{};
    for (const auto& e : fs::directory_iterator(archive.parent_path(), ec)) {
        const std::string name = platform::pathText(e.path().filename());
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix) || !e.is_regular_file(ec)) continue;
        const auto time = fs::last_write_time(e.path(), ec);
        if (newest.empty() || time > newestTime) newest = e.path(), newestTime = time;
    }
    if (!newest.empty()) fs::rename(newest, archive, ec);
}

void repairNoted(const NotedArchive& noted) {
    const fs::path archive = fullPath(noted.archive);
    std::error_code ec;
    restoreSetAside(archive);
    if (!fs::exists(archive, ec)) return;
    const auto size = static_cast<int64_t>(fs::file_size(archive, ec));
    if (noted.repackLive >= 0) {
        // A repack killed after its new file took the archive's name, before the fingerprint was
        // recorded: the file is the repack's when its table starts right after the noted live
        // bytes and it ends where its header says. Anything else is the old archive, untouched.
        const game::GrfExtent extent = game::grfExtent(archive);
        if (extent.describedEnd == static_cast<uint64_t>(size) &&
            extent.tableOffset == static_cast<uint64_t>(noted.repackLive)) {
            if (!noted.recordKey.empty() && !noted.recorded.empty() &&
                recordedFingerprint(noted.recordKey) == noted.recorded)
                recordFingerprint(noted.recordKey, archive);
            return;
        }
    }
    // A size below the noted one: the archive was replaced since (a restore, the player), not
    // by a merge of the run. Nothing of it is touched.
    if (noted.size >= 0 && size < noted.size) return;
    if (!cutBack(archive, noted.size >= 0 ? static_cast<uint64_t>(noted.size) : 0)) return;
    // A merge that completed before its fingerprint was recorded: the archive is ours.
    const uint64_t described = game::grfDescribedEnd(archive);
    if (described > 0 && (noted.size < 0 || described > static_cast<uint64_t>(noted.size)) &&
        bindsToRecord(noted, archive))
        recordFingerprint(noted.recordKey, archive);
}

void repairUnnotedMainArchive(const std::string& mainArchive) {
    // Bytes past what the main archive's header describes, that no note names (a merge killed
    // before its note held): cut back when the archive without them is the one recorded.
    const fs::path archive = fullPath(mainArchive);
    std::error_code ec;
    const uint64_t size = fs::file_size(archive, ec);
    const uint64_t described = ec ? 0 : game::grfDescribedEnd(archive);
    if (described == 0 || size <= described) return;
    const std::string recorded = recordedFingerprint(platform::baseNameWithoutExtension(mainArchive));
    if (recorded.empty() || store::fileFingerprint(archive, described) != recorded) return;
    cutBack(archive, described);
}

}  // namespace

std::string GrfMerger::recordKeyOf(const std::string& grf, const std::string& mainArchive) {
    return grf == mainArchive ? platform::baseNameWithoutExtension(mainArchive) : std::string();
}

void GrfMerger::noteMergeStarting(const std::string& mainGrf, const std::string& recordKey) {
    std::vector<NotedArchive> noted = readNote();
    // The state before the first merge into an archive counts; every archive a run merges into
    // is noted, so a kill during any of the merges is repaired.
    for (const auto& a : noted)
        if (equalsIgnoreAsciiCase(a.archive, mainGrf)) return;
    const fs::path archive = fullPath(mainGrf);
    std::error_code ec;
    const bool exists = fs::exists(archive, ec);
    const int64_t size = exists ? static_cast<int64_t>(fs::file_size(archive, ec)) : int64_t{-1};
    NotedArchive note{mainGrf, size, recordKey};
    // Bound to the record only when the archive is the one recorded: a merge into a changed
    // archive never gets a fingerprint from the note.
    if (!recordKey.empty() && exists) {
        const std::string recorded = recordedFingerprint(recordKey);
        if (!recorded.empty() && recorded == store::fileFingerprint(archive)) {
            note.recorded = recorded;
            note.kept = keptSamples(archive, size);
        }
    }
    noted.push_back(std::move(note));
    writeNote(noted);
}

void GrfMerger::clearMergeNote() {
    std::error_code ec;
    fs::remove(notePath(), ec);
    platform::flushFolder(platform::dataFolder());
}

std::optional<GrfMerger::SpaceUse> GrfMerger::spaceUse(const std::string& grf) {
    try {
        const ToolLibrary library;
        const auto use = library.entry<GrfSpaceUseFn>("grf_space_use");
        if (!use) return std::nullopt;
        SpaceUse out;
        out.size = fs::file_size(fullPath(grf));
        if (use(libraryPath(grf).c_str(), &out.live, &out.unreachable) < 0) return std::nullopt;
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

bool GrfMerger::isRepackWorthwhile(const SpaceUse& use, uint64_t incoming) {
    constexpr uint64_t kHeaderSize = 46;
    constexpr uint64_t kOffsetReach = 0xFFFFFFFFull;
    if (use.unreachable == 0) return false;
    return use.unreachable > use.live || use.size + incoming > kHeaderSize + kOffsetReach;
}

Status GrfMerger::repack(const std::string& grf, const std::string& recordKey, const Progress& onProgress) {
    try {
        const ToolLibrary library;
        const auto repackEntry = library.entry<GrfRepackFn>("grf_repack");
        if (!repackEntry) return refuse("the GRF tool library in the data folder cannot repack archives");
        const auto use = spaceUse(grf);
        if (!use) return refuse("\"" + grf + "\" is not a GRF archive that can be read");
        const fs::path archive = fullPath(grf);
        // The new file holds what the old one holds but the unreachable blocks; the old one stays
        // until the new one is whole. Some room is left for the rest of the system.
        if (platform::freeDiskSpace(archive.parent_path()) < use->size - use->unreachable + kRepackReserve)
            return refuse("not enough free disk space to repack \"" + grf + "\"");
        // Only an archive that is as recorded gets its new fingerprint: a repack never blesses a
        // changed archive.
        const bool recorded = !recordKey.empty() && recordedFingerprint(recordKey) == store::fileFingerprint(archive);
        NotedArchive noted{grf, static_cast<int64_t>(use->size), recorded ? recordKey : std::string(),
                           static_cast<int64_t>(use->live), recorded ? recordedFingerprint(recordKey) : std::string()};
        std::vector<NotedArchive> notes = readNote();
        notes.push_back(noted);
        writeNote(notes);
        const std::string path = libraryPath(grf);
        const bool repacked = library.runWithProgress([&] { return repackEntry(path.c_str()); }, onProgress);
        if (repacked && recorded) recordFingerprint(recordKey, archive);
        notes.pop_back();
        if (notes.empty())
            clearMergeNote();
        else
            writeNote(notes);
        if (!repacked) return refuse("the GRF tool library could not repack \"" + grf + "\"");
        return {};
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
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
