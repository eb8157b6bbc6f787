// The GRF tool library: the entry points the launcher calls to merge into an archive and to
// compact one.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Grf.h"
#include "GrfFile.h"

// The entry points are the library's only exports (a module definition file lists them on
// Windows, where the paths arrive in the system's code page). A launcher finds grf_merge and
// get_progress in every version of the library, the others only in later ones.
#define VORNGRF_EXPORT __attribute__((visibility("default")))

namespace {
std::atomic<int> g_progress{0};
}

extern "C" {

// Merges the update archive into the main archive (both full paths). Negative on failure; zero
// when the update's entries are in the main archive.
VORNGRF_EXPORT int32_t grf_merge(const char* mainPath, const char* updatePath) {
    if (!mainPath || !updatePath) return -1;
    try {
        vorngrf::MergeOptions options;
        g_progress = 0;
        options.progress = &g_progress;
        vorngrf::merge(vorngrf::pathFromCompanionText(mainPath), vorngrf::pathFromCompanionText(updatePath), options);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorngrf: %s\n", e.what());
        return -1;
    } catch (...) {
        return -1;
    }
}

// Merges `count` update archives into the main archive in one pass (full paths, in the order
// given; a later update's entry in the place of an earlier one of the same name): one table, one
// header switch, and the archive as it was when anything fails. Zero when every update's entries
// are in the main archive; -2 - K when update K was refused (unreadable, not an archive of
// version 0x200, the main archive itself), -1 on any other failure.
VORNGRF_EXPORT int32_t grf_merge_many(const char* mainPath, const char* const* updatePaths, int32_t count) {
    if (!mainPath || !updatePaths || count < 0) return -1;
    try {
        std::vector<vorngrf::fs::path> updates;
        for (int32_t k = 0; k < count; ++k) {
            if (!updatePaths[k]) return -2 - k;
            updates.push_back(vorngrf::pathFromCompanionText(updatePaths[k]));
        }
        vorngrf::MergeOptions options;
        g_progress = 0;
        options.progress = &g_progress;
        vorngrf::mergeMany(vorngrf::pathFromCompanionText(mainPath), updates, options);
        return 0;
    } catch (const vorngrf::UpdateError& e) {
        std::fprintf(stderr, "vorngrf: %s\n", e.what());
        return -2 - static_cast<int32_t>(e.index());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorngrf: %s\n", e.what());
        return -1;
    } catch (...) {
        return -1;
    }
}

// Rewrites the archive without the blocks no entry reaches, through a new file renamed over it.
// Negative on failure (the archive is then as it was); zero when the archive was rewritten.
VORNGRF_EXPORT int32_t grf_repack(const char* path) {
    if (!path) return -1;
    try {
        g_progress = 0;
        vorngrf::repack(vorngrf::pathFromCompanionText(path), &g_progress);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorngrf: %s\n", e.what());
        return -1;
    } catch (...) {
        return -1;
    }
}

// The bytes the archive's entries take (`live`) and the bytes of blocks no entry reaches
// (`unreachable`). Negative when the archive cannot be read.
VORNGRF_EXPORT int32_t grf_space_use(const char* path, uint64_t* live, uint64_t* unreachable) {
    if (!path || !live || !unreachable) return -1;
    try {
        const vorngrf::SpaceUse use = vorngrf::spaceUse(vorngrf::readArchive(vorngrf::pathFromCompanionText(path)));
        *live = use.live;
        *unreachable = use.unreachable;
        return 0;
    } catch (...) {
        return -1;
    }
}

// The share of the running merge's patch bytes (or the running repack's live bytes) written so
// far, 0 to 100 (100 after one completed, 0 before the first).
VORNGRF_EXPORT int32_t get_progress(void) { return g_progress.load(); }
}
