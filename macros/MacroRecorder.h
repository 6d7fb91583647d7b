#pragma once

#include "macros/Macro.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class QKeyEvent;
class QTermWidget;

namespace macros {

// The steps one key event of a terminal display records: typed or pasted text, or a special
// key; nothing for a modifier alone or a key without a name.
QList<MacroStep> stepsForKeyEvent(const QKeyEvent &event);

// Whether the last line a terminal shows asks for a secret ("Password:", "[sudo] password for
// bob:", "Enter passphrase for key ...:").
bool looksLikeSecretPrompt(const QString &lastLine);

// The last line of terminal output, without its escape sequences.
QString lastOutputLine(const QString &output);

// Records what the user types into one terminal: only the keys that reach its display, so
// nothing typed into a dialog (the askpass questions among them) is ever part of a macro. Keys
// typed while the terminal waits for a secret are withheld too: where the terminal reads a line
// without echo (a local password prompt), or where its last line asks for a password, up to and
// including the Enter that answers it.
class MacroRecorder : public QObject
{
    Q_OBJECT

public:
    explicit MacroRecorder(QObject *parent = nullptr);
    ~MacroRecorder() override;

    // False when a recording runs already or there is no terminal.
    bool start(QTermWidget *terminal);
    // The steps recorded; the recorder is idle again.
    QList<MacroStep> stop();
    bool isRecording() const { return recording; }
    QTermWidget *terminal() const { return guard ? term : nullptr; }
    const QList<MacroStep> &steps() const { return recorded; }
    // Keys left out of this recording because they answered a secret prompt.
    int withheldKeyCount() const { return withheld; }

signals:
    void stepsChanged();
    // The terminal went away during the recording (its tab closed, a reconnect replaced it);
    // what was recorded is kept until stop().
    void terminalLost();

private:
    void onKey(QKeyEvent *event);
    bool atSecretPrompt() const;

    QTermWidget *term = nullptr;
    QPointer<QObject> guard; // term, while it lives
    QList<QMetaObject::Connection> connections;
    QList<MacroStep> recorded;
    QString outputTail;
    int withheld = 0;
    bool recording = false;
};

} // namespace macros
