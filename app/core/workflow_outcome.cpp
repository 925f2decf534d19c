/*
 * Builds the outcomes that workflows return, each factory setting its kind and leaving the fields
 * it is not given at their defaults.
 */
#include "core/workflow_outcome.h"

namespace corvane {

WorkflowOutcome WorkflowOutcome::done(QString text, int noticeMs)
{
    return {Kind::done, std::move(text), std::nullopt, noticeMs};
}

WorkflowOutcome WorkflowOutcome::partial(QString text, std::optional<Failure> failure)
{
    return {Kind::partial, std::move(text), std::move(failure)};
}

WorkflowOutcome WorkflowOutcome::refused(QString text, int noticeMs)
{
    return {Kind::refused, std::move(text), std::nullopt, noticeMs};
}

WorkflowOutcome WorkflowOutcome::failed(std::exception_ptr error, FailureContext context)
{
    Failure failure = failureOf(error);
    // Worded while `failure` is still whole, as the next line moves it into the result.
    QString text = failureText(failure, context);
    return {Kind::failed, std::move(text), std::move(failure)};
}

WorkflowOutcome WorkflowOutcome::failed(QString text, std::optional<Failure> failure)
{
    return {Kind::failed, std::move(text), std::move(failure)};
}

WorkflowOutcome WorkflowOutcome::cancelled()
{
    // No text and a notice time of 0, since there is nothing to show.
    return {Kind::cancelled, {}, std::nullopt, 0};
}

} // namespace corvane
