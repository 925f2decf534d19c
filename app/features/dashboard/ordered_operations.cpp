/*
 * Chains operations through gates: `turn()` makes its own gate the newest and waits for the one
 * before it, and a Turn that is destroyed or assigned over opens its gate for the next.
 */
#include "features/dashboard/ordered_operations.h"

#include "core/signal_wait.h"

#include <utility>

namespace corvane {

void OrderedOperations::Gate::open()
{
    // Done is set before the signal, so a waiter resumed by it already sees an open gate.
    if (std::exchange(m_done, true))
        return;
    Q_EMIT opened();
}

OrderedOperations::Turn::Turn(std::shared_ptr<Gate> gate)
    : m_gate(std::move(gate))
{}

OrderedOperations::Turn::Turn(Turn &&other) noexcept
    : m_gate(std::exchange(other.m_gate, {}))
{}

OrderedOperations::Turn &OrderedOperations::Turn::operator=(Turn &&other) noexcept
{
    if (this != &other) {
        if (m_gate)
            m_gate->open();
        m_gate = std::exchange(other.m_gate, {});
    }
    return *this;
}

OrderedOperations::Turn::~Turn()
{
    if (m_gate)
        m_gate->open();
}

QCoro::Task<OrderedOperations::Turn> OrderedOperations::turn()
{
    auto previous = m_last;
    auto mine = std::make_shared<Gate>();
    // Registered before the wait, so callers form a line: B waits for A, C for B.
    m_last = mine;
    Turn turn(mine);
    if (previous && !previous->done())
        co_await nextEmission(previous.get(), &Gate::opened);
    co_return turn;
}

QCoro::Task<OrderedOperations::Turn> OrderedOperations::saveTurn()
{
    ++m_saves;
    co_return co_await turn();
}

bool OrderedOperations::busy() const
{
    return m_last && !m_last->done();
}

} // namespace corvane
