#pragma once

#include "core/backup/backup_service.h"
#include "core/sync/cloud_backup_entry.h"

#include <QCoroTask>
#include <QObject>

namespace corvane {

class LocalAppDatabase;
struct SyncAccountState;

// The account's backups: local and cloud packages made on request, the cached
// lists of cloud backups and devices, and the automatic cloud backup that a
// finished sync cycle makes now and then (keeping the newest five).
class SyncBackups : public QObject
{
    Q_OBJECT
public:
    static constexpr int automaticBackupsKept = 5;

    explicit SyncBackups(SyncAccountState &state, QObject *parent = nullptr);

    QCoro::Task<BackupPackage> createLocalBackup(bool includePdfArchive);
    QCoro::Task<CloudBackupEntry> createCloudBackup(bool includePdfArchive);
    QCoro::Task<void> deleteCloudBackup(CloudBackupEntry entry);
    QCoro::Task<void> loadCloudData();
    // When automatic backups are on and one is due: a package without the PDF
    // archive, uploaded as "automatic", the older automatic ones pruned. A
    // failure is recorded in the audit log and goes no further.
    QCoro::Task<void> maybeCreateAutomaticBackup(LocalAppDatabase &database);

private:
    BackupService backupService(LocalAppDatabase &database) const;

    SyncAccountState &m_state;
};

} // namespace corvane
