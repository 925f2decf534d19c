/*
 * Tests how a relay client obtains tickets and capabilities from the cloud, and what happens when
 * clocks disagree or the relay refuses. A fixture runs a simulated cloud, a relay and two routers,
 * then binds the client's callbacks to the signed-in cloud session. Tests of the connection make a
 * client, let it connect once and compare the failure text and the relay's record of handshakes
 * with what they expect. The remaining tests call the ticket and capability functions directly.
 * The order of setup matters: signing in yields the workspace, which the router's registration and
 * the relay's route both need.
 */
#include "support/cloud_fixture.h"
#include "support/test_support.h"

#include "core/clock.h"
#include "core/api/router_relay_client.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/providers/router_relay_callbacks.h"
#include "testbed/relay/relay_server.h"
#include "testbed/routeros/simulated_api_router.h"
#include "testbed/routeros/simulated_rest_router.h"

using namespace corvane;
using corvane::test::run;

namespace {

// This computer's clock, `offsetSeconds` off the cloud's (and the relay's).
class OffsetClock : public Clock
{
public:
    // Keeps a reference to the cloud, which must outlive this clock. A negative offset puts the
    // clock behind.
    OffsetClock(const testbed::SimulatedCloud &cloud, qint64 offsetSeconds)
        : m_cloud(cloud)
        , m_offsetSeconds(offsetSeconds)
    {}
    Timestamp now() const override
    {
        // Computed from the cloud's time on each call, so advancing the cloud moves this clock too
        // and the offset stays the same: at -7200, noon in the cloud reads as ten o'clock.
        return Timestamp::fromMilliseconds(m_cloud.now().toMSecsSinceEpoch()).addSeconds(m_offsetSeconds);
    }

private:
    const testbed::SimulatedCloud &m_cloud;
    qint64 m_offsetSeconds;
};

// The program's corrected clock, `aheadSeconds` ahead of this computer's own
// (the one the TLS library reads).
class AheadOfThisComputer : public Clock
{
public:
    explicit AheadOfThisComputer(qint64 aheadSeconds)
        : m_aheadSeconds(aheadSeconds)
    {}
    // Starts from the computer's time and not the simulated cloud's, because the certificate's
    // dates in these tests are set relative to the computer's clock.
    Timestamp now() const override { return Timestamp::nowUtc().addSeconds(m_aheadSeconds); }

private:
    qint64 m_aheadSeconds;
};

// A signed-in installation whose router (v6 over the API, or v7 over REST) is
// reached through the relay with
// the capabilities and tickets of the simulated cloud, as the application
// binds them.
struct RelayThroughTheCloud
{
    // Declared first and so destroyed last: the relay uses this cloud's grants and the clock
    // refers to the cloud itself.
    test::CloudFixture fx;
    std::unique_ptr<SupabaseSyncService> cloud;
    QString workspace;
    const QString routerId = QStringLiteral("5a1b2c3d-0000-4000-8000-00000000abcd");
    testbed::RelayServer relay;
    // Selects which router the relay leads to. Both routers listen in either case, which keeps the
    // setup the same for the two kinds.
    const bool v6;
    testbed::SimulatedApiRouter apiRouter;
    testbed::SimulatedRestRouter restRouter;
    std::shared_ptr<OffsetClock> clock;
    // Its loader is made from the raw pointer to the cloud service, so it is declared after the
    // service and destroyed before it.
    std::unique_ptr<RouterRelayCapabilityCache> cache;
    // Clients get its address, so a client must not outlive this fixture.
    AppDiagnostics diagnostics;

    // The certificate's limits are offsets in seconds from the present: negative ones lie in the
    // past, so by default it has been valid for an hour.
    RelayThroughTheCloud(
        bool v6Router, qint64 clockOffsetSeconds, long certificateValidFromSeconds = -3600,
        long certificateValidUntilSeconds = testbed::TestCertificateAuthority::defaultValidUntilSeconds)
        : relay(fx.cloud.relayGrants(), certificateValidFromSeconds, certificateValidUntilSeconds)
        , v6(v6Router)
    {
        fx.seedUser(QStringLiteral("a@x.io"), QStringLiteral("pass123"));
        cloud = fx.service();
        test::run(cloud->connect(fx.settingsFor(QStringLiteral("a@x.io")), QStringLiteral("pass123")));
        // Known only once the connection above has finished, since signing in determines the
        // workspace.
        workspace = cloud->settings().workspaceId;
        fx.cloud.registerRouter(workspace, routerId, QStringLiteral("R"), v6 ? 6 : 7, port());
        // Port 0 lets the system pick a free one, so parallel runs do not collide. qFatal ends the
        // program because a QVERIFY here would only return from the constructor and let the test
        // go on with a broken setup.
        if (!relay.listen(0) || !apiRouter.listen() || !restRouter.listen())
            qFatal("relay or router: no port");
        // Maps the router's id and declared port to the loopback port its simulator really listens
        // on.
        relay.addRoute(routerId, port(), QStringLiteral("127.0.0.1"), v6 ? apiRouter.port() : restRouter.port(),
                       workspace);
        clock = std::make_shared<OffsetClock>(fx.cloud, clockOffsetSeconds);
        // This clock decides when the cache thinks a capability has expired; the relay judges the
        // same capability by the cloud's time. The gap between the two is what the tests exploit.
        cache = std::make_unique<RouterRelayCapabilityCache>(routerRelayCapabilityLoader(cloud.get()), clock);
    }

    // The port the router is registered under and the client asks for, not the one the simulator
    // listens on.
    int port() const { return v6 ? 8728 : 80; }

    // The program's clock is separate from the cache's offset clock and serves to judge the
    // relay's certificate. With trustTheRelay false the relay's own authority is left out of the
    // TLS settings, so its certificate cannot be verified.
    std::unique_ptr<RelayRouterOsClient> client(std::shared_ptr<const Clock> programClock = nullptr,
                                                bool trustTheRelay = true)
    {
        // The host comes from a range reserved for documentation, so a successful connection must
        // have gone through the relay's route.
        ConnectionProfile profile(
            QStringLiteral("198.51.100.7"), port(), v6 ? apiRouter.username() : restRouter.username(),
            v6 ? apiRouter.password() : restRouter.password(), routerId,
            v6 ? RouterOsGeneration::v6 : RouterOsGeneration::v7, v6 ? RouterOsTransport::api : RouterOsTransport::rest,
            false, false, {}, QStringLiteral("admin"), true);
        RouterRelayConfig config;
        config.relayHost = QStringLiteral("127.0.0.1");
        config.relayPort = relay.port();
        config.workspaceId = workspace;
        config.routerId = routerId;
        if (trustTheRelay)
            config.tls = RouterRelayConfig::tlsConfigurationTrusting(relay.caBundlePath());
        config.clock = std::move(programClock);
        // The callbacks capture this fixture and run while the client connects, so the fixture has
        // to stay alive and in place until the client is closed.
        config.issueTicket = [this] { return issueRouterRelayTicket(cloud.get(), workspace, routerId); };
        config.loadCapability = [this] {
            return loadRouterRelayCapability(cache.get(), cloud.get(), routerId, workspace);
        };
        // Receives the capability the relay has just turned down and supplies the one for the next
        // attempt. In the record of handshakes this appears as a 403 followed by a different
        // capability.
        config.capabilityRefused = [this](const QString &refused) {
            return replaceRefusedRouterRelayCapability(cache.get(), cloud.get(), routerId, workspace, refused);
        };
        auto relayClient = std::make_unique<RelayRouterOsClient>(profile, config);
        relayClient->setDiagnostics(&diagnostics);
        return relayClient;
    }

    // Empty when the client reached the router, else the relay's code and message.
    static QString reach(RelayRouterOsClient &client)
    {
        QString failure;
        try {
            // Only router errors become text; another kind of exception leaves this function and
            // fails the test.
            test::run(client.testConnection());
        } catch (const RouterOsException &error) {
            // The API client carries the relay's code in its details, the REST client as its own.
            const QString code = error.detailMap().value(QStringLiteral("code"), error.code()).toString();
            failure = code + QStringLiteral(": ") + error.message();
        }
        // Reached after success and after a router error alike, so the client is closed before its
        // failure is reported.
        test::run(client.close());
        return failure;
    }

    // Lists the capabilities in the order of the handshakes, so index i here belongs to
    // handshakes()[i].
    QStringList capabilitiesShown() const
    {
        QStringList shown;
        for (const auto &handshake : relay.handshakes())
            shown << handshake.capability;
        return shown;
    }
};

} // namespace

class RouterRelayCallbacksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aClockHoursBehindStillReachesTheRouter_data()
    {
        QTest::addColumn<bool>("v6");
        QTest::newRow("v6, API") << true;
        QTest::newRow("v7, REST") << false;
    }
    void aClockHoursBehindStillReachesTheRouter()
    {
        QFETCH(bool, v6);
        // A wrong time zone: this computer's clock is two hours behind.
        RelayThroughTheCloud setup(v6, -2 * 3600);
        auto first = setup.client();
        QCOMPARE(RelayThroughTheCloud::reach(*first), QString());
        QCOMPARE(setup.relay.handshakes().size(), 1);
        QCOMPARE(setup.relay.handshakes()[0].status, 200);

        // An hour and a minute on, the set has run out at the relay; by this
        // computer's clock it still has almost an hour to go.
        setup.fx.cloud.advanceClock(3660);
        // The cache therefore sees no reason to renew and hands out the old capability again; only
        // the relay's refusal can bring a new one.
        QVERIFY(*setup.cache->expiresAt() > setup.clock->now().addSeconds(3000));
        auto second = setup.client();
        QCOMPARE(RelayThroughTheCloud::reach(*second), QString());
        // One handshake from the first client and two from the second: the refused attempt and its
        // retry.
        QCOMPARE(setup.relay.handshakes().size(), 3);
        QCOMPARE(setup.relay.handshakes()[1].status, 403);
        QCOMPARE(setup.relay.handshakes()[2].status, 200);
        const QStringList shown = setup.capabilitiesShown();
        // The second client first shows the very capability the first one used, then one issued
        // anew.
        QCOMPARE(shown[1], shown[0]);
        QVERIFY(!shown[2].isEmpty() && shown[2] != shown[1]);
        // The client recovered with a new capability and did not fall back on a ticket.
        QCOMPARE(setup.fx.cloud.relayGrants().ticketsIssued(), 0);

        // The renewed set serves the next connections without a refusal.
        auto third = setup.client();
        QCOMPARE(RelayThroughTheCloud::reach(*third), QString());
        // Exactly one more than before: a cache that still held the refused capability would have
        // cost two.
        QCOMPARE(setup.relay.handshakes().size(), 4);
        QCOMPARE(setup.relay.handshakes()[3].status, 200);
        QCOMPARE(setup.capabilitiesShown()[3], shown[2]);
    }

    // The relay's certificate is judged by the program's clock, corrected by
    // the cloud, both ways. Issued in an hour by this computer's clock, which
    // runs two hours behind: it was issued an hour ago. Expiring in 12 hours
    // by this computer's clock, which runs a day behind: it expired 12 hours
    // ago. Every other check stands.
    void aCertificateIsJudgedByTheProgramsClock_data()
    {
        QTest::addColumn<bool>("v6");
        QTest::addColumn<qint64>("programAheadSeconds");
        QTest::addColumn<long>("validFromSeconds");
        QTest::addColumn<long>("validUntilSeconds");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("reaches");
        constexpr long h = 3600;
        QTest::newRow("v6, newer, corrected") << true << qint64(2 * h) << h << 30 * 24 * h << true << true;
        QTest::newRow("v7, newer, corrected") << false << qint64(2 * h) << h << 30 * 24 * h << true << true;
        QTest::newRow("v7, newer, not corrected") << false << qint64(0) << h << 30 * 24 * h << true << false;
        // Corrected by half an hour, the time is still half an hour before the certificate's
        // start, so a correction as such does not open the way.
        QTest::newRow("v7, newer, corrected, not yet valid even so")
            << false << qint64(h / 2) << h << 30 * 24 * h << true << false;
        // The dates are good by the corrected time, but the authority is unknown: correcting the
        // clock must not excuse other faults in the certificate.
        QTest::newRow("v7, newer, corrected, untrusted")
            << false << qint64(2 * h) << h << 30 * 24 * h << false << false;
        QTest::newRow("v6, expired by the corrected time") << true << qint64(24 * h) << -h << 12 * h << true << false;
        QTest::newRow("v7, expired by the corrected time") << false << qint64(24 * h) << -h << 12 * h << true << false;
        // One hour ahead falls between the limits of -1 and +12 hours, so this certificate is
        // accepted.
        QTest::newRow("v7, expiring, corrected, valid still") << false << qint64(h) << -h << 12 * h << true << true;
    }
    void aCertificateIsJudgedByTheProgramsClock()
    {
        QFETCH(bool, v6);
        QFETCH(qint64, programAheadSeconds);
        QFETCH(long, validFromSeconds);
        QFETCH(long, validUntilSeconds);
        QFETCH(bool, trusted);
        QFETCH(bool, reaches);
        // The cache's clock agrees with the cloud here, which leaves the certificate as the only
        // thing that can stop the connection.
        RelayThroughTheCloud setup(v6, 0, validFromSeconds, validUntilSeconds);
        auto client = setup.client(std::make_shared<AheadOfThisComputer>(programAheadSeconds), trusted);
        const QString failure = RelayThroughTheCloud::reach(*client);
        if (reaches) {
            QCOMPARE(failure, QString());
            QCOMPARE(setup.relay.handshakes().size(), 1);
        } else {
            QVERIFY2(failure.contains(QLatin1String("TLS")), qPrintable(failure));
            // The TLS connection fails before the client has shown the relay anything, so the
            // relay has no handshake to record.
            QCOMPARE(setup.relay.handshakes().size(), 0);
        }
    }

    // Takes over the two rows for v6 and v7, so the column name must stay the same in both tests.
    void aSecondRefusalReachesTheClient_data() { aClockHoursBehindStillReachesTheRouter_data(); }
    void aSecondRefusalReachesTheClient()
    {
        QFETCH(bool, v6);
        RelayThroughTheCloud setup(v6, 0);
        // One scripted answer for each attempt. The clocks agree, so nothing but the script causes
        // these refusals.
        setup.relay.scriptAnswer(testbed::RelayServer::ScriptedAnswer::status(403));
        setup.relay.scriptAnswer(testbed::RelayServer::ScriptedAnswer::status(403));
        auto client = setup.client();
        const QString failure = RelayThroughTheCloud::reach(*client);
        QVERIFY2(failure.startsWith(QLatin1String("RELAY-403: ")), qPrintable(failure));
        // Tried once more, with a capability the cloud issued anew.
        const QStringList shown = setup.capabilitiesShown();
        // Two handshakes and no more: the client replaces a refused capability once and then
        // reports the second refusal instead of looping.
        QCOMPARE(shown.size(), 2);
        QVERIFY(!shown[0].isEmpty() && !shown[1].isEmpty() && shown[1] != shown[0]);
    }

    void ticketsAndCapabilitiesFromTheCloud()
    {
        test::CloudFixture fx;
        fx.seedUser(QStringLiteral("a@x.io"), QStringLiteral("pass123"));
        auto cloud = fx.service();
        // Before signing in the call fails for want of a connection, so the made-up ids do not
        // matter.
        QCOMPARE(CORVANE_VERIFY_THROWS(run(issueRouterRelayTicket(cloud.get(), "w", "r")), StateError),
                 QStringLiteral("Supabase غير متصل."));
        run(cloud->connect(fx.settingsFor(QStringLiteral("a@x.io")), QStringLiteral("pass123")));
        const QString workspace = cloud->settings().workspaceId;
        const QString routerId = QStringLiteral("5a1b2c3d-0000-4000-8000-00000000abcd");
        fx.cloud.registerRouter(workspace, routerId, QStringLiteral("R"), 7, 80);

        const QString ticket = run(issueRouterRelayTicket(cloud.get(), workspace, routerId));
        // Redeeming the ticket at the cloud's grants shows which router it was issued for, beyond
        // the mere fact that a string came back.
        testbed::RelayGrants::Grant grant = fx.cloud.relayGrants().redeemTicket(ticket);
        QVERIFY2(grant.valid, qPrintable(grant.reason));
        QCOMPARE(grant.routerId, routerId);

        RouterRelayCapabilityCache cache(routerRelayCapabilityLoader(cloud.get()), std::make_shared<SystemClock>());
        const auto capability = run(loadRouterRelayCapability(&cache, cloud.get(), routerId, workspace));
        QVERIFY(capability);
        QVERIFY(capability->startsWith(QLatin1String("v2.")));
        grant = fx.cloud.relayGrants().checkCapability(*capability);
        QVERIFY2(grant.valid, qPrintable(grant.reason));
        // The capability is tied to the current cloud session, which is why the sign-out below
        // ends it.
        QCOMPARE(grant.sessionId, *cloud->currentSessionId());
        // Signing out ends the session the capability is bound to.
        run(cloud->close(true));
        // The string itself is unchanged and its time has not run out; it is the grants that no
        // longer accept it.
        QVERIFY(!fx.cloud.relayGrants().checkCapability(*capability).valid);
    }

    void ticketShape_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("accepted");
        // A ticket of the accepted length; each row below changes one thing about it.
        const QByteArray lower(64, 'a');
        QTest::newRow("lower case") << QByteArray(R"({"ticket":")" + lower + R"("})") << true;
        // Blanks around the ticket are forgiven, whereas capitals in the next row are refused and
        // not converted.
        QTest::newRow("blanks around") << QByteArray(R"({"ticket":"  )" + lower + R"( "})") << true;
        QTest::newRow("upper case") << QByteArray(R"({"ticket":")" + lower.toUpper() + R"("})") << false;
        QTest::newRow("63 digits") << QByteArray(R"({"ticket":")" + lower.left(63) + R"("})") << false;
        // A bare JSON string holds a well-formed ticket but is refused, because the ticket has to
        // be a field of an object.
        QTest::newRow("not an object") << QByteArray(R"(")" + lower + R"(")") << false;
    }

    void ticketShape()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, accepted);
        test::CloudFixture fx;
        fx.seedUser(QStringLiteral("a@x.io"), QStringLiteral("pass123"));
        auto cloud = fx.service();
        run(cloud->connect(fx.settingsFor(QStringLiteral("a@x.io")), QStringLiteral("pass123")));
        // The override answers in place of the cloud's own function, so the ids "w" and "r" need
        // not be registered. The reply is captured by value and does not depend on this slot's
        // variable.
        fx.cloud.setRpcOverride(QStringLiteral("issue_router_relay_ticket"),
                                [reply](const QJsonObject &) { return testbed::HttpResponse::json(200, reply); });
        if (accepted) {
            // Compares with the bare 64 characters, so the row with blanks also proves that they
            // are removed from the result.
            QCOMPARE(run(issueRouterRelayTicket(cloud.get(), "w", "r")), QString(64, QLatin1Char('a')));
            return;
        }
        QCOMPARE(CORVANE_VERIFY_THROWS(run(issueRouterRelayTicket(cloud.get(), "w", "r")), StateError),
                 QStringLiteral("تعذر إصدار تذكرة Relay صالحة."));
    }
};

// Creates an application object without a GUI, which the sockets and asynchronous calls need for
// their event loop.
QTEST_GUILESS_MAIN(RouterRelayCallbacksTest)
#include "tst_router_relay_callbacks.moc"
