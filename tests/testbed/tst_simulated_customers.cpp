// The simulated routers' customers, driven through simulated time: the cards
// they use, as the application reads them over the wire, and the sales a
// sales point books from that evidence.
#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/routeros_time.h"
#include "features/accounting/accounting_repository.h"
#include "features/accounting/voucher_sales_reconciliation_service.h"
#include "testbed/routeros/simulated_customers.h"

#include "support/router_test_rig.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <QtTest>

// Records are built with only the fields a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace corvane;
using test::RouterTestRig;
using test::run;
using Row = testbed::RouterMenuStore::Row;

namespace {

const QString kRouterId = QStringLiteral("router-1");
// A card of ten minutes' uptime, valid a day.
const QString kProfile = QStringLiteral("Ten-Minutes");
constexpr qint64 kUptimeLimit = 600;

// What the application writes for a batch: the profile with its limitation
// (on v7, its package starting at the first log-in or when assigned), then
// each card with the profile.
QStringList makeBatch(testbed::RouterMenuStore &store, int count, const QString &startsWhen = QString())
{
    const bool v6 = store.isV6();
    const QString root = v6 ? QStringLiteral("/tool/user-manager") : QStringLiteral("/user-manager");
    Row profile{{"name", kProfile}, {"validity", "1d"}, {"price", "1000"}};
    if (!startsWhen.isEmpty())
        profile.insert("starts-when", startsWhen);
    Row limitation{{"name", kProfile + "-limit"}, {"uptime-limit", "10m"}};
    if (v6) {
        profile.insert("owner", store.customer());
        limitation.insert("owner", store.customer());
    }
    [&] {
        QVERIFY(!store.add(root + "/profile", profile, nullptr));
        QVERIFY(!store.add(root + (v6 ? "/profile/limitation" : "/limitation"), limitation, nullptr));
        QVERIFY(!store.add(root + (v6 ? "/profile/profile-limitation" : "/profile-limitation"),
                           {{"profile", kProfile}, {"limitation", kProfile + "-limit"}}, nullptr));
    }();
    QStringList names;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("sp%1").arg(i, 3, 10, QLatin1Char('0'));
        names.append(name);
        if (v6) {
            store.add(store.userMenu(), {{"customer", store.customer()}, {"username", name}, {"password", "1"}},
                      nullptr);
            store.command(store.userMenu() + "/create-and-activate-profile",
                          {{"customer", store.customer()}, {"profile", kProfile}, {"numbers", name}}, nullptr);
        } else {
            store.add(store.userMenu(), {{"name", name}, {"password", "1"}}, nullptr);
            store.add(root + "/user-profile", {{"user", name}, {"profile", kProfile}}, nullptr);
        }
    }
    return names;
}

qint64 seconds(const RouterRow &row, const char *key)
{
    return testbed::RouterMenuStore::durationSeconds(row.text(QLatin1String(key)));
}

qint64 number(const RouterRow &row, const char *key)
{
    return row.text(QLatin1String(key)).toLongLong();
}

// The simulated router of the rig, and the application's client to it.
testbed::RouterMenuStore &storeOf(RouterTestRig &rig)
{
    return rig.kind() == RouterTestRig::Kind::Api ? rig.apiRouter().store() : rig.restRouter().store();
}

std::unique_ptr<RouterOsClient> clientOf(RouterTestRig &rig)
{
    if (rig.kind() == RouterTestRig::Kind::Api)
        return rig.apiClient();
    return rig.restClient();
}

// Books on a real database file with one sales point, the batch handed to it.
struct Books
{
    explicit Books(const QStringList &batch)
    {
        db->setNamespace(QStringLiteral("ws"));
        point = run(repo->createSalesPoint({.currencyCode = QStringLiteral("YER"),
                                            .decimalDigits = 0,
                                            .defaultCommissionBasisPoints = 1000,
                                            .name = QStringLiteral("Shop")}));
        run(repo->registerVoucherBatch({.batchTag = QStringLiteral("b1"),
                                        .commissionBasisPoints = 1000,
                                        .profileName = kProfile,
                                        .routerId = kRouterId,
                                        .salesPointId = point.id,
                                        .unitPrice = Money(1000, QStringLiteral("YER"), 0),
                                        .usernames = batch}));
    }
    // Opens the point as its screen does: the cards that show use are booked.
    VoucherSalesReconciliationResult open(RouterOsClient &client)
    {
        SalesPointAutoReconciliationService service(&client, repo.get(), kRouterId, point.id);
        return run(service.reconcile());
    }
    QStringList soldCards()
    {
        QStringList sold;
        for (const VoucherSale &sale : run(repo->loadVoucherSales()))
            sold.append(sale.username);
        sold.sort();
        return sold;
    }

    QTemporaryDir dir;
    std::shared_ptr<LocalAppDatabase> db =
        LocalAppDatabase::openNow(dir.filePath(QStringLiteral("books.sqlite3")), std::make_shared<SystemClock>());
    AppDataEvents events;
    std::shared_ptr<AccountingRepository> repo = std::make_shared<AccountingRepository>(
        [db = db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return db; }, &events,
        std::make_shared<SystemClock>());
    SalesPoint point;
};

} // namespace

Q_DECLARE_METATYPE(RouterTestRig::Kind)

class TestSimulatedCustomers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cardsSellOverSimulatedTime_data()
    {
        QTest::addColumn<RouterTestRig::Kind>("kind");
        QTest::addColumn<QString>("startsWhen");
        QTest::newRow("RouterOS v6 over the API") << RouterTestRig::Kind::Api << QString();
        QTest::newRow("RouterOS v7 over REST, starts at first log-in") << RouterTestRig::Kind::Rest << "first-auth";
        QTest::newRow("RouterOS v7 over REST, starts when assigned") << RouterTestRig::Kind::Rest << "assigned";
    }
    // Thirty simulated minutes of two customers a minute on a router with a
    // batch of ten-minute cards handed to a sales point, the operator closing
    // the open sessions now and then: sessions come and go, a card never
    // holds two at once, their counters agree with the cards', a card is used
    // up at its limit, and opening the point books every card that was used,
    // whether its package started at the first log-in or when assigned, its
    // customer logged off or not.
    void cardsSellOverSimulatedTime()
    {
        QFETCH(RouterTestRig::Kind, kind);
        QFETCH(QString, startsWhen);
        const bool startsWhenAssigned = startsWhen == QLatin1String("assigned");
        RouterTestRig rig(kind);
        CORVANE_SIMULATED_ONLY(rig);
        const bool v6 = kind == RouterTestRig::Kind::Api;
        testbed::RouterMenuStore &store = storeOf(rig);
        const std::unique_ptr<RouterOsClient> client = clientOf(rig);

        const QStringList batch = makeBatch(store, 60, startsWhen);
        Books books(batch);

        const auto activeRows = [&store] {
            const QList<Row> &rows = store.rows(store.sessionMenu());
            return int(
                std::count_if(rows.begin(), rows.end(), [](const Row &r) { return r.value("active") == "true"; }));
        };
        const int activeBefore = activeRows();
        // The simulated clock starts now, as the cards were handed out now.
        QDateTime clock = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        testbed::SimulatedCustomers customers(store, {.perMinute = 2, .seed = 42}, [&clock] { return clock; });
        customers.step();
        for (int minute = 0; minute < 30; ++minute) {
            clock = clock.addSecs(60);
            customers.step();
            if (minute == 14) {
                for (const Row &session : QList<Row>(store.rows(store.sessionMenu()))) {
                    if (session.value("active") == "true" && batch.contains(session.value("user")))
                        QVERIFY(!store.command(store.sessionMenu() + "/close-session", {{".id", session.value(".id")}},
                                               nullptr));
                }
            }
        }
        const testbed::SimulatedCustomers::Tally tally = customers.tally();
        const QStringList used = customers.cardsUsed();
        QVERIFY2(tally.cardsUsed >= 10 && tally.sessionsEnded >= 10 && tally.cardsUsedUp >= 3,
                 qPrintable(QStringLiteral("%1 used, %2 ended, %3 used up")
                                .arg(tally.cardsUsed)
                                .arg(tally.sessionsEnded)
                                .arg(tally.cardsUsedUp)));
        QVERIFY(tally.sessionsStarted > tally.cardsUsed);     // some cards logged in again
        QVERIFY(tally.sessionsStarted > tally.sessionsEnded); // some sessions are still open
        QCOMPARE(int(used.size()), tally.cardsUsed);
        for (const QString &name : used)
            QVERIFY2(batch.contains(name), qPrintable(name)); // the seeded cards were all used before

        // What the application reads over the wire.
        const QList<RouterRow> sessions = run(client->list(QStringLiteral("/user-manager/session")));
        const QList<RouterRow> users = run(client->list(QStringLiteral("/user-manager/user")));
        QList<RouterRow> assignments;
        if (!v6)
            assignments = run(client->list(QStringLiteral("/user-manager/user-profile")));
        int open = 0;
        // What counts as sold: every card with a session, open or closed.
        QStringList evidence;
        for (const QString &name : batch) {
            qint64 uptime = 0, download = 0, upload = 0;
            bool active = false;
            int count = 0;
            QList<std::pair<Timestamp, Timestamp>> spans;
            for (const RouterRow &s : sessions) {
                if (s.text("user") != name)
                    continue;
                ++count;
                const qint64 sessionUptime = seconds(s, "uptime");
                QVERIFY(sessionUptime > 0);
                QVERIFY(number(s, "download") > 0 && number(s, "upload") > 0);
                const auto started = parseRouterOsTime(s.text(v6 ? "from-time" : "started"));
                QVERIFY(started);
                // One session at a time: each starts at or after the end of the one before.
                for (const auto &[from, to] : std::as_const(spans))
                    QVERIFY2(!(*started < to) || !(from < started->addSeconds(sessionUptime)),
                             qPrintable(name + QStringLiteral(" holds two sessions at ") + started->toIso8601()));
                spans.append({*started, started->addSeconds(sessionUptime)});
                if (s.text("active") == "true") {
                    active = true;
                    QVERIFY(s.text(v6 ? "till-time" : "ended").isEmpty());
                    QCOMPARE(started->addSeconds(sessionUptime).toIso8601(),
                             Timestamp::fromMilliseconds(clock.toMSecsSinceEpoch()).toIso8601());
                } else {
                    const auto ended = parseRouterOsTime(s.text(v6 ? "till-time" : "ended"));
                    QVERIFY(ended);
                    QCOMPARE(started->addSeconds(sessionUptime).toIso8601(), ended->toIso8601());
                    QVERIFY(!s.text("terminate-cause").isEmpty());
                }
                uptime += sessionUptime;
                download += number(s, "download");
                upload += number(s, "upload");
            }
            open += active ? 1 : 0;
            if (count > 0)
                evidence.append(name);
            QCOMPARE(count > 0, used.contains(name));
            QVERIFY2(uptime <= kUptimeLimit, qPrintable(name));
            const bool usedUp = uptime == kUptimeLimit;
            RouterRow user;
            for (const RouterRow &u : users) {
                if (u.text(v6 ? "username" : "name") == name)
                    user = u;
            }
            if (v6) {
                // The card's counters are its sessions'; its profile goes at the limit.
                QCOMPARE(seconds(user, "uptime-used"), uptime);
                QCOMPARE(number(user, "download-used"), download);
                QCOMPARE(number(user, "upload-used"), upload);
                QCOMPARE(user.text("active") == "true", active);
                QCOMPARE(user.text("actual-profile"), usedUp ? QString() : kProfile);
                QCOMPARE(user.text("last-seen").isEmpty(), count == 0);
            } else {
                RouterRow assignment;
                for (const RouterRow &a : assignments) {
                    if (a.text("user") == name)
                        assignment = a;
                }
                const QString state = count == 0 ? (startsWhenAssigned ? "running" : "waiting")
                                      : usedUp   ? "used"
                                      : active   ? "running-active"
                                                 : "running";
                QCOMPARE(assignment.text("state"), state);
                QCOMPARE(assignment.text("start-time").isEmpty(), count == 0 && !startsWhenAssigned);
            }
        }
        QVERIFY(open > 0);
        // Seeded cards in use logged in again as well.
        QCOMPARE(activeRows(), activeBefore + tally.sessionsStarted - tally.sessionsEnded);

        // Opening the sales point books the cards that show use, and only them.
        const VoucherSalesReconciliationResult result = books.open(*client);
        QVERIFY2(result.warnings.isEmpty(), qPrintable(result.warnings.join(QLatin1Char('\n'))));
        QCOMPARE(result.createdSales, int(evidence.size()));
        QVERIFY(evidence.size() >= 10);
        evidence.sort();
        QCOMPARE(books.soldCards(), evidence);
    }

    // A batch of twelve handed to a point and used at one customer a minute,
    // the point opened now and then: once every card was used, every card is
    // booked, once, whatever its package's start and however long ago its
    // customer logged off.
    void aUsedBatchIsBookedWhole_data() { cardsSellOverSimulatedTime_data(); }
    void aUsedBatchIsBookedWhole()
    {
        QFETCH(RouterTestRig::Kind, kind);
        QFETCH(QString, startsWhen);
        RouterTestRig rig(kind);
        CORVANE_SIMULATED_ONLY(rig);
        testbed::RouterMenuStore &store = storeOf(rig);
        const std::unique_ptr<RouterOsClient> client = clientOf(rig);
        QStringList batch = makeBatch(store, 12, startsWhen);
        Books books(batch);
        QDateTime clock = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        testbed::SimulatedCustomers customers(store, {.perMinute = 1, .seed = 11}, [&clock] { return clock; });
        customers.step();
        int booked = 0;
        for (int minute = 1; customers.cardsUsed().size() < batch.size(); ++minute) {
            QVERIFY2(minute < 240, qPrintable(customers.cardsUsed().join(QLatin1Char(','))));
            clock = clock.addSecs(60);
            customers.step();
            if (minute % 10 == 0)
                booked += books.open(*client).createdSales;
        }
        const VoucherSalesReconciliationResult last = books.open(*client);
        QVERIFY2(last.warnings.isEmpty(), qPrintable(last.warnings.join(QLatin1Char('\n'))));
        QCOMPARE(booked + last.createdSales, int(batch.size()));
        batch.sort();
        QCOMPARE(books.soldCards(), batch);
    }

    // A card holds one session at a time: a customer whose session the
    // operator closed logs in again only after that session's end, even
    // when the next arrival was due before the close was seen.
    void aClosedSessionEndsBeforeTheNextStarts()
    {
        testbed::RouterMenuStore store(false);
        store.seed(0);
        const QString card = makeBatch(store, 1, QStringLiteral("first-auth")).first();
        QDateTime clock = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate);
        testbed::SimulatedCustomers customers(store, {.perMinute = 30, .seed = 9}, [&clock] { return clock; });
        customers.step();
        int closed = 0;
        for (int minute = 0; minute < 40; ++minute) {
            clock = clock.addSecs(60);
            customers.step();
            for (const Row &session : QList<Row>(store.rows(store.sessionMenu()))) {
                if (session.value("active") == "true") {
                    QVERIFY(!store.command(store.sessionMenu() + "/close-session", {{".id", session.value(".id")}},
                                           nullptr));
                    ++closed;
                }
            }
        }
        customers.step(); // the last closes are seen
        QVERIFY(closed >= 5);
        QList<std::pair<QDateTime, QDateTime>> spans;
        for (const Row &session : store.rows(store.sessionMenu())) {
            QCOMPARE(session.value("user"), card);
            const QDateTime start = QDateTime::fromString(session.value("started"), "yyyy-MM-dd HH:mm:ss");
            const QDateTime end = QDateTime::fromString(session.value("ended"), "yyyy-MM-dd HH:mm:ss");
            QVERIFY(start.isValid() && end.isValid());
            for (const auto &[from, to] : std::as_const(spans))
                QVERIFY2(start >= to || end <= from, qPrintable(session.value("started")));
            spans.append({start, end});
        }
    }

    // The same seed and clock give the same customers; another seed others.
    void theSeedDecides()
    {
        const auto runWith = [](quint32 seed, int stepSeconds) {
            testbed::RouterMenuStore store(false);
            makeBatch(store, 20);
            QDateTime clock = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate);
            testbed::SimulatedCustomers customers(store, {.perMinute = 2, .seed = seed}, [&clock] { return clock; });
            customers.step();
            // Steps of any length: what happens follows from the times alone.
            while (clock.time().hour() < 11) {
                clock = clock.addSecs(stepSeconds);
                customers.step();
            }
            return customers.cardsUsed().join(QLatin1Char(',')) + QLatin1Char('/') +
                   QString::number(customers.tally().sessionsStarted);
        };
        const QString first = runWith(5, 30);
        QVERIFY(first.size() > 10);
        QCOMPARE(runWith(5, 30), first);
        QCOMPARE(runWith(5, 4), first);
        QVERIFY(runWith(6, 30) != first);
    }

    // With no unused card, customers log in again with the cards in use
    // before: sessions come and go until the profiles' limits are reached;
    // a router without cards sees no one.
    void cardsInUseLogInAgain()
    {
        testbed::RouterMenuStore store(true);
        QDateTime clock = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        testbed::SimulatedCustomers customers(store, {.perMinute = 4, .seed = 3}, [&clock] { return clock; });
        QHash<QString, Row> before;
        for (const Row &user : store.rows(store.userMenu()))
            before.insert(user.value("username"), user);
        for (int minute = 0; minute < 30; ++minute) {
            clock = clock.addSecs(60);
            customers.step();
        }
        QCOMPARE(customers.tally().cardsUsed, 0);
        QVERIFY(customers.tally().sessionsStarted >= 60);
        QSet<QString> loggedIn;
        for (const Row &session : store.rows(store.sessionMenu())) {
            if (session.value("nas-port").toInt() >= 1000)
                loggedIn.insert(session.value("user"));
        }
        int grown = 0;
        for (const QString &name : std::as_const(loggedIn)) {
            const Row was = before.value(name);
            const Row now = *store.find(store.userMenu(), name);
            QVERIFY2(!was.value("actual-profile").isEmpty() && was.value("disabled") == "false", qPrintable(name));
            QVERIFY(testbed::RouterMenuStore::durationSeconds(now.value("uptime-used")) >
                    testbed::RouterMenuStore::durationSeconds(was.value("uptime-used")));
            grown += now.value("download-used").toLongLong() > was.value("download-used").toLongLong() ? 1 : 0;
        }
        QVERIFY(grown >= 30);
        // Cards whose limits were reached lost their profile, and only they.
        int usedUp = 0;
        for (const Row &now : store.rows(store.userMenu())) {
            const bool lost = !before.value(now.value("username")).value("actual-profile").isEmpty() &&
                              now.value("actual-profile").isEmpty();
            usedUp += lost ? 1 : 0;
        }
        QVERIFY(usedUp >= 5);
        QCOMPARE(customers.tally().cardsUsedUp, usedUp);

        store.seed(0);
        testbed::SimulatedCustomers none(store, {.perMinute = 10, .seed = 1}, [&clock] { return clock; });
        for (int minute = 0; minute < 10; ++minute) {
            clock = clock.addSecs(60);
            none.step();
        }
        QCOMPARE(none.tally().sessionsStarted, 0);
        QVERIFY(store.rows(store.sessionMenu()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSimulatedCustomers)
#include "tst_simulated_customers.moc"
