#include "support/cloud_fixture.h"
#include "support/test_support.h"

#include "core/providers/router_relay_callbacks.h"

using namespace corvane;
using corvane::test::run;

class RouterRelayCallbacksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ticketsAndCapabilitiesFromTheCloud()
    {
        test::CloudFixture fx;
        fx.seedUser(QStringLiteral("a@x.io"), QStringLiteral("pass123"));
        auto cloud = fx.service();
        QCOMPARE(CORVANE_VERIFY_THROWS(run(issueRouterRelayTicket(cloud.get(), "w", "r")), StateError),
                 QStringLiteral("Supabase غير متصل."));
        run(cloud->connect(fx.settingsFor(QStringLiteral("a@x.io")), QStringLiteral("pass123")));
        const QString workspace = cloud->settings().workspaceId;
        const QString routerId = QStringLiteral("5a1b2c3d-0000-4000-8000-00000000abcd");
        fx.cloud.registerRouter(workspace, routerId, QStringLiteral("R"), 7, 80);

        const QString ticket = run(issueRouterRelayTicket(cloud.get(), workspace, routerId));
        testbed::RelayGrants::Grant grant = fx.cloud.relayGrants().redeemTicket(ticket);
        QVERIFY2(grant.valid, qPrintable(grant.reason));
        QCOMPARE(grant.routerId, routerId);

        RouterRelayCapabilityCache cache(routerRelayCapabilityLoader(cloud.get()));
        const auto capability = run(loadRouterRelayCapability(&cache, cloud.get(), routerId, workspace));
        QVERIFY(capability);
        QVERIFY(capability->startsWith(QLatin1String("v2.")));
        grant = fx.cloud.relayGrants().checkCapability(*capability);
        QVERIFY2(grant.valid, qPrintable(grant.reason));
        QCOMPARE(grant.sessionId, *cloud->currentSessionId());
        // Signing out ends the session the capability is bound to.
        run(cloud->close(true));
        QVERIFY(!fx.cloud.relayGrants().checkCapability(*capability).valid);
    }

    void ticketShape_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("accepted");
        const QByteArray lower(64, 'a');
        QTest::newRow("lower case") << QByteArray(R"({"ticket":")" + lower + R"("})") << true;
        QTest::newRow("blanks around") << QByteArray(R"({"ticket":"  )" + lower + R"( "})") << true;
        QTest::newRow("upper case") << QByteArray(R"({"ticket":")" + lower.toUpper() + R"("})") << false;
        QTest::newRow("63 digits") << QByteArray(R"({"ticket":")" + lower.left(63) + R"("})") << false;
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
        fx.cloud.setRpcOverride(QStringLiteral("issue_router_relay_ticket"),
                                [reply](const QJsonObject &) { return testbed::HttpResponse::json(200, reply); });
        if (accepted) {
            QCOMPARE(run(issueRouterRelayTicket(cloud.get(), "w", "r")), QString(64, QLatin1Char('a')));
            return;
        }
        QCOMPARE(CORVANE_VERIFY_THROWS(run(issueRouterRelayTicket(cloud.get(), "w", "r")), StateError),
                 QStringLiteral("تعذر إصدار تذكرة Relay صالحة."));
    }
};

QTEST_GUILESS_MAIN(RouterRelayCallbacksTest)
#include "tst_router_relay_callbacks.moc"
