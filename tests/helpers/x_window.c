/* A program with one plain X11 window for the capture tests: 120 x 80, filled with the colour
 * given as RRGGBB (default 3366CC), marked with its process id (_NET_WM_PID). Stays until it is
 * killed (at most 30 s). */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
    Display* d = XOpenDisplay(NULL);
    if (!d) return 2;
    unsigned long color = argc > 1 ? strtoul(argv[1], NULL, 16) : 0x3366CC;
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 120, 80, 0, 0, color);
    long pid = getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace, (unsigned char*)&pid,
                    1);
    XSelectInput(d, w, ExposureMask);
    XMapWindow(d, w);
    XFlush(d);
    for (int i = 0; i < 300; ++i) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
        }
        usleep(100000);
    }
    XCloseDisplay(d);
    return 0;
}
