/*
 * Lets the user enter one port forward and blocks Ok while ssh::forwardProblem() objects to it.
 * The fields are the state: setForward() fills them, forward() reads them back, and updateState()
 * checks the result of forward(), so what is judged is what the caller will receive. Changes to
 * the fields lead to updateState() through their signals. A caller sets a forward if it has one,
 * runs the dialog and reads forward() once it was accepted.
 */
#include "editor/PortForwardDialog.h"

#include "ssh/SshSessionOptions.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

PortForwardDialog::PortForwardDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Port forward"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    typeCombo = new QComboBox(this);
    typeCombo->setObjectName(QStringLiteral("forwardTypeCombo"));
    // The second argument is the value stored as the forward's type. forward() and updateState()
    // compare it with "dynamic", so it must stay untranslated while the label may change.
    typeCombo->addItem(tr("Local (-L): a port here reaches a host seen from the server"),
                       QStringLiteral("local"));
    typeCombo->addItem(tr("Remote (-R): a port on the server reaches a host seen from here"),
                       QStringLiteral("remote"));
    typeCombo->addItem(tr("Dynamic (-D): a SOCKS proxy here that connects from the server"),
                       QStringLiteral("dynamic"));
    bindAddressEdit = new QLineEdit(this);
    bindAddressEdit->setObjectName(QStringLiteral("forwardBindAddressEdit"));
    bindAddressEdit->setPlaceholderText(tr("loopback only"));
    bindPortSpin = new QSpinBox(this);
    bindPortSpin->setObjectName(QStringLiteral("forwardBindPortSpin"));
    // The range comes before the value: a new QSpinBox ends at 99 and would cut 8080 down to that.
    bindPortSpin->setRange(1, 65535);
    bindPortSpin->setValue(8080);
    hostEdit = new QLineEdit(this);
    hostEdit->setObjectName(QStringLiteral("forwardHostEdit"));
    hostEdit->setPlaceholderText(QStringLiteral("localhost"));
    portSpin = new QSpinBox(this);
    portSpin->setObjectName(QStringLiteral("forwardPortSpin"));
    portSpin->setRange(1, 65535);
    portSpin->setValue(80);
    form->addRow(tr("Type"), typeCombo);
    form->addRow(tr("Bind address"), bindAddressEdit);
    form->addRow(tr("Listening port"), bindPortSpin);
    form->addRow(tr("Destination host"), hostEdit);
    form->addRow(tr("Destination port"), portSpin);
    layout->addLayout(form);
    problemLabel = new QLabel(this);
    problemLabel->setObjectName(QStringLiteral("forwardProblemLabel"));
    problemLabel->setWordWrap(true);
    layout->addWidget(problemLabel);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // In Qt 5 this signal also exists with a text argument; qOverload picks the one with the
    // index.
    connect(typeCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PortForwardDialog::updateState);
    connect(bindAddressEdit, &QLineEdit::textChanged, this, &PortForwardDialog::updateState);
    connect(hostEdit, &QLineEdit::textChanged, this, &PortForwardDialog::updateState);
    connect(bindPortSpin, qOverload<int>(&QSpinBox::valueChanged), this,
            &PortForwardDialog::updateState);
    connect(portSpin, qOverload<int>(&QSpinBox::valueChanged), this,
            &PortForwardDialog::updateState);
    // Sets the first state by hand, as the values above were set before the signals were
    // connected.
    updateState();
}

void PortForwardDialog::setForward(const domain::SshPortForward &forward)
{
    // A type that is not in the list falls back to the first entry, Local.
    const int type = typeCombo->findData(forward.type);
    typeCombo->setCurrentIndex(type >= 0 ? type : 0);
    bindAddressEdit->setText(forward.bindAddress);
    // The spin box clamps what it is given, so a stored port of 0 is shown, and returned, as 1.
    bindPortSpin->setValue(forward.bindPort);
    hostEdit->setText(forward.host);
    portSpin->setValue(forward.port);
    // The setters signal only real changes, so a forward equal to what is shown would not lead to
    // a check.
    updateState();
}

domain::SshPortForward PortForwardDialog::forward() const
{
    domain::SshPortForward result;
    result.type = typeCombo->currentData().toString();
    result.bindAddress = bindAddressEdit->text().trimmed();
    result.bindPort = bindPortSpin->value();
    // A dynamic forward has no fixed destination. Host and port keep the defaults of
    // SshPortForward, although the disabled fields still hold their text and show it again when
    // the type changes back.
    if (result.type != QLatin1String("dynamic")) {
        result.host = hostEdit->text().trimmed();
        result.port = portSpin->value();
    }
    return result;
}

void PortForwardDialog::updateState()
{
    const bool dynamic = typeCombo->currentData().toString() == QLatin1String("dynamic");
    hostEdit->setEnabled(!dynamic);
    portSpin->setEnabled(!dynamic);
    QString problem = ssh::forwardProblem(forward());
    // The guard matters: an empty string has no first character. The reason is shown as a
    // sentence, so "port is taken" would appear as "Port is taken."
    if (!problem.isEmpty())
        problem[0] = problem.at(0).toUpper();
    problemLabel->setText(problem.isEmpty() ? QString() : problem + QLatin1Char('.'));
    problemLabel->setVisible(!problem.isEmpty());
    buttons->button(QDialogButtonBox::Ok)->setEnabled(problem.isEmpty());
}
