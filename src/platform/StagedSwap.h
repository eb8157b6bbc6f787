#pragma once
// Files that were unpacked below a staging folder take their places below a root folder all
// together: every target is checked first, the new files' bytes are made durable, then each file
// the swap replaces moves aside and its new one moves in; a file that cannot move undoes every
// move made so far. A swap killed between moving an old file aside and moving its new one in is
// put right by putBackSetAside before the next swap into the same folders.
#include <filesystem>
#include <vector>

#include "common/Result.h"

namespace vorn::platform {

struct StagedSwap {
    std::filesystem::path root;      // where the files go
    std::filesystem::path unpacked;  // where they wait, under their names relative to root
    std::filesystem::path aside;     // where the files they replace wait until all have moved
    // False: the caller makes the files that replace nothing durable itself before it records
    // them (an update run flushes a whole group's files at once); the files that replace one are
    // always flushed before they take its place.
    bool flushNewFiles = true;
};

// Every target can take its file (it is no folder, and no folder on its way below root is a
// file), and none lands in the swap's own folders.
Status checkStagedTargets(const StagedSwap& swap, const std::vector<std::filesystem::path>& relative);

// Flushes the staged files (see flushNewFiles), then moves them into place (see above). The targets put in place go
// to `installed`.
Status moveStagedIntoPlace(const StagedSwap& swap, const std::vector<std::filesystem::path>& relative,
                           std::vector<std::filesystem::path>& installed);

// Puts back the files a killed swap set aside where nothing took their place; the rest of them
// go. Never raises.
void putBackSetAside(const StagedSwap& swap);

}  // namespace vorn::platform
