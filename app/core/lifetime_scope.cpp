/*
 * Ends a scope's tasks through flags in a shared state, which tokens keep alive, so tasks can read
 * them after the scope is gone.
 */
#include "core/lifetime_scope.h"

namespace corvane {

LifetimeScope::LifetimeScope()
    : m_state(std::make_shared<State>())
{}

LifetimeScope::~LifetimeScope()
{
    m_state->ended = true;
    *m_state->ownerGone = true;
}

void LifetimeScope::cancel()
{
    m_state->ended = true;
    auto next = std::make_shared<State>();
    next->ownerGone = m_state->ownerGone;
    m_state = std::move(next);
}

void LifetimeScope::end()
{
    m_state->ended = true;
}

} // namespace corvane
