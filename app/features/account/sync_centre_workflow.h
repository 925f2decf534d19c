#pragma once

#include "core/backup/backup_service.h"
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
class SyncCentreBackend
{
public:
    virtual ~SyncCentreBackend() = default;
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
    virtual QCoro::Task<void> loadCloudData() = 0;

    // The application's backend over its sync controller.
    static std::shared_ptr<SyncCentreBackend> of(std::shared_ptr<SyncController> controller);
};

// How one workflow of the sync centre ended.
struct SyncCentreOutcome
{
    enum class Kind {
        done,
        cancelled, // the operator said no, picked nothing or cancelled: nothing changed
        failed,    // `error` says why; what the step before did stays
    };
    Kind kind = Kind::done;
    QString error{};
    std::optional<BackupPackage> package{};       // a local backup made
    std::optional<CloudBackupEntry> cloudEntry{}; // a cloud backup made, restored or deleted
    std::optional<BackupRestoreResult> restored{};

    bool done() const { return kind == Kind::done; }
};

// The sync centre's workflows, without widgets: a sync on demand, a local
// backup made and saved, a cloud backup made, a backup restored from a picked
// file or from the cloud (with its progress, and a cancel before anything is
// written), a cloud copy deleted, the cloud lists reloaded. The screen asks
// its questions through the callbacks it hands in and renders `busy` (while
// any workflow runs), `restoreProgress` and the outcome.
class SyncCentreWorkflow : public QObject
{
    Q_OBJECT
public:
    // Where to save a package (proposed name in); empty: the backups folder.
    using ChooseSavePath = std::function<QCoro::Task<QString>(QString proposedName)>;
    // The bytes of a picked archive; none when the operator picked nothing.
    using PickArchive = std::function<QCoro::Task<std::optional<QByteArray>>()>;

    explicit SyncCentreWorkflow(std::shared_ptr<SyncCentreBackend> backend, QObject *parent = nullptr);

    bool busy() const { return m_running > 0; }
    // Where the running restore stands; none when no restore runs.
    const std::optional<BackupRestoreProgress> &restoreProgress() const { return m_progress; }

    // Starts a sync (joining a running one); its failures show in the sync status.
    QCoro::Task<void> syncNow();
    QCoro::Task<void> loadCloudData();

    QCoro::Task<SyncCentreOutcome> createLocalBackup(bool includePdfArchive, ChooseSavePath choosePath);
    QCoro::Task<SyncCentreOutcome> createCloudBackup(bool includePdfArchive);
    QCoro::Task<SyncCentreOutcome> restoreLocalBackup(bool replace, PickArchive pick,
                                                      BackupRestoreConfirmation confirm);
    QCoro::Task<SyncCentreOutcome> restoreCloudBackup(CloudBackupEntry entry, bool replace,
                                                      BackupRestoreConfirmation confirm);
    QCoro::Task<SyncCentreOutcome> deleteCloudBackup(CloudBackupEntry entry);

    // Cancels the running workflow at its next step; a restore stops before
    // anything is written. Nothing when none runs.
    void cancel();
    bool cancelRequested() const { return m_cancelRequested; }

Q_SIGNALS:
    void changed();

private:
    using Step = std::function<QCoro::Task<SyncCentreOutcome>()>;
    QCoro::Task<SyncCentreOutcome> run(Step step);
    // A restore of the cloud copy `entry`, or without one of the file `pick` gives.
    QCoro::Task<SyncCentreOutcome> restore(PickArchive pick, std::optional<CloudBackupEntry> entry, bool replace,
                                           BackupRestoreConfirmation confirm);
    BackupRestoreObserver observer();
    // A restore begins: it shows as being read until its first report.
    void startRestore();

    std::shared_ptr<SyncCentreBackend> m_backend;
    int m_running = 0;
    bool m_cancelRequested = false;
    std::optional<BackupRestoreProgress> m_progress;
};

} // namespace corvane
