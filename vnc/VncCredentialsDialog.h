#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;

// Asks for what a VNC server wants to log in: a password, and a user name where the security
// type needs one. "Remember password" is offered only where the profile can keep it.
class VncCredentialsDialog : public QDialog
{
    Q_OBJECT

public:
    VncCredentialsDialog(const QString &serverName, const QString &reason, bool withUsername,
                         bool rememberAvailable, QWidget *parent = nullptr);

    void setUsername(const QString &username);
    QString username() const;
    QString password() const;
    bool rememberPassword() const;

private:
    QLabel *reasonLabel = nullptr;
    QLineEdit *usernameEdit = nullptr;
    QLineEdit *passwordEdit = nullptr;
    QCheckBox *rememberCheck = nullptr;
};
