// Shows an image at the top left of an X display, in a window without a frame, until its
// standard input closes; prints "shown" once the picture is on the screen. For test displays
// that ImageMagick's "display -window root" cannot paint (15 bits a pixel).
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

class PictureWindow : public QRasterWindow
{
public:
    explicit PictureWindow(const QImage &image) : image(image)
    {
        setFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
        setGeometry(QRect(QPoint(0, 0), image.size()));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).drawImage(0, 0, image);
        if (!told) {
            told = true;
            // The next round of the event loop: the painted picture has been flushed by then.
            QTimer::singleShot(200, [] {
                std::printf("shown\n");
                std::fflush(stdout);
            });
        }
    }

private:
    QImage image;
    bool told = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QImage image(QString::fromLocal8Bit(argv[1]));
    if (image.isNull())
        return 2;
    PictureWindow window(image);
    window.show();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            QCoreApplication::quit();
    });
    return app.exec();
}
