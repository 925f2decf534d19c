/*
 * Tests how a router client is routed through the relay: the checks that allow or refuse the path,
 * the rewriting of a profile to a loopback address, and the life of RelayRouterOsClient. The
 * client opens on first use, when a factory set by the test supplies a fake inner client that
 * records what it was given. Calls, watches and state changes then pass through that fake until
 * close. The relay fixture and diagnostics are shared by the tests, while the factory count and
 * the pointer to the fake are reset before each one.
 */
#include "core/api/router_relay_client.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/errors.h"
#include "support/relay_fixture.h"
#include "support/test_support.h"

#include <QRegularExpression>
#include <QTcpSocket>

using namespace corvane;

namespace {

// The generation decides port and transport together: v6 gets 8728 with the API, v7 gets 80 with
// REST. The result passes the control path checks as it stands, so a test spoils it with one of
// the with functions, which return a changed copy.
ConnectionProfile routerProfile(const QString &routerId, RouterOsGeneration generation = RouterOsGeneration::v6)
{
    const bool v6 = generation == RouterOsGeneration::v6;
    return ConnectionProfile(QStringLiteral("10.0.0.1"), v6 ? 8728 : 80, QStringLiteral("admin"), QStringLiteral("pw"),
                             routerId, generation, v6 ? RouterOsTransport::api : RouterOsTransport::rest, false, false,
                             {}, QStringLiteral("admin"), true);
}

// Stands in for the API or REST client: remembers how it was made and
// answers every operation itself.
class FakeInnerClient : public RouterOsClient
{
public:
    FakeInnerClient(ConnectionProfile loopback, QString bridgeSecret, int port)
        : m_profile(std::move(loopback))
        , secret(std::move(bridgeSecret))
        , routerPort(port)
    {}
    ConnectionProfile profile() const override { return m_profile; }
    RouterApiConnectionSnapshot connectionState() const override
    {
        // The text is distinctive on purpose of comparison: seeing it on the outer client proves
        // that the state came from here.
        return {RouterApiConnectionState::ready, QStringLiteral("fake"), std::nullopt};
    }
    QCoro::Task<QList<RouterRow>> list(QString path, QVariantMap, QStringList) override
    {
        // Counted before the closed check, so refused calls are included too.
        ++calls;
        if (closed)
            throw RouterOsException(QStringLiteral("closed"));
        co_return QList<RouterRow>{RouterRow(QVariantMap{{QStringLiteral("path"), path}})};
    }
    QCoro::Task<QVariantMap> getOne(QString) override { co_return QVariantMap{}; }
    QCoro::Task<QVariantMap> create(QString, QVariantMap fields) override { co_return fields; }
    QCoro::Task<QVariantMap> update(QString, QString, QVariantMap fields) override { co_return fields; }
    QCoro::Task<void> remove(QString, QString) override { co_return; }
    QCoro::Task<QVariant> command(QString, QVariantMap) override { co_return QVariant(); }
    std::unique_ptr<RouterWatch> watch(QString path, int, QStringList, QVariantMap) override
    {
        auto w = std::make_unique<RouterWatch>();
        // The event is delivered from the event loop, after the caller has had time to connect to
        // the watch. With the watch as the timer's context, nothing is delivered if it is
        // destroyed first.
        QTimer::singleShot(0, w.get(), [target = w.get(), path] {
            target->deliver(RouterApiLiveEvent{path, {}, true});
        });
        return w;
    }
    QCoro::Task<QVariantMap> testConnection() override { co_return QVariantMap{}; }
    QCoro::Task<void> close() override
    {
        // Only recorded, so a later list call fails with RouterOsException and a test can see that
        // close reached the inner client.
        closed = true;
        co_return;
    }

    ConnectionProfile m_profile;
    QString secret;
    int routerPort;
    int calls = 0;
    bool closed = false;
};

} // namespace

class TestRouterRelayClient : public QObject
{
    Q_OBJECT

    test::RelayFixture m_fx;
    AppDiagnostics m_diagnostics;
    int m_made = 0;
    // Not owned. The outer client holds the fake, so this may be used only while that client
    // lives; it remains valid after close, where the tests still read it.
    FakeInnerClient *m_inner = nullptr;

    std::unique_ptr<RelayRouterOsClient> makeClient(const ConnectionProfile &profile)
    {
        auto client = std::make_unique<RelayRouterOsClient>(profile, m_fx.config());
        client->setDiagnostics(&m_diagnostics);
        // Has to be set before the first operation, because that is when the client opens and asks
        // for its inner client.
        client->setInnerClientFactory([this](const ConnectionProfile &p, const QString &s, int port) {
            ++m_made;
            auto inner = std::make_unique<FakeInnerClient>(p, s, port);
            // Taken before ownership leaves with the return value, since the unique_ptr is empty
            // afterwards.
            m_inner = inner.get();
            return inner;
        });
        return client;
    }

private Q_SLOTS:
    void init()
    {
        m_made = 0;
        m_inner = nullptr;
    }

    void controlPath_data()
    {
        QTest::addColumn<ConnectionProfile>("profile");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("workspace");
        QTest::addColumn<QString>("failure");

        const ConnectionProfile v6 = routerProfile(QStringLiteral("r1"));
        const ConnectionProfile v7 = routerProfile(QStringLiteral("r1"), RouterOsGeneration::v7);
        const QString ws = QStringLiteral("ws");
        QTest::newRow("v6 api") << v6 << true << ws << QString();
        QTest::newRow("v7 rest") << v7 << true << ws << QString();
        // Breaks several rules at once: unconfirmed, TLS on, cloud not ready and no workspace.
        // Only the message for the first may appear, which pins the order of the checks.
        QTest::newRow("not confirmed, before anything else")
            << v6.withControlModeConfirmed(false).withUseTls(true) << false << QString()
            << QStringLiteral("طريقة الاتصال المحفوظة غير مؤكدة. اختر خدمة الجيل المسموحة ومنفذها صراحةً قبل الاتصال.");
        // Generation and service must fit together exactly: v7 is refused over TLS, and in the
        // next row v6 is refused over REST.
        QTest::newRow("v7 over tls") << v7.withUseTls(true) << true << ws
                                     << QStringLiteral("خدمة الربط المعتمدة لـ RouterOS v7 هي REST HTTP فقط. عدّل "
                                                       "إعدادات الراوتر والمنفذ المحفوظ.");
        QTest::newRow("v6 over rest") << v6.withTransport(RouterOsTransport::rest) << true << ws
                                      << QStringLiteral("خدمة الربط المعتمدة لـ RouterOS v6 هي RouterOS API فقط. عدّل "
                                                        "إعدادات الراوتر والمنفذ المحفوظ.");
        // A router id of spaces counts as absent, so trimming has to come before the test for
        // empty.
        QTest::newRow("blank router id")
            << v6.withRouterId(QStringLiteral("  ")) << true << ws
            << QStringLiteral(
                   "لا يمكن إرسال بيانات دخول الراوتر مباشرة. اربطه بحسابك أولًا ليتم الاتصال عبر Relay الآمن.");
        // An account that is not ready and a blank workspace are refused with the same message,
        // and neither falls back to a direct connection.
        QTest::newRow("cloud not ready")
            << v6 << false << ws
            << QStringLiteral("تعذر التحقق من حساب الراوتر وRelay. لن تُرسل بيانات دخول الراوتر باتصال مباشر.");
        QTest::newRow("blank workspace")
            << v6 << true << QStringLiteral(" ")
            << QStringLiteral("تعذر التحقق من حساب الراوتر وRelay. لن تُرسل بيانات دخول الراوتر باتصال مباشر.");
    }
    void controlPath()
    {
        QFETCH(ConnectionProfile, profile);
        QFETCH(bool, ready);
        QFETCH(QString, workspace);
        QFETCH(QString, failure);
        // The function either returns relay or throws; an empty failure column selects the first
        // case.
        if (failure.isEmpty())
            QCOMPARE(routerControlPathForProfile(profile, ready, workspace), RouterControlPath::relay);
        else
            QCOMPARE(CORVANE_VERIFY_THROWS(routerControlPathForProfile(profile, ready, workspace), StateError),
                     failure);
    }

    void loopbackProfile()
    {
        const ConnectionProfile router = routerProfile(QStringLiteral("r1"));
        QCOMPARE(CORVANE_VERIFY_THROWS(routerRelayLoopbackProfile(router, 0), ArgumentError),
                 QStringLiteral("Invalid loopback port"));
        // 65536 is one above the largest TCP port, and 0 above is one below the smallest usable
        // one, so both ends of the range are covered.
        QVERIFY_THROWS_EXCEPTION(ArgumentError, routerRelayLoopbackProfile(router, 65536));
        // The port is valid here, so the refusal comes from the missing router id.
        QVERIFY_THROWS_EXCEPTION(StateError, routerRelayLoopbackProfile(router.withRouterId(std::nullopt), 5000));
        const ConnectionProfile loopback = routerRelayLoopbackProfile(router, 5000);
        QCOMPARE(loopback.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(loopback.port(), 5000);
        QVERIFY(!loopback.useTls());
        // The address now points at this machine, but the router's identity has to survive the
        // rewriting.
        QCOMPARE(loopback.routerId(), router.routerId());
    }

    void opensOnceOnFirstUse()
    {
        auto client = makeClient(routerProfile(m_fx.routerId));
        QCOMPARE(client->connectionState().state, RouterApiConnectionState::disconnected);
        QCOMPARE(client->connectionState().message, std::optional(QStringLiteral("Relay غير متصل بعد.")));
        // Port 0 means that there is no listener yet: building a client opens nothing.
        QCOMPARE(client->loopbackPort(), 0);

        // Both calls start before either is awaited, so the second meets an opening in progress.
        // It must join it: one inner client made, two calls served.
        auto first = client->list(QStringLiteral("/user-manager/user"));
        auto second = client->list(QStringLiteral("/user-manager/session"));
        QCOMPARE(test::run(std::move(first)).value(0).value(QStringLiteral("path")).toString(),
                 QStringLiteral("/user-manager/user"));
        test::run(std::move(second));
        QCOMPARE(m_made, 1);
        QCOMPARE(m_inner->calls, 2);
        QCOMPARE(m_inner->m_profile.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(m_inner->m_profile.port(), int(client->loopbackPort()));
        // The profile given to the inner client carries the loopback port, so the router's real
        // port has to travel separately.
        QCOMPARE(m_inner->routerPort, 8728);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(m_inner->secret).hasMatch());
        // Callers still see the router's own address; the loopback profile stays internal.
        QCOMPARE(client->profile().host(), QStringLiteral("10.0.0.1"));
        QCOMPARE(client->connectionState().message, std::optional(QStringLiteral("fake")));

        // The inner client's states are passed on until close.
        QSignalSpy states(client.get(), &RouterOsClient::connectionStateChanged);
        QSignalSpy ended(client.get(), &RouterOsClient::connectionStatesClosed);
        Q_EMIT m_inner->connectionStateChanged({RouterApiConnectionState::degraded, std::nullopt, std::nullopt});
        QCOMPARE(states.size(), 1);

        // A connection to the listener that never sends its prelude is closed by close().
        QTcpSocket stray;
        stray.connectToHost(QHostAddress::LocalHost, client->loopbackPort());
        // The listener accepts through the event loop, so the count has to be polled rather than
        // read at once.
        QTRY_COMPARE(client->openSocketCount(), 1);
        // Kept from before the close, so that the late connection can try the port that was really
        // in use.
        const quint16 port = client->loopbackPort();
        test::run(client->close());
        QCOMPARE(ended.size(), 1);
        QVERIFY(m_inner->closed);
        QCOMPARE(client->openSocketCount(), 0);
        // The fake still exists and can emit, but after close its states must no longer reach the
        // outer client's listeners.
        Q_EMIT m_inner->connectionStateChanged({RouterApiConnectionState::ready, std::nullopt, std::nullopt});
        QCOMPARE(states.size(), 1);
        QTRY_COMPARE(stray.state(), QAbstractSocket::UnconnectedState);
        QTcpSocket late;
        late.connectToHost(QHostAddress::LocalHost, port);
        // Waits at most 300 ms; with the listener gone the connection must not be made.
        QVERIFY(!late.waitForConnected(300));
        // An opened client reaches its closed inner client; a second close does nothing.
        QVERIFY_THROWS_EXCEPTION(RouterOsException, test::run(client->list(QStringLiteral("/x"))));
        test::run(client->close());
        QCOMPARE(ended.size(), 1);
    }

    void refusesAMismatchedSessionAndTriesAgain()
    {
        RouterRelayConfig config = m_fx.config();
        // The profile keeps the fixture's router while the session names another one, so the two
        // identities disagree.
        config.routerId = QStringLiteral("other");
        RelayRouterOsClient mismatched(routerProfile(m_fx.routerId), config);
        QCOMPARE(CORVANE_VERIFY_THROWS(test::run(mismatched.list(QStringLiteral("/x"))), StateError),
                 QStringLiteral("هوية الراوتر أو مساحة العمل لا تطابق جلسة Relay."));
        // The refusal comes before a listener is left open.
        QCOMPARE(mismatched.loopbackPort(), 0);

        auto client = makeClient(routerProfile(m_fx.routerId).withControlModeConfirmed(false));
        QVERIFY_THROWS_EXCEPTION(StateError, test::run(client->testConnection()));
        // The control path is checked before the factory is called, so no inner client exists for
        // a refused profile.
        QCOMPARE(m_made, 0);

        auto closedEarly = makeClient(routerProfile(m_fx.routerId));
        test::run(closedEarly->close());
        // This client was closed before it ever opened, so there is no inner client to answer and
        // its own StateError appears, unlike the RouterOsException of a client closed after use.
        QCOMPARE(CORVANE_VERIFY_THROWS(test::run(closedEarly->getOne(QStringLiteral("/x"))), StateError),
                 QStringLiteral("تم إغلاق RouterOS Relay."));
        // An empty configuration is refused by the constructor itself, not at first use.
        QVERIFY_THROWS_EXCEPTION(ArgumentError, RelayRouterOsClient(routerProfile(m_fx.routerId), RouterRelayConfig{}));
    }

    void watchesThroughTheInnerClient()
    {
        auto client = makeClient(routerProfile(m_fx.routerId));
        // The watch is returned at once although the client has not opened yet. The opening runs
        // behind it, and the inner watch's events are passed on.
        auto watch = client->watch(QStringLiteral("/user-manager/session"), 1000);
        QSignalSpy events(watch.get(), &RouterWatch::liveEvent);
        QTRY_COMPARE(events.size(), 1);
        QCOMPARE(events[0][0].value<RouterApiLiveEvent>().path, QStringLiteral("/user-manager/session"));

        // An opening that fails ends the watch with the error.
        auto refused = makeClient(routerProfile(m_fx.routerId).withControlModeConfirmed(false));
        auto failing = refused->watch(QStringLiteral("/x"), 1000);
        // The spies are attached after watch returns, so the failure has to be reported later,
        // through the event loop, to be seen here.
        QSignalSpy failed(failing.get(), &RouterWatch::failed);
        QSignalSpy finished(failing.get(), &RouterWatch::finished);
        QTRY_COMPARE(finished.size(), 1);
        // Not polled: once finished has arrived, the error must already have been reported,
        // exactly once.
        QCOMPARE(failed.size(), 1);
    }
};

// No GUI is needed, but the sockets, timers and polled checks depend on the application object
// this creates.
QTEST_GUILESS_MAIN(TestRouterRelayClient)
#include "tst_router_relay_client.moc"
