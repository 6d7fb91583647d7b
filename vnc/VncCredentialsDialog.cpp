/*
 * Builds the login form in the constructor and lets the caller read the entries back through the
 * getters once the dialog is closed. Which fields exist or show is settled at construction: the
 * user name field is created only on request, and the remember box is hidden and disabled where it
 * is not available. The other methods follow from that state.
 */
#include "vnc/VncCredentialsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

VncCredentialsDialog::VncCredentialsDialog(const QString &serverName, const QString &reason,
                                           bool withUsername, bool rememberAvailable,
                                           QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("VNC login: %1").arg(serverName));

    reasonLabel = new QLabel(reason, this);
    reasonLabel->setWordWrap(true);
    reasonLabel->setObjectName(QStringLiteral("reasonLabel"));

    auto *form = new QFormLayout;
    // Without a user name row usernameEdit stays null, and setUsername(), username() and the focus
    // choice below test for that.
    if (withUsername) {
        usernameEdit = new QLineEdit(this);
        usernameEdit->setObjectName(QStringLiteral("usernameEdit"));
        form->addRow(QStringLiteral("User name:"), usernameEdit);
    }
    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Password:"), passwordEdit);

    rememberCheck = new QCheckBox(QStringLiteral("Remember password"), this);
    rememberCheck->setObjectName(QStringLiteral("rememberCheck"));
    rememberCheck->setVisible(rememberAvailable);
    // Disabled as well as hidden, because rememberPassword() goes by the enabled state.
    rememberCheck->setEnabled(rememberAvailable);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(reasonLabel);
    layout->addLayout(form);
    layout->addWidget(rememberCheck);
    layout->addWidget(buttons);

    if (usernameEdit)
        usernameEdit->setFocus();
    else
        passwordEdit->setFocus();
}

void VncCredentialsDialog::setUsername(const QString &username)
{
    if (!usernameEdit)
        return;
    usernameEdit->setText(username);
    // With a user name given, the password is what is left to type.
    if (!username.isEmpty())
        passwordEdit->setFocus();
}

QString VncCredentialsDialog::username() const
{
    // An empty string stands both for a field left blank and for a dialog without one.
    return usernameEdit ? usernameEdit->text() : QString();
}

QString VncCredentialsDialog::password() const
{
    return passwordEdit->text();
}

bool VncCredentialsDialog::rememberPassword() const
{
    // A check mark counts only while the box is enabled, so an unavailable choice reads as false.
    return rememberCheck->isEnabled() && rememberCheck->isChecked();
}
