/*
 * Runs voucher reconciliation end to end: a simulated router supplies cards, sessions and package
 * assignments, and the service turns signs of use into sales in a real database. A case builds a
 * Scenario, writes rows straight into the router's store, hands cards out to a sales point,
 * reconciles, and compares sales, stock states and warnings. Cards must be handed out before
 * reconciling, because only the point's stock is looked up. Some cases add an AccountingController
 * over the same repository and event object to reverse a sale, put its card back on sale, or watch
 * the flags while a check is under way.
 */
#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/routeros_time.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/voucher_sales_reconciliation_service.h"
#include "testbed/routeros/simulated_customers.h"

#include "support/router_test_rig.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Records are built with only the fields a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace corvane;
using test::RouterTestRig;
using test::run;

namespace {

// The router whose stock the cases reconcile. The service is given the same id with blanks round
// it, so changing one means changing the other.
const QString kRouterId = QStringLiteral("router-1");

// A time as the router prints it: v6 (and v7 before 7.10) month/day/year, v7.10+ ISO.
QString routerTime(Timestamp t, bool legacyForm)
{
    // Router times carry no zone, so they are written in UTC. Fractions of a second are lost here,
    // which matters wherever a test compares the time read back.
    const QDateTime dt = t.toUtc().toDateTime();
    if (!legacyForm)
        return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Lower-case English names from a fixed table keep the text independent of the machine's
    // language. The month counts from 1 and the table from 0, so June, month 6, takes entry 5 and
    // gives "jun/02/2024 08:00:00".
    static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    return QString::fromLatin1(months[dt.date().month() - 1]) + dt.toString(QStringLiteral("/dd/yyyy HH:mm:ss"));
}

// Books on a real database file, and a router reached over loopback.
struct Scenario
{
    // The kind decides everything version dependent: Api stands for RouterOS v6, Rest for v7. The
    // rig has to exist before the body asks it for a client.
    explicit Scenario(RouterTestRig::Kind kind)
        : rig(kind)
    {
        // Set before a test can call the repository, so that all its books land in one namespace.
        db->setNamespace(QStringLiteral("ws"));
        if (kind == RouterTestRig::Kind::Api)
            client = rig.apiClient();
        else
            client = rig.restClient();
    }

    bool v6() const { return rig.kind() == RouterTestRig::Kind::Api; }
    // Rows written here bypass the client, so a test can change the router's state between two
    // reads, even after the client has been closed.
    testbed::RouterMenuStore &store() { return v6() ? rig.apiRouter().store() : rig.restRouter().store(); }
    QString root() const { return v6() ? QStringLiteral("/tool/user-manager") : QStringLiteral("/user-manager"); }

    // A card the router knows; its use is scripted by the test.
    void addUser(const QString &name, testbed::RouterMenuStore::Row fields = {})
    {
        // v6 keeps the card's name under "username", v7 under "name"; a row with the wrong key
        // would not match any card.
        fields.insert(v6() ? QStringLiteral("username") : QStringLiteral("name"), name);
        fields.insert(QStringLiteral("disabled"), QStringLiteral("false"));
        store().insertRow(root() + QStringLiteral("/user"), fields);
    }
    // Adds an open session and returns its row id, which a test needs to close or remove that
    // session later. Closed sessions are inserted by hand, as they also need an end time.
    QString addSession(const QString &name, Timestamp started)
    {
        return store().insertRow(
            root() + QStringLiteral("/session"),
            {{QStringLiteral("user"), name},
             {QStringLiteral("active"), QStringLiteral("true")},
             {v6() ? QStringLiteral("from-time") : QStringLiteral("started"), routerTime(started, v6())}});
    }
    // Adds a v7 package assignment; the menu path is fixed, so it has no use on v6. The user need
    // not exist, and the time form is chosen by the caller because v7 itself has printed both.
    void addAssignment(const QString &name, const QString &state, std::optional<Timestamp> start, bool legacyForm)
    {
        testbed::RouterMenuStore::Row row{{QStringLiteral("user"), name},
                                          {QStringLiteral("profile"), QStringLiteral("1-Day")},
                                          {QStringLiteral("state"), state}};
        // Without a start the field is left out altogether, as for a package still waiting for its
        // first use.
        if (start)
            row.insert(QStringLiteral("start-time"), routerTime(*start, legacyForm));
        store().insertRow(QStringLiteral("/user-manager/user-profile"), row);
    }

    // The currency and its zero decimal digits match the price used in handOut, so an amount of
    // 1000 means 1000 whole units.
    SalesPoint point()
    {
        return run(repo->createSalesPoint({.currencyCode = QStringLiteral("YER"),
                                           .decimalDigits = 0,
                                           .defaultCommissionBasisPoints = 1000,
                                           .name = QStringLiteral("Shop")}));
    }
    // Registers the cards as stock of the point, which also fixes the hand-out time that later use
    // is measured against. At 1000 basis points the commission is 10 percent, 100 on a price of
    // 1000.
    void handOut(const SalesPoint &p, const QStringList &names, const QString &routerId = kRouterId)
    {
        // The tag contains the router id, so batches for two routers in one test differ, while a
        // second batch for the same router repeats the tag.
        run(repo->registerVoucherBatch({.batchTag = QStringLiteral("b-") + routerId,
                                        .comment = {},
                                        .commissionBasisPoints = 1000,
                                        .profileName = QStringLiteral("1-Day"),
                                        .routerId = routerId,
                                        .routerLabel = {},
                                        .salesPointId = p.id,
                                        .unitPrice = Money(1000, QStringLiteral("YER"), 0),
                                        .usernames = names}));
    }
    // The states of this router's cards by user name (another router may hold
    // a card of the same name).
    QHash<QString, VoucherStockState> states()
    {
        QHash<QString, VoucherStockState> out;
        for (const VoucherStockItem &item : run(repo->loadVoucherStock(kRouterId)))
            out.insert(item.username, item.state);
        return out;
    }
    // Builds a new service for each run, so nothing remembered in the object can hide a double
    // booking; a repeated run has only the database and the router to go by.
    VoucherSalesReconciliationResult reconcile(const SalesPoint &p)
    {
        // The blanks round the id are deliberate: the cards were registered under "router-1", so
        // the sales the tests expect appear only if the id is trimmed.
        SalesPointAutoReconciliationService service(client.get(), repo.get(), QStringLiteral(" router-1 "), p.id);
        return run(service.reconcile());
    }

    // Members are built in this order and destroyed in reverse. The repository goes before the
    // events and database it uses, the database before the directory that holds its file, and the
    // client before the router it talks to.
    RouterTestRig rig;
    std::shared_ptr<RouterOsClient> client;
    QTemporaryDir dir;
    // Reads dir, so it has to stay declared after it. The file is new for each Scenario and no
    // books pass from one case to the next.
    std::shared_ptr<LocalAppDatabase> db =
        LocalAppDatabase::openNow(dir.filePath(QStringLiteral("books.sqlite3")), std::make_shared<SystemClock>());
    // The repository keeps the address of this object, and the tests spy on it to count change
    // signals.
    AppDataEvents events;
    // The repository asks for its database through a coroutine. This one hands back the database
    // already open, and its captured copy of the pointer keeps that database alive as long as the
    // repository holds the function.
    std::shared_ptr<AccountingRepository> repo = std::make_shared<AccountingRepository>(
        [db = db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return db; }, &events,
        std::make_shared<SystemClock>());
};

} // namespace

// Lets the enum travel through a test table as a column. The macro must stand outside any
// namespace, hence its place after the anonymous one closes.
Q_DECLARE_METATYPE(RouterTestRig::Kind)

class TestVoucherSalesReconciliation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Also serves as the table for the re-arm test, so a row added here runs both tests.
    void booksExactlyTheUsedCards_data()
    {
        QTest::addColumn<RouterTestRig::Kind>("kind");
        QTest::newRow("RouterOS v6 over the API") << RouterTestRig::Kind::Api;
        QTest::newRow("RouterOS v7 over REST") << RouterTestRig::Kind::Rest;
    }
    void booksExactlyTheUsedCards()
    {
        QFETCH(RouterTestRig::Kind, kind);
        Scenario s(kind);
        CORVANE_SIMULATED_ONLY(s.rig);
        const Timestamp now = Timestamp::nowUtc();
        // Two days lies far beyond the few minutes of slack that the detector allows before the
        // hand-out.
        const Timestamp twoDaysAgo = now.addSeconds(-2 * 86400);
        const SalesPoint p = s.point();
        if (s.v6()) {
            // Times in RouterOS v6's own month/day/year form.
            s.addUser(QStringLiteral("acc-used"), {{QStringLiteral("uptime-used"), QStringLiteral("5m")},
                                                   {QStringLiteral("last-seen"), routerTime(now, true)}});
            // No use on the user row: only the open session added further down can show that this
            // card was used.
            s.addUser(QStringLiteral("acc-live"));
            s.addUser(QStringLiteral("acc-idle"), {{QStringLiteral("uptime-used"), QStringLiteral("0s")},
                                                   {QStringLiteral("last-seen"), QStringLiteral("never")}});
            // Used two days before it was handed out: an earlier life of the card.
            s.addUser(QStringLiteral("acc-old"), {{QStringLiteral("uptime-used"), QStringLiteral("1h")},
                                                  {QStringLiteral("last-seen"), routerTime(twoDaysAgo, true)}});
        } else {
            // On v7 the user rows carry no sign of use; it comes from the assignments and from the
            // one session. acc-inactive gets an assignment but no user row.
            for (const char *name : {"acc-used", "acc-live", "acc-idle", "acc-old"})
                s.addUser(QString::fromLatin1(name));
            s.addAssignment(QStringLiteral("acc-used"), QStringLiteral("used"), now, true);
            s.addAssignment(QStringLiteral("acc-idle"), QStringLiteral("waiting"), std::nullopt, false);
            s.addAssignment(QStringLiteral("acc-old"), QStringLiteral("used"), twoDaysAgo, true);
            // "inactive" contains the word "active" and the start is recent, so only a proper
            // reading of the state keeps this card unsold.
            s.addAssignment(QStringLiteral("acc-inactive"), QStringLiteral("inactive"), now, false);
        }
        s.addSession(QStringLiteral("acc-live"), now);
        // acc-unknown has no row of any sort on the router. Such a card must stay available and
        // must not cause a warning.
        s.handOut(p, {"acc-used", "acc-live", "acc-idle", "acc-old", "acc-inactive", "acc-unknown"});
        // Stock of another router is never examined.
        s.handOut(p, {"acc-live"}, QStringLiteral("router-2"));

        // Created after the hand-outs, so their own change signals are not counted.
        QSignalSpy local(&s.events, &AppDataEvents::localChanges);
        const VoucherSalesReconciliationResult first = s.reconcile(p);
        QVERIFY2(first.warnings.isEmpty(), qPrintable(first.warnings.join(QLatin1Char('\n'))));
        QCOMPARE(first.createdSales, 2);
        // Two sales but one signal: the run announces its bookings together, not card by card.
        QCOMPARE(local.size(), 1);
        const auto states = s.states();
        QCOMPARE(states.value(QStringLiteral("acc-used")), VoucherStockState::sold);
        QCOMPARE(states.value(QStringLiteral("acc-live")), VoucherStockState::sold);
        for (const char *idle : {"acc-idle", "acc-old", "acc-inactive", "acc-unknown"})
            QCOMPARE(states.value(QString::fromLatin1(idle)), VoucherStockState::available);
        // The card of the same name on router-2 stays available although acc-live has an open
        // session on router-1; a match on the name alone would have sold both.
        QCOMPARE(run(s.repo->loadVoucherStock(QStringLiteral("router-2"))).first().state, VoucherStockState::available);
        QStringList sources;
        for (const VoucherSale &sale : run(s.repo->loadVoucherSales()))
            sources.append(sale.username + QLatin1Char('=') + sale.detectionSource);
        // Sorted so that the check does not depend on the order in which the repository returns
        // sales.
        sources.sort();
        // The source records which sign of use led to the sale. An open session gives the same
        // source on both versions, while the other card's source depends on the version.
        QCOMPARE(sources, (QStringList{"acc-live=session-active",
                                       s.v6() ? "acc-used=v6-user-activity" : "acc-used=v7-assignment-used"}));

        // A second run books nothing more.
        const VoucherSalesReconciliationResult second = s.reconcile(p);
        // The router still shows the same use, but both cards are sold by now and sold cards are
        // no longer looked at.
        QCOMPARE(second.createdSales, 0);
        QCOMPARE(run(s.repo->loadVoucherSales()).size(), 2);
    }

    void rearmWaitsUntilTheCardIsUnused_data() { booksExactlyTheUsedCards_data(); }
    void rearmWaitsUntilTheCardIsUnused()
    {
        QFETCH(RouterTestRig::Kind, kind);
        Scenario s(kind);
        CORVANE_SIMULATED_ONLY(s.rig);
        const SalesPoint p = s.point();
        s.addUser(QStringLiteral("acc-live"));
        // Cut to whole seconds because the router's time has no fraction and the refusal text is
        // compared exactly. For example 1717315200789 / 1000 * 1000 gives 1717315200000.
        const Timestamp started =
            Timestamp::fromMilliseconds(Timestamp::nowUtc().millisecondsSinceEpoch() / 1000 * 1000);
        const QString session = s.addSession(QStringLiteral("acc-live"), started);
        s.handOut(p, {"acc-live"});
        QCOMPARE(s.reconcile(p).createdSales, 1);

        // Created after the sale is booked, so its first load already contains it. The wait is
        // needed because loading runs on the event loop, and first() on a list still empty is not
        // allowed.
        AccountingController controller(&s.events, s.repo);
        QTRY_VERIFY(!controller.loading());
        const VoucherSale sale = controller.voucherSales().first();
        // Reversing takes back the sale only. The card stays sold until the router has been asked
        // and shows no more use, as the checks below confirm.
        run(controller.reverseVoucherSale(QStringLiteral("sold by mistake"), sale));

        // Still in use on the router: refused, nothing written.
        QCOMPARE(CORVANE_VERIFY_THROWS(run(controller.restoreReversedVoucherInventory(s.client, sale)), StateError),
                 QStringLiteral("RouterOS still reports voucher usage (session-active) at ") + started.toIso8601() +
                     QStringLiteral(". Inventory was not restored."));
        // A refusal must leave no half-done work: no re-arm record, and the card still sold.
        QVERIFY(controller.voucherStockRearms().isEmpty());
        QCOMPARE(controller.voucherStock().first().state, VoucherStockState::sold);

        // A sale of another router is not restored through this one.
        VoucherSalesReconciliationService otherRouter(s.client.get(), s.repo.get(), QStringLiteral("router-2"));
        QVERIFY(CORVANE_VERIFY_THROWS(run(otherRouter.restoreReversedSaleInventory(sale)), StateError)
                    .contains("Voucher sale belongs to another router."));

        // The session ends. On v6 nothing else shows use; on v7 the closed
        // session does, until the router's session history is cleared.
        QVERIFY(s.store().setRowFields(s.root() + QStringLiteral("/session"), session,
                                       {{QStringLiteral("active"), QStringLiteral("false")}}));
        // v6 ignores a session that is no longer active, so there the next call already succeeds.
        // v7 still refuses, now naming the closed session and dating it by its start.
        if (!s.v6()) {
            QCOMPARE(CORVANE_VERIFY_THROWS(run(controller.restoreReversedVoucherInventory(s.client, sale)), StateError),
                     QStringLiteral("RouterOS still reports voucher usage (session-ended) at ") + started.toIso8601() +
                         QStringLiteral(". Inventory was not restored."));
            // An empty answer from remove means success, the reverse of setRowFields above, which
            // answers true.
            QVERIFY(!s.store().remove(s.root() + QStringLiteral("/session"), session));
        }
        // The same call that was refused before goes through once no sign of use is left, and it
        // records which version's check cleared the card.
        const VoucherStockRearm rearm = run(controller.restoreReversedVoucherInventory(s.client, sale));
        QCOMPARE(rearm.verificationSource, s.v6() ? VoucherSalesReconciliationService::v6VerificationSource
                                                  : VoucherSalesReconciliationService::v7VerificationSource);
        QCOMPARE(controller.voucherStock().first().state, VoucherStockState::available);
        // The refusals above reached their caller as exceptions and must not linger as a load
        // error on the controller.
        QVERIFY(!controller.loadError());
    }

    // A card a simulated customer used and logged off from is never verified
    // unused: for a package that started at the first log-in the started
    // package says so, for one that starts when assigned the closed session.
    // A logged-off card is booked when the point opens: by its started
    // package, or by its closed session where "running" alone shows nothing.
    void loggedOffCardsOnV7_data()
    {
        QTest::addColumn<QString>("startsWhen");
        QTest::addColumn<bool>("startedIsUse");
        QTest::newRow("starts at the first log-in") << "first-auth" << true;
        QTest::newRow("starts when assigned") << "assigned" << false;
    }
    void loggedOffCardsOnV7()
    {
        QFETCH(QString, startsWhen);
        QFETCH(bool, startedIsUse);
        Scenario s(RouterTestRig::Kind::Rest);
        CORVANE_SIMULATED_ONLY(s.rig);
        testbed::RouterMenuStore &store = s.store();
        // The next line changes an existing 1-Day profile that this test does not insert itself,
        // so the seed has to come first.
        store.seed(0);
        QVERIFY(store.setRowFields(QStringLiteral("/user-manager/profile"), QStringLiteral("1-Day"),
                                   {{"starts-when", startsWhen}}));
        s.addUser(QStringLiteral("acc-card"));
        // Uses add, not insertRow, and gives neither state nor start time; the test reads both
        // back later from what the simulation wrote. An empty answer means that the row was
        // accepted.
        QVERIFY(!store.add(QStringLiteral("/user-manager/user-profile"), {{"user", "acc-card"}, {"profile", "1-Day"}},
                           nullptr));
        const SalesPoint p = s.point();
        s.handOut(p, {"acc-card"});

        // The one card's customer logs in, and the point opens while the session is open.
        QDateTime clock = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        // Customers seldom come: none logs in again before the test looks.
        testbed::SimulatedCustomers customers(store, {.perMinute = 0.1, .seed = 4}, [&clock] { return clock; });
        customers.step();
        // Moves on in steps of ten simulated seconds until the customer logs in, so no real time
        // is spent waiting.
        while (customers.tally().sessionsStarted == 0) {
            clock = clock.addSecs(10);
            customers.step();
        }
        QCOMPARE(s.reconcile(p).createdSales, 1);
        AccountingController controller(&s.events, s.repo);
        QTRY_VERIFY(!controller.loading());
        const VoucherSale sale = controller.voucherSales().first();
        // The open session names the source even where the package started at that same log-in: an
        // open session comes before the assignment.
        QCOMPARE(sale.detectionSource, QStringLiteral("session-active"));
        run(controller.reverseVoucherSale(QStringLiteral("sold by mistake"), sale));

        // The customer logs off; the package runs on.
        while (customers.tally().sessionsEnded == 0) {
            clock = clock.addSecs(10);
            customers.step();
        }
        // Proves that the customer has not come back. A second session would make the refusal
        // below name an open session instead.
        QCOMPARE(customers.tally().sessionsStarted, 1);
        const auto assignment = store.rows(QStringLiteral("/user-manager/user-profile")).first();
        // Plain "running", without "-active", is what a package shows between sessions. This
        // checks the starting point of the refusal rather than the service itself.
        QCOMPARE(assignment.value("state"), QStringLiteral("running"));
        const auto closed = store.rows(QStringLiteral("/user-manager/session")).first();
        QCOMPARE(closed.value("active"), QStringLiteral("false"));
        const QString refusal =
            CORVANE_VERIFY_THROWS(run(controller.restoreReversedVoucherInventory(s.client, sale)), StateError);
        // For a package started by the log-in the refusal gives the package's start time,
        // otherwise the start of the closed session. Both are read from the store, as only the
        // simulation knows them.
        const QString blocker = startedIsUse ? QStringLiteral("(v7-assignment-started) at ") +
                                                   parseRouterOsTime(assignment.value("start-time"))->toIso8601()
                                             : QStringLiteral("(session-ended) at ") +
                                                   parseRouterOsTime(closed.value("started"))->toIso8601();
        QVERIFY2(refusal.contains(blocker), qPrintable(refusal));
        QVERIFY(controller.voucherStockRearms().isEmpty());
        QCOMPARE(controller.voucherStock().first().state, VoucherStockState::sold);

        // A second hand-out of a card whose package runs and whose customer
        // logged off: booked by its started package alone where a log-in
        // started it; where it started when assigned, by its closed session,
        // and not before it has one.
        s.handOut(p, {"acc-fresh"});
        s.addUser(QStringLiteral("acc-fresh"));
        // Starts a minute ahead so that the package clearly begins after this hand-out, whatever
        // fraction of a second the text loses.
        s.addAssignment(QStringLiteral("acc-fresh"), QStringLiteral("running"), Timestamp::nowUtc().addSeconds(60),
                        false);
        if (!startedIsUse) {
            // A package that starts on assignment runs without anyone having logged in, so
            // "running" alone must not sell the card.
            QCOMPARE(s.reconcile(p).createdSales, 0);
            const Timestamp started = Timestamp::nowUtc().addSeconds(120);
            // Inserted directly because addSession only writes open sessions. This one runs from
            // 120 to 420 seconds ahead and is already closed.
            store.insertRow(QStringLiteral("/user-manager/session"),
                            {{QStringLiteral("user"), QStringLiteral("acc-fresh")},
                             {QStringLiteral("active"), QStringLiteral("false")},
                             {QStringLiteral("started"), routerTime(started, false)},
                             {QStringLiteral("ended"), routerTime(started.addSeconds(300), false)}});
        }
        const VoucherSalesReconciliationResult again = s.reconcile(p);
        QVERIFY2(again.warnings.isEmpty(), qPrintable(again.warnings.join(QLatin1Char('\n'))));
        // Only acc-fresh is new. acc-card still shows use, but its stock state is still sold after
        // the reversal, so it is not booked a second time.
        QCOMPARE(again.createdSales, 1);
        QStringList sources;
        for (const VoucherSale &booked : run(s.repo->loadVoucherSales()))
            sources.append(booked.username + QLatin1Char('=') + booked.detectionSource);
        QVERIFY2(sources.contains(startedIsUse ? QStringLiteral("acc-fresh=v7-assignment-started")
                                               : QStringLiteral("acc-fresh=session-ended")),
                 qPrintable(sources.join(QLatin1Char(' '))));
    }

    // On v7 a point's opening reads the sessions of its own unsold cards by a
    // query, never the router's history; a card whose customer logged in
    // again is booked at its first use since the hand-out, not at the session
    // open now.
    void v7PointReadsItsCardsSessionsAndDatesTheFirstUse()
    {
        Scenario s(RouterTestRig::Kind::Rest);
        CORVANE_SIMULATED_ONLY(s.rig);
        s.store().seed(0);
        const Timestamp now = Timestamp::nowUtc();
        for (const char *name : {"acc-back", "acc-idle"})
            s.addUser(QString::fromLatin1(name));
        // The start matches the first session at 60 seconds, not the open one at 1500.
        s.addAssignment(QStringLiteral("acc-back"), QStringLiteral("running-active"), now.addSeconds(60), false);
        s.addAssignment(QStringLiteral("acc-idle"), QStringLiteral("waiting"), std::nullopt, false);
        const SalesPoint p = s.point();
        s.handOut(p, {"acc-back", "acc-idle"});
        // The first session since the hand-out, closed; the customer is back now.
        s.store().insertRow(QStringLiteral("/user-manager/session"),
                            {{QStringLiteral("user"), QStringLiteral("acc-back")},
                             {QStringLiteral("active"), QStringLiteral("false")},
                             {QStringLiteral("started"), routerTime(now.addSeconds(60), false)},
                             {QStringLiteral("ended"), routerTime(now.addSeconds(600), false)}});
        // The later, open session. Dating the sale by it would put the sale 1440 seconds after the
        // first use.
        s.addSession(QStringLiteral("acc-back"), now.addSeconds(1500));
        // Twenty closed sessions of users who are not in stock stand in for the router's history.
        // The "gone-" prefix makes them easy to spot in a request.
        for (int i = 0; i < 20; ++i)
            s.store().insertRow(QStringLiteral("/user-manager/session"),
                                {{QStringLiteral("user"), QStringLiteral("gone-%1").arg(i)},
                                 {QStringLiteral("active"), QStringLiteral("false")},
                                 {QStringLiteral("started"), routerTime(now.addSeconds(-86400), false)},
                                 {QStringLiteral("ended"), routerTime(now.addSeconds(-80000), false)}});
        // Drops what was received so far, so that the count below covers this one reconciliation
        // only.
        s.rig.restRouter().clearReceived();

        const VoucherSalesReconciliationResult result = s.reconcile(p);
        QVERIFY2(result.warnings.isEmpty(), qPrintable(result.warnings.join(QLatin1Char('\n'))));
        QCOMPARE(result.createdSales, 1);
        const QList<VoucherSale> sales = run(s.repo->loadVoucherSales());
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales.first().username, QStringLiteral("acc-back"));
        // The expected time goes through the router's text form and back, which drops the fraction
        // of a second just as the stored value did.
        QCOMPARE(sales.first().soldAt.toUtc().toIso8601(),
                 parseRouterOsTime(routerTime(now.addSeconds(60), false))->toUtc().toIso8601());
        int sessionReads = 0;
        for (const testbed::RestRequest &request : s.rig.restRouter().received()) {
            // Other menus are read as well, such as the assignments; only session reads are
            // checked here.
            if (request.path != QLatin1String("/rest/user-manager/session/print"))
                continue;
            ++sessionReads;
            // A body without a query would ask for the whole session list. The second half makes
            // sure the query names no card outside the point's stock.
            QVERIFY2(request.body.contains(".query") && !request.body.contains("gone-"), request.body.constData());
        }
        // Two unsold cards, one request: the sessions are asked for together, not once per card.
        QCOMPARE(sessionReads, 1);
    }

    void unreadableListsBecomeWarnings()
    {
        Scenario s(RouterTestRig::Kind::Rest);
        CORVANE_SIMULATED_ONLY(s.rig);
        const SalesPoint p = s.point();
        // At least one card must be in stock, or the run would end without reading anything and no
        // warning could appear.
        s.handOut(p, {"acc-a"});
        run(s.client->close()); // every read fails now
        QSignalSpy local(&s.events, &AppDataEvents::localChanges);
        const VoucherSalesReconciliationResult result = s.reconcile(p);
        // One warning for each list, in reading order: sessions, assignments, packages. A failed
        // list does not stop the next one from being tried, and the reason follows the colon.
        QCOMPARE(result.warnings.size(), 3);
        QVERIFY(result.warnings[0].startsWith(QStringLiteral("تعذر قراءة جلسات Corvane: ")));
        QVERIFY(result.warnings[1].startsWith(QStringLiteral("تعذر قراءة إسنادات Corvane v7: ")));
        QVERIFY(result.warnings[2].startsWith(QStringLiteral("تعذر قراءة باقات Corvane v7: ")));
        QCOMPARE(result.createdSales, 0);
        // With nothing booked there is no change signal, so screens are not made to reload for an
        // empty run.
        QCOMPARE(local.size(), 0);
    }

    // Opening a point checks its stock under the controller's own flag: the
    // write buttons stay usable (busy stays clear), a write started meanwhile
    // waits for the booking, and a failed run goes to the diagnostics log
    // without leaving an error for the screens.
    void reconciliationKeepsItsOwnFlag()
    {
        Scenario s(RouterTestRig::Kind::Rest);
        CORVANE_SIMULATED_ONLY(s.rig);
        const SalesPoint p = s.point();
        s.addUser(QStringLiteral("acc-live"));
        s.addSession(QStringLiteral("acc-live"), Timestamp::nowUtc());
        s.handOut(p, {"acc-live"});
        AccountingController controller(&s.events, s.repo);
        QTRY_VERIFY(!controller.loading());

        // The task starts running at the call and is kept, not awaited, so the next lines look at
        // the controller while the check is still under way.
        auto checking = controller.reconcileSalesPoint(s.client, kRouterId, p.id);
        QVERIFY(controller.reconciling());
        QVERIFY(!controller.busy());
        // A second check of the same point is refused, not run twice.
        QVERIFY(!run(controller.reconcileSalesPoint(s.client, kRouterId, p.id)));
        // A write started now runs after the booking.
        qsizetype expensesWhenBooked = -1;
        // Counts the expenses at the moment the check ends, straight from the repository, so the
        // number cannot come from a stale list in the controller.
        connect(&controller, &AccountingController::reconciliationEnded, this,
                [&] { expensesWhenBooked = run(s.repo->loadNetworkExpenses()).size(); });
        auto writing = controller.createNetworkExpense({.amount = Money(100, QStringLiteral("YER"), 0),
                                                        .expenseDate = Timestamp::nowUtc(),
                                                        .payee = QStringLiteral("p"),
                                                        .reason = QStringLiteral("r"),
                                                        .title = QStringLiteral("t")});
        // Busy follows the write from the moment it is asked for, even while it still waits for
        // the check.
        QVERIFY(controller.busy());
        // Awaited before the write. The task can only be moved, so the variable must not be used
        // after this.
        const auto result = run(std::move(checking));
        QVERIFY(result);
        QCOMPARE(result->createdSales, 1);
        run(std::move(writing));
        // Zero expenses when the booking ended and one after the write finished: together they
        // prove the order.
        QCOMPARE(expensesWhenBooked, 0);
        QVERIFY(!controller.busy() && !controller.reconciling());
        // The controller's own lists must show both results without a reload asked for by the
        // test.
        QCOMPARE(controller.voucherSales().size(), 1);
        QCOMPARE(controller.networkExpenses().size(), 1);

        // A run that fails: logged, no error shown, nothing booked.
        const qsizetype logged = AppDiagnostics::instance().entries().size();
        // An id of blanks makes the run fail. The caller gets an empty result, not an exception.
        QVERIFY(!run(controller.reconcileSalesPoint(s.client, QStringLiteral("  "), p.id)));
        QVERIFY(!controller.loadError());
        QVERIFY(!controller.reconciling());
        const QList<DiagnosticEntry> entries = AppDiagnostics::instance().entries();
        QVERIFY(entries.size() > logged);
        // Looks for the failure by its code and the start of its message; the rest of the text
        // depends on the cause.
        bool found = false;
        for (const DiagnosticEntry &entry : entries)
            found = found || (entry.code == QStringLiteral("SALES-POINT-RECONCILE-FAILED") &&
                              entry.message.startsWith(QStringLiteral("Sales point auto-reconciliation failed: ")));
        QVERIFY(found);
    }

    void noStockMeansNoRouterRequest()
    {
        Scenario s(RouterTestRig::Kind::Rest);
        CORVANE_SIMULATED_ONLY(s.rig);
        run(s.client->close());
        // The new point has no cards. With stock, the closed client would have produced the three
        // warnings of the case for unreadable lists.
        const VoucherSalesReconciliationResult result = s.reconcile(s.point());
        QVERIFY(result.warnings.isEmpty()); // the closed client was never asked
    }
};

// Needs no window, but the application's event loop must run for the controller, the signals and
// the loopback connection.
QTEST_GUILESS_MAIN(TestVoucherSalesReconciliation)
#include "tst_voucher_sales_reconciliation.moc"
