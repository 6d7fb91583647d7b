#include "MainWindowTest.h"
#include "WindowDriving.h"

#include "domain/SessionRepository.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItem>

using domain::SessionKind;

namespace {

QStringList recentRows(const QTreeWidget *list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = list->topLevelItem(i);
        rows << item->text(0) + QLatin1Char('|') + item->text(1);
    }
    return rows;
}

} // namespace

void MainWindowTest::recentListAcrossRestarts()
{
    // VNC profiles: their tabs connect only on request, so opening them starts nothing.
    for (int i = 1; i <= 12; ++i)
        storeProfile(makeProfile(QStringLiteral("v%1").arg(i), QStringLiteral("desk %1").arg(i),
                                 kRootFolder(), i == 3 ? SessionKind::Ssh : SessionKind::Vnc));
    {
        const auto window = makeWindow();
        QCOMPARE(recentRows(recentListOf(*window)), QStringList({"No session opened yet|"}));
        for (int i = 1; i <= 12; ++i) {
            if (i == 3)
                continue;
            openFromTree(*window, QStringLiteral("desk %1").arg(i));
        }
        // Opened again: moves to the top instead of showing twice.
        openFromTree(*window, QStringLiteral("desk 5"));
        QCOMPARE(
            recentRows(recentListOf(*window)),
            QStringList({"desk 5|VNC", "desk 12|VNC", "desk 11|VNC", "desk 10|VNC", "desk 9|VNC",
                         "desk 8|VNC", "desk 7|VNC", "desk 6|VNC", "desk 4|VNC", "desk 2|VNC"}));
        // A quick connect is no stored profile, but it was opened: it comes first, by what was
        // typed.
        quickConnectFieldOf(*window)->setText(QStringLiteral("vnc://127.0.0.1:5999"));
        QTest::keyClick(quickConnectFieldOf(*window), Qt::Key_Return);
        QCOMPARE(recentRows(recentListOf(*window)),
                 QStringList({"vnc://127.0.0.1:5999|VNC", "desk 5|VNC", "desk 12|VNC",
                              "desk 11|VNC", "desk 10|VNC", "desk 9|VNC", "desk 8|VNC",
                              "desk 7|VNC", "desk 6|VNC", "desk 4|VNC"}));
        QVERIFY(!recentListOf(*window)->topLevelItem(0)->text(2).isEmpty());
    }

    // Removed while the program was not running, and renamed: after a restart the list still
    // holds the rest, in order, with the new name.
    {
        domain::SessionRepository store;
        QVERIFY(store.deleteSession(QStringLiteral("v12")));
        domain::SessionProfile renamed = *store.findById(QStringLiteral("v9"));
        renamed.name = QStringLiteral("nine");
        QVERIFY(store.upsert(renamed));
    }
    {
        const auto window = makeWindow();
        QCOMPARE(
            recentRows(recentListOf(*window)),
            QStringList({"vnc://127.0.0.1:5999|VNC", "desk 5|VNC", "desk 11|VNC", "desk 10|VNC",
                         "nine|VNC", "desk 8|VNC", "desk 7|VNC", "desk 6|VNC", "desk 4|VNC"}));
        // Deleting one in the window drops it at once.
        QVERIFY(window->repository.deleteSession(QStringLiteral("v10")));
        window->followStore();
        QCOMPARE(recentRows(recentListOf(*window)).size(), 8);
        QVERIFY(!recentRows(recentListOf(*window)).contains(QStringLiteral("desk 10|VNC")));
    }

    // Kept in the program's settings below the XDG config directory, never in profile files.
    const QString settingsFile = home->path() + QStringLiteral("/.config/velmora/velmora.conf");
    QVERIFY(QFile::exists(settingsFile));
    QSettings settings(settingsFile, QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("RecentSessions/size")).toInt(), 8);
    QDirIterator files(sessionsDirectory(), {QStringLiteral("*.vmp")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(!bytes.contains("recent") && !bytes.contains("openedAt"),
                 qPrintable(file.fileName()));
    }
}

void MainWindowTest::recentClickOpens()
{
    storeProfile(
        makeProfile(QStringLiteral("v1"), QStringLiteral("desk"), kRootFolder(), SessionKind::Vnc));
    {
        const auto window = makeWindow();
        openFromTree(*window, QStringLiteral("desk"));
    }
    const auto window = makeShownWindow();
    QVERIFY(window);
    QTreeWidget *list = recentListOf(*window);
    QVERIFY(list->isVisible());
    QCOMPARE(recentRows(list), QStringList({"desk|VNC"}));
    clickThroughWindow(list->viewport(), Qt::LeftButton,
                       list->visualItemRect(list->topLevelItem(0)).center());
    QCOMPARE(workspaceTabsOf(*window)->count(), 2);
    QCOMPARE(workspaceTabsOf(*window)->tabText(1), QStringLiteral("VNC:desk"));
    // Return on the list opens the current entry.
    workspaceTabsOf(*window)->setCurrentIndex(0);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    list->setCurrentItem(list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(workspaceTabsOf(*window)->count(), 3);
    workspaceTabsOf(*window)->setCurrentIndex(0);
    // A quick connect opens again from the list, as it was typed, and stays one entry.
    // Typed into the field, which has the keyboard then: Return is not the list's.
    quickConnectFieldOf(*window)->setFocus();
    quickConnectFieldOf(*window)->setText(QStringLiteral("vnc://127.0.0.1:5999"));
    QTest::keyClick(quickConnectFieldOf(*window), Qt::Key_Return);
    QCOMPARE(workspaceTabsOf(*window)->count(), 4);
    workspaceTabsOf(*window)->setCurrentIndex(0);
    QCOMPARE(recentRows(list), QStringList({"vnc://127.0.0.1:5999|VNC", "desk|VNC"}));
    clickThroughWindow(list->viewport(), Qt::LeftButton,
                       list->visualItemRect(list->topLevelItem(0)).center());
    QCOMPARE(workspaceTabsOf(*window)->count(), 5);
    QCOMPARE(workspaceTabsOf(*window)->tabText(4), QStringLiteral("VNC:vnc://127.0.0.1:5999"));
    QCOMPARE(recentRows(list), QStringList({"vnc://127.0.0.1:5999|VNC", "desk|VNC"}));
    for (int i = workspaceTabsOf(*window)->count() - 1; i > 0; --i)
        clickTabCloseButton(*window, i);
    workspaceTabsOf(*window)->setCurrentIndex(0);
    // The placeholder of an empty list opens nothing (the quick connect stays).
    QVERIFY(window->repository.deleteSession(QStringLiteral("v1")));
    window->followStore();
    QCOMPARE(recentRows(list), QStringList({"vnc://127.0.0.1:5999|VNC"}));
}
