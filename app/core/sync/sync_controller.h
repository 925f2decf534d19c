#pragma once

#include "core/backup/backup_service.h"
#include "core/sync/cloud_backup_entry.h"
#include "core/sync/cloud_device_entry.h"
#include "core/sync/supabase_sync_settings.h"
#include "core/sync/sync_status.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane::platform {
class AppDirectories;
class PreferencesStore;
class SecureKeyValueStore;
} // namespace corvane::platform

namespace corvane {

class AppDataEvents;
class AppTimer;
class Clock;
class LegacyDataBridge;
class LocalAppDatabase;
class LoginSecurity;
class RouterCredentialVault;
class SyncCloud;
class SyncSettingsStore;
class TimerFactory;

// The owner of the cloud account on this device: the account settings and the
// sync status the screens show; sign-up, sign-in with password and e-mail
// code, trusted-device unlock, lock and sign-out; and the sync cycle (pull,
// merge, apply, capture, push) that runs after local changes (700 ms
// debounce), realtime notices of other devices (900 ms), resume and sign-in,
// one cycle at a time, with automatic cloud backups.
class SyncController : public QObject
{
    Q_OBJECT
public:
    static constexpr int localChangeDebounceMs = 700;
    static constexpr int realtimeDebounceMs = 900;
    static constexpr int automaticBackupsKept = 5;

    struct Dependencies
    {
        std::shared_ptr<LegacyDataBridge> bridge;
        std::shared_ptr<SyncCloud> service;
        std::shared_ptr<RouterCredentialVault> vault;
        // The local database, opened once by its owner; awaited at each use.
        std::function<QCoro::Task<std::shared_ptr<LocalAppDatabase>>()> database;
        std::shared_ptr<AppDataEvents> events;
        std::shared_ptr<SyncSettingsStore> settingsStore;
        std::shared_ptr<LoginSecurity> loginSecurity;
        // Where the registry keeps router passwords (removed on sign-out).
        std::shared_ptr<platform::SecureKeyValueStore> secureStore;
        std::shared_ptr<platform::PreferencesStore> preferences;
        std::shared_ptr<platform::AppDirectories> directories;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<TimerFactory> timers;
        // The built-in cloud project, forced on every start.
        QString defaultUrl;
        QString defaultPublishableKey;
    };

    explicit SyncController(Dependencies dependencies, QObject *parent = nullptr);
    ~SyncController() override;

    // ---- read-only state
    const SupabaseSyncSettings &settings() const { return m_settings; }
    const SyncStatus &status() const { return m_status; }
    const QList<CloudBackupEntry> &cloudBackups() const { return m_cloudBackups; }
    const QList<CloudDeviceEntry> &cloudDevices() const { return m_cloudDevices; }
    bool initializing() const { return m_initializing; }
    bool loadingCloudData() const { return m_loadingCloudData; }
    bool busy() const { return m_status.busy(); }
    std::optional<QString> lastError() const { return m_status.error; }
    SyncCloud &service() const { return *m_deps.service; }
    bool connected() const;
    bool configured() const { return m_settings.isProjectConfigured(); }
    bool smartLoginAvailable() const;
    bool rememberedLoginAvailable() const;
    QString currentUserName() const;
    QString currentUserEmail() const;
    bool syncRunning() const { return m_syncRunning; }

    // Finishes when the start (settings, database, remembered unlock) is done.
    QCoro::Task<void> whenInitialized();

    // ---- sign-in, unlock, sign-out
    QCoro::Task<void> configure(QString password, SupabaseSyncSettings settings);
    QCoro::Task<QString> beginLoginVerification(QString password, SupabaseSyncSettings settings);
    QCoro::Task<void> completeLoginVerification(QString challengeId, QString code, QString password,
                                                SupabaseSyncSettings settings);
    QCoro::Task<void> resendLoginCode(SupabaseSyncSettings settings);
    QCoro::Task<bool> unlockStoredSession();
    QCoro::Task<void> disconnect(bool signOut);
    QCoro::Task<void> updateSettings(SupabaseSyncSettings settings);
    QCoro::Task<void> setSmartLoginEnabled(bool value);
    // Keeps the live session on this device ("biometric" or "remembered"): a
    // fresh device secret whose digest the cloud records until the expiry it
    // answers.
    QCoro::Task<void> trustCurrentDevice(QString method);
    // Removes every local trace of workspaces the cloud deleted with the account.
    QCoro::Task<void> purgeDeletedWorkspaces(QStringList workspaceIds);
    void didChangeAppLifecycleState(Qt::ApplicationState state);

    // ---- the sync cycle
    // Joins the running cycle when there is one. Failures of the cycle end in
    // the failed status and do not reach the caller.
    QCoro::Task<void> syncNow(QString reason = QStringLiteral("manual"));

    // ---- backups and lists
    QCoro::Task<BackupPackage> createLocalBackup(bool includePdfArchive);
    QCoro::Task<CloudBackupEntry> createCloudBackup(bool includePdfArchive);
    QCoro::Task<void> deleteCloudBackup(CloudBackupEntry entry);
    QCoro::Task<void> loadCloudData();
    QCoro::Task<QList<QJsonObject>> auditEvents();

    // Cancels the timers and subscriptions and closes the cloud session
    // (without sign-out). Nothing runs afterwards.
    void dispose();

    // The operator's text for an error (first matching rule, else its own text).
    static QString errorText(const std::exception &error);
    static QString errorText(std::exception_ptr error);
    // The device's label: the candidate, the stored name, or "Windows 11-<id>".
    static QString deviceName(const QString &candidate, const QString &storedName, const QString &deviceId);

Q_SIGNALS:
    void changed();
    // A sync cycle ended (joined callers resume).
    void cycleEnded();
    void initialized();

private:
    QCoro::Task<void> initialize();
    QCoro::Task<std::shared_ptr<LocalAppDatabase>> database();
    QCoro::Task<void> activateWorkspace(LocalAppDatabase &database, QString previousId, QString newId);
    QCoro::Task<void> attachRealtime(LocalAppDatabase &database);
    QCoro::Task<void> registerCurrentDevice(LocalAppDatabase &database);
    QCoro::Task<void> performSync(QString reason);
    QCoro::Task<void> maybeCreateAutomaticBackup(LocalAppDatabase &database);
    QCoro::Task<void> removeRouterSecrets(QString workspaceId);
    QCoro::Task<void> saveSettings(SupabaseSyncSettings settings);
    void startSync(const QString &reason);
    void onLocalChange();
    void onRealtimeChange();
    void setStatus(SyncStatus status);
    void notify() { Q_EMIT changed(); }
    std::optional<Timestamp> parseDate(const std::optional<QString> &text) const;
    BackupService backupService(LocalAppDatabase &database) const;

    Dependencies m_deps;
    SupabaseSyncSettings m_settings{};
    SyncStatus m_status{};
    QList<CloudBackupEntry> m_cloudBackups;
    QList<CloudDeviceEntry> m_cloudDevices;
    bool m_initializing = true;
    bool m_loadingCloudData = false;
    bool m_pendingApply = false;
    bool m_syncRunning = false;
    bool m_disposed = false;
    std::unique_ptr<AppTimer> m_realtimeTimer;
    std::unique_ptr<AppTimer> m_localChangeTimer;
    QMetaObject::Connection m_localChangeSubscription;
    QMetaObject::Connection m_lifecycleSubscription;
};

} // namespace corvane
