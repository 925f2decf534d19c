/*
 * Makes, restores and prunes workspace backups, and refreshes the cached lists of cloud copies and
 * devices. For a backup made on request, the bridge and the vault first capture into the database,
 * which is then packed; a restore runs the other way, filling the database and then applying it
 * through the same two. Both public restores end in restore(), the cloud one only after its bytes
 * matched their checksum or the operator agreed. What the screens show goes into the shared
 * SyncAccountState, followed by notify().
 */
#include "core/sync/sync_backups.h"

#include "core/auth/router_credential_vault.h"
#include "core/corrected_clock.h"
#include "core/data/app_data_events.h"
#include "core/data/sync_entity.h"
#include "core/database/local_app_database.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/json_text.h"
#include "core/presentation/display_text.h"
#include "core/sync/legacy_data_bridge.h"
#include "core/sync/sync_account_state.h"
#include "core/sync/sync_cloud.h"

#include <QCryptographicHash>

#include <algorithm>

namespace corvane {

namespace {

const QString errorConnectFirst = QStringLiteral("اتصل بـSupabase أولًا.");
const QString errorChecksum = QStringLiteral("فشل التحقق من سلامة النسخة السحابية. أعد تنزيلها أو استخدم نسخة أخرى.");
const QString messageRestoredLocal = QStringLiteral("تمت استعادة النسخة الاحتياطية.");
const QString messageRestoredCloud = QStringLiteral("تمت استعادة النسخة السحابية.");

// The first factor is widened so that the whole product is computed in 64 bits: 3,600,000,000 does
// not fit a 32-bit int.
constexpr qint64 microsPerHour = qint64(3600) * 1000 * 1000;

} // namespace

SyncBackups::SyncBackups(SyncAccountState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{}

BackupService SyncBackups::backupService(LocalAppDatabase &database) const
{
    return BackupService(database, m_state.deps.preferences, m_state.deps.directories, m_state.clock);
}

QCoro::Task<void> SyncBackups::maybeCreateAutomaticBackup(LocalAppDatabase &database)
{
    const auto &settings = m_state.settings;
    if (!settings.autoCloudBackup || !m_state.deps.service->isReady())
        co_return;
    // An own reference, so that the service outlives the awaits below whatever happens to the
    // shared state.
    const auto service = m_state.deps.service;
    // A stored interval outside the range is pulled to its nearer end: 2 counts as 6 hours, 500 as
    // 168.
    const int interval = std::clamp(settings.autoBackupEveryHours, SupabaseSyncSettings::minAutoBackupHours,
                                    SupabaseSyncSettings::maxAutoBackupHours);
    const auto now = m_state.clock->now();
    const auto last = SyncAccountState::parseDate(database.getWorkspaceMeta(SyncAccountState::metaLastAutoBackup));
    // Whole hours, rounded down: with an interval of 24, a backup made 23 hours 59 minutes ago
    // gives 23 and is not due, one made 24 hours ago is. A missing or unreadable time counts as
    // due; a time in the future gives a negative or zero age and is not due.
    if (last && (now.microsecondsSinceEpoch() - last->microsecondsSinceEpoch()) / microsPerHour < interval)
        co_return;
    try {
        auto writer = backupService(database);
        const auto package = co_await writer.createPackage(false);
        const auto entry = co_await service->uploadBackup(package.bytes, package.checksum, package.fileName, package.id,
                                                          CloudBackupEntry::automaticLabel);
        database.addBackupHistory(package.checksum, QStringLiteral("supabase-auto"), package.fileName,
                                  entry.storagePath, package.id, package.bytes.size());
        // Written only after the upload, so a failed upload leaves the backup due at the next
        // call. It comes before the pruning, so a failure there does not cause another upload. The
        // time is the one taken before packing began.
        database.setWorkspaceMeta(SyncAccountState::metaLastAutoBackup, now.toUtc().toIso8601());

        auto backups = co_await service->listBackups();
        QList<CloudBackupEntry> automatic;
        for (const auto &backup : backups)
            if (backup.isAutomatic())
                automatic.append(backup);
        // Newest first, so the indexes from automaticBackupsKept on are the ones to delete: of
        // seven automatic copies, those at 5 and 6 go. Copies that are not automatic were left out
        // above and are neither counted nor deleted.
        std::stable_sort(automatic.begin(), automatic.end(),
                         [](const auto &a, const auto &b) { return a.createdAt > b.createdAt; });
        for (qsizetype i = automaticBackupsKept; i < automatic.size(); ++i)
            co_await service->deleteBackup(automatic.at(i));
    } catch (...) {
        // A failure of the listing or pruning lands here too, when the new copy is already
        // uploaded and recorded.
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
    // Both captures must finish before the package is made, since it is built from the database
    // and would otherwise miss what they bring in. The bridge gets the service only while it is
    // ready, else null.
    co_await deps.bridge->capture(deps.service->isReady() ? deps.service.get() : nullptr, *db);
    co_await deps.vault->capture(*db);
    auto writer = backupService(*db);
    auto package = co_await writer.createPackage(includePdfArchive);
    co_return package;
}

QCoro::Task<QString> SyncBackups::saveLocalBackup(BackupPackage package, QString path)
{
    const auto db = co_await m_state.database();
    co_return backupService(*db).savePackage(package, path);
}

QCoro::Task<std::optional<BackupRestoreResult>> SyncBackups::restoreLocalBackup(QByteArray bytes, bool replace,
                                                                                BackupRestoreConfirmation confirm,
                                                                                BackupRestoreObserver observer)
{
    return restore(std::move(bytes), replace, std::move(confirm), false, std::move(observer));
}

QCoro::Task<std::optional<BackupRestoreResult>> SyncBackups::restoreCloudBackup(CloudBackupEntry entry, bool replace,
                                                                                BackupRestoreConfirmation confirm,
                                                                                BackupRestoreObserver observer)
{
    const auto service = m_state.deps.service;
    // The digest is compared here, so that a mismatch gets its own message.
    CloudBackupEntry unchecked = entry;
    unchecked.checksum.clear();
    unchecked.sizeBytes = 0;
    const QByteArray bytes = co_await service->downloadBackup(unchecked);
    // The digest below is lower-case hex, so the stored text is brought to the same form before
    // the two are compared. A checksum of blanks only counts as none and leads to the question
    // instead.
    const QString stored = entry.checksum.trimmed().toLower();
    if (!stored.isEmpty()) {
        const auto digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        if (digest != stored)
            throw ArgumentError(errorChecksum, FailureKind::unknown, QStringLiteral("backup-checksum-mismatch"));
    } else {
        // Nothing vouches for these bytes: the operator sees what they bring first.
        if (!confirm)
            throw StateError(QStringLiteral("لا تحمل هذه النسخة السحابية بصمة تحقق؛ يلزم تأكيدك قبل استعادتها."));
        const auto db = co_await m_state.database();
        auto preview = co_await backupService(*db).inspect(bytes, replace);
        preview.reason = BackupRestorePreview::Reason::unverifiedCloudCopy;
        if (!co_await confirm(preview))
            co_return std::nullopt;
        // That one question said all (the replace with it): not asked twice.
        confirm = [](BackupRestorePreview) -> QCoro::Task<bool> { co_return true; };
    }
    // A cancel during the download or the question ends here with none, just as a refusal does,
    // before restore() is entered.
    if (observer.cancelled && observer.cancelled())
        co_return std::nullopt;
    co_return co_await restore(bytes, replace, std::move(confirm), true, std::move(observer));
}

QCoro::Task<std::optional<BackupRestoreResult>> SyncBackups::restore(QByteArray bytes, bool replace,
                                                                     BackupRestoreConfirmation confirm, bool fromCloud,
                                                                     BackupRestoreObserver observer)
{
    const auto &deps = m_state.deps;
    const auto db = co_await m_state.database();
    auto writer = backupService(*db);
    const auto result =
        co_await writer.restoreBytes(std::move(bytes), replace, std::move(confirm), std::move(observer));
    // None means the restore did not take place, so no marker is written and nothing is applied or
    // announced.
    if (!result)
        co_return std::nullopt;
    if (replace) {
        // The replace reaches every device with the next sync; this record
        // lets them say so.
        QJsonObject marker;
        // Other devices compare this with the time of their own last sync, hence the corrected
        // clock and UTC. The keys must stay the ones remoteRestoreNotice() reads.
        marker.insert(QStringLiteral("restoredAt"), m_state.clock->now().toUtc().toIso8601());
        marker.insert(QStringLiteral("deviceId"), db->deviceId());
        marker.insert(QStringLiteral("deviceName"), m_state.settings.deviceName);
        marker.insert(QStringLiteral("backupCreatedAt"), result->backupCreatedAt);
        marker.insert(QStringLiteral("changed"), result->changedEntities);
        // The type and id are fixed, so the marker describes the latest replace and is no history
        // of them.
        db->captureChangedEntityNow(restoreMarkerType, restoreMarkerId, marker);
    }
    // What was restored is applied in full; the status is told only while the backups are there.
    const LifetimeScope::Token lifetime = m_scope.token();
    const bool ready = deps.service->isReady();
    co_await deps.bridge->apply(fromCloud || ready ? deps.service.get() : nullptr, *db);
    co_await deps.vault->apply(*db);
    if (deps.events)
        deps.events->notifyDataChanged();
    // The token is asked first: once the owner is gone, m_state must not be read through it. The
    // result is still returned, because the restore itself is done.
    if (lifetime.ownerGone() || m_state.disposed)
        co_return result;
    SyncStatus::Changes changes;
    changes.pendingChanges = db->pendingCount();
    changes.message = fromCloud ? messageRestoredCloud : messageRestoredLocal;
    m_state.status = m_state.status.copyWith(changes);
    m_state.notify();
    // Readiness is asked again instead of reusing `ready`, as the applying above was awaited in
    // between.
    if (deps.service->isReady() && m_state.startSync)
        m_state.startSync(fromCloud ? QStringLiteral("restore-cloud") : QStringLiteral("restore-local"));
    co_return result;
}

std::optional<QString> SyncBackups::remoteRestoreNotice(const SyncEntity &marker, const QString &ownDeviceId,
                                                        std::optional<Timestamp> since,
                                                        const std::function<QString(const QString &)> &nameOf)
{
    if (marker.entityType != restoreMarkerType || marker.deleted || !since)
        return std::nullopt;
    const QString device = jsonText(marker.payload.value(QStringLiteral("deviceId")));
    // This device's own marker can come back to it through the sync, and its operator already
    // knows of that restore.
    if (device.isEmpty() || device == ownDeviceId)
        return std::nullopt;
    const auto restoredAt = Timestamp::parse(jsonText(marker.payload.value(QStringLiteral("restoredAt"))));
    // A restore at the very moment of the last sync is still told; one made earlier is not.
    if (!restoredAt || *restoredAt < *since)
        return std::nullopt;
    QString name = jsonText(marker.payload.value(QStringLiteral("deviceName"))).trimmed();
    if (name.isEmpty() && nameOf)
        name = nameOf(device).trimmed();
    // nameOf may itself answer with otherDevice(), which is already a full phrase and must not get
    // the word for "device" put before it.
    const QString who =
        name.isEmpty() || name == otherDevice() ? otherDevice() : QStringLiteral("الجهاز ") + displayText(name);
    const auto created = Timestamp::parse(jsonText(marker.payload.value(QStringLiteral("backupCreatedAt"))));
    const QString date = created ? created->toDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                 : QStringLiteral("تاريخ غير معروف");
    // Both values go in through one arg() call, so a "%2" inside a device name stays as it is and
    // is not taken for the date's place.
    return QStringLiteral("استبدل %1 بيانات مساحة العمل بنسخة احتياطية من %2، ووصل الاستبدال إلى هذا الجهاز: "
                          "ما تغيّر بعد تلك النسخة لم يعد موجودًا.")
        .arg(who, leftToRightRun(date));
}

QCoro::Task<CloudBackupEntry> SyncBackups::createCloudBackup(bool includePdfArchive)
{
    const auto service = m_state.deps.service;
    // Checked before the capture and packing, so that no package is built that could not be
    // uploaded.
    if (!service->isReady())
        throw StateError(errorConnectFirst);
    const auto db = co_await m_state.database();
    const auto package = co_await createLocalBackup(includePdfArchive);
    const auto entry =
        co_await service->uploadBackup(package.bytes, package.checksum, package.fileName, package.id, std::nullopt);
    db->addBackupHistory(package.checksum, QStringLiteral("supabase"), package.fileName, entry.storagePath, package.id,
                         package.bytes.size());
    // The copy is already uploaded and in the history at this point, so a failure thrown by the
    // reload does not mean that the backup is missing.
    co_await loadCloudData();
    co_return entry;
}

QCoro::Task<void> SyncBackups::deleteCloudBackup(CloudBackupEntry entry)
{
    co_await m_scope.step([&] { return m_state.deps.service->deleteBackup(entry); });
    // The cached list is trimmed by id after the delete, without fetching the lists again.
    m_state.cloudBackups.removeIf([&](const CloudBackupEntry &item) { return item.id == entry.id; });
    m_state.notify();
}

QCoro::Task<void> SyncBackups::loadCloudData(bool quiet)
{
    const auto service = m_state.deps.service;
    if (!service->isReady())
        co_return;
    if (!quiet) {
        m_state.loadingCloudData = true;
        m_state.notify();
    }
    struct Lists
    {
        QList<CloudBackupEntry> backups;
        QList<CloudDeviceEntry> devices;
    };
    // Both requests are started before the first is awaited, so they overlap. The lists are taken
    // over together: if either request fails, the cached ones stay as they were.
    auto loaded = co_await m_scope.attempt([&service]() -> QCoro::Task<Lists> {
        auto backups = service->listBackups();
        auto devices = service->listDevices();
        Lists lists;
        lists.backups = co_await backups;
        lists.devices = co_await devices;
        co_return lists;
    });
    if (loaded) {
        Lists lists = std::move(loaded).value();
        m_state.cloudBackups = std::move(lists.backups);
        m_state.cloudDevices = std::move(lists.devices);
    }
    // Reached after a failed load too, because the failure is held in `loaded`. The flag is
    // cleared and the screens told before it is rethrown; otherwise they would go on showing the
    // loading state.
    if (!quiet)
        m_state.loadingCloudData = false;
    m_state.notify();
    if (!loaded)
        std::rethrow_exception(loaded.failure());
}

} // namespace corvane
