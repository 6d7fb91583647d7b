#pragma once

#include "domain/SessionProfile.h"
#include "terminal/TerminalSetup.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QGridLayout;
class QLabel;
class SessionOrder;
class SshTerminalWidget;
class TerminalBroadcast;

// A workspace page of several SSH sessions side by side, each pane with its title and a close
// button of its own. What is typed into one pane goes to all of them until it is switched off
// for the grid. Its SessionTab (SessionTab::of) answers for the panes together.
class TerminalGridTab : public QWidget
{
    Q_OBJECT

public:
    // More would leave each pane too small to read.
    static constexpr int kMaxPanes = 16;

    // Starts the first kMaxPanes of the profiles at once, in their order; the page names how
    // many were left out.
    explicit TerminalGridTab(const QList<domain::SessionProfile> &profiles,
                             QWidget *parent = nullptr);

    // The SSH profiles in the folder and in its sub-folders, folder by folder, by name.
    static QList<domain::SessionProfile> sshProfilesIn(const QList<domain::SessionProfile> &all,
                                                       const QString &folder,
                                                       const SessionOrder &order);

    QList<SshTerminalWidget *> panes() const;
    int leftOutCount() const { return leftOut; }
    bool typesIntoAll() const;
    void setTypesIntoAll(bool on);
    void setAppearance(const TerminalSetup::Appearance &appearance);

signals:
    // A pane closed, or its terminal was replaced by a reconnect.
    void panesChanged();

private:
    QWidget *createPane(const domain::SessionProfile &profile);
    void closePane(QWidget *pane);
    void arrangePanes();
    void updateSummary();

    QGridLayout *grid = nullptr;
    QCheckBox *typeIntoAllBox = nullptr;
    QLabel *summary = nullptr;
    QList<QWidget *> paneFrames;
    QList<SshTerminalWidget *> terminals;
    TerminalBroadcast *broadcast = nullptr;
    int leftOut = 0;
};
