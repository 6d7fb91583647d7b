#pragma once

#include <QImage>
#include <QSize>
#include <QStringList>

#include <functional>

class WorkerRun;

// The picture the depth tests show on an X server's desktop, how far a frame that arrives is
// off it, and the X servers that show it.

// Taller than 256 rows: ZRLE faults showed from row 256 down.
inline constexpr QSize kDesktopSize(320, 300);

// Many colours, so that a wrong channel order, shift or quantisation shows; and a solid block,
// which encoders send as one fill.
QImage desktopPattern();

// How far each channel may be off: one step of the depth's quantisation. opaque: what the frame
// stores must be 0xffRRGGBB as well (pixel() makes every RGB32 pixel look opaque), or a surface
// with an alpha channel shows through where the picture is drawn.
struct PixelTolerance {
    int red, green, blue;
    bool opaque;
};

// Pixels of frame further off expected than the tolerance (every one for another size); the
// first such row in firstBadRow.
int badPixels(const QImage &frame, const QImage &expected, PixelTolerance tolerance,
              int *firstBadRow);

// For a run just started: it connects, and the picture that arrives is expected within the
// tolerance, the first frame too (nothing else shown before it), and the session goes on.
// statusDetail: the status lines that say most, for the message of a picture that is off.
void checkPictureArrives(WorkerRun &run, const QImage &expected, PixelTolerance tolerance,
                         const std::function<QString()> &statusDetail);

// Xvfb (the program found) with one screen of that size and depth, no TCP listener.
QStringList xvfbCommand(const QString &program, const QSize &screen, int depth);
// x11vnc (the program found) for an InetdServer: serving display, no password, no cursor.
QStringList x11vncInetdCommand(const QString &program, const QString &display);
