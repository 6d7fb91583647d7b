// The "SSH config" folder of the sessions tree against the real ssh and throw-away sshds on
// loopback. The test runs with the account's home directory pointed at its temporary HOME
// (with-passwd-home.sh), so that ssh and the window read the test's ~/.ssh/config, as they read
// a user's.
#include "ModalHandler.h"
#include "SshdFixture.h"

#include "app/MainWindow.h"
#include "app/SshConfigFolder.h"
#include "ssh/ControlConnection.h"
#include "ssh/SshConfigHosts.h"
#include "terminal/SshTerminalWidget.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <qtermwidget.h>

#include <memory>

namespace {

QModelIndex topLevelItem(const QTreeView *tree, const QString &text)
{
    const QAbstractItemModel *model = tree->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data().toString() == text)
            return model->index(row, 0);
    return QModelIndex();
}

// The rows the view shows below index.
QStringList childTexts(const QModelIndex &index)
{
    QStringList texts;
    const QAbstractItemModel *model = index.model();
    for (int row = 0; model && row < model->rowCount(index); ++row)
        texts << model->index(row, 0, index).data().toString();
    return texts;
}

QModelIndex child(const QModelIndex &index, const QString &text)
{
    const QAbstractItemModel *model = index.model();
    for (int row = 0; model && row < model->rowCount(index); ++row)
        if (model->index(row, 0, index).data().toString() == text)
            return model->index(row, 0, index);
    return QModelIndex();
}

// Creates the parent directories as well. Without a mode, WriteOnly empties an existing file; with
// Append the text goes after what is there. A short write counts as failure.
bool writeFile(const QString &path, const QByteArray &text, QIODevice::OpenMode mode = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | mode) && file.write(text) == text.size();
}

// The texts of the context menu that pops up for the item, choosing the entry named choice.
QStringList contextMenu(QTreeView *tree, const QModelIndex &item, const QString &choice = {})
{
    QStringList entries;
    auto handler = ModalHandler::on<QMenu>([&](QMenu *menu) {
        QAction *chosen = nullptr;
        for (QAction *action : menu->actions()) {
            entries << action->text() +
                           (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
            if (action->text() == choice)
                chosen = action;
        }
        if (chosen)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        else
            menu->close();
    });
    tree->scrollTo(item);
    emit tree->customContextMenuRequested(tree->visualRect(item).center());
    return entries;
}

} // namespace

// Named like the window's other tests for the window's friend access.
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void listsTheAliasesAndFollowsTheFiles();
    void filterCoversTheAliases();
    void opensTheAliasThroughTheConfiguredJumpHost();
    void copyToMySessions();
    void readOnly();
    void hostileConfigIsReadAndAskedAboutInView();
    void lookupsEndWithTheirCommands();

private:
    // The fixtures' configuration: target reached through jumpy, and the fixtures' key.
    void writeConfig();
    std::unique_ptr<MainWindow> makeWindow();
    QModelIndex sshConfigFolder(MainWindow &window) const;
    // Waits until ssh -G has answered for the alias.
    bool waitForToolTip(MainWindow &window, const QString &alias, const QString &part) const;
    SshTerminalWidget *openedTerminal(MainWindow &window, int index) const;
    bool waitForPrompt(SshTerminalWidget *tab, QString *received) const;

    QString sshDir;
    std::unique_ptr<SshdFixture> target;
    std::unique_ptr<SshdFixture> jump;
};

void MainWindowTest::initTestCase()
{
    // ssh finds its files through the account's home directory, Qt through HOME. If the two
    // differ, ssh would not read the configuration written here. A skip in initTestCase skips all
    // tests of the class.
    if (ssh::sshHomeDirectory() != QDir::homePath())
        QSKIP("the account's home directory cannot be the test's own here (needs root)");
    sshDir = QDir::homePath() + QStringLiteral("/.ssh");
}

void MainWindowTest::init()
{
    // Removes both directories with all their contents, so that a test starts without a
    // configuration or stored sessions left by the one before. HOME therefore has to be a
    // throw-away directory.
    QDir(sshDir).removeRecursively();
    QDir(QDir::homePath() + QStringLiteral("/.velmora")).removeRecursively();
}

void MainWindowTest::cleanup()
{
    // The shared connections are ended first, while the servers behind them still run, so that the
    // next test does not meet a leftover one. The resets do nothing in tests that started no
    // fixtures.
    ssh::stopSharedConnections(ssh::controlDirectory(), 5000);
    jump.reset();
    target.reset();
}

// Without fixtures the ports are 2 for target and 3 for jumpy, and the last block is left out.
// With a target, a closing Host * block includes its client configuration; ssh keeps the first
// value it finds for an option, so the host blocks above win over it. A failed check returns from
// this helper only, and the calling test runs on.
void MainWindowTest::writeConfig()
{
    QVERIFY(writeFile(sshDir + QStringLiteral("/conf.d/extra.conf"),
                      "Host from-include\n    HostName 127.0.0.1\n"));
    // A pattern, a negation and a Match block that never applies (it would send everything to
    // port 1): ssh -G, not this program, decides what a host means.
    const QByteArray config =
        QStringLiteral(R"(Include conf.d/*.conf
Host *.internal !secret.internal
    User nobody
Match host 127.0.0.1 exec "exit 1"
    Port 1
Host target
    HostName 127.0.0.1
    Port %1
    ProxyJump jumpy
Host jumpy
    HostName 127.0.0.1
    Port %2
)")
            .arg(target ? target->port() : 2)
            .arg(jump ? jump->port() : 3)
            .toUtf8() +
        (target ? "Host *\n    Include \"" + QFile::encodeName(target->clientConfigPath()) + "\"\n"
                : QByteArray());
    QVERIFY(writeFile(sshDir + QStringLiteral("/config"), config));
}

std::unique_ptr<MainWindow> MainWindowTest::makeWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->resize(1200, 800);
    window->show();
    // The configuration is read on a thread of its own; the window is there before it.
    if (!QTest::qWaitFor(
            [&] { return window->sshConfigFolder && window->sshConfigFolder->hasRead(); }, 10000))
        qWarning("the ssh configuration was not read");
    return window;
}

QModelIndex MainWindowTest::sshConfigFolder(MainWindow &window) const
{
    return topLevelItem(window.sessionsTree, QStringLiteral("SSH config"));
}

bool MainWindowTest::waitForToolTip(MainWindow &window, const QString &alias,
                                    const QString &part) const
{
    return QTest::qWaitFor(
        [&] {
            const QModelIndex item = child(sshConfigFolder(window), alias);
            return item.data(Qt::ToolTipRole).toString().contains(part);
        },
        10000);
}

// Null if there is no such tab or its page is not an SSH terminal. The window already has a tab at
// index 0, so the first terminal opened is at index 1.
SshTerminalWidget *MainWindowTest::openedTerminal(MainWindow &window, int index) const
{
    return qobject_cast<SshTerminalWidget *>(window.workspaceTabs->widget(index));
}

// Collects only what arrives after the connect, so it is called before the event loop has run for
// the new tab. The text is accumulated because the prompt may come in pieces.
bool MainWindowTest::waitForPrompt(SshTerminalWidget *tab, QString *received) const
{
    auto *terminal = tab->findChild<QTermWidget *>();
    connect(terminal, &QTermWidget::receivedData, tab,
            [received](const QString &text) { *received += text; });
    return QTest::qWaitFor([&] { return received->contains(QLatin1String("remote$ ")); }, 15000);
}

void MainWindowTest::listsTheAliasesAndFollowsTheFiles()
{
    writeConfig();
    auto window = makeWindow();
    const QModelIndex folder = sshConfigFolder(*window);
    QVERIFY(folder.isValid());
    QCOMPARE(window->sessionsTree->model()->index(0, 0).data().toString(), domain::kRootFolderName);
    QCOMPARE(folder.row(), 1);
    QCOMPARE(childTexts(folder), QStringList({"from-include", "target", "jumpy"}));
    QVERIFY(window->sessionsTree->isExpanded(folder));
    QVERIFY(window->isFolderItem(folder));
    QVERIFY(!window->isFolderItem(child(folder, "target")));

    QVERIFY(waitForToolTip(*window, "target", "Host name"));
    QCOMPARE(child(folder, "target").data(Qt::ToolTipRole).toString(),
             QStringLiteral("target\nHost name: 127.0.0.1\nUser: %1\nPort: 2\nProxy jump: jumpy")
                 .arg(SshdFixture().userName()));

    // A host added to an included file, and a new file the glob takes.
    QVERIFY(writeFile(sshDir + QStringLiteral("/conf.d/extra.conf"), "Host added-later\n",
                      QIODevice::Append));
    QVERIFY(writeFile(sshDir + QStringLiteral("/conf.d/new.conf"), "Host brand-new\n"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return childTexts(sshConfigFolder(*window)) ==
                   QStringList({"from-include", "added-later", "brand-new", "target", "jumpy"});
        },
        10000));
    QVERIFY(waitForToolTip(*window, "brand-new", "Host name: brand-new"));

    // The configuration is gone: so is the folder.
    QVERIFY(QFile::remove(sshDir + QStringLiteral("/config")));
    QVERIFY(QTest::qWaitFor([&] { return !sshConfigFolder(*window).isValid(); }, 10000));
    QCOMPARE(window->sessionsTree->model()->rowCount(), 1);
}

void MainWindowTest::filterCoversTheAliases()
{
    writeConfig();
    auto window = makeWindow();
    QVERIFY(sshConfigFolder(*window).isValid());

    window->sessionsSearchEdit->setText(QStringLiteral("JUMP"));
    QVERIFY(sshConfigFolder(*window).isValid());
    QCOMPARE(childTexts(sshConfigFolder(*window)), QStringList({"jumpy"}));
    QCOMPARE(window->sessionsTree->currentIndex(), child(sshConfigFolder(*window), "jumpy"));

    // Nothing of the configuration matches: its folder is out of the way.
    window->sessionsSearchEdit->setText(QStringLiteral("no such host"));
    QVERIFY(!sshConfigFolder(*window).isValid());

    window->sessionsSearchEdit->clear();
    QVERIFY(sshConfigFolder(*window).isValid());
    QCOMPARE(childTexts(sshConfigFolder(*window)),
             QStringList({"from-include", "target", "jumpy"}));
}

void MainWindowTest::opensTheAliasThroughTheConfiguredJumpHost()
{
    target = std::make_unique<SshdFixture>();
    jump = std::make_unique<SshdFixture>();
    if (!target->start() || !jump->start() || !jump->admitClientOf(*target))
        QSKIP("sshd cannot run here");
    writeConfig();
    auto window = makeWindow();
    QVERIFY(waitForToolTip(*window, "target", "Proxy jump: jumpy"));

    emit window->sessionsTree->doubleClicked(child(sshConfigFolder(*window), "target"));
    QCOMPARE(window->workspaceTabs->count(), 2);
    SshTerminalWidget *tab = openedTerminal(*window, 1);
    QVERIFY(tab);
    QCOMPARE(window->workspaceTabs->tabText(1), QStringLiteral("SSH:target"));
    // Only the alias for ssh, after "--"; the configured jump host through the shared
    // connection, as ssh -G named it.
    const QStringList args = tab->buildSshArgs();
    QCOMPARE(args.size(), 5);
    QCOMPARE(args.at(0), QStringLiteral("-tt"));
    QCOMPARE(args.at(1), QStringLiteral("-o"));
    QVERIFY2(args.at(2).startsWith(QLatin1String("ProxyCommand=sh -c ")) &&
                 args.at(2).endsWith(QLatin1String(" 0 '' jumpy -W '[%h]:%p'")),
             qPrintable(args.at(2)));
    QCOMPARE(args.mid(3), QStringList({"--", "target"}));
    QString received;
    QVERIFY2(waitForPrompt(tab, &received), qPrintable(received + jump->log()));
    QCOMPARE(jump->acceptedConnections(), 2); // its start() and the shared connection

    // A second tab of the alias: no second connection to the jump host.
    emit window->sessionsTree->doubleClicked(child(sshConfigFolder(*window), "target"));
    QString second;
    QVERIFY(waitForPrompt(openedTerminal(*window, 2), &second));
    QCOMPARE(jump->acceptedConnections(), 2);

    // The folder itself opens nothing.
    emit window->sessionsTree->doubleClicked(sshConfigFolder(*window));
    QCOMPARE(window->workspaceTabs->count(), 3);

    // The host is one of the recent sessions, by its alias, and opens from there.
    auto *recent = window->findChild<QTreeWidget *>(QStringLiteral("recentSessionsList"));
    QVERIFY(recent);
    QCOMPARE(recent->topLevelItemCount(), 1);
    QCOMPARE(recent->topLevelItem(0)->text(0), QStringLiteral("target"));
    recent->setCurrentItem(recent->topLevelItem(0));
    emit recent->itemClicked(recent->topLevelItem(0), 0);
    QTRY_COMPARE(window->workspaceTabs->count(), 4);
    QCOMPARE(window->workspaceTabs->tabText(3), QStringLiteral("SSH:target"));
}

void MainWindowTest::copyToMySessions()
{
    target = std::make_unique<SshdFixture>();
    jump = std::make_unique<SshdFixture>();
    if (!target->start() || !jump->start() || !jump->admitClientOf(*target))
        QSKIP("sshd cannot run here");
    writeConfig();
    auto window = makeWindow();
    QVERIFY(waitForToolTip(*window, "target", "Proxy jump: jumpy"));

    QCOMPARE(contextMenu(window->sessionsTree, child(sshConfigFolder(*window), "target"),
                         QStringLiteral("Copy to my sessions")),
             QStringList({"Open", "Copy to my sessions"}));
    QTRY_COMPARE(window->repository.loadAll().size(), 1);
    const domain::SessionProfile copy = window->repository.loadAll().first();
    QCOMPARE(copy.name, QStringLiteral("target"));
    QCOMPARE(copy.kind, domain::SessionKind::Ssh);
    QCOMPARE(copy.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(copy.port, int(target->port()));
    QCOMPARE(copy.auth.username, target->userName());
    QVERIFY(copy.tunnel.enabled);
    QCOMPARE(copy.tunnel.jumpHost, QStringLiteral("jumpy"));
    QCOMPARE(copy.folderPath, domain::kRootFolderName);
    const QModelIndex stored = child(window->sessionsTree->model()->index(0, 0), "target");
    QVERIFY(stored.isValid());
    // The copy is the user's own, the alias stays in the folder.
    QCOMPARE(childTexts(sshConfigFolder(*window)),
             QStringList({"from-include", "target", "jumpy"}));

    // The stored profile logs in the same way, through the same shared jump connection.
    emit window->sessionsTree->doubleClicked(stored);
    SshTerminalWidget *tab = openedTerminal(*window, 1);
    QVERIFY(tab);
    QCOMPARE(tab->buildSshArgs().mid(tab->buildSshArgs().size() - 2),
             QStringList({"--", target->userName() + QStringLiteral("@127.0.0.1")}));
    QString received;
    QVERIFY2(waitForPrompt(tab, &received), qPrintable(received + jump->log()));
    emit window->sessionsTree->doubleClicked(child(sshConfigFolder(*window), "target"));
    QString second;
    QVERIFY(waitForPrompt(openedTerminal(*window, 2), &second));
    QCOMPARE(jump->acceptedConnections(), 2);
}

void MainWindowTest::readOnly()
{
    writeConfig();
    domain::SessionProfile mine;
    mine.id = QStringLiteral("session-mine");
    mine.name = QStringLiteral("mine");
    mine.host = QStringLiteral("127.0.0.1");
    {
        domain::SessionRepository store;
        QVERIFY(store.upsert(mine));
    }
    const QByteArray configBefore = [&] {
        QFile file(sshDir + QStringLiteral("/config"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    auto window = makeWindow();
    const QPersistentModelIndex folder = sshConfigFolder(*window);
    QVERIFY(folder.isValid());
    for (const QModelIndex &item : {QModelIndex(folder), child(folder, "target")}) {
        QVERIFY(!(item.flags() & Qt::ItemIsDragEnabled));
        QVERIFY(!(item.flags() & Qt::ItemIsDropEnabled));
        QVERIFY(!(item.flags() & Qt::ItemIsEditable));
    }
    // No editing entries; on the folder nothing to do.
    QCOMPARE(contextMenu(window->sessionsTree, folder),
             QStringList({"Open (off)", "Copy to my sessions (off)"}));

    // Asked directly, the editing code refuses without a question.
    window->deleteTreeItem(child(folder, "target"));
    window->deleteTreeItem(folder);
    window->moveTreeItemToFolder(child(folder, "jumpy"), domain::kRootFolderName);
    window->moveTreeItemToFolder(folder, domain::kRootFolderName);
    QCOMPARE(childTexts(sshConfigFolder(*window)),
             QStringList({"from-include", "target", "jumpy"}));

    // A session dropped into the folder (the tree would not let it) stays where it is stored.
    const QModelIndex root = window->sessionsTree->model()->index(0, 0);
    const QModelIndex session = child(root, "mine");
    QVERIFY(session.isValid());
    QAbstractItemModel *model = window->sessionsTree->model();
    const std::unique_ptr<QMimeData> data(model->mimeData({session}));
    QVERIFY(data);
    QVERIFY(!model->canDropMimeData(data.get(), Qt::MoveAction, -1, -1, folder));
    QVERIFY(!model->dropMimeData(data.get(), Qt::MoveAction, -1, -1, folder));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(window->repository.loadAll().size(), 1);
    QCOMPARE(window->repository.loadAll().first().folderPath, domain::kRootFolderName);
    QVERIFY(child(root, "mine").isValid());
    QCOMPARE(childTexts(sshConfigFolder(*window)),
             QStringList({"from-include", "target", "jumpy"}));

    QFile file(sshDir + QStringLiteral("/config"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), configBefore);
}

// An include of everything, and a command for every lookup: the folder comes, and only hosts in
// view are asked about.
void MainWindowTest::hostileConfigIsReadAndAskedAboutInView()
{
    const int hostCount = 300;
    const QString calls = QDir::homePath() + QStringLiteral("/lookups");
    QByteArray config =
        "Match exec \"echo %n >> '" + QFile::encodeName(calls) + "'; exit 1\"\n    Port 1\n";
    for (int i = 0; i < hostCount; ++i)
        config += "Host host-" + QByteArray::number(i) + "\n    HostName 127.0.0.1\n";
    QVERIFY(writeFile(sshDir + QStringLiteral("/config"), "Include *\n" + config));
    QVERIFY(writeFile(sshDir + QStringLiteral("/config~"), "Include config config config\n"));

    auto window = makeWindow();
    const QModelIndex folder = sshConfigFolder(*window);
    QVERIFY(folder.isValid());
    QCOMPARE(childTexts(folder).size(), hostCount);
    // ssh itself refuses the loop.
    QVERIFY(waitForToolTip(*window, "host-0", "ssh -G: "));

    QVERIFY(writeFile(sshDir + QStringLiteral("/config"), config));
    QVERIFY(waitForToolTip(*window, "host-0", "Host name: 127.0.0.1"));
    QCOMPARE(childTexts(sshConfigFolder(*window)).size(), hostCount);
    QFile log(calls);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const int asked = log.readAll().count('\n');
    QVERIFY2(asked > 0 && asked < hostCount, qPrintable(QString::number(asked)));
}

namespace {

// Processes of this user whose command line is exactly words.
int processesRunning(const QStringList &words)
{
    const QByteArray wanted = words.join(QLatin1Char('\0')).toLocal8Bit() + '\0';
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll() == wanted)
            ++count;
    }
    return count;
}

} // namespace

// A lookup whose "Match exec" command hangs ends with that command, when the window goes.
void MainWindowTest::lookupsEndWithTheirCommands()
{
    const QStringList sleeper{QStringLiteral("sleep"), QStringLiteral("29.4242")};
    QVERIFY(writeFile(sshDir + QStringLiteral("/config"),
                      "Match exec \"sleep 29.4242\"\n    Port 1\nHost slow-a slow-b\n"));
    QCOMPARE(processesRunning(sleeper), 0);
    auto window = makeWindow();
    QVERIFY(sshConfigFolder(*window).isValid());
    QTRY_COMPARE_WITH_TIMEOUT(processesRunning(sleeper), 2, 10000);
    window.reset();
    QTRY_COMPARE_WITH_TIMEOUT(processesRunning(sleeper), 0, 5000);
}

QTEST_MAIN(MainWindowTest)
#include "tst_sshconfigfolder.moc"
