/*
 * Reaches a router by passing operations to an inner client that talks to a loopback listener,
 * whose bridge leads to the relay. The first operation checks the profile and the session's ids,
 * starts the bridge and makes the inner client with the bridge's secret; later ones reuse both.
 * Connection state flows back from the inner client as this client's own signal. Once m_scope has
 * ended, nothing new is opened.
 */
#include "core/api/router_relay_client.h"

#include "core/clock.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/errors.h"

#include <QPointer>
#include <QTimer>

namespace corvane {

// The checks run in order and the first that fails decides the message, so problems of the profile
// are told before those of the account.
RouterControlPath routerControlPathForProfile(const ConnectionProfile &profile, bool cloudReady,
                                              const QString &workspaceId)
{
    if (!profile.controlModeConfirmed())
        throw StateError(QStringLiteral("طريقة الاتصال المحفوظة غير مؤكدة. اختر خدمة الجيل المسموحة ومنفذها صراحةً "
                                        "قبل الاتصال."));
    const bool v7 = profile.generation() == RouterOsGeneration::v7;
    // Each generation goes with one transport: v7 with rest passes and v7 with api does not; for
    // v6 it is the reverse. TLS is refused for both.
    const bool supported =
        v7 ? profile.transport() == RouterOsTransport::rest : profile.transport() == RouterOsTransport::api;
    if (profile.useTls() || !supported)
        throw StateError(v7 ? QStringLiteral("خدمة الربط المعتمدة لـ RouterOS v7 هي REST HTTP فقط. عدّل إعدادات "
                                             "الراوتر والمنفذ المحفوظ.")
                            : QStringLiteral("خدمة الربط المعتمدة لـ RouterOS v6 هي RouterOS API فقط. عدّل إعدادات "
                                             "الراوتر والمنفذ المحفوظ."));
    if (profile.routerId().value_or(QString()).trimmed().isEmpty())
        throw StateError(QStringLiteral("لا يمكن إرسال بيانات دخول الراوتر مباشرة. اربطه بحسابك أولًا ليتم الاتصال "
                                        "عبر Relay الآمن."));
    if (!cloudReady || workspaceId.trimmed().isEmpty())
        throw StateError(QStringLiteral("تعذر التحقق من حساب الراوتر وRelay. لن تُرسل بيانات دخول الراوتر باتصال "
                                        "مباشر."));
    return RouterControlPath::relay;
}

ConnectionProfile routerRelayLoopbackProfile(const ConnectionProfile &profile, int port)
{
    if (port < 1 || port > 65535)
        throw ArgumentError(QStringLiteral("Invalid loopback port"));
    // Called for its exceptions only. The account arguments are fixed to values that pass, so just
    // the profile's own checks can fail here.
    routerControlPathForProfile(profile, true, QStringLiteral("relay"));
    return profile.copyWith(QStringLiteral("127.0.0.1"), port);
}

RelayRouterOsClient::RelayRouterOsClient(ConnectionProfile profile, RouterRelayConfig config, QObject *parent)
    : RouterOsClient(parent)
    , m_profile(std::move(profile))
    , m_config(std::move(config))
    , m_innerFactory(&RouterOsClient::forProfile)
{
    if (!m_config.issueTicket || !m_config.loadCapability)
        throw ArgumentError(QStringLiteral("RouterRelayConfig needs issueTicket and loadCapability"));
}

RelayRouterOsClient::~RelayRouterOsClient()
{
    // The inner client is destroyed after this body, with the other members; a state change it
    // signals then must not reach a half-destroyed object.
    QObject::disconnect(m_innerStates);
    if (m_bridge)
        m_bridge->close();
}

RouterApiConnectionSnapshot RelayRouterOsClient::connectionState() const
{
    if (m_inner)
        return m_inner->connectionState();
    return {RouterApiConnectionState::disconnected, QStringLiteral("Relay غير متصل بعد."), std::nullopt};
}

RouterOsClient *RelayRouterOsClient::client()
{
    // When open() throws, m_inner stays null, so the next operation tries to open again.
    if (!m_inner)
        open();
    return m_inner.get();
}

void RelayRouterOsClient::open()
{
    if (m_scope.ended())
        throw StateError(QStringLiteral("تم إغلاق RouterOS Relay."));
    // Two blank router ids would match here; the profile check that follows refuses them.
    if (m_profile.routerId().value_or(QString()).trimmed() != m_config.routerId.trimmed() ||
        m_config.workspaceId.trimmed().isEmpty())
        throw StateError(QStringLiteral("هوية الراوتر أو مساحة العمل لا تطابق جلسة Relay."));
    routerControlPathForProfile(m_profile, true, m_config.workspaceId);

    RouterRelayBridge::Settings settings{m_config, m_profile.transport() == RouterOsTransport::api,
                                         newRouterRelayLoopbackSecret(), m_profile.port()};
    // Copied before settings is moved into the bridge, since the inner client needs the same
    // secret.
    const QString secret = settings.secret;
    auto bridge = std::make_unique<RouterRelayBridge>(
        std::move(settings), m_diagnostics ? *m_diagnostics : AppDiagnostics::instance(), m_timers);
    const quint16 port = bridge->listen();
    const ConnectionProfile loopback = routerRelayLoopbackProfile(m_profile, port);
    // The loopback profile carries the listener's port, so the router's real port is passed
    // separately.
    std::unique_ptr<RouterOsClient> inner = m_innerFactory(loopback, secret, m_profile.port());
    // Members are set only once the listener and the inner client exist; a throw before this
    // destroys the local bridge and leaves the client unopened.
    m_bridge = std::move(bridge);
    m_inner = std::move(inner);
    m_innerStates = connect(m_inner.get(), &RouterOsClient::connectionStateChanged, this,
                            [this](const RouterApiConnectionSnapshot &snapshot) {
                                // close() disconnects this first: nothing is passed on after it.
                                Q_EMIT connectionStateChanged(snapshot);
                            });
}

QCoro::Task<QList<RouterRow>> RelayRouterOsClient::list(QString path, QVariantMap query, QStringList properties)
{
    // client() runs inside the coroutine, so a failure to open reaches the caller through the
    // awaited task, just as a failure of the operation would.
    co_return co_await client()->list(std::move(path), std::move(query), std::move(properties));
}

QCoro::Task<QVariantMap> RelayRouterOsClient::getOne(QString path)
{
    co_return co_await client()->getOne(std::move(path));
}

QCoro::Task<QVariantMap> RelayRouterOsClient::create(QString path, QVariantMap fields)
{
    co_return co_await client()->create(std::move(path), std::move(fields));
}

QCoro::Task<QVariantMap> RelayRouterOsClient::update(QString path, QString id, QVariantMap fields)
{
    co_return co_await client()->update(std::move(path), std::move(id), std::move(fields));
}

QCoro::Task<void> RelayRouterOsClient::remove(QString path, QString id)
{
    co_await client()->remove(std::move(path), std::move(id));
}

QCoro::Task<QVariant> RelayRouterOsClient::command(QString path, QVariantMap params)
{
    co_return co_await client()->command(std::move(path), std::move(params));
}

QCoro::Task<QVariantMap> RelayRouterOsClient::testConnection()
{
    co_return co_await client()->testConnection();
}

std::unique_ptr<RouterWatch> RelayRouterOsClient::watch(QString path, int intervalMs, QStringList properties,
                                                        QVariantMap query)
{
    auto outer = std::make_unique<RouterWatch>();
    QPointer<RouterWatch> target(outer.get());
    QPointer<RelayRouterOsClient> self(this);
    // On the next turn, so that the caller has connected to the watch.
    QTimer::singleShot(0, outer.get(), [=] {
        if (!self || !target || target->isClosed())
            return;
        RouterOsClient *inner = nullptr;
        try {
            inner = self->client();
        } catch (...) {
            // An exception must not leave a timer callback, so a failure to open is delivered
            // through the watch, which then ends.
            target->deliverError(std::current_exception());
            target->finish();
            return;
        }
        RouterWatch *innerWatch = inner->watch(path, intervalMs, properties, query).release();
        innerWatch->setParent(target); // cancelled together with the outer watch
        connect(innerWatch, &RouterWatch::liveEvent, target, &RouterWatch::deliver);
        connect(innerWatch, &RouterWatch::failed, target, &RouterWatch::deliverError);
        connect(innerWatch, &RouterWatch::finished, target, &RouterWatch::finish);
    });
    return outer;
}

QCoro::Task<void> RelayRouterOsClient::close()
{
    // A second call returns at once and does not wait for the first.
    if (m_scope.ended())
        co_return;
    // Ended before the wait below, so that no operation can open a bridge while it lasts.
    m_scope.end();
    QObject::disconnect(m_innerStates);
    const LifetimeScope::Token alive = m_scope.token();
    if (m_inner)
        co_await m_inner->close();
    // The client may have been destroyed during the wait, so no member may be touched before this
    // test.
    if (alive.ownerGone())
        co_return;
    if (m_bridge)
        m_bridge->close();
    Q_EMIT connectionStatesClosed();
}

} // namespace corvane
