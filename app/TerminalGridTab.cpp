#include "app/TerminalGridTab.h"

#include "app/SessionOrder.h"
#include "app/SessionTab.h"
#include "terminal/SshTerminalWidget.h"
#include "terminal/TerminalBroadcast.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const char kPaneTitleStyleSheet[] = "background: #1f2f46; color: #ffffff; padding: 2px 6px;";

// The panes together: connected while one is, open while one runs.
class GridSessionTab : public SessionTab
{
public:
    explicit GridSessionTab(TerminalGridTab *page) : SessionTab(page, QString()), grid(page)
    {
        connect(page, &TerminalGridTab::panesChanged, this, &SessionTab::stateChanged);
    }
    State state() const override
    {
        bool running = false;
        for (const SshTerminalWidget *pane : grid->panes()) {
            if (pane->isLoggedIn())
                return State::Connected;
            running = running || pane->isSessionRunning();
        }
        return running ? State::Open : State::Ended;
    }
    void zoom(int direction) override
    {
        for (SshTerminalWidget *pane : grid->panes()) {
            if (direction > 0)
                pane->zoomIn();
            else if (direction < 0)
                pane->zoomOut();
            else
                pane->resetZoom();
        }
    }
    void setTerminalAppearance(const TerminalSetup::Appearance &appearance) override
    {
        grid->setAppearance(appearance);
    }
    QList<QTermWidget *> terminals() const override
    {
        QList<QTermWidget *> result;
        for (const SshTerminalWidget *pane : grid->panes())
            result << pane->terminalWidget();
        return result;
    }

private:
    TerminalGridTab *grid;
};

QString paneTitle(const domain::SessionProfile &profile)
{
    return profile.name.isEmpty() ? profile.host : profile.name;
}

} // namespace

TerminalGridTab::TerminalGridTab(const QList<domain::SessionProfile> &profiles, QWidget *parent)
    : QWidget(parent), broadcast(new TerminalBroadcast(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(6, 3, 6, 3);
    typeIntoAllBox = new QCheckBox(tr("Type into all panes"), header);
    typeIntoAllBox->setObjectName(QStringLiteral("gridTypeIntoAll"));
    typeIntoAllBox->setChecked(true);
    summary = new QLabel(header);
    summary->setObjectName(QStringLiteral("gridSummary"));
    headerLayout->addWidget(typeIntoAllBox);
    headerLayout->addWidget(summary, 1);
    layout->addWidget(header);

    auto *panesArea = new QWidget(this);
    grid = new QGridLayout(panesArea);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(2);
    layout->addWidget(panesArea, 1);

    leftOut = std::max(0, int(profiles.size()) - kMaxPanes);
    for (const domain::SessionProfile &profile : profiles.mid(0, kMaxPanes))
        paneFrames << createPane(profile);
    arrangePanes();

    broadcast->setEnabled(true);
    connect(typeIntoAllBox, &QCheckBox::toggled, broadcast, &TerminalBroadcast::setEnabled);
    connect(this, &TerminalGridTab::panesChanged, broadcast, [this] {
        QList<QTermWidget *> current;
        for (const SshTerminalWidget *pane : qAsConst(terminals))
            current << pane->terminalWidget();
        broadcast->setTerminals(current);
    });
    new GridSessionTab(this);
    emit panesChanged();
    updateSummary();
}

QList<domain::SessionProfile>
TerminalGridTab::sshProfilesIn(const QList<domain::SessionProfile> &all, const QString &folder,
                               const SessionOrder &order)
{
    QList<domain::SessionProfile> found;
    for (const domain::SessionProfile &profile : all) {
        const QString in =
            profile.folderPath.isEmpty() ? domain::kRootFolderName : profile.folderPath;
        if (profile.kind == domain::SessionKind::Ssh &&
            (in == folder || in.startsWith(folder + QLatin1Char('/'))))
            found << profile;
    }
    std::stable_sort(found.begin(), found.end(), [&order](const auto &a, const auto &b) {
        if (a.folderPath != b.folderPath)
            return order.compareNames(a.folderPath, b.folderPath) < 0;
        return order.compareNames(a.name, b.name) < 0;
    });
    return found;
}

QWidget *TerminalGridTab::createPane(const domain::SessionProfile &profile)
{
    auto *pane = new QFrame(this);
    pane->setObjectName(QStringLiteral("gridPane"));
    pane->setFrameShape(QFrame::StyledPanel);
    auto *paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(0);

    auto *titleBar = new QWidget(pane);
    titleBar->setStyleSheet(QLatin1String(kPaneTitleStyleSheet));
    auto *titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(paneTitle(profile), titleBar);
    title->setObjectName(QStringLiteral("paneTitle"));
    auto *close = new QToolButton(titleBar);
    close->setObjectName(QStringLiteral("paneCloseButton"));
    close->setText(QStringLiteral("x"));
    close->setAutoRaise(true);
    close->setToolTip(tr("Close this pane and end its session"));
    titleLayout->addWidget(title, 1);
    titleLayout->addWidget(close);
    paneLayout->addWidget(titleBar);

    auto *terminal = new SshTerminalWidget(profile, pane);
    paneLayout->addWidget(terminal, 1);
    terminals << terminal;
    // A reconnect brings a terminal of its own.
    connect(terminal, &SshTerminalWidget::sessionStateChanged, this,
            &TerminalGridTab::panesChanged);
    connect(terminal, &SshTerminalWidget::loggedInChanged, this, &TerminalGridTab::panesChanged);
    connect(close, &QToolButton::clicked, this, [this, pane] { closePane(pane); });
    return pane;
}

QList<SshTerminalWidget *> TerminalGridTab::panes() const
{
    return terminals;
}

bool TerminalGridTab::typesIntoAll() const
{
    return typeIntoAllBox->isChecked();
}

void TerminalGridTab::setTypesIntoAll(bool on)
{
    typeIntoAllBox->setChecked(on);
}

void TerminalGridTab::setAppearance(const TerminalSetup::Appearance &appearance)
{
    for (SshTerminalWidget *pane : qAsConst(terminals))
        pane->setAppearance(appearance);
}

void TerminalGridTab::closePane(QWidget *pane)
{
    const int index = int(paneFrames.indexOf(pane));
    if (index < 0)
        return;
    paneFrames.removeAt(index);
    terminals.removeAt(index);
    grid->removeWidget(pane);
    pane->hide();
    // Deferred: the request comes from the pane's own button. Deleting the pane ends its ssh.
    pane->deleteLater();
    arrangePanes();
    updateSummary();
    emit panesChanged();
    if (!terminals.isEmpty())
        terminals.value(std::min(index, int(terminals.size()) - 1))->setFocus();
}

void TerminalGridTab::arrangePanes()
{
    for (QWidget *pane : qAsConst(paneFrames))
        grid->removeWidget(pane);
    const int count = int(paneFrames.size());
    // As square as the count allows, wider than tall.
    const int columns = std::max(1, int(std::ceil(std::sqrt(double(count)))));
    for (int i = 0; i < count; ++i)
        grid->addWidget(paneFrames.at(i), i / columns, i % columns);
}

void TerminalGridTab::updateSummary()
{
    const int count = int(terminals.size());
    QString text = count == 0   ? tr("All panes are closed.")
                   : count == 1 ? tr("1 session")
                                : tr("%1 sessions").arg(count);
    if (leftOut > 0)
        text += QLatin1String("; ") +
                (leftOut == 1 ? tr("1 more was left out: a grid holds at most %1")
                              : tr("%1 more were left out: a grid holds at most %2").arg(leftOut))
                    .arg(kMaxPanes);
    summary->setText(text);
}
