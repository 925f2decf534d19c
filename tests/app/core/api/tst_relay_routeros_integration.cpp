/*
 * Runs the relay-backed RouterOS client end to end against simulated v6 and v7 routers. One relay
 * and one router of each generation are started for the whole run, and the test methods build
 * short-lived clients on them through a shared helper. Successful traffic is checked by row
 * counts, relay pipe counts and the requests the v7 router received. A data-driven test then makes
 * the relay fail in several ways and checks how each failure surfaces in the v6 and v7 error
 * shapes. Because the fixtures are shared, scripted answers are cleared before each test and
 * counters are compared as differences.
 */
#include "core/api/router_relay_client.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/errors.h"
#include "support/test_support.h"
#include "testbed/relay/relay_grants.h"
#include "testbed/relay/relay_server.h"
#include "testbed/routeros/simulated_api_router.h"
#include "testbed/routeros/simulated_rest_router.h"

using namespace corvane;
using testbed::RelayServer;

namespace {
// The same ids go into the routes, the client configs and the issued tickets, so a change to one
// has to stay consistent across all three.
const QString workspace = QStringLiteral("5b0e4c1e-8f5a-4d7e-9a51-0c2f3b6d7e81");
const QString v6Router = QStringLiteral("6d6d6d6d-0000-4000-8000-000000000006");
const QString v7Router = QStringLiteral("7d7d7d7d-0000-4000-8000-000000000007");
} // namespace

// The v6 and v7 clients reach the simulated routers only through the
// loopback bridge and the simulated relay, over TLS that is checked against
// the test authority named by CORVANE_EXTRA_CA_FILE.
class TestRelayRouterOsIntegration : public QObject
{
    Q_OBJECT

    testbed::RelayGrants m_grants;
    // Declared after m_grants, which is passed to its constructor, so members being destroyed in
    // reverse order leaves the grants alive until the relay is gone.
    std::unique_ptr<RelayServer> m_relay;
    std::unique_ptr<testbed::SimulatedApiRouter> m_v6;
    std::unique_ptr<testbed::SimulatedRestRouter> m_v7;
    AppDiagnostics m_diagnostics;

    // A routerPort of 0 selects the port that initTestCase routes for the generation: 8728 for v6,
    // 80 for v7. Any other value replaces it, which lets a test ask for a port with no route.
    std::unique_ptr<RelayRouterOsClient> client(bool v6, int routerPort = 0)
    {
        const QString routerId = v6 ? v6Router : v7Router;
        // The address comes from a block reserved for documentation, so the simulated router
        // cannot be reached by dialling it; the relay finds it by router id and port instead.
        ConnectionProfile profile(QStringLiteral("198.51.100.7"), routerPort ? routerPort : (v6 ? 8728 : 80),
                                  v6 ? m_v6->username() : m_v7->username(), v6 ? m_v6->password() : m_v7->password(),
                                  routerId, v6 ? RouterOsGeneration::v6 : RouterOsGeneration::v7,
                                  v6 ? RouterOsTransport::api : RouterOsTransport::rest, false, false, {},
                                  QStringLiteral("admin"), true);
        RouterRelayConfig config; // trust comes from the build settings (the environment)
        config.relayHost = QStringLiteral("127.0.0.1");
        config.relayPort = m_relay->port();
        config.workspaceId = workspace;
        config.routerId = routerId;
        config.issueTicket = [this, routerId]() -> QCoro::Task<QString> {
            co_return m_grants.issueTicket(workspace, routerId);
        };
        config.loadCapability = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        auto relayClient = std::make_unique<RelayRouterOsClient>(profile, config);
        // The client gets a raw pointer, which stays valid because clients are locals of the test
        // methods while the diagnostics object belongs to the fixture.
        relayClient->setDiagnostics(&m_diagnostics);
        return relayClient;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_relay = std::make_unique<RelayServer>(m_grants);
        QVERIFY(m_relay->listen(0));
        // Must be set after the relay exists, since the relay supplies the bundle path, and before
        // the first client is built, since its config takes its trust from the environment.
        qputenv("CORVANE_EXTRA_CA_FILE", m_relay->caBundlePath().toLocal8Bit());
        m_v6 = std::make_unique<testbed::SimulatedApiRouter>();
        m_v7 = std::make_unique<testbed::SimulatedRestRouter>();
        QVERIFY(m_v6->listen());
        QVERIFY(m_v7->listen());
        // Routes are keyed by the port the client asks for and lead to whatever port the simulator
        // got. Port 8728 for the v6 router thus ends at m_v6->port() on loopback.
        m_relay->addRoute(v6Router, 8728, QStringLiteral("127.0.0.1"), m_v6->port(), workspace);
        m_relay->addRoute(v7Router, 80, QStringLiteral("127.0.0.1"), m_v7->port(), workspace);
    }
    // Qt Test calls this before each test function and each data row, so an answer scripted for
    // one row cannot leak into the next.
    void init() { m_relay->clearScript(); }

    void v6OverTwoApiChannels()
    {
        auto c = client(true);
        // The relay is shared between tests, so only the growth from this point says anything
        // about this client.
        const int pipesBefore = m_relay->pipesEstablished();
        // The listing, the connection test and the watch are all created before any is waited for,
        // so they are in flight on the same client together.
        auto users = c->list(QStringLiteral("/user-manager/user"));
        auto resource = c->testConnection();
        auto watch = c->watch(QStringLiteral("/user-manager/session"), 1000);
        QSignalSpy events(watch.get(), &RouterWatch::liveEvent);
        const auto rows = test::run(std::move(users));
        QVERIFY(rows.size() >= 100);
        QVERIFY(rows[0].contains(QStringLiteral("name")));
        QVERIFY(!test::run(std::move(resource)).isEmpty());
        // Polled rather than checked once, because the monitor channel may come up later than the
        // listing finishes.
        QTRY_VERIFY(m_relay->pipesEstablished() - pipesBefore >= 2); // the command and the monitor channel
        QCOMPARE(c->connectionState().state, RouterApiConnectionState::ready);
        // Traffic keeps flowing on the open channels.
        test::run(
            c->create(QStringLiteral("/user-manager/user"), {{QStringLiteral("name"), QStringLiteral("relay-card")},
                                                             {QStringLiteral("password"), QStringLiteral("x")}}));
        const auto after = test::run(c->list(QStringLiteral("/user-manager/user")));
        // Compared with the earlier listing, not a fixed number, so the size of the simulator's
        // user table can change without breaking this.
        QCOMPARE(after.size(), rows.size() + 1);
        QVERIFY(std::any_of(after.cbegin(), after.cend(), [](const RouterRow &row) {
            return row.value(QStringLiteral("name")) == QStringLiteral("relay-card");
        }));
        // The watch is released before the client closes; the socket count is then polled, as
        // sockets may finish closing after close() returns.
        watch.reset();
        test::run(c->close());
        QTRY_COMPARE(c->openSocketCount(), 0);
    }

    void v7OverSeveralRestConnections()
    {
        auto c = client(false);
        const int pipesBefore = m_relay->pipesEstablished();
        // Drops requests recorded earlier so that the count and header checks below cover this
        // test alone.
        m_v7->clearReceived();
        std::vector<QCoro::Task<QList<RouterRow>>> lists;
        for (int i = 0; i < 6; ++i)
            lists.push_back(c->list(QStringLiteral("/user-manager/user"), {},
                                    {QStringLiteral(".id"), QStringLiteral("name"), QStringLiteral("disabled")}));
        for (auto &task : lists)
            QVERIFY(test::run(std::move(task)).size() >= 100);
        QVERIFY(m_relay->pipesEstablished() - pipesBefore >= 2);
        // Kept-alive connections carry more requests: none reaches the router with the bridge secret.
        for (int i = 0; i < 4; ++i)
            QVERIFY(!test::run(c->testConnection()).isEmpty());
        // Six listings plus four connection tests give the minimum of ten requests.
        QVERIFY(m_v7->received().size() >= 10);
        // The bridge secret has to stop before the router, while the router's own authorization
        // header has to get through.
        for (const auto &request : m_v7->received()) {
            QVERIFY(!request.headers.contains("x-cv-bridge-secret"));
            QVERIFY(request.headers.contains("authorization"));
        }
        test::run(c->close());
    }

    void failuresReachTheClientsInTheirProtocol_data()
    {
        QTest::addColumn<bool>("v6");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");

        struct Case
        {
            const char *name;
            const char *setup;
            const char *code;
            QString message; // %1: the router's port
        };
        const QList<Case> cases{
            {"400", "400", "RELAY-400",
             QStringLiteral("رفض Relay طلب الاتصال على المنفذ %1. تحقق من منفذ الراوتر المحفوظ.")},
            {"403", "403", "RELAY-403", QStringLiteral("رفض Relay الوصول إلى الراوتر على المنفذ %1.")},
            {"500", "500", "RELAY-500",
             QStringLiteral("تعذر إكمال الاتصال عبر Relay على المنفذ %1 بسبب خطأ في الخادم.")},
            {"502 (port not routed)", "unrouted", "RELAY-502",
             QStringLiteral("تعذر وصول Relay إلى الراوتر على المنفذ %1. تحقق من النفق وخدمة الراوتر.")},
            {"malformed status line", "malformed", "RELAY-PROTOCOL",
             QStringLiteral("استجابة Relay غير صالحة عند الاتصال بالراوتر على المنفذ %1.")},
            {"oversized head", "oversized", "RELAY-PROTOCOL", QStringLiteral("استجابة Relay غير صالحة.")},
            {"closed before answering", "close", "RELAY-UPSTREAM",
             QStringLiteral("أُغلق Relay قبل الوصول إلى الراوتر على المنفذ %1.")},
            {"untrusted certificate", "untrusted", "RELAY-CONNECT",
             QStringLiteral("فشل اتصال TLS بخدمة Relay عند الوصول إلى الراوتر على المنفذ %1.")},
        };
        // Two generations times eight cases give sixteen rows, tagged like "v6 400" or "v7
        // oversized head".
        for (const bool v6 : {true, false})
            for (const Case &c : cases)
                QTest::addRow("%s %s", v6 ? "v6" : "v7", c.name)
                    << v6 << QString::fromLatin1(c.setup) << QString::fromLatin1(c.code) << c.message;
    }
    void failuresReachTheClientsInTheirProtocol()
    {
        QFETCH(bool, v6);
        QFETCH(QString, setup);
        QFETCH(QString, code);
        QFETCH(QString, message);

        int routerPort = 0;
        // Declared before the client so that it is destroyed after it.
        std::unique_ptr<RelayServer> untrusted;
        // "unrouted" scripts nothing and relies on port 8291 having no route. The final branch
        // takes the purely numeric setups, so "403" becomes a scripted status of 403.
        if (setup == QLatin1String("unrouted"))
            routerPort = 8291;
        else if (setup == QLatin1String("malformed"))
            m_relay->scriptAnswer(RelayServer::ScriptedAnswer::malformedStatusLine());
        else if (setup == QLatin1String("oversized"))
            m_relay->scriptAnswer(RelayServer::ScriptedAnswer::oversizedHead());
        else if (setup == QLatin1String("close"))
            m_relay->scriptAnswer(RelayServer::ScriptedAnswer::closeBeforeAnswer());
        else if (setup != QLatin1String("untrusted"))
            m_relay->scriptAnswer(RelayServer::ScriptedAnswer::status(setup.toInt()));

        auto c = client(v6, routerPort);
        // The client built above serves here only as a source of the profile; its replacement is
        // constructed from that profile before the assignment destroys it.
        if (setup == QLatin1String("untrusted")) {
            // Another relay whose authority the application does not trust.
            untrusted = std::make_unique<RelayServer>(m_grants);
            QVERIFY(untrusted->listen(0));
            RouterRelayConfig config;
            config.relayHost = QStringLiteral("127.0.0.1");
            config.relayPort = untrusted->port();
            config.workspaceId = workspace;
            config.routerId = c->profile().routerId().value();
            // A filler ticket is enough, since this row expects the connection to fail during TLS.
            config.issueTicket = []() -> QCoro::Task<QString> { co_return QString(64, QLatin1Char('a')); };
            config.loadCapability = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
            c = std::make_unique<RelayRouterOsClient>(c->profile(), config);
            c->setDiagnostics(&m_diagnostics);
        }
        // The port is known only once the client exists: 8728 in the v6 "400" row, 80 in the v7
        // one, 8291 when unrouted. The oversized-head text has no placeholder, and calling arg()
        // on it would log a warning.
        const QString expected = message.contains(QLatin1String("%1")) ? message.arg(c->profile().port()) : message;
        try {
            test::run(c->list(QStringLiteral("/user-manager/user")));
            QFAIL("the listing went through");
        } catch (const RouterOsException &error) {
            // v6 reports API-FATAL and carries the relay code in the details. v7 puts the relay
            // code in code() and has status 502 whatever the relay answered, so a relay 403 gives
            // RELAY-403 with status 502.
            if (v6) {
                QCOMPARE(error.code(), QStringLiteral("API-FATAL"));
                QCOMPARE(error.detailMap().value(QStringLiteral("code")).toString(), code);
                QVERIFY2(error.message().contains(expected), qPrintable(error.message()));
            } else {
                QCOMPARE(error.statusCode(), std::optional(502));
                QCOMPARE(error.code(), code);
                QVERIFY2(error.message().startsWith(expected), qPrintable(error.message()));
            }
        }
        test::run(c->close());
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestRelayRouterOsIntegration)
#include "tst_relay_routeros_integration.moc"
