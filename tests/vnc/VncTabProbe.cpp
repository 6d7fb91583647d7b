#include "VncTabProbe.h"

#include "vnc/FrameLabel.h"

#include <QPlainTextEdit>
#include <QTest>

VncTabProbe::VncTabProbe(const domain::SessionProfile &profile)
    : widget(std::make_unique<VncSessionWidget>(profile))
{
    widget->resize(900, 700);
    widget->show();
}

QAbstractButton *VncTabProbe::button(const char *name) const
{
    return widget->findChild<QAbstractButton *>(QLatin1String(name));
}

QLabel *VncTabProbe::label(const char *name) const
{
    return widget->findChild<QLabel *>(QLatin1String(name));
}

QPixmap VncTabProbe::picture() const
{
    // The cast gives null for any other kind of label and for a missing one; both end in the null
    // pixmap that keeps waitForPicture() waiting.
    if (const auto *frameLabel = qobject_cast<const FrameLabel *>(display()))
        return QPixmap::fromImage(frameLabel->picture());
    return QPixmap();
}

QStringList VncTabProbe::logLines() const
{
    const auto *log = widget->findChild<QPlainTextEdit *>(QStringLiteral("logView"));
    return log->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int VncTabProbe::threadCount() const
{
    // The search is recursive, so a thread owned by a nested child counts too.
    return widget->findChildren<QThread *>().size();
}

bool VncTabProbe::click(const char *name)
{
    QAbstractButton *target = button(name);
    if (!target || !target->isEnabled())
        return false;
    target->click();
    return true;
}

bool VncTabProbe::waitForLog(const QString &text, int timeoutMs) const
{
    return QTest::qWaitFor(
        [&] {
            // The whole log is read on each poll, so a line written before the call satisfies the
            // wait at once.
            for (const QString &line : logLines())
                if (line.startsWith(text))
                    return true;
            return false;
        },
        timeoutMs);
}

bool VncTabProbe::waitForPicture(int timeoutMs) const
{
    return QTest::qWaitFor([&] { return !picture().isNull(); }, timeoutMs);
}

bool VncTabProbe::waitForConnected(int timeoutMs) const
{
    return waitForLog(QStringLiteral("VNC connection established"), timeoutMs);
}

bool VncTabProbe::waitForReleased(int timeoutMs) const
{
    // Zero also holds before a connection has created its thread, so this shows a release only
    // after a thread existed.
    return QTest::qWaitFor([&] { return threadCount() == 0; }, timeoutMs);
}
