/*
 * Checks the sync between stored VIP customers and a simulated router, from parsing the router's
 * texts to full runs over the REST and API clients. A run reads the router's users and packages,
 * writes customer names or card numbers as user comments, and stores expiry, renewal and error
 * state through the controller. The tests change the router's tables or close the client between
 * runs, then read the customer again. The last two cover overlapping calls and the service's
 * destruction during a run.
 */
#include "core/clock.h"
#include "features/vip/vip_controller.h"
#include "features/vip/vip_router_sync_service.h"
#include "platform/preferences_store.h"

#include "support/router_test_rig.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using corvane::test::RouterTestRig;
using Row = corvane::testbed::RouterMenuStore::Row;

namespace {

Timestamp local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return Timestamp::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime)).toLocal();
}

// Holds what a sync service needs besides the client. The service is given shared pointers to the
// controller and clock, while the directory behind the preferences file lives as long as this
// object.
struct Store
{
    QTemporaryDir dir;
    std::shared_ptr<platform::PreferencesStore> prefs =
        std::make_shared<platform::PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
    std::shared_ptr<VipController> controller = std::make_shared<VipController>(
        prefs, nullptr, nullptr, QString(), QStringList(), QStringLiteral("ws_r1"), QStringLiteral("ws"));
    std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
    Store() { QTRY_VERIFY(!controller->loading()); }

    // The default name has blanks on both sides so that a test can see them trimmed in the router
    // comment. Manual customers get a fixed expiry in 2030; router customers start without one.
    // The returned value is the one passed to upsert.
    VipCustomer add(const QString &card, VipExpiryMode mode, const QString &name = QStringLiteral(" Ahmed "))
    {
        VipCustomer c;
        c.id = card;
        c.cardNumber = card;
        c.customerName = name;
        c.expiryMode = mode;
        if (mode == VipExpiryMode::manual)
            c.manualExpiryAt = local(2030, 1, 1);
        test::run(controller->upsert(c));
        return c;
    }
};

// Gives the user of the first running package, or an empty string if there is none, which the
// caller must check before using it as a card.
QString runningV7User(testbed::RouterMenuStore &store)
{
    for (const Row &row : store.rows(QStringLiteral("/user-manager/user-profile"))) {
        if (row.value(QStringLiteral("state")) == QLatin1String("running-active"))
            return row.value(QStringLiteral("user"));
    }
    return {};
}

// The user name sits under a different key on v6 and v7. An unknown name gives an empty row, so a
// comparison with an expected comment then fails instead of crashing.
Row userRow(testbed::RouterMenuStore &store, const QString &name)
{
    const QString key = store.isV6() ? QStringLiteral("username") : QStringLiteral("name");
    for (const Row &row : store.rows(store.userMenu())) {
        if (row.value(key) == name)
            return row;
    }
    return {};
}

} // namespace

class VipRouterSyncServiceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parsesRouterTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("month first") << "01/05/2025" << QDateTime(QDate(2025, 1, 5), QTime(0, 0));
        QTest::newRow("named month") << "jan/05/2025 10:00:00" << QDateTime(QDate(2025, 1, 5), QTime(10, 0));
        QTest::newRow("iso with blank") << "2025-01-05 10:00:00" << QDateTime(QDate(2025, 1, 5), QTime(10, 0));
        // The month is read first, so 13/01/2024 is day 1 of month 13 of 2024, which carries over
        // to 1 January 2025 instead of being rejected.
        QTest::newRow("month 13 carries") << "13/01/2024" << QDateTime(QDate(2025, 1, 1), QTime(0, 0));
        // An invalid QDateTime in the expected column means that the parser must return no value.
        QTest::newRow("never") << "never" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    void parsesRouterTexts()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const auto parsed = VipRouterSyncService::parseRouterDate(text);
        // Presence is compared first, so a text that wrongly parses, or wrongly fails to, is
        // caught before the value is looked at.
        QCOMPARE(parsed.has_value(), expected.isValid());
        if (parsed)
            QCOMPARE(parsed->toDateTime().toLocalTime(), expected);
    }

    void validity()
    {
        // 30 days times 86400 seconds gives 2592000. Outer blanks and upper case are accepted, as
        // in the next line, but combined units, clock notation and a zero amount give no value.
        QCOMPARE(VipRouterSyncService::parseValiditySeconds("30d"), std::optional<qint64>(2592000));
        QCOMPARE(VipRouterSyncService::parseValiditySeconds(" 2 Hours "), std::optional<qint64>(7200));
        QVERIFY(!VipRouterSyncService::parseValiditySeconds("1w2d"));
        QVERIFY(!VipRouterSyncService::parseValiditySeconds("00:30:00"));
        QVERIFY(!VipRouterSyncService::parseValiditySeconds("0d"));
        // A blank state still counts as waiting when the package starts at log-on.
        QVERIFY(
            VipRouterSyncService::isWaitingAssignment(RouterRow(QVariantMap{{"state", ""}, {"starts-when", "logon"}})));
        QVERIFY(!VipRouterSyncService::isWaitingAssignment(RouterRow(QVariantMap{{"state", "running-active"}})));
        // Whole words: "inactive" is no running package, "unused" no spent one.
        QVERIFY(VipRouterSyncService::isWaitingAssignment(RouterRow(QVariantMap{{"state", "inactive-waiting"}})));
        QVERIFY(VipRouterSyncService::isWaitingAssignment(RouterRow(QVariantMap{{"state", "unused-pending"}})));
    }

    // The full reconciliation on RouterOS v7: comment, router expiry, a
    // waiting renewal and its start at the first log-in.
    void v7ExpiryFollowsTheRouter()
    {
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        CORVANE_SIMULATED_ONLY(rig);
        testbed::RouterMenuStore &router = rig.restRouter().store();
        const QString card = runningV7User(router);
        QVERIFY(!card.isEmpty());
        auto client = std::shared_ptr<RouterOsClient>(rig.restClient());
        Store store;
        store.add(card, VipExpiryMode::router);
        // A second customer goes through the same run; its result is not checked, but it must not
        // keep the first from being synced.
        store.add(QStringLiteral("no-such-card"), VipExpiryMode::manual, QString());
        VipRouterSyncService service(client, store.controller, store.clock);
        test::run(service.syncNow());
        // This is a copy, so later runs do not show up in it; it has to be read again after each
        // sync.
        VipCustomer c = *store.controller->customerById(card);
        QCOMPARE(c.syncStatus, VipRouterSyncStatus::synced);
        QCOMPARE(c.routerExpiryAt->toDateTime().toLocalTime(), QDateTime(QDate(2024, 7, 1), QTime(18, 22, 10)));
        QVERIFY(!c.profilePrice.isEmpty());
        // The stored name is " Ahmed "; the router gets it without the outer blanks.
        QCOMPARE(userRow(router, card).value("comment"), QStringLiteral("Ahmed"));

        // A renewal waits behind the running package.
        test::run(
            client->create(QStringLiteral("/user-manager/user-profile"), {{"user", card}, {"profile", "1-Month"}}));
        test::run(service.syncNow());
        c = *store.controller->customerById(card);
        QVERIFY(c.hasPendingRenewal());
        QCOMPARE(*c.pendingRenewalProfile(), QStringLiteral("1-Month"));

        // The card logs in: the router starts the renewal and the expiry follows.
        QVERIFY(router.startWaitingAssignment(card, "2025-01-05 10:00:00", "2025-02-04 10:00:00"));
        test::run(service.syncNow());
        c = *store.controller->customerById(card);
        QVERIFY(!c.hasPendingRenewal());
        QCOMPARE(c.profile, QStringLiteral("1-Month"));
        QCOMPARE(*c.routerExpiryAt, local(2025, 2, 4, 10));
        const Timestamp syncedAt = *c.lastRouterSyncAt;
        test::run(service.syncNow());
        QCOMPARE(*store.controller->customerById(card)->lastRouterSyncAt, syncedAt); // nothing changed, nothing written
        test::run(client->close());
    }

    void v6WritesCommentsAndMarksFailures()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        testbed::RouterMenuStore &router = rig.apiRouter().store();
        const QString card = router.rows(router.userMenu()).first().value("username");
        auto client = std::shared_ptr<RouterOsClient>(rig.apiClient());
        Store store;
        // With an empty name, the comment falls back to the card number.
        const VipCustomer before = store.add(card, VipExpiryMode::router, QString());
        VipRouterSyncService service(client, store.controller, store.clock);
        test::run(service.syncNow());
        QCOMPARE(userRow(router, card).value("comment"), card);
        // The run writes the comment to the router but leaves the stored customer as it was, so
        // its JSON must equal that of the value first passed to upsert.
        QCOMPARE(store.controller->customerById(card)->toJson(), before.toJson());

        // A closed client makes the next run fail. The run still has to finish normally and record
        // the failure on the customer, with a text that is not empty.
        test::run(client->close());
        test::run(service.syncNow());
        const VipCustomer failed = *store.controller->customerById(card);
        QCOMPARE(failed.syncStatus, VipRouterSyncStatus::error);
        QVERIFY(failed.syncError && !failed.syncError->isEmpty());
    }

    void joinsTheRunInFlight()
    {
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        CORVANE_SIMULATED_ONLY(rig);
        auto client = std::shared_ptr<RouterOsClient>(rig.restClient());
        Store store;
        VipRouterSyncService service(client, store.controller, store.clock);
        auto first = service.syncNow();
        // Called before the first run has finished, this joins it, so both tasks complete with a
        // run count of 1. Once that run is over, a new call starts another and the count becomes
        // 2.
        auto second = service.syncNow();
        test::run(std::move(first));
        test::run(std::move(second));
        QCOMPARE(service.runCount(), 1);
        test::run(service.syncNow());
        QCOMPARE(service.runCount(), 2);
        test::run(client->close());
    }

    void aJoinedWaiterEndsWhenTheServiceGoes()
    {
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        CORVANE_SIMULATED_ONLY(rig);
        auto client = std::shared_ptr<RouterOsClient>(rig.restClient());
        Store store;
        auto service = std::make_unique<VipRouterSyncService>(client, store.controller, store.clock);
        auto first = service->syncNow();
        auto second = service->syncNow();
        // Proves that the second call is really waiting; otherwise the check after the reset would
        // pass without testing anything.
        QVERIFY(!second.isReady());
        service.reset();
        QTRY_VERIFY(second.isReady());
        // The first task is completed after its service is gone, so the run must cope with that.
        // The client is closed only afterwards, because the run may still be using it.
        test::run(std::move(first));
        test::run(client->close());
    }
};

QTEST_GUILESS_MAIN(VipRouterSyncServiceTest)
#include "tst_vip_router_sync_service.moc"
