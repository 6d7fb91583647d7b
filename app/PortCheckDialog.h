#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace ssh {
class PortChecker;
}

// "Check Ports": which TCP ports of a host answer from this machine ("22, 80, 8000-8010"), one
// row per port as the answers come: open, closed or no answer.
class PortCheckDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PortCheckDialog(QWidget *parent = nullptr);

    void setHost(const QString &host);
    ssh::PortChecker *checker() const { return portChecker; }

private:
    void onCheck();

    QLineEdit *hostEdit = nullptr;
    QLineEdit *portsEdit = nullptr;
    QPushButton *checkButton = nullptr;
    QTreeWidget *results = nullptr;
    QLabel *statusLabel = nullptr;
    ssh::PortChecker *portChecker = nullptr;
    int openCount = 0;
};
