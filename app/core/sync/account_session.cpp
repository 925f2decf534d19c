/*
 * Takes an account from sign-in to lock or sign-out, working on the settings, status and services
 * held in SyncAccountState. The flows that open a session first set the pulling phase, then
 * connect the cloud service, activate the workspace, open the router password vault, save the
 * settings, attach realtime and register the device. The order matters: the vault needs the user
 * id that the connect step returns, and the device is registered under the name in the saved
 * settings. A failed step closes the session and locks the vault, except while an e-mail
 * confirmation is pending.
 */
#include "core/sync/account_session.h"

#include "core/storage/secure_connection_store.h"

#include "core/auth/router_credential_vault.h"
#include "core/auth/router_secret_keys.h"
#include "core/corrected_clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/sync/legacy_data_bridge.h"
#include "core/sync/login_security.h"
#include "core/sync/login_security_service.h"
#include "core/sync/sync_account_state.h"
#include "core/sync/sync_cloud.h"
#include "core/sync/sync_cycle.h"
#include "core/sync/sync_settings_store.h"
#include "platform/host_system.h"
#include "platform/secure_key_value_store.h"

#include <QRandomGenerator>

namespace corvane {

namespace {

const QString messageCreatingAccount = QStringLiteral("جارٍ إنشاء الحساب...");
const QString messageAccountConnected = QStringLiteral("تم ربط Supabase بنجاح.");
const QString messageCheckingPassword = QStringLiteral("جارٍ التحقق من البريد وكلمة المرور...");
const QString messageCodeSent = QStringLiteral("تم إرسال رمز التحقق إلى البريد الإلكتروني.");
const QString messageUnlocking = QStringLiteral("جارٍ فتح الجلسة المحفوظة...");
const QString messageUnlockedBiometricVault = QStringLiteral("تم فتح الحساب بالبصمة وخزنة الراوترات.");
const QString messageUnlockedBiometricLocked =
    QStringLiteral("تم فتح الحساب بالبصمة. أدخل كلمة المرور مرة واحدة لمزامنة كلمات مرور الراوترات.");
const QString messageUnlockedRemembered = QStringLiteral("تم فتح الحساب على هذا الجهاز.");
const QString messageVerifyingCode = QStringLiteral("جارٍ تأكيد رمز التحقق...");
const QString messageVerifiedLogin = QStringLiteral("تم تسجيل الدخول بعد التحقق من البريد.");
const QString messageCodeResent = QStringLiteral("تم إرسال رمز تحقق جديد إلى البريد الإلكتروني.");
const QString errorBusySignIn = QStringLiteral("هناك عملية تسجيل دخول قيد التنفيذ.");
const QString errorNoWorkspace = QStringLiteral("لم يتم إنشاء مساحة عمل صالحة للحساب.");
const QString errorInitialize = QStringLiteral("تعذر تهيئة قاعدة البيانات المحلية: ");

const QString methodBiometric = QStringLiteral("biometric");
const QString methodRemembered = QStringLiteral("remembered");

// A sign-in that ended or a lock: no session and no device trust is kept.
SupabaseSyncSettings withoutSession(const SupabaseSyncSettings &settings)
{
    SupabaseSyncSettings::Changes changes;
    changes.enabled = false;
    changes.smartLoginEnabled = false;
    changes.clearRefreshToken = true;
    changes.clearTrustedDevice = true;
    return settings.copyWith(changes);
}

// A missing text and a blank one look the same to the callers: empty.
QString trimmedText(const std::optional<QString> &text)
{
    return text ? text->trimmed() : QString();
}

} // namespace

AccountSession::AccountSession(SyncAccountState &state, SyncCycle &cycle, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_cycle(cycle)
{}

// The biometric trust is judged at the time of the shared clock, whose stored correction
// initialize() restores.
bool AccountSession::smartLoginAvailable() const
{
    return m_state.settings.smartLoginEnabled && m_state.settings.biometricTrusted(m_state.clock->now()) &&
           !m_state.settings.email.trimmed().isEmpty();
}

bool AccountSession::rememberedLoginAvailable() const
{
    return m_state.settings.rememberedTrusted(m_state.clock->now()) && !m_state.settings.email.trimmed().isEmpty();
}

QString AccountSession::currentUserName() const
{
    return m_state.deps.service->currentUserName().value_or(m_state.settings.fullName);
}

QString AccountSession::currentUserEmail() const
{
    return m_state.deps.service->currentUserEmail().value_or(m_state.settings.email);
}

// Picks the first real name: the given one, the stored one, then the platform's default made with
// the first six characters of the device id. Blank text and the bare word "Device" count as no
// name, so " Device " with the stored name "Shop" gives "Shop".
QString AccountSession::deviceName(const QString &candidate, const QString &storedName, const QString &deviceId)
{
    auto given = candidate.trimmed();
    if (!given.isEmpty() && given != QLatin1String("Device"))
        return given;
    if (!storedName.trimmed().isEmpty() && storedName.trimmed() != QLatin1String("Device"))
        return storedName;
    return platform::defaultDeviceName(deviceId.left(6));
}

// Brings the stored state into memory and, for a remembered device, opens its session. A failure
// in the attempt is not thrown on: it becomes a failed status, and `initialized` is emitted in
// both cases.
QCoro::Task<void> AccountSession::initialize()
{
    const Attempt<void> started = co_await m_scope.attempt([this]() -> QCoro::Task<void> {
        auto loaded = co_await m_scope.step([this] { return m_state.deps.settingsStore->load(); });
        // These three replace whatever was stored, so a changed default takes effect at the next
        // start.
        SupabaseSyncSettings::Changes forced;
        forced.url = m_state.deps.defaultUrl;
        forced.publishableKey = m_state.deps.defaultPublishableKey;
        forced.workspaceName = QStringLiteral("Corvane");
        m_state.settings = loaded.copyWith(forced);

        const auto db = co_await m_scope.step([this] { return m_state.database(); });
        // The clock starts as corrected as it was when the program last ran.
        m_state.clock->restore(db->clockCorrectionMs());
        // The namespace is chosen before the last sync time, the pending count and the notices are
        // read from the same database below.
        if (!m_state.settings.workspaceId.trimmed().isEmpty()) {
            db->setNamespace(m_state.settings.workspaceId);
            db->adoptLocalNamespaces();
        }
        // A refresh token is kept only beside a device trust that still holds. Without one the
        // session is dropped and `enabled` turned off, so the status below starts as disabled.
        if (!trimmedText(m_state.settings.refreshToken).isEmpty() &&
            !m_state.settings.hasTrustedDeviceCredential(m_state.clock->now())) {
            const auto cleared = withoutSession(m_state.settings);
            co_await m_scope.step([&] { return m_state.saveSettings(cleared); });
        }
        SyncStatus status;
        status.phase = m_state.settings.enabled ? SyncPhase::disconnected : SyncPhase::disabled;
        status.lastSyncAt = SyncAccountState::parseDate(db->getWorkspaceMeta(SyncAccountState::metaLastSync));
        status.pendingChanges = db->pendingCount();
        m_state.status = status;
        m_state.loadNotices(*db);
        // Only the remembered method opens by itself here. The status set above must not be busy,
        // or the unlock would return at once; a failed unlock returns false and does not fail the
        // start-up.
        if (m_state.settings.enabled && rememberedLoginAvailable())
            co_await m_scope.step([this] { return unlockStoredSession(); });
    });
    if (!started) {
        SyncStatus status;
        status.phase = SyncPhase::failed;
        status.error = errorInitialize + started.failureText();
        m_state.status = status;
    }
    // Reached after success and failure alike, and lowered before the notifications, so listeners
    // see the flag already down.
    m_state.initializing = false;
    m_state.notify();
    Q_EMIT initialized();
}

// ---- workspace activation

QCoro::Task<void> AccountSession::activateWorkspace(LocalAppDatabase &database, QString previousId, QString newId)
{
    // Moves the database and the runtime state to a workspace; `previousId` is the one in use
    // before the connect. From "" to "w1" the local data is adopted and captured; from "w1" to
    // "w1" the runtime state stays; from "w1" to "w2" it is cleared, and stored entities may be
    // left to apply.
    newId = newId.trimmed();
    if (newId.isEmpty())
        throw StateError(errorNoWorkspace);
    previousId = previousId.trimmed();
    const bool changed = previousId != newId;
    const bool first = previousId.isEmpty();
    if (!previousId.isEmpty() && changed)
        m_state.deps.bridge->clearRuntimeState();
    if (first) {
        m_state.deps.bridge->adoptLocalRuntimeScope(newId);
        co_await m_state.deps.vault->adoptLocalStorageScope(newId);
    }
    // The notices, the capture and the entity check below use the database after it has moved to
    // the new namespace.
    database.setNamespace(newId);
    database.adoptLocalNamespaces();
    m_state.loadNotices(database);
    if (first)
        co_await m_state.deps.bridge->capture(m_state.deps.service.get(), database);
    // After a switch between two workspaces, entities already in the database still have to be
    // applied. On a first activation the local data was captured just above instead, so nothing is
    // pending.
    m_state.pendingApply = !first && changed && !database.allEntities(false).isEmpty();
    if (changed)
        m_state.deps.events->notifyDataChanged();
}

// ---- sign-in

QCoro::Task<void> AccountSession::configure(QString password, SupabaseSyncSettings settings)
{
    // A call during a busy phase returns quietly here, where beginLoginVerification() and
    // completeLoginVerification() throw.
    if (m_state.status.busy())
        co_return;
    auto changes = SyncAccountState::phaseChange(SyncPhase::pulling, messageCreatingAccount);
    changes.clearError = true;
    // The phase changes before the first co_await, so no other call on this thread gets in between
    // the busy check and this mark.
    m_state.status = m_state.status.copyWith(changes);
    m_state.notify();

    // The object can be destroyed while a step is awaited. The token lives in the coroutine's own
    // frame and tells afterwards whether the owner is gone, in which case the members must not be
    // touched.
    const LifetimeScope::Token lifetime = m_scope.token();
    // Declared outside the try so that the confirmation branch can save the settings with the
    // device name filled in; `settings` is used when the failure came before that.
    std::optional<SupabaseSyncSettings> used;
    std::shared_ptr<LocalAppDatabase> db;
    // A catch handler cannot contain co_await, so the exception is kept here and the clean-up that
    // awaits runs after the try block.
    std::exception_ptr failure;
    bool confirmationRequired = false;
    try {
        db = co_await m_state.database();
        SupabaseSyncSettings::Changes naming;
        naming.deviceName = deviceName(settings.deviceName, m_state.settings.deviceName, db->deviceId());
        used = settings.copyWith(naming);
        const auto result = co_await m_state.deps.service->connect(*used, password, true);
        // The shared settings still hold the old workspace id here; becomeConnected() replaces
        // them after the activation has compared both ids.
        co_await activateWorkspace(*db, m_state.settings.workspaceId, result.settings.workspaceId);
        co_await m_state.deps.vault->unlockWithPassword(password, result.userId);
        SupabaseSyncSettings::Changes enable;
        enable.enabled = true;
        const auto enabled = result.settings.copyWith(enable);
        co_await becomeConnected(*db, enabled, messageAccountConnected);
    } catch (const SupabaseEmailConfirmationRequired &) {
        failure = std::current_exception();
        confirmationRequired = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (lifetime.ownerGone())
        co_return;
    if (failure) {
        // A pending e-mail confirmation is not shown as a failure: the settings are saved without
        // session or trust, and the status goes to disconnected with the message. The caller still
        // gets the exception.
        if (confirmationRequired) {
            const auto cleared = withoutSession(used.value_or(settings));
            co_await m_state.saveSettings(cleared);
            SyncStatus status;
            status.phase = SyncPhase::disconnected;
            status.message = failureText(failure);
            status.pendingChanges = db ? db->pendingCount() : 0;
            m_state.status = status;
        } else {
            // An error of the clean-up is dropped, so the status and the caller get the failure
            // that ended the sign-in.
            try {
                co_await m_state.deps.service->close(false);
            } catch (...) {
            }
            m_state.deps.vault->lock();
            SyncStatus::Changes failed = SyncAccountState::phaseChange(SyncPhase::failed);
            SyncAccountState::takeFailure(failed, failure);
            m_state.status = m_state.status.copyWith(failed);
        }
        m_state.notify();
        std::rethrow_exception(failure);
    }
    co_await m_cycle.syncNow(QStringLiteral("configure"));
}

// First half of a login with an e-mailed code: has the password checked and returns the challenge
// id that completeLoginVerification() needs along with the code. No workspace is activated and no
// settings are saved yet.
QCoro::Task<QString> AccountSession::beginLoginVerification(QString password, SupabaseSyncSettings settings)
{
    if (m_state.status.busy())
        throw StateError(errorBusySignIn);
    auto changes = SyncAccountState::phaseChange(SyncPhase::pulling, messageCheckingPassword);
    changes.clearError = true;
    m_state.status = m_state.status.copyWith(changes);
    m_state.notify();
    const Attempt<QString> challenge = co_await m_scope.attempt([&]() -> QCoro::Task<QString> {
        const auto db = co_await m_scope.step([this] { return m_state.database(); });
        SupabaseSyncSettings::Changes naming;
        naming.deviceName = deviceName(settings.deviceName, m_state.settings.deviceName, db->deviceId());
        const auto named = settings.copyWith(naming);
        const auto deviceId = db->deviceId();
        co_return co_await m_state.deps.loginSecurity->beginPasswordVerification(deviceId, password, named);
    });
    if (!challenge) {
        auto failed = SyncAccountState::phaseChange(SyncPhase::failed);
        SyncAccountState::takeFailure(failed, challenge.failure());
        m_state.status = m_state.status.copyWith(failed);
        m_state.notify();
        std::rethrow_exception(challenge.failure());
    }
    const QString &challengeId = challenge.value();
    // Leaves the pulling phase again, or the busy check in completeLoginVerification() would
    // refuse the code.
    auto sent = SyncAccountState::phaseChange(SyncPhase::disconnected, messageCodeSent);
    sent.clearError = true;
    m_state.status = m_state.status.copyWith(sent);
    m_state.notify();
    co_return challengeId;
}

// Second half of the login: the code earns a refresh token, the token opens the session, and the
// password serves to open the vault. A failure is rethrown after the session is closed and the
// vault locked.
QCoro::Task<void> AccountSession::completeLoginVerification(QString challengeId, QString code, QString password,
                                                            SupabaseSyncSettings settings)
{
    if (m_state.status.busy())
        throw StateError(errorBusySignIn);
    auto changes = SyncAccountState::phaseChange(SyncPhase::pulling, messageVerifyingCode);
    changes.clearError = true;
    m_state.status = m_state.status.copyWith(changes);
    m_state.notify();
    const LifetimeScope::Token lifetime = m_scope.token();
    std::exception_ptr failure;
    bool codeAccepted = false;
    try {
        const auto db = co_await m_state.database();
        SupabaseSyncSettings::Changes prepare;
        prepare.deviceName = deviceName(settings.deviceName, m_state.settings.deviceName, db->deviceId());
        // The old session and trust are taken out before the code is checked, so the connect below
        // uses the token this code earned.
        prepare.smartLoginEnabled = false;
        prepare.clearRefreshToken = true;
        prepare.clearTrustedDevice = true;
        const auto prepared = settings.copyWith(prepare);
        const auto refreshToken =
            co_await m_state.deps.loginSecurity->completeEmailVerification(challengeId, code, db->deviceId(), prepared);
        codeAccepted = true;
        SupabaseSyncSettings::Changes withToken;
        withToken.refreshToken = refreshToken;
        const auto previous = m_state.settings.workspaceId;
        const auto connectWith = prepared.copyWith(withToken);
        const auto result = co_await m_state.deps.service->connect(connectWith, std::nullopt, false);
        co_await activateWorkspace(*db, previous, result.settings.workspaceId);
        co_await m_state.deps.vault->unlockWithPassword(password, result.userId);
        // No session is stored: only a trusted device keeps a refresh token.
        SupabaseSyncSettings::Changes connectedChanges;
        connectedChanges.enabled = true;
        connectedChanges.clearRefreshToken = true;
        connectedChanges.clearTrustedDevice = true;
        const auto connectedSettings = result.settings.copyWith(connectedChanges);
        co_await becomeConnected(*db, connectedSettings, messageVerifiedLogin);
    } catch (...) {
        failure = std::current_exception();
    }
    if (lifetime.ownerGone() || !failure)
        co_return;
    try {
        // Once the code was accepted the session is a verified one: it must
        // not stay open on the server when the sign-in did not finish here.
        co_await m_state.deps.service->close(codeAccepted);
    } catch (...) {
    }
    // Asked a second time because close() was awaited and the object may have gone in the
    // meantime.
    if (lifetime.ownerGone())
        co_return;
    m_state.deps.vault->lock();
    auto failed = SyncAccountState::phaseChange(SyncPhase::failed);
    SyncAccountState::takeFailure(failed, failure);
    m_state.status = m_state.status.copyWith(failed);
    m_state.notify();
    std::rethrow_exception(failure);
}

QCoro::Task<void> AccountSession::resendLoginCode(SupabaseSyncSettings settings)
{
    // Leaves the phase alone: only the message and the error change, so a login waiting for its
    // code is not disturbed.
    const Attempt<void> resent =
        co_await m_scope.attempt([&] { return m_state.deps.loginSecurity->resendEmailCode(settings); });
    SyncStatus::Changes changes;
    if (!resent) {
        SyncAccountState::takeFailure(changes, resent.failure());
    } else {
        changes.message = messageCodeResent;
        changes.clearError = true;
    }
    m_state.status = m_state.status.copyWith(changes);
    m_state.notify();
    if (!resent)
        std::rethrow_exception(resent.failure());
}

// Opens the session a trusted device kept. Unlike the password sign-ins it reports a failed step
// by returning false, with the reason in the status.
QCoro::Task<bool> AccountSession::unlockStoredSession()
{
    if (m_state.status.busy() || (!smartLoginAvailable() && !rememberedLoginAvailable()))
        co_return false;
    auto changes = SyncAccountState::phaseChange(SyncPhase::pulling, messageUnlocking);
    changes.clearError = true;
    m_state.status = m_state.status.copyWith(changes);
    m_state.notify();

    const LifetimeScope::Token lifetime = m_scope.token();
    std::exception_ptr failure;
    try {
        const auto db = co_await m_state.database();
        // Copied before the connect, because the settings to be saved are built from the service's
        // result; secret and method are written into them below so that the trust is kept.
        const auto secret = trimmedText(m_state.settings.trustedDeviceSecret);
        const auto method = m_state.settings.trustedDeviceMethod.value_or(QString());
        const auto verified =
            co_await m_state.deps.loginSecurity->verifyTrustedSession(db->deviceId(), secret, m_state.settings);
        const auto previous = m_state.settings.workspaceId;
        SupabaseSyncSettings::Changes withToken;
        // The check hands out the refresh token to connect with, which takes the place of the
        // stored one.
        withToken.refreshToken = verified.refreshToken;
        const auto connectWith = m_state.settings.copyWith(withToken);
        const auto result = co_await m_state.deps.service->connect(connectWith, std::nullopt, false);
        co_await activateWorkspace(*db, previous, result.settings.workspaceId);
        // A vault that stays shut does not fail the sign-in; with the biometric method the message
        // then asks for the password once.
        const bool vaultOpen = co_await m_state.deps.vault->unlockFromSecureStorage(result.userId);
        SupabaseSyncSettings::Changes trusted;
        trusted.enabled = true;
        trusted.smartLoginEnabled = method == methodBiometric;
        trusted.trustedDeviceSecret = secret;
        trusted.trustedDeviceMethod = method;
        trusted.trustedUntil = verified.trustedUntil;
        trusted.deviceName = deviceName(result.settings.deviceName, m_state.settings.deviceName, db->deviceId());
        const auto trustedSettings = result.settings.copyWith(trusted);
        // Saved before registerCurrentDevice(), which takes the device name from the shared
        // settings.
        co_await m_state.saveSettings(trustedSettings);
        co_await m_cycle.attachRealtime(*db);
        co_await registerCurrentDevice(*db);
        const auto message = method == methodBiometric
                                 ? (vaultOpen ? messageUnlockedBiometricVault : messageUnlockedBiometricLocked)
                                 : messageUnlockedRemembered;
        auto done = SyncAccountState::phaseChange(SyncPhase::idle, message);
        done.clearError = true;
        m_state.status = m_state.status.copyWith(done);
        m_state.notify();
    } catch (...) {
        failure = std::current_exception();
    }
    if (lifetime.ownerGone())
        co_return false;
    if (failure) {
        try {
            co_await m_state.deps.service->close(false);
        } catch (...) {
        }
        m_state.deps.vault->lock();
        try {
            // Whatever the cause, a failed unlock gives up the stored token and trust, so further
            // calls return false until a new trust is stored.
            const auto cleared = withoutSession(m_state.settings);
            co_await m_state.saveSettings(cleared);
        } catch (...) {
            // When the settings cannot be written, the copy in memory still loses its session and
            // trust.
            m_state.settings = withoutSession(m_state.settings);
        }
        auto failed = SyncAccountState::phaseChange(SyncPhase::disconnected);
        SyncAccountState::takeFailure(failed, failure);
        m_state.status = m_state.status.copyWith(failed);
        m_state.notify();
        co_return false;
    }
    // Started without waiting for its end, while configure() awaits its first sync.
    m_cycle.startSync(QStringLiteral("trusted-login"));
    co_return true;
}

// ---- sign-out and lock

QCoro::Task<void> AccountSession::disconnect(bool signOut)
{
    // With `signOut` the account's key, router secrets and settings are removed from this device;
    // without it the account is only locked. Timers stop first, so that no timed sync starts
    // during the awaits below.
    m_cycle.cancelTimers();
    // Both ids are read now because the service is closed and the settings are reset further down,
    // while the vault key and the router secrets are removed by them after that close.
    const auto userId = m_state.deps.service->currentUserId();
    const auto workspaceId = m_state.settings.workspaceId;

    // Revoking the trust needs the open session, so it comes before close().
    if (signOut && m_state.deps.service->isConnected() &&
        !trimmedText(m_state.settings.trustedDeviceSecret).isEmpty()) {
        // The device's trust is revoked when the cloud can be told; the sign-out goes on either way.
        co_await m_scope.attempt([this]() -> QCoro::Task<void> {
            const auto db = co_await m_scope.step([this] { return m_state.database(); });
            QJsonObject params;
            params.insert(QStringLiteral("p_device_id"), db->deviceId());
            co_await m_state.deps.service->rpc(QStringLiteral("revoke_trusted_device"), params);
        });
    }
    bool revokeUnconfirmed = false;
    try {
        // A server sign-out that is not confirmed does not stop the local clean-up; it is
        // remembered and shown as the final status. Other exceptions leave the method here.
        co_await m_scope.step([&] { return m_state.deps.service->close(signOut); });
    } catch (const SupabaseRemoteSignOutUnconfirmed &) {
        revokeUnconfirmed = true;
    }

    if (signOut) {
        // Without a user id there is no telling which key to delete, so the vault is just locked.
        if (userId)
            co_await m_scope.step([&] { return m_state.deps.vault->clearLocalKey(*userId); });
        else
            m_state.deps.vault->lock();
        // The router passwords and the active router of the workspace stay
        // behind on this device otherwise.
        co_await m_scope.step([&] { return removeRouterSecrets(workspaceId); });
        // And the last router connection's profile with its password.
        if (m_state.deps.secureStore)
            co_await m_scope.step(
                [this]() -> QCoro::Task<void> { co_await SecureConnectionStore(m_state.deps.secureStore).clear(); });
        m_state.deps.bridge->clearRuntimeState();
        const auto db = co_await m_scope.step([this] { return m_state.database(); });
        // Back to the local namespace before notifyDataChanged(), so that listeners which reload
        // their data do so from there.
        db->setNamespace(LocalAppDatabase::localNamespace);
        m_state.notices.clear();
        m_state.pendingApply = false;
        m_state.settings = SupabaseSyncSettings{};
        co_await m_scope.step([this] { return m_state.deps.settingsStore->clear(); });
        m_state.deps.events->notifyDataChanged();
    } else {
        m_state.deps.vault->lock();
        SupabaseSyncSettings::Changes disable;
        // The refresh token and device trust stay in the settings, so unlockStoredSession() can
        // open the account again while the trust lasts.
        disable.enabled = false;
        const auto disabled = m_state.settings.copyWith(disable);
        co_await m_scope.step([&] { return m_state.saveSettings(disabled); });
    }
    if (revokeUnconfirmed) {
        SyncStatus status;
        status.phase = SyncPhase::failed;
        status.error = SupabaseRemoteSignOutUnconfirmed().message();
        m_state.status = status;
    } else {
        m_state.status = SyncStatus::disabled();
    }
    m_state.notify();
}

// Removes the active-router key and the router password keys of one workspace. Without a secure
// store or a workspace id there is nothing to do.
QCoro::Task<void> AccountSession::removeRouterSecrets(QString workspaceId)
{
    if (!m_state.deps.secureStore || workspaceId.trimmed().isEmpty())
        co_return;
    const auto scope = RouterSecretKeys::scope(workspaceId);
    // The keys of the local scope are not tied to an account and stay.
    if (scope == RouterSecretKeys::localScope)
        co_return;
    try {
        QStringList doomed{RouterSecretKeys::activeRouter(scope)};
        const auto prefix = QStringLiteral("cv_router_password_") + scope + QLatin1Char('_');
        const auto all = co_await m_state.deps.secureStore->readAll();
        for (auto it = all.begin(); it != all.end(); ++it) {
            // The prefix alone could also match a longer scope; the whole key
            // must be this scope's password key of one router id.
            if (it.key().startsWith(prefix) &&
                RouterSecretKeys::password(scope, it.key().mid(prefix.size())) == it.key())
                doomed.append(it.key());
        }
        for (const auto &key : doomed)
            co_await m_state.deps.secureStore->remove(key);
    } catch (...) {
        // The sign-out goes on; the keys are tied to a workspace no longer used here.
    }
}

// ---- settings

QCoro::Task<void> AccountSession::updateSettings(SupabaseSyncSettings settings)
{
    // Listeners are told after the save, so a failed one reaches the caller without a
    // notification.
    co_await m_state.saveSettings(std::move(settings));
    m_state.notify();
}

QCoro::Task<void> AccountSession::setSmartLoginEnabled(bool value)
{
    // Changes the flag alone. Turning it on creates no trust: smartLoginAvailable() still asks for
    // a valid biometric one, which trustCurrentDevice() stores.
    SupabaseSyncSettings::Changes changes;
    changes.smartLoginEnabled = value;
    const auto changed = m_state.settings.copyWith(changes);
    co_await m_state.saveSettings(changed);
    m_state.notify();
}

// Makes this device trusted by `method`: a new secret is made, its hash is registered with the
// cloud, and the secret, refresh token and expiry are saved for unlockStoredSession(). It needs a
// ready session, and nothing is saved when a check or the cloud call fails.
QCoro::Task<void> AccountSession::trustCurrentDevice(QString method)
{
    if (!m_state.deps.service->isReady())
        throw StateError(QStringLiteral("سجّل الدخول أولًا قبل تذكر هذا الجهاز."));
    if (method != methodBiometric && method != methodRemembered)
        throw ArgumentError(QStringLiteral("طريقة تذكر الجهاز غير مدعومة."));
    const auto db = co_await m_scope.step([this] { return m_state.database(); });
    // The database was awaited in between, and the connection may have ended meanwhile.
    if (!m_state.deps.service->isConnected())
        throw StateError(QStringLiteral("Supabase غير متصل."));
    if (m_state.deps.service->currentRefreshToken().value_or(QString()).trimmed().isEmpty())
        throw StateError(QStringLiteral("جلسة Supabase الحالية غير صالحة."));

    QByteArray raw(32, Qt::Uninitialized);
    // Fills the 32 bytes as 8 words of 32 bits from the system's generator. Base64url turns them
    // into 43 characters once the padding is left out.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), raw.size() / 4);
    const QString secret =
        QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    QJsonObject params;
    params.insert(QStringLiteral("p_device_id"), db->deviceId());
    params.insert(QStringLiteral("p_device_name"), deviceName(QString(), m_state.settings.deviceName, db->deviceId()));
    params.insert(QStringLiteral("p_platform"), platform::hostPlatformId());
    params.insert(QStringLiteral("p_trust_method"), method);
    // The cloud gets the hash alone; the secret itself goes into the settings saved below.
    params.insert(QStringLiteral("p_device_secret_hash"), LoginSecurityService::hashSecret(secret));
    const QJsonValue answer = co_await m_scope.step(
        [&] { return m_state.deps.service->rpc(QStringLiteral("trust_current_device"), params); });
    // The answer is the end of the trust as text. Another kind of value is treated as empty text,
    // and without a readable time the trust is not stored here.
    const auto until = Timestamp::parse(answer.isString() ? answer.toString() : QString());
    if (!until)
        throw StateError(QStringLiteral("تعذر تذكر هذا الجهاز في Supabase."));
    if (!m_state.deps.service->isConnected())
        throw StateError(QStringLiteral("Supabase غير متصل."));
    // Read after the call rather than carried over from the check above, since the session's token
    // may have been renewed while the call ran.
    const QString refreshToken = m_state.deps.service->currentRefreshToken().value_or(QString()).trimmed();
    if (refreshToken.isEmpty())
        throw StateError(QStringLiteral("تعذر حفظ جلسة الجهاز الموثوق."));
    SupabaseSyncSettings::Changes trusted;
    trusted.refreshToken = refreshToken;
    trusted.trustedDeviceSecret = secret;
    trusted.trustedDeviceMethod = method;
    trusted.trustedUntil = until->toUtc();
    // The method decides how the device is opened later: "biometric" turns the smart login on,
    // "remembered" turns it off.
    trusted.smartLoginEnabled = method == methodBiometric;
    trusted.enabled = true;
    co_await m_scope.step([&] { return m_state.saveSettings(m_state.settings.copyWith(trusted)); });
    SyncStatus::Changes changes;
    changes.message = method == methodBiometric ? QStringLiteral("تم تفعيل الدخول بالبصمة أو Windows Hello.")
                                                : QStringLiteral("تم تذكر هذا الجهاز.");
    changes.clearError = true;
    m_state.status = m_state.status.copyWith(changes);
    m_state.notify();
}

QCoro::Task<void> AccountSession::purgeDeletedWorkspaces(QStringList workspaceIds)
{
    const auto db = co_await m_state.database();
    db->purgeDeletedWorkspaces(workspaceIds);
}

// Last stretch shared by configure() and completeLoginVerification(). The settings are saved first
// because registerCurrentDevice() reads the device name from them, and the idle status comes last,
// once the other steps have succeeded. An exception goes to the caller, which closes the session.
QCoro::Task<void> AccountSession::becomeConnected(LocalAppDatabase &db, SupabaseSyncSettings settings, QString message)
{
    co_await m_state.saveSettings(settings);
    co_await m_cycle.attachRealtime(db);
    co_await registerCurrentDevice(db);
    auto done = SyncAccountState::phaseChange(SyncPhase::idle, message);
    done.pendingChanges = db.pendingCount();
    done.clearError = true;
    m_state.status = m_state.status.copyWith(done);
    m_state.notify();
}

// The device is registered before the list is fetched, so that the list can include it. The list
// in memory is replaced only when both calls succeed.
QCoro::Task<void> AccountSession::registerCurrentDevice(LocalAppDatabase &database)
{
    co_await m_state.deps.service->registerDevice(database.deviceId(), m_state.settings.deviceName);
    auto devices = co_await m_state.deps.service->listDevices();
    m_state.cloudDevices = std::move(devices);
}

} // namespace corvane
