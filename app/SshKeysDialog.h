#pragma once

#include "domain/SessionProfile.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ssh {
class AskpassDialogs;
class KeyCopier;
class KeyGenerator;
} // namespace ssh

// "SSH Keys": makes a key pair (ed25519 unless chosen otherwise, the passphrase typed twice
// here and handed to ssh-keygen through the askpass channel), and copies a public key to the
// host of a stored SSH session through its jump hosts with ssh-copy-id.
class SshKeysDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SshKeysDialog(QWidget *parent = nullptr);

    // The SSH sessions a key can be copied to.
    void setSessions(const QList<domain::SessionProfile> &profiles);
    void selectSession(const QString &profileId);

private:
    void onTypeChanged();
    void onGenerate();
    void onCopy();

    QComboBox *typeCombo = nullptr;
    QLineEdit *keyFileEdit = nullptr;
    QLineEdit *commentEdit = nullptr;
    QLineEdit *passphraseEdit = nullptr;
    QLineEdit *repeatEdit = nullptr;
    QPushButton *generateButton = nullptr;
    QLabel *generateStatus = nullptr;
    QLineEdit *publicKeyEdit = nullptr;
    QComboBox *sessionCombo = nullptr;
    QPushButton *copyButton = nullptr;
    QLabel *copyStatus = nullptr;
    QList<domain::SessionProfile> sessions;
    ssh::KeyGenerator *generator = nullptr;
    ssh::KeyCopier *copier = nullptr;
    ssh::AskpassDialogs *questions = nullptr;
    bool keyFileEdited = false;
};
