#include "features/routers/router_hub_controller.h"

#include "features/account/biometric_auth_service.h"

#include "core/detached_task.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/json_text.h"

#include <algorithm>

namespace corvane {

RouterHubController::RouterHubController(RouterHubBackend *backend, RouterHubPresenter *presenter, Options options,
                                         QObject *parent)
    : QObject(parent)
    , m_backend(backend)
    , m_presenter(presenter)
    , m_options(std::move(options))
{
    connect(backend, &RouterHubBackend::changed, this, &RouterHubController::changed);
    start(loadBiometricSupport());
}

bool RouterHubController::biometricAvailable() const
{
    return m_biometricSupported || (m_backend && m_backend->biometricTrusted());
}

QList<ManagedRouter> RouterHubController::orderedRouters(const QList<ManagedRouter> &routers)
{
    QList<ManagedRouter> ordered = routers;
    std::stable_sort(ordered.begin(), ordered.end(), [](const ManagedRouter &a, const ManagedRouter &b) {
        return a.lastConnectedAt().value_or(a.updatedAt()) > b.lastConnectedAt().value_or(b.updatedAt());
    });
    return ordered;
}

std::optional<ManagedRouter> RouterHubController::activeRouter() const
{
    if (!m_backend)
        return std::nullopt;
    const std::optional<QString> id = m_backend->connectedRouterId();
    if (!id)
        return std::nullopt;
    for (const ManagedRouter &router : m_backend->routers())
        if (router.id() == *id)
            return router;
    return std::nullopt;
}

bool RouterHubController::isConnected(const ManagedRouter &router) const
{
    return m_backend && m_backend->connectedRouterId() == router.id();
}

bool RouterHubController::isAuthenticationFailure(const RouterHubBackend::ConnectFailure &failure)
{
    return failure.kind == FailureKind::credentialsRejected;
}

void RouterHubController::start(QCoro::Task<void> task)
{
    QPointer<RouterHubController> self(this);
    runDetached(std::move(task), [self](const QString &text) {
        if (self)
            self->m_presenter->showNotice(text, RouterHubPresenter::Notice::failure);
    });
}

void RouterHubController::setConnecting(bool connecting)
{
    if (m_connecting == connecting)
        return;
    m_connecting = connecting;
    Q_EMIT changed();
}

QCoro::Task<void> RouterHubController::loadBiometricSupport()
{
    QPointer<RouterHubController> self(this);
    bool supported = false;
    try {
        supported = co_await m_backend->biometricSupported();
    } catch (...) {
        supported = false;
    }
    if (!self)
        co_return;
    m_biometricSupported = supported;
    m_checkingBiometric = false;
    Q_EMIT changed();
}

void RouterHubController::connectRouter(const ManagedRouter &router, const QString &suppliedPassword)
{
    start(connectTask(router, suppliedPassword));
}

QCoro::Task<void> RouterHubController::connectTask(ManagedRouter router, QString suppliedPassword)
{
    if (m_connecting || !m_backend)
        co_return;
    if (!router.isSupportedControlMode()) {
        m_presenter->showNotice(
            QStringLiteral("اختر خدمة التحكم المعتمدة ومنفذها صراحةً من إعدادات الراوتر قبل الاتصال."));
        co_return;
    }
    QPointer<RouterHubController> self(this);
    QPointer<RouterHubBackend> backend = m_backend;
    RouterHubPresenter *presenter = m_presenter;
    setConnecting(true);

    try {
        // A password typed now is kept only once a connection with it worked;
        // until then it waits in memory, so a retry does not ask again.
        QString password = suppliedPassword;
        bool unsaved = !suppliedPassword.isEmpty();
        if (password.isEmpty() && m_pendingPasswords.contains(router.id())) {
            password = m_pendingPasswords.value(router.id());
            unsaved = true;
        }
        if (password.isEmpty())
            password = (co_await backend->passwordFor(router.id())).value_or(QString());
        if (!self)
            co_return;
        if (password.isEmpty()) {
            const std::optional<QString> typed = co_await presenter->askPassword(router, QString());
            if (!self)
                co_return;
            if (!typed || typed->isEmpty()) {
                setConnecting(false);
                co_return;
            }
            password = *typed;
            unsaved = true;
        }

        bool ok = false;
        for (;;) {
            ok = co_await backend->connect(router.toConnectionProfile(password), router.id(), router.name());
            if (!self)
                co_return;
            if (ok || !isAuthenticationFailure(backend->lastConnectFailure()))
                break;
            // The router refused the credentials: ask again instead of keeping a
            // wrong password, and say why.
            m_pendingPasswords.remove(router.id());
            unsaved = false;
            const RouterHubBackend::ConnectFailure refused = backend->lastConnectFailure();
            const QString reason = failureText(
                Failure{refused.kind, refused.code.value_or(QString()), refused.message.value_or(QString())});
            const std::optional<QString> typed = co_await presenter->askPassword(router, reason);
            if (!self)
                co_return;
            if (!typed || typed->isEmpty())
                break;
            password = *typed;
            unsaved = true;
        }

        setConnecting(false);
        if (ok) {
            m_pendingPasswords.remove(router.id());
            presenter->clearConnectionFailure();
            if (unsaved)
                co_await backend->savePassword(router.id(), password);
            co_await backend->markConnected(router);
            if (self && m_options.popOnConnect)
                presenter->closeHub(true);
            co_return;
        }
        if (unsaved)
            m_pendingPasswords.insert(router.id(), password);
        const RouterHubBackend::ConnectFailure failure = backend->lastConnectFailure();
        const QString text =
            failureText(Failure{failure.kind, failure.code.value_or(QString()), failure.message.value_or(QString())});
        presenter->showNotice(text.isEmpty() ? QStringLiteral("تعذر الاتصال بالراوتر.") : text,
                              RouterHubPresenter::Notice::connectionFailure);
    } catch (...) {
        if (self)
            setConnecting(false);
        throw;
    }
}

void RouterHubController::openEditor(const std::optional<ManagedRouter> &router)
{
    start(openEditorTask(router));
}

QCoro::Task<void> RouterHubController::openEditorTask(std::optional<ManagedRouter> router)
{
    QPointer<RouterHubController> self(this);
    QPointer<RouterHubBackend> backend = m_backend;
    RouterHubPresenter *presenter = m_presenter;
    if (!backend)
        co_return;
    const bool hasStored = router ? co_await backend->hasPassword(router->id()) : false;
    if (!self)
        co_return;
    std::optional<RouterEditorResult> result = co_await presenter->openEditor(router, hasStored);
    if (!self || !result)
        co_return;
    // The editor's changes go over the router as stored now: a sync may have
    // brought another device's edit while the editor was open.
    if (router) {
        const QList<ManagedRouter> stored = backend->routers();
        const auto now =
            std::find_if(stored.begin(), stored.end(), [&](const ManagedRouter &r) { return r.id() == router->id(); });
        if (now != stored.end())
            result->router = ManagedRouter::fromSyncPayload(
                rebasedObject(router->toSyncPayload(), result->router.toSyncPayload(), now->toSyncPayload()));
    }

    // The cloud keeps the router's name and control port; both the gateway
    // and the switcher keep it in step before the edit is stored.
    if (router) {
        try {
            co_await backend->updateRegistrationMetadataIfNeeded(*router, result->router);
        } catch (...) {
            if (self)
                presenter->showNotice(QStringLiteral("تعذر تحديث بيانات الراوتر: ") +
                                          failureText(std::current_exception()),
                                      RouterHubPresenter::Notice::failure);
            co_return;
        }
        if (!self)
            co_return;
    }

    // A password typed for "save and connect" is kept once the connection works.
    const bool keepNow = !result->password.isEmpty() && !result->connect;
    // Whatever waited from an earlier attempt gives way to the edit.
    m_pendingPasswords.remove(result->router.id());
    const std::optional<QString> kept = keepNow ? std::optional<QString>(result->password) : std::nullopt;
    co_await backend->upsert(result->router, kept);
    if (!self)
        co_return;
    if (backend->cloudReady())
        co_await backend->syncNow(QStringLiteral("router-save"));
    if (!self)
        co_return;
    if (!router && m_options.onRouterAdded) {
        co_await routerAdded(result->router.id());
        if (!self)
            co_return;
    }
    if (result->connect)
        co_await connectTask(result->router, result->password);
}

QCoro::Task<void> RouterHubController::routerAdded(QString routerId)
{
    QList<ManagedRouter> matches;
    for (const ManagedRouter &stored : m_backend->routers())
        if (stored.id() == routerId)
            matches.append(stored);
    if (matches.size() == 1)
        co_await m_options.onRouterAdded(matches.first());
}

void RouterHubController::deleteRouter(const ManagedRouter &router)
{
    start(deleteTask(router));
}

QCoro::Task<void> RouterHubController::deleteTask(ManagedRouter router)
{
    QPointer<RouterHubController> self(this);
    QPointer<RouterHubBackend> backend = m_backend;
    if (!backend)
        co_return;
    const bool confirmed = co_await m_presenter->confirmDelete(router);
    if (!self || !confirmed || !backend)
        co_return;
    // The connection store must not keep the deleted router's profile and
    // password for the next start.
    if (backend->connectedRouterId() == router.id())
        co_await backend->disconnect(true);
    co_await backend->remove(router);
    if (backend && backend->cloudReady())
        co_await backend->syncNow(QStringLiteral("router-delete"));
}

void RouterHubController::copyEndpoint(const ManagedRouter &router)
{
    m_presenter->copyToClipboard(router.endpoint());
    m_presenter->showNotice(QStringLiteral("تم نسخ عنوان ") + router.name() + QLatin1Char('.'));
}

void RouterHubController::openScript(const ManagedRouter &router)
{
    if (m_options.onOpenScript)
        start(m_options.onOpenScript(router));
}

void RouterHubController::importLegacy(const ConnectionProfile &profile)
{
    start(importLegacyTask(profile));
}

QCoro::Task<void> RouterHubController::importLegacyTask(ConnectionProfile profile)
{
    QPointer<RouterHubController> self(this);
    QPointer<RouterHubBackend> backend = m_backend;
    if (!backend)
        co_return;
    ManagedRouter::NewRouter fields;
    fields.name = QStringLiteral("الراوتر السابق");
    fields.host = profile.host();
    fields.port = profile.port();
    fields.username = profile.username();
    fields.generation = profile.generation();
    fields.transport = profile.transport();
    fields.useTls = profile.useTls();
    fields.allowSelfSigned = profile.allowSelfSigned();
    fields.certificateSha256 = profile.certificateSha256();
    fields.legacyCustomer = profile.legacyCustomer();
    const ManagedRouter router = ManagedRouter::create(fields);
    co_await backend->upsert(router, profile.password());
    if (!backend)
        co_return;
    if (backend->cloudReady())
        co_await backend->syncNow(QStringLiteral("router-import"));
    if (self && m_options.onRouterAdded)
        co_await routerAdded(router.id());
    if (backend)
        co_await backend->disconnect(true);
}

void RouterHubController::syncAccountData()
{
    start(syncAccountDataTask());
}

QCoro::Task<void> RouterHubController::syncAccountDataTask()
{
    QPointer<RouterHubBackend> backend = m_backend;
    if (!backend || backend->syncRunning())
        co_return;
    co_await backend->syncNow(QStringLiteral("router-hub"));
    if (backend)
        co_await backend->reloadRegistry();
}

void RouterHubController::refresh()
{
    start(refreshTask());
}

QCoro::Task<void> RouterHubController::refreshTask()
{
    QPointer<RouterHubBackend> backend = m_backend;
    if (!backend)
        co_return;
    co_await backend->syncNow(QStringLiteral("router-refresh"));
    if (backend)
        co_await backend->reloadRegistry();
}

void RouterHubController::setBiometricLogin(bool enable)
{
    start(setBiometricLoginTask(enable));
}

QCoro::Task<void> RouterHubController::setBiometricLoginTask(bool enable)
{
    if (m_biometricBusy || !m_backend)
        co_return;
    QPointer<RouterHubController> self(this);
    QPointer<RouterHubBackend> backend = m_backend;
    RouterHubPresenter *presenter = m_presenter;
    m_biometricBusy = true;
    Q_EMIT changed();
    try {
        if (!enable) {
            co_await backend->setSmartLoginEnabled(false);
            if (self)
                presenter->showNotice(QStringLiteral("تم إيقاف الدخول بالبصمة على هذا الجهاز."));
        } else {
            const bool passed = co_await backend->authenticateBiometric(BiometricAuthService::enableReason);
            if (!passed || !backend)
                throw StateError(backend ? backend->biometricLastError().value_or(
                                               QStringLiteral("لم يكتمل التحقق بالبصمة أو Windows Hello."))
                                         : QStringLiteral("لم يكتمل التحقق بالبصمة أو Windows Hello."));
            if (backend->biometricTrusted())
                co_await backend->setSmartLoginEnabled(true);
            else
                co_await backend->trustCurrentDeviceForBiometric();
            if (self)
                presenter->showNotice(QStringLiteral("تم تفعيل الدخول بالبصمة بنجاح."));
        }
    } catch (...) {
        if (self)
            presenter->showNotice(failureText(std::current_exception()), RouterHubPresenter::Notice::failure);
    }
    if (self) {
        m_biometricBusy = false;
        Q_EMIT changed();
    }
}

void RouterHubController::signOut()
{
    start(signOutTask(true));
}

void RouterHubController::lockApp()
{
    start([](QPointer<RouterHubController> self, RouterHubPresenter *presenter) -> QCoro::Task<void> {
        const bool confirmed = co_await presenter->confirmLock();
        if (self && confirmed)
            co_await self->signOutTask(false);
    }(QPointer<RouterHubController>(this), m_presenter));
}

QCoro::Task<void> RouterHubController::signOutTask(bool signOut)
{
    QPointer<RouterHubController> self(this);
    QPointer<RouterHubBackend> backend = m_backend;
    RouterHubPresenter *presenter = m_presenter;
    if (!backend)
        co_return;
    co_await backend->stopDeviceVpn();
    if (backend)
        co_await backend->disconnect(false);
    if (backend)
        co_await backend->disconnectAccount(signOut);
    if (self)
        presenter->closeToFirstPage();
}

} // namespace corvane
