#pragma once

#include "domain/SessionProfile.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// Adds or edits one port forward of an SSH profile. Ok is only offered for a forward that ssh
// can be given (ssh::forwardProblem); the reason stands below the fields.
class PortForwardDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PortForwardDialog(QWidget *parent = nullptr);

    void setForward(const domain::SshPortForward &forward);
    // The forward as shown; addresses and hosts without surrounding blanks.
    domain::SshPortForward forward() const;

private:
    void updateState();

    QComboBox *typeCombo = nullptr;
    QLineEdit *bindAddressEdit = nullptr;
    QSpinBox *bindPortSpin = nullptr;
    QLineEdit *hostEdit = nullptr;
    QSpinBox *portSpin = nullptr;
    QLabel *problemLabel = nullptr;
    QDialogButtonBox *buttons = nullptr;
};
