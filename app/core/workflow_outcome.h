#pragma once

#include "core/failure_messages.h"

#include <QString>

#include <exception>
#include <optional>

namespace corvane {

// How a workflow ended, for its screen to show: every workflow returns this
// (or a type that adds what it made, `WorkflowResult`), never throws.
struct WorkflowOutcome
{
    enum class Kind {
        done,      // it went through
        partial,   // some steps went through; `text` says what did not
        refused,   // a precondition stopped it before anything changed
        failed,    // a step failed; what the steps before did stays
        cancelled, // the operator cancelled or went away: nothing to tell
    };
    Kind kind = Kind::done;
    // What the operator reads; empty when there is nothing to tell.
    QString text{};
    // The failure behind `failed` (and a `partial` that ended in one).
    std::optional<Failure> failure{};
    // How long the notice stays.
    int noticeMs = 4000;

    static WorkflowOutcome done(QString text = {}, int noticeMs = 4000);
    static WorkflowOutcome partial(QString text, std::optional<Failure> failure = std::nullopt);
    static WorkflowOutcome refused(QString text, int noticeMs = 4000);
    // The failure with the failure table's text.
    static WorkflowOutcome failed(std::exception_ptr error, FailureContext context = FailureContext::general);
    // A failure the step words itself.
    static WorkflowOutcome failed(QString text, std::optional<Failure> failure = std::nullopt);
    static WorkflowOutcome cancelled();

    bool isDone() const { return kind == Kind::done; }
    bool isCancelled() const { return kind == Kind::cancelled; }
    // Shown in the error tone: it failed or was refused.
    bool isFailure() const { return kind == Kind::failed || kind == Kind::refused; }
};

// An outcome with what the workflow made (a backup, a batch of cards ...).
template<typename T>
struct WorkflowResult : WorkflowOutcome
{
    WorkflowResult() = default;
    WorkflowResult(WorkflowOutcome outcome, T made = T())
        : WorkflowOutcome(std::move(outcome))
        , value(std::move(made))
    {}
    T value{};
};

} // namespace corvane
