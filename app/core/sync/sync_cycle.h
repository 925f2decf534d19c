#pragma once

#include "core/lifetime_scope.h"
#include "core/single_flight.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

namespace corvane {

class AppTimer;
class LocalAppDatabase;
class SyncBackups;
struct SyncAccountState;

// The sync cycle of the account (pull, merge, apply, capture, push, register
// the device, now and then an automatic backup), one at a time, and what
// starts it: local changes (700 ms after the last one), realtime notices of
// other devices (900 ms), the callers. A cycle reports only through the
// status; its failures end it in the failed phase with an audit event.
class SyncCycle : public QObject
{
    Q_OBJECT
public:
    static constexpr int localChangeDebounceMs = 700;
    static constexpr int realtimeDebounceMs = 900;

    SyncCycle(SyncAccountState &state, SyncBackups &backups, QObject *parent = nullptr);
    ~SyncCycle() override;

    bool running() const { return m_flight.running(); }

    // Joins the running cycle when there is one. Only a failure to reach the
    // local database reaches the caller.
    QCoro::Task<void> syncNow(QString reason);
    // Starts a cycle nobody waits for.
    void startSync(const QString &reason);
    // A batch of local changes: a cycle 700 ms after the last one, when the
    // account syncs and the cloud session is ready.
    void onLocalChange();
    // Starts the cloud's realtime channel, whose notices start a cycle.
    QCoro::Task<void> attachRealtime(LocalAppDatabase &database);
    // Cancels both debounce timers.
    void cancelTimers();

Q_SIGNALS:
    // A cycle ended (joined callers resume).
    void cycleEnded();

private:
    // One cycle, then `cycleEnded`.
    QCoro::Task<void> cycle(QString reason);
    QCoro::Task<void> performSync(QString reason);
    void onRealtimeChange();

    SyncAccountState &m_state;
    SyncBackups &m_backups;
    SingleFlight m_flight;
    LifetimeScope m_scope;
    std::unique_ptr<AppTimer> m_realtimeTimer;
    std::unique_ptr<AppTimer> m_localChangeTimer;
};

} // namespace corvane
