#include "app/PortCheckDialog.h"

#include "ssh/PortChecker.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QString stateText(ssh::PortChecker::PortState state)
{
    switch (state) {
    case ssh::PortChecker::PortState::Open:
        return PortCheckDialog::tr("open");
    case ssh::PortChecker::PortState::Closed:
        return PortCheckDialog::tr("closed");
    case ssh::PortChecker::PortState::NoAnswer:
        break;
    }
    return PortCheckDialog::tr("no answer");
}

} // namespace

PortCheckDialog::PortCheckDialog(QWidget *parent)
    : QDialog(parent), portChecker(new ssh::PortChecker(this))
{
    setWindowTitle(tr("Check Ports"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    hostEdit = new QLineEdit(this);
    hostEdit->setObjectName(QStringLiteral("hostEdit"));
    hostEdit->setPlaceholderText(tr("host name or address"));
    portsEdit = new QLineEdit(QStringLiteral("22, 80, 443"), this);
    portsEdit->setObjectName(QStringLiteral("portsEdit"));
    portsEdit->setPlaceholderText(tr("22, 80, 8000-8010"));
    form->addRow(tr("Host:"), hostEdit);
    form->addRow(tr("Ports:"), portsEdit);
    layout->addLayout(form);
    auto *note = new QLabel(tr("TCP, from this computer; at most %1 ports at once, %2 s each.")
                                .arg(ssh::kMaxCheckedPorts)
                                .arg(ssh::kMaxPortTimeoutMs / 1000),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);

    results = new QTreeWidget(this);
    results->setObjectName(QStringLiteral("portResults"));
    results->setColumnCount(3);
    results->setHeaderLabels({tr("Port"), tr("State"), tr("Detail")});
    results->setRootIsDecorated(false);
    results->setSortingEnabled(true);
    results->sortByColumn(0, Qt::AscendingOrder);
    results->header()->setStretchLastSection(true);
    results->setMinimumSize(420, 240);
    layout->addWidget(results, 1);
    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setWordWrap(true);
    layout->addWidget(statusLabel);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    checkButton = buttons->addButton(tr("Check"), QDialogButtonBox::ActionRole);
    checkButton->setObjectName(QStringLiteral("checkButton"));
    checkButton->setDefault(true);
    connect(checkButton, &QPushButton::clicked, this, &PortCheckDialog::onCheck);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(portChecker, &ssh::PortChecker::portChecked, this,
            [this](quint16 port, ssh::PortChecker::PortState state, const QString &detail) {
                auto *item = new QTreeWidgetItem;
                // Numbers sort as numbers.
                item->setData(0, Qt::DisplayRole, int(port));
                item->setText(1, stateText(state));
                item->setText(2, state == ssh::PortChecker::PortState::Open ? QString() : detail);
                results->addTopLevelItem(item);
                openCount += state == ssh::PortChecker::PortState::Open ? 1 : 0;
            });
    connect(portChecker, &ssh::PortChecker::finished, this, [this](const QString &error) {
        checkButton->setEnabled(true);
        statusLabel->setText(
            error.isEmpty()
                ? tr("Ports checked: %1, open: %2").arg(results->topLevelItemCount()).arg(openCount)
                : error);
    });
}

void PortCheckDialog::setHost(const QString &host)
{
    hostEdit->setText(host);
}

void PortCheckDialog::onCheck()
{
    QString error;
    const std::optional<QList<quint16>> ports = ssh::parsePortList(portsEdit->text(), &error);
    if (!ports) {
        statusLabel->setText(error);
        return;
    }
    results->clear();
    openCount = 0;
    if (!portChecker->start(hostEdit->text(), *ports, &error)) {
        statusLabel->setText(error);
        return;
    }
    checkButton->setEnabled(false);
    statusLabel->setText(tr("Checking ports: %1...").arg(ports->size()));
}
