/*
 * Filters the sessions tree from a search field and lets the keyboard work across both widgets.
 * Each change of the field's text, whether typed, inserted or cleared, runs applySessionsFilter,
 * which updates the proxy, opens or restores folders and picks a current session. Return then
 * opens that current item. handleSearchKeys links the two: arrow keys in the field move through
 * the tree, and printable keys in the tree go to the field.
 */
#include "app/MainWindow.h"

#include "app/SessionFilter.h"
#include "app/SessionsModel.h"
#include "app/SessionsProxyModel.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeView>

namespace {

// The first session (or other item that is no folder) the view shows, depth first.
QModelIndex firstShownItem(const QAbstractItemModel &model, const QModelIndex &parent)
{
    // Rows are counted in the model passed in; with the proxy that means only what the filter lets
    // through. A folder with nothing to offer gives an invalid index and the search moves on to
    // its next sibling: with an empty folder A before a folder B holding one session, the result
    // is that session.
    const int rows = model.rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (!MainWindow::isFolderItem(index))
            return index;
        const QModelIndex below = firstShownItem(model, index);
        if (below.isValid())
            return below;
    }
    return QModelIndex();
}

} // namespace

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
    // Lets the window see the field's keys before the field does, which handleSearchKeys relies
    // on.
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
    // Read before setFilterText changes it. Going from no text to "web" makes the two states
    // differ, and so does clearing it again; then expansion needs work only if the user has
    // collapsed folders, as otherwise all are open already.
    const bool wasFiltering = !sessionsProxy->sessionFilter().isEmpty();
    const bool rowsChanged = sessionsProxy->setFilterText(sessionsSearchEdit->text());
    const SessionFilter &filter = sessionsProxy->sessionFilter();
    // The folders on the way to the matches open; without a filter, as the user left them. The
    // same rows shown keep how they stand, open while searching.
    if (rowsChanged || (wasFiltering != !filter.isEmpty() && !collapsedFolders.isEmpty()))
        restoreExpansion(QModelIndex());
    if (filter.isEmpty())
        return;
    // The current item stays where it still matches; else the first match is chosen.
    const QModelIndex current = sessionsTree->currentIndex();
    // A folder does not count as a match even when it is current, so that Return in the field has
    // a session to open.
    const bool currentMatches =
        current.isValid() && !isFolderItem(current) &&
        filter.matches(current.data(SessionsModel::SearchTextRole).toString());
    if (!currentMatches) {
        const QModelIndex first = firstShownItem(*sessionsProxy, QModelIndex());
        // Without a match this index is invalid and leaves no current item. The selection is
        // cleared as well, so no hidden choice remains.
        sessionsTree->setCurrentIndex(first);
        if (!first.isValid())
            sessionsTree->clearSelection();
    }
    if (sessionsTree->currentIndex().isValid())
        sessionsTree->scrollTo(sessionsTree->currentIndex());
}

void MainWindow::focusSessionsSearch()
{
    if (!sessionsSearchEdit)
        return;
    // The floating sidebar has to be shown before the field in it can usefully take the focus.
    if (sidebarAutoHide)
        showFloatingSidebar();
    sessionsSearchEdit->setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, typing replaces it.
    sessionsSearchEdit->selectAll();
}

// Serves Return from both the field and the tree, and takes the same path as a double click. A
// folder or a missing current item does nothing.
void MainWindow::openCurrentTreeSession()
{
    const QModelIndex index = sessionsTree->currentIndex();
    if (index.isValid() && !isFolderItem(index))
        onSessionItemDoubleClicked(index);
}

// Returns true when the key is used up here; false leaves it to the widget's own handling.
bool MainWindow::handleSearchKeys(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !sessionsSearchEdit)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (watched == sessionsSearchEdit) {
        switch (key->key()) {
        case Qt::Key_Escape:
            // Clearing emits textChanged if there was text, so the filter is lifted and the
            // folders are restored before the tree gets the focus.
            sessionsSearchEdit->clear();
            sessionsTree->setFocus(Qt::OtherFocusReason);
            return true;
        // Delivered directly, so the tree moves its current item while the focus stays in the
        // field. Should the event pass through here again for the tree, it carries no printable
        // text and falls through to the view.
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
            const QModelIndex index = sessionsTree->currentIndex();
            if (index.isValid() && !isFolderItem(index)) {
                openCurrentTreeSession();
                return true;
            }
            // On a folder, Return stays with the view.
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
        // Shift and the keypad flag were masked out, so capitals and keypad digits count as
        // typing, while Ctrl+G still has a modifier and passes on. Keys whose text is a control
        // character, such as Tab, are not printable and pass on too.
        if (modifiers == Qt::NoModifier && !text.isEmpty() && text.at(0).isPrint()) {
            sessionsSearchEdit->setFocus(Qt::OtherFocusReason);
            // Puts the cursor at the end with nothing selected, so the character is appended: "we"
            // and a typed b give "web".
            sessionsSearchEdit->end(false);
            sessionsSearchEdit->insert(text);
            return true;
        }
    }
    return false;
}
