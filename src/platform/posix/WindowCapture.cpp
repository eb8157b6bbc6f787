/*
 * Finds the windows of a process on an X11 display and copies a window's pixels. processWindows
 * walks the window tree from the root and matches the process id that programs publish on their
 * windows; findProcessWindow takes the first match. captureWindow turns such an id into ARGB
 * pixels. Each public call opens its own display connection and closes it on return, so only plain
 * ids and numbers leave here.
 */
#include "platform/WindowCapture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <memory>

#include "common/Error.h"

namespace vorn::platform {

namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A failing request (a window that went away meanwhile) must not end the program.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

DisplayPtr openDisplay() {
    // The handler applies to the whole process, not just this connection. Xlib's default one exits
    // the program on a failed request.
    XSetErrorHandler(ignoreXErrors);
    return DisplayPtr(XOpenDisplay(nullptr));
}

// Writes pid only on success; a window without the property, or with one of another type, gives
// false.
bool windowPid(Display* d, Window w, Atom pidAtom, long& pid) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) != Success)
        return false;
    const bool ok = data && type == XA_CARDINAL && format == 32 && items == 1;
    // Xlib delivers 32-bit property items as an array of long, even where long has 64 bits, so the
    // data must be read as long.
    if (ok) pid = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return ok;
}

// A transient window, such as a dialog, names the window it belongs to. Those are left out of the
// results.
bool hasOwner(Display* d, Window w) {
    Window owner = None;
    return XGetTransientForHint(d, w, &owner) && owner != None;
}

// Walks the window tree below `w` in stacking order (window managers put client windows inside
// frames, so a program's top-level window may sit one level down).
void collectBelow(Display* d, Window w, Atom pidAtom, long pid, int depth, std::vector<WindowInfo>& found) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) {
        long owner = 0;
        XWindowAttributes a;
        // A window with the right pid is not searched further, even if it is hidden or has an
        // owner. Other windows are descended into while depth is below 2, so the search reaches
        // three levels below the root.
        if (windowPid(d, children[i], pidAtom, owner) && owner == pid) {
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && !hasOwner(d, children[i]))
                found.push_back({static_cast<uint64_t>(children[i]), a.width, a.height});
        } else if (depth < 2) {
            collectBelow(d, children[i], pidAtom, pid, depth + 1, found);
        }
    }
    if (children) XFree(children);
}

}  // namespace

std::vector<WindowInfo> processWindows(int pid) {
    std::vector<WindowInfo> found;
    DisplayPtr d = openDisplay();
    if (!d) return found;
    // True means the atom is looked up but not created. If it does not exist, no window can carry
    // the property, and the walk is skipped.
    const Atom pidAtom = XInternAtom(d.get(), "_NET_WM_PID", True);
    if (pidAtom == None) return found;
    collectBelow(d.get(), DefaultRootWindow(d.get()), pidAtom, pid, 0, found);
    return found;
}

uint64_t findProcessWindow(int pid) {
    const auto windows = processWindows(pid);
    // Stacking order runs from bottom to top, so with several matches this is the first one the
    // walk meets, not the topmost.
    return windows.empty() ? 0 : windows.front().id;
}

WindowPixels captureWindow(uint64_t window) {
    DisplayPtr d = openDisplay();
    if (!d) throw Error("Cannot open the display");
    const Window w = static_cast<Window>(window);
    XWindowAttributes a;
    if (!XGetWindowAttributes(d.get(), w, &a) || a.width <= 0 || a.height <= 0)
        throw Error("Cannot read the window's size");
    // XDestroyImage is a macro and has no address to pass as a deleter, hence the lambda.
    // unique_ptr does not call it for a null image.
    auto destroy = [](XImage* i) { XDestroyImage(i); };
    std::unique_ptr<XImage, decltype(destroy)> image(XGetImage(d.get(), w, 0, 0, static_cast<unsigned>(a.width),
                                                               static_cast<unsigned>(a.height), AllPlanes, ZPixmap),
                                                     destroy);
    // X refuses the copy when, for example, the window is no longer viewable; the ignored X error
    // then shows up as a null image.
    if (!image) throw Error("Cannot copy the window's pixels");
    WindowPixels out;
    out.width = a.width;
    out.height = a.height;
    out.argb.resize(static_cast<size_t>(a.width) * static_cast<size_t>(a.height));
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            // Masking keeps a channel in its place, and multiplying by 255 before dividing by the
            // mask scales it to 0..255. With red mask 0xF800, a masked value of 0x8000 gives 32768
            // * 255 / 63488 = 131. A zero mask divides by 1 and yields 0.
            const unsigned long p = XGetPixel(image.get(), x, y);
            const uint32_t r =
                static_cast<uint32_t>((p & image->red_mask) * 255 / (image->red_mask ? image->red_mask : 1));
            const uint32_t g =
                static_cast<uint32_t>((p & image->green_mask) * 255 / (image->green_mask ? image->green_mask : 1));
            const uint32_t b =
                static_cast<uint32_t>((p & image->blue_mask) * 255 / (image->blue_mask ? image->blue_mask : 1));
            // Rows are packed without padding, and alpha is always set to opaque.
            out.argb[static_cast<size_t>(y) * static_cast<size_t>(a.width) + static_cast<size_t>(x)] =
                0xFF000000u | (r << 16) | (g << 8) | b;
        }
    return out;
}

}  // namespace vorn::platform
