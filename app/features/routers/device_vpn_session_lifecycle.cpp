/*
 * Runs VPN stops strictly one after another. Each request puts its own gate at the tail of the
 * queue and waits for the gate before it. The shared state lets a waiting stop finish after the
 * lifecycle object is gone.
 */
#include "features/routers/device_vpn_session_lifecycle.h"

#include "core/signal_wait.h"

namespace corvane {

// Shared with the queued operations, which may outlive the lifecycle object.
struct DeviceVpnSessionLifecycle::State
{
    StopSession stopSession;
    std::shared_ptr<detail::VpnStopGate> tail;
    std::exception_ptr lastStopError;
    bool stopped = false;
    bool disposed = false;
    int generation = 0;
};

DeviceVpnSessionLifecycle::DeviceVpnSessionLifecycle(StopSession stopSession, QObject *parent)
    : QObject(parent)
    , m_state(std::make_shared<State>())
{
    m_state->stopSession = std::move(stopSession);
}

DeviceVpnSessionLifecycle::~DeviceVpnSessionLifecycle()
{
    m_state->disposed = true;
}

QCoro::Task<void> DeviceVpnSessionLifecycle::invalidateAndStop()
{
    ++m_state->generation;
    auto previous = m_state->tail;
    auto gate = std::make_shared<detail::VpnStopGate>();
    // Replaced before the first suspension, so the next request already queues behind this one.
    m_state->tail = gate;
    // The stop runs to its end even when the lifecycle goes meanwhile; its
    // destructor marks the shared state disposed.
    auto state = m_state;

    // A gate that has opened will not signal again; waiting for it would never end.
    if (previous && !previous->done)
        co_await nextEmission(previous.get(), &detail::VpnStopGate::opened);

    std::exception_ptr failure;
    try {
        if (state->stopSession)
            co_await state->stopSession();
    } catch (...) {
        failure = std::current_exception();
    }
    // A later success clears the error, but a later failure does not reset stopped.
    state->lastStopError = failure;
    if (!failure)
        state->stopped = true;
    // Checked through the shared state, because this object may already be destroyed.
    if (!state->disposed)
        Q_EMIT changed();
    // Opened on failure too, before rethrowing, or later stops would wait forever.
    gate->open();
    if (failure)
        std::rethrow_exception(failure);
}

void DeviceVpnSessionLifecycle::dispose()
{
    m_state->disposed = true;
    disconnect(this, &DeviceVpnSessionLifecycle::changed, nullptr, nullptr);
}

std::exception_ptr DeviceVpnSessionLifecycle::lastStopError() const
{
    return m_state->lastStopError;
}

bool DeviceVpnSessionLifecycle::stopped() const
{
    return m_state->stopped;
}

bool DeviceVpnSessionLifecycle::disposed() const
{
    return m_state->disposed;
}

int DeviceVpnSessionLifecycle::generation() const
{
    return m_state->generation;
}

} // namespace corvane
