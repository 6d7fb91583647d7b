#pragma once

#include "vnc/VncSessionWidget.h"

#include "TestProfiles.h"
#include <QAbstractButton>

#include <QLabel>
#include <QPixmap>
#include <QStringList>
#include <QThread>

#include <memory>

// Looks into a VncSessionWidget by its children's object names, the way a user sees it.
class VncTabProbe
{
public:
    explicit VncTabProbe(const domain::SessionProfile &profile);

    VncSessionWidget *tab() const { return widget.get(); }
    // Destroys the tab, as closing it does.
    void close() { widget.reset(); }

    QAbstractButton *button(const char *name) const;
    QLabel *label(const char *name) const;
    QLabel *display() const { return label("displayLabel"); }
    // The picture shown, or a null pixmap while a text is shown.
    QPixmap picture() const;
    QStringList logLines() const;
    int threadCount() const;

    // Clicks a toolbar button; false when it is disabled (a user's click would do nothing).
    bool click(const char *name);
    // Waits, processing events, until the log has a line equal to text or starting with it.
    bool waitForLog(const QString &text, int timeoutMs = 5000) const;
    bool waitForPicture(int timeoutMs = 5000) const;
    bool waitForConnected(int timeoutMs = 5000) const;
    // Until the connection's thread and worker are released.
    bool waitForReleased(int timeoutMs = 10000) const;

private:
    std::unique_ptr<VncSessionWidget> widget;
};
