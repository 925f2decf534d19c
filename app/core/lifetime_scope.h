#pragma once

#include "core/workflow_outcome.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace corvane {

// Thrown out of a step awaited through a scope that ended while the step
// ran. It is no failure: the scope's runner turns it into a cancelled
// outcome and `runDetached` lets it go without a word.
class WorkflowCancelled : public std::exception
{
public:
    const char *what() const noexcept override { return "cancelled"; }
};

// What a step tried through `LifetimeScope::attempt` gave: its value, or
// the failure that ended it, for a flow that goes on after a failed step
// (a refresh that may fail, a router write whose failure is only noted).
template<typename T>
class Attempt
{
public:
    bool ok() const { return !m_failure; }
    explicit operator bool() const { return ok(); }
    // The value of a step that went through.
    const T &value() const & { return *m_value; }
    T &&value() && { return std::move(*m_value); }
    const T &operator*() const & { return *m_value; }
    const T *operator->() const { return &*m_value; }
    // The failure of a step that did not, or null.
    std::exception_ptr failure() const { return m_failure; }
    // The failure table's wording of it (empty when it went through).
    QString failureText(FailureContext context = FailureContext::general) const
    {
        return m_failure ? corvane::failureText(m_failure, context) : QString();
    }

private:
    friend class LifetimeScope;
    std::optional<T> m_value;
    std::exception_ptr m_failure;
};

template<>
class Attempt<void>
{
public:
    bool ok() const { return !m_failure; }
    explicit operator bool() const { return ok(); }
    std::exception_ptr failure() const { return m_failure; }
    QString failureText(FailureContext context = FailureContext::general) const
    {
        return m_failure ? corvane::failureText(m_failure, context) : QString();
    }

private:
    friend class LifetimeScope;
    std::exception_ptr m_failure;
};

// The life of the tasks an object starts: a member of the object (a
// workflow, a screen) that ends them when the object goes, and on `cancel()`.
// A task awaits each step through `step()`; once the scope has ended, the
// step throws `WorkflowCancelled` where it resumes, so nothing after it runs
// against an object that is gone. This takes the place of a hand-written
// `QPointer` guard and `if (!self)` after every await.
//
//     QCoro::Task<WorkflowOutcome> Example::save(Draft draft)
//     {
//         return m_scope.run([this, draft]() -> QCoro::Task<WorkflowOutcome> {
//             setBusy(true);
//             co_await m_scope.step([&] { return m_backend->save(draft); });   // ends here when cancelled
//             co_return WorkflowOutcome::done(QStringLiteral("..."));
//         }, [this] { setBusy(false); });
//     }
class LifetimeScope
{
    struct State
    {
        bool ended = false;
        // Shared by every run of the scope: a run cancelled earlier sees its owner go too.
        std::shared_ptr<bool> ownerGone = std::make_shared<bool>(false);
    };

public:
    LifetimeScope();
    // Ends every task of the scope: its owner is going.
    ~LifetimeScope();
    LifetimeScope(const LifetimeScope &) = delete;
    LifetimeScope &operator=(const LifetimeScope &) = delete;

    // Ends the tasks running now at their next step; tasks started after
    // this run on.
    void cancel();

    // Ends the tasks running now at their next step and every task started
    // after: the owner was disposed and does no more work. A step asked for
    // after it does not start, and a run ends as cancelled at its first step.
    void end();
    // `end()` was called, or the owner went.
    bool ended() const { return m_state->ended; }

    // The present run of the scope, for callbacks that outlive a step (a
    // progress report, a "should I stop?" question).
    class Token
    {
    public:
        // The scope was cancelled or its owner went since the token was taken.
        bool ended() const { return m_state->ended; }
        // The owner went: nothing of it may be touched.
        bool ownerGone() const { return *m_state->ownerGone; }
        // Throws `WorkflowCancelled` once ended.
        void check() const
        {
            if (m_state->ended)
                throw WorkflowCancelled();
        }

    private:
        friend class LifetimeScope;
        explicit Token(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {}
        std::shared_ptr<State> m_state;
    };
    Token token() const { return Token(m_state); }

    // Starts the task `start` gives and awaits it, then throws
    // `WorkflowCancelled` when the scope ended while it ran: a failure of a
    // step ended that way ends the flow as cancelled too. The token is taken
    // before the task starts, so a task that cancels the scope, or lets its
    // owner go, before its first suspension is seen (and the scope is not
    // touched again after it started). `start` is held until the step ends.
    //
    //     co_await m_scope.step([&] { return m_backend->save(draft); });
    template<typename Start>
    auto step(Start start) const -> std::invoke_result_t<Start>
    {
        Token token = this->token();
        return awaitIn(std::move(token), std::move(start), [](const Token &t) { return t.ended(); });
    }

    // As `step`, but throws `WorkflowCancelled` only when the owner went: for
    // a step that finishes what a cancelled run already changed.
    template<typename Start>
    auto whileOwned(Start start) const -> std::invoke_result_t<Start>
    {
        Token token = this->token();
        return awaitIn(std::move(token), std::move(start), [](const Token &t) { return t.ownerGone(); });
    }

    // As `step`, but a failure of the step comes back in the `Attempt`
    // instead of ending the flow; the scope ending while it ran still throws
    // `WorkflowCancelled`. In place of a hand-written
    // `try { ... } catch (const WorkflowCancelled &) { throw; } catch (...) { ... }`.
    //
    //     const Attempt<void> saved = co_await m_scope.attempt([&] { return m_backend->save(draft); });
    //     if (!saved)
    //         problem = saved.failureText();
    template<typename Start>
    auto attempt(Start start) const -> QCoro::Task<Attempt<typename std::invoke_result_t<Start>::value_type>>
    {
        Token token = this->token();
        return attemptIn(std::move(token), std::move(start), [](const Token &t) { return t.ended(); });
    }

    // As `attempt`, ended only when the owner went (see `whileOwned`).
    template<typename Start>
    auto attemptWhileOwned(Start start) const -> QCoro::Task<Attempt<typename std::invoke_result_t<Start>::value_type>>
    {
        Token token = this->token();
        return attemptIn(std::move(token), std::move(start), [](const Token &t) { return t.ownerGone(); });
    }

    // Runs a workflow's body to its outcome: a failure it throws becomes
    // `failed` with the failure table's text, an end of the scope
    // `cancelled`. `settle` runs after the body (done or not) while the owner
    // is there: it clears the busy state. A body that awaits its steps through
    // the scope ends at the first one after its owner went; one that holds
    // what it needs by value (a sign-out) runs to its end.
    template<typename Body>
    auto run(Body body, std::function<void()> settle = {}) const
    {
        using Outcome = typename std::invoke_result_t<Body>::value_type;
        static_assert(std::is_base_of_v<WorkflowOutcome, Outcome>);
        return runIn<Outcome>(token(), std::function<QCoro::Task<Outcome>()>(std::move(body)), std::move(settle));
    }

private:
    // Starts the task `start` gives and awaits it; once `ended` says so, its
    // end (value or failure) becomes `WorkflowCancelled`. `start` lives in
    // this frame until the task ended: a coroutine lambda's captures stay.
    template<typename Start, typename Ended>
    static std::invoke_result_t<Start> awaitIn(Token token, Start start, Ended ended)
    {
        using T = typename std::invoke_result_t<Start>::value_type;
        if (ended(token))
            throw WorkflowCancelled();
        std::exception_ptr failure;
        if constexpr (std::is_void_v<T>) {
            try {
                co_await start();
            } catch (...) {
                failure = std::current_exception();
            }
            if (ended(token))
                throw WorkflowCancelled();
            if (failure)
                std::rethrow_exception(failure);
        } else {
            std::optional<T> value;
            try {
                value.emplace(co_await start());
            } catch (...) {
                failure = std::current_exception();
            }
            if (ended(token))
                throw WorkflowCancelled();
            if (failure)
                std::rethrow_exception(failure);
            co_return std::move(*value);
        }
    }

    template<typename Start, typename Ended>
    static QCoro::Task<Attempt<typename std::invoke_result_t<Start>::value_type>> attemptIn(Token token, Start start,
                                                                                            Ended ended)
    {
        using T = typename std::invoke_result_t<Start>::value_type;
        Attempt<T> result;
        if (ended(token))
            throw WorkflowCancelled();
        bool cancelled = false;
        try {
            if constexpr (std::is_void_v<T>)
                co_await start();
            else
                result.m_value.emplace(co_await start());
        } catch (const WorkflowCancelled &) {
            // A step of the same scope inside it ended: so does this one.
            cancelled = true;
        } catch (...) {
            result.m_failure = std::current_exception();
        }
        if (cancelled || ended(token))
            throw WorkflowCancelled();
        co_return result;
    }

    template<typename Outcome>
    static QCoro::Task<Outcome> runIn(Token token, std::function<QCoro::Task<Outcome>()> body,
                                      std::function<void()> settle)
    {
        Outcome outcome;
        try {
            outcome = co_await body();
        } catch (const WorkflowCancelled &) {
            outcome = Outcome();
            static_cast<WorkflowOutcome &>(outcome) = WorkflowOutcome::cancelled();
        } catch (...) {
            outcome = Outcome();
            static_cast<WorkflowOutcome &>(outcome) = WorkflowOutcome::failed(std::current_exception());
        }
        if (settle && !token.ownerGone())
            settle();
        co_return outcome;
    }

    std::shared_ptr<State> m_state;
};

} // namespace corvane
