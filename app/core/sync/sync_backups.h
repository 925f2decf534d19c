#pragma once

#include "core/backup/backup_service.h"
#include "core/lifetime_scope.h"
#include "core/sync/cloud_backup_entry.h"
#include "core/timestamp.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace corvane {

class LocalAppDatabase;
struct SyncEntity;
struct SyncAccountState;

// The account's backups: local and cloud packages made on request, the cached
// lists of cloud backups and devices, and the automatic cloud backup that a
// finished sync cycle makes now and then (keeping the newest five).
class SyncBackups : public QObject
{
    Q_OBJECT
public:
    static constexpr int automaticBackupsKept = 5;
    // The synced record that tells the other devices a replace happened here.
    static inline const QString restoreMarkerType = QStringLiteral("workspace_restore");
    static inline const QString restoreMarkerId = QStringLiteral("latest");

    explicit SyncBackups(SyncAccountState &state, QObject *parent = nullptr);

    QCoro::Task<BackupPackage> createLocalBackup(bool includePdfArchive);
    // Writes a package to the chosen path (empty: the documents' backups
    // folder) and records it; the path written.
    QCoro::Task<QString> saveLocalBackup(BackupPackage package, QString path);
    // Restores an archive the operator picked; none when the operator said no
    // to a question of `confirm`. Then writes the restored data back into the
    // features, tells every screen, and starts a sync when the cloud is ready.
    QCoro::Task<std::optional<BackupRestoreResult>> restoreLocalBackup(QByteArray bytes, bool replace,
                                                                       BackupRestoreConfirmation confirm,
                                                                       BackupRestoreObserver observer = {});
    // The same for a cloud copy, checked against its stored checksum; a copy
    // without one is restored only after `confirm` said yes.
    QCoro::Task<std::optional<BackupRestoreResult>> restoreCloudBackup(CloudBackupEntry entry, bool replace,
                                                                       BackupRestoreConfirmation confirm,
                                                                       BackupRestoreObserver observer = {});
    QCoro::Task<CloudBackupEntry> createCloudBackup(bool includePdfArchive);
    QCoro::Task<void> deleteCloudBackup(CloudBackupEntry entry);
    // `quiet`: a refresh behind lists already shown, without the loading flag.
    QCoro::Task<void> loadCloudData(bool quiet = false);
    // When automatic backups are on and one is due: a package without the PDF
    // archive, uploaded as "automatic", the older automatic ones pruned. A
    // failure is recorded in the audit log and goes no further.
    QCoro::Task<void> maybeCreateAutomaticBackup(LocalAppDatabase &database);
    // What this device tells the operator when a replace made on another
    // device arrived after this device's last sync (`since`; none: never
    // synced, nothing to tell); none for anything else.
    // The device is named by the name the marker carries, else by `nameOf`
    // (the device list), else as another device: never by its id.
    static std::optional<QString> remoteRestoreNotice(const SyncEntity &marker, const QString &ownDeviceId,
                                                      std::optional<Timestamp> since,
                                                      const std::function<QString(const QString &)> &nameOf = {});
    // A device the operator cannot be told the name of.
    static QString otherDevice() { return QStringLiteral("جهاز آخر"); }

private:
    BackupService backupService(LocalAppDatabase &database) const;
    QCoro::Task<std::optional<BackupRestoreResult>> restore(QByteArray bytes, bool replace,
                                                            BackupRestoreConfirmation confirm, bool fromCloud,
                                                            BackupRestoreObserver observer);

    SyncAccountState &m_state;
    // Last: ends the tasks of backups that go first.
    LifetimeScope m_scope;
};

} // namespace corvane
