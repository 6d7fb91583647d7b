#include "MainWindowTest.h"
#include "WindowDriving.h"

#include "ModalHandler.h"
#include "editor/SessionEditorDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

// The window beside a Secret Service that misbehaves (tests/fixtures/fake-secret-service.py):
// one that never answers its searches, one that refuses every password. They run where no
// keyring owns the bus (tst_mainwindow_stalled_keyring, tst_mainwindow_refusing_keyring).
namespace {

constexpr int kWaitMs = 15000;

class FakeSecretService
{
public:
    explicit FakeSecretService(const QString &mode)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(VELMORA_FAKE_SECRET_SERVICE), mode});
    }
    ~FakeSecretService()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
    bool waitUntilReady()
    {
        for (int i = 0; i < 100 && !process.canReadLine(); ++i)
            process.waitForReadyRead(100);
        return process.readLine().trimmed() == "ready";
    }

private:
    QProcess process;
};

void writeProfile(const QString &path, const QString &id, const QString &name)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        QJsonDocument(QJsonObject{{"id", id}, {"name", name}, {"host", "127.0.0.1"}}).toJson());
}

bool fakeKeyringRun()
{
    return qEnvironmentVariableIsSet("VELMORA_TEST_FAKE_KEYRING");
}

} // namespace

void MainWindowTest::windowComesBeforeAStalledKeyring()
{
    if (!fakeKeyringRun())
        QSKIP("runs on its own, where no keyring owns the bus");
    FakeSecretService keyring(QStringLiteral("stall-search"));
    QVERIFY(keyring.waitUntilReady());
    writeProfile(sessionsDirectory() + "/first.vmp", "first", "first");

    // Built while the keyring's search hangs, and never waiting for it.
    const auto window = makeWindow();
    QVERIFY(!window->repository.passwordsKnown());
    QVERIFY(findTreeItem(sessionsTreeOf(*window), QStringLiteral("first")).isValid());

    // An outside change shows as soon as the watcher sees it: the reload asks the keyring about
    // the new profile in the background.
    writeProfile(sessionsDirectory() + "/second.vmp", "second", "second");
    QTRY_VERIFY_WITH_TIMEOUT(
        findTreeItem(sessionsTreeOf(*window), QStringLiteral("second")).isValid(), kWaitMs);
    QVERIFY(!window->repository.passwordsKnown());

    // An editor would show the passwords as empty: it waits for the keyring, and the user may
    // give up waiting.
    QString waitingFor;
    const auto waiting = ModalHandler::on<QProgressDialog>([&](QProgressDialog *dialog) {
        waitingFor = dialog->labelText();
        dialog->cancel();
    });
    const auto editor = ModalHandler::on<SessionEditorDialog>(
        [](SessionEditorDialog *dialog) { dialog->reject(); });
    editSession(*window, QStringLiteral("first"));
    QVERIFY(waiting->wasHandled());
    QCOMPARE(waitingFor, QStringLiteral("Waiting for the desktop keyring..."));
    QVERIFY(!editor->wasHandled());
}

void MainWindowTest::passwordTheKeyringRefusesIsSaid()
{
    if (!fakeKeyringRun())
        QSKIP("runs on its own, where no keyring owns the bus");
    FakeSecretService keyring(QStringLiteral("refuse-store"));
    QVERIFY(keyring.waitUntilReady());
    const auto window = makeWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->repository.passwordsKnown(), kWaitMs);
    QVERIFY(window->repository.passwordsPersistent());

    const auto editor = ModalHandler::on<SessionEditorDialog>([](SessionEditorDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("sshNameEdit"))->setText("refused");
        dialog->findChild<QLineEdit *>(QStringLiteral("sshHostEdit"))->setText("127.0.0.1");
        dialog->findChild<QLineEdit *>(QStringLiteral("sshPasswordEdit"))->setText("secret");
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    triggerMenuEntry(*window, "Sessions", "New SSH Session");
    QVERIFY(editor->wasHandled());
    // The profile is saved; that its password is not is said as soon as the keyring answers.
    QTRY_COMPARE_WITH_TIMEOUT(
        window->statusBar()->currentMessage(),
        QStringLiteral("The password of 'refused' was not saved in the keyring (this keyring "
                       "stores nothing): it is kept only until Velmora quits"),
        kWaitMs);
    QVERIFY(!window->repository.passwordsPersistent());
    QCOMPARE(window->repository.loadAll().size(), 1);
    QCOMPARE(window->repository.loadAll().first().auth.password,
             std::optional<QString>(QStringLiteral("secret")));
    QDir sessions(sessionsDirectory());
    QCOMPARE(sessions.entryList({"*.vmp"}, QDir::Files).size(), 1);
}

void MainWindowTest::unusableRuntimeDirectoryIsSaid()
{
    // Open to the group: ssh's sockets would be reachable by others, so it is not used.
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QVERIFY(QFile::setPermissions(
        runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadGroup | QFileDevice::ExeGroup));
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const auto window = makeWindow();
    qputenv("XDG_RUNTIME_DIR", saved);
    QVERIFY2(window->statusBar()->currentMessage().startsWith(
                 QStringLiteral("The runtime directory cannot be used (")),
             qPrintable(window->statusBar()->currentMessage()));
    QVERIFY(window->statusBar()->currentMessage().contains(runtime.path()));
}
