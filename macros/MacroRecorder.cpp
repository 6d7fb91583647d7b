#include "macros/MacroRecorder.h"

#include "macros/MacroKeys.h"

#include <QKeyEvent>
#include <QRegularExpression>

#include <qtermwidget.h>

#include <termios.h>

namespace macros {

namespace {

// Enough output to hold the line the cursor stands on.
constexpr int kKeptOutputChars = 512;

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

bool isPrintable(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\t'))
            return false;
    }
    return !text.isEmpty();
}

// Pasted text: the bracketed-paste marks the terminal adds are not the user's; line breaks are
// Enter, as the terminal sends them.
QList<MacroStep> stepsOfPastedText(QString text)
{
    text.remove(QStringLiteral("\x1b[200~"));
    text.remove(QStringLiteral("\x1b[201~"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    QList<MacroStep> steps;
    const QStringList lines = text.split(QLatin1Char('\r'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            appendStep(steps, MacroStep::ofKey(Qt::Key_Return));
        QString line = lines.at(i);
        line.remove(QRegularExpression(QStringLiteral("[\\x00-\\x08\\x0b-\\x1f\\x7f]")));
        appendStep(steps, MacroStep::ofText(line));
    }
    return steps;
}

} // namespace

QList<MacroStep> stepsForKeyEvent(const QKeyEvent &event)
{
    const int key = event.key();
    const Qt::KeyboardModifiers modifiers = event.modifiers() & kKeyModifiers;
    // No key: a paste or an input method's text.
    if (key == 0 || key == Qt::Key_unknown)
        return stepsOfPastedText(event.text());
    if (isModifierKey(key))
        return {};
    const QString text = event.text();
    if (isPrintable(text) &&
        !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
        key != Qt::Key_Tab && key != Qt::Key_Backtab)
        return {MacroStep::ofText(text)};
    if (keyName(key, modifiers).isEmpty())
        return {};
    int normalKey = key;
    Qt::KeyboardModifiers normalModifiers = modifiers;
    if (key == Qt::Key_Backtab) {
        normalKey = Qt::Key_Tab;
        normalModifiers |= Qt::ShiftModifier;
    } else if (key == Qt::Key_Enter) {
        normalKey = Qt::Key_Return;
    }
    return {MacroStep::ofKey(normalKey, normalModifiers)};
}

bool looksLikeSecretPrompt(const QString &lastLine)
{
    static const QRegularExpression prompt(
        QStringLiteral("\\b(password|passphrase|passcode|pin|verification code)\\b[^:]*:\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return prompt.match(lastLine).hasMatch();
}

QString lastOutputLine(const QString &output)
{
    static const QRegularExpression escapes(QStringLiteral(
        "\\x1b\\[[0-9;?<=>]*[ -/]*[@-~]|\\x1b\\][^\\x07\\x1b]*(\\x07|\\x1b\\\\)?|\\x1b[@-_]"));
    QString text = output;
    text.remove(escapes);
    text = text.mid(text.lastIndexOf(QLatin1Char('\n')) + 1);
    // A carriage return starts the line again; one at the very end changes nothing yet.
    while (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text.mid(text.lastIndexOf(QLatin1Char('\r')) + 1);
}

MacroRecorder::MacroRecorder(QObject *parent) : QObject(parent) {}

MacroRecorder::~MacroRecorder()
{
    stop();
}

bool MacroRecorder::start(QTermWidget *terminal)
{
    if (recording || !terminal)
        return false;
    term = terminal;
    guard = terminal;
    recorded.clear();
    outputTail.clear();
    withheld = 0;
    recording = true;
    connections << connect(terminal, &QTermWidget::termKeyPressed, this, &MacroRecorder::onKey);
    connections << connect(terminal, &QTermWidget::receivedData, this, [this](const QString &text) {
        outputTail = (outputTail + text).right(kKeptOutputChars);
    });
    connections << connect(terminal, &QObject::destroyed, this, [this] {
        if (recording)
            emit terminalLost();
    });
    connections << connect(terminal, &QTermWidget::finished, this, [this] {
        if (recording)
            emit terminalLost();
    });
    emit stepsChanged();
    return true;
}

QList<MacroStep> MacroRecorder::stop()
{
    for (const QMetaObject::Connection &connection : std::as_const(connections))
        disconnect(connection);
    connections.clear();
    recording = false;
    term = nullptr;
    guard = nullptr;
    outputTail.clear();
    return recorded;
}

bool MacroRecorder::atSecretPrompt() const
{
    // Line mode without echo: what is typed is read as a secret (ssh's own password prompt, a
    // local sudo, "read -s").
    termios modes{};
    const int fd = guard ? term->getPtySlaveFd() : -1;
    if (fd >= 0 && ::tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ICANON) &&
        !(modes.c_lflag & ECHO))
        return true;
    // A remote program's prompt: the local terminal is raw then, whatever the remote does.
    return looksLikeSecretPrompt(lastOutputLine(outputTail));
}

void MacroRecorder::onKey(QKeyEvent *event)
{
    if (!recording || !event)
        return;
    const QList<MacroStep> steps = stepsForKeyEvent(*event);
    if (steps.isEmpty())
        return;
    if (atSecretPrompt()) {
        ++withheld;
        // The answer is given: what follows is no longer the secret, until the next prompt.
        if (steps.last().kind == MacroStep::Kind::Key && steps.last().key == Qt::Key_Return)
            outputTail.clear();
        emit stepsChanged();
        return;
    }
    for (const MacroStep &step : steps)
        appendStep(recorded, step);
    emit stepsChanged();
}

} // namespace macros
