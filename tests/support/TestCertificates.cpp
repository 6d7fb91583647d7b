/*
 * Makes throw-away certificates by running the openssl program. One run writes the key and the
 * certificate; a second run reads the finished certificate back, only when the caller passes a
 * place for the fingerprint.
 */
#include "TestCertificates.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

QString opensslProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("openssl"));
}

bool makeSelfSignedCertificate(const QString &directory, const QString &name, QString *fingerprint,
                               bool subjectAltName)
{
    const QString openssl = opensslProgram();
    if (openssl.isEmpty())
        return false;
    const QDir dir(directory);
    const QString pem = dir.filePath(name + QStringLiteral(".pem"));
    // "-nodes" leaves the key unencrypted; otherwise openssl would ask for a passphrase.
    QStringList arguments{QStringLiteral("req"),          QStringLiteral("-x509"),
                          QStringLiteral("-newkey"),      QStringLiteral("rsa:2048"),
                          QStringLiteral("-nodes"),       QStringLiteral("-subj"),
                          QStringLiteral("/CN=127.0.0.1")};
    if (subjectAltName)
        arguments << QStringLiteral("-addext") << QStringLiteral("subjectAltName=IP:127.0.0.1");
    arguments << QStringLiteral("-days") << QStringLiteral("1") << QStringLiteral("-keyout")
              << dir.filePath(name + QStringLiteral(".key")) << QStringLiteral("-out") << pem;
    QProcess make;
    make.start(openssl, arguments);
    // The wait also fails when the program did not start or took over 30 seconds, so the exit code
    // is read only after a real end.
    if (!make.waitForFinished(30000) || make.exitCode() != 0)
        return false;
    if (!fingerprint)
        return true;
    QProcess print;
    print.start(openssl,
                {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                 QStringLiteral("-sha256"), QStringLiteral("-in"), pem});
    if (!print.waitForFinished(10000) || print.exitCode() != 0)
        return false;
    // "sha256 Fingerprint=AB:CD:..."
    *fingerprint =
        QString::fromLatin1(print.readAllStandardOutput()).section(QLatin1Char('='), 1).trimmed();
    // Everything after the first "=" was kept. Output without "=" leaves an empty string, which
    // counts as a failure.
    return !fingerprint->isEmpty();
}
