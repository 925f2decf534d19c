/*
 * Runs the life of the single active router connection. restore() brings back the saved profile
 * without a client; connect() tests a new client, swaps it in, saves the profile and then releases
 * the old client, or puts the old state back if saving fails; disconnect() and dispose() let the
 * client go. Client state changes arrive through a subscription, are recorded and passed on as
 * changed(). Other code can run while connect() waits, so after its waits it checks that the
 * controller still exists before touching members.
 */
#include "core/app_controller.h"

#include "core/detached_task.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/storage/secure_connection_store.h"

namespace corvane {

QString connectionModeLabel(RouterOsConnectionMode mode)
{
    switch (mode) {
    case RouterOsConnectionMode::restHttp: return QStringLiteral("REST HTTP");
    case RouterOsConnectionMode::restHttps: return QStringLiteral("REST HTTPS");
    case RouterOsConnectionMode::api: return QStringLiteral("API");
    case RouterOsConnectionMode::apiSsl: return QStringLiteral("API-SSL");
    }
    return {};
}

namespace {

struct ConnectFailure
{
    QString text;
    std::optional<QString> code;
    FailureKind kind = FailureKind::unknown;
};

// The text, code and kind of a connect failure: a router failure keeps its
// code (which may be absent), anything else is CONNECT-FAILED.
ConnectFailure describe(std::exception_ptr error)
{
    // failureOf() supplies text, code and kind; the rethrow below serves only to learn the
    // exception's type. A RouterOsException with an empty code ends with no code, while a plain
    // std::runtime_error ends as CONNECT-FAILED.
    const Failure failure = failureOf(error);
    bool routerFailure = false;
    try {
        std::rethrow_exception(error);
    } catch (const RouterOsException &) {
        routerFailure = true;
    } catch (const RouterApiFailure &) {
        routerFailure = true;
    } catch (...) {
    }
    if (routerFailure)
        return {failure.message, failure.code.isEmpty() ? std::nullopt : std::optional<QString>(failure.code),
                failure.kind};
    return {failure.message, QStringLiteral("CONNECT-FAILED"), failure.kind};
}

} // namespace

AppController::AppController(std::shared_ptr<SecureConnectionStore> store, ClientFactory clientFactory,
                             AppDiagnostics &diagnostics, QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_clientFactory(std::move(clientFactory))
    , m_diagnostics(diagnostics)
{
    // Not awaited: the constructor can return while busy() is still true. restore() uses m_scope,
    // which is already built when this body runs.
    runDetached(restore());
}

AppController::~AppController()
{
    dispose();
}

StateError noActiveConnection()
{
    return StateError(QStringLiteral("لا يوجد اتصال نشط."));
}

std::shared_ptr<RouterOsClient> AppController::requireActiveClient() const
{
    if (!m_client)
        throw noActiveConnection();
    return m_client;
}

ActiveConnection AppController::requireActiveConnection() const
{
    if (!m_client || !m_profile)
        throw noActiveConnection();
    // Hands out copies, so a caller that waits keeps a matching client and profile even if
    // connect() or disconnect() replaces the members meanwhile; the client may be closed by then.
    return {m_client, *m_profile};
}

QString AppController::routerKey() const
{
    if (m_activeRouterId)
        return *m_activeRouterId;
    if (m_profile)
        return m_profile->host();
    return QStringLiteral("unassigned");
}

void AppController::notify()
{
    if (!m_scope.ended())
        Q_EMIT changed();
}

// No client is made here, so requireActiveClient() goes on throwing until connect() succeeds.
// busy() turns false even when loading failed.
QCoro::Task<void> AppController::restore()
{
    const auto loaded = co_await m_scope.attempt([this] { return m_store->load(); });
    // A store that cannot be read restores nothing; the gate goes on.
    const std::optional<ConnectionProfile> restored = loaded ? *loaded : std::nullopt;
    m_profile = restored;
    m_activeRouterId = restored ? restored->routerId() : std::nullopt;
    m_activeRouterName = restored ? std::optional<QString>(restored->host()) : std::nullopt;
    m_busy = false;
    notify();
}

// Overwrites the stored handle without disconnecting the old one, so connect() must hold a copy of
// it first.
void AppController::subscribe(const std::shared_ptr<RouterOsClient> &client)
{
    m_subscription =
        QObject::connect(client.get(), &RouterOsClient::connectionStateChanged, this, &AppController::onSnapshot);
}

void AppController::onSnapshot(const RouterApiConnectionSnapshot &snapshot)
{
    m_connectionState = snapshot;
    const QString name = routerApiConnectionStateName(snapshot.state);
    // A code decides the severity, and a missing message falls back to the state name: a ready
    // snapshot with neither is recorded as info with the text "ready".
    const bool hasCode = snapshot.code && !snapshot.code->isEmpty();
    m_diagnostics.record(QStringLiteral("router-control"), hasCode ? *snapshot.code : QString(),
                         snapshot.message && !snapshot.message->isEmpty() ? *snapshot.message : name,
                         m_activeRouterId.value_or(QString()),
                         hasCode ? DiagnosticSeverity::warning : DiagnosticSeverity::info,
                         {{QStringLiteral("state"), name}});
    notify();
}

QCoro::Task<bool> AppController::connect(ConnectionProfile profile, QString routerId, QString routerName)
{
    // The owner going midway ends the connect quietly: a client made for it is closed.
    const LifetimeScope::Token token = m_scope.token();
    const QString transport = connectionModeLabel(profile.connectionMode());
    m_lastError.reset();
    m_lastErrorCode.reset();
    m_lastErrorKind = FailureKind::unknown;
    m_diagnostics.record(
        QStringLiteral("connection"), QStringLiteral("CONNECT-START"),
        QStringLiteral("بدء الاتصال بـ ") + profile.endpoint() + QStringLiteral("."), routerId,
        DiagnosticSeverity::info,
        {{QStringLiteral("transport"), transport},
         {QStringLiteral("service"), profile.serviceName()},
         {QStringLiteral("routerOs"), routerOsGenerationName(profile.generation())},
         {QStringLiteral("allowSelfSigned"), profile.allowSelfSigned()},
         {QStringLiteral("certificatePinConfigured"), !profile.certificateSha256().trimmed().isEmpty()},
         {QStringLiteral("serverMediated"), true}});
    notify();

    std::shared_ptr<RouterOsClient> created;
    // What the swap replaced, to put back when the new profile cannot be kept.
    struct Previous
    {
        std::optional<ConnectionProfile> profile;
        std::shared_ptr<RouterOsClient> client;
        std::optional<QVariantMap> routerInfo;
        std::optional<QString> routerId;
        std::optional<QString> routerName;
        RouterApiConnectionSnapshot state;
        // The old signal stays connected during the save, so a rollback needs just this handle.
        QMetaObject::Connection subscription;
    };
    // Empty until the router has answered, which tells the failure path whether there is a swap to
    // undo.
    std::optional<Previous> previous;
    std::exception_ptr failure;
    try {
        created = m_clientFactory(profile);
        QVariantMap info = co_await created->testConnection();
        if (token.ended()) {
            runDetached(created->close());
            co_return false;
        }
        previous = Previous{m_profile,          m_client,          m_routerInfo,  m_activeRouterId,
                            m_activeRouterName, m_connectionState, m_subscription};
        // The swap happens in one step: listeners never see a profile without its client.
        m_profile = profile;
        m_client = created;
        // Read directly because the subscription made next reports later changes only.
        m_connectionState = created->connectionState();
        subscribe(created);
        m_routerInfo = info;
        m_activeRouterId = routerId;
        m_activeRouterName = routerName;
        // The new client is already visible to callers while this waits; a throw here leads to the
        // rollback below.
        co_await m_store->save(profile);
    } catch (...) {
        // A catch handler may not contain co_await, so the error is kept and the cleanup, which
        // has to wait, runs after the block.
        failure = std::current_exception();
    }
    // The controller may have been destroyed during the waits above; no member may be touched
    // before this check.
    if (token.ownerGone())
        co_return false;

    if (failure) {
        if (previous) {
            // The new connection could not be kept: the previous one stays active.
            QObject::disconnect(m_subscription);
            m_subscription = previous->subscription;
            m_profile = previous->profile;
            m_client = previous->client;
            m_routerInfo = previous->routerInfo;
            m_activeRouterId = previous->routerId;
            m_activeRouterName = previous->routerName;
            m_connectionState = previous->state;
        }
        if (created) {
            try {
                co_await created->close();
            } catch (...) {
                // The failure being reported is the connect's, not this one.
            }
        }
        if (token.ownerGone())
            co_return false;
        const ConnectFailure described = describe(failure);
        m_lastError = described.text;
        m_lastErrorCode = described.code;
        m_lastErrorKind = described.kind;
        // A router failure without a code is logged as CONNECT-FAILED, while m_lastErrorCode stays
        // empty.
        m_diagnostics.record(QStringLiteral("connection"), described.code.value_or(QStringLiteral("CONNECT-FAILED")),
                             QStringLiteral("فشل الاتصال بـ ") + profile.endpoint() + QStringLiteral(": ") +
                                 described.text,
                             routerId, DiagnosticSeverity::error);
        notify();
        co_return false;
    }

    // The new connection is active and saved: release the previous one.
    if (previous && previous->client) {
        QObject::disconnect(previous->subscription);
        // A factory may hand back the client already in use; closing it would shut the connection
        // just made active.
        if (previous->client != created) {
            try {
                co_await previous->client->close();
            } catch (...) {
                // The old client is gone either way; the new connection stands.
            }
        }
    }
    // The connection did succeed, so the answer is true even though nothing can be recorded any
    // more.
    if (token.ownerGone())
        co_return true;
    m_diagnostics.record(QStringLiteral("connection"), QStringLiteral("CONNECT-OK"),
                         QStringLiteral("نجح الاتصال بالراوتر عبر ") + transport + QStringLiteral("."), routerId,
                         DiagnosticSeverity::info,
                         {{QStringLiteral("version"), m_routerInfo->value(QStringLiteral("version")).toString()},
                          {QStringLiteral("boardName"), m_routerInfo->value(QStringLiteral("board-name")).toString()},
                          {QStringLiteral("serverMediated"), true}});
    notify();
    co_return true;
}

QCoro::Task<void> AppController::disconnect(bool forget)
{
    m_diagnostics.record(QStringLiteral("connection"), QStringLiteral("CONNECT-CLOSE"),
                         QStringLiteral("إغلاق اتصال الراوتر."), m_activeRouterId.value_or(QString()),
                         DiagnosticSeverity::info, {{QStringLiteral("forgetLegacyProfile"), forget}});
    // Unhooked before closing, so states the client reports while closing don't reach
    // onSnapshot(). The exchange leaves an empty handle behind.
    QObject::disconnect(std::exchange(m_subscription, {}));
    // m_client is emptied before the wait, so requireActiveClient() throws from here on; the local
    // pointer keeps the client alive until close() is done.
    if (auto client = std::exchange(m_client, nullptr))
        co_await m_scope.step([&client] { return client->close(); });
    m_routerInfo.reset();
    m_lastError.reset();
    m_lastErrorCode.reset();
    m_lastErrorKind = FailureKind::unknown;
    m_activeRouterId.reset();
    m_activeRouterName.reset();
    m_profile.reset();
    m_connectionState = RouterApiConnectionSnapshot{};
    // Without forget the store keeps the profile, and a later start can restore it.
    if (forget)
        co_await m_scope.step([this] { return m_store->clear(); });
    notify();
}

void AppController::dispose()
{
    if (m_scope.ended())
        return;
    // Ended first, which makes notify() silent and lets a second call return early, as when the
    // destructor follows an explicit dispose().
    m_scope.end();
    QObject::disconnect(std::exchange(m_subscription, {}));
    if (auto client = std::exchange(m_client, nullptr))
        runDetached(client->close());
}

} // namespace corvane
