#pragma once

#include "core/sync/cloud_backup_entry.h"
#include "core/sync/cloud_device_entry.h"
#include "core/sync/supabase_sync_settings.h"
#include "core/sync/sync_status.h"

#include <QCoroTask>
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
class CorrectedClock;
class LegacyDataBridge;
class LocalAppDatabase;
class LoginSecurity;
class RouterCredentialVault;
class SyncCloud;
class SyncSettingsStore;
class TimerFactory;

// The collaborators of the sync controller, given by its provider.
struct SyncDependencies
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
    std::shared_ptr<TimerFactory> timers;
    // The built-in cloud project, forced on every start.
    QString defaultUrl;
    QString defaultPublishableKey;
};

// What the account session, the sync cycle and the backups of one sync
// controller share: the collaborators, the account settings, the status the
// screens show, the cached cloud lists and the flags between the parts.
// `notify` tells the screens that something changed.
struct SyncAccountState
{
    SyncAccountState(SyncDependencies dependencies, std::shared_ptr<CorrectedClock> clock,
                     std::function<void()> changed);

    SyncDependencies deps;
    // The program's one clock, corrected to the cloud's time.
    std::shared_ptr<CorrectedClock> clock;
    SupabaseSyncSettings settings{};
    SyncStatus status{};
    QList<CloudBackupEntry> cloudBackups;
    QList<CloudDeviceEntry> cloudDevices;
    bool initializing = true;
    bool loadingCloudData = false;
    // The next cycle writes the workspace's data back even when it pulls nothing.
    bool pendingApply = false;
    bool disposed = false;
    // Starts a sync cycle without waiting for it (set by the controller).
    std::function<void(QString reason)> startSync;

    // What the operator has not dismissed yet; the status carries it.
    QStringList notices;

    void notify()
    {
        status.notices = notices;
        onChange();
    }
    // Adds a notice (once), keeps it for the workspace across restarts, and tells the screens.
    void addNotice(LocalAppDatabase &database, const QString &text);
    void dismissNotices(LocalAppDatabase &database);
    // The one notice of the clock: `text` in place of the one shown (of an
    // earlier offset), or none (the clock is right). Tells the screens when
    // the notices changed.
    void setClockNotice(LocalAppDatabase &database, const std::optional<QString> &text);
    // The workspace's notices not yet dismissed, as stored.
    void loadNotices(LocalAppDatabase &database);
    QCoro::Task<std::shared_ptr<LocalAppDatabase>> database() const { return deps.database(); }
    // A device id as the operator knows it: the name it registered under,
    // "(هذا الجهاز)" after this device's, "جهاز آخر" for one the list lacks.
    std::function<QString(const QString &)> deviceNames(const QString &self) const;
    // Saves the settings through the settings store and keeps them once saved.
    QCoro::Task<void> saveSettings(SupabaseSyncSettings next);
    // A stored date text as local time; none for no, empty or unparsable text.
    static std::optional<Timestamp> parseDate(const std::optional<QString> &text);
    // A status change to `phase` with `message`.
    static SyncStatus::Changes phaseChange(SyncPhase phase, std::optional<QString> message = std::nullopt);
    // A failed step's status change: the failure's general text and its kind.
    static void takeFailure(SyncStatus::Changes &changes, std::exception_ptr error);

    static inline const QString metaLastSync = QStringLiteral("last_sync_at");
    static inline const QString metaLastAutoBackup = QStringLiteral("last_auto_cloud_backup_at");
    static inline const QString metaNotices = QStringLiteral("unseen_notices");
    // Notices kept at most: the newest.
    static constexpr int noticesKept = 5;

private:
    std::function<void()> onChange;
};

} // namespace corvane
