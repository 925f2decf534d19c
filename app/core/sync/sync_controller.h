#pragma once

#include "core/backup/backup_service.h"
#include "core/corrected_clock.h"
#include "core/sync/cloud_backup_entry.h"
#include "core/sync/cloud_device_entry.h"
#include "core/sync/supabase_sync_settings.h"
#include "core/sync/account_session.h"
#include "core/sync/sync_account_state.h"
#include "core/sync/sync_backups.h"
#include "core/sync/sync_cycle.h"
#include "core/data/sync_merge.h"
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

namespace corvane {

class LocalAppDatabase;
class RouterCredentialVault;
class SyncCloud;

// The owner of the cloud account on this device, as the screens see it: the
// account settings and the sync status; sign-up, sign-in with password and
// e-mail code, trusted-device unlock, lock and sign-out (AccountSession); the
// sync cycle (pull, merge, apply, capture, push) that runs after local changes
// and realtime notices of other devices (the first of a burst at once, the
// rest gathered for 700 ms or 900 ms), resume and sign-in, one cycle at a time
// (SyncCycle); and the backups with the
// automatic cloud backups (SyncBackups).
class SyncController : public QObject
{
    Q_OBJECT
public:
    static constexpr int localChangeDebounceMs = SyncCycle::localChangeDebounceMs;
    static constexpr int realtimeDebounceMs = SyncCycle::realtimeDebounceMs;
    static constexpr int automaticBackupsKept = SyncBackups::automaticBackupsKept;

    using Dependencies = SyncDependencies;

    // `clock` is the program's one clock: a clock of its own would stamp by
    // another time than the rest of the program.
    SyncController(Dependencies dependencies, std::shared_ptr<CorrectedClock> clock, QObject *parent = nullptr);
    ~SyncController() override;

    // ---- read-only state
    const SupabaseSyncSettings &settings() const { return m_state.settings; }
    const SyncStatus &status() const { return m_state.status; }
    // The program's clock, corrected to the cloud's time: what the screens
    // show and judge times by beside the cloud's.
    const std::shared_ptr<CorrectedClock> &clock() const { return m_state.clock; }
    const QList<CloudBackupEntry> &cloudBackups() const { return m_state.cloudBackups; }
    const QList<CloudDeviceEntry> &cloudDevices() const { return m_state.cloudDevices; }
    bool initializing() const { return m_state.initializing; }
    bool loadingCloudData() const { return m_state.loadingCloudData; }
    bool busy() const { return m_state.status.busy(); }
    std::optional<QString> lastError() const { return m_state.status.error; }
    SyncCloud &service() const { return *m_state.deps.service; }
    // The local database (opened once by its owner) and the router password vault.
    QCoro::Task<std::shared_ptr<LocalAppDatabase>> database() const { return m_state.database(); }
    RouterCredentialVault &vault() const { return *m_state.deps.vault; }
    bool connected() const;
    bool configured() const { return m_state.settings.isProjectConfigured(); }
    bool smartLoginAvailable() const;
    bool rememberedLoginAvailable() const;
    QString currentUserName() const;
    QString currentUserEmail() const;
    bool syncRunning() const;
    // The wait before a failed cycle is tried again; none when no retry waits.
    std::optional<int> retryWaitMs() const;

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
    // A package of the workspace (nothing is written to a file).
    QCoro::Task<BackupPackage> createLocalBackup(bool includePdfArchive);
    // Writes the package to `path` (empty: <documents>/backups/<file name>).
    QCoro::Task<QString> saveLocalBackup(BackupPackage package, QString path);
    // Restores picked archive bytes; none when the operator said no to a
    // question of `confirm`.
    QCoro::Task<std::optional<BackupRestoreResult>> restoreLocalBackup(QByteArray bytes, bool replace,
                                                                       BackupRestoreConfirmation confirm = {},
                                                                       BackupRestoreObserver observer = {});
    QCoro::Task<std::optional<BackupRestoreResult>> restoreCloudBackup(CloudBackupEntry entry, bool replace,
                                                                       BackupRestoreConfirmation confirm = {},
                                                                       BackupRestoreObserver observer = {});
    QCoro::Task<CloudBackupEntry> createCloudBackup(bool includePdfArchive);
    QCoro::Task<void> deleteCloudBackup(CloudBackupEntry entry);
    // `quiet`: a refresh behind the lists shown, without the loading flag.
    QCoro::Task<void> loadCloudData(bool quiet = false);
    QCoro::Task<QList<QJsonObject>> auditEvents();
    // An editor's save that changed a field another change reached while it
    // was open: the save stands, and what it replaced is recorded as any
    // conflict is (once), made here and now. Returns whether it was written.
    // A conflict that names the change it replaced (read before the save)
    // keeps it.
    QCoro::Task<bool> recordEditConflict(SyncConflict conflict);
    // What an editor's save is about to replace, read before the save (once
    // saved, the record's clock names this device's own save): the conflict
    // with the device and time of the last change of its fields, and the
    // name the operator knows that device by.
    QCoro::Task<std::pair<SyncConflict, QString>> replacedChange(SyncConflict conflict);
    // The operator read the notices of the status (`SyncStatus::notices`): they go.
    QCoro::Task<void> dismissNotices();

    // Cancels the timers and subscriptions and closes the cloud session
    // (without sign-out). Nothing runs afterwards.
    void dispose();

    // The device's label: the candidate, the stored name, or "Windows 11-<id>".
    static QString deviceName(const QString &candidate, const QString &storedName, const QString &deviceId);

Q_SIGNALS:
    void changed();
    // A sync cycle ended (joined callers resume).
    void cycleEnded();
    // A cycle's merge went to its worker (SyncCycle::mergeStarted).
    void mergeStarted();
    // Saves made meanwhile went to be merged (SyncCycle::savesMerging).
    void savesMerging();
    void initialized();

private:
    SyncAccountState m_state;
    std::unique_ptr<SyncBackups> m_backups;
    std::unique_ptr<SyncCycle> m_cycle;
    std::unique_ptr<AccountSession> m_session;
    QMetaObject::Connection m_localChangeSubscription;
    QMetaObject::Connection m_lifecycleSubscription;
};

} // namespace corvane
