#include "testbed/routeros/router_menu_store.h"

#include <QtTest>

using corvane::testbed::RouterMenuStore;

namespace {

const QString kUsers = QStringLiteral("/user-manager/user");

QString idOf(const RouterMenuStore &store, const QString &id)
{
    const auto row = store.find(kUsers, id);
    return row ? row->value(QStringLiteral(".id")) : QString();
}

} // namespace

// Lookups by ".id" or name stay right while rows are renamed, added after a
// lookup, share a name and go: the store finds rows through an index that
// every change keeps up to date.
class RouterMenuStoreTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void renamedRowsAreFoundByTheirNewNameOnly()
    {
        RouterMenuStore store(false);
        store.seed(50);
        QString first;
        QVERIFY(!store.add(kUsers, {{"name", "card-a"}, {"password", "1"}}, &first));
        QCOMPARE(idOf(store, QStringLiteral("card-a")), first); // indexed by the lookup

        QVERIFY(!store.set(kUsers, first, {{"name", "card-b"}}));
        QVERIFY(!store.find(kUsers, QStringLiteral("card-a")));
        QCOMPARE(idOf(store, QStringLiteral("card-b")), first);
        // The old name is free again, the new one taken.
        QString second;
        QVERIFY(!store.add(kUsers, {{"name", "card-a"}, {"password", "1"}}, &second));
        QCOMPARE(idOf(store, QStringLiteral("card-a")), second);
        QVERIFY(store.add(kUsers, {{"name", "card-b"}, {"password", "1"}}, nullptr));

        // A name set by the router itself on a row indexed before.
        QVERIFY(store.setRowFields(kUsers, second, {{"name", "card-c"}}));
        QVERIFY(!store.find(kUsers, QStringLiteral("card-a")));
        QCOMPARE(idOf(store, QStringLiteral("card-c")), second);

        // Rows removed: positions move, lookups still land on the right rows.
        QVERIFY(!store.remove(kUsers, store.rows(kUsers).first().value(QStringLiteral(".id"))));
        QCOMPARE(idOf(store, QStringLiteral("card-b")), first);
        QCOMPARE(idOf(store, second), second);
        QVERIFY(!store.find(kUsers, QStringLiteral("card-z")));
    }

    // Two rows with one name: the first holds it; when it is renamed the
    // name passes to the other, and back when a row before both takes it.
    void aSharedNamePassesToTheNextRow()
    {
        RouterMenuStore store(false);
        store.seed(10);
        const QString early = store.rows(kUsers).at(2).value(QStringLiteral(".id"));
        const QString late = store.rows(kUsers).at(7).value(QStringLiteral(".id"));
        const QString earliest = store.rows(kUsers).at(0).value(QStringLiteral(".id"));
        QVERIFY(store.find(kUsers, early)); // the menu is indexed
        QVERIFY(store.setRowFields(kUsers, late, {{"name", "shared"}}));
        QVERIFY(store.setRowFields(kUsers, early, {{"name", "shared"}}));
        QCOMPARE(idOf(store, QStringLiteral("shared")), early);
        QVERIFY(store.setRowFields(kUsers, early, {{"name", "alone"}}));
        QCOMPARE(idOf(store, QStringLiteral("shared")), late);
        QCOMPARE(idOf(store, QStringLiteral("alone")), early);
        QVERIFY(store.setRowFields(kUsers, earliest, {{"name", "shared"}}));
        QCOMPARE(idOf(store, QStringLiteral("shared")), earliest);
        QVERIFY(store.setRowFields(kUsers, late, {{"name", "gone"}}));
        QCOMPARE(idOf(store, QStringLiteral("shared")), earliest);
    }

    // A rule placed before another moves every row below it down a place.
    void rowsPlacedBeforeOthersKeepEveryLookupRight()
    {
        RouterMenuStore store(false);
        store.seed(0);
        const QString filter = QStringLiteral("/ip/firewall/filter");
        const QList<RouterMenuStore::Row> before = store.rows(filter);
        QVERIFY(before.size() >= 3);
        const QString id = QStringLiteral(".id");
        QVERIFY(store.find(filter, before.last().value(id))); // the menu is indexed
        QString placed;
        QVERIFY(!store.add(filter, {{"chain", "input"}, {"action", "accept"}, {"place-before", before.at(1).value(id)}},
                           &placed));
        QCOMPARE(store.rows(filter).at(1).value(id), placed);
        QCOMPARE(store.find(filter, placed)->value(id), placed);
        for (const RouterMenuStore::Row &row : before)
            QCOMPARE(store.find(filter, row.value(id))->value(id), row.value(id));
        QVERIFY(!store.remove(filter, before.last().value(id)));
        QVERIFY(!store.find(filter, before.last().value(id)));
        QVERIFY(!store.remove(filter, placed));
    }

    // A batch of adds finds each new name free and refuses it the second time.
    void manyAddsThenDuplicates()
    {
        RouterMenuStore store(true);
        store.seed(0);
        const QString users = store.userMenu();
        for (int i = 0; i < 3000; ++i)
            QVERIFY(!store.add(users, {{"customer", "admin"}, {"username", QString::number(100000 + i)}}, nullptr));
        for (const int i : {0, 1499, 2999})
            QVERIFY(store.add(users, {{"customer", "admin"}, {"username", QString::number(100000 + i)}}, nullptr));
        QCOMPARE(store.userCount(), 3000);
    }

    // A query holding a long "any of these names" run answers as its words
    // read one by one would, whatever stands before or after the run.
    void anyOfRunsAnswerAsTheirWords_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("run alone") << QStringList() << QStringList();
        QTest::newRow("a bound before") << QStringList{">n=20", "-n", "#|"} << QStringList();
        QTest::newRow("a bound after") << QStringList() << QStringList{"<n=30"};
        QTest::newRow("after takes the run's value") << QStringList() << QStringList{"#!"};
        QTest::newRow("after joins the run's value") << QStringList() << QStringList{"n=5", "#|"};
    }
    void anyOfRunsAnswerAsTheirWords()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        RouterMenuStore store(false);
        store.seed(0);
        const QString menu = QStringLiteral("/user-manager/session");
        for (int i = 0; i < 40; ++i) {
            RouterMenuStore::Row row{{"user", QStringLiteral("u%1").arg(i % 10)}};
            if (i % 7)
                row.insert("n", QString::number(i));
            store.insertRow(menu, row);
        }
        QStringList words = before;
        words += QStringList{"user=u1", "user=u3", "#|", "user=u4", "#|"};
        words += after;
        QStringList expected;
        for (const RouterMenuStore::Row &row : store.rows(menu))
            if (RouterMenuStore::matchesQuery(row, words))
                expected.append(row.value(".id"));
        QStringList found;
        for (const RouterMenuStore::Row &row : store.printWhere(menu, {}, words))
            found.append(row.value(".id"));
        QCOMPARE(found, expected);
        QVERIFY(!found.isEmpty());
    }
};

QTEST_GUILESS_MAIN(RouterMenuStoreTest)
#include "tst_router_menu_store.moc"
