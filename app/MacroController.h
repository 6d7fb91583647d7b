#pragma once

#include "app/MacrosPanel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QTabWidget;
class QTermWidget;
class QToolButton;
class QWidget;

namespace macros {
class MacroRecorder;
class MacroStore;
} // namespace macros

// What the window does with macros: the Macros menu's recording entries, the sidebar's macro
// list, recording from the current terminal tab (shown in the status bar while it runs) and
// playing a macro into terminal tabs. Only terminals that take input are typed into: a local
// shell that runs, an SSH session that is logged in (never ssh's own password prompt).
class MacroController : public QObject
{
    Q_OBJECT

public:
    // workspace gives the window's tab widget (page 0 the home page); folderOfProfile the folder
    // of a stored profile, empty for none.
    MacroController(QMainWindow *window, std::function<QTabWidget *()> workspace,
                    std::function<QString(const QString &profileId)> folderOfProfile);
    ~MacroController() override;

    void addMenuEntries(QMenu *menu);
    // The sidebar's Macros page; the list is a widget of its own on it.
    QWidget *createPage(QWidget *parent);

    void startRecording();
    void stopRecording();
    void play(const macros::Macro &macro, MacrosPanel::Target target);

private:
    // The terminal of a workspace page, if it has one.
    static QTermWidget *terminalOf(QWidget *page);
    bool takesInput(QWidget *page) const;
    QString tabTitle(QWidget *page) const;
    void showStatus(const QString &text);
    void updateRecordingState();

    QMainWindow *window;
    std::function<QTabWidget *()> workspace;
    std::function<QString(const QString &)> folderOfProfile;
    macros::MacroStore *store = nullptr;
    macros::MacroRecorder *recorder = nullptr;
    QPointer<MacrosPanel> panel;
    QAction *startAction = nullptr;
    QAction *stopAction = nullptr;
    QWidget *recordingIndicator = nullptr;
    QLabel *recordingLabel = nullptr;
    QString recordingTitle;
};
