#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class QDialog;
class QWidget;

namespace ssh {

class AskpassChannel;

// Shows ssh's questions from an askpass channel as dialogs over a widget, in ssh's own words: a
// text field for passwords and passphrases (hidden input), Yes and No for a host key ssh does
// not know or a confirmation, a notice for information. A question that ssh withdraws closes
// its dialog.
class AskpassDialogs : public QObject
{
    Q_OBJECT

public:
    AskpassDialogs(AskpassChannel *channel, QWidget *parent);

    // The dialog's title names what ssh is talking to.
    void setTitle(const QString &title);

private:
    void onQuestionAsked(int questionId, const QString &prompt, const QString &kind);
    void onQuestionWithdrawn(int questionId);
    QDialog *makeYesNoDialog(int questionId, const QString &prompt, const QString &yesAnswer);
    QDialog *makeTextDialog(int questionId, const QString &prompt);

    AskpassChannel *channel;
    QWidget *parentWidget;
    QString title;
    QHash<int, QPointer<QDialog>> dialogs;
};

} // namespace ssh
