/*
 * Builds a one-line bar with a message, a checkable exclude button and a turn-off button, and
 * redraws it for a given state. Clicks leave as signals, while setState() brings the state in and
 * sets text, button and colours together. The count of terminals reached is not stored apart from
 * the label's text.
 */
#include "app/BroadcastBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace {

// Amber in both themes: it says that keys go further than this tab.
const QString kIncludedStyleSheet =
    QStringLiteral("BroadcastBar { background: #fcd34d; border-bottom: 1px solid #b45309; }"
                   "BroadcastBar QLabel { color: #451a03; font-weight: 600; }");
const QString kExcludedStyleSheet =
    QStringLiteral("BroadcastBar { background: #e5e7eb; border-bottom: 1px solid #9ca3af; }"
                   "BroadcastBar QLabel { color: #1f2937; }");

} // namespace

BroadcastBar::BroadcastBar(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("broadcastBar"));
    // A line above the terminal, however much room the terminal leaves.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 3, 6, 3);
    label = new QLabel(this);
    excludeButton = new QToolButton(this);
    excludeButton->setText(tr("Exclude this tab"));
    excludeButton->setCheckable(true);
    excludeButton->setToolTip(tr("What is typed here stays here, and typing elsewhere does not "
                                 "reach this tab"));
    turnOffButton = new QPushButton(tr("Turn Off"), this);
    turnOffButton->setToolTip(tr("Stop typing into all terminals"));
    layout->addWidget(label, 1);
    layout->addWidget(excludeButton);
    layout->addWidget(turnOffButton);
    connect(excludeButton, &QToolButton::toggled, this, &BroadcastBar::excludeToggled);
    connect(turnOffButton, &QPushButton::clicked, this, &BroadcastBar::turnOffClicked);
    // Gives the label and the colours a defined state from the start, since the lines above set
    // neither.
    setState(0, false);
}

void BroadcastBar::setState(int reach, bool excluded)
{
    if (excluded)
        label->setText(
            reach == 1 ? tr("This tab is left out: typing goes to 1 other terminal")
                       : tr("This tab is left out: typing goes to %1 other terminals").arg(reach));
    else
        label->setText(reach == 1 ? tr("Typing into 1 terminal")
                                  : tr("Typing into %1 terminals").arg(reach));
    {
        // setChecked() emits toggled() when the value changes, and that is passed on as
        // excludeToggled(). Without the blocker, a state set by code would be reported as if the
        // user had clicked.
        const QSignalBlocker blocker(excludeButton);
        excludeButton->setChecked(excluded);
    }
    setStyleSheet(excluded ? kExcludedStyleSheet : kIncludedStyleSheet);
}

QString BroadcastBar::text() const
{
    return label->text();
}

bool BroadcastBar::isExcluded() const
{
    // The button's checked flag is the stored exclusion, so this is already the new value when
    // excludeToggled() is emitted.
    return excludeButton->isChecked();
}
