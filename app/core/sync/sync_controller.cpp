/*
 * Puts one face over the parts that do the sync work: most calls here pass straight on to the
 * session, the cycle or the backups, which share one `SyncAccountState`. Local edits and the
 * application becoming active start cycles from here, and the parts reach the cycle through the
 * state's `startSync` hook. The code's own work is small: it reads the audit log, drops read
 * notices, and works out which device and time an editor's save replaced. `replacedChange` belongs
 * before the save and `recordEditConflict` after it. `dispose` ends it all and may run before the
 * destructor does.
 */
#include "core/sync/sync_controller.h"

#include "core/auth/router_secret_keys.h"
#include "core/corrected_clock.h"
#include "core/data/app_data_events.h"
#include "core/data/sync_key_registry.h"
#include "core/database/local_app_database.h"
#include "core/detached_task.h"
#include "core/signal_wait.h"
#include "core/sync/sync_cloud.h"

#include <QCoroSignal>
#include <QGuiApplication>
#include <QPointer>

namespace corvane {

namespace {

// Fills in the Qt timers when none were given, before the state takes the dependencies: the cycle
// calls `timers->createTimer()` without a check. Timers that the caller gave are kept.
SyncDependencies withDefaults(SyncDependencies deps)
{
    if (!deps.timers)
        deps.timers = std::make_shared<QtTimerFactory>();
    return deps;
}

} // namespace

// The initializer order follows the order the members are declared in, and must: the cycle takes
// the state and the backups by reference, and the session takes the state and the cycle.
// Destruction runs the other way, so no part outlives what it refers to.
SyncController::SyncController(Dependencies dependencies, std::shared_ptr<CorrectedClock> clock, QObject *parent)
    : QObject(parent)
    , m_state(withDefaults(std::move(dependencies)), std::move(clock), [this] { Q_EMIT changed(); })
    , m_backups(std::make_unique<SyncBackups>(m_state))
    , m_cycle(std::make_unique<SyncCycle>(m_state, *m_backups))
    , m_session(std::make_unique<AccountSession>(m_state, *m_cycle))
{
    // Set in the body because the state is built before the cycle exists. The hook looks `m_cycle`
    // up when it is called.
    m_state.startSync = [this](const QString &reason) { m_cycle->startSync(reason); };
    connect(m_cycle.get(), &SyncCycle::cycleEnded, this, &SyncController::cycleEnded);
    connect(m_cycle.get(), &SyncCycle::mergeStarted, this, &SyncController::mergeStarted);
    connect(m_cycle.get(), &SyncCycle::savesMerging, this, &SyncController::savesMerging);
    connect(m_session.get(), &AccountSession::initialized, this, &SyncController::initialized);
    // Without a GUI application (a plain `QCoreApplication`, or none) the cast gives null and no
    // cycle starts on resume.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        m_lifecycleSubscription = QObject::connect(app, &QGuiApplication::applicationStateChanged, this,
                                                   &SyncController::didChangeAppLifecycleState);
    if (m_state.deps.events)
        m_localChangeSubscription = QObject::connect(m_state.deps.events.get(), &AppDataEvents::localChanges, this,
                                                     [this] { m_cycle->onLocalChange(); });
    // Started last: the hook and the signal connections above are in place even if the start gets
    // to its end without once having to wait.
    runDetached(m_session->initialize());
}

SyncController::~SyncController()
{
    dispose();
}

// ---- read-only state

bool SyncController::connected() const
{
    // Asks for more than a live connection: the session must also be the bound user's, with a
    // workspace bound.
    return m_state.deps.service->isReady();
}

bool SyncController::smartLoginAvailable() const
{
    return m_session->smartLoginAvailable();
}

bool SyncController::rememberedLoginAvailable() const
{
    return m_session->rememberedLoginAvailable();
}

QString SyncController::currentUserName() const
{
    return m_session->currentUserName();
}

QString SyncController::currentUserEmail() const
{
    return m_session->currentUserEmail();
}

bool SyncController::syncRunning() const
{
    return m_cycle->running();
}

std::optional<int> SyncController::retryWaitMs() const
{
    return m_cycle->retryWaitMs();
}

QCoro::Task<void> SyncController::whenInitialized()
{
    // Once the start is done the signal does not come again for it, so waiting without this check
    // could hang the caller.
    if (m_state.initializing) {
        co_await nextEmission(this, &SyncController::initialized);
    }
}

QString SyncController::deviceName(const QString &candidate, const QString &storedName, const QString &deviceId)
{
    return AccountSession::deviceName(candidate, storedName, deviceId);
}

// ---- sign-in, unlock, sign-out

QCoro::Task<void> SyncController::configure(QString password, SupabaseSyncSettings settings)
{
    return m_session->configure(std::move(password), std::move(settings));
}

QCoro::Task<QString> SyncController::beginLoginVerification(QString password, SupabaseSyncSettings settings)
{
    return m_session->beginLoginVerification(std::move(password), std::move(settings));
}

QCoro::Task<void> SyncController::completeLoginVerification(QString challengeId, QString code, QString password,
                                                            SupabaseSyncSettings settings)
{
    return m_session->completeLoginVerification(std::move(challengeId), std::move(code), std::move(password),
                                                std::move(settings));
}

QCoro::Task<void> SyncController::resendLoginCode(SupabaseSyncSettings settings)
{
    return m_session->resendLoginCode(std::move(settings));
}

QCoro::Task<bool> SyncController::unlockStoredSession()
{
    return m_session->unlockStoredSession();
}

QCoro::Task<void> SyncController::disconnect(bool signOut)
{
    return m_session->disconnect(signOut);
}

QCoro::Task<void> SyncController::updateSettings(SupabaseSyncSettings settings)
{
    return m_session->updateSettings(std::move(settings));
}

QCoro::Task<void> SyncController::setSmartLoginEnabled(bool value)
{
    return m_session->setSmartLoginEnabled(value);
}

QCoro::Task<void> SyncController::trustCurrentDevice(QString method)
{
    return m_session->trustCurrentDevice(std::move(method));
}

QCoro::Task<void> SyncController::purgeDeletedWorkspaces(QStringList workspaceIds)
{
    return m_session->purgeDeletedWorkspaces(std::move(workspaceIds));
}

void SyncController::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    // Goes through `startSync`, not `syncNow`: when a cycle already runs, it notes one more to
    // follow, which fetches what the running one pulled too early to see.
    if (state == Qt::ApplicationActive && m_state.settings.enabled && !m_state.disposed)
        m_cycle->startSync(QStringLiteral("resume"));
}

// ---- the sync cycle

QCoro::Task<void> SyncController::syncNow(QString reason)
{
    return m_cycle->syncNow(std::move(reason));
}

// ---- backups and lists

QCoro::Task<BackupPackage> SyncController::createLocalBackup(bool includePdfArchive)
{
    return m_backups->createLocalBackup(includePdfArchive);
}

QCoro::Task<QString> SyncController::saveLocalBackup(BackupPackage package, QString path)
{
    return m_backups->saveLocalBackup(std::move(package), std::move(path));
}

QCoro::Task<std::optional<BackupRestoreResult>> SyncController::restoreLocalBackup(QByteArray bytes, bool replace,
                                                                                   BackupRestoreConfirmation confirm,
                                                                                   BackupRestoreObserver observer)
{
    return m_backups->restoreLocalBackup(std::move(bytes), replace, std::move(confirm), std::move(observer));
}

QCoro::Task<std::optional<BackupRestoreResult>> SyncController::restoreCloudBackup(CloudBackupEntry entry, bool replace,
                                                                                   BackupRestoreConfirmation confirm,
                                                                                   BackupRestoreObserver observer)
{
    return m_backups->restoreCloudBackup(std::move(entry), replace, std::move(confirm), std::move(observer));
}

QCoro::Task<CloudBackupEntry> SyncController::createCloudBackup(bool includePdfArchive)
{
    return m_backups->createCloudBackup(includePdfArchive);
}

QCoro::Task<void> SyncController::deleteCloudBackup(CloudBackupEntry entry)
{
    return m_backups->deleteCloudBackup(std::move(entry));
}

QCoro::Task<void> SyncController::loadCloudData(bool quiet)
{
    return m_backups->loadCloudData(quiet);
}

QCoro::Task<void> SyncController::dismissNotices()
{
    // The controller may be gone by the time the database is there, and `m_state` with it; the
    // guard is looked at before the state is touched again.
    QPointer<SyncController> self(this);
    const auto db = co_await m_state.database();
    if (!self || !db)
        co_return;
    m_state.dismissNotices(*db);
}

QCoro::Task<QList<QJsonObject>> SyncController::auditEvents()
{
    // After the wait only the local `db` is used, nothing of the controller.
    const auto db = co_await m_state.database();
    co_return db->loadAuditEvents();
}

QCoro::Task<bool> SyncController::recordEditConflict(SyncConflict conflict)
{
    const auto db = co_await m_state.database();
    conflict.keptBy = db->deviceId();
    // On the cloud's time, as every other time sync records.
    conflict.keptAt = db->now();
    // A conflict that went through `replacedChange` before the save already names its device and
    // is left alone; looking again now would find the save itself as the last change.
    if (conflict.replacedBy.isEmpty())
        conflict = (co_await replacedChange(std::move(conflict))).first;
    co_return db->addConflictEvent(conflict, m_state.deviceNames(conflict.keptBy));
}

// Narrows the answer in two steps: first the record's own time and device, then, where a merge
// rule knows better, those of the last change to the edited fields. With a record last written by
// B at 10:05, but these fields last changed by C at 09:40, the result is C at 09:40.
QCoro::Task<std::pair<SyncConflict, QString>> SyncController::replacedChange(SyncConflict conflict)
{
    const auto db = co_await m_state.database();
    // The value the save replaces: who changed it last, and when, as the
    // stored record's clock has it.
    if (const auto &stored = conflict.stored) {
        // With no such record, or a deleted one, the conflict keeps the time and device it came
        // with.
        if (const auto entity = db->getEntity(stored->entityType, stored->entityId); entity && !entity->deleted) {
            conflict.replacedAt = entity->updatedAt.toUtc();
            conflict.replacedBy = entity->deviceId;
            // A type without a merge rule, or fields without a known last change, keep the
            // record's own time and device from above.
            if (const auto rule = SyncKeyRegistry::mergeRuleFor(stored->entityType, stored->entityId))
                if (const auto last =
                        SyncMerge::lastChange(*rule, *entity, stored->collection, stored->entryId, conflict.fields)) {
                    conflict.replacedAt = last->first;
                    conflict.replacedBy = last->second;
                }
        }
    }
    // Read before the return moves `conflict` away. With no device known the name stays empty.
    const QString name =
        conflict.replacedBy.isEmpty() ? QString() : m_state.deviceNames(db->deviceId())(conflict.replacedBy);
    co_return std::pair{std::move(conflict), name};
}

void SyncController::dispose()
{
    if (m_state.disposed)
        return;
    // Set before the rest, since the cycle's triggers check it: a notice or an edit arriving from
    // here on starts no timer and no cycle.
    m_state.disposed = true;
    QObject::disconnect(m_lifecycleSubscription);
    QObject::disconnect(m_localChangeSubscription);
    // Also drops a waiting retry and the follow-up cycle that was asked for.
    m_cycle->cancelTimers();
    // The service is passed as a parameter, not captured: the coroutine's frame keeps its
    // parameters, while a capture would go with the temporary lambda at the first wait. The shared
    // pointer keeps the cloud alive until the close ends, even after the controller is destroyed.
    runDetached([](std::shared_ptr<SyncCloud> service) -> QCoro::Task<void> {
        co_await service->close(false);
    }(m_state.deps.service));
}

} // namespace corvane
