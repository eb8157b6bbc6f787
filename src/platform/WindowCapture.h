#pragma once
// Finding a program's window on the desktop (X11, or Windows' own) and copying its pixels.
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::platform {

// The pixels of a window, 0xAARRGGBB row by row (alpha always FF).
struct WindowPixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
};

struct WindowInfo {
    uint64_t id = 0;
    int width = 0;
    int height = 0;
};

// The viewable top-level windows without owner of process `pid`, in stacking order (bottom
// first); empty when there is none or no display can be opened.
std::vector<WindowInfo> processWindows(int pid);

// The first top-level window, in the window system's stacking order, that belongs to process
// `pid` (its _NET_WM_PID), is viewable and has no owner window (WM_TRANSIENT_FOR); 0 when there
// is none or no display can be opened.
uint64_t findProcessWindow(int pid);
// Copies the window's pixels. Raises Error when the display cannot be opened or the copy fails.
WindowPixels captureWindow(uint64_t window);

}  // namespace vorn::platform
