#include "core/detached_task.h"

#include "core/diagnostics/app_diagnostics.h"
#include "core/failure_messages.h"
#include "core/lifetime_scope.h"

namespace corvane {

namespace {

QCoro::Task<void> guarded(QCoro::Task<void> task, std::function<void(const QString &)> onError)
{
    std::exception_ptr error;
    try {
        co_await task;
    } catch (const WorkflowCancelled &) {
        // The task's owner went or ended it: nothing failed.
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (!error)
        co_return;
    const Failure failure = failureOf(error);
    QVariantMap data;
    if (!failure.code.isEmpty())
        data.insert(QStringLiteral("code"), failure.code);
    AppDiagnostics::instance().record(QStringLiteral("task"), QStringLiteral("TASK-FAILED"), failure.message, QString(),
                                      DiagnosticSeverity::warning, data);
    if (onError)
        onError(failureText(failure));
}

} // namespace

void runDetached(QCoro::Task<void> task, std::function<void(const QString &message)> onError)
{
    // A started QCoro task that nobody awaits runs on to its end by itself;
    // this is the one place that lets one go.
    [[maybe_unused]] auto running = guarded(std::move(task), std::move(onError));
}

} // namespace corvane
