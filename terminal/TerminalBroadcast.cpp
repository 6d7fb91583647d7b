#include "terminal/TerminalBroadcast.h"

#include <QKeyEvent>

#include <qtermwidget.h>

namespace {

const QString kPasteStart = QStringLiteral("\033[200~");
const QString kPasteEnd = QStringLiteral("\033[201~");

// Every group alive, oldest first: the oldest that holds two terminals carries between them.
QList<const TerminalBroadcast *> gGroups;

// What a paste or an input method gives arrives as one event without a key; the terminal has
// already turned line breaks into carriage returns.
bool isText(const QKeyEvent &key)
{
    return key.key() == 0 && !key.text().isEmpty();
}

void sendPastedText(QTermWidget *terminal, QString text, bool bracketed)
{
    // Only where the source's program asked for bracketed pastes do the markers say "pasted";
    // each receiver gets them as its own program asked.
    if (bracketed)
        terminal->bracketText(text);
    terminal->sendText(text);
}

} // namespace

TerminalBroadcast::TerminalBroadcast(QObject *parent) : QObject(parent)
{
    gGroups.append(this);
}

TerminalBroadcast::~TerminalBroadcast()
{
    gGroups.removeAll(this);
}

void TerminalBroadcast::setTerminals(const QList<QTermWidget *> &terminals)
{
    const QList<QTermWidget *> previous = members;
    bool changed = false;
    for (QTermWidget *terminal : previous) {
        if (!terminals.contains(terminal)) {
            remove(terminal);
            changed = true;
        }
    }
    for (QTermWidget *terminal : terminals) {
        if (terminal && !members.contains(terminal)) {
            add(terminal);
            changed = true;
        }
    }
    if (changed)
        emit reachChanged();
}

QList<QTermWidget *> TerminalBroadcast::terminals() const
{
    return members;
}

bool TerminalBroadcast::contains(const QTermWidget *terminal) const
{
    return members.contains(const_cast<QTermWidget *>(terminal));
}

void TerminalBroadcast::add(QTermWidget *terminal)
{
    members.append(terminal);
    // The terminal asks before a pasted line break goes anywhere, also to its own program: one
    // question for all the terminals it reaches.
    terminal->setConfirmMultilinePaste(true);
    connect(terminal, &QTermWidget::termKeyPressed, this,
            [this, terminal](QKeyEvent *key) { onKeyPressed(terminal, key); });
    connect(terminal, &QObject::destroyed, this, [this, terminal] {
        members.removeAll(terminal);
        excluded.remove(terminal);
        emit reachChanged();
    });
}

void TerminalBroadcast::remove(QTermWidget *terminal)
{
    disconnect(terminal, nullptr, this, nullptr);
    members.removeAll(terminal);
    excluded.remove(terminal);
}

void TerminalBroadcast::setEnabled(bool on)
{
    if (enabled == on)
        return;
    enabled = on;
    emit enabledChanged(on);
}

void TerminalBroadcast::setExcluded(QTermWidget *terminal, bool exclude)
{
    if (!terminal || exclude == excluded.contains(terminal))
        return;
    if (exclude)
        excluded.insert(terminal);
    else
        excluded.remove(terminal);
    emit reachChanged();
}

bool TerminalBroadcast::isExcluded(const QTermWidget *terminal) const
{
    return excluded.contains(terminal);
}

int TerminalBroadcast::reachCount() const
{
    int count = 0;
    for (const QTermWidget *terminal : members)
        count += excluded.contains(terminal) ? 0 : 1;
    return count;
}

bool TerminalBroadcast::carries(const QTermWidget *from, const QTermWidget *to) const
{
    return enabled && from != to && contains(from) && contains(to) && !excluded.contains(from) &&
           !excluded.contains(to);
}

bool TerminalBroadcast::delivers(const QTermWidget *from, const QTermWidget *to) const
{
    if (!carries(from, to))
        return false;
    for (const TerminalBroadcast *group : qAsConst(gGroups)) {
        if (group == this)
            return true;
        if (group->carries(from, to))
            return false;
    }
    return true;
}

void TerminalBroadcast::onKeyPressed(QTermWidget *source, const QKeyEvent *key)
{
    QList<QTermWidget *> receivers;
    for (QTermWidget *terminal : qAsConst(members)) {
        if (delivers(source, terminal))
            receivers.append(terminal);
    }
    if (receivers.isEmpty())
        return;

    if (!isText(*key)) {
        // The receiving emulation makes the bytes, in the modes its own program set.
        QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text(),
                       key->isAutoRepeat(), key->count());
        for (QTermWidget *terminal : qAsConst(receivers))
            terminal->sendKeyEvent(&copy);
        return;
    }

    QString text = key->text();
    const bool bracketed = text.size() >= kPasteStart.size() + kPasteEnd.size() &&
                           text.startsWith(kPasteStart) && text.endsWith(kPasteEnd);
    if (bracketed)
        text = text.mid(kPasteStart.size(), text.size() - kPasteStart.size() - kPasteEnd.size());
    for (QTermWidget *terminal : qAsConst(receivers))
        sendPastedText(terminal, text, bracketed);
}
