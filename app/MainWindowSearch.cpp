#include "app/MainWindow.h"

#include "app/SessionFilter.h"
#include "app/SessionTreeFilter.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItem>

QWidget *MainWindow::createSessionsSearchField(QWidget *parent)
{
    sessionsSearchEdit = new QLineEdit(parent);
    sessionsSearchEdit->setObjectName(QStringLiteral("sessionsSearchEdit"));
    sessionsSearchEdit->setClearButtonEnabled(true);
    setThemedStyleSheet(
        sessionsSearchEdit,
        QStringLiteral(
            "QLineEdit { background: @field; border: 1px solid @strongborder; border-radius: 4px; "
            "padding: 2px 6px; color: @text; selection-background-color: @highlight;}"
            "QLineEdit:focus { border: 1px solid @accent; background: @fieldfocus;}"));
    sessionsSearchEdit->installEventFilter(this);
    sessionsSearchEdit->addAction(findSessionAction);
    connect(sessionsSearchEdit, &QLineEdit::textChanged, this, &MainWindow::applySessionsFilter);
    connect(sessionsSearchEdit, &QLineEdit::returnPressed, this,
            &MainWindow::openCurrentTreeSession);
    return sessionsSearchEdit;
}

void MainWindow::applySessionsFilter()
{
    if (!sessionsTree || !sessionsSearchEdit)
        return;
    const SessionFilter filter(sessionsSearchEdit->text());
    QTreeWidgetItem *first =
        applySessionFilter(sessionsRootItem, filter, SearchTextRole, IsFolderRole);
    // Other top-level folders (the hosts of the ssh configuration) show only with a match.
    for (int i = 0; i < sessionsTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *folder = sessionsTree->topLevelItem(i);
        if (folder == sessionsRootItem)
            continue;
        QTreeWidgetItem *firstHere =
            applySessionFilter(folder, filter, SearchTextRole, IsFolderRole);
        folder->setHidden(!filter.isEmpty() && !firstHere);
        if (!first)
            first = firstHere;
    }
    if (filter.isEmpty())
        return;
    // The current item stays where it still matches; else the first match is chosen.
    QTreeWidgetItem *current = sessionsTree->currentItem();
    const bool currentMatches = current && !current->isHidden() && !isFolderItem(current) &&
                                filter.matches(current->data(0, SearchTextRole).toString());
    if (!currentMatches) {
        sessionsTree->setCurrentItem(first);
        if (!first)
            sessionsTree->clearSelection();
    }
    if (sessionsTree->currentItem())
        sessionsTree->scrollToItem(sessionsTree->currentItem());
}

void MainWindow::focusSessionsSearch()
{
    if (!sessionsSearchEdit)
        return;
    if (sidebarAutoHide)
        showFloatingSidebar();
    sessionsSearchEdit->setFocus(Qt::ShortcutFocusReason);
    sessionsSearchEdit->selectAll();
}

void MainWindow::openCurrentTreeSession()
{
    QTreeWidgetItem *item = sessionsTree->currentItem();
    if (item && !item->isHidden() && !isFolderItem(item))
        onSessionItemDoubleClicked(item, 0);
}

bool MainWindow::handleSearchKeys(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !sessionsSearchEdit)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (watched == sessionsSearchEdit) {
        switch (key->key()) {
        case Qt::Key_Escape:
            sessionsSearchEdit->clear();
            sessionsTree->setFocus(Qt::OtherFocusReason);
            return true;
        case Qt::Key_Down:
        case Qt::Key_Up:
        case Qt::Key_PageDown:
        case Qt::Key_PageUp:
            // Moves through the matches without leaving the field.
            QCoreApplication::sendEvent(sessionsTree, event);
            return true;
        default:
            return false;
        }
    }
    if (watched == sessionsTree) {
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            QTreeWidgetItem *item = sessionsTree->currentItem();
            if (item && !isFolderItem(item)) {
                openCurrentTreeSession();
                return true;
            }
            return false;
        }
        if (key->key() == Qt::Key_Escape && !sessionsSearchEdit->text().isEmpty()) {
            sessionsSearchEdit->clear();
            return true;
        }
        // Typing in the tree starts a search instead of jumping by first letters.
        const Qt::KeyboardModifiers modifiers =
            key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        const QString text = key->text();
        if (modifiers == Qt::NoModifier && !text.isEmpty() && text.at(0).isPrint()) {
            sessionsSearchEdit->setFocus(Qt::OtherFocusReason);
            sessionsSearchEdit->end(false);
            sessionsSearchEdit->insert(text);
            return true;
        }
    }
    return false;
}
