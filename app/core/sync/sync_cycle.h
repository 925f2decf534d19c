#pragma once

#include "core/lifetime_scope.h"
#include "core/single_flight.h"
#include "core/timestamp.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QScopeGuard>
#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AppTimer;
class LocalAppDatabase;
class SyncBackups;
class SyncCloud;
struct SyncAccountState;
struct SyncEntity;

// The sync cycle of the account (pull, merge, apply, capture, push, register
// the device, now and then an automatic backup), one at a time, and what
// starts it: local changes and realtime notices of other devices (the first
// after a quiet spell at once; those that follow within 700 ms, or 900 ms for
// notices, in one cycle after the last of them when the cycle that ran did
// not take them), the realtime channel joining again after its
// connection was lost, a failed cycle's retry, the callers. A cycle reports
// only through the status; its failures end it in the failed phase with an
// audit event and a retry after a wait that grows up to a bound.
class SyncCycle : public QObject
{
    Q_OBJECT
public:
    static constexpr int localChangeDebounceMs = 700;
    static constexpr int realtimeDebounceMs = 900;
    // Waits before the retries of a failed cycle; the last one repeats.
    static constexpr std::array<int, 6> retryDelaysMs{5000, 15000, 30000, 60000, 120000, 300000};

    SyncCycle(SyncAccountState &state, SyncBackups &backups, QObject *parent = nullptr);
    ~SyncCycle() override;

    bool running() const { return m_flight.running(); }
    // The wait before the retry of the last failed cycle; none when no retry waits.
    std::optional<int> retryWaitMs() const;

    // Joins the running cycle when there is one. Only a failure to reach the
    // local database reaches the caller.
    QCoro::Task<void> syncNow(QString reason);
    // Starts a cycle nobody waits for.
    void startSync(const QString &reason);
    // A local change, when the account syncs and the cloud session is ready:
    // the first after a quiet spell starts a cycle at once (on the next turn
    // of the event loop, so that what the same turn changes goes with it);
    // what follows within 700 ms of the last change goes in one cycle 700 ms
    // after the last, unless a cycle took it meanwhile.
    void onLocalChange();
    // Starts the cloud's realtime channel, whose notices start a cycle.
    QCoro::Task<void> attachRealtime(LocalAppDatabase &database);
    // Cancels the debounce timers and a waiting retry.
    void cancelTimers();

Q_SIGNALS:
    // A cycle ended (joined callers resume).
    void cycleEnded();
    // A capture pass off the cycle ended.
    void capturePassEnded();
    // The merge went to its worker: what the operator saves or deletes from
    // here on is looked at again before the apply.
    void mergeStarted();
    // What the operator saved while the merge ran went to a worker, to be
    // merged with what the merge wrote: a later save is looked at again.
    void savesMerging();

private:
    // One cycle.
    QCoro::Task<void> cycle(QString reason);
    QCoro::Task<void> performSync(QString reason);
    QCoro::Task<void> exchange(std::shared_ptr<LocalAppDatabase> db, QString reason);
    void onRealtimeChange();
    // A timer of the factory, single shot, that starts a cycle for `reason`
    // when it fires and `due` holds.
    std::unique_ptr<AppTimer> triggerTimer(const QString &reason, std::function<bool()> due);
    void onRealtimeLink(bool joined);
    // After a failed cycle: the next one after the next wait.
    void scheduleRetry();
    void stopRetry();
    // Stamps what changed here now, off the cycle (a pass at a time; what
    // changes meanwhile is taken by the next pass). `evenUnmarked` captures
    // also when no local change was announced.
    void captureSoon(bool evenUnmarked);
    QCoro::Task<void> capturePass();
    // Ends the capture pass running here when it goes out of scope (unless the cycle went meanwhile).
    QScopeGuard<std::function<void()>> endCapturePassOnExit();
    // The time of the first local change not yet captured, cleared.
    std::optional<Timestamp> takeChangedSince();
    // The cycle's merge and apply are over: captures run again.
    void endApplying();
    // Settles the program's clock on what the answers tell, keeps its
    // correction in the file and tells the operator of an offset.
    QCoro::Task<void> checkClock(std::shared_ptr<SyncCloud> service, LocalAppDatabase &database);
    // Reloads the device list when what arrived was made by a device it does not name.
    QCoro::Task<void> learnDevices(SyncCloud &service, const QList<SyncEntity> &remote, QString self);

    SyncAccountState &m_state;
    SyncBackups &m_backups;
    SingleFlight m_flight;
    // The quiet spell after a realtime notice or a local change (restarted
    // by each), and the start of a cycle at once for the first of them.
    std::unique_ptr<AppTimer> m_realtimeTimer;
    std::unique_ptr<AppTimer> m_localChangeTimer;
    std::unique_ptr<AppTimer> m_realtimeLead;
    std::unique_ptr<AppTimer> m_localChangeLead;
    quint64 m_noticesHeard = 0;     // realtime notices heard
    quint64 m_noticesFetched = 0;   // of those, the ones heard before the last pull was asked for
    quint64 m_changesHeard = 0;     // local changes announced
    quint64 m_changesTaken = 0;     // of those, the ones announced before the last cycle's last capture
    bool m_lastCaptureMade = false; // the running cycle has made its last capture
    std::unique_ptr<AppTimer> m_retryTimer;
    int m_retries = 0;                       // failed cycles in a row
    std::optional<int> m_retryWait;          // the wait of the retry now waiting
    bool m_linkLost = false;                 // the realtime connection was lost and is not back
    std::optional<QString> m_followUp;       // why a cycle runs after the running one
    std::optional<Timestamp> m_changedSince; // the first local change not yet captured
    bool m_capturing = false;                // a capture pass runs off the cycle
    bool m_captureUnmarked = false;          // that pass also captures with no change announced
    bool m_applying = false;                 // a cycle merges and applies: no pass captures
    QSet<QString> m_devicesAsked;            // device ids the device list was reloaded for
    // Last: the tasks of a cycle that goes end first.
    LifetimeScope m_scope;
};

} // namespace corvane
