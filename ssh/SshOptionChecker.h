#pragma once

#include "ssh/SshQueryQueue.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace ssh {

// Asks the installed ssh whether it takes additional options (ssh -G with the option and no
// configuration file: ssh knows its keywords and their values better than any list here), in
// the background, a few processes at a time, each ended after a few seconds. Only lines that
// parseSshOption() accepts are asked about. Answers are kept for the life of the program, so
// that an editor opened again asks nothing.
class SshOptionChecker : public QObject
{
    Q_OBJECT

public:
    explicit SshOptionChecker(QObject *parent = nullptr);
    ~SshOptionChecker() override;

    // Asks about the "Keyword=value" arguments that have no answer yet.
    void check(const QStringList &arguments);
    // Empty: ssh takes it (or could not be asked); else ssh's words why not. nullopt while the
    // answer is still to come.
    static std::optional<QString> verdict(const QString &argument);

signals:
    // An answer came.
    void checked(const QString &argument);

private:
    void onAnswered(const QString &argument, const SshQueryAnswer &answer);

    SshQueryQueue queries;
};

} // namespace ssh
