/*
 * Drives the application controller through restoring, connecting, failing, rolling back and
 * disconnecting, with scripted router clients and an in-memory secure store. init() rebuilds the
 * store and the diagnostics, then makeController() builds a controller whose client factory reads
 * m_script and m_factoryFailure at each connect, so a test can change how the next client behaves
 * after the controller exists. The results are read from the controller's state, from the clients
 * collected in m_made and from the entries in m_diagnostics.
 */
#include "core/app_controller.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/errors.h"
#include "core/storage/secure_connection_store.h"
#include "platform/secure_key_value_store.h"

#include "support/scripted_router_client.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace corvane;
using test::ScriptedRouterClient;

// The controller's factory captures this, and the controller writes to *m_diagnostics, so no
// controller may outlive these members. Each one is a local of its test and is gone before init()
// replaces them.
class TestAppController : public QObject
{
    Q_OBJECT

    std::shared_ptr<platform::MemorySecureStore> m_secure;
    // Shared by the controllers a test builds, so a second controller finds what the first one
    // saved.
    std::shared_ptr<SecureConnectionStore> m_store;
    std::unique_ptr<AppDiagnostics> m_diagnostics;
    // Clients in the order the factory made them. Holding them here keeps a client readable after
    // the controller has dropped it, which the checks on closes rely on.
    QList<std::shared_ptr<ScriptedRouterClient>> m_made;
    // Runs on a new client before the controller receives it, so a failure set here is in place
    // when the connection is tested.
    std::function<void(ScriptedRouterClient &)> m_script;
    // When set, the factory throws it instead of making a client, and m_made does not grow.
    std::exception_ptr m_factoryFailure;

    // Builds a controller on the current fixtures and waits until it is no longer busy, because it
    // may start restoring the saved profile as soon as it is constructed. After 30000 ms it only
    // warns and returns the controller anyway, leaving the test's own checks to fail.
    std::unique_ptr<AppController> makeController()
    {
        auto controller = std::make_unique<AppController>(
            m_store,
            [this](const ConnectionProfile &profile) -> std::shared_ptr<RouterOsClient> {
                if (m_factoryFailure)
                    std::rethrow_exception(m_factoryFailure);
                auto client = std::make_shared<ScriptedRouterClient>(
                    profile, QVariantMap{{QStringLiteral("version"), QStringLiteral("7.15")},
                                         {QStringLiteral("board-name"), QStringLiteral("RB5009")}});
                if (m_script)
                    m_script(*client);
                m_made.append(client);
                return client;
            },
            *m_diagnostics);
        if (controller->busy() && !QTest::qWaitFor([&] { return !controller->busy(); }, 30000))
            qWarning("the app controller is still busy");
        return controller;
    }
    // Filters by code and keeps the order of entries(), so a test can first count a step and then
    // read its data.
    QList<DiagnosticEntry> recorded(const QString &code) const
    {
        QList<DiagnosticEntry> found;
        for (const auto &entry : m_diagnostics->entries())
            if (entry.code == code)
                found.append(entry);
        return found;
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so a script or failure set
    // by one case does not reach the next.
    void init()
    {
        m_secure = std::make_shared<platform::MemorySecureStore>();
        m_store = std::make_shared<SecureConnectionStore>(m_secure);
        m_diagnostics = std::make_unique<AppDiagnostics>();
        m_made.clear();
        m_script = {};
        m_factoryFailure = {};
    }

    void restoresNothingFromAnEmptyStore()
    {
        auto c = makeController();
        QVERIFY(!c->profile());
        QVERIFY(!c->activeRouterId());
        QVERIFY(!c->activeRouterName());
        // Without a router the key still has a value, while the id and the name are empty
        // optionals.
        QCOMPARE(c->routerKey(), QStringLiteral("unassigned"));
        QCOMPARE(c->connectionState().state, RouterApiConnectionState::disconnected);
    }

    void restoresTheSavedProfileWithoutOpeningAClient()
    {
        test::run(m_store->save(
            test::confirmedProfile(QStringLiteral("10.0.0.9"), RouterOsGeneration::v7, QStringLiteral("r-9"))));
        auto c = makeController();
        QVERIFY(c->profile());
        QVERIFY(!c->client());
        QCOMPARE(c->activeRouterId(), std::optional<QString>(QStringLiteral("r-9")));
        // Only a host, a generation and an id were given to the saved profile, and the host serves
        // as the router's name.
        QCOMPARE(c->activeRouterName(), std::optional<QString>(QStringLiteral("10.0.0.9")));
        QVERIFY(m_made.isEmpty());
    }

    // Work that needs the connected router asks the controller for it:
    // without one (a saved profile is not one) the failure says so.
    void theConnectedRouterIsRequired()
    {
        test::run(m_store->save(test::confirmedProfile(QStringLiteral("10.0.0.9"))));
        auto c = makeController();
        // Returns the StateError's message, or an empty string when nothing was thrown, so a call
        // that wrongly succeeds fails the comparison.
        const auto refused = [](const std::function<void()> &ask) {
            try {
                ask();
            } catch (const StateError &error) {
                return error.message();
            }
            return QString();
        };
        const QString none = QStringLiteral("لا يوجد اتصال نشط.");
        QCOMPARE(refused([&] { c->requireActiveClient(); }), none);
        QCOMPARE(refused([&] { c->requireActiveConnection(); }), none);
        QVERIFY(test::run(c->connect(test::confirmedProfile(QStringLiteral("10.0.0.1")), QStringLiteral("A"),
                                     QStringLiteral("Router A"))));
        QCOMPARE(c->requireActiveClient().get(), m_made.last().get());
        const ActiveConnection active = c->requireActiveConnection();
        QCOMPARE(active.client.get(), m_made.last().get());
        QCOMPARE(active.profile.host(), QStringLiteral("10.0.0.1"));
    }

    void connectSwapsClientsAndRecordsEachStep()
    {
        auto c = makeController();
        QSignalSpy changed(c.get(), &AppController::changed);
        QVERIFY(test::run(c->connect(test::confirmedProfile(QStringLiteral("10.0.0.1")), QStringLiteral("A"),
                                     QStringLiteral("Router A"))));
        auto first = m_made.last();
        QCOMPARE(c->client().get(), first.get());
        QCOMPARE(c->routerInfo()->value(QStringLiteral("board-name")).toString(), QStringLiteral("RB5009"));
        QCOMPARE(c->routerKey(), QStringLiteral("A"));
        // A lower bound: connecting must announce itself more than once, but the exact number of
        // signals is left open.
        QVERIFY(changed.count() >= 2);
        const auto start = recorded(QStringLiteral("CONNECT-START"));
        QCOMPARE(start.size(), 1);
        QCOMPARE(start[0].data.value(QStringLiteral("transport")).toString(), QStringLiteral("REST HTTP"));
        QCOMPARE(start[0].data.value(QStringLiteral("routerOs")).toString(), QStringLiteral("v7"));
        QCOMPARE(start[0].routerId, QStringLiteral("A"));
        const auto ok = recorded(QStringLiteral("CONNECT-OK"));
        QCOMPARE(ok.size(), 1);
        QCOMPARE(ok[0].data.value(QStringLiteral("boardName")).toString(), QStringLiteral("RB5009"));
        // A successful connect has saved the profile by itself; the test never calls save().
        QVERIFY(test::run(m_store->load()));

        // The same router again: the new client replaces the old one, which is closed.
        QVERIFY(test::run(c->connect(test::confirmedProfile(QStringLiteral("10.0.0.1")), QStringLiteral("A"),
                                     QStringLiteral("Router A"))));
        QCOMPARE(first->closes, 1);
        QVERIFY(c->client() != first);
        // The old client's states no longer reach the controller.
        first->emitState({RouterApiConnectionState::degraded, QStringLiteral("x"), QStringLiteral("API-TIMEOUT")});
        QCOMPARE(c->connectionState().state, RouterApiConnectionState::ready);
    }

    // A new router is tried before the old one is given up. When B's test fails, the client, id
    // and profile remain A's, B's client is closed, and only the error fields and the log tell of
    // B.
    void failedTestLeavesTheOtherRouterConnected()
    {
        auto c = makeController();
        QVERIFY(test::run(
            c->connect(test::confirmedProfile(QStringLiteral("10.0.0.1")), QStringLiteral("A"), QStringLiteral("A"))));
        auto active = c->client();
        // Set after A has connected, so only B's client gets the failure.
        m_script = [](ScriptedRouterClient &client) {
            client.testFailure = std::make_exception_ptr(RouterOsException(
                QStringLiteral("انتهت المهلة"), QVariantMap{{QStringLiteral("code"), QStringLiteral("API-TIMEOUT")}}));
        };
        QVERIFY(!test::run(
            c->connect(test::confirmedProfile(QStringLiteral("10.0.0.2")), QStringLiteral("B"), QStringLiteral("B"))));
        QCOMPARE(c->client(), active);
        QCOMPARE(c->activeRouterId(), std::optional<QString>(QStringLiteral("A")));
        QCOMPARE(c->profile()->host(), QStringLiteral("10.0.0.1"));
        // The code is taken from the exception's data map, and the same string files the
        // diagnostic entry below.
        QCOMPARE(c->lastErrorCode(), std::optional<QString>(QStringLiteral("API-TIMEOUT")));
        QCOMPARE(c->lastError(), std::optional<QString>(QStringLiteral("انتهت المهلة")));
        QCOMPARE(m_made.last()->closes, 1);
        const auto failed = recorded(QStringLiteral("API-TIMEOUT"));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0].severity, DiagnosticSeverity::error);
        QVERIFY(failed[0].message.startsWith(QStringLiteral("فشل الاتصال بـ ")));
    }

    // The code kept in lastErrorCode() and the code in the log can differ. A router failure
    // without a code leaves the first without a value but is logged as CONNECT-FAILED; a
    // StateError from the factory gives CONNECT-FAILED in both; an API failure keeps its own code
    // in both.
    void failureCodes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("code"); // empty: none
        QTest::addColumn<QString>("recordedCode");
        QTest::newRow("router failure without code") << 0 << QString() << QStringLiteral("CONNECT-FAILED");
        QTest::newRow("factory state error")
            << 1 << QStringLiteral("CONNECT-FAILED") << QStringLiteral("CONNECT-FAILED");
        QTest::newRow("api failure") << 2 << QStringLiteral("API-TRAP") << QStringLiteral("API-TRAP");
    }
    void failureCodes()
    {
        QFETCH(int, kind);
        QFETCH(QString, code);
        QFETCH(QString, recordedCode);
        if (kind == 1)
            m_factoryFailure = std::make_exception_ptr(StateError(QStringLiteral("إعدادات Supabase غير متاحة.")));
        // For kind 1 this never runs, because the factory throws before it reaches the script.
        m_script = [kind](ScriptedRouterClient &client) {
            if (kind == 0)
                client.testFailure = std::make_exception_ptr(RouterOsException(QStringLiteral("رفض")));
            if (kind == 2)
                client.testFailure = std::make_exception_ptr(
                    RouterApiFailure(QStringLiteral("API-TRAP"), QStringLiteral("no such item")));
        };
        auto c = makeController();
        QVERIFY(!test::run(
            c->connect(test::confirmedProfile(QStringLiteral("10.0.0.3")), QStringLiteral("C"), QStringLiteral("C"))));
        // An empty column means no value at all, so it is compared with nullopt and not with an
        // optional holding an empty string.
        QCOMPARE(c->lastErrorCode(), code.isEmpty() ? std::nullopt : std::optional<QString>(code));
        QCOMPARE(recorded(recordedCode).size(), 1);
        QVERIFY(!c->client());
    }

    // B's client has no scripted failure, so here the connect fails on saving the profile. The
    // controller must then return to A, close B's client and keep the error.
    void unsavableProfileRestoresThePreviousConnection()
    {
        auto c = makeController();
        QVERIFY(test::run(
            c->connect(test::confirmedProfile(QStringLiteral("10.0.0.1")), QStringLiteral("A"), QStringLiteral("A"))));
        auto active = c->client();
        auto *activeClient = static_cast<ScriptedRouterClient *>(active.get());
        // Switched on only after A is connected, since A's connect has to save its profile too.
        m_secure->setFailing(true);
        QVERIFY(!test::run(
            c->connect(test::confirmedProfile(QStringLiteral("10.0.0.2")), QStringLiteral("B"), QStringLiteral("B"))));
        m_secure->setFailing(false);
        QCOMPARE(c->client(), active);
        // A must not have been closed while B was being tried, or there would be no open
        // connection to return to.
        QCOMPARE(activeClient->closes, 0);
        QCOMPARE(c->profile()->host(), QStringLiteral("10.0.0.1"));
        QCOMPARE(c->activeRouterId(), std::optional<QString>(QStringLiteral("A")));
        QCOMPARE(m_made.last()->closes, 1);
        QVERIFY(c->lastError());
        // The previous client's state stream is followed again.
        activeClient->emitState({RouterApiConnectionState::degraded, {}, QStringLiteral("API-TIMEOUT")});
        QCOMPARE(c->connectionState().state, RouterApiConnectionState::degraded);
    }

    void stateSnapshotsAreRecorded()
    {
        auto c = makeController();
        QVERIFY(test::run(
            c->connect(test::confirmedProfile(QStringLiteral("10.0.0.1")), QStringLiteral("A"), QStringLiteral("A"))));
        // The cast holds because the factory above makes no other kind of client.
        auto *client = static_cast<ScriptedRouterClient *>(c->client().get());
        client->emitState({RouterApiConnectionState::reconnecting, {}, {}});
        client->emitState({RouterApiConnectionState::degraded, QStringLiteral("بطء"), QStringLiteral("API-TIMEOUT")});
        QList<DiagnosticEntry> control;
        for (const auto &entry : m_diagnostics->entries())
            if (entry.category == QLatin1String("router-control"))
                control.append(entry);
        // Connecting itself adds nothing to this category: the two entries are the two states
        // emitted above.
        QCOMPARE(control.size(), 2);
        // The order of the entries is not assumed; the two are told apart by whether they carry a
        // code.
        const DiagnosticEntry &plain = control[0].code.isEmpty() ? control[0] : control[1];
        const DiagnosticEntry &coded = control[0].code.isEmpty() ? control[1] : control[0];
        // With neither message nor code, the entry uses the state's name as its text and is only
        // informative. The state with a code is recorded as a warning.
        QCOMPARE(plain.message, QStringLiteral("reconnecting"));
        QCOMPARE(plain.severity, DiagnosticSeverity::info);
        QCOMPARE(coded.severity, DiagnosticSeverity::warning);
        QCOMPARE(coded.code, QStringLiteral("API-TIMEOUT"));
        QCOMPARE(coded.data.value(QStringLiteral("state")).toString(), QStringLiteral("degraded"));
    }

    // disconnect(false) closes the client and drops the profile from the controller but leaves the
    // saved one in the store; disconnect(true) removes that as well, even when nothing is
    // connected any more. Both calls are logged, hence two CONNECT-CLOSE entries.
    void disconnectWithForgetClearsTheSavedProfile()
    {
        auto c = makeController();
        QVERIFY(test::run(
            c->connect(test::confirmedProfile(QStringLiteral("10.0.0.1")), QStringLiteral("A"), QStringLiteral("A"))));
        auto client = m_made.last();
        test::run(c->disconnect(false));
        QCOMPARE(client->closes, 1);
        QVERIFY(!c->client() && !c->profile());
        QVERIFY(test::run(m_store->load()));
        test::run(c->disconnect(true));
        QVERIFY(!test::run(m_store->load()));
        QCOMPARE(recorded(QStringLiteral("CONNECT-CLOSE")).size(), 2);
        // A second controller on the same store stands for the next start of the program.
        auto next = makeController();
        QVERIFY(!next->profile());
    }
};

QTEST_MAIN(TestAppController)
#include "tst_app_controller.moc"
