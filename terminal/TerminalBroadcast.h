#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class QKeyEvent;
class QTermWidget;

// Sends what is typed or pasted into one terminal of a group to the group's other terminals as
// well, while it is on. Keys reach each terminal as key events, which its own emulation turns
// into what its program expects (cursor keys differ between a shell and a full-screen editor);
// pasted text is bracketed as each receiving program asked. A paste with a line break is asked
// about once, by the terminal it is pasted into, before it goes to any. An excluded terminal
// neither sends nor receives. Where several groups hold the same two terminals, the oldest group
// carries the keys between them, so nothing arrives twice.
class TerminalBroadcast : public QObject
{
    Q_OBJECT

public:
    explicit TerminalBroadcast(QObject *parent = nullptr);
    ~TerminalBroadcast() override;

    // The group becomes exactly these terminals; a terminal also leaves it when it is destroyed.
    void setTerminals(const QList<QTermWidget *> &terminals);
    QList<QTermWidget *> terminals() const;
    bool contains(const QTermWidget *terminal) const;

    bool isEnabled() const { return enabled; }
    void setEnabled(bool on);

    void setExcluded(QTermWidget *terminal, bool excluded);
    bool isExcluded(const QTermWidget *terminal) const;
    // The terminals that typing reaches: those of the group that are not excluded.
    int reachCount() const;

signals:
    void enabledChanged(bool enabled);
    // Members or exclusions changed, and with them reachCount().
    void reachChanged();

private:
    void add(QTermWidget *terminal);
    void remove(QTermWidget *terminal);
    void onKeyPressed(QTermWidget *source, const QKeyEvent *key);
    // This group, and no older one, carries typing from one terminal to the other.
    bool delivers(const QTermWidget *from, const QTermWidget *to) const;
    bool carries(const QTermWidget *from, const QTermWidget *to) const;

    QList<QTermWidget *> members;
    QSet<const QTermWidget *> excluded;
    bool enabled = false;
};
