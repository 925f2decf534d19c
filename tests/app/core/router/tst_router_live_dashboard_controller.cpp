/*
 * Exercises the live dashboard controller in two settings: over a router rig, where its figures
 * are compared with the router's own rows, and over a table-driven client with manual time, where
 * timing and failures can be staged exactly. In the second setting a test fills rows or errors per
 * path, activates a consumer, then advances the clock or delivers watch events and looks at the
 * controller's state and the client's counters. The same manual time object serves as clock and
 * timer source, so rates, grace periods and polls move together. Reads are coroutines, so many
 * checks wait on the event loop before they look.
 */
#include "core/clock.h"
#include "core/errors.h"
#include "core/presentation/display_text.h"
#include "core/router/router_live_dashboard_controller.h"
#include "support/manual_time.h"
#include "support/router_test_rig.h"
#include "support/scripted_router_client.h"
#include "support/test_support.h"

#include <QCoroSignal>
#include <QSignalSpy>

using namespace corvane;
using corvane::test::RouterTestRig;

namespace {

// Holds the reads of one path until it is opened.
class Hold : public QObject
{
    Q_OBJECT
public:
    // Empty means no read is held. It has to be set before the read starts, because a read
    // compares it once on its way in.
    QString path;
    // The held read ends cancelled instead of bringing its rows.
    bool endsCancelled = false;
    // The path is cleared before the signal, because resumed readers may run at once and start
    // another read of the same path. With the path still set, that read would wait for a second
    // opening.
    void open()
    {
        path.clear();
        Q_EMIT opened();
    }
Q_SIGNALS:
    void opened();
};

// A client with rows and failures per path, counting what was asked and
// keeping the watches it handed out.
class TableClient : public test::ScriptedRouterClient
{
public:
    using test::ScriptedRouterClient::ScriptedRouterClient;

    // Answers from the tables and ignores filters and field lists, so a test must put in just the
    // rows it wants returned. The call is counted before any waiting, which lets a test see that a
    // read is out. Failures and rows are looked up after the hold and the delay, so what the
    // tables contain at that later moment is what the caller gets.
    QCoro::Task<QList<RouterRow>> list(QString path, QVariantMap, QStringList) override
    {
        ++calls[path];
        if (path == hold.path) {
            co_await qCoro(&hold, &Hold::opened);
            // The flag is reset as it is read, so one held read is cancelled and later ones end
            // normally.
            if (std::exchange(hold.endsCancelled, false))
                throw WorkflowCancelled();
        }
        // This delay runs on real Qt timers, not on the manual time, so advancing the manual clock
        // does not end it.
        if (delayMs > 0)
            co_await sleepFor(timers, delayMs);
        if (failing.contains(path))
            throw RouterOsException(failing.value(path));
        co_return RouterRow::fromMaps(rows.value(path));
    }
    // The caller owns the watch; the table keeps a plain pointer for delivering events. The entry
    // goes when the watch is destroyed, so an empty table proves that the controller let go of its
    // watches, while watchesOpened keeps the total ever opened.
    std::unique_ptr<RouterWatch> watch(QString path, int, QStringList, QVariantMap) override
    {
        auto watch = std::make_unique<RouterWatch>();
        watches[path] = watch.get();
        // The lambda uses this client, so the client must outlive the watches it handed out.
        QObject::connect(watch.get(), &QObject::destroyed, watch.get(), [this, path] { watches.remove(path); });
        ++watchesOpened;
        return watch;
    }

    // Rows to return, by path. A path without an entry answers with an empty list, not with an
    // error.
    QHash<QString, QList<QVariantMap>> rows;
    // Error text by path. An entry wins over any rows the path has.
    QHash<QString, QString> failing;
    QHash<QString, int> calls;
    QHash<QString, RouterWatch *> watches;
    int watchesOpened = 0;
    int delayMs = 0;
    QtTimerFactory timers;
    Hold hold;
};

const QString kUsers = QStringLiteral("/user-manager/user");
const QString kSessions = QStringLiteral("/user-manager/session");

// A v7 session row with its counters as text. Upload stays 0, so the tests follow download alone.
QVariantMap session(const QString &user, qint64 download)
{
    return QVariantMap{{"user", user}, {"active", "yes"}, {"download", QString::number(download)}, {"upload", "0"}};
}

// The controller is declared last because it is built from the two others and gets the timer
// source as a raw pointer. Destruction runs the other way, so time and client are still there when
// the controller goes.
struct Fixture
{
    explicit Fixture(RouterOsGeneration generation = RouterOsGeneration::v7)
        : client(std::make_shared<TableClient>(test::confirmedProfile("10.0.0.1", generation)))
        , controller(client, time, time.get())
    {}
    std::shared_ptr<test::ManualTime> time = std::make_shared<test::ManualTime>();
    std::shared_ptr<TableClient> client;
    RouterLiveDashboardController controller;
};

} // namespace

class RouterLiveDashboardControllerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs against a real router too: the figures are the router's own rows.
    void v7ReloadAgainstTheRouter()
    {
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        std::shared_ptr<RouterOsClient> client(rig.restClient());
        RouterLiveDashboardController controller(client, std::make_shared<SystemClock>());
        // Before the first reload the view already reports initial loading, so a screen can tell
        // "not read yet" from "no rows".
        QVERIFY(controller.initialLoading());
        test::run(controller.refreshAll());
        QVERIFY(!controller.loading());
        QVERIFY2(!controller.error() && !controller.warning(), qPrintable(controller.warning().value_or(QString())));
        // The expected size comes from asking the router again, since a real one has no known
        // number of users.
        QCOMPARE(controller.users().size(), test::run(client->list(kUsers)).size());
        QCOMPARE(controller.assignments().size(), test::run(client->list("/user-manager/user-profile")).size());
        const auto profiles = test::run(client->list("/user-manager/profile"));
        QCOMPARE(controller.profiles().size(), profiles.size());
        for (const RouterRow &profile : controller.profiles())
            QVERIFY(profile.contains("name"));
        QVERIFY(!controller.systemResource().value("board-name").toString().isEmpty());
        QVERIFY(controller.lastUpdatedAt());
        // Exact values are known for the simulated router alone. The sessions are compared with
        // the active rows of the store, not with all of them.
        if (!rig.isReal()) {
            const auto &store = rig.restRouter().store();
            QCOMPARE(controller.users().size(), store.userCount());
            QCOMPARE(controller.profiles().size(), 8);
            QCOMPARE(controller.sessions().size(), store.print(kSessions, {}, {{"active", "yes"}}).size());
            QCOMPARE(controller.systemResource().value("board-name").toString(), QStringLiteral("hEX"));
        }
        // The controller is closed before its client, so it has stopped using the connection when
        // that ends.
        test::run(controller.close());
        test::run(client->close());
    }

    // Runs against a real router too: v6 rows in v7 terms with the router's item ids.
    void v6ReloadAgainstTheRouter()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        std::shared_ptr<RouterOsClient> client(rig.apiClient());
        RouterLiveDashboardController controller(client, std::make_shared<SystemClock>());
        test::run(controller.refreshAll());
        QVERIFY(!controller.error());
        const auto users = test::run(client->list(kUsers));
        QCOMPARE(controller.users().size(), users.size());
        // A real router may have no users, and taking the first of an empty list is not allowed.
        if (!users.isEmpty()) {
            QCOMPARE(controller.users().first().value(".id"), users.first().value(".id"));
            QCOMPARE(controller.users().first().value("name"), users.first().value("name"));
        }
        const auto profiles = test::run(client->list("/user-manager/profile"));
        QCOMPARE(controller.profiles().size(), profiles.size());
        for (const RouterRow &profile : controller.profiles())
            QVERIFY(profile.contains("starts-when"));
        for (const RouterRow &router : controller.routers())
            QVERIFY(router.contains("address"));
        // The loops above also pass on empty lists. The simulated router has rows for both, so
        // there the emptiness itself would be an error.
        if (!rig.isReal())
            QVERIFY(!controller.profiles().isEmpty() && !controller.routers().isEmpty());
        test::run(controller.close());
        test::run(client->close());
    }

    // v6 sessions are derived from the active-session count on each user. The test writes these
    // counts itself and checks what comes of them.
    void v6ReloadCarriesIdsAndDerivesSessions()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        // The store hands out its rows as const; the cast lets the test edit them in place, before
        // the client reads them.
        auto &users =
            const_cast<QList<testbed::RouterMenuStore::Row> &>(rig.apiRouter().store().rows("/tool/user-manager/user"));
        // Clears what the seed put there, so the totals below come from the three users set next.
        for (auto &user : users)
            user.insert("active-sessions", "0");
        users[2].insert("active-sessions", "2");
        users[1].insert("active-sessions", "1");
        // Text that is no number has to count as no session and must not break the reload.
        users[3].insert("active-sessions", "x");
        std::shared_ptr<RouterOsClient> client(rig.apiClient());
        RouterLiveDashboardController controller(client, std::make_shared<SystemClock>());
        test::run(controller.refreshAll());
        QVERIFY(!controller.error());
        QCOMPARE(controller.users().size(), rig.apiRouter().store().userCount());
        // Every v6 row carries the router's own item id, for the actions on it.
        QCOMPARE(controller.users().first().value(".id").toString(), users.first().value(".id"));
        QCOMPARE(controller.users().first().value("name").toString(), users.first().value("username"));
        QVERIFY(controller.assignments().isEmpty());
        // One row per user with a count above zero, so users 1 and 2 give two rows while the
        // number of sessions is 1 + 2 = 3. The user with "x" gives none.
        QCOMPARE(controller.sessions().size(), 2);
        QCOMPARE(controller.sessions().first().value("user").toString(), users[1].value("username"));
        QCOMPARE(controller.sessions().first().value("_source").toString(), QStringLiteral("v6-active-user"));
        QCOMPARE(controller.activeSessions(), 3);
        QVERIFY(controller.usesV6ActiveUserSummary());
        test::run(client->close());
    }

    // The seeded v6 router's active sessions reach the dashboard through the users' counts.
    void v6SeededActiveSessionsAreCounted()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        const auto &store = rig.apiRouter().store();
        const int active = int(store.print(store.sessionMenu(), {}, {{"active", "yes"}}).size());
        // Without at least one active session the comparisons below would also hold for a
        // dashboard that counts nothing.
        QVERIFY(active > 0);
        std::shared_ptr<RouterOsClient> client(rig.apiClient());
        RouterLiveDashboardController controller(client, std::make_shared<SystemClock>());
        test::run(controller.refreshAll());
        QVERIFY(!controller.error());
        QCOMPARE(controller.activeSessions(), active);
        // Rows are per user and the count is per session. Both can equal the store's figure
        // because no seeded user has more than one active session.
        QCOMPARE(controller.sessions().size(), active);
        test::run(controller.close());
        test::run(client->close());
    }

    // Follows the watches through a change of screens. Releasing the last consumer does not stop
    // monitoring at once but starts a grace period of 300 ms, so a screen that takes over in time
    // reuses the open watches and the rows already read.
    void consumersHandOverWithinGrace()
    {
        Fixture f;
        f.client->rows[kUsers] = {QVariantMap{{"name", "u1"}}, QVariantMap{{"name", "u2"}}};
        QSignalSpy changed(&f.controller, &RouterLiveDashboardController::changed);
        f.controller.setConsumerActive(QStringLiteral("dashboard"), true);
        // Activation starts a reload that ends on the event loop, so the counts below are steady
        // only after refreshing is over.
        QTRY_VERIFY(f.controller.monitoring() && !f.controller.refreshing());
        QCOMPARE(f.controller.users().size(), 2);
        QCOMPARE(f.client->watchesOpened, 6);
        QCOMPARE(f.client->calls.value(kUsers), 1);

        f.controller.setConsumerActive(QStringLiteral("dashboard"), false);
        f.time->advance(200);
        // The new consumer arrives 200 ms after the release. The following 1000 ms go well past
        // the grace period and show that the pending suspension was called off, not just delayed.
        f.controller.setConsumerActive(QStringLiteral("live-monitor-1"), true);
        f.time->advance(1000);
        QVERIFY(f.controller.monitoring());
        QCOMPARE(f.client->watchesOpened, 6);
        QCOMPARE(f.client->watches.size(), 6);
        QCOMPARE(f.client->calls.value(kUsers), 1);

        // The same id twice, released once: nobody is left.
        f.controller.setConsumerActive(QStringLiteral("live-monitor-1"), true);
        f.controller.setConsumerActive(QStringLiteral("live-monitor-1"), false);
        QVERIFY(f.controller.consumers().isEmpty());
        const int before = int(changed.count());
        // 299 ms after the release monitoring must still be on; one more millisecond completes the
        // 300 and ends it.
        f.time->advance(299);
        QVERIFY(f.controller.monitoring());
        f.time->advance(1);
        // Lets queued work run first, so the count that follows would catch a second notification.
        QCoreApplication::processEvents();
        QVERIFY(!f.controller.monitoring());
        QCOMPARE(changed.count(), before + 1);
        QVERIFY(f.client->watches.isEmpty());
        // A suspended controller must leave no timer behind, neither polls nor grace.
        QCOMPARE(f.time->activeTimerCount(), 0);
        // Suspended, the rows stay as they were last read.
        QCOMPARE(f.controller.users().size(), 2);
        QCOMPARE(f.controller.users().first().value("name").toString(), QStringLiteral("u1"));

        // Empty ids change nothing; back again resumes with new watches and a reload.
        f.controller.setConsumerActive(QString(), true);
        QVERIFY(!f.controller.monitoring());
        f.controller.setConsumerActive(QStringLiteral("users"), true);
        QTRY_VERIFY(f.controller.monitoring() && !f.controller.refreshing());
        // Resuming opens a fresh set: 6 from the first start and 6 now. The users are read a
        // second time as well, since changes during the pause went unseen.
        QCOMPARE(f.client->watchesOpened, 12);
        QCOMPARE(f.client->calls.value(kUsers), 2);
        test::run(f.controller.close());
        QVERIFY(f.client->watches.isEmpty());
        // Closing is final: activating a consumer afterwards does not start monitoring again.
        f.controller.setConsumerActive(QStringLiteral("users"), true);
        QVERIFY(!f.controller.monitoring());
    }

    // The 20 ms delay keeps the first reload busy while the second is requested. The second must
    // join it, so both tasks finish but the paths are read once.
    void refreshAllIsSingleFlight()
    {
        Fixture f;
        f.client->delayMs = 20;
        auto first = f.controller.refreshAll();
        auto second = f.controller.refreshAll();
        test::run(std::move(first));
        test::run(std::move(second));
        QCOMPARE(f.client->calls.value(kUsers), 1);
        QCOMPARE(f.client->calls.value(kSessions), 1);
    }

    // One failing section gives a warning and keeps its old rows while the rest is updated. When
    // all sections fail this becomes an error and the time of the last update stands still.
    void sectionFailures()
    {
        Fixture f;
        f.client->rows[kSessions] = {session("a", 10)};
        test::run(f.controller.refreshAll());
        QCOMPARE(f.controller.sessions().size(), 1);
        const auto updated = f.controller.lastUpdatedAt();

        // Time has to move between reloads, or a newer update time could not be told from the old
        // one.
        f.time->advance(1000);
        f.client->failing[kSessions] = QStringLiteral("انتهت المهلة");
        test::run(f.controller.refreshAll());
        QCOMPARE(f.controller.warning(), std::optional<QString>(QStringLiteral("الجلسات: انتهت المهلة")));
        QVERIFY(!f.controller.error());
        // This row comes from the earlier reload; a failed read must not empty the section.
        QCOMPARE(f.controller.sessions().size(), 1);
        QVERIFY(*f.controller.lastUpdatedAt() > *updated);

        // The sessions are still failing from above, so these five make it six, and the error
        // below has one line per section.
        for (const char *path : {"/system/resource", "/user-manager/user", "/user-manager/profile",
                                 "/user-manager/user-profile", "/user-manager/router"})
            f.client->failing[QString::fromLatin1(path)] = QStringLiteral("x");
        f.time->advance(1000);
        const auto before = f.controller.lastUpdatedAt();
        test::run(f.controller.refreshAll());
        QVERIFY(!f.controller.loading());
        QVERIFY(f.controller.error());
        QCOMPARE(f.controller.error()->split('\n').size(), 6);
        QCOMPARE(f.controller.lastUpdatedAt(), before);

        f.client->failing.clear();
        // A full success removes both messages; neither has to be dismissed separately.
        test::run(f.controller.refreshAll());
        QVERIFY(!f.controller.error() && !f.controller.warning());
    }

    void eventLogKeepsTheNewestFifty()
    {
        Fixture f;
        f.controller.setConsumerActive(QStringLiteral("dashboard"), true);
        QTRY_VERIFY(f.controller.monitoring() && !f.controller.refreshing());
        const auto deliver = [&](int i) {
            f.client->watches.value(kUsers)->deliver(
                RouterApiLiveEvent{kUsers, QVariantMap{{"name", QString::number(i)}}, true});
        };
        deliver(0);
        // Keeps the address of the list's data, not a copy, since identity is what the next check
        // compares.
        const RouterLiveEventRecord *shown = f.controller.liveEvents().constData();
        QCOMPARE(f.controller.liveEvents().size(), 1);
        // Screens compare the list by identity: each event gives another list.
        deliver(1);
        QVERIFY(f.controller.liveEvents().constData() != shown);
        for (int i = 2; i < 60; ++i)
            deliver(i);
        const QList<RouterLiveEventRecord> &events = f.controller.liveEvents();
        // Sixty events numbered 0 to 59 were delivered and the window holds 50. The newest stands
        // first, so the list runs from 59 down to 10, while the change counter still shows all 60.
        QCOMPARE(events.size(), RouterLiveDashboardController::eventWindow);
        QCOMPARE(events.first().summary, QStringLiteral("59"));
        QCOMPARE(events.last().summary, QStringLiteral("10"));
        QCOMPARE(f.controller.liveChangeCount(), 60);
    }

    // Events on one path are gathered: each one restarts a wait of about 250 ms, and a single
    // reload follows when the path falls quiet.
    void watchBurstsReloadOncePerPath()
    {
        Fixture f;
        f.controller.setConsumerActive(QStringLiteral("dashboard"), true);
        QTRY_VERIFY(f.controller.monitoring() && !f.controller.refreshing());
        const int reloads = f.client->calls.value(kUsers);
        for (int i = 0; i < 10; ++i) {
            f.client->watches.value(kUsers)->deliver(
                RouterApiLiveEvent{kUsers, QVariantMap{{"name", "u"}, {"disabled", true}}, true});
            f.time->advance(20);
        }
        QCOMPARE(f.controller.liveChangeCount(), 10);
        QCOMPARE(f.controller.liveEvents().first().summary, QStringLiteral("u • موقوف"));
        // The last event came 20 ms ago.
        f.time->advance(229);
        QCOMPARE(f.client->calls.value(kUsers), reloads);
        // Brings the quiet time to 251 ms. Ten events have then caused exactly one read.
        f.time->advance(2);
        QCOMPARE(f.client->calls.value(kUsers), reloads + 1);

        // A resource event with a row is applied at once; an empty one asks for a reload.
        f.client->watches.value("/system/resource")
            ->deliver(RouterApiLiveEvent{"/system/resource", QVariantMap{{"cpu-load", "42"}}, false});
        QCOMPARE(f.controller.systemResource().value("cpu-load").toString(), QStringLiteral("42"));
        const int resourceReloads = f.client->calls.value("/system/resource");
        f.client->watches.value("/system/resource")->deliver(RouterApiLiveEvent{"/system/resource", {}, false});
        // An event without a row carries nothing to apply, so the path takes the same delayed
        // reload as the others; 260 ms is enough to pass the wait.
        f.time->advance(260);
        QCOMPARE(f.client->calls.value("/system/resource"), resourceReloads + 1);

        // A watch failure becomes the warning.
        f.client->watches.value(kSessions)->deliverError(std::make_exception_ptr(RouterOsException("boom")));
        QCOMPARE(f.controller.warning(),
                 std::optional<QString>(QStringLiteral("المراقبة الحية لـ ") +
                                        leftToRightRun(QStringLiteral("/user-manager/session")) +
                                        QStringLiteral(": boom")));
        test::run(f.controller.close());
    }

    // A single path is read only while the view is monitoring and only if the dashboard uses that
    // path. Otherwise the call ends quietly, without a notification.
    void refreshPathNeedsMonitoringAndKnownPath()
    {
        Fixture f;
        QSignalSpy changed(&f.controller, &RouterLiveDashboardController::changed);
        test::run(f.controller.refreshPath(kUsers));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(f.client->calls.value(kUsers), 0);
        f.controller.setConsumerActive(QStringLiteral("dashboard"), true);
        QTRY_VERIFY(f.controller.monitoring() && !f.controller.refreshing());
        const int notified = int(changed.count());
        test::run(f.controller.refreshPath(QStringLiteral("/ip/address")));
        QCOMPARE(changed.count(), notified);
        test::run(f.controller.close());
    }

    // v7 rates come from the sum of download counters over the sessions, divided by the time since
    // the previous sample.
    void v7TrafficRates()
    {
        Fixture f;
        f.client->rows[kSessions] = {session("a", 400000), session("b", 600000)};
        test::run(f.controller.refreshAll());
        // The first sample has nothing to compare with, so its rate is 0 and not the whole
        // counter.
        QCOMPARE(f.controller.currentDownloadBytesPerSecond(), 0.0);
        f.time->advance(2000);
        f.client->rows[kSessions] = {session("a", 900000), session("b", 600000)};
        test::run(f.controller.refreshAll());
        // The sum rose from 1,000,000 to 1,500,000 bytes in 2000 ms: 500,000 / 2 s = 250,000 bytes
        // per second.
        QCOMPARE(f.controller.currentDownloadBytesPerSecond(), 250000.0);
        // A session that ended makes the sum fall: rate 0, never negative.
        f.time->advance(1000);
        f.client->rows[kSessions] = {session("b", 600000)};
        test::run(f.controller.refreshAll());
        QCOMPARE(f.controller.currentDownloadBytesPerSecond(), 0.0);
        // Same millisecond: rate 0.
        test::run(f.controller.refreshAll());
        // The reload without elapsed time still adds its sample; the rate is 0 because there is no
        // interval to divide by.
        QCOMPARE(f.controller.trafficSamples().size(), 4);
        QCOMPARE(f.controller.currentDownloadBytesPerSecond(), 0.0);
        // With the four from above this would make 74 samples, but the list is cut at 60.
        for (int i = 0; i < 70; ++i)
            test::run(f.controller.refreshAll());
        QCOMPARE(f.controller.trafficSamples().size(), 60);
    }

    // v6 has no session counters to sum, so the rate is built per user from the used download,
    // with rules of its own for users who just became active and for counters that fall.
    void v6TrafficRates()
    {
        Fixture f(RouterOsGeneration::v6);
        auto user = [](const char *name, int sessions, qint64 download) {
            return QVariantMap{{"name", name}, {"active-sessions", sessions}, {"download-used", download}};
        };
        f.client->rows[kUsers] = {user("b", 1, 10000), user("a", 0, 0)};
        test::run(f.controller.refreshAll());
        // v6 does not read this path at all, so a failure or delay there could not affect it.
        QVERIFY(f.client->calls.value("/user-manager/user-profile") == 0);
        f.time->advance(30000);
        f.client->rows[kUsers] = {user("b", 1, 70000), user("a", 2, 50000)};
        test::run(f.controller.refreshAll());
        // User b went from 10,000 to 70,000, which is 60,000 / 30 s = 2000. User a had no active
        // session in the first reading, so its 50,000 is left out; counted in, the rate would be
        // near 3667.
        QCOMPARE(f.controller.currentDownloadBytesPerSecond(), 2000.0);
        QCOMPARE(f.controller.activeSessions(), 3);
        // User a comes first although the router listed b first, so the order of sessions is not
        // the order of the rows.
        QCOMPARE(f.controller.sessions().first().value("user").toString(), QStringLiteral("a"));
        // A counter reset adds nothing.
        f.time->advance(30000);
        // The counter of b falls from 70,000 to 100 and a stands still. The fall counts as 0 and
        // must not appear as a negative rate.
        f.client->rows[kUsers] = {user("b", 1, 100), user("a", 2, 50000)};
        test::run(f.controller.refreshAll());
        QCOMPARE(f.controller.currentDownloadBytesPerSecond(), 0.0);
        // v6 opens no watch and polls every 30 s.
        f.controller.setConsumerActive(QStringLiteral("dashboard"), true);
        QTRY_VERIFY(f.controller.monitoring() && !f.controller.refreshing());
        QCOMPARE(f.client->watchesOpened, 0);
        const int polls = f.client->calls.value(kUsers);
        f.time->advance(30000);
        QCOMPARE(f.client->calls.value(kUsers), polls + 1);
        // Polled changes are not live events, so this counter stays at 0 without watches.
        QCOMPARE(f.controller.liveChangeCount(), 0);
        test::run(f.controller.close());
    }

    // A slow v6 router: a poll that finds the previous one still reading is skipped.
    void v6PollsNeverPileUp()
    {
        Fixture f(RouterOsGeneration::v6);
        const QString resource = QStringLiteral("/system/resource");
        f.client->rows[kUsers] = {QVariantMap{{"name", "a"}, {"active-sessions", 1}}};
        f.controller.setConsumerActive(QStringLiteral("dashboard"), true);
        QTRY_VERIFY(f.controller.monitoring() && !f.controller.refreshing());
        const int reads = f.client->calls.value(resource);
        // Set after the first reload has ended, so that it is a poll that gets stuck and not the
        // start of monitoring.
        f.client->hold.path = resource;
        f.time->advance(30000);
        QCOMPARE(f.client->calls.value(resource), reads + 1);
        QVERIFY(f.controller.tickRunning());
        // Two further poll times pass while the first read is still out. The number of calls must
        // not move.
        f.time->advance(30000);
        f.time->advance(30000);
        QCOMPARE(f.client->calls.value(resource), reads + 1);
        f.client->hold.open();
        QTRY_VERIFY(!f.controller.tickRunning());
        // The next regular tick reads again. The total of two shows that the skipped polls are
        // dropped and not made up for later.
        f.time->advance(30000);
        QCOMPARE(f.client->calls.value(resource), reads + 2);
        test::run(f.controller.close());
    }

    // The view closing, or going, while a read is out: the rows it brings are
    // dropped, a caller waiting on the reload resumes, and a view that went is
    // not touched again (the ASan build sees it).
    void aReadOutlivesItsView_data()
    {
        QTest::addColumn<bool>("v6");
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("reload, closed") << false << false;
        QTest::newRow("reload, gone") << false << true;
        QTest::newRow("v6 poll, gone") << true << true;
    }
    // In the v7 rows the hold is set before activation, so the very first reload is stuck and a
    // second caller waits on it. In the v6 row the first reload completes and the hold catches a
    // poll instead.
    void aReadOutlivesItsView()
    {
        QFETCH(bool, v6);
        QFETCH(bool, destroyed);
        const RouterOsGeneration generation = v6 ? RouterOsGeneration::v6 : RouterOsGeneration::v7;
        auto time = std::make_shared<test::ManualTime>();
        auto client = std::make_shared<TableClient>(test::confirmedProfile("10.0.0.1", generation));
        client->rows[kUsers] = {QVariantMap{{"name", "a"}, {"active-sessions", 1}}};
        auto controller = std::make_unique<RouterLiveDashboardController>(client, time, time.get());
        bool resumed = false;
        QCoro::Task<void> waiting;
        if (!v6) {
            client->hold.path = kUsers;
            controller->setConsumerActive(QStringLiteral("dashboard"), true);
            QVERIFY(controller->refreshing());
            // The view and the flag are passed as parameters and not captured. The lambda object
            // is gone after this statement, while parameters live in the coroutine's own frame
            // until it ends.
            waiting = [](RouterLiveDashboardController *view, bool *resumed) -> QCoro::Task<void> {
                co_await view->refreshAll();
                *resumed = true;
            }(controller.get(), &resumed);
        } else {
            controller->setConsumerActive(QStringLiteral("dashboard"), true);
            QTRY_VERIFY(controller->monitoring() && !controller->refreshing());
            client->hold.path = QStringLiteral("/system/resource");
            time->advance(30000);
            QVERIFY(controller->tickRunning());
            // Nobody waits on a poll, so the flag is set by hand to let the shared check below
            // pass.
            resumed = true;
        }
        // The view is closed or destroyed while the read is still out; only then is the hold
        // opened. The client stays alive through the local pointer, so the read itself can finish.
        if (destroyed)
            controller.reset();
        else
            test::run(controller->close());
        client->hold.open();
        QTRY_VERIFY(resumed);
        // A destroyed view cannot be asked. In the closed one no read of the users had ended
        // before, so any row here would come from the late read.
        if (controller)
            QVERIFY(controller->users().isEmpty());
    }

    // The screen leaves while a full reload waits on the router and comes back
    // (within the grace, or after the view was suspended); the reload then ends
    // without finishing. The view is not left refreshing, and the next tick reads.
    void aReloadCutShortLeavesTheTicksReading_data()
    {
        // 100 ms lies within the 300 ms grace, so monitoring goes on without a break; 1000 ms lies
        // past it, so the view is suspended and has to resume while the old reload is still out.
        QTest::addColumn<int>("awayMs");
        QTest::newRow("back within the grace") << 100;
        QTest::newRow("back after the view was suspended") << 1000;
    }
    void aReloadCutShortLeavesTheTicksReading()
    {
        QFETCH(int, awayMs);
        Fixture f;
        f.client->hold.path = kUsers;
        f.controller.setConsumerActive(QStringLiteral("dashboard"), true);
        // The read has started and is stuck, so the reload is surely under way when the screen
        // leaves.
        QTRY_COMPARE(f.client->calls.value(kUsers), 1);
        QVERIFY(f.controller.refreshing());
        f.controller.setConsumerActive(QStringLiteral("dashboard"), false);
        f.time->advance(awayMs);
        QTRY_COMPARE(f.controller.monitoring(), awayMs < RouterLiveDashboardController::graceMs);
        f.controller.setConsumerActive(QStringLiteral("dashboard"), true);
        // Has to be set before opening, since the held read looks at it as soon as it resumes.
        f.client->hold.endsCancelled = true;
        f.client->hold.open();
        // If the flag stayed set after the cancelled read, the view would look busy for good and
        // the ticks below would not be reached.
        QTRY_VERIFY(!f.controller.refreshing());
        QVERIFY(!f.controller.loading());
        QVERIFY(f.controller.monitoring());
        const int sessions = f.client->calls.value(kSessions);
        f.time->advance(3000);
        QTRY_COMPARE(f.client->calls.value(kSessions), sessions + 1);
        // Waits for this tick to end first, so the next advance does not meet one that is still
        // running.
        QTRY_VERIFY(!f.controller.tickRunning());
        f.time->advance(15000);
        // The count of 2 includes the read that was cut short, so the ticks have added one read of
        // the users.
        QTRY_COMPARE(f.client->calls.value(kUsers), 2);
        test::run(f.controller.close());
    }

    // A summary joins a label for the row with its state by a bullet. The cases cover the fallback
    // when there is no name or user, the translated states and a row without any usable field.
    void eventSummaries()
    {
        QCOMPARE(RouterLiveDashboardController::eventSummary({}), QStringLiteral("-"));
        QCOMPARE(RouterLiveDashboardController::eventSummary({{".id", "*1"}, {"state", "used"}}),
                 QStringLiteral("*1 • مستهلكة"));
        QCOMPARE(RouterLiveDashboardController::eventSummary({{"user", "100030"}, {"state", "waiting"}}),
                 QStringLiteral("100030 • بانتظار البدء"));
        // The flag also comes as text: "false" must read as enabled, although it is a non-empty
        // string.
        QCOMPARE(RouterLiveDashboardController::eventSummary({{"name", "hotspot-gw"}, {"disabled", "false"}}),
                 QStringLiteral("hotspot-gw • مفعّل"));
        // A user field that is present but empty is kept as an empty label and not replaced by the
        // dash.
        QCOMPARE(RouterLiveDashboardController::eventSummary({{"user", ""}, {"active-sessions", 2}}),
                 QStringLiteral(" • 2"));
    }
};

QTEST_GUILESS_MAIN(RouterLiveDashboardControllerTest)
#include "tst_router_live_dashboard_controller.moc"
