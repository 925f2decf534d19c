/*
 * Carries out the operator's actions on saved routers: connecting, editing, deleting, importing,
 * syncing, biometric sign-in, and signing out or locking. A public action hands a coroutine to
 * start, which runs it detached and shows a failure as a notice while the controller still exists.
 * The coroutines ask the operator through the presenter and change data through the backend,
 * checking again after a wait what may have gone meanwhile. The connecting flag admits one attempt
 * at a time, and passwords typed but not yet proven wait in memory by router id. Saving in the
 * editor can lead straight into the same connection path.
 */
#include "features/routers/router_hub_controller.h"

#include "features/account/biometric_auth_service.h"

#include "core/detached_task.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/json_text.h"

#include <QScopeGuard>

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
    // Needs the backend pointer already set, which the initializer list above ensures: the task
    // asks the backend at once.
    start(loadBiometricSupport());
}

bool RouterHubController::biometricAvailable() const
{
    // A device that is already trusted counts even while the support check is still running or
    // after it failed.
    return m_biometricSupported || (m_backend && m_backend->biometricTrusted());
}

QList<ManagedRouter> RouterHubController::orderedRouters(const QList<ManagedRouter> &routers)
{
    QList<ManagedRouter> ordered = routers;
    // Newest first, by last connection or, for a router that never connected, by last update. A
    // router connected at 10:00 and edited at 13:00 still ranks as 10:00, so one never connected
    // but updated at 12:00 comes before it. Equal times keep the registry's order.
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
    // The connected id may have no entry in the registry; callers then get none, just as when
    // nothing is connected.
    return std::nullopt;
}

bool RouterHubController::isConnected(const ManagedRouter &router) const
{
    // An empty optional never equals an id, so the answer is false when no client is open. Only
    // ids are compared, so an outdated copy of the router still matches.
    return m_backend && m_backend->connectedRouterId() == router.id();
}

bool RouterHubController::isAuthenticationFailure(const RouterHubBackend::ConnectFailure &failure)
{
    // Decides by the failure's kind, not its text or code. This answer is what makes connectTask
    // ask for another password instead of giving up.
    return failure.kind == FailureKind::credentialsRejected;
}

void RouterHubController::start(QCoro::Task<void> task)
{
    // The handler can run after the controller is destroyed, so the token is asked before any
    // member is touched.
    runDetached(std::move(task), [this, token = m_scope.token()](const QString &text) {
        if (!token.ownerGone())
            m_presenter->showNotice(text, RouterHubPresenter::Notice::failure);
    });
}

void RouterHubController::setConnecting(bool connecting)
{
    // connectTask clears the flag itself and its scope guard clears it again; this check keeps the
    // second call from emitting changed once more.
    if (m_connecting == connecting)
        return;
    m_connecting = connecting;
    Q_EMIT changed();
}

QCoro::Task<void> RouterHubController::loadBiometricSupport()
{
    const Attempt<bool> supported = co_await m_scope.attempt([this] { return m_backend->biometricSupported(); });
    // The first test is whether the check ran, the second what it answered; a failed check counts
    // as no support.
    m_biometricSupported = supported && *supported;
    m_checkingBiometric = false;
    Q_EMIT changed();
}

void RouterHubController::connectRouter(const ManagedRouter &router, const QString &suppliedPassword)
{
    start(connectTask(router, suppliedPassword));
}

// Takes its arguments by value because the coroutine outlives the call that started it. The
// password comes from the first source that has one: the caller, the passwords waiting in memory,
// the stored one, then the operator.
QCoro::Task<void> RouterHubController::connectTask(ManagedRouter router, QString suppliedPassword)
{
    // Must come before the scope guard below: a second call refused here would otherwise clear the
    // flag of the attempt still running.
    if (m_connecting || !m_backend)
        co_return;
    if (!router.isSupportedControlMode()) {
        m_presenter->showNotice(
            QStringLiteral("اختر خدمة التحكم المعتمدة ومنفذها صراحةً من إعدادات الراوتر قبل الاتصال."));
        co_return;
    }
    setConnecting(true);
    // However the attempt ends, the hub stops showing it (unless the hub went).
    const auto settle = qScopeGuard([this, token = m_scope.token()] {
        if (!token.ownerGone())
            setConnecting(false);
    });

    // A password typed now is kept only once a connection with it worked;
    // until then it waits in memory, so a retry does not ask again.
    QString password = suppliedPassword;
    // Marks a password that the registry does not hold yet. One read from storage leaves it false,
    // so it is not written back after connecting.
    bool unsaved = !suppliedPassword.isEmpty();
    if (password.isEmpty() && m_pendingPasswords.contains(router.id())) {
        password = m_pendingPasswords.value(router.id());
        unsaved = true;
    }
    // A missing stored password and an empty one are treated alike: both lead to the prompt.
    if (password.isEmpty())
        password = (co_await m_scope.step([&] { return m_backend->passwordFor(router.id()); })).value_or(QString());
    if (password.isEmpty()) {
        const std::optional<QString> typed =
            co_await m_scope.step([&] { return m_presenter->askPassword(router, QString()); });
        // Cancelling or entering nothing ends the attempt without a notice; the guard resets the
        // flag.
        if (!typed || typed->isEmpty())
            co_return;
        password = *typed;
        unsaved = true;
    }

    bool ok = false;
    // Repeats only while the router refuses the credentials. Example: the stored password is
    // refused, so unsaved is false; the operator types another, unsaved becomes true, it connects,
    // and only that one is saved. Any other failure leaves the loop at once.
    for (;;) {
        ok = co_await m_scope.step(
            [&] { return m_backend->connect(router.toConnectionProfile(password), router.id(), router.name()); });
        if (ok || !isAuthenticationFailure(m_backend->lastConnectFailure()))
            break;
        // The router refused the credentials: ask again instead of keeping a
        // wrong password, and say why.
        m_pendingPasswords.remove(router.id());
        // If the operator now cancels, the refused password must not go back among the waiting
        // ones after the loop.
        unsaved = false;
        const RouterHubBackend::ConnectFailure refused = m_backend->lastConnectFailure();
        const QString reason =
            failureText(Failure{refused.kind, refused.code.value_or(QString()), refused.message.value_or(QString())});
        const std::optional<QString> typed =
            co_await m_scope.step([&] { return m_presenter->askPassword(router, reason); });
        if (!typed || typed->isEmpty())
            break;
        password = *typed;
        unsaved = true;
    }

    // Cleared here rather than left to the guard, so the hub no longer shows an attempt while the
    // password is saved or a failure is reported.
    setConnecting(false);
    if (ok) {
        m_pendingPasswords.remove(router.id());
        m_presenter->clearConnectionFailure();
        // The working password and the connection are kept even when the hub closes meanwhile.
        const std::optional<QString> keep = unsaved ? std::optional<QString>(password) : std::nullopt;
        // Captures copies and not the controller, so the work does not depend on it. The backend
        // is checked again after the save because it may go during that wait.
        co_await m_scope.step([backend = m_backend, router, keep]() -> QCoro::Task<void> {
            if (keep && backend)
                co_await backend->savePassword(router.id(), *keep);
            if (backend)
                co_await backend->markConnected(router);
        });
        // Comes last, after the password and the connection are recorded, since closing the hub
        // may end this controller.
        if (m_options.popOnConnect)
            m_presenter->closeHub(true);
        co_return;
    }
    // Reached with unsaved true when the connection failed for a reason other than refused
    // credentials. The next connectTask for this router finds the password here and does not ask.
    if (unsaved)
        m_pendingPasswords.insert(router.id(), password);
    const RouterHubBackend::ConnectFailure failure = m_backend->lastConnectFailure();
    const QString text =
        failureText(Failure{failure.kind, failure.code.value_or(QString()), failure.message.value_or(QString())});
    m_presenter->showNotice(text.isEmpty() ? QStringLiteral("تعذر الاتصال بالراوتر.") : text,
                            RouterHubPresenter::Notice::connectionFailure);
}

void RouterHubController::openEditor(const std::optional<ManagedRouter> &router)
{
    start(openEditorTask(router));
}

// Without a router it adds a new one; with one it edits that router. The order is merge with the
// stored copy, cloud registration, local save, sync, then the optional connection.
QCoro::Task<void> RouterHubController::openEditorTask(std::optional<ManagedRouter> router)
{
    if (!m_backend)
        co_return;
    const bool hasStored = router ? co_await m_scope.step([&] { return m_backend->hasPassword(router->id()); }) : false;
    std::optional<RouterEditorResult> result =
        co_await m_scope.step([&] { return m_presenter->openEditor(router, hasStored); });
    if (!result || !m_backend)
        co_return;
    // The editor's changes go over the router as stored now: a sync may have
    // brought another device's edit while the editor was open.
    if (router) {
        // Merges three versions: the router as the editor opened it, as the editor returned it,
        // and as stored now. If the operator renames a router while a sync changes its port, the
        // outcome has the new name and the new port. When the router is no longer stored, the
        // editor's version is used as it is.
        const QList<ManagedRouter> stored = m_backend->routers();
        const auto now =
            std::find_if(stored.begin(), stored.end(), [&](const ManagedRouter &r) { return r.id() == router->id(); });
        if (now != stored.end())
            result->router = ManagedRouter::fromSyncPayload(
                rebasedObject(router->toSyncPayload(), result->router.toSyncPayload(), now->toSyncPayload()),
                m_backend->clock()->now());
    }

    // The cloud keeps the router's name and control port; both the gateway
    // and the switcher keep it in step before the edit is stored.
    if (router) {
        // Uses attempt so that a refusal arrives as a value: it gets its own notice and the task
        // returns before anything is stored locally.
        const Attempt<void> registered = co_await m_scope.attempt(
            [&] { return m_backend->updateRegistrationMetadataIfNeeded(*router, result->router); });
        if (!registered) {
            m_presenter->showNotice(QStringLiteral("تعذر تحديث بيانات الراوتر: ") + registered.failureText(),
                                    RouterHubPresenter::Notice::failure);
            co_return;
        }
    }

    // The password typed in the editor is kept with the router, also for
    // "save and connect": both reach the other devices in one sync, so that
    // none of them has the router without its password meanwhile. (A
    // password the router then refuses is asked again and replaced.)
    // Whatever waited from an earlier attempt gives way to the edit.
    m_pendingPasswords.remove(result->router.id());
    // An empty field means the stored password stays, so no password is passed rather than an
    // empty one.
    const std::optional<QString> kept =
        result->password.isEmpty() ? std::nullopt : std::optional<QString>(result->password);
    co_await m_scope.step([&] { return m_backend->upsert(result->router, kept); });
    if (m_backend->cloudReady())
        co_await m_scope.step([&] { return m_backend->syncNow(QStringLiteral("router-save")); });
    if (!router && m_options.onRouterAdded)
        co_await m_scope.step([&] { return routerAdded(result->router.id()); });
    // If the password field was left empty, connectTask goes on to the stored password, because
    // the waiting one was removed above.
    if (result->connect)
        co_await connectTask(result->router, result->password);
}

QCoro::Task<void> RouterHubController::routerAdded(QString routerId)
{
    // Reads the router back from the registry, so the callback gets the stored version. It runs
    // only on exactly one match; with none, as after a removal during the sync, nothing happens.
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
    if (!m_backend)
        co_return;
    const bool confirmed = co_await m_scope.step([&] { return m_presenter->confirmDelete(router); });
    // The backend is checked again because the confirmation may have stayed open for long.
    if (!confirmed || !m_backend)
        co_return;
    // Once confirmed, the removal runs to its end even when the hub closes.
    QPointer<RouterHubBackend> backend = m_backend;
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

// Turns the earlier connection's profile into a registry router, then closes that connection and
// forgets its profile.
QCoro::Task<void> RouterHubController::importLegacyTask(ConnectionProfile profile)
{
    // The import runs to its end even when the hub closes; only the
    // gateway's follow-up needs the hub.
    const LifetimeScope::Token hub = m_scope.token();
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
    const ManagedRouter router = ManagedRouter::create(fields, backend->clock()->now());
    co_await backend->upsert(router, profile.password());
    if (!backend)
        co_return;
    if (backend->cloudReady())
        co_await backend->syncNow(QStringLiteral("router-import"));
    // The token is asked first because the options belong to the controller, which may be gone by
    // now.
    if (!hub.ownerGone() && m_options.onRouterAdded)
        co_await routerAdded(router.id());
    // Last on purpose: if storing the router throws, this is not reached and the old profile is
    // not forgotten.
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
    // Does nothing while a sync is running, unlike refreshTask, which calls syncNow regardless and
    // relies on it being single-flight.
    if (!backend || backend->syncRunning())
        co_return;
    co_await backend->syncNow(QStringLiteral("router-hub"));
    // syncNow reports problems through its status instead of throwing, so the registry is reloaded
    // after an unsuccessful sync too.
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
    m_biometricBusy = true;
    Q_EMIT changed();
    const auto settle = qScopeGuard([this, token = m_scope.token()] {
        if (token.ownerGone())
            return;
        m_biometricBusy = false;
        Q_EMIT changed();
    });
    // Both outcomes end as text: the returned string on success, the thrown error's text on
    // failure. Turning the feature off needs no biometric check; turning it on does.
    const Attempt<QString> done = co_await m_scope.attempt([backend = m_backend, enable]() -> QCoro::Task<QString> {
        if (!enable) {
            co_await backend->setSmartLoginEnabled(false);
            co_return QStringLiteral("تم إيقاف الدخول بالبصمة على هذا الجهاز.");
        }
        const bool passed = co_await backend->authenticateBiometric(BiometricAuthService::enableReason);
        if (!passed || !backend)
            throw StateError(backend ? backend->biometricLastError().value_or(
                                           QStringLiteral("لم يكتمل التحقق بالبصمة أو Windows Hello."))
                                     : QStringLiteral("لم يكتمل التحقق بالبصمة أو Windows Hello."));
        // A device already trusted only needs the setting switched on; otherwise it is first
        // registered as trusted.
        if (backend->biometricTrusted())
            co_await backend->setSmartLoginEnabled(true);
        else
            co_await backend->trustCurrentDeviceForBiometric();
        co_return QStringLiteral("تم تفعيل الدخول بالبصمة بنجاح.");
    });
    if (done)
        m_presenter->showNotice(*done);
    else
        m_presenter->showNotice(done.failureText(), RouterHubPresenter::Notice::failure);
}

void RouterHubController::signOut()
{
    start(signOutTask(true));
}

void RouterHubController::lockApp()
{
    start(lockTask());
}

QCoro::Task<void> RouterHubController::lockTask()
{
    const bool confirmed = co_await m_scope.step([this] { return m_presenter->confirmLock(); });
    // Locking follows the same path as signing out, but passes false so that the account session
    // is locked instead of fully signed out.
    if (confirmed)
        co_await signOutTask(false);
}

QCoro::Task<void> RouterHubController::signOutTask(bool signOut)
{
    if (!m_backend)
        co_return;
    // The sign-out runs to its end even when the hub closes meanwhile.
    co_await m_scope.step([backend = m_backend, signOut]() -> QCoro::Task<void> {
        co_await backend->stopDeviceVpn();
        // Passes false, so the connection store keeps the router's profile, whereas deleting the
        // connected router or importing passes true to forget it. The account is closed last,
        // after the VPN and the router connection.
        if (backend)
            co_await backend->disconnect(false);
        if (backend)
            co_await backend->disconnectAccount(signOut);
    });
    m_presenter->closeToFirstPage();
}

} // namespace corvane
