/*
 * Lists the macros of the store and passes on what the user wants done with them. Playing leaves
 * as a signal, while new, changed and recorded macros go through edit(), which runs the dialog,
 * saves the result and deals with a file that changed on disk. A list item carries just a file
 * path, by which selectedMacro() finds the macro in the store at each use. The store's changed()
 * signal rebuilds the list through refresh(), so list items do not outlast a change.
 */
#include "app/MacrosPanel.h"

#include "app/MacroEditDialog.h"
#include "macros/MacroStore.h"
#include "macros/MacroText.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Holds the file path by which the store finds the macro. Items of unreadable files leave it
// unset.
constexpr int kFileRole = Qt::UserRole;
// What a tooltip shows of a macro.
constexpr int kPreviewLines = 12;

// Up to 12 lines are shown whole. A macro of 20 lines gives the first 12 and then "...", so a
// tooltip has at most 13.
QString preview(const macros::Macro &macro)
{
    QStringList lines = macros::formatMacroText(macro.steps).split(QLatin1Char('\n'));
    if (lines.size() > kPreviewLines) {
        lines = lines.mid(0, kPreviewLines);
        lines << QStringLiteral("...");
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

MacrosPanel::MacrosPanel(macros::MacroStore *store, QWidget *parent) : QWidget(parent), store(store)
{
    setObjectName(QStringLiteral("macrosPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("macroList"));
    layout->addWidget(list, 1);

    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    playButton = new QToolButton(this);
    playButton->setObjectName(QStringLiteral("playMacroButton"));
    playButton->setText(tr("Play"));
    playButton->setToolTip(tr("Type the macro into the current tab"));
    // Splits the button in two: its main part emits clicked() and plays into the current tab, and
    // the arrow opens the menu with the three targets.
    playButton->setPopupMode(QToolButton::MenuButtonPopup);
    auto *playMenu = new QMenu(playButton);
    playMenu->setObjectName(QStringLiteral("playMacroMenu"));
    connect(playMenu->addAction(tr("Into the Current Tab")), &QAction::triggered, this,
            [this] { play(Target::CurrentTab); });
    connect(playMenu->addAction(tr("Into All Terminal Tabs")), &QAction::triggered, this,
            [this] { play(Target::AllTerminalTabs); });
    connect(playMenu->addAction(tr("Into the Tabs of a Folder...")), &QAction::triggered, this,
            [this] { play(Target::FolderTabs); });
    playButton->setMenu(playMenu);
    connect(playButton, &QToolButton::clicked, this, [this] { play(Target::CurrentTab); });
    row->addWidget(playButton);

    auto *newButton = new QPushButton(tr("New"), this);
    newButton->setObjectName(QStringLiteral("newMacroButton"));
    connect(newButton, &QPushButton::clicked, this, &MacrosPanel::newMacro);
    row->addWidget(newButton);
    editButton = new QPushButton(tr("Edit"), this);
    editButton->setObjectName(QStringLiteral("editMacroButton"));
    connect(editButton, &QPushButton::clicked, this, &MacrosPanel::editSelected);
    row->addWidget(editButton);
    deleteButton = new QPushButton(tr("Delete"), this);
    deleteButton->setObjectName(QStringLiteral("deleteMacroButton"));
    connect(deleteButton, &QPushButton::clicked, this, &MacrosPanel::deleteSelected);
    row->addWidget(deleteButton);
    row->addStretch();
    layout->addLayout(row);

    // A double click opens a macro rather than typing it somewhere by accident.
    connect(list, &QListWidget::itemDoubleClicked, this, &MacrosPanel::editSelected);
    connect(list, &QListWidget::currentItemChanged, this, &MacrosPanel::updateButtons);
    connect(store, &macros::MacroStore::changed, this, &MacrosPanel::refresh);
    refresh();
}

void MacrosPanel::refresh()
{
    // Taken before clear() deletes the items. The path finds the same macro again in the new list,
    // where its row may be a different one.
    const QString current =
        list->currentItem() ? list->currentItem()->data(kFileRole).toString() : QString();
    list->clear();
    for (const macros::Macro &macro : store->macros()) {
        auto *item = new QListWidgetItem(macro.name, list);
        item->setData(kFileRole, macro.filePath);
        item->setToolTip(preview(macro));
        if (macro.filePath == current)
            list->setCurrentItem(item);
    }
    for (const macros::UnreadableMacro &file : store->unreadable()) {
        auto *item = new QListWidgetItem(
            tr("%1 (cannot be read)").arg(QFileInfo(file.filePath).fileName()), list);
        item->setToolTip(tr("%1: %2").arg(file.filePath, file.reason));
        // Without flags the item cannot be selected, so Play, Edit and Delete do not reach a file
        // that the store could not read.
        item->setFlags(Qt::NoItemFlags);
    }
    // Macros are added before the unreadable files, so row 0 is a macro whenever there is one. If
    // row 0 has no flags, there is no macro to select.
    if (!list->currentItem() && list->count() > 0 && list->item(0)->flags() != Qt::NoItemFlags)
        list->setCurrentRow(0);
    // Not left to currentItemChanged: with an empty store the current item does not change, and
    // the buttons would keep their default enabled state.
    updateButtons();
}

const macros::Macro *MacrosPanel::selectedMacro() const
{
    const QListWidgetItem *item = list->currentItem();
    // Null means that no item is current or that the store does not know the path. The buttons and
    // the methods that act on the selection treat both alike.
    return item ? store->find(item->data(kFileRole).toString()) : nullptr;
}

void MacrosPanel::updateButtons()
{
    const bool selected = selectedMacro() != nullptr;
    playButton->setEnabled(selected);
    editButton->setEnabled(selected);
    deleteButton->setEnabled(selected);
}

void MacrosPanel::play(Target target)
{
    if (const macros::Macro *macro = selectedMacro())
        emit playRequested(*macro, target);
}

void MacrosPanel::newMacro()
{
    edit(macros::Macro(), QString(), tr("New Macro"));
}

void MacrosPanel::editSelected()
{
    if (const macros::Macro *macro = selectedMacro())
        edit(*macro, QString(), tr("Edit Macro"));
}

void MacrosPanel::reviewRecording(const QList<macros::MacroStep> &steps, const QString &note)
{
    // The steps reach the store only if the user saves. When the dialog is cancelled, edit()
    // returns without storing anything.
    macros::Macro macro;
    macro.steps = steps;
    edit(macro, note, tr("Keep Recorded Macro"));
}

bool MacrosPanel::edit(const macros::Macro &macro, const QString &note, const QString &title)
{
    MacroEditDialog dialog(this);
    dialog.setWindowTitle(title);
    // The dialog makes its own copy here, and the macro parameter is not read after exec(). That
    // matters because the store can change while the dialog is open.
    dialog.setMacro(macro);
    // An empty note is not passed on, because it would hide the one that setMacro() may just have
    // shown about unknown steps.
    if (!note.isEmpty())
        dialog.setNote(note);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const macros::Macro edited = dialog.macro();
    macros::MacroWriteResult result = store->save(edited);
    // The first save leaves out the second argument and can come back with ChangedOnDisk. Only a
    // Yes, which is not the default button, leads to the second save with true; its result
    // replaces the first and is checked below.
    if (result.status == macros::MacroWriteResult::Status::ChangedOnDisk) {
        const auto answer = QMessageBox::question(
            this, tr("Macro changed"),
            tr("'%1' was changed by someone else since you opened it. Save your version over "
               "theirs?")
                .arg(edited.name),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            // Theirs, shown at once.
            store->reload();
            refresh();
            return false;
        }
        result = store->save(edited, true);
    }
    if (!result.ok()) {
        QMessageBox::warning(this, tr("Macro not saved"),
                             tr("'%1' could not be saved: %2").arg(edited.name, result.reason));
        return false;
    }
    // Looks for the path that the save reported, which is where the macro now is. When no row has
    // it, the selection stays as it was.
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(kFileRole).toString() == result.macro.filePath)
            list->setCurrentRow(i);
    }
    return true;
}

void MacrosPanel::deleteSelected()
{
    const macros::Macro *selected = selectedMacro();
    if (!selected)
        return;
    // Copied because the questions below run the event loop, in which the store may change. The
    // pointer is not used after this line.
    const macros::Macro macro = *selected;
    if (QMessageBox::question(this, tr("Delete macro"), tr("Delete macro '%1'?").arg(macro.name),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    macros::MacroWriteResult result = store->remove(macro);
    // Asks as edit() does before it forces the removal, again with No as the default. The check at
    // the end judges the last attempt, whichever that was.
    if (result.status == macros::MacroWriteResult::Status::ChangedOnDisk) {
        if (QMessageBox::question(this, tr("Macro changed"),
                                  tr("'%1' was changed by someone else meanwhile. Delete it "
                                     "anyway?")
                                      .arg(macro.name),
                                  QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No) != QMessageBox::Yes)
            return;
        result = store->remove(macro, true);
    }
    if (!result.ok())
        QMessageBox::warning(this, tr("Macro not deleted"),
                             tr("'%1' could not be deleted: %2").arg(macro.name, result.reason));
}
