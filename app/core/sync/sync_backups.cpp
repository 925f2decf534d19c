#include "core/sync/sync_backups.h"

#include "core/auth/router_credential_vault.h"
#include "core/clock.h"
#include "core/database/local_app_database.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/sync/legacy_data_bridge.h"
#include "core/sync/sync_account_state.h"
#include "core/sync/sync_cloud.h"

#include <QPointer>

#include <algorithm>

namespace corvane {

namespace {

const QString errorConnectFirst = QStringLiteral("اتصل بـSupabase أولًا.");

constexpr qint64 microsPerHour = qint64(3600) * 1000 * 1000;

} // namespace

SyncBackups::SyncBackups(SyncAccountState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{}

BackupService SyncBackups::backupService(LocalAppDatabase &database) const
{
    return BackupService(database, m_state.deps.preferences, m_state.deps.directories, m_state.deps.clock);
}

QCoro::Task<void> SyncBackups::maybeCreateAutomaticBackup(LocalAppDatabase &database)
{
    const auto &settings = m_state.settings;
    if (!settings.autoCloudBackup || !m_state.deps.service->isReady())
        co_return;
    const auto service = m_state.deps.service;
    const int interval = std::clamp(settings.autoBackupEveryHours, SupabaseSyncSettings::minAutoBackupHours,
                                    SupabaseSyncSettings::maxAutoBackupHours);
    const auto now = m_state.deps.clock->now();
    const auto last = SyncAccountState::parseDate(database.getWorkspaceMeta(SyncAccountState::metaLastAutoBackup));
    if (last && (now.microsecondsSinceEpoch() - last->microsecondsSinceEpoch()) / microsPerHour < interval)
        co_return;
    try {
        auto writer = backupService(database);
        const auto package = co_await writer.createPackage(false);
        const auto entry = co_await service->uploadBackup(package.bytes, package.checksum, package.fileName, package.id,
                                                          CloudBackupEntry::automaticLabel);
        database.addBackupHistory(package.checksum, QStringLiteral("supabase-auto"), package.fileName,
                                  entry.storagePath, package.id, package.bytes.size());
        database.setWorkspaceMeta(SyncAccountState::metaLastAutoBackup, now.toUtc().toIso8601());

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
        details.insert(QStringLiteral("error"), failureText(std::current_exception()));
        database.addAuditEvent(QStringLiteral("automatic_backup_failed"), QStringLiteral("automatic"),
                               QStringLiteral("backup"), details);
    }
}

QCoro::Task<BackupPackage> SyncBackups::createLocalBackup(bool includePdfArchive)
{
    const auto &deps = m_state.deps;
    const auto db = co_await m_state.database();
    co_await deps.bridge->capture(deps.service->isReady() ? deps.service.get() : nullptr, *db);
    co_await deps.vault->capture(*db);
    auto writer = backupService(*db);
    auto package = co_await writer.createPackage(includePdfArchive);
    co_return package;
}

QCoro::Task<CloudBackupEntry> SyncBackups::createCloudBackup(bool includePdfArchive)
{
    const auto service = m_state.deps.service;
    if (!service->isReady())
        throw StateError(errorConnectFirst);
    const auto db = co_await m_state.database();
    const auto package = co_await createLocalBackup(includePdfArchive);
    const auto entry =
        co_await service->uploadBackup(package.bytes, package.checksum, package.fileName, package.id, std::nullopt);
    db->addBackupHistory(package.checksum, QStringLiteral("supabase"), package.fileName, entry.storagePath, package.id,
                         package.bytes.size());
    co_await loadCloudData();
    co_return entry;
}

QCoro::Task<void> SyncBackups::deleteCloudBackup(CloudBackupEntry entry)
{
    QPointer<SyncBackups> self(this);
    co_await m_state.deps.service->deleteBackup(entry);
    if (!self)
        co_return;
    m_state.cloudBackups.removeIf([&](const CloudBackupEntry &item) { return item.id == entry.id; });
    m_state.notify();
}

QCoro::Task<void> SyncBackups::loadCloudData()
{
    const auto service = m_state.deps.service;
    if (!service->isReady())
        co_return;
    m_state.loadingCloudData = true;
    m_state.notify();
    QPointer<SyncBackups> self(this);
    std::exception_ptr failure;
    try {
        auto backups = service->listBackups();
        auto devices = service->listDevices();
        auto backupList = co_await std::move(backups);
        auto deviceList = co_await std::move(devices);
        if (self) {
            m_state.cloudBackups = std::move(backupList);
            m_state.cloudDevices = std::move(deviceList);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_state.loadingCloudData = false;
    m_state.notify();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace corvane
