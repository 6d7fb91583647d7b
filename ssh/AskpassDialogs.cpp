#include "ssh/AskpassDialogs.h"

#include "ssh/AskpassChannel.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ssh {

namespace {

// ssh's question about a host key it does not know ends in "(yes/no/[fingerprint])?".
bool asksYesOrNo(const QString &prompt)
{
    return prompt.contains(QLatin1String("(yes/no"));
}

// ssh's wording, never read as markup: host names and key comments come from outside.
QLabel *promptLabel(const QString &prompt, QWidget *parent)
{
    auto *label = new QLabel(prompt.trimmed(), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setObjectName(QStringLiteral("askpassPrompt"));
    return label;
}

} // namespace

AskpassDialogs::AskpassDialogs(AskpassChannel *channel, QWidget *parent)
    : QObject(parent), channel(channel), parentWidget(parent), title(QStringLiteral("SSH"))
{
    connect(channel, &AskpassChannel::questionAsked, this, &AskpassDialogs::onQuestionAsked);
    connect(channel, &AskpassChannel::questionWithdrawn, this,
            &AskpassDialogs::onQuestionWithdrawn);
}

void AskpassDialogs::setTitle(const QString &text)
{
    title = text;
}

void AskpassDialogs::onQuestionAsked(int questionId, const QString &prompt, const QString &kind)
{
    QDialog *dialog = nullptr;
    if (kind == QLatin1String("none")) {
        // Information only (touch a security key, say): ssh does not wait for an answer.
        channel->answer(questionId, QString());
        dialog = makeYesNoDialog(-1, prompt, QString());
    } else if (kind == QLatin1String("confirm")) {
        dialog = makeYesNoDialog(questionId, prompt, QString());
    } else if (asksYesOrNo(prompt)) {
        dialog = makeYesNoDialog(questionId, prompt, QStringLiteral("yes"));
    } else {
        dialog = makeTextDialog(questionId, prompt);
    }
    dialog->setObjectName(QStringLiteral("askpassDialog"));
    dialog->setWindowTitle(title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (questionId > 0 && kind != QLatin1String("none"))
        dialogs.insert(questionId, dialog);
    dialog->open();
}

void AskpassDialogs::onQuestionWithdrawn(int questionId)
{
    const QPointer<QDialog> dialog = dialogs.take(questionId);
    if (dialog) {
        // Closed without answering: the answer would go nowhere.
        dialog->disconnect(this);
        dialog->close();
    }
}

QDialog *AskpassDialogs::makeYesNoDialog(int questionId, const QString &prompt,
                                         const QString &yesAnswer)
{
    auto *dialog = new QDialog(parentWidget);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(promptLabel(prompt, dialog));
    auto *buttons = new QDialogButtonBox(dialog);
    if (questionId > 0) {
        buttons->setStandardButtons(QDialogButtonBox::Yes | QDialogButtonBox::No);
        // Trusting a host key is the step to think about: nothing is pressed by Enter alone.
        buttons->button(QDialogButtonBox::Yes)->setAutoDefault(false);
        buttons->button(QDialogButtonBox::No)->setDefault(true);
        connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        connect(dialog, &QDialog::finished, this, [this, questionId, yesAnswer](int result) {
            dialogs.remove(questionId);
            if (result == QDialog::Accepted)
                channel->answer(questionId, yesAnswer);
            else
                channel->decline(questionId);
        });
    } else {
        buttons->setStandardButtons(QDialogButtonBox::Close);
        connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    }
    layout->addWidget(buttons);
    return dialog;
}

QDialog *AskpassDialogs::makeTextDialog(int questionId, const QString &prompt)
{
    auto *dialog = new QDialog(parentWidget);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(promptLabel(prompt, dialog));
    auto *field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("askpassAnswer"));
    // Hidden whatever the prompt says: a server's login prompts come in its own language, so no
    // word list can tell a password from a harmless question.
    field->setEchoMode(QLineEdit::Password);
    layout->addWidget(field);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    connect(dialog, &QDialog::finished, this, [this, questionId, field](int result) {
        dialogs.remove(questionId);
        if (result == QDialog::Accepted)
            channel->answer(questionId, field->text());
        else
            channel->decline(questionId);
        field->clear();
    });
    return dialog;
}

} // namespace ssh
