#pragma once

#include "core/backup/backup_service.h"
#include "core/lifetime_scope.h"
#include "core/sync/cloud_backup_entry.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class SyncController;

// What the sync centre's workflows need of the account: the backups, their
// restore and the cloud lists. `SyncController` answers in the application;
// tests answer with a fake.
class SyncCenterBackend
{
public:
    virtual ~SyncCenterBackend() = default;
    virtual QCoro::Task<void> syncNow(QString reason) = 0;
    virtual QCoro::Task<BackupPackage> createLocalBackup(bool includePdfArchive) = 0;
    virtual QCoro::Task<QString> saveLocalBackup(BackupPackage package, QString path) = 0;
    virtual QCoro::Task<CloudBackupEntry> createCloudBackup(bool includePdfArchive) = 0;
    virtual QCoro::Task<std::optional<BackupRestoreResult>> restoreLocalBackup(QByteArray bytes, bool replace,
                                                                               BackupRestoreConfirmation confirm,
                                                                               BackupRestoreObserver observer) = 0;
    virtual QCoro::Task<std::optional<BackupRestoreResult>> restoreCloudBackup(CloudBackupEntry entry, bool replace,
                                                                               BackupRestoreConfirmation confirm,
                                                                               BackupRestoreObserver observer) = 0;
    virtual QCoro::Task<void> deleteCloudBackup(CloudBackupEntry entry) = 0;
    // `quiet`: a refresh behind the lists shown, without the loading flag.
    virtual QCoro::Task<void> loadCloudData(bool quiet) = 0;
    // This computer's id in the workspace; empty while no database is open.
    virtual QCoro::Task<QString> ownDeviceId() = 0;
    // The sync's notices were read.
    virtual QCoro::Task<void> dismissNotices() = 0;

    // The application's backend over its sync controller.
    static std::shared_ptr<SyncCenterBackend> of(std::shared_ptr<SyncController> controller);
};

// What a workflow of the sync centre made: the local backup, the cloud copy
// made, restored or deleted, and what a restore brought back.
struct SyncCenterMade
{
    std::optional<BackupPackage> package{};
    std::optional<CloudBackupEntry> cloudEntry{};
    std::optional<BackupRestoreResult> restored{};
};
using SyncCenterOutcome = WorkflowResult<SyncCenterMade>;

// The sync centre's workflows, without widgets: a sync on demand, a local
// backup made and saved, a cloud backup made, a backup restored from a picked
// file or from the cloud (with its progress, and a cancel before anything is
// written), a cloud copy deleted, the cloud lists reloaded. The screen asks
// its questions through the callbacks it hands in, shows the outcome each
// flow returns and renders `busy` (while any workflow runs) and
// `restoreProgress`. A question goes unanswered when the screen closes: the
// workflow goes with it and the flow ends there. Cancelled (the operator
// said no, picked nothing or cancelled): nothing changed; failed: what the
// step before did stays.
class SyncCenterWorkflow : public QObject
{
    Q_OBJECT
public:
    // Where to save a package (proposed name in); empty: the backups folder;
    // none: the operator declined the dialog, and nothing is written.
    using ChooseSavePath = std::function<QCoro::Task<std::optional<QString>>(QString proposedName)>;
    // The bytes of a picked archive; none when the operator picked nothing.
    using PickArchive = std::function<QCoro::Task<std::optional<QByteArray>>()>;
    // How to restore: true replaces, false merges; none when the operator stopped.
    using AskRestoreMode = std::function<QCoro::Task<std::optional<bool>>()>;
    // The operator's yes to a step that cannot be undone.
    using Confirm = std::function<QCoro::Task<bool>()>;

    explicit SyncCenterWorkflow(std::shared_ptr<SyncCenterBackend> backend, QObject *parent = nullptr);

    // A workflow runs; one that only asks the way to restore leaves the screen as it is.
    bool busy() const { return m_running > (m_askingRestoreMode ? 1 : 0); }
    // Where the running restore stands; none when no restore runs.
    const std::optional<BackupRestoreProgress> &restoreProgress() const { return m_progress; }

    // Starts a sync (joining a running one); its failures show in the sync status.
    QCoro::Task<void> syncNow();
    // The cloud lists read again; `quiet` keeps the lists shown meanwhile.
    QCoro::Task<void> loadCloudData(bool quiet = false);
    // Why the last reading of the cloud lists failed; none once one succeeded.
    const std::optional<QString> &listError() const { return m_listError; }
    // Reads this computer's id (to mark it among the devices); `changed` tells when it is known.
    QCoro::Task<void> loadOwnDeviceId();
    const QString &ownDeviceId() const { return m_ownDeviceId; }
    QCoro::Task<void> dismissNotices();

    QCoro::Task<SyncCenterOutcome> createLocalBackup(bool includePdfArchive, ChooseSavePath choosePath);
    QCoro::Task<SyncCenterOutcome> createCloudBackup(bool includePdfArchive);
    QCoro::Task<SyncCenterOutcome> restoreLocalBackup(bool replace, PickArchive pick,
                                                      BackupRestoreConfirmation confirm);
    QCoro::Task<SyncCenterOutcome> restoreCloudBackup(CloudBackupEntry entry, bool replace,
                                                      BackupRestoreConfirmation confirm);
    // As above, the way to restore asked first; a restore asked for while
    // that question is open starts nothing (cancelled).
    QCoro::Task<SyncCenterOutcome> restoreLocalBackup(AskRestoreMode askMode, PickArchive pick,
                                                      BackupRestoreConfirmation confirm);
    QCoro::Task<SyncCenterOutcome> restoreCloudBackup(CloudBackupEntry entry, AskRestoreMode askMode,
                                                      BackupRestoreConfirmation confirm);
    // Deletes the cloud copy once `confirm` (when given) says yes.
    QCoro::Task<SyncCenterOutcome> deleteCloudBackup(CloudBackupEntry entry, Confirm confirm = {});
    // The way to restore is being asked.
    bool askingRestoreMode() const { return m_askingRestoreMode; }

    // Cancels the running workflow at its next step; a restore stops before
    // anything is written. Nothing when none runs.
    void cancel();
    bool cancelRequested() const { return m_cancelRequested; }

    // The notice of a restore that changed no record.
    static QString unchangedNotice();
    // "عملاء VIP: 2، نقاط البيع: 1": counts by the kinds the operator knows.
    static QString kindsText(const QMap<QString, int> &counts);
    // "عملاء VIP، الراوترات": the kinds, each isolated.
    static QString kindNames(const QStringList &kinds);
    // A chosen path with the archive's extension (empty stays empty).
    static QString withArchiveExtension(const QString &path);

Q_SIGNALS:
    void changed();

private:
    using Step = std::function<QCoro::Task<SyncCenterOutcome>()>;
    QCoro::Task<SyncCenterOutcome> run(Step step);
    void settle();
    // A restore of the cloud copy `entry`, or without one of the file `pick` gives.
    // `askMode` when given asks the way to restore first, else `replace` holds.
    QCoro::Task<SyncCenterOutcome> restore(PickArchive pick, std::optional<CloudBackupEntry> entry, bool replace,
                                           AskRestoreMode askMode, BackupRestoreConfirmation confirm);
    // The way to restore, asked once at a time; none when the operator
    // stopped or it is already being asked.
    QCoro::Task<std::optional<bool>> askRestoreModeOnce(AskRestoreMode ask);
    // `confirm` answered only while the flow runs: no once it ended.
    BackupRestoreConfirmation whileRunning(BackupRestoreConfirmation confirm) const;
    BackupRestoreObserver observer();
    // A restore begins: it shows as being read until its first report.
    void startRestore();

    std::shared_ptr<SyncCenterBackend> m_backend;
    int m_running = 0;
    bool m_cancelRequested = false;
    std::optional<BackupRestoreProgress> m_progress;
    std::optional<QString> m_listError;
    QString m_ownDeviceId;
    bool m_askingRestoreMode = false;
    LifetimeScope m_scope;
};

} // namespace corvane
