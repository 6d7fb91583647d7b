/*
 * Checks the tree of folders, sessions, unreadable files and SSH hosts, mostly as a view sees it
 * through the sorting and filtering proxy. Tests write a store's content as short text lines,
 * snapshotOf() turns them into a snapshot, and Models puts a source model and a proxy on top. The
 * result is compared as indented text, either with a written list or with models built anew from
 * the final content. Changes go in as the difference between two snapshots, and must leave
 * persistent indexes alive and cause no reset. The remaining tests cover drag and drop and the
 * parent of a folder path.
 */
#include "ModelDump.h"
#include "app/SessionsChanges.h"
#include "app/SessionsModel.h"
#include "app/SessionsProxyModel.h"

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each row
// added there.
class SessionsModelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sorted_data();
    void sorted();
    void filtered_data();
    void filtered();
    void typingOnKeepsWhatStillMatches();
    void changedInPlace_data();
    void changedInPlace();
    void changedWhileFiltered_data();
    void changedWhileFiltered();
    void sameRowsShownChangeNothing();
    void favouriteMarkShowsButDoesNotSort();
    void oneNameTwiceByIdWhateverTheReadingOrder();
    void dropAsksForTheMove_data();
    void dropAsksForTheMove();
    void sshConfigHostsInTheirOrder();
    void parentFolder_data();
    void parentFolder();
};

namespace {

const QString kRoot = domain::kRootFolderName;

// One line a row: "F|path" a folder, "S|id|name|folder[|host[|*]]" a session ("*": favourite),
// "U|file path|folder" an unreadable file. Folders are below the root; "" is the root.
SessionsSnapshot snapshotOf(const QStringList &lines)
{
    // The root is put in first, so a list without "F" lines still has it. For example
    // "S|b|beta|||*" splits into S, b, beta, two empty fields and *: a favourite in the root
    // without a host.
    SessionsSnapshot snapshot;
    snapshot.folders << domain::kRootFolderName;
    for (const QString &line : lines) {
        const QStringList f = line.split(QLatin1Char('|'));
        if (f.at(0) == QLatin1String("F")) {
            snapshot.folders << normalizedFolderPath(f.at(1));
        } else if (f.at(0) == QLatin1String("S")) {
            SessionRow row;
            row.id = f.at(1);
            row.name = f.at(2);
            row.folderPath = normalizedFolderPath(f.at(3));
            // Host and mark may be left out of a line, hence value(), which gives an empty string
            // past the end; the fields read with at() must be there.
            row.host = f.value(4);
            row.favorite = f.value(5) == QLatin1String("*");
            snapshot.sessions << row;
        } else {
            // A line that starts with neither F nor S ends up here, and needs a path and a folder.
            domain::UnreadableFile file;
            file.path = f.at(1);
            file.folderPath = normalizedFolderPath(f.at(2));
            // The reason shows in the dump, as in "broken.vmp (has merge conflict markers)".
            file.reason = domain::UnreadableReason::ConflictMarkers;
            snapshot.unreadable << file;
        }
    }
    return snapshot;
}

QStringList dump(const QAbstractItemModel &model)
{
    return dumpModel(model);
}

// The proxy keeps a pointer to the source, so the source is declared first and destroyed last. The
// source is filled before it is attached, so the proxy starts with the complete tree.
struct Models {
    SessionsModel source;
    SessionsProxyModel proxy;
    explicit Models(const SessionsSnapshot &snapshot)
    {
        source.reset(snapshot);
        proxy.setSourceModel(&source);
    }
};

} // namespace

void SessionsModelTest::initTestCase()
{
    // Sorting compares names by language rules, so the locale is fixed to get the same order on
    // any machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void SessionsModelTest::sorted_data()
{
    // The second column is the dump of the proxy, indented by two blanks a level.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("shown");

    // Digits count as a number: 000, 1, 2, 10. Compared as plain text, srv-10 would come before
    // srv-2.
    QTest::newRow("numbers by value")
        << QStringList{"S|a|srv-10|", "S|b|srv-2|", "S|c|srv-1|", "S|d|srv-000|"}
        << QStringList{"User sessions", "  srv-000", "  srv-1", "  srv-2", "  srv-10"};
    // Both spellings of alpha come before either beta. Comparing character codes would give Alpha,
    // Beta, alpha, beta instead.
    QTest::newRow("case only breaks ties")
        << QStringList{"S|a|beta|", "S|b|alpha|", "S|c|Alpha|", "S|d|Beta|"}
        << QStringList{"User sessions", "  Alpha", "  alpha", "  Beta", "  beta"};
    // The accented name stands right after edith and before eve; by character code it would come
    // after Zoe.
    QTest::newRow("accents only break ties")
        << QStringList{"S|a|eve|", QString::fromUtf8("S|b|Édith|"), "S|c|edith|", "S|d|Zoe|"}
        << QStringList{"User sessions", "  edith", QString::fromUtf8("  Édith"), "  eve", "  Zoe"};
    // Folders stand before sessions in the root and again inside Lab 9, where sub comes before x.
    // Folder names also sort by number, so Lab 9 precedes Lab 10.
    QTest::newRow("folders first, at every level")
        << QStringList{"S|a|a-session|", "F|Zulu",  "S|b|b-session|", "F|alpha",
                       "F|Lab 10",       "F|Lab 9", "S|c|x|Lab 9",    "F|Lab 9/sub"}
        << QStringList{"User sessions", "  alpha", "  Lab 9",     "    sub",    "    x",
                       "  Lab 10",      "  Zulu",  "  a-session", "  b-session"};
    // No "F" line names a, a/b or a/b/c; the session's path alone has to bring out all three.
    QTest::newRow("levels missing from the list are made")
        << QStringList{"S|a|deep|a/b/c"}
        << QStringList{"User sessions", "  a", "    b", "      c", "        deep"};
    // An unreadable file has no session name and sorts by its file name, here between alpha and
    // zeta.
    QTest::newRow("unreadable files among the sessions")
        << QStringList{"S|a|zeta|", "U|/x/User sessions/broken.vmp|", "S|b|alpha|"}
        << QStringList{"User sessions", "  alpha", "  broken.vmp (has merge conflict markers)",
                       "  zeta"};
}

void SessionsModelTest::sorted()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, shown);
    Models models(snapshotOf(rows));
    // The testers watch both models for broken index and parent relations and turn a breach into a
    // test failure.
    QAbstractItemModelTester sourceTester(&models.source,
                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester proxyTester(&models.proxy,
                                         QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(dump(models.proxy), shown);
    // Reading order does not matter.
    std::reverse(rows.begin(), rows.end());
    // Built from the same rows backwards, so an order that merely echoed the input would fail
    // here.
    Models reversed(snapshotOf(rows));
    QCOMPARE(dump(reversed.proxy), shown);
}

void SessionsModelTest::filtered_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("shown");

    // Ten lines, the number filtered() expects again once the filter is cleared.
    const QStringList everything{"User sessions",
                                 "  Lab",
                                 "    deep",
                                 "      srv-10",
                                 "    srv-1",
                                 "    srv-2",
                                 "  Office",
                                 "    printer",
                                 "  broken.vmp (has merge conflict markers)",
                                 QString::fromUtf8("  Résumé")};
    QTest::newRow("empty: everything") << QString() << everything;
    QTest::newRow("blanks: everything") << QStringLiteral("   ") << everything;
    QTest::newRow("a session and the folders to it")
        << QStringLiteral("srv-10")
        << QStringList{"User sessions", "  Lab", "    deep", "      srv-10"};
    // Part of the host is enough: "lp.example" lies inside "lp.example.net", though the name shown
    // is printer.
    QTest::newRow("by host") << QStringLiteral("lp.example")
                             << QStringList{"User sessions", "  Office", "    printer"};
    // The words are matched separately against the path, regardless of case. Lab/deep has both,
    // and so does srv-10 in it, while srv-1 directly in Lab lacks "deep" and stays hidden.
    QTest::newRow("a folder by its path, with what it holds")
        << QStringLiteral("lab deep")
        << QStringList{"User sessions", "  Lab", "    deep", "      srv-10"};
    // The query has no accents and the name has two, so both must be reduced to plain letters
    // before comparing.
    QTest::newRow("accents ignored")
        << QStringLiteral("resume") << QStringList{"User sessions", QString::fromUtf8("  Résumé")};
    QTest::newRow("an unreadable file by its name")
        << QStringLiteral("broken")
        << QStringList{"User sessions", "  broken.vmp (has merge conflict markers)"};
    // The root stays without a match, so the view does not go blank.
    QTest::newRow("nothing: the root stays")
        << QStringLiteral("nowhere") << QStringList{"User sessions"};
}

void SessionsModelTest::filtered()
{
    QFETCH(QString, query);
    QFETCH(QStringList, shown);
    Models models(
        snapshotOf({"F|Lab", "F|Lab/deep", "F|Office", "S|a|srv-1|Lab|h1", "S|b|srv-2|Lab|h2",
                    "S|c|srv-10|Lab/deep|h10", "S|d|printer|Office|lp.example.net",
                    QString::fromUtf8("S|e|Résumé||cv"), "U|/x/User sessions/broken.vmp|"}));
    QAbstractItemModelTester tester(&models.proxy,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    models.proxy.setFilterText(query);
    QCOMPARE(dump(models.proxy), shown);
    // Clearing the filter must bring back what it hid, whatever the query was.
    models.proxy.setFilterText(QString());
    QCOMPARE(dump(models.proxy).size(), 10);
}

// Follows two sessions through a query that grows and shrinks. A row that still matches must keep
// its persistent index, since a view's selection hangs on it.
void SessionsModelTest::typingOnKeepsWhatStillMatches()
{
    Models models(
        snapshotOf({"F|Lab", "S|a|srv-1|Lab", "S|b|srv-2|Lab", "S|c|srv-10|Lab", "S|d|printer|"}));
    QAbstractItemModelTester tester(&models.proxy,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    models.proxy.setFilterText(QStringLiteral("srv"));
    // Taken from the filtered proxy, so both rows must be shown under "srv" for the indexes to be
    // valid.
    const QPersistentModelIndex ten(models.proxy.mapFromSource(models.source.sessionIndex("c")));
    const QPersistentModelIndex two(models.proxy.mapFromSource(models.source.sessionIndex("b")));
    QVERIFY(ten.isValid() && two.isValid());
    // The first step drops nothing. The second drops srv-2 but keeps srv-10, which also contains
    // "srv-1".
    for (const QString &query : {QStringLiteral("srv-"), QStringLiteral("srv-1")})
        models.proxy.setFilterText(query);
    QCOMPARE(dump(models.proxy),
             (QStringList{"User sessions", "  Lab", "    srv-1", "    srv-10"}));
    QCOMPARE(ten.data(SessionsModel::SessionIdRole).toString(), QStringLiteral("c"));
    // A row filtered out loses its persistent index, while the one for srv-10 lives on at a new
    // row number.
    QVERIFY(!two.isValid());
    // And back, a letter at a time.
    for (const QString &query : {QStringLiteral("srv-"), QString()})
        models.proxy.setFilterText(query);
    // Root, Lab, its three sessions and printer make six.
    QCOMPARE(dump(models.proxy).size(), 6);
    QCOMPARE(ten.data(SessionsModel::SessionIdRole).toString(), QStringLiteral("c"));
}

void SessionsModelTest::changedInPlace_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    // Signals of the source model that must come, and those that must not.
    QTest::addColumn<QStringList>("expected");
    // A session that is in both, whose index must live through the change.
    QTest::addColumn<QString>("kept");

    // Rows below list the full content after the change, not the change itself;
    // SessionsChanges::between() works out the difference.
    const QStringList base{"F|Lab", "F|Office", "S|a|srv-1|Lab", "S|b|srv-2|Lab",
                           "S|c|printer|Office"};
    QTest::newRow("session added")
        << base << base + QStringList{"S|d|srv-10|Lab"} << QStringList{"inserted"} << "b";
    // The removed row is b, and the kept index belongs to its neighbour a.
    QTest::newRow("session removed")
        << base << QStringList{"F|Lab", "F|Office", "S|a|srv-1|Lab", "S|c|printer|Office"}
        << QStringList{"removed"} << "a";
    // The source reports changed data and no move, although srv-3 now belongs after srv-2:
    // ordering the rows is the proxy's part.
    QTest::newRow("session renamed: sorted anew")
        << base
        << QStringList{"F|Lab", "F|Office", "S|a|srv-3|Lab", "S|b|srv-2|Lab", "S|c|printer|Office"}
        << QStringList{"changed"} << "a";
    QTest::newRow("session made a favourite")
        << base
        << QStringList{"F|Lab", "F|Office", "S|a|srv-1|Lab||*", "S|b|srv-2|Lab",
                       "S|c|printer|Office"}
        << QStringList{"changed"} << "a";
    // Moving the row is not enough, because the session's own data includes its folder path; hence
    // both signals.
    QTest::newRow("session moved") << base
                                   << QStringList{"F|Lab", "F|Office", "S|a|srv-1|Office",
                                                  "S|b|srv-2|Lab", "S|c|printer|Office"}
                                   << QStringList{"moved", "changed"} << "a";
    // A rename touches data alone. The session s lies two levels down, so its index proves that no
    // branch was torn out and built again.
    QTest::newRow("folder renamed, with what it holds")
        << base + QStringList{"F|Lab/sub", "S|s|inner|Lab/sub"}
        << QStringList{"F|Workshop",
                       "F|Workshop/sub",
                       "F|Office",
                       "S|a|srv-1|Workshop",
                       "S|b|srv-2|Workshop",
                       "S|c|printer|Office",
                       "S|s|inner|Workshop/sub"}
        << QStringList{"changed"} << "s";
    // Here the folder gets another parent, so the branch moves as a whole and the paths in it
    // change as well.
    QTest::newRow("folder moved into another")
        << base
        << QStringList{"F|Office", "F|Office/Lab", "S|a|srv-1|Office/Lab", "S|b|srv-2|Office/Lab",
                       "S|c|printer|Office"}
        << QStringList{"moved", "changed"} << "a";
    QTest::newRow("empty folder made")
        << base << base + QStringList{"F|Lab/new"} << QStringList{"inserted"} << "a";
    QTest::newRow("empty folder deleted")
        << base + QStringList{"F|Lab/old"} << base << QStringList{"removed"} << "a";
    // Lab goes with both its sessions; the kept index sits in the other folder, whose row number
    // may shift.
    QTest::newRow("folder deleted with its sessions")
        << base << QStringList{"F|Office", "S|c|printer|Office"} << QStringList{"removed"} << "c";
    // A session and an unreadable file are rows of different kinds, so one is removed and the
    // other inserted instead of being changed in place.
    QTest::newRow("file became unreadable")
        << base
        << QStringList{"F|Lab", "F|Office", "S|a|srv-1|Lab", "U|/x/User sessions/Lab/b.vmp|Lab",
                       "S|c|printer|Office"}
        << QStringList{"inserted", "removed"} << "a";
    // An empty list demands silence: none of the four signals may come.
    QTest::newRow("nothing changed") << base << base << QStringList{} << "a";
}

void SessionsModelTest::changedInPlace()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QStringList, expected);
    QFETCH(QString, kept);

    Models models(snapshotOf(before));
    QAbstractItemModelTester sourceTester(&models.source,
                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester proxyTester(&models.proxy,
                                         QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The view's selection and expansion hang on persistent indexes of the proxy.
    const QPersistentModelIndex keptIndex(
        models.proxy.mapFromSource(models.source.sessionIndex(kept)));
    QVERIFY(keptIndex.isValid());

    // The spies are attached once the models are filled, so they count what apply() causes and
    // nothing earlier.
    QSignalSpy reset(&models.source, &QAbstractItemModel::modelReset);
    QSignalSpy proxyReset(&models.proxy, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&models.source, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&models.source, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&models.source, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&models.source, &QAbstractItemModel::dataChanged);

    // Both snapshots are made from the same text as the models, so the difference fits the model's
    // present content.
    models.source.apply(SessionsChanges::between(snapshotOf(before), snapshotOf(after)));

    const Models fresh(snapshotOf(after));
    QCOMPARE(dump(models.proxy), dump(fresh.proxy));
    QCOMPARE(reset.count(), 0);
    QCOMPARE(proxyReset.count(), 0);
    const QList<std::pair<QString, const QSignalSpy *>> spies{
        {"inserted", &inserted}, {"removed", &removed}, {"moved", &moved}, {"changed", &changed}};
    // Checks both ways: a listed signal must have come and an unlisted one must not. The number of
    // times is left open, as one change may touch several rows.
    for (const auto &[name, spy] : spies)
        QVERIFY2((spy->count() > 0) == expected.contains(name),
                 qPrintable(QStringLiteral("%1: %2 times").arg(name).arg(spy->count())));
    QVERIFY(keptIndex.isValid());
    // Being valid is not enough, the index must still point at the same session and not at one
    // that took its place.
    QCOMPARE(keptIndex.data(SessionsModel::SessionIdRole).toString(), kept);
    // Every id and path is found where it now is.
    for (const SessionRow &row : snapshotOf(after).sessions) {
        // Looking up by id must lead to the row's present place, so its parent has to carry the
        // folder path from the new snapshot.
        const QModelIndex index = models.source.sessionIndex(row.id);
        QCOMPARE(index.data(SessionsModel::SessionIdRole).toString(), row.id);
        QCOMPARE(index.parent().data(SessionsModel::FolderPathRole).toString(), row.folderPath);
        // The search text depends on the folder path. A stale one after a rename would still be
        // found under the old folder name.
        QCOMPARE(index.data(SessionsModel::SearchTextRole).toString(),
                 fresh.source.sessionIndex(row.id).data(SessionsModel::SearchTextRole).toString());
    }
    // Folders are looked up by path, and a rename or move changes that key for the folder and the
    // folders below it.
    for (const QString &path : snapshotOf(after).folders)
        QCOMPARE(models.source.folderIndex(path).data(SessionsModel::FolderPathRole).toString(),
                 path);
}

void SessionsModelTest::changedWhileFiltered_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");

    // Under "srv" this shows srv-1 and srv-2 in Lab and srv-20 in Office, with printer hidden
    // among them.
    const QStringList base{"F|Lab",         "F|Office",           "S|a|srv-1|Lab",
                           "S|b|srv-2|Lab", "S|c|printer|Office", "S|e|srv-20|Office"};
    // Office holds just printer and is hidden at first. The arrival of srv-5 has to bring out the
    // folder as well as the session.
    QTest::newRow("added below a folder the filter hid")
        << QStringList{"F|Lab", "F|Office", "S|a|srv-1|Lab", "S|c|printer|Office"}
        << QStringList{"F|Lab", "F|Office", "S|a|srv-1|Lab", "S|c|printer|Office",
                       "S|d|srv-5|Office"};
    // A hidden row starts to match and must be placed before srv-20.
    QTest::newRow("renamed to match")
        << base << QStringList{"F|Lab",         "F|Office",         "S|a|srv-1|Lab",
                               "S|b|srv-2|Lab", "S|c|srv-7|Office", "S|e|srv-20|Office"};
    // With srv-20 renamed, Office has no match left and must disappear along with it.
    QTest::newRow("renamed not to match, the last of its folder")
        << base << QStringList{"F|Lab",         "F|Office",           "S|a|srv-1|Lab",
                               "S|b|srv-2|Lab", "S|c|printer|Office", "S|e|printer-2|Office"};
    // The row matches before and after, but srv-3 has to pass srv-2.
    QTest::newRow("renamed past its neighbour")
        << base << QStringList{"F|Lab",         "F|Office",           "S|a|srv-3|Lab",
                               "S|b|srv-2|Lab", "S|c|printer|Office", "S|e|srv-20|Office"};
    // The session arrives in a folder where one row is shown and one is hidden, and must land
    // before srv-20.
    QTest::newRow("moved among others")
        << base << QStringList{"F|Lab",         "F|Office",           "S|a|srv-1|Office",
                               "S|b|srv-2|Lab", "S|c|printer|Office", "S|e|srv-20|Office"};
    // Under Office, srv-9 belongs after srv-1 and srv-5. Lab is left empty and has to vanish from
    // the filtered view.
    QTest::newRow("moved to where it sorts last")
        << QStringList{"F|Lab", "F|Office", "S|a|srv-9|Lab", "S|c|srv-1|Office", "S|e|srv-5|Office"}
        << QStringList{"F|Lab", "F|Office", "S|a|srv-9|Office", "S|c|srv-1|Office",
                       "S|e|srv-5|Office"};
    // Here the session is deleted instead of renamed, and Office must go for the same reason.
    QTest::newRow("removed, the last match of its folder")
        << base
        << QStringList{"F|Lab", "F|Office", "S|a|srv-1|Lab", "S|b|srv-2|Lab", "S|c|printer|Office"};
}

void SessionsModelTest::changedWhileFiltered()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);

    Models models(snapshotOf(before));
    QAbstractItemModelTester tester(&models.proxy,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Sorted once without a filter and once with it, so that the rows have their places.
    models.proxy.setFilterText(QStringLiteral("s"));
    // The second query narrows the first, and the changes then arrive while rows are hidden.
    models.proxy.setFilterText(QStringLiteral("srv"));
    models.source.apply(SessionsChanges::between(snapshotOf(before), snapshotOf(after)));

    // What a model built anew shows under the same filter, then and at every keystroke after.
    Models fresh(snapshotOf(after));
    fresh.proxy.setFilterText(QStringLiteral("srv"));
    QCOMPARE(dump(models.proxy), dump(fresh.proxy));
    // Goes through the same query again, a longer one, a shorter one, none at all and a new narrow
    // one. A row left misplaced by apply() while hidden would surface in one of these steps.
    for (const QString &query : {QStringLiteral("srv"), QStringLiteral("srv-"),
                                 QStringLiteral("sr"), QString(), QStringLiteral("srv-2")}) {
        models.proxy.setFilterText(query);
        fresh.proxy.setFilterText(query);
        // The message names the query and both dumps, since this check runs in a loop and a bare
        // failure would not tell which step it was.
        QVERIFY2(dump(models.proxy) == dump(fresh.proxy),
                 qPrintable(QStringLiteral("\"%1\": %2 instead of %3")
                                .arg(query, dump(models.proxy).join(QLatin1Char(',')),
                                     dump(fresh.proxy).join(QLatin1Char(',')))));
    }
}

// setFilterText() returns whether the rows shown have changed. The test holds that answer against
// the signals, so that typing on without effect costs the view no new layout.
void SessionsModelTest::sameRowsShownChangeNothing()
{
    Models models(snapshotOf({"F|Lab", "S|a|srv-1|Lab", "S|b|srv-2|Lab", "S|c|printer|"}));
    QSignalSpy layouts(&models.proxy, &QAbstractItemModel::layoutChanged);
    QSignalSpy removed(&models.proxy, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&models.proxy, &QAbstractItemModel::rowsInserted);
    // Captures the spies by reference, so each call looks at the signals gathered up to then.
    const auto untouched = [&] {
        return layouts.isEmpty() && removed.isEmpty() && inserted.isEmpty();
    };

    // Every row matches "r" (srv, printer): nothing to lay out.
    QVERIFY(!models.proxy.setFilterText(QStringLiteral("r")));
    QVERIFY(untouched());
    QVERIFY(models.proxy.setFilterText(QStringLiteral("srv")));
    QVERIFY(!untouched());
    // Just the layout spy is cleared, yet untouched() must hold again below. The change to "srv"
    // therefore has to be announced by a layout change, without rows removed or inserted.
    layouts.clear();
    // Typing on, the same two sessions.
    QVERIFY(!models.proxy.setFilterText(QStringLiteral("srv-")));
    QVERIFY(untouched());
    QCOMPARE(dump(models.proxy), (QStringList{"User sessions", "  Lab", "    srv-1", "    srv-2"}));
    QVERIFY(models.proxy.setFilterText(QStringLiteral("srv-2")));
    QCOMPARE(dump(models.proxy), (QStringList{"User sessions", "  Lab", "    srv-2"}));
    QVERIFY(models.proxy.setFilterText(QString()));
    // Root, Lab, its two sessions and printer make five.
    QCOMPARE(dump(models.proxy).size(), 5);
}

void SessionsModelTest::favouriteMarkShowsButDoesNotSort()
{
    // The star is part of the text shown. Were it part of the sort key too, "* beta" would not
    // stand between alpha and gamma.
    Models models(snapshotOf({"S|a|gamma|", "S|b|beta|||*", "S|c|alpha|"}));
    QCOMPARE(dump(models.proxy), (QStringList{"User sessions", "  alpha", "  * beta", "  gamma"}));
    const QModelIndex beta = models.source.sessionIndex(QStringLiteral("b"));
    QVERIFY(beta.data(SessionsModel::FavoriteRole).toBool());
    QCOMPARE(beta.data(SessionsModel::SortNameRole).toString(), QStringLiteral("beta"));
    // A session can be dragged but takes no drop; its folder is the place to drop on.
    QVERIFY(!(beta.flags() & Qt::ItemIsDropEnabled));
    QVERIFY(beta.flags() & Qt::ItemIsDragEnabled);
}

void SessionsModelTest::oneNameTwiceByIdWhateverTheReadingOrder()
{
    // With equal names the id decides. Without that tie-break, the order would hang on the order
    // in which the files are read.
    for (const QStringList &rows : {QStringList{"S|id-2|web|", "S|id-1|web|", "S|id-3|web|"},
                                    QStringList{"S|id-3|web|", "S|id-1|web|", "S|id-2|web|"}}) {
        Models models(snapshotOf(rows));
        // The single top-level row is the root folder, and the sessions are its children.
        const QModelIndex root = models.proxy.index(0, 0);
        QStringList ids;
        for (int row = 0; row < models.proxy.rowCount(root); ++row)
            ids << models.proxy.index(row, 0, root).data(SessionsModel::SessionIdRole).toString();
        QCOMPARE(ids, (QStringList{"id-1", "id-2", "id-3"}));
    }
}

void SessionsModelTest::dropAsksForTheMove_data()
{
    QTest::addColumn<QStringList>("dragged"); // ids, or folder paths below the root
    QTest::addColumn<QString>("target");      // a folder below the root, "" the root
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("sessions");
    QTest::addColumn<QStringList>("folders");

    // Dragging gives two separate lists, session ids and full folder paths; the target is passed
    // on apart from them.
    QTest::newRow("a session into a folder")
        << QStringList{"a"} << "Office" << true << QStringList{"a"} << QStringList{};
    QTest::newRow("a folder into the root") << QStringList{"Lab/inner"} << "" << true
                                            << QStringList{} << QStringList{kRoot + "/Lab/inner"};
    // Lab covers c and Lab/inner, so neither is asked for again; the session a lies outside and
    // remains in the list.
    QTest::newRow("what lies in a dragged folder goes with it")
        << QStringList{"Lab", "c", "Lab/inner", "a"} << "Office" << true << QStringList{"a"}
        << QStringList{kRoot + "/Lab"};
    // "Labs" begins with "Lab" but does not lie below it. The test for being inside must include
    // the separator, or Labs would be left behind.
    QTest::newRow("a folder whose name only begins like a dragged one goes too")
        << QStringList{"Lab", "Labs"} << "Office" << true << QStringList{}
        << QStringList{kRoot + "/Lab", kRoot + "/Labs"};
    QTest::newRow("a folder not into itself")
        << QStringList{"Lab"} << "Lab" << false << QStringList{} << QStringList{};
    // The drop is refused as a whole: a alone could go there, but no part of the request is sent.
    QTest::newRow("a folder not below itself")
        << QStringList{"Lab", "a"} << "Lab/inner" << false << QStringList{} << QStringList{};
    // The "#" marks a session id in place of a folder path.
    QTest::newRow("not onto a session")
        << QStringList{"a"} << "#c" << false << QStringList{} << QStringList{};
}

void SessionsModelTest::dropAsksForTheMove()
{
    QFETCH(QStringList, dragged);
    QFETCH(QString, target);
    QFETCH(bool, accepted);
    QFETCH(QStringList, sessions);
    QFETCH(QStringList, folders);

    Models models(
        snapshotOf({"F|Lab", "F|Lab/inner", "F|Labs", "F|Office", "S|a|srv-1|", "S|c|srv-3|Lab",
                    "S|d|srv-4|Lab/inner", "U|/x/User sessions/broken.vmp|"}));
    QModelIndexList indexes;
    for (const QString &item : dragged) {
        // A name is tried as a session id first and as a folder path second, so ids and folder
        // paths in this test must not coincide.
        const QModelIndex source = models.source.sessionIndex(item).isValid()
                                       ? models.source.sessionIndex(item)
                                       : models.source.folderIndex(item);
        QVERIFY(source.isValid());
        indexes << models.proxy.mapFromSource(source);
    }
    // The root and an unreadable file are never dragged.
    indexes << models.proxy.mapFromSource(models.source.rootIndex())
            << models.proxy.mapFromSource(
                   models.source.unreadableIndex(QStringLiteral("/x/User sessions/broken.vmp")));
    // The caller owns what mimeData() returns, hence the unique_ptr. It is non-null because the
    // indexes include something that can be dragged.
    const std::unique_ptr<QMimeData> data(models.proxy.mimeData(indexes));
    QVERIFY(data);
    const QModelIndex targetIndex = models.proxy.mapFromSource(
        target.startsWith(QLatin1Char('#')) ? models.source.sessionIndex(target.mid(1))
                                            : models.source.folderIndex(target));
    QVERIFY(targetIndex.isValid());

    QSignalSpy requested(&models.source, &SessionsModel::moveRequested);
    QSignalSpy removed(&models.source, &QAbstractItemModel::rowsRemoved);
    // Row and column -1 mean a drop on the target item itself, not between two of its children.
    QCOMPARE(models.proxy.canDropMimeData(data.get(), Qt::MoveAction, -1, -1, targetIndex),
             accepted);
    QCOMPARE(models.proxy.dropMimeData(data.get(), Qt::MoveAction, -1, -1, targetIndex), accepted);
    // Copying is refused even where the move is accepted.
    QVERIFY(!models.proxy.canDropMimeData(data.get(), Qt::CopyAction, -1, -1, targetIndex));
    // An accepted drop asks once, however many items were dragged; a refused one does not ask at
    // all.
    QCOMPARE(requested.count(), accepted ? 1 : 0);
    if (accepted) {
        QCOMPARE(requested.at(0).at(0).toStringList(), sessions);
        QCOMPARE(requested.at(0).at(1).toStringList(), folders);
        // The target arrives as a full path, so "" becomes the root and "Office" becomes the
        // folder below it.
        QCOMPARE(requested.at(0).at(2).toString(), normalizedFolderPath(target));
    }
    // Nothing moved yet: that is the store's to do. A view's removal after the move is refused.
    QVERIFY(!models.proxy.removeRows(0, 1, targetIndex));
    QCOMPARE(removed.count(), 0);
}

// The hosts keep the order in which they are given, unlike sessions, and stand in a folder of
// their own beside the root.
void SessionsModelTest::sshConfigHostsInTheirOrder()
{
    Models models(snapshotOf({"S|a|srv-1|"}));
    QAbstractItemModelTester tester(&models.proxy,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QString folder = QStringLiteral("SSH config");
    // zeta, alpha, mid is deliberately not alphabetical, so sorting by name would show.
    models.source.setSshConfigHosts(folder, QStringLiteral("Hosts of ~/.ssh/config"),
                                    {"zeta", "alpha", "mid"});
    QCOMPARE(dump(models.proxy),
             (QStringList{"User sessions", "  srv-1", "SSH config", "  zeta", "  alpha", "  mid"}));
    // The role tells three kinds of row apart: a host gives its alias, the SSH folder a valid but
    // empty string, and the root no value.
    const QModelIndex host = models.source.sshConfigIndex(QStringLiteral("zeta"));
    QCOMPARE(host.data(SessionsModel::AliasRole).toString(), QStringLiteral("zeta"));
    QCOMPARE(models.source.sshConfigIndex().data(SessionsModel::AliasRole), QVariant(QString()));
    QVERIFY(!models.source.rootIndex().data(SessionsModel::AliasRole).isValid());
    // Hosts can be neither dragged nor dropped on, and the folder takes no drops, so sessions
    // cannot be moved into it.
    QVERIFY(!(host.flags() & (Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled)));
    QVERIFY(!(models.source.sshConfigIndex().flags() & Qt::ItemIsDropEnabled));

    const QPersistentModelIndex kept(models.proxy.mapFromSource(host));
    QSignalSpy reset(&models.source, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&models.source, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&models.source, &QAbstractItemModel::rowsInserted);
    // From zeta, alpha, mid to alpha, new, zeta: mid is removed and new inserted, one signal each.
    // The other two swap places without being removed, so the index held on zeta survives.
    models.source.setSshConfigHosts(folder, QStringLiteral("Hosts of ~/.ssh/config"),
                                    {"alpha", "new", "zeta"});
    QCOMPARE(dump(models.proxy),
             (QStringList{"User sessions", "  srv-1", "SSH config", "  alpha", "  new", "  zeta"}));
    QCOMPARE(reset.count(), 0);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(kept.data(SessionsModel::AliasRole).toString(), QStringLiteral("zeta"));

    // Set for one host by its alias, apart from the list of hosts.
    models.source.setSshHostToolTip(QStringLiteral("new"), QStringLiteral("new.example:22"));
    QCOMPARE(models.source.sshConfigIndex(QStringLiteral("new")).data(Qt::ToolTipRole).toString(),
             QStringLiteral("new.example:22"));

    // The folder shows while searching only with a match; the root always.
    models.proxy.setFilterText(QStringLiteral("alp"));
    QCOMPARE(dump(models.proxy), (QStringList{"User sessions", "SSH config", "  alpha"}));
    models.proxy.setFilterText(QStringLiteral("nowhere"));
    QCOMPARE(dump(models.proxy), (QStringList{"User sessions"}));
    // The filter is cleared first, so that the folder's absence below comes from the empty list
    // and not from the search.
    models.proxy.setFilterText(QString());

    // An empty list takes away the folder itself, and its index becomes invalid.
    models.source.setSshConfigHosts(folder, QString(), {});
    QCOMPARE(dump(models.proxy), (QStringList{"User sessions", "  srv-1"}));
    QVERIFY(!models.source.sshConfigIndex().isValid());
}

void SessionsModelTest::parentFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("parent");

    // The parent is what stands before the last separator: "User sessions/A/B" gives "User
    // sessions/A".
    QTest::newRow("below the root") << "User sessions/A"
                                    << "User sessions";
    QTest::newRow("nested") << "User sessions/A/B"
                            << "User sessions/A";
    // Without a separator there is nothing to cut off, and the root is the answer.
    QTest::newRow("no separator") << "A"
                                  << "User sessions";
    // The separator at position 0 leaves an empty front part, which must also become the root and
    // not an empty path.
    QTest::newRow("separator at the start") << "/A"
                                            << "User sessions";
    QTest::newRow("empty") << ""
                           << "User sessions";
}

void SessionsModelTest::parentFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, parent);
    QCOMPARE(parentFolderPath(path), parent);
}

QTEST_MAIN(SessionsModelTest)
#include "tst_sessionsmodel.moc"
