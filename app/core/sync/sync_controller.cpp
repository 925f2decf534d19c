#include "core/sync/sync_controller.h"

#include "core/auth/router_credential_vault.h"
#include "core/clock.h"
#include "core/database/local_app_database.h"
#include "core/errors.h"
#include "core/router/router_secret_keys.h"
#include "core/signal_wait.h"
#include "core/sync/app_data_events.h"
#include "core/sync/legacy_data_bridge.h"
#include "core/sync/login_security.h"
#include "core/sync/login_security_service.h"
#include "core/sync/sync_cloud.h"
#include "core/sync/sync_settings_store.h"
#include "platform/secure_key_value_store.h"

#include <QCoroSignal>
#include <QGuiApplication>
#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>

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
const QString messagePull = QStringLiteral("جارٍ تحميل تغييرات الأجهزة الأخرى...");
const QString messageMerge = QStringLiteral("جارٍ دمج البيانات بأمان...");
const QString messageCapture = QStringLiteral("جارٍ تجهيز التغييرات المحلية...");
const QString messageDone = QStringLiteral("البيانات محدثة على جميع الأجهزة.");
const QString errorReconnect = QStringLiteral("أدخل كلمة مرور Supabase لإعادة الاتصال.");
const QString errorBusySignIn = QStringLiteral("هناك عملية تسجيل دخول قيد التنفيذ.");
const QString errorNoWorkspace = QStringLiteral("لم يتم إنشاء مساحة عمل صالحة للحساب.");
const QString errorInitialize = QStringLiteral("تعذر تهيئة قاعدة البيانات المحلية: ");
const QString errorConnectFirst = QStringLiteral("اتصل بـSupabase أولًا.");

const QString metaLastSync = QStringLiteral("last_sync_at");
const QString metaLastAutoBackup = QStringLiteral("last_auto_cloud_backup_at");
const QString methodBiometric = QStringLiteral("biometric");
const QString methodRemembered = QStringLiteral("remembered");

constexpr qint64 microsPerHour = qint64(3600) * 1000 * 1000;

SyncStatus::Changes phaseChange(SyncPhase phase, std::optional<QString> message = std::nullopt)
{
    SyncStatus::Changes changes;
    changes.phase = phase;
    changes.message = std::move(message);
    return changes;
}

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

QString trimmedText(const std::optional<QString> &text)
{
    return text ? text->trimmed() : QString();
}

// The error's whole text: for the cloud client's errors the server's message
// with its error code and status, so that the rules below can match them.
QString fullText(const std::exception &error)
{
    if (const auto *cloud = dynamic_cast<const CloudException *>(&error)) {
        auto text = cloud->message();
        if (!cloud->code().isEmpty())
            text += QStringLiteral(" (code: %1)").arg(cloud->code());
        if (cloud->statusCode() != 0)
            text += QStringLiteral(" (status: %1)").arg(cloud->statusCode());
        return text;
    }
    if (const auto *own = dynamic_cast<const CorvaneError *>(&error))
        return own->message();
    if (const auto *storage = dynamic_cast<const platform::SecureStorageError *>(&error))
        return storage->message();
    return QString::fromUtf8(error.what());
}

} // namespace

SyncController::SyncController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    if (!m_deps.clock)
        m_deps.clock = std::make_shared<SystemClock>();
    if (!m_deps.timers)
        m_deps.timers = std::make_shared<QtTimerFactory>();
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        m_lifecycleSubscription = QObject::connect(app, &QGuiApplication::applicationStateChanged, this,
                                                   &SyncController::didChangeAppLifecycleState);
    if (m_deps.events)
        m_localChangeSubscription =
            QObject::connect(m_deps.events.get(), &AppDataEvents::localChanges, this, [this] { onLocalChange(); });
    initialize();
}

SyncController::~SyncController()
{
    dispose();
}

// ---- read-only state

bool SyncController::connected() const
{
    return m_deps.service->isReady();
}

bool SyncController::smartLoginAvailable() const
{
    return m_settings.smartLoginEnabled && m_settings.biometricTrusted(m_deps.clock->now()) &&
           !m_settings.email.trimmed().isEmpty();
}

bool SyncController::rememberedLoginAvailable() const
{
    return m_settings.rememberedTrusted(m_deps.clock->now()) && !m_settings.email.trimmed().isEmpty();
}

QString SyncController::currentUserName() const
{
    return m_deps.service->currentUserName().value_or(m_settings.fullName);
}

QString SyncController::currentUserEmail() const
{
    return m_deps.service->currentUserEmail().value_or(m_settings.email);
}

QCoro::Task<void> SyncController::whenInitialized()
{
    if (m_initializing) {
        co_await nextEmission(this, &SyncController::initialized);
    }
}

// ---- helpers

QCoro::Task<std::shared_ptr<LocalAppDatabase>> SyncController::database()
{
    return m_deps.database();
}

void SyncController::setStatus(SyncStatus status)
{
    m_status = std::move(status);
}

QCoro::Task<void> SyncController::saveSettings(SupabaseSyncSettings settings)
{
    m_settings = settings;
    co_await m_deps.settingsStore->save(std::move(settings));
}

std::optional<Timestamp> SyncController::parseDate(const std::optional<QString> &text) const
{
    if (!text || text->isEmpty())
        return std::nullopt;
    const auto parsed = Timestamp::parse(*text);
    if (!parsed)
        return std::nullopt;
    return parsed->toLocal();
}

BackupService SyncController::backupService(LocalAppDatabase &database) const
{
    return BackupService(database, m_deps.preferences, m_deps.directories, m_deps.clock);
}

QString SyncController::deviceName(const QString &candidate, const QString &storedName, const QString &deviceId)
{
    const auto given = candidate.trimmed();
    if (!given.isEmpty() && given != QLatin1String("Device"))
        return given;
    if (!storedName.trimmed().isEmpty() && storedName.trimmed() != QLatin1String("Device"))
        return storedName;
    return QStringLiteral("Windows 11-") + deviceId.left(6);
}

QString SyncController::errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("خطأ غير معروف.");
    }
}

QString SyncController::errorText(const std::exception &error)
{
    const auto text = fullText(error);
    const auto lower = text.toLower();
    const auto has = [&](const char *part) { return lower.contains(QLatin1String(part)); };
    static const QString rateLimit =
        QStringLiteral("تم طلب عدة رموز خلال وقت قصير. انتظر قليلًا ثم أعد إرسال رمز التحقق.");
    static const QString challenge =
        QStringLiteral("انتهت مهلة التحقق من تسجيل الدخول. أدخل البريد وكلمة المرور من جديد.");
    static const QString untrusted =
        QStringLiteral("انتهت صلاحية تذكر هذا الجهاز. سجّل الدخول بالبريد وكلمة المرور ورمز التحقق.");
    static const QString workspace =
        QStringLiteral("تعذر إنشاء مساحة المزامنة بسبب إعدادات Supabase. شغّل ملف "
                       "supabase/migrations/202607220002_workspace_rls_hotfix.sql من SQL Editor ثم سجّل الدخول مجددًا.");
    if (has("rate limit") || has("over_email_send_rate_limit"))
        return rateLimit;
    if (has("otp") && (has("expired") || has("invalid") || has("token")))
        return QStringLiteral("رمز التحقق غير صحيح أو انتهت صلاحيته. اطلب رمزًا جديدًا وحاول مرة أخرى.");
    if (has("login verification challenge") || has("challenge is invalid or expired"))
        return challenge;
    if (has("device is not trusted") || has("trust has expired") || has("trusted-device expiry"))
        return untrusted;
    if (has("email not confirmed"))
        return QStringLiteral("البريد الإلكتروني غير مؤكد. افتح رسالة تأكيد الحساب أولًا ثم سجّل الدخول.");
    if (has("42501") || has("row-level security") || has("ensure_user_workspace"))
        return workspace;
    return text;
}

// ---- start

QCoro::Task<void> SyncController::initialize()
{
    QPointer<SyncController> self(this);
    try {
        auto loaded = co_await m_deps.settingsStore->load();
        if (!self)
            co_return;
        SupabaseSyncSettings::Changes forced;
        forced.url = m_deps.defaultUrl;
        forced.publishableKey = m_deps.defaultPublishableKey;
        forced.workspaceName = QStringLiteral("Corvane");
        m_settings = loaded.copyWith(forced);

        const auto db = co_await database();
        if (!self)
            co_return;
        if (!m_settings.workspaceId.trimmed().isEmpty()) {
            db->setNamespace(m_settings.workspaceId);
            db->adoptLocalNamespaces();
        }
        if (!trimmedText(m_settings.refreshToken).isEmpty() &&
            !m_settings.hasTrustedDeviceCredential(m_deps.clock->now())) {
            const auto cleared = withoutSession(m_settings);
            co_await saveSettings(cleared);
            if (!self)
                co_return;
        }
        SyncStatus status;
        status.phase = m_settings.enabled ? SyncPhase::disconnected : SyncPhase::disabled;
        status.lastSyncAt = parseDate(db->getWorkspaceMeta(metaLastSync));
        status.pendingChanges = db->pendingCount();
        setStatus(status);
        if (m_settings.enabled && rememberedLoginAvailable())
            co_await unlockStoredSession();
    } catch (...) {
        if (!self)
            co_return;
        SyncStatus status;
        status.phase = SyncPhase::failed;
        status.error = errorInitialize + errorText(std::current_exception());
        setStatus(status);
    }
    if (!self)
        co_return;
    m_initializing = false;
    notify();
    Q_EMIT initialized();
}

// ---- workspace activation

QCoro::Task<void> SyncController::activateWorkspace(LocalAppDatabase &database, QString previousId, QString newId)
{
    newId = newId.trimmed();
    if (newId.isEmpty())
        throw StateError(errorNoWorkspace);
    previousId = previousId.trimmed();
    const bool changed = previousId != newId;
    const bool first = previousId.isEmpty();
    if (!previousId.isEmpty() && changed)
        m_deps.bridge->clearRuntimeState();
    if (first) {
        m_deps.bridge->adoptLocalRuntimeScope(newId);
        co_await m_deps.vault->adoptLocalStorageScope(newId);
    }
    database.setNamespace(newId);
    database.adoptLocalNamespaces();
    if (first)
        co_await m_deps.bridge->capture(m_deps.service.get(), database);
    m_pendingApply = !first && changed && !database.allEntities(false).isEmpty();
    if (changed)
        m_deps.events->notifyDataChanged();
}

// ---- sign-in

QCoro::Task<void> SyncController::configure(QString password, SupabaseSyncSettings settings)
{
    if (m_status.busy())
        co_return;
    auto changes = phaseChange(SyncPhase::pulling, messageCreatingAccount);
    changes.clearError = true;
    setStatus(m_status.copyWith(changes));
    notify();

    QPointer<SyncController> self(this);
    std::optional<SupabaseSyncSettings> used;
    std::shared_ptr<LocalAppDatabase> db;
    std::exception_ptr failure;
    bool confirmationRequired = false;
    try {
        db = co_await database();
        SupabaseSyncSettings::Changes naming;
        naming.deviceName = deviceName(settings.deviceName, m_settings.deviceName, db->deviceId());
        used = settings.copyWith(naming);
        const auto result = co_await m_deps.service->connect(*used, password, true);
        co_await activateWorkspace(*db, m_settings.workspaceId, result.settings.workspaceId);
        co_await m_deps.vault->unlockWithPassword(password, result.userId);
        SupabaseSyncSettings::Changes enable;
        enable.enabled = true;
        const auto enabled = result.settings.copyWith(enable);
        co_await saveSettings(enabled);
        co_await attachRealtime(*db);
        co_await registerCurrentDevice(*db);
        auto done = phaseChange(SyncPhase::idle, messageAccountConnected);
        done.pendingChanges = db->pendingCount();
        done.clearError = true;
        setStatus(m_status.copyWith(done));
        notify();
    } catch (const SupabaseEmailConfirmationRequired &) {
        failure = std::current_exception();
        confirmationRequired = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        if (confirmationRequired) {
            const auto cleared = withoutSession(used.value_or(settings));
            co_await saveSettings(cleared);
            SyncStatus status;
            status.phase = SyncPhase::disconnected;
            status.message = errorText(failure);
            status.pendingChanges = db ? db->pendingCount() : 0;
            setStatus(status);
        } else {
            try {
                co_await m_deps.service->close(false);
            } catch (...) {
            }
            m_deps.vault->lock();
            SyncStatus::Changes failed = phaseChange(SyncPhase::failed);
            failed.error = errorText(failure);
            setStatus(m_status.copyWith(failed));
        }
        notify();
        std::rethrow_exception(failure);
    }
    co_await syncNow(QStringLiteral("configure"));
}

QCoro::Task<QString> SyncController::beginLoginVerification(QString password, SupabaseSyncSettings settings)
{
    if (m_status.busy())
        throw StateError(errorBusySignIn);
    auto changes = phaseChange(SyncPhase::pulling, messageCheckingPassword);
    changes.clearError = true;
    setStatus(m_status.copyWith(changes));
    notify();
    QPointer<SyncController> self(this);
    std::exception_ptr failure;
    QString challengeId;
    try {
        const auto db = co_await database();
        SupabaseSyncSettings::Changes naming;
        naming.deviceName = deviceName(settings.deviceName, m_settings.deviceName, db->deviceId());
        const auto named = settings.copyWith(naming);
        const auto deviceId = db->deviceId();
        challengeId = co_await m_deps.loginSecurity->beginPasswordVerification(deviceId, password, named);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return challengeId;
    if (failure) {
        auto failed = phaseChange(SyncPhase::failed);
        failed.error = errorText(failure);
        setStatus(m_status.copyWith(failed));
        notify();
        std::rethrow_exception(failure);
    }
    auto sent = phaseChange(SyncPhase::disconnected, messageCodeSent);
    sent.clearError = true;
    setStatus(m_status.copyWith(sent));
    notify();
    co_return challengeId;
}

QCoro::Task<void> SyncController::completeLoginVerification(QString challengeId, QString code, QString password,
                                                            SupabaseSyncSettings settings)
{
    if (m_status.busy())
        throw StateError(errorBusySignIn);
    auto changes = phaseChange(SyncPhase::pulling, messageVerifyingCode);
    changes.clearError = true;
    setStatus(m_status.copyWith(changes));
    notify();
    QPointer<SyncController> self(this);
    std::exception_ptr failure;
    bool codeAccepted = false;
    try {
        const auto db = co_await database();
        SupabaseSyncSettings::Changes prepare;
        prepare.deviceName = deviceName(settings.deviceName, m_settings.deviceName, db->deviceId());
        prepare.smartLoginEnabled = false;
        prepare.clearRefreshToken = true;
        prepare.clearTrustedDevice = true;
        const auto prepared = settings.copyWith(prepare);
        const auto refreshToken =
            co_await m_deps.loginSecurity->completeEmailVerification(challengeId, code, db->deviceId(), prepared);
        codeAccepted = true;
        SupabaseSyncSettings::Changes withToken;
        withToken.refreshToken = refreshToken;
        const auto previous = m_settings.workspaceId;
        const auto connectWith = prepared.copyWith(withToken);
        const auto result = co_await m_deps.service->connect(connectWith, std::nullopt, false);
        co_await activateWorkspace(*db, previous, result.settings.workspaceId);
        co_await m_deps.vault->unlockWithPassword(password, result.userId);
        // No session is stored: only a trusted device keeps a refresh token.
        SupabaseSyncSettings::Changes connectedChanges;
        connectedChanges.enabled = true;
        connectedChanges.clearRefreshToken = true;
        connectedChanges.clearTrustedDevice = true;
        const auto connectedSettings = result.settings.copyWith(connectedChanges);
        co_await saveSettings(connectedSettings);
        co_await attachRealtime(*db);
        co_await registerCurrentDevice(*db);
        auto done = phaseChange(SyncPhase::idle, messageVerifiedLogin);
        done.pendingChanges = db->pendingCount();
        done.clearError = true;
        setStatus(m_status.copyWith(done));
        notify();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !failure)
        co_return;
    try {
        // Once the code was accepted the session is a verified one: it must
        // not stay open on the server when the sign-in did not finish here.
        co_await m_deps.service->close(codeAccepted);
    } catch (...) {
    }
    if (!self)
        co_return;
    m_deps.vault->lock();
    auto failed = phaseChange(SyncPhase::failed);
    failed.error = errorText(failure);
    setStatus(m_status.copyWith(failed));
    notify();
    std::rethrow_exception(failure);
}

QCoro::Task<void> SyncController::resendLoginCode(SupabaseSyncSettings settings)
{
    QPointer<SyncController> self(this);
    std::exception_ptr failure;
    try {
        co_await m_deps.loginSecurity->resendEmailCode(settings);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    SyncStatus::Changes changes;
    if (failure) {
        changes.error = errorText(failure);
    } else {
        changes.message = messageCodeResent;
        changes.clearError = true;
    }
    setStatus(m_status.copyWith(changes));
    notify();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<bool> SyncController::unlockStoredSession()
{
    if (m_status.busy() || (!smartLoginAvailable() && !rememberedLoginAvailable()))
        co_return false;
    auto changes = phaseChange(SyncPhase::pulling, messageUnlocking);
    changes.clearError = true;
    setStatus(m_status.copyWith(changes));
    notify();

    QPointer<SyncController> self(this);
    std::exception_ptr failure;
    try {
        const auto db = co_await database();
        const auto secret = trimmedText(m_settings.trustedDeviceSecret);
        const auto method = m_settings.trustedDeviceMethod.value_or(QString());
        const auto verified = co_await m_deps.loginSecurity->verifyTrustedSession(db->deviceId(), secret, m_settings);
        const auto previous = m_settings.workspaceId;
        SupabaseSyncSettings::Changes withToken;
        withToken.refreshToken = verified.refreshToken;
        const auto connectWith = m_settings.copyWith(withToken);
        const auto result = co_await m_deps.service->connect(connectWith, std::nullopt, false);
        co_await activateWorkspace(*db, previous, result.settings.workspaceId);
        const bool vaultOpen = co_await m_deps.vault->unlockFromSecureStorage(result.userId);
        SupabaseSyncSettings::Changes trusted;
        trusted.enabled = true;
        trusted.smartLoginEnabled = method == methodBiometric;
        trusted.trustedDeviceSecret = secret;
        trusted.trustedDeviceMethod = method;
        trusted.trustedUntil = verified.trustedUntil;
        trusted.deviceName = deviceName(result.settings.deviceName, m_settings.deviceName, db->deviceId());
        const auto trustedSettings = result.settings.copyWith(trusted);
        co_await saveSettings(trustedSettings);
        co_await attachRealtime(*db);
        co_await registerCurrentDevice(*db);
        const auto message = method == methodBiometric
                                 ? (vaultOpen ? messageUnlockedBiometricVault : messageUnlockedBiometricLocked)
                                 : messageUnlockedRemembered;
        auto done = phaseChange(SyncPhase::idle, message);
        done.clearError = true;
        setStatus(m_status.copyWith(done));
        notify();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        try {
            co_await m_deps.service->close(false);
        } catch (...) {
        }
        m_deps.vault->lock();
        try {
            const auto cleared = withoutSession(m_settings);
            co_await saveSettings(cleared);
        } catch (...) {
            m_settings = withoutSession(m_settings);
        }
        auto failed = phaseChange(SyncPhase::disconnected);
        failed.error = errorText(failure);
        setStatus(m_status.copyWith(failed));
        notify();
        co_return false;
    }
    startSync(QStringLiteral("trusted-login"));
    co_return true;
}

// ---- sign-out and lock

QCoro::Task<void> SyncController::disconnect(bool signOut)
{
    if (m_realtimeTimer)
        m_realtimeTimer->stop();
    if (m_localChangeTimer)
        m_localChangeTimer->stop();
    QPointer<SyncController> self(this);
    const auto userId = m_deps.service->currentUserId();
    const auto workspaceId = m_settings.workspaceId;

    if (signOut && m_deps.service->isConnected() && !trimmedText(m_settings.trustedDeviceSecret).isEmpty()) {
        try {
            const auto db = co_await database();
            QJsonObject params;
            params.insert(QStringLiteral("p_device_id"), db->deviceId());
            co_await m_deps.service->rpc(QStringLiteral("revoke_trusted_device"), params);
        } catch (...) {
        }
        if (!self)
            co_return;
    }
    bool revokeUnconfirmed = false;
    try {
        co_await m_deps.service->close(signOut);
    } catch (const SupabaseRemoteSignOutUnconfirmed &) {
        revokeUnconfirmed = true;
    }
    if (!self)
        co_return;

    if (signOut) {
        if (userId)
            co_await m_deps.vault->clearLocalKey(*userId);
        else
            m_deps.vault->lock();
        // The router passwords and the active router of the workspace stay
        // behind on this device otherwise.
        co_await removeRouterSecrets(workspaceId);
        m_deps.bridge->clearRuntimeState();
        const auto db = co_await database();
        db->setNamespace(LocalAppDatabase::localNamespace);
        m_pendingApply = false;
        m_settings = SupabaseSyncSettings{};
        co_await m_deps.settingsStore->clear();
        m_deps.events->notifyDataChanged();
    } else {
        m_deps.vault->lock();
        SupabaseSyncSettings::Changes disable;
        disable.enabled = false;
        const auto disabled = m_settings.copyWith(disable);
        co_await saveSettings(disabled);
    }
    if (!self)
        co_return;
    if (revokeUnconfirmed) {
        SyncStatus status;
        status.phase = SyncPhase::failed;
        status.error = SupabaseRemoteSignOutUnconfirmed().message();
        setStatus(status);
    } else {
        setStatus(SyncStatus::disabled());
    }
    notify();
}

QCoro::Task<void> SyncController::removeRouterSecrets(QString workspaceId)
{
    if (!m_deps.secureStore || workspaceId.trimmed().isEmpty())
        co_return;
    const auto scope = RouterSecretKeys::scope(workspaceId);
    if (scope == RouterSecretKeys::localScope)
        co_return;
    try {
        QStringList doomed{RouterSecretKeys::activeRouter(scope)};
        const auto prefix = QStringLiteral("cv_router_password_") + scope + QLatin1Char('_');
        const auto all = co_await m_deps.secureStore->readAll();
        for (auto it = all.begin(); it != all.end(); ++it) {
            // The prefix alone could also match a longer scope; the whole key
            // must be this scope's password key of one router id.
            if (it.key().startsWith(prefix) &&
                RouterSecretKeys::password(scope, it.key().mid(prefix.size())) == it.key())
                doomed.append(it.key());
        }
        for (const auto &key : doomed)
            co_await m_deps.secureStore->remove(key);
    } catch (...) {
        // The sign-out goes on; the keys are tied to a workspace no longer used here.
    }
}

// ---- settings

QCoro::Task<void> SyncController::updateSettings(SupabaseSyncSettings settings)
{
    co_await saveSettings(std::move(settings));
    notify();
}

QCoro::Task<void> SyncController::setSmartLoginEnabled(bool value)
{
    SupabaseSyncSettings::Changes changes;
    changes.smartLoginEnabled = value;
    const auto changed = m_settings.copyWith(changes);
    co_await saveSettings(changed);
    notify();
}

QCoro::Task<void> SyncController::trustCurrentDevice(QString method)
{
    if (!m_deps.service->isReady())
        throw StateError(QStringLiteral("سجّل الدخول أولًا قبل تذكر هذا الجهاز."));
    if (method != methodBiometric && method != methodRemembered)
        throw ArgumentError(QStringLiteral("طريقة تذكر الجهاز غير مدعومة."));
    QPointer<SyncController> self(this);
    const auto db = co_await database();
    if (!self)
        co_return;
    if (!m_deps.service->isConnected())
        throw StateError(QStringLiteral("Supabase غير متصل."));
    if (m_deps.service->currentRefreshToken().value_or(QString()).trimmed().isEmpty())
        throw StateError(QStringLiteral("جلسة Supabase الحالية غير صالحة."));

    QByteArray raw(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), raw.size() / 4);
    const QString secret =
        QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    QJsonObject params;
    params.insert(QStringLiteral("p_device_id"), db->deviceId());
    params.insert(QStringLiteral("p_device_name"), deviceName(QString(), m_settings.deviceName, db->deviceId()));
    params.insert(QStringLiteral("p_platform"), QStringLiteral("windows"));
    params.insert(QStringLiteral("p_trust_method"), method);
    params.insert(QStringLiteral("p_device_secret_hash"), LoginSecurityService::hashSecret(secret));
    const QJsonValue answer = co_await m_deps.service->rpc(QStringLiteral("trust_current_device"), params);
    if (!self)
        co_return;
    const auto until = Timestamp::parse(answer.isString() ? answer.toString() : QString());
    if (!until)
        throw StateError(QStringLiteral("تعذر تذكر هذا الجهاز في Supabase."));
    if (!m_deps.service->isConnected())
        throw StateError(QStringLiteral("Supabase غير متصل."));
    const QString refreshToken = m_deps.service->currentRefreshToken().value_or(QString()).trimmed();
    if (refreshToken.isEmpty())
        throw StateError(QStringLiteral("تعذر حفظ جلسة الجهاز الموثوق."));
    SupabaseSyncSettings::Changes trusted;
    trusted.refreshToken = refreshToken;
    trusted.trustedDeviceSecret = secret;
    trusted.trustedDeviceMethod = method;
    trusted.trustedUntil = until->toUtc();
    trusted.smartLoginEnabled = method == methodBiometric;
    trusted.enabled = true;
    co_await saveSettings(m_settings.copyWith(trusted));
    if (!self)
        co_return;
    SyncStatus::Changes changes;
    changes.message = method == methodBiometric ? QStringLiteral("تم تفعيل الدخول بالبصمة أو Windows Hello.")
                                                : QStringLiteral("تم تذكر هذا الجهاز.");
    changes.clearError = true;
    setStatus(m_status.copyWith(changes));
    notify();
}

QCoro::Task<void> SyncController::purgeDeletedWorkspaces(QStringList workspaceIds)
{
    const auto db = co_await database();
    db->purgeDeletedWorkspaces(workspaceIds);
}

void SyncController::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive && m_settings.enabled && !m_disposed)
        startSync(QStringLiteral("resume"));
}

// ---- triggers

void SyncController::startSync(const QString &reason)
{
    [](QPointer<SyncController> self, QString why) -> QCoro::Task<void> {
        try {
            if (self)
                co_await self->syncNow(why);
        } catch (...) {
            // Only the database can fail here; the next trigger tries again.
        }
    }(this, reason);
}

void SyncController::onLocalChange()
{
    if (m_disposed || !m_settings.enabled || !m_deps.service->isReady())
        return;
    if (!m_localChangeTimer) {
        m_localChangeTimer = m_deps.timers->createTimer();
        m_localChangeTimer->setSingleShot(true);
        QObject::connect(m_localChangeTimer.get(), &AppTimer::timeout, this,
                         [this] { startSync(QStringLiteral("local-change")); });
    }
    m_localChangeTimer->stop();
    m_localChangeTimer->start(localChangeDebounceMs);
}

void SyncController::onRealtimeChange()
{
    if (m_disposed)
        return;
    if (!m_realtimeTimer) {
        m_realtimeTimer = m_deps.timers->createTimer();
        m_realtimeTimer->setSingleShot(true);
        QObject::connect(m_realtimeTimer.get(), &AppTimer::timeout, this,
                         [this] { startSync(QStringLiteral("realtime")); });
    }
    m_realtimeTimer->stop();
    m_realtimeTimer->start(realtimeDebounceMs);
}

QCoro::Task<void> SyncController::attachRealtime(LocalAppDatabase &database)
{
    QPointer<SyncController> self(this);
    std::function<void()> onChange = [self] {
        if (self)
            self->onRealtimeChange();
    };
    const auto deviceId = database.deviceId();
    co_await m_deps.service->startRealtime(deviceId, onChange);
}

QCoro::Task<void> SyncController::registerCurrentDevice(LocalAppDatabase &database)
{
    co_await m_deps.service->registerDevice(database.deviceId(), m_settings.deviceName);
    auto devices = co_await m_deps.service->listDevices();
    m_cloudDevices = std::move(devices);
}

// ---- the cycle

QCoro::Task<void> SyncController::syncNow(QString reason)
{
    if (m_disposed)
        co_return;
    if (m_syncRunning) {
        co_await nextEmission(this, &SyncController::cycleEnded);
        co_return;
    }
    m_syncRunning = true;
    QPointer<SyncController> self(this);
    std::exception_ptr failure;
    try {
        co_await performSync(reason);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        m_syncRunning = false;
        Q_EMIT cycleEnded();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> SyncController::performSync(QString reason)
{
    if (!m_settings.enabled || !m_settings.isConfigured()) {
        setStatus(SyncStatus::disabled());
        notify();
        co_return;
    }
    if (!m_deps.service->isReady()) {
        auto changes = phaseChange(SyncPhase::disconnected);
        changes.error = errorReconnect;
        setStatus(m_status.copyWith(changes));
        notify();
        co_return;
    }
    QPointer<SyncController> self(this);
    const auto db = co_await database();
    if (!self)
        co_return;
    // Kept alive by the cycle: a sign-out or disposal meanwhile does not pull
    // them away from under it.
    const auto service = m_deps.service;
    const auto bridge = m_deps.bridge;
    const auto vault = m_deps.vault;
    int pulled = 0;
    try {
        auto pulling = phaseChange(SyncPhase::pulling, messagePull);
        pulling.pendingChanges = db->pendingCount();
        pulling.clearError = true;
        setStatus(m_status.copyWith(pulling));
        notify();

        const auto remote = co_await service->fetchRecords();
        if (!self)
            co_return;
        setStatus(m_status.copyWith(phaseChange(SyncPhase::merging, messageMerge)));
        notify();

        // What changed locally since the last capture becomes an entity with
        // its own time before anything pulled is written, so the merge weighs
        // it and the apply below cannot overwrite it. The preference, VIP and
        // template capture without a service runs without waiting, and so do
        // the merge and the preference apply after it: no edit can slip in
        // between them.
        co_await vault->capture(*db);
        if (!self)
            co_return;
        co_await bridge->capture(nullptr, *db);
        QSet<LegacyDataBridge::EntityKey> written;
        db->transaction([&] {
            for (const auto &entity : remote)
                if (db->mergeRemoteNow(entity))
                    written.insert({entity.entityType, entity.entityId});
        });
        pulled = int(written.size());

        if (pulled > 0 || m_pendingApply) {
            const bool whole = m_pendingApply;
            std::optional<QSet<LegacyDataBridge::EntityKey>> only;
            if (!whole)
                only = written;
            co_await bridge->apply(service.get(), *db, only);
            co_await vault->apply(*db);
            if (!self)
                co_return;
            m_pendingApply = false;
            m_deps.events->notifyDataChanged();
        }

        setStatus(m_status.copyWith(phaseChange(SyncPhase::capturing, messageCapture)));
        notify();
        co_await bridge->capture(service.get(), *db);
        co_await vault->capture(*db);
        if (!self)
            co_return;

        QList<SyncEntity> outgoing;
        for (const auto &entity : db->dirtyEntities())
            if (belongsToWorkspace(entity, m_settings.workspaceId))
                outgoing.append(entity);
        auto pushing = phaseChange(SyncPhase::pushing, QStringLiteral("جارٍ رفع %1 تغيير...").arg(outgoing.size()));
        pushing.pendingChanges = int(outgoing.size());
        pushing.pulledChanges = pulled;
        setStatus(m_status.copyWith(pushing));
        notify();

        co_await service->pushRecords(outgoing);
        db->markClean(outgoing);
        co_await service->registerDevice(db->deviceId(), m_settings.deviceName);
        if (!self)
            co_return;

        const auto now = m_deps.clock->now();
        if (m_settings.hasTrustedDeviceCredential(now)) {
            const auto token = trimmedText(service->currentRefreshToken());
            if (!token.isEmpty() && token != m_settings.refreshToken.value_or(QString())) {
                SupabaseSyncSettings::Changes rotated;
                rotated.refreshToken = token;
                const auto kept = m_settings.copyWith(rotated);
                co_await saveSettings(kept);
                if (!self)
                    co_return;
            }
        }

        db->setWorkspaceMeta(metaLastSync, now.toUtc().toIso8601());
        co_await maybeCreateAutomaticBackup(*db);
        if (!self)
            co_return;
        QJsonObject details;
        details.insert(QStringLiteral("pulled"), pulled);
        details.insert(QStringLiteral("pushed"), int(outgoing.size()));
        db->addAuditEvent(QStringLiteral("sync_complete"), reason, QStringLiteral("sync"), details);
        SyncStatus done;
        done.phase = SyncPhase::complete;
        done.message = messageDone;
        done.lastSyncAt = now.toLocal();
        done.pendingChanges = db->pendingCount();
        done.pulledChanges = pulled;
        done.pushedChanges = int(outgoing.size());
        setStatus(done);
        notify();
    } catch (...) {
        if (!self)
            co_return;
        const auto text = errorText(std::current_exception());
        auto failed = phaseChange(SyncPhase::failed);
        failed.error = text;
        try {
            failed.pendingChanges = db->pendingCount();
            QJsonObject details;
            details.insert(QStringLiteral("error"), text);
            db->addAuditEvent(QStringLiteral("sync_failed"), reason, QStringLiteral("sync"), details);
        } catch (...) {
        }
        setStatus(m_status.copyWith(failed));
        notify();
    }
}

QCoro::Task<void> SyncController::maybeCreateAutomaticBackup(LocalAppDatabase &database)
{
    if (!m_settings.autoCloudBackup || !m_deps.service->isReady())
        co_return;
    const auto service = m_deps.service;
    const int interval = std::clamp(m_settings.autoBackupEveryHours, SupabaseSyncSettings::minAutoBackupHours,
                                    SupabaseSyncSettings::maxAutoBackupHours);
    const auto now = m_deps.clock->now();
    const auto last = parseDate(database.getWorkspaceMeta(metaLastAutoBackup));
    if (last && (now.microsecondsSinceEpoch() - last->microsecondsSinceEpoch()) / microsPerHour < interval)
        co_return;
    try {
        auto writer = backupService(database);
        const auto package = co_await writer.createPackage(false);
        const auto entry = co_await service->uploadBackup(package.bytes, package.checksum, package.fileName, package.id,
                                                          CloudBackupEntry::automaticLabel);
        database.addBackupHistory(package.checksum, QStringLiteral("supabase-auto"), package.fileName,
                                  entry.storagePath, package.id, package.bytes.size());
        database.setWorkspaceMeta(metaLastAutoBackup, now.toUtc().toIso8601());

        auto backups = co_await service->listBackups();
        QList<CloudBackupEntry> automatic;
        for (const auto &backup : backups)
            if (backup.isAutomatic())
                automatic.append(backup);
        std::stable_sort(automatic.begin(), automatic.end(),
                         [](const auto &a, const auto &b) { return a.createdAt > b.createdAt; });
        for (qsizetype i = automaticBackupsKept; i < automatic.size(); ++i)
            co_await service->deleteBackup(automatic.at(i));
    } catch (...) {
        QJsonObject details;
        details.insert(QStringLiteral("error"), errorText(std::current_exception()));
        database.addAuditEvent(QStringLiteral("automatic_backup_failed"), QStringLiteral("automatic"),
                               QStringLiteral("backup"), details);
    }
}

// ---- backups and lists

QCoro::Task<BackupPackage> SyncController::createLocalBackup(bool includePdfArchive)
{
    const auto db = co_await database();
    co_await m_deps.bridge->capture(m_deps.service->isReady() ? m_deps.service.get() : nullptr, *db);
    co_await m_deps.vault->capture(*db);
    auto writer = backupService(*db);
    auto package = co_await writer.createPackage(includePdfArchive);
    co_return package;
}

QCoro::Task<CloudBackupEntry> SyncController::createCloudBackup(bool includePdfArchive)
{
    if (!m_deps.service->isReady())
        throw StateError(errorConnectFirst);
    const auto db = co_await database();
    const auto package = co_await createLocalBackup(includePdfArchive);
    const auto entry = co_await m_deps.service->uploadBackup(package.bytes, package.checksum, package.fileName,
                                                             package.id, std::nullopt);
    db->addBackupHistory(package.checksum, QStringLiteral("supabase"), package.fileName, entry.storagePath, package.id,
                         package.bytes.size());
    co_await loadCloudData();
    co_return entry;
}

QCoro::Task<void> SyncController::deleteCloudBackup(CloudBackupEntry entry)
{
    co_await m_deps.service->deleteBackup(entry);
    m_cloudBackups.removeIf([&](const CloudBackupEntry &item) { return item.id == entry.id; });
    notify();
}

QCoro::Task<void> SyncController::loadCloudData()
{
    if (!m_deps.service->isReady())
        co_return;
    m_loadingCloudData = true;
    notify();
    QPointer<SyncController> self(this);
    std::exception_ptr failure;
    try {
        auto backups = m_deps.service->listBackups();
        auto devices = m_deps.service->listDevices();
        auto backupList = co_await std::move(backups);
        auto deviceList = co_await std::move(devices);
        if (self) {
            m_cloudBackups = std::move(backupList);
            m_cloudDevices = std::move(deviceList);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_loadingCloudData = false;
    notify();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<QList<QJsonObject>> SyncController::auditEvents()
{
    const auto db = co_await database();
    co_return db->loadAuditEvents();
}

void SyncController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    QObject::disconnect(m_lifecycleSubscription);
    QObject::disconnect(m_localChangeSubscription);
    m_realtimeTimer.reset();
    m_localChangeTimer.reset();
    [](std::shared_ptr<SyncCloud> service) -> QCoro::Task<void> {
        try {
            co_await service->close(false);
        } catch (...) {
        }
    }(m_deps.service);
}

} // namespace corvane
