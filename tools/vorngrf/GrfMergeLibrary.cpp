// The GRF tool library: the two entry points the launcher's library merge calls.
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "Grf.h"
#include "GrfFile.h"

// The two entry points are the library's only exports (a module definition file lists them on
// Windows, where the paths arrive in the system's code page).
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

// The share of the running merge's patch bytes written so far, 0 to 100 (100 after a merge
// completed, 0 before the first).
VORNGRF_EXPORT int32_t get_progress(void) { return g_progress.load(); }
}
