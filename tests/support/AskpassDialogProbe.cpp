/*
 * Finds the open askpass dialogs of the test's own process and works them as a user would. The
 * widgets from openAskpassDialogs() are meant for the other two functions; parts are found by
 * object name, so the names here must match those the dialog sets.
 */
#include "AskpassDialogProbe.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

QList<QWidget *> openAskpassDialogs()
{
    QList<QWidget *> dialogs;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("askpassDialog") && widget->isVisible())
            dialogs << widget;
    return dialogs;
}

QString askpassPrompt(QWidget *dialog)
{
    auto *label = dialog->findChild<QLabel *>(QStringLiteral("askpassPrompt"));
    return label ? label->text() : QString();
}

bool answerAskpassDialog(QWidget *dialog, const QString &text,
                         QDialogButtonBox::StandardButton button)
{
    if (auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("askpassAnswer")))
        field->setText(text);
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    // button() gives null for a standard button the box does not have.
    if (!buttons || !buttons->button(button))
        return false;
    buttons->button(button)->click();
    return true;
}
