/*
 * Runs two jobs from one dialog: making a key pair and installing a public key on a session's
 * host. A button's slot checks the form and starts the generator or the copier, which reports
 * later through its finished signal; the button is disabled meanwhile, and the outcome goes to a
 * status label. The two halves meet where a finished key's path is put into the public key field.
 * setSessions() has to fill the choice of hosts before selectSession() can find one.
 */
#include "app/SshKeysDialog.h"

#include "ssh/AskpassDialogs.h"
#include "ssh/KeyCopier.h"
#include "ssh/KeyGenerator.h"
#include "ssh/SshCommandLine.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using ssh::KeyGenerator;

SshKeysDialog::SshKeysDialog(QWidget *parent)
    : QDialog(parent), generator(new KeyGenerator(this)), copier(new ssh::KeyCopier(this))
{
    setWindowTitle(tr("SSH Keys"));
    auto *layout = new QVBoxLayout(this);

    auto *generateBox = new QGroupBox(tr("Generate a key"), this);
    auto *generateForm = new QFormLayout(generateBox);
    typeCombo = new QComboBox(generateBox);
    typeCombo->setObjectName(QStringLiteral("keyTypeCombo"));
    // The item data carries the key type, which onTypeChanged() and onGenerate() cast back, so
    // neither depends on the order of the items.
    typeCombo->addItem(tr("Ed25519 (recommended)"), int(KeyGenerator::KeyType::Ed25519));
    typeCombo->addItem(tr("ECDSA P-521"), int(KeyGenerator::KeyType::Ecdsa));
    typeCombo->addItem(tr("RSA 4096"), int(KeyGenerator::KeyType::Rsa));
    // Ed25519 is the first item and so the current one; the path is set to match it here, as
    // onTypeChanged() is not connected yet.
    keyFileEdit =
        new QLineEdit(KeyGenerator::defaultKeyPath(KeyGenerator::KeyType::Ed25519), generateBox);
    keyFileEdit->setObjectName(QStringLiteral("keyFileEdit"));
    const QString user = qEnvironmentVariable("USER");
    // User ann on host box gives ann@box; with USER unset or empty it is box alone.
    commentEdit =
        new QLineEdit(user.isEmpty() ? QHostInfo::localHostName()
                                     : user + QLatin1Char('@') + QHostInfo::localHostName(),
                      generateBox);
    commentEdit->setObjectName(QStringLiteral("commentEdit"));
    passphraseEdit = new QLineEdit(generateBox);
    passphraseEdit->setObjectName(QStringLiteral("passphraseEdit"));
    passphraseEdit->setEchoMode(QLineEdit::Password);
    repeatEdit = new QLineEdit(generateBox);
    repeatEdit->setObjectName(QStringLiteral("repeatEdit"));
    repeatEdit->setEchoMode(QLineEdit::Password);
    generateButton = new QPushButton(tr("Generate"), generateBox);
    generateButton->setObjectName(QStringLiteral("generateButton"));
    generateStatus = new QLabel(generateBox);
    generateStatus->setObjectName(QStringLiteral("generateStatus"));
    generateStatus->setWordWrap(true);
    generateForm->addRow(tr("Type:"), typeCombo);
    generateForm->addRow(tr("File:"), keyFileEdit);
    generateForm->addRow(tr("Comment:"), commentEdit);
    generateForm->addRow(tr("Passphrase:"), passphraseEdit);
    generateForm->addRow(tr("Repeat:"), repeatEdit);
    generateForm->addRow(QString(), generateButton);
    generateForm->addRow(generateStatus);
    layout->addWidget(generateBox);

    auto *copyBox = new QGroupBox(tr("Copy a public key to a session's host"), this);
    auto *copyForm = new QFormLayout(copyBox);
    // Set from the default path here and again after a successful generation; choosing another
    // type leaves it alone.
    publicKeyEdit = new QLineEdit(keyFileEdit->text() + QStringLiteral(".pub"), copyBox);
    publicKeyEdit->setObjectName(QStringLiteral("publicKeyEdit"));
    sessionCombo = new QComboBox(copyBox);
    sessionCombo->setObjectName(QStringLiteral("sessionCombo"));
    copyButton = new QPushButton(tr("Copy Key"), copyBox);
    copyButton->setObjectName(QStringLiteral("copyButton"));
    copyStatus = new QLabel(copyBox);
    copyStatus->setObjectName(QStringLiteral("copyStatus"));
    copyStatus->setWordWrap(true);
    copyStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    copyForm->addRow(tr("Public key:"), publicKeyEdit);
    copyForm->addRow(tr("Session:"), sessionCombo);
    copyForm->addRow(QString(), copyButton);
    copyForm->addRow(copyStatus);
    layout->addWidget(copyBox);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(520);

    connect(typeCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SshKeysDialog::onTypeChanged);
    // textEdited comes from typing, not from setText(), so a path filled in by onTypeChanged()
    // does not count as the user's own.
    connect(keyFileEdit, &QLineEdit::textEdited, this, [this] { keyFileEdited = true; });
    connect(generateButton, &QPushButton::clicked, this, &SshKeysDialog::onGenerate);
    connect(copyButton, &QPushButton::clicked, this, &SshKeysDialog::onCopy);
    connect(generator, &KeyGenerator::finished, this, [this](bool ok, const QString &message) {
        generateButton->setEnabled(true);
        generateStatus->setText(message);
        // ssh-keygen puts the public key beside the private one, as id_ed25519.pub for id_ed25519.
        if (ok)
            publicKeyEdit->setText(keyFileEdit->text().trimmed() + QStringLiteral(".pub"));
    });
    connect(copier, &ssh::KeyCopier::finished, this, [this](bool ok, const QString &message) {
        copyButton->setEnabled(true);
        // ssh-copy-id's last lines say what it did.
        QStringList lines = message.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Of six lines those from index 2 on are kept; four or fewer stay whole.
        if (lines.size() > 4)
            lines = lines.mid(lines.size() - 4);
        copyStatus->setText((ok ? tr("Copied. ") : tr("Not copied: ")) +
                            lines.join(QLatin1Char('\n')));
    });
}

void SshKeysDialog::setSessions(const QList<domain::SessionProfile> &profiles)
{
    sessions.clear();
    sessionCombo->clear();
    for (const domain::SessionProfile &profile : profiles) {
        if (profile.kind != domain::SessionKind::Ssh)
            continue;
        // The list and the combo box grow together, one entry for each SSH profile, so that
        // onCopy() can use the row number as an index into the list.
        sessions << profile;
        const QString target = ssh::userAtHost(profile.auth.username, profile.host);
        sessionCombo->addItem(
            profile.name.isEmpty() ? target : QStringLiteral("%1 (%2)").arg(profile.name, target),
            profile.id);
    }
    copyButton->setEnabled(!sessions.isEmpty());
    if (sessions.isEmpty())
        copyStatus->setText(tr("There is no SSH session to copy a key to."));
}

void SshKeysDialog::selectSession(const QString &profileId)
{
    // findData() gives -1 for an id that is not listed, such as that of a session of another kind;
    // the choice then stays as it was.
    const int index = sessionCombo->findData(profileId);
    if (index >= 0)
        sessionCombo->setCurrentIndex(index);
}

void SshKeysDialog::onTypeChanged()
{
    // Once the user has edited the path it is kept for the rest of the dialog's life, whatever
    // type is chosen.
    if (keyFileEdited)
        return;
    keyFileEdit->setText(
        KeyGenerator::defaultKeyPath(KeyGenerator::KeyType(typeCombo->currentData().toInt())));
}

void SshKeysDialog::onGenerate()
{
    // Two empty fields match, so an empty passphrase passes this check.
    if (passphraseEdit->text() != repeatEdit->text()) {
        generateStatus->setText(tr("The two passphrases differ."));
        return;
    }
    QString error;
    // When the start is refused, the reason comes back in error; the button stays enabled and both
    // passphrases stay in their fields for another try.
    if (!generator->start(keyFileEdit->text(),
                          KeyGenerator::KeyType(typeCombo->currentData().toInt()),
                          commentEdit->text(), passphraseEdit->text(), &error)) {
        generateStatus->setText(error);
        return;
    }
    // The dialog keeps no copy once ssh-keygen has it.
    passphraseEdit->clear();
    repeatEdit->clear();
    generateButton->setEnabled(false);
    generateStatus->setText(tr("Generating..."));
}

void SshKeysDialog::onCopy()
{
    const int index = sessionCombo->currentIndex();
    // The index is -1 while the combo box is empty.
    if (index < 0 || index >= sessions.size())
        return;
    QString error;
    if (!copier->start(sessions.at(index), publicKeyEdit->text().trimmed(), &error)) {
        copyStatus->setText(error);
        return;
    }
    // The channel is looked up once a start has succeeded; the object that handles its questions
    // is made once and serves later copies too.
    if (!questions && copier->askpassChannel()) {
        questions = new ssh::AskpassDialogs(copier->askpassChannel(), this);
        questions->setTitle(tr("Copy SSH key"));
    }
    // The finished handler enables it again, whether the copy worked or not.
    copyButton->setEnabled(false);
    copyStatus->setText(tr("Copying to %1...").arg(sessionCombo->currentText()));
}
