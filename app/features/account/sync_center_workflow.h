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
// its questions through the callbacks it hands in and renders `busy` (while
// any workflow runs), `restoreProgress` and the outcome. Cancelled (the
// operator said no, picked nothing or cancelled): nothing changed; failed:
// what the step before did stays.
class SyncCenterWorkflow : public QObject
{
    Q_OBJECT
public:
    // Where to save a package (proposed name in); empty: the backups folder.
    using ChooseSavePath = std::function<QCoro::Task<QString>(QString proposedName)>;
    // The bytes of a picked archive; none when the operator picked nothing.
    using PickArchive = std::function<QCoro::Task<std::optional<QByteArray>>()>;

    explicit SyncCenterWorkflow(std::shared_ptr<SyncCenterBackend> backend, QObject *parent = nullptr);

    bool busy() const { return m_running > 0; }
    // Where the running restore stands; none when no restore runs.
    const std::optional<BackupRestoreProgress> &restoreProgress() const { return m_progress; }

    // Starts a sync (joining a running one); its failures show in the sync status.
    QCoro::Task<void> syncNow();
    // The cloud lists read again; `quiet` keeps the lists shown meanwhile.
    QCoro::Task<void> loadCloudData(bool quiet = false);
    // Why the last reading of the cloud lists failed; none once one succeeded.
    const std::optional<QString> &listError() const { return m_listError; }

    QCoro::Task<SyncCenterOutcome> createLocalBackup(bool includePdfArchive, ChooseSavePath choosePath);
    QCoro::Task<SyncCenterOutcome> createCloudBackup(bool includePdfArchive);
    QCoro::Task<SyncCenterOutcome> restoreLocalBackup(bool replace, PickArchive pick,
                                                      BackupRestoreConfirmation confirm);
    QCoro::Task<SyncCenterOutcome> restoreCloudBackup(CloudBackupEntry entry, bool replace,
                                                      BackupRestoreConfirmation confirm);
    QCoro::Task<SyncCenterOutcome> deleteCloudBackup(CloudBackupEntry entry);

    // Cancels the running workflow at its next step; a restore stops before
    // anything is written. Nothing when none runs.
    void cancel();
    bool cancelRequested() const { return m_cancelRequested; }

    // The notice of a restore that changed no record.
    static QString unchangedNotice();
    // A chosen path with the archive's extension (empty stays empty).
    static QString withArchiveExtension(const QString &path);

Q_SIGNALS:
    void changed();

private:
    using Step = std::function<QCoro::Task<SyncCenterOutcome>()>;
    QCoro::Task<SyncCenterOutcome> run(Step step);
    void settle();
    // A restore of the cloud copy `entry`, or without one of the file `pick` gives.
    QCoro::Task<SyncCenterOutcome> restore(PickArchive pick, std::optional<CloudBackupEntry> entry, bool replace,
                                           BackupRestoreConfirmation confirm);
    BackupRestoreObserver observer();
    // A restore begins: it shows as being read until its first report.
    void startRestore();

    std::shared_ptr<SyncCenterBackend> m_backend;
    int m_running = 0;
    bool m_cancelRequested = false;
    std::optional<BackupRestoreProgress> m_progress;
    std::optional<QString> m_listError;
    LifetimeScope m_scope;
};

} // namespace corvane
