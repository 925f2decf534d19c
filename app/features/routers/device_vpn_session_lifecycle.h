#pragma once

#include <QCoroTask>
#include <QObject>

#include <exception>
#include <functional>
#include <memory>

namespace corvane {

namespace detail {
// Opens when one queued stop has finished; the next one waits for it.
class VpnStopGate : public QObject
{
    Q_OBJECT
public:
    bool done = false;
    void open()
    {
        done = true;
        Q_EMIT opened();
    }
Q_SIGNALS:
    void opened();
};
} // namespace detail

// The application-wide stop path of this computer's device VPN session. Stop
// requests run one after another in call order, whatever the outcome of the
// earlier ones; the last outcome is kept. The cloud service stops the session
// before it closes or loses its sign-in, the router hub before signing out or
// locking.
class DeviceVpnSessionLifecycle : public QObject
{
    Q_OBJECT
public:
    using StopSession = std::function<QCoro::Task<void>()>;

    // Without a stop callback, stopping does nothing and succeeds at once
    // (this platform has no VPN engine).
    explicit DeviceVpnSessionLifecycle(StopSession stopSession = {}, QObject *parent = nullptr);
    ~DeviceVpnSessionLifecycle() override;

    // Queues a stop behind every earlier one and completes with its own outcome.
    QCoro::Task<void> invalidateAndStop();
    // No more notifications; a stop still queued runs and updates the state silently.
    void dispose();

    // The failure of the last stop; cleared by a successful stop.
    std::exception_ptr lastStopError() const;
    bool hasStopError() const { return static_cast<bool>(lastStopError()); }
    // A stop has completed successfully.
    bool stopped() const;
    bool disposed() const;
    // Counts the stop requests made.
    int generation() const;

    // Shared with queued stops, which may outlive this object.
    struct State;

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<State> m_state;
};

} // namespace corvane
