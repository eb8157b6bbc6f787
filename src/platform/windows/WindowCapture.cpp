// Finding a program's window on the Windows desktop and copying its pixels through the drawing
// interface (GDI), as the launcher's window capture has always done it.
#include "platform/WindowCapture.h"

#include <windows.h>

#include <cmath>

#include "common/Error.h"
#include "platform/windows/WinText.h"

namespace vorn::platform {

namespace {

// Carries the wanted process id into the enumeration callback and the matching windows back out.
struct Search {
    DWORD pid = 0;
    std::vector<WindowInfo> found;
};

BOOL CALLBACK collect(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    // Owned windows, such as dialogs belonging to a main window, are left out along with hidden
    // ones.
    if (owner == search->pid && ::IsWindowVisible(window) && !::GetWindow(window, GW_OWNER)) {
        RECT r{};
        ::GetWindowRect(window, &r);
        search->found.push_back({reinterpret_cast<uint64_t>(window), static_cast<int>(r.right - r.left),
                                 static_cast<int>(r.bottom - r.top)});
    }
    // TRUE keeps the enumeration going, so the process's further windows are collected after a
    // match.
    return TRUE;
}

}  // namespace

std::vector<WindowInfo> processWindows(int pid) {
    Search search;
    search.pid = static_cast<DWORD>(pid);
    ::EnumWindows(collect, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Takes the first match in enumeration order; 0 means the process has no visible, unowned window.
uint64_t findProcessWindow(int pid) {
    const auto windows = processWindows(pid);
    return windows.empty() ? 0 : windows.front().id;
}

WindowPixels captureWindow(uint64_t id) {
    HWND window = reinterpret_cast<HWND>(id);
    RECT r{};
    // An id whose window has closed since it was found ends here, before there is any drawing
    // object to release.
    if (!::GetWindowRect(window, &r)) throw Error("Janela não encontrada");
    HDC screen = ::GetDC(nullptr);
    // 96 dots per inch is scale 1, so at 144 the scale is 1.5 and a rectangle 800 wide gives 1200
    // pixels.
    const double scale = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) / 96.0 : 1.0;
    if (screen) ::ReleaseDC(nullptr, screen);
    WindowPixels pixels;
    pixels.width = static_cast<int>(std::lround((r.right - r.left) * scale));
    pixels.height = static_cast<int>(std::lround((r.bottom - r.top) * scale));
    if (pixels.width <= 0 || pixels.height <= 0) throw Error("The window has no area to capture");
    HDC source = ::GetWindowDC(window);
    HDC memory = ::CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = pixels.width;
    info.bmiHeader.biHeight = -pixels.height;  // rows from the top
    info.bmiHeader.biPlanes = 1;
    // With four bytes per pixel the rows need no padding, so the whole bitmap can be copied below
    // as one run of width * height values.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The replaced object is kept because the bitmap must be selected out of the memory context
    // again before it can be deleted.
    HGDIOBJ previous = bitmap ? ::SelectObject(memory, bitmap) : nullptr;
    const bool copied = bitmap && ::BitBlt(memory, 0, 0, pixels.width, pixels.height, source, 0, 0, SRCCOPY);
    // Saved before the clean-up calls, which could overwrite the error; the exception waits until
    // everything is released.
    const DWORD failure = copied ? 0 : ::GetLastError();
    if (copied) {
        const auto* p = static_cast<const uint32_t*>(bits);
        // Copied out now, because deleting the bitmap also frees the memory behind bits.
        pixels.argb.assign(p, p + static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height));
        // GDI copying gives no usable alpha, so each pixel is made opaque: 0x00336699 becomes
        // 0xFF336699.
        for (auto& px : pixels.argb) px |= 0xFF000000u;
    }
    if (previous) ::SelectObject(memory, previous);
    if (bitmap) ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(window, source);
    if (!copied) throw Error("Cannot copy the window: " + win::errorText(failure));
    return pixels;
}

}  // namespace vorn::platform
