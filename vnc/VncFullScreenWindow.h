#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QScreen;
class QTimer;
class QToolButton;

// A window of its own that shows one widget (the remote display) alone on a whole screen, above
// everything else, and holds the keyboard so that Alt+Tab and Super reach the remote. A small
// bar with the way out slides in when the pointer touches the top edge (and for a moment at the
// start). The content is lent: takeContent() hands it back.
class VncFullScreenWindow : public QWidget
{
    Q_OBJECT

public:
    // parent owns the window; it stays a window of its own.
    explicit VncFullScreenWindow(const QString &hint, QWidget *parent = nullptr);

    // Takes content into the window and shows it full screen on screen (null: the primary one).
    void showContent(QWidget *content, QScreen *screen);
    // Hides the window, lets the keyboard go and gives the content back (reparented to null).
    QWidget *takeContent();
    // Hides the window and lets the keyboard go; the content stays and dies with the window.
    void hideKeepingContent();
    QWidget *content() const { return lent; }
    bool isKeyboardGrabbed() const { return keyboardGrabbed; }
    bool isBarShown() const;

signals:
    // The user asked to leave full screen from the bar.
    void leaveRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Closed by the window manager: leave full screen the regular way instead.
    void closeEvent(QCloseEvent *event) override;

private:
    void watchPointer(QWidget *widget, bool watch);
    void tryKeyboardGrab();
    void releaseKeyboardGrab();
    void showBar(int forMs);
    void placeBar();

    QPointer<QWidget> lent;
    QWidget *bar = nullptr;
    QLabel *hintLabel = nullptr;
    QToolButton *leaveButton = nullptr;
    QTimer *barHideTimer = nullptr;
    QTimer *grabRetryTimer = nullptr;
    int grabAttempts = 0;
    bool keyboardGrabbed = false;
};
