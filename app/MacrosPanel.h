#pragma once

#include "macros/Macro.h"

#include <QList>
#include <QWidget>

class QListWidget;
class QListWidgetItem;
class QPushButton;
class QToolButton;

namespace macros {
class MacroStore;
}

// The list of the user's macros, with Play, New, Edit and Delete; it follows the macro folder as
// it changes on disk. Playing is the window's business (playRequested).
class MacrosPanel : public QWidget
{
    Q_OBJECT

public:
    enum class Target { CurrentTab, AllTerminalTabs, FolderTabs };

    MacrosPanel(macros::MacroStore *store, QWidget *parent = nullptr);

    // Shows recorded steps for review and a name; stores them when the user saves.
    void reviewRecording(const QList<macros::MacroStep> &steps, const QString &note);

signals:
    void playRequested(const macros::Macro &macro, MacrosPanel::Target target);

private:
    void refresh();
    const macros::Macro *selectedMacro() const;
    void updateButtons();
    void play(Target target);
    void newMacro();
    void editSelected();
    void deleteSelected();
    // Runs the editor on the macro and stores what it gives; false when cancelled or not stored.
    bool edit(const macros::Macro &macro, const QString &note, const QString &title);

    macros::MacroStore *store;
    QListWidget *list = nullptr;
    QToolButton *playButton = nullptr;
    QPushButton *editButton = nullptr;
    QPushButton *deleteButton = nullptr;
};
