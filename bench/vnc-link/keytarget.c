/* keytarget: a square on the remote screen that changes colour on each key press.
 *
 * Maps an override-redirect window of SIZE x SIZE pixels at X,Y on the display it is given,
 * takes the keyboard focus and fills itself magenta, then green, then magenta... one colour per
 * KeyPress. Flat colours, so that any encoding sends them exactly. Raises itself now and then
 * so that a full-screen window mapped later cannot hide it.
 *
 * Build: cc -O2 -o keytarget keytarget.c -lX11
 * Usage: keytarget [-display D] [-x X] [-y Y] [-size N]
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    const char *name = NULL;
    int x = 1700, y = 120, size = 96;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-display") && i + 1 < argc) name = argv[++i];
        else if (!strcmp(argv[i], "-x") && i + 1 < argc) x = atoi(argv[++i]);
        else if (!strcmp(argv[i], "-y") && i + 1 < argc) y = atoi(argv[++i]);
        else if (!strcmp(argv[i], "-size") && i + 1 < argc) size = atoi(argv[++i]);
        else { fprintf(stderr, "usage: %s [-display D] [-x X] [-y Y] [-size N]\n", argv[0]); return 2; }
    }
    Display *dpy = XOpenDisplay(name);
    if (!dpy) { fprintf(stderr, "keytarget: cannot open display\n"); return 1; }
    int scr = DefaultScreen(dpy);
    XSetWindowAttributes a;
    memset(&a, 0, sizeof a);
    a.override_redirect = True;
    a.background_pixmap = None;
    a.event_mask = KeyPressMask | ExposureMask;
    Window win = XCreateWindow(dpy, RootWindow(dpy, scr), x, y, size, size, 0, CopyFromParent,
                               InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixmap | CWEventMask, &a);
    XMapRaised(dpy, win);
    XSync(dpy, False);
    XSetInputFocus(dpy, win, RevertToPointerRoot, CurrentTime);
    GC gc = XCreateGC(dpy, win, 0, NULL);
    const unsigned long colours[2] = {0xff00ff, 0x00ff00};
    int state = 0;
    long presses = 0;
    fprintf(stderr, "keytarget: %dx%d at %d,%d ready\n", size, size, x, y);
    for (;;) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == KeyPress) {
                state ^= 1;
                presses++;
            }
        }
        XSetForeground(dpy, gc, colours[state]);
        XFillRectangle(dpy, win, gc, 0, 0, size, size);
        XRaiseWindow(dpy, win);
        XSetInputFocus(dpy, win, RevertToPointerRoot, CurrentTime);
        XFlush(dpy);
        struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
        if (poll(&p, 1, 500) < 0) break;
    }
    fprintf(stderr, "keytarget: presses=%ld\n", presses);
    return 0;
}
