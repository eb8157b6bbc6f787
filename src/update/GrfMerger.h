#pragma once
// The only place where the launcher changes GRF archives: it merges an update GRF into a main
// GRF through the GRF tool library "vorn/vorngrf.dll" ("vorngrf.so" off Windows; engine 0, in the
// process, with progress) or the GRF tool program "vorn/vorngrf.exe" ("vorngrf"; engine 1, started
// with its arguments and waited for).
//
// A merge appends to the archive and rewrites its header last. Before a run's first merge into
// each archive the launcher notes the archive's size in "vorn/grfmerge.pending" (every archive the
// run merges into), and removes the note once the merges are recorded. A launcher that finds the
// note at its next start (recoverInterruptedMerge) knows the archives were being merged: bytes
// appended past what a header describes are cut back, and a merge that did complete gets its
// fingerprint recorded, so the installation never looks tampered with after a kill. Notes that
// name a place outside the installation or a size no archive has are dropped unread.
//
// Merges only append, so replaced blocks stay in the archive. A repack rewrites it without them
// (through the library's grf_repack, when the library has it): a new file renamed over the old,
// noted like a merge, so a repack killed after the rename still gets its fingerprint recorded.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Result.h"

namespace vorn::update {

class GrfMerger {
public:
    // Receives merge progress, 0 to 100, on the merging thread.
    using Progress = std::function<void(int percent)>;

    // Library merge of the update file `updateFile` into program folder + mainGrf. Progress is
    // read every 200 ms, the merge's end is noticed at once; a final report of 100 follows only a
    // successful merge. False on any failure, also for a mainGrf outside the program folder; the
    // library is always released.
    static bool mergeInProcess(const std::filesystem::path& updateFile, const std::string& mainGrf,
                               const Progress& progress = {});
    // Library merge of several update files, in order, into program folder + mainGrf in one pass
    // (the library's grf_merge_many): one table and one header switch for all of them, and the
    // archive as it was when anything fails. Progress as for mergeInProcess.
    struct ManyOutcome {
        bool merged = false;
        std::optional<size_t> refused;  // the update the library refused, when it names one
    };
    static ManyOutcome mergeManyInProcess(const std::vector<std::filesystem::path>& updateFiles,
                                          const std::string& mainGrf, const Progress& progress = {});
    // True when the GRF tool library of the data folder can merge several updates in one pass.
    static bool canMergeInOnePass();
    // Tool merge: starts "vorngrf -merge MAIN UPDATE" (full paths) without a window or terminal
    // and waits. True when the program exited with status 0.
    static bool mergeWithProgram(const std::filesystem::path& updateFile, const std::string& mainGrf);

    // What an archive's bytes are: its size, what its entries take and the blocks no entry
    // reaches any more. Nothing when the archive cannot be read or the library cannot tell.
    struct SpaceUse {
        uint64_t size = 0;
        uint64_t live = 0;
        uint64_t unreachable = 0;
    };
    static std::optional<SpaceUse> spaceUse(const std::string& grf);
    // A repack is worth its time when more of the archive is unreachable than live, or when a
    // merge of `incoming` bytes would take it past the 4 GiB its offsets reach and the repack
    // frees something.
    static bool isRepackWorthwhile(const SpaceUse& use, uint64_t incoming);
    // Repacks program folder + `grf` (see above). `recordKey` as for noteMergeStarting: the new
    // fingerprint is recorded when the archive was as recorded before. Refused, and the archive
    // as it was, when the library cannot repack, the disk has no room for the new file or the
    // repack failed. The caller holds the run lock.
    static Status repack(const std::string& grf, const std::string& recordKey, const Progress& progress = {});

    // The key under which "vorn/vorn.system" records the fingerprint of `grf`: the main archive's
    // name without extension; empty for every other archive (their fingerprints are not kept).
    static std::string recordKeyOf(const std::string& grf, const std::string& mainArchive);

    // Notes that program folder + mainGrf is about to be merged into (once per archive and note:
    // the state before its first merge is kept). `recordKey`: the key under which
    // "vorn/vorn.system" records the archive's fingerprint, empty when it records none. Raises
    // IoError when the note cannot be written (then nothing may be merged).
    static void noteMergeStarting(const std::string& mainGrf, const std::string& recordKey);
    // Removes the note: the archives' states are recorded.
    static void clearMergeNote();
    // Repairs what interrupted merges left (see above), then, for `mainArchive` when given,
    // bytes past what its header describes that no note names, when the archive without them is
    // the one "vorn.system" records. The caller holds the run lock. Never raises.
    static void recoverInterruptedMerge(const std::string& mainArchive = {});

    // True for a merge script that earlier versions, which ran the tool through
    // "<ddmmyyhhnnss>.sh", could leave in the program folder when killed: a file named like
    // those scripts whose text is one of them, or the temporary file of one being written.
    static bool isLeftoverScript(const std::filesystem::path& file);
};

}  // namespace vorn::update
