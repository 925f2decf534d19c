#include "core/api/router_relay_capability_cache.h"
#include "core/api/router_relay_client.h"
#include "core/corrected_clock.h"
#include "core/errors.h"
#include "core/providers/provider_container.h"
#include "core/providers/providers.h"
#include "core/providers/router_providers.h"
#include "core/providers/router_relay_callbacks.h"
#include "support/cloud_fixture.h"
#include "support/scripted_router_client.h"
#include "support/test_support.h"

using namespace corvane;
using corvane::test::run;

namespace {

const QString email = QStringLiteral("owner@corvane.test");
const QString password = QStringLiteral("pass123");
const QString routerId = QStringLiteral("5a1b2c3d-0000-4000-8000-00000000abcd");

const QString unconfirmedText =
    QStringLiteral("طريقة الاتصال المحفوظة غير مؤكدة. اختر خدمة الجيل المسموحة ومنفذها صراحةً قبل الاتصال.");
const QString unpairedText =
    QStringLiteral("لا يمكن إرسال بيانات دخول الراوتر مباشرة. اربطه بحسابك أولًا ليتم الاتصال عبر Relay الآمن.");
const QString notReadyText =
    QStringLiteral("تعذر التحقق من حساب الراوتر وRelay. لن تُرسل بيانات دخول الراوتر باتصال مباشر.");

// The router client factory of a container over the simulated cloud. The
// relay endpoint is a closed loopback port: nothing here reaches a relay.
struct FactoryRig
{
    FactoryRig()
        : service(cloud.service())
    {
        container.overrideWithValue(pluginRegistryProvider, std::shared_ptr<platform::PluginRegistry>(
                                                                &platform.registry, [](platform::PluginRegistry *) {}));
        container.overrideWithValue(supabaseSyncServiceProvider, service);
        // As in the program, the service and everything else read one clock.
        container.overrideWithValue(clockProvider, service->clock());
        container.overrideWithValue(routerRelayEndpointProvider,
                                    std::make_shared<RouterRelayEndpoint>(
                                        RouterRelayEndpoint{QStringLiteral("127.0.0.1"), 1, QSslConfiguration()}));
        factory = routerRelayClientFactory(container);
    }
    ~FactoryRig() { container.dispose(); }

    void signIn()
    {
        cloud.seedUser(email, password, &workspaceId);
        run(service->connect(cloud.settingsFor(email), password));
        QVERIFY(service->isReady());
    }

    test::CloudFixture cloud;
    test::FakePlatform platform;
    std::shared_ptr<SupabaseSyncService> service;
    ProviderContainer container;
    AppController::ClientFactory factory;
    QString workspaceId;
};

ConnectionProfile relayProfile(const std::optional<QString> &id, bool confirmed = true)
{
    return ConnectionProfile(QStringLiteral("10.0.0.1"), 80, QStringLiteral("admin"), QStringLiteral("secret"), id,
                             RouterOsGeneration::v7, RouterOsTransport::rest, false, false, {}, QStringLiteral("admin"),
                             confirmed);
}

} // namespace

class RouterProvidersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // This computer's clock two hours behind the cloud's, capabilities an
    // hour long: the cache judges them by the program's one clock (the cloud
    // session's, corrected by its answers), so one that has ended is loaded
    // anew and the relay takes it.
    void capabilitiesAreJudgedByTheCorrectedClock()
    {
        FactoryRig rig;
        testbed::SimulatedCloud &cloud = rig.cloud.cloud;
        cloud.setToldTime([&cloud] { return cloud.now(); });
        cloud.advanceClock(2 * 3600);
        rig.signIn();
        cloud.registerRouter(rig.workspaceId, routerId, QStringLiteral("R"), 7, 80);
        auto clock = rig.container.read(clockProvider);
        QCOMPARE(clock.get(), rig.service->clock().get());
        const auto answersAgree = [&] {
            for (int i = 0; i < CorrectedClock::agreeingAnswers; ++i)
                run(rig.service->askCloudTime());
        };
        answersAgree();
        QVERIFY(qAbs(clock->correctionMs() - 2 * 3600 * 1000) < 5000);
        auto cache = rig.container.read(routerRelayCapabilityCacheProvider);
        const auto first = run(loadRouterRelayCapability(cache.get(), rig.service.get(), routerId, rig.workspaceId));
        QVERIFY(first);
        QVERIFY(cloud.relayGrants().checkCapability(*first).valid);

        // An hour and a minute later, on the cloud's clock.
        cloud.advanceClock(3600 + 60);
        answersAgree();
        QVERIFY(!cloud.relayGrants().checkCapability(*first).valid);
        const auto next = run(loadRouterRelayCapability(cache.get(), rig.service.get(), routerId, rig.workspaceId));
        QVERIFY(next);
        const auto grant = cloud.relayGrants().checkCapability(*next);
        QVERIFY2(grant.valid, qPrintable(grant.reason));
    }

    // A profile the relay may not carry, or no ready account to vouch for
    // it, gets no client: the check runs in the factory, in its own order.
    void refusedProfilesGetNoClient_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("message");
        QTest::newRow("unconfirmed") << true << false << routerId << unconfirmedText;
        QTest::newRow("unconfirmed, signed out") << false << false << routerId << unconfirmedText;
        QTest::newRow("no router id") << true << true << QString() << unpairedText;
        QTest::newRow("blank router id") << true << true << QStringLiteral("   ") << unpairedText;
        QTest::newRow("blank router id, signed out") << false << true << QStringLiteral(" ") << unpairedText;
        QTest::newRow("signed out") << false << true << routerId << notReadyText;
    }
    void refusedProfilesGetNoClient()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, confirmed);
        QFETCH(QString, id);
        QFETCH(QString, message);
        FactoryRig rig;
        if (signedIn)
            rig.signIn();
        const auto profile = relayProfile(id.isNull() ? std::nullopt : std::optional<QString>(id), confirmed);
        std::shared_ptr<RouterOsClient> client;
        QCOMPARE(CORVANE_VERIFY_THROWS(client = rig.factory(profile), StateError), message);
        QVERIFY(!client);
    }

    void aSessionThatEndedIsNotReady()
    {
        FactoryRig rig;
        rig.signIn();
        QVERIFY(rig.factory(relayProfile(routerId)));
        run(rig.service->close(true));
        QCOMPARE(CORVANE_VERIFY_THROWS(rig.factory(relayProfile(routerId)), StateError), notReadyText);
    }

    // The relay is asked for the router by its id without the blanks a
    // stored profile may carry.
    void theRouterIdIsTrimmed()
    {
        FactoryRig rig;
        rig.signIn();
        QJsonObject asked;
        rig.cloud.cloud.setRpcOverride(QStringLiteral("issue_router_relay_ticket"), [&asked](const QJsonObject &p) {
            asked = p;
            return testbed::HttpResponse::json(200, R"({"ticket":"none"})");
        });
        auto client = rig.factory(relayProfile(QStringLiteral("  %1 ").arg(routerId)));
        QVERIFY(client);
        bool failed = false;
        try {
            run(client->testConnection());
        } catch (...) {
            failed = true;
        }
        QVERIFY(failed);
        QCOMPARE(asked.value(QStringLiteral("p_router_id")).toString(), routerId);
        QCOMPARE(asked.value(QStringLiteral("p_workspace_id")).toString(), rig.workspaceId);
        run(client->close());
    }
};

QTEST_GUILESS_MAIN(RouterProvidersTest)
#include "tst_router_providers.moc"
