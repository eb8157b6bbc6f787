/* The demo's stand-in game client: one X11 window with a line of text, until it is closed or
 * killed. It prints the arguments it was started with, so the demo can show the command line the
 * launcher built. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    printf("demo client started with:");
    for (int i = 1; i < argc; ++i) printf(" %s", argv[i]);
    printf("\n");
    fflush(stdout);
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        for (;;) pause(); /* no display: stay like a client would */
    }
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 140, 120, 640, 400, 0, 0, 0x202a44);
    XStoreName(d, w, "Vorn demo client");
    long pid = getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace, (unsigned char*)&pid,
                    1);
    XSelectInput(d, w, ExposureMask);
    XMapWindow(d, w);
    GC gc = XCreateGC(d, w, 0, NULL);
    XSetForeground(d, gc, 0xf5850d);
    const char* line = "Vorn demo client: the game would run here.";
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == Expose) XDrawString(d, w, gc, 40, 200, line, (int)strlen(line));
    }
}
