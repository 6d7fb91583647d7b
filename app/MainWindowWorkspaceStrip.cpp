#include "app/MainWindow.h"

#include "app/Theme.h"
#include "app/TypeIntoAllTerminals.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVariant>

#include <algorithm>

namespace {

const char kTabIndexProperty[] = "tabIndex";

// With the theme's colours, see Theme.cpp.
const QString kCloseButtonStyleSheet = QStringLiteral(
    "QToolButton { color: @text; border: 1px solid @strongborder; border-radius: 7px; background: "
    "@striptop; font-size: 11px; font-weight: 700; padding: 0px;}"
    "QToolButton:hover { color: #ffffff; background: #da5a5a; border: 1px solid #c84b4b;}"
    "QToolButton:pressed { color: #ffffff; background: #be3f3f; border: 1px solid #a63636;}");

// Puts a widget (or nothing) on the right side of a strip tab. The tab bar only hides a widget
// that it replaces there, so the old one (such as the bar's own close button) is deleted here.
void replaceRightButton(QTabBar *strip, int index, QWidget *button)
{
    QWidget *previous = strip->tabButton(index, QTabBar::RightSide);
    strip->setTabButton(index, QTabBar::RightSide, button);
    if (previous && previous != button)
        previous->deleteLater();
}

} // namespace

void MainWindow::rebuildWorkspaceStripTabs()
{
    if (!workspaceStrip || !workspaceTabs)
        return;

    const bool wasBlocked = workspaceStrip->blockSignals(true);
    while (workspaceStrip->count() > 0)
        workspaceStrip->removeTab(0);

    for (int i = 0; i < workspaceTabs->count(); ++i) {
        const int t = workspaceStrip->addTab(workspaceTabs->tabIcon(i), workspaceTabs->tabText(i));
        if (i == 0) {
            // The home page cannot be closed.
            replaceRightButton(workspaceStrip, t, nullptr);
            continue;
        }

        auto *container = new QWidget(workspaceStrip);
        container->setFixedSize(22, 16);
        auto *layout = new QHBoxLayout(container);
        layout->setContentsMargins(0, 1, 8, 1);
        layout->setSpacing(0);
        auto *closeButton = new QToolButton(container);
        closeButton->setText(QStringLiteral("x"));
        closeButton->setCursor(Qt::PointingHandCursor);
        closeButton->setAutoRaise(true);
        closeButton->setFixedSize(14, 14);
        closeButton->setStyleSheet(
            ThemeStyle::styleSheet(preferences.theme, kCloseButtonStyleSheet));
        closeButton->setProperty(kTabIndexProperty, t);
        layout->addWidget(closeButton, 0, Qt::AlignCenter);
        connect(closeButton, &QToolButton::clicked, this,
                [this, closeButton] { onWorkspaceCloseButtonClicked(closeButton); });
        replaceRightButton(workspaceStrip, t, container);
    }

    workspaceStrip->setCurrentIndex(workspaceTabs->currentIndex());
    workspaceStrip->blockSignals(wasBlocked);
    // Every opened and closed tab passes here.
    typeIntoAll->refresh();
}

bool MainWindow::handleStripMouse(QObject *watched, QEvent *event)
{
    // A middle click closes the tab under the pointer, as in a browser.
    if (watched != workspaceStrip || event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::MiddleButton)
        return false;
    closeWorkspaceTab(workspaceStrip->tabAt(mouse->pos()));
    return true;
}

void MainWindow::onWorkspaceStripCurrentChanged(int index)
{
    if (workspaceTabs && index >= 0 && index < workspaceTabs->count())
        workspaceTabs->setCurrentIndex(index);
}

void MainWindow::onWorkspaceTabsCurrentChanged(int index)
{
    if (workspaceStrip && index >= 0 && index < workspaceStrip->count())
        workspaceStrip->setCurrentIndex(index);
    updateSearchPlaceholder();
}

void MainWindow::onWorkspaceCloseButtonClicked(const QToolButton *button)
{
    bool ok = false;
    const int index = button->property(kTabIndexProperty).toInt(&ok);
    if (ok)
        closeWorkspaceTab(index);
}

void MainWindow::closeWorkspaceTab(int index)
{
    if (!workspaceTabs || index <= 0 || index >= workspaceTabs->count())
        return;

    // Deleting the page ends the session running in it; a closed tab must not leave an ssh
    // process or a VNC connection running out of sight. Deferred, because the request may come
    // from a widget inside that page.
    QWidget *page = workspaceTabs->widget(index);
    workspaceTabs->removeTab(index);
    page->deleteLater();

    rebuildWorkspaceStripTabs();
    workspaceTabs->setCurrentIndex(std::max(0, std::min(index, workspaceTabs->count() - 1)));
    updateConnectedStatus();
}
