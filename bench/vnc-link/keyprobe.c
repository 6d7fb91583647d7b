/* keyprobe: keystroke-to-screen latency of a VNC viewer.
 *
 * On the viewer's display: finds the key target's square (keytarget.c, seen through the viewer:
 * a 24x24 block of magenta or green), puts the pointer on it, then COUNT times: presses and
 * releases a key through XTEST and reads the pixel at the square's centre every millisecond
 * until it has the other colour. The latency of one key is the time from the press being sent
 * to the X server until the viewer has drawn the change on its screen: the way to the viewer,
 * the viewer's event to the server over the link, the server's repaint, its update back and
 * the viewer's decoding and drawing. A key whose change does not show within TIMEOUT ms counts
 * as missed (and the probe looks for the square's colour afresh).
 * Prints: keyprobe: keys=N missed=N median_ms=M p90_ms=P max_ms=X all=a,b,c...
 *
 * Build: cc -O2 -o keyprobe keyprobe.c -lX11 -lXtst
 * Usage: keyprobe [-display D] [-count N] [-interval MS] [-timeout MS] [-find-timeout S]
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

/* 0 magenta, 1 green, -1 neither */
static int colour_of(uint32_t p)
{
    int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
    if (r > 160 && g < 100 && b > 160) return 0;
    if (g > 160 && r < 100 && b < 100) return 1;
    return -1;
}

static uint32_t pixel(XImage *im, int x, int y)
{
    return *(uint32_t *)(im->data + (size_t)y * im->bytes_per_line + (size_t)x * 4);
}

/* the centre of the first 24x24 block of one of the two colours */
static int find_square(Display *dpy, Window root, int w, int h, int *cx, int *cy)
{
    XImage *im = XGetImage(dpy, root, 0, 0, w, h, AllPlanes, ZPixmap);
    if (!im) return 0;
    int found = 0;
    for (int y = 0; y + 24 < h && !found; y += 4)
        for (int x = 0; x + 24 < w && !found; x += 4) {
            int c = colour_of(pixel(im, x, y));
            if (c < 0) continue;
            int ok = 1;
            for (int dy = 0; dy < 24 && ok; dy += 6)
                for (int dx = 0; dx < 24 && ok; dx += 6)
                    ok = colour_of(pixel(im, x + dx, y + dy)) == c;
            if (ok) { *cx = x + 12; *cy = y + 12; found = 1; }
        }
    XDestroyImage(im);
    return found;
}

static int read_colour(Display *dpy, Window root, int x, int y)
{
    XImage *im = XGetImage(dpy, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!im) return -1;
    int c = colour_of(pixel(im, 0, 0));
    XDestroyImage(im);
    return c;
}

static int cmp(const void *a, const void *b)
{
    double d = *(const double *)a - *(const double *)b;
    return d < 0 ? -1 : d > 0;
}

int main(int argc, char **argv)
{
    const char *name = NULL;
    int count = 20, interval = 700, timeout = 3000;
    double find_timeout = 20;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-display") && i + 1 < argc) name = argv[++i];
        else if (!strcmp(argv[i], "-count") && i + 1 < argc) count = atoi(argv[++i]);
        else if (!strcmp(argv[i], "-interval") && i + 1 < argc) interval = atoi(argv[++i]);
        else if (!strcmp(argv[i], "-timeout") && i + 1 < argc) timeout = atoi(argv[++i]);
        else if (!strcmp(argv[i], "-find-timeout") && i + 1 < argc) find_timeout = atof(argv[++i]);
        else {
            fprintf(stderr, "usage: %s [-display D] [-count N] [-interval MS] [-timeout MS] "
                            "[-find-timeout S]\n", argv[0]);
            return 2;
        }
    }
    if (count < 1 || count > 1000) count = 20;
    Display *dpy = XOpenDisplay(name);
    if (!dpy) { fprintf(stderr, "keyprobe: cannot open display\n"); return 1; }
    int ev, er, maj, min;
    if (!XTestQueryExtension(dpy, &ev, &er, &maj, &min)) {
        fprintf(stderr, "keyprobe: no XTEST\n");
        return 1;
    }
    int scr = DefaultScreen(dpy);
    Window root = RootWindow(dpy, scr);
    int w = DisplayWidth(dpy, scr), h = DisplayHeight(dpy, scr);
    int cx = 0, cy = 0;
    double deadline = now_ms() + find_timeout * 1e3;
    while (!find_square(dpy, root, w, h, &cx, &cy)) {
        if (now_ms() > deadline) {
            printf("keyprobe: keys=0 missed=%d median_ms=NA p90_ms=NA max_ms=NA all= (no square)\n",
                   count);
            return 1;
        }
        usleep(200000);
    }
    XTestFakeMotionEvent(dpy, scr, cx, cy, CurrentTime);
    XSync(dpy, False);
    usleep(300000);
    /* Without a window manager nobody gives the viewer's window the focus: some toolkits then
     * drop keys. Give it to the top-level window under the pointer. */
    Window rootRet, child = None;
    int rx, ry, wx, wy;
    unsigned mask;
    if (XQueryPointer(dpy, root, &rootRet, &child, &rx, &ry, &wx, &wy, &mask) && child != None)
        XSetInputFocus(dpy, child, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    usleep(300000);
    KeyCode key = XKeysymToKeycode(dpy, XK_a);
    double *lat = calloc((size_t)count, sizeof *lat);
    int n = 0, missed = 0;
    char all[16384] = "";
    srand(7);
    for (int i = 0; i < count; i++) {
        int before = read_colour(dpy, root, cx, cy);
        if (before < 0) { /* moved or covered: look again */
            if (!find_square(dpy, root, w, h, &cx, &cy)) { missed++; usleep(interval * 1000); continue; }
            before = read_colour(dpy, root, cx, cy);
        }
        double t0 = now_ms();
        XTestFakeKeyEvent(dpy, key, True, CurrentTime);
        XTestFakeKeyEvent(dpy, key, False, CurrentTime);
        XFlush(dpy);
        double t = t0;
        int seen = 0;
        while ((t = now_ms()) - t0 < timeout) {
            int c = read_colour(dpy, root, cx, cy);
            if (c >= 0 && c != before) { seen = 1; break; }
            usleep(1000);
        }
        if (seen) {
            lat[n++] = t - t0;
            size_t len = strlen(all);
            snprintf(all + len, sizeof all - len, "%s%.0f", len ? "," : "", t - t0);
        } else {
            missed++;
            /* wait for the late change so that the next key starts from a settled square */
            usleep(timeout * 1000);
        }
        /* keys at uneven moments, not in step with the load's frames */
        usleep((useconds_t)(interval + rand() % (interval / 2 + 1)) * 1000);
    }
    qsort(lat, (size_t)n, sizeof *lat, cmp);
    if (n)
        printf("keyprobe: keys=%d missed=%d median_ms=%.0f p90_ms=%.0f max_ms=%.0f all=%s\n", n,
               missed, lat[n / 2], lat[(n * 9) / 10 < n ? (n * 9) / 10 : n - 1], lat[n - 1], all);
    else
        printf("keyprobe: keys=0 missed=%d median_ms=NA p90_ms=NA max_ms=NA all=\n", missed);
    return 0;
}
