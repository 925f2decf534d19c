/*
 * Plays the sync, backup and restore operations in memory, so that a test can script their outcome
 * and read back what was asked. An operation passes its name and arguments as one text to
 * `step()`, which logs it and throws if it is the scripted failing one; otherwise the operation
 * answers with fixed or test-set data. Both restores go through `restore()`, which can also call
 * into the test and wait for a confirmation. The throw happens inside a coroutine, so the caller
 * meets it when it awaits the task.
 */
#pragma once

#include "core/errors.h"
#include "features/account/sync_center_workflow.h"

#include <QStringList>

#include <functional>

namespace corvane::test {

// Records every call; each step does what the test scripted, or succeeds.
class FakeSyncCenterBackend : public SyncCenterBackend
{
public:
    QStringList calls;
    // Must equal the whole logged text, arguments included: "sync:manual" fails only a sync with
    // the reason "manual", and "create:1" only a backup with the PDF archive.
    QString failingStep;
    std::function<void(const BackupRestoreObserver &)> duringRestore;
    // The restore asks the operator (a replace) after reading, through the confirmation handed in.
    bool restoreAsks = false;
    // Set by a local restore before its step runs, so it is filled even when that step fails; a
    // cloud restore leaves it alone.
    QByteArray restoredBytes;
    bool restoreGivesNone = false;
    BackupRestoreResult result{3, 2, 10, {}};

    void step(const QString &name)
    {
        calls.append(name);
        if (name == failingStep)
            throw StateError(QStringLiteral("تعذر الاتصال بالخادم."));
    }

    QCoro::Task<void> syncNow(QString reason) override
    {
        step(QStringLiteral("sync:") + reason);
        co_return;
    }
    QCoro::Task<BackupPackage> createLocalBackup(bool includePdfArchive) override
    {
        step(QStringLiteral("create:%1").arg(includePdfArchive));
        co_return BackupPackage{QStringLiteral("id-1"), QStringLiteral("Corvane_Backup_x.cvbackup"), QByteArray("zip"),
                                QStringLiteral("sum")};
    }
    QCoro::Task<QString> saveLocalBackup(BackupPackage package, QString path) override
    {
        step(QStringLiteral("save:") + package.fileName + QLatin1Char('>') + path);
        co_return path;
    }
    QCoro::Task<CloudBackupEntry> createCloudBackup(bool includePdfArchive) override
    {
        step(QStringLiteral("cloud:%1").arg(includePdfArchive));
        CloudBackupEntry entry;
        entry.fileName = QStringLiteral("cloud.cvbackup");
        co_return entry;
    }
    // The order matters to tests: log, `duringRestore`, confirmation, then the cancel check, so a
    // cancel made in the hook or while the confirmation is open still ends in nullopt. `replace`
    // goes into the log and the preview but does not decide whether the confirmation is asked.
    QCoro::Task<std::optional<BackupRestoreResult>>
    restore(const QString &name, bool replace, BackupRestoreConfirmation confirm, BackupRestoreObserver observer)
    {
        // `name` refers to a temporary of the calling method, so read it only here, before the
        // first co_await; after a suspension it may be gone.
        step(name + QStringLiteral(":%1").arg(replace));
        if (duringRestore)
            duringRestore(observer);
        if (restoreAsks && confirm) {
            BackupRestorePreview preview;
            preview.replace = replace;
            if (!co_await confirm(preview))
                co_return std::nullopt;
        }
        if (restoreGivesNone || (observer.cancelled && observer.cancelled()))
            co_return std::nullopt;
        co_return result;
    }
    QCoro::Task<std::optional<BackupRestoreResult>> restoreLocalBackup(QByteArray bytes, bool replace,
                                                                       BackupRestoreConfirmation confirm,
                                                                       BackupRestoreObserver observer) override
    {
        restoredBytes = bytes;
        return restore(QStringLiteral("restoreLocal"), replace, std::move(confirm), std::move(observer));
    }
    QCoro::Task<std::optional<BackupRestoreResult>> restoreCloudBackup(CloudBackupEntry entry, bool replace,
                                                                       BackupRestoreConfirmation confirm,
                                                                       BackupRestoreObserver observer) override
    {
        return restore(QStringLiteral("restoreCloud:") + entry.fileName, replace, std::move(confirm),
                       std::move(observer));
    }
    QCoro::Task<void> deleteCloudBackup(CloudBackupEntry entry) override
    {
        step(QStringLiteral("delete:") + entry.fileName);
        co_return;
    }
    QCoro::Task<void> loadCloudData(bool quiet) override
    {
        step(quiet ? QStringLiteral("refresh") : QStringLiteral("load"));
        co_return;
    }
    QCoro::Task<QString> ownDeviceId() override
    {
        step(QStringLiteral("deviceId"));
        co_return QStringLiteral("device-1");
    }
    QCoro::Task<void> dismissNotices() override
    {
        step(QStringLiteral("dismiss"));
        co_return;
    }
};

} // namespace corvane::test
