#pragma once

#include <QFrame>

class QLabel;
class QPushButton;
class QToolButton;

// The coloured bar above a terminal tab while typing goes to several terminals: how many it
// reaches, a switch that leaves this tab out, and a button that turns it off everywhere.
class BroadcastBar : public QFrame
{
    Q_OBJECT

public:
    explicit BroadcastBar(QWidget *parent = nullptr);

    // reach: the terminals typing goes to; excluded: this tab is not among them.
    void setState(int reach, bool excluded);
    QString text() const;
    bool isExcluded() const;

signals:
    void excludeToggled(bool excluded);
    void turnOffClicked();

private:
    QLabel *label = nullptr;
    QToolButton *excludeButton = nullptr;
    QPushButton *turnOffButton = nullptr;
};
