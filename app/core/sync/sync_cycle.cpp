#include "core/sync/sync_cycle.h"

#include "core/presentation/plural_text.h"
#include "core/auth/router_credential_vault.h"
#include "core/corrected_clock.h"
#include "core/data/app_data_events.h"
#include "core/data/sync_entity.h"
#include "core/data/sync_key_registry.h"
#include "core/database/local_app_database.h"
#include "core/detached_task.h"
#include "core/large_work.h"
#include "core/signal_wait.h"
#include "core/sync/legacy_data_bridge.h"
#include "core/sync/sync_account_state.h"
#include "core/sync/sync_backups.h"
#include "core/sync/sync_clock.h"
#include "core/sync/sync_cloud.h"
#include "core/data/sync_merge.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QScopeGuard>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <utility>
#include <variant>

namespace corvane {

namespace {

const QString messagePull = QStringLiteral("جارٍ تحميل تغييرات الأجهزة الأخرى...");
const QString messageMerge = QStringLiteral("جارٍ دمج البيانات بأمان...");
const QString messageCapture = QStringLiteral("جارٍ تجهيز التغييرات المحلية...");
// (What this device knows: the other devices may hold changes they have not sent.)
const QString messageDone = QStringLiteral("تمت مزامنة هذا الجهاز مع السحابة.");
const QString errorReconnect = QStringLiteral("أدخل كلمة مرور Supabase لإعادة الاتصال.");

QString trimmedText(const std::optional<QString> &text)
{
    return text ? text->trimmed() : QString();
}

// Runs `work` on the large-work thread with a connection of its own to the
// database (opened and closed there): the window's thread goes on meanwhile,
// and its writes wait at most for one short transaction of the worker's.
template<typename Result>
QCoro::Task<Result> onWorker(std::function<std::shared_ptr<LocalAppDatabase>()> open,
                             std::function<Result(LocalAppDatabase &)> work)
{
    using Outcome = std::variant<Result, std::exception_ptr>;
    // (Watched from this frame: a cycle dropped while the worker runs is not
    // resumed when it ends.)
    QFutureWatcher<Outcome> watcher;
    watcher.setFuture(QtConcurrent::run(largeWorkPool(), [open = std::move(open), work = std::move(work)] {
        Outcome out;
        try {
            auto database = open();
            out = work(*database);
        } catch (...) {
            out = std::current_exception();
        }
        return out;
    }));
    co_await nextEmission(&watcher, &QFutureWatcher<Outcome>::finished);
    Outcome out = watcher.result();
    if (auto *failure = std::get_if<std::exception_ptr>(&out))
        std::rethrow_exception(*failure);
    co_return std::move(std::get<Result>(out));
}

// What waits to be pushed, counted on a worker's connection: a large record
// waiting (a workspace's customer list) is read there, not on the window's thread.
QCoro::Task<int> countedBeside(LocalAppDatabase &database)
{
    co_return co_await onWorker<int>(database.opener(), [](LocalAppDatabase &worker) { return worker.pendingCount(); });
}

// What changed on this device becomes entities stamped with the time it was
// changed at (now when that is not known). Without the cloud, so it runs also
// while the cloud cannot be reached. The preferences are read here and
// stamped on a worker's connection.
QCoro::Task<void> captureBeside(LegacyDataBridge &bridge, LocalAppDatabase &database, SyncCloud *service,
                                std::optional<Timestamp> changedAt)
{
    LegacyDataBridge::Gathered gathered = bridge.gather(changedAt);
    co_await onWorker<bool>(database.opener(), [gathered = std::move(gathered)](LocalAppDatabase &worker) {
        LegacyDataBridge::store(gathered, worker);
        return true;
    });
    co_await bridge.captureFiles(service, database, changedAt);
}

QCoro::Task<void> captureHere(RouterCredentialVault &vault, LegacyDataBridge &bridge, LocalAppDatabase &database,
                              std::optional<Timestamp> changedAt)
{
    co_await vault.capture(database, changedAt);
    co_await captureBeside(bridge, database, nullptr, changedAt);
}

// What a worker's merge of the pulled versions did.
struct Merged
{
    QSet<LegacyDataBridge::EntityKey> written;
    // Each written row as it was before (none for a new one).
    QHash<LegacyDataBridge::EntityKey, SyncEntity> before;
    int newConflicts = 0;
};

// What waits to be pushed, and how many of the operator's changes that is.
struct Outgoing
{
    QList<SyncEntity> rows;
    int changes = 0;
    // What stays here for going beyond what the other computers take (saved
    // before the bounds held at the field): each record said to the operator.
    QStringList heldBack;
};

// A record held back from the push, as the operator reads it.
QString heldBackText(const SyncEntity &entity, const QString &entry, const QString &reason)
{
    QString record = SyncKeyRegistry::kindLabel(entity.entityType, entity.entityId).value_or(QString());
    if (record.isEmpty())
        record = entity.entityId.left(64);
    if (!entry.isEmpty())
        record += QStringLiteral(" (") + entry + QLatin1Char(')');
    return QStringLiteral("لم يُرفع «%1»: %2؛ لن تقبله الأجهزة الأخرى حتى يُختصر.")
        .arg(record, reason.section(QChar(0x061b), 0, 0));
}

// What a worker did with the saves the operator made while the merge ran.
struct SavesMerged
{
    int recorded = 0;
    // Each record's version as the operator's saves made it so far.
    QHash<QString, std::optional<SyncEntity>> made;
};

} // namespace

SyncCycle::SyncCycle(SyncAccountState &state, SyncBackups &backups, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_backups(backups)
{}

SyncCycle::~SyncCycle() = default;

void SyncCycle::cancelTimers()
{
    for (const auto *timer : {&m_realtimeTimer, &m_localChangeTimer, &m_realtimeLead, &m_localChangeLead})
        if (*timer)
            (*timer)->stop();
    m_noticesFetched = m_noticesHeard;
    m_changesTaken = m_changesHeard;
    stopRetry();
    m_retries = 0;
    m_followUp.reset();
    m_changedSince.reset();
    m_captureUnmarked = false;
}

std::optional<int> SyncCycle::retryWaitMs() const
{
    return m_retryWait;
}

void SyncCycle::scheduleRetry()
{
    if (m_state.disposed)
        return;
    if (!m_retryTimer) {
        m_retryTimer = m_state.deps.timers->createTimer();
        m_retryTimer->setSingleShot(true);
        QObject::connect(m_retryTimer.get(), &AppTimer::timeout, this, [this] {
            m_retryWait.reset();
            startSync(QStringLiteral("retry"));
        });
    }
    const int wait = retryDelaysMs[std::min<size_t>(size_t(m_retries), retryDelaysMs.size() - 1)];
    ++m_retries;
    m_retryWait = wait;
    m_retryTimer->stop();
    m_retryTimer->start(wait);
}

void SyncCycle::stopRetry()
{
    if (m_retryTimer)
        m_retryTimer->stop();
    m_retryWait.reset();
}

// ---- triggers

void SyncCycle::startSync(const QString &reason)
{
    if (m_flight.running()) {
        // The running cycle may have gathered and pulled before what asks for
        // this one: what changed here is stamped now, with the time it was
        // made (not when some later cycle gets to it), and one more cycle
        // after this one takes it to the cloud and fetches what it missed.
        m_followUp = reason;
        captureSoon(true);
        return;
    }
    // Only the database can fail here (logged); the next trigger tries again.
    runDetached(syncNow(reason));
}

std::unique_ptr<AppTimer> SyncCycle::triggerTimer(const QString &reason, std::function<bool()> due)
{
    auto timer = m_state.deps.timers->createTimer();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &AppTimer::timeout, this, [this, reason, due = std::move(due)] {
        if (due())
            startSync(reason);
    });
    return timer;
}

void SyncCycle::onLocalChange()
{
    if (m_state.disposed || !m_state.settings.enabled || !m_state.deps.service->isReady())
        return;
    // The edit's own time, whenever it reaches the database: a slow or
    // offline cycle must not make an older edit newer than another device's.
    if (!m_changedSince)
        m_changedSince = m_state.clock->now();
    captureSoon(false);
    if (!m_localChangeTimer) {
        const QString reason = QStringLiteral("local-change");
        // (A cycle that runs and has still to capture takes the change.)
        const auto untaken = [this] { return !m_flight.running() || m_lastCaptureMade; };
        m_localChangeLead = triggerTimer(reason, untaken);
        // (A change the cycle started for it has taken needs no other, nor
        // one a waiting retry will take.)
        m_localChangeTimer = triggerTimer(
            reason, [this, untaken] { return m_changesTaken != m_changesHeard && !m_retryWait && untaken(); });
    }
    ++m_changesHeard;
    // One change on its own goes at once; a burst is gathered behind it.
    if (!m_localChangeTimer->isActive())
        m_localChangeLead->start(0);
    m_localChangeTimer->stop();
    m_localChangeTimer->start(localChangeDebounceMs);
}

void SyncCycle::onRealtimeChange()
{
    if (m_state.disposed)
        return;
    if (!m_realtimeTimer) {
        const QString reason = QStringLiteral("realtime");
        m_realtimeLead = triggerTimer(reason, [] { return true; });
        // (Notices heard before a pull was asked for are in its answer.)
        m_realtimeTimer = triggerTimer(reason, [this] { return m_noticesFetched != m_noticesHeard; });
    }
    ++m_noticesHeard;
    // A push of several records is as many notices, one after the other:
    // the first starts the pull at once, the others are in its answer or
    // gathered behind it.
    if (!m_realtimeTimer->isActive())
        m_realtimeLead->start(0);
    m_realtimeTimer->stop();
    m_realtimeTimer->start(realtimeDebounceMs);
}

void SyncCycle::onRealtimeLink(bool joined)
{
    if (m_state.disposed)
        return;
    if (!joined) {
        // The cloud went away: say so before a cycle finds out.
        m_linkLost = true;
        if (m_state.settings.enabled && !m_state.status.cloudUnreachable) {
            SyncStatus::Changes lost;
            lost.cloudUnreachable = true;
            m_state.status = m_state.status.copyWith(lost);
            m_state.notify();
        }
        return;
    }
    if (!m_linkLost)
        return;
    // Back: catch up on what was missed and push what waited, now.
    m_linkLost = false;
    m_retries = 0;
    stopRetry();
    startSync(QStringLiteral("reconnect"));
}

void SyncCycle::endApplying()
{
    m_applying = false;
    // What changed while the cycle merged and applied.
    if (m_changedSince || m_captureUnmarked)
        captureSoon(false);
}

std::optional<Timestamp> SyncCycle::takeChangedSince()
{
    return std::exchange(m_changedSince, std::nullopt);
}

void SyncCycle::captureSoon(bool evenUnmarked)
{
    m_captureUnmarked = m_captureUnmarked || evenUnmarked;
    if (m_capturing)
        return;
    m_capturing = true;
    runDetached(capturePass());
}

QScopeGuard<std::function<void()>> SyncCycle::endCapturePassOnExit()
{
    return qScopeGuard(std::function<void()>([this, token = m_scope.token()] {
        if (token.ownerGone())
            return;
        m_capturing = false;
        Q_EMIT capturePassEnded();
    }));
}

QCoro::Task<void> SyncCycle::capturePass()
{
    // Ends the pass also when a capture throws (the cycle retries it).
    const auto ended = endCapturePassOnExit();
    const auto vault = m_state.deps.vault;
    const auto bridge = m_state.deps.bridge;
    const auto db = co_await m_scope.step([this] { return m_state.database(); });
    // Edits made while one capture runs are taken by the next round;
    // while a cycle merges and applies, by that cycle.
    while (!m_state.disposed && !m_applying && (m_changedSince || m_captureUnmarked)) {
        m_captureUnmarked = false;
        co_await m_scope.step([&] { return captureHere(*vault, *bridge, *db, takeChangedSince()); });
    }
    // After a failed cycle the next one may be a while: what waits is
    // counted now (a change goes at once, so a later one of the same
    // moment may come after the failure).
    const auto failedMeanwhile = [this] {
        return !m_state.disposed && !m_flight.running() && m_state.status.phase == SyncPhase::failed;
    };
    if (failedMeanwhile()) {
        const int waiting = co_await m_scope.step([&] { return countedBeside(*db); });
        if (failedMeanwhile() && waiting != m_state.status.pendingChanges) {
            SyncStatus::Changes counted;
            counted.pendingChanges = waiting;
            m_state.status = m_state.status.copyWith(counted);
            m_state.notify();
        }
    }
}

QCoro::Task<void> SyncCycle::attachRealtime(LocalAppDatabase &database)
{
    std::function<void()> onChange = [this, token = m_scope.token()] {
        if (!token.ownerGone())
            onRealtimeChange();
    };
    std::function<void(bool)> onLink = [this, token = m_scope.token()](bool joined) {
        if (!token.ownerGone())
            onRealtimeLink(joined);
    };
    m_linkLost = false;
    const auto deviceId = database.deviceId();
    co_await m_state.deps.service->startRealtime(deviceId, onChange, onLink);
}

// ---- the cycle

QCoro::Task<void> SyncCycle::syncNow(QString reason)
{
    if (m_state.disposed)
        co_return;
    const LifetimeScope::Token token = m_scope.token();
    bool started = false;
    std::exception_ptr failure;
    try {
        co_await m_flight.run([this, reason, &started] {
            started = true;
            return cycle(reason);
        });
    } catch (...) {
        failure = std::current_exception();
    }
    // Said once the flight has landed, so a listener can start the next one.
    if (started && !token.ownerGone()) {
        Q_EMIT cycleEnded();
        // Something asked for a cycle while this one ran (a local change, a
        // notice from another device, the connection coming back): one more.
        if (const auto next = std::exchange(m_followUp, std::nullopt); next && !m_state.disposed)
            startSync(*next);
    }
    // (A cycle that ended because its owner went has nothing to tell.)
    if (failure && !token.ownerGone())
        std::rethrow_exception(failure);
}

QCoro::Task<void> SyncCycle::cycle(QString reason)
{
    // A cycle runs now; if it fails it waits for its own retry.
    stopRetry();
    co_await performSync(reason);
}

QCoro::Task<void> SyncCycle::checkClock(std::shared_ptr<SyncCloud> service, LocalAppDatabase &database)
{
    const CorrectedClock &clock = *m_state.clock;
    // An answer told a time the clock does not hold: a few more say whether
    // it stands (one answer never moves the clock), before anything is
    // stamped or pushed by it.
    for (int asked = 1; asked < CorrectedClock::agreeingAnswers && clock.unsettled(); ++asked)
        co_await m_scope.step([&] { return service->askCloudTime(); });
    const SyncClock::Told told = SyncClock::take(database, clock);
    if (told.act == SyncClock::Told::Act::tell)
        m_state.setClockNotice(database, told.text);
    else if (told.act == SyncClock::Told::Act::withdraw)
        m_state.setClockNotice(database, std::nullopt);
}

QCoro::Task<void> SyncCycle::learnDevices(SyncCloud &service, const QList<SyncEntity> &remote, QString self)
{
    QSet<QString> known{self};
    for (const auto &device : std::as_const(m_state.cloudDevices))
        known.insert(device.deviceId);
    QSet<QString> unknown;
    for (const auto &entity : remote)
        if (!entity.deviceId.isEmpty() && entity.deviceId.size() <= sync_bounds::maxIdLength &&
            !known.contains(entity.deviceId) && !m_devicesAsked.contains(entity.deviceId))
            unknown.insert(entity.deviceId);
    if (unknown.isEmpty())
        co_return;
    // Each id is asked after once a run: a device removed from the list
    // since stays "another device" without a request every cycle.
    m_devicesAsked.unite(unknown);
    auto devices = co_await m_scope.attempt([&] { return service.listDevices(); });
    // Unnamed devices read as "another device"; the sync goes on.
    if (!devices)
        co_return;
    m_state.cloudDevices = std::move(devices).value();
    m_state.notify();
}

QCoro::Task<void> SyncCycle::performSync(QString reason)
{
    auto &state = m_state;
    if (!state.settings.enabled || !state.settings.isConfigured()) {
        state.status = SyncStatus::disabled();
        state.notify();
        co_return;
    }
    if (!state.deps.service->isReady()) {
        auto changes = SyncAccountState::phaseChange(SyncPhase::disconnected);
        changes.error = errorReconnect;
        state.status = state.status.copyWith(changes);
        state.notify();
        co_return;
    }
    const auto db = co_await m_scope.step([&] { return state.database(); });
    const Attempt<void> exchanged = co_await m_scope.attempt([&] { return exchange(db, reason); });
    if (exchanged)
        co_return;
    endApplying();
    auto failed = SyncAccountState::phaseChange(SyncPhase::failed);
    SyncAccountState::takeFailure(failed, exchanged.failure());
    failed.cloudUnreachable = SyncStatus::isUnreachable(*failed.failure) || m_linkLost;
    failed.pendingChanges = state.status.pendingChanges;
    if (const Attempt<int> counted = co_await m_scope.attempt([&] { return countedBeside(*db); }))
        failed.pendingChanges = *counted;
    try {
        QJsonObject details;
        details.insert(QStringLiteral("error"), *failed.error);
        db->addAuditEvent(QStringLiteral("sync_failed"), reason, QStringLiteral("sync"), details);
    } catch (...) {
    }
    state.status = state.status.copyWith(failed);
    scheduleRetry();
    state.notify();
}

// The cycle's work with the cloud: capture, pull, merge, apply, capture, push,
// register the device, an automatic backup. Its failure ends the cycle failed.
QCoro::Task<void> SyncCycle::exchange(std::shared_ptr<LocalAppDatabase> db, QString reason)
{
    auto &state = m_state;
    // Kept alive by the cycle: a sign-out or disposal meanwhile does not pull
    // them away from under it.
    const auto service = state.deps.service;
    const auto bridge = state.deps.bridge;
    const auto vault = state.deps.vault;
    int pulled = 0;
    // Local changes are stamped with their time before the cloud is
    // asked: an edit made while the cloud cannot be reached keeps the time
    // it was made at, not the time the connection came back; and what
    // waits is counted right also then. One capture at a time: a pass
    // still stamping on its worker ends first, or this one would stamp
    // the same edit with the time of now.
    m_lastCaptureMade = false;
    while (m_capturing)
        co_await m_scope.step([this] { return nextEmission(this, &SyncCycle::capturePassEnded); });
    {
        m_capturing = true;
        const auto ended = endCapturePassOnExit();
        co_await m_scope.step([&] { return captureHere(*vault, *bridge, *db, takeChangedSince()); });
    }
    // An edit made meanwhile is stamped by a pass of its own.
    if (m_changedSince)
        captureSoon(false);
    auto pulling = SyncAccountState::phaseChange(SyncPhase::pulling, messagePull);
    pulling.pendingChanges = co_await m_scope.step([&] { return countedBeside(*db); });
    pulling.clearError = true;
    state.status = state.status.copyWith(pulling);
    state.notify();

    m_noticesFetched = m_noticesHeard;
    auto remote = co_await m_scope.step([&] { return service->fetchRecords(); });
    // (Read as the answer arrives: the times of this cycle's merge and of
    // later edits take it.)
    co_await checkClock(service, *db);
    // What was refused before for going beyond the bounds goes no further:
    // nothing below reads it again.
    remote = db->withoutRefusedVersions(std::move(remote));
    // The devices that made what arrived are named before anything is
    // recorded of them (a conflict, a replace made elsewhere).
    co_await m_scope.step([&] { return learnDevices(*service, remote, db->deviceId()); });
    state.status = state.status.copyWith(SyncAccountState::phaseChange(SyncPhase::merging, messageMerge));
    state.notify();

    // The images the pulled records name are downloaded first: the
    // preference apply below does not wait, so a save is either found
    // before it or made after it.
    QList<SyncEntity> naming = remote;
    if (state.pendingApply)
        // (Only the lists that name images: the workspace is not read whole here.)
        for (const auto &list : SyncKeyRegistry::fileLists())
            naming += db->entitiesOfTypeById(list.recordType);
    const auto files = co_await m_scope.step([&] { return bridge->fetchFiles(service.get(), *db, std::move(naming)); });

    // What changed locally since the last capture becomes an entity with
    // its own time before anything pulled is written, so the merge weighs
    // it and the apply below cannot overwrite it.
    // From here to the capture after the apply, nothing else captures: a
    // capture between the merge and the apply would take what the merge
    // has not yet written back for an edit made here. A pass that runs
    // ends first.
    while (m_capturing)
        co_await m_scope.step([this] { return nextEmission(this, &SyncCycle::capturePassEnded); });
    m_applying = true;
    // The capture and the merge run on a worker's connection, beside the
    // window: the preferences are read here first, and what the operator
    // saves while the worker runs is found below, before the apply.
    const auto editedAt = takeChangedSince();
    co_await m_scope.step([&] { return vault->capture(*db, editedAt); });
    co_await m_scope.step([&] { return bridge->captureFiles(nullptr, *db, editedAt); });
    LegacyDataBridge::Gathered gathered = bridge->gather(editedAt);
    const auto names = state.deviceNames(db->deviceId());
    Q_EMIT mergeStarted();
    Merged merged = co_await m_scope.step([&] {
        return onWorker<Merged>(db->opener(), [gathered, remote, names](LocalAppDatabase &worker) {
            // What this device stamped before its clock was found off is
            // moved back first: the edits below are stamped over it, and
            // what is pushed holds no time from the future.
            worker.bringBackOwnTimes();
            LegacyDataBridge::store(gathered, worker);
            Merged out;
            QList<SyncConflict> conflicts;
            out.written = worker.mergeRemoteBeside(remote, &conflicts, &out.before);
            // What an item lost stays readable in the audit log, once: a
            // cycle that meets the same two versions again says nothing new.
            worker.transaction([&] {
                for (const auto &conflict : std::as_const(conflicts))
                    if (worker.addConflictEvent(conflict, names))
                        ++out.newConflicts;
            });
            return out;
        });
    });
    // The rows the apply below writes from, read on a worker: nothing else
    // writes them while the cycle applies but a save found below (which
    // then has them read again).
    std::optional<QSet<LegacyDataBridge::EntityKey>> only;
    if (!state.pendingApply)
        only = merged.written;
    std::optional<LegacyDataBridge::Decided> applied;
    if (!merged.written.isEmpty() || state.pendingApply)
        applied = co_await m_scope.step([&] {
            return onWorker<LegacyDataBridge::Decided>(db->opener(), [only](LocalAppDatabase &worker) {
                return LegacyDataBridge::rowsDeciding(worker, only);
            });
        });
    // A preference the merge wrote that the operator saved again while
    // the worker ran: the save is never overwritten by the apply. It is
    // stamped over the version it was made from and merged with what the
    // merge wrote, and looked at again until nothing moved meanwhile.
    QHash<QString, std::optional<SyncEntity>> madeBySaves;
    for (;;) {
        const LegacyDataBridge::Gathered now = bridge->gather(std::nullopt);
        // Every key either side holds: one the operator deleted meanwhile is
        // a change too (a removal), not a key to pass over.
        QSet<QString> keys(now.preferences.keyBegin(), now.preferences.keyEnd());
        for (auto it = gathered.preferences.keyBegin(); it != gathered.preferences.keyEnd(); ++it)
            keys.insert(*it);
        QList<QPair<QString, LegacyDataBridge::Preference>> saved;
        QStringList removed;
        for (const QString &name : std::as_const(keys)) {
            const LegacyDataBridge::EntityKey key{LegacyDataBridge::preferenceType, name};
            if (!merged.written.contains(key))
                continue;
            const auto held = now.preferences.constFind(name);
            if (held == now.preferences.cend())
                removed.append(name);
            else if (const auto was = gathered.preferences.constFind(name);
                     was == gathered.preferences.cend() || !LegacyDataBridge::samePreference(*was, *held))
                saved.append({name, *held});
        }
        if (saved.isEmpty() && removed.isEmpty())
            break;
        applied.reset();
        const Timestamp savedAt = state.clock->now();
        const auto before = merged.before;
        Q_EMIT savesMerging();
        SavesMerged found = co_await m_scope.step([&] {
            return onWorker<SavesMerged>(db->opener(), [saved, removed, before, savedAt, names,
                                                        made = madeBySaves](LocalAppDatabase &worker) {
                SavesMerged out;
                out.made = made;
                QList<SyncConflict> conflicts;
                // A removal is later than what the merge wrote: the whole record goes.
                for (const QString &key : removed)
                    if (const auto row = worker.getEntity(LegacyDataBridge::preferenceType, key); row && !row->deleted)
                        worker.captureEntityNow(LegacyDataBridge::preferenceType, key, row->payload, savedAt, true);
                for (const auto &[key, preference] : saved) {
                    const LegacyDataBridge::EntityKey entity{LegacyDataBridge::preferenceType, key};
                    const auto base =
                        before.contains(entity) ? std::optional<SyncEntity>(before.value(entity)) : std::nullopt;
                    worker.captureOverBase(LegacyDataBridge::preferenceType, key,
                                           LegacyDataBridge::preferencePayload(preference), base, savedAt, &conflicts,
                                           &out.made[key]);
                }
                worker.transaction([&] {
                    for (const auto &conflict : std::as_const(conflicts))
                        out.recorded += worker.addConflictEvent(conflict, names) ? 1 : 0;
                });
                return out;
            });
        });
        merged.newConflicts += found.recorded;
        madeBySaves = std::move(found.made);
        for (const QString &key : std::as_const(removed))
            madeBySaves.remove(key);
        // (A later save was made from this one, which the operator made
        // without what the merge brought in view: the same base holds, and
        // the later save is stamped over what this one made of it.)
        for (const auto &[key, preference] : saved)
            gathered.preferences.insert(key, preference);
        for (const QString &key : std::as_const(removed))
            gathered.preferences.remove(key);
    }
    const QSet<LegacyDataBridge::EntityKey> written = merged.written;
    const int newConflicts = merged.newConflicts;
    // What was pulled and the rows as they stood are let go on a worker:
    // freeing a large list takes the thread that does it a while.
    QThreadPool::globalInstance()->start(
        [pulledRows = std::exchange(remote, {}), rowsBefore = std::exchange(merged.before, {})] {});
    pulled = int(written.size());
    // A replace made on another device since this one last synced.
    std::optional<QString> remoteRestore;
    if (written.contains({SyncBackups::restoreMarkerType, SyncBackups::restoreMarkerId}))
        if (const auto marker = db->getEntity(SyncBackups::restoreMarkerType, SyncBackups::restoreMarkerId))
            remoteRestore = SyncBackups::remoteRestoreNotice(
                *marker, db->deviceId(),
                SyncAccountState::parseDate(db->getWorkspaceMeta(SyncAccountState::metaLastSync)),
                state.deviceNames(db->deviceId()));

    if (pulled > 0 || state.pendingApply) {
        // A whole apply asked for meanwhile reads every row.
        if (state.pendingApply && only) {
            only.reset();
            applied.reset();
        }
        bridge->applyNow(*db, only, files, std::move(applied));
        co_await m_scope.step([&] { return vault->apply(*db); });
        state.pendingApply = false;
        state.deps.events->notifyDataChanged();
    }

    state.status = state.status.copyWith(SyncAccountState::phaseChange(SyncPhase::capturing, messageCapture));
    state.notify();
    {
        m_changesTaken = m_changesHeard;
        m_lastCaptureMade = true;
        const auto changedAt = takeChangedSince();
        m_captureUnmarked = false;
        co_await m_scope.step([&]() -> QCoro::Task<void> {
            co_await captureBeside(*bridge, *db, service.get(), changedAt);
            co_await vault->capture(*db, changedAt);
        });
    }
    endApplying();

    // What waits to be pushed, read and counted on a worker: a large record
    // (a workspace's customer list) is parsed there, not on the window's thread.
    // Counted as the operator's changes, as everywhere else, not as rows.
    Outgoing waiting = co_await m_scope.step([&] {
        return onWorker<Outgoing>(db->opener(), [workspace = state.settings.workspaceId](LocalAppDatabase &worker) {
            Outgoing out;
            for (auto &entity : worker.dirtyEntities()) {
                if (!belongsToWorkspace(entity, workspace))
                    continue;
                QString entry;
                if (const auto beyond =
                        SyncMerge::beyondBounds(SyncKeyRegistry::mergeRuleFor(entity.entityType, entity.entityId),
                                                entity.entityId, entity.deviceId, entity.payload, &entry)) {
                    out.heldBack.append(heldBackText(entity, entry, *beyond));
                    continue;
                }
                out.rows.append(std::move(entity));
            }
            out.changes = worker.pendingCount();
            return out;
        });
    });
    const QList<SyncEntity> &outgoing = waiting.rows;
    const int changes = waiting.changes;
    auto pushing = SyncAccountState::phaseChange(
        SyncPhase::pushing, QStringLiteral("جارٍ رفع ") +
                                pluralText(changes, {QStringLiteral("تغيير واحد"), QStringLiteral("تغييرين"),
                                                     QStringLiteral("%1 تغييرات"), QStringLiteral("%1 تغيير")}) +
                                QStringLiteral("..."));
    pushing.pendingChanges = changes;
    pushing.pulledChanges = pulled;
    state.status = state.status.copyWith(pushing);
    state.notify();

    // What the cloud took is clean, whatever becomes of the cycle.
    co_await m_scope.step([&]() -> QCoro::Task<void> {
        co_await service->pushRecords(outgoing);
        // On a worker's connection: clearing the flag writes each row again
        // whole (a workspace's customer list with it), and a dropped cycle
        // still has it done.
        co_await onWorker<bool>(db->opener(), [outgoing](LocalAppDatabase &worker) {
            worker.markClean(outgoing);
            return true;
        });
    });
    co_await m_scope.step([&] { return service->registerDevice(db->deviceId(), state.settings.deviceName); });

    const auto now = state.clock->now();
    if (state.settings.hasTrustedDeviceCredential(now)) {
        const auto token = trimmedText(service->currentRefreshToken());
        if (!token.isEmpty() && token != state.settings.refreshToken.value_or(QString())) {
            SupabaseSyncSettings::Changes rotated;
            rotated.refreshToken = token;
            const auto kept = state.settings.copyWith(rotated);
            co_await m_scope.step([&] { return state.saveSettings(kept); });
        }
    }

    db->setWorkspaceMeta(SyncAccountState::metaLastSync, now.toUtc().toIso8601());
    co_await m_scope.step([&] { return m_backups.maybeCreateAutomaticBackup(*db); });
    QJsonObject details;
    details.insert(QStringLiteral("pulled"), pulled);
    details.insert(QStringLiteral("pushed"), int(outgoing.size()));
    db->addAuditEvent(QStringLiteral("sync_complete"), reason, QStringLiteral("sync"), details);
    if (remoteRestore) {
        QJsonObject restored;
        restored.insert(QStringLiteral("message"), *remoteRestore);
        db->addAuditEvent(QStringLiteral("backup_restored_elsewhere"), SyncBackups::restoreMarkerId,
                          QStringLiteral("backup"), restored);
        // The next cycle's message must not wipe it out before it was read.
        state.addNotice(*db, *remoteRestore);
    }
    SyncStatus done;
    done.phase = SyncPhase::complete;
    // (A replace made elsewhere is told by the notices, which outlast this
    // message. A record held back is told in place of "up to date".)
    const QString head = waiting.heldBack.isEmpty() ? messageDone : waiting.heldBack.join(QLatin1Char(' '));
    done.message = newConflicts == 0
                       ? head
                       : head + QStringLiteral(" تعارض في ") +
                             pluralText(newConflicts, {QStringLiteral("تعديل واحد"), QStringLiteral("تعديلين"),
                                                       QStringLiteral("%1 تعديلات"), QStringLiteral("%1 تعديل")}) +
                             QStringLiteral("، اعتُمد الأحدث وحُفظ السابق في سجل العمليات.");
    done.lastSyncAt = now.toLocal();
    done.pendingChanges = co_await m_scope.step([&] { return countedBeside(*db); });
    done.pulledChanges = pulled;
    done.pushedChanges = int(outgoing.size());
    // What was pushed is let go on a worker, as what was pulled.
    QThreadPool::globalInstance()->start([pushedRows = std::exchange(waiting.rows, {})] {});
    state.status = done;
    m_retries = 0;
    state.notify();
}

} // namespace corvane
