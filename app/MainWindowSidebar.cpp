#include "app/MainWindow.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>

namespace {

// Serves as both minimum and maximum when collapsed, so the splitter cannot be dragged wider in
// that state.
constexpr int kCollapsedWidth = 30;
constexpr int kExpandedMinimumWidth = 220;
// Narrower splitter positions are not taken for a width the user chose.
constexpr int kRememberedWidthThreshold = 40;
// Both style sheets push the first tab down by 42px, which leaves 36px below this offset for the
// toggle button. Change the values together.
constexpr int kToggleButtonTop = 6;

// Templates with the theme's colours, see Theme.cpp.
const QString kExpandedStyleSheet = QStringLiteral(
    "QTabBar::tab:first { margin-top: 42px; }"
    "QTabBar::tab { min-width: 24px; min-height: 96px; padding: 6px 3px; color: @text; "
    "background: @sidetab; border: 1px solid @border; border-right: 0;}"
    "QTabBar::tab:selected { background: @base; color: @strongtext; }"
    "QTabWidget::pane { border: 1px solid @border; background: @base; }");

// Unlike the expanded version, the tabs have a right border, as no page adjoins them, and the pane
// has none.
const QString kCollapsedStyleSheet = QStringLiteral(
    "QTabBar::tab:first { margin-top: 42px; }"
    "QTabBar::tab { min-width: 24px; min-height: 96px; padding: 6px 3px; color: @text; "
    "background: @sidetab; border: 1px solid @border;}"
    "QTabBar::tab:selected { background: @base; color: @strongtext; }"
    "QTabWidget::pane { border: 0; background: transparent; margin: 0; padding: 0; }");

// The push pin shown on the toggle button while the pointer is on it in auto-hide mode.
QIcon makePinIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color(58, 96, 148);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(3.5, 2, 9, 4), 1.5, 1.5);
    painter.drawRect(QRectF(7, 6, 2, 3.5));
    QPen needle(color, 2);
    needle.setCapStyle(Qt::RoundCap);
    painter.setPen(needle);
    painter.drawLine(QPointF(8, 9), QPointF(8, 14));
    // Painting has to be finished before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

} // namespace

// Changes only looks and limits; callers set the actual width afterwards with
// setSidebarSplitterWidth. It leaves sidebarAutoHide alone, since in auto-hide mode the sidebar
// can be in either state.
void MainWindow::applySidebarVisualState(bool expanded)
{
    if (!sidebarTabs)
        return;
    // Collapsed, only the column of vertical tabs remains.
    if (auto *pages = sidebarTabs->findChild<QStackedWidget *>())
        pages->setVisible(expanded);
    // The tree's own minimum of 220 must go as well, or it would still ask for more room than the
    // collapsed 30.
    if (sessionsTree)
        sessionsTree->setMinimumWidth(expanded ? kExpandedMinimumWidth : 0);
    if (expanded) {
        sidebarTabs->setMinimumWidth(kExpandedMinimumWidth);
        sidebarTabs->setMaximumWidth(QWIDGETSIZE_MAX);
        setThemedStyleSheet(sidebarTabs, kExpandedStyleSheet);
    } else {
        sidebarTabs->setMinimumWidth(kCollapsedWidth);
        sidebarTabs->setMaximumWidth(kCollapsedWidth);
        setThemedStyleSheet(sidebarTabs, kCollapsedStyleSheet);
    }
}

void MainWindow::updateSidebarToggleButton()
{
    if (!sidebarToggleButton)
        return;
    // Removes the pin set while the pointer was on the button; the text takes its place.
    sidebarToggleButton->setIcon(QIcon());
    if (sidebarAutoHide) {
        sidebarToggleButton->setText(QStringLiteral(">>"));
        sidebarToggleButton->setToolTip(tr("Sidebar: Auto-hide (hover to open, click to pin)"));
    } else {
        sidebarToggleButton->setText(QStringLiteral("<<"));
        sidebarToggleButton->setToolTip(tr("Sidebar: Pinned (click to auto-hide)"));
    }
}

// Centres the button at the top of the tab bar. Called after each change of width, because the
// button is in no layout here and would otherwise keep its old place. With a bar of 30 and a
// button of 24 it sits at x = 3; a button wider than the bar starts at 0.
void MainWindow::updateFloatingSidebarGeometry()
{
    if (!sidebarToggleButton || !sidebarTabs || !sidebarTabs->tabBar())
        return;
    QTabBar *bar = sidebarTabs->tabBar();
    if (sidebarToggleButton->parentWidget() != bar)
        sidebarToggleButton->setParent(bar);
    sidebarToggleButton->move(std::max(0, (bar->width() - sidebarToggleButton->width()) / 2),
                              kToggleButtonTop);
    sidebarToggleButton->raise();
    // setParent() hides a widget, so it has to be shown again after a move to the tab bar.
    sidebarToggleButton->show();
}

void MainWindow::setSidebarSplitterWidth(int sidebarWidth)
{
    // The rest goes to the other side, at least 1 pixel: a splitter of 1000 and a sidebar of 220
    // give 220 and 780.
    if (mainSplitter)
        mainSplitter->setSizes({sidebarWidth, std::max(1, mainSplitter->width() - sidebarWidth)});
}

void MainWindow::toggleSidebarAutoHide()
{
    sidebarAutoHide = !sidebarAutoHide;
    if (autoHideSidebarAction)
        autoHideSidebarAction->setChecked(sidebarAutoHide);
    if (sidebarAutoHide) {
        if (mainSplitter) {
            const QList<int> sizes = mainSplitter->sizes();
            // Read before collapsing, while the splitter still has the user's width. If the
            // sidebar is already down to 30, the remembered width is kept.
            if (!sizes.isEmpty() && sizes.first() > kRememberedWidthThreshold)
                sidebarExpandedWidth = sizes.first();
        }
        // Limits before sizes: the splitter respects minimum widths, so with 220 still in force it
        // could not go down to 30. Pinning needs the same order because of the maximum of 30.
        applySidebarVisualState(false);
        setSidebarSplitterWidth(kCollapsedWidth);
    } else {
        if (sidebarHideTimer)
            sidebarHideTimer->stop();
        applySidebarVisualState(true);
        setSidebarSplitterWidth(sidebarExpandedWidth);
    }
    updateSidebarToggleButton();
    updateFloatingSidebarGeometry();
}

// Expands for the moment without leaving auto-hide mode. A collapse that is already scheduled is
// cancelled, or it could close the sidebar right after it opened.
void MainWindow::showFloatingSidebar()
{
    if (!sidebarAutoHide || !sidebarTabs)
        return;
    if (sidebarHideTimer)
        sidebarHideTimer->stop();
    applySidebarVisualState(true);
    setSidebarSplitterWidth(sidebarExpandedWidth);
    updateFloatingSidebarGeometry();
}

// The pointer is checked again at this point because it may have returned since the hide was
// scheduled. The current width is not stored, so a width dragged while the sidebar is shown this
// way is lost on collapse.
void MainWindow::hideFloatingSidebar()
{
    if (!sidebarAutoHide || !sidebarTabs || isPointerOverSidebar())
        return;
    applySidebarVisualState(false);
    setSidebarSplitterWidth(kCollapsedWidth);
    updateFloatingSidebarGeometry();
}

void MainWindow::scheduleFloatingSidebarHide()
{
    if (!sidebarAutoHide || !sidebarHideTimer || !sidebarTabs)
        return;
    // Moving from the button to the tabs also sends a Leave, but the pointer is then still over
    // the sidebar and the countdown stops. Otherwise start() begins the full interval anew, even
    // if the timer was running.
    if (isPointerOverSidebar())
        sidebarHideTimer->stop();
    else
        sidebarHideTimer->start();
}

// Asks for the real cursor position instead of relying on Enter and Leave, which arrive per
// widget. Callers must have checked sidebarTabs for null.
bool MainWindow::isPointerOverSidebar() const
{
    const QPoint pointer = QCursor::pos();
    if (sidebarTabs->rect().contains(sidebarTabs->mapFromGlobal(pointer)))
        return true;
    return sidebarToggleButton &&
           sidebarToggleButton->rect().contains(sidebarToggleButton->mapFromGlobal(pointer));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (handleSearchKeys(watched, event))
        return true;
    if (handleStripMouse(watched, event) || handleThemeSwatchEvent(watched, event))
        return true;

    if (sidebarAutoHide && (watched == sidebarToggleButton || watched == sidebarTabs)) {
        const bool isButton = watched == sidebarToggleButton;
        switch (event->type()) {
        case QEvent::Enter:
            if (isButton) {
                sidebarToggleButton->setText(QString());
                sidebarToggleButton->setIcon(makePinIcon());
                sidebarToggleButton->setIconSize(QSize(16, 16));
                showFloatingSidebar();
            } else if (sidebarHideTimer) {
                sidebarHideTimer->stop();
            }
            break;
        case QEvent::Leave:
            if (isButton)
                updateSidebarToggleButton();
            scheduleFloatingSidebarHide();
            break;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The tab bar may have changed size, so the button is centred again.
    updateFloatingSidebarGeometry();
}

void MainWindow::showEvent(QShowEvent *event)
{
    // The rest waits for the event loop; with this window as context the call is dropped if the
    // window is destroyed first.
    QMainWindow::showEvent(event);
    // The tab bar has its real size only once the show has been processed.
    QTimer::singleShot(0, this, [this] {
        updateSidebarToggleButton();
        updateFloatingSidebarGeometry();
    });
}
