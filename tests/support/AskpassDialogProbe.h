#pragma once

#include <QDialogButtonBox>
#include <QList>
#include <QString>

class QWidget;

// The dialogs of the askpass path that are open now.
QList<QWidget *> openAskpassDialogs();
// The question such a dialog asks.
QString askpassPrompt(QWidget *dialog);
// Types text into the dialog's answer field, if it has one, and presses button; false when the
// dialog has no such button.
bool answerAskpassDialog(QWidget *dialog, const QString &text,
                         QDialogButtonBox::StandardButton button);
