#include "core/detached_task.h"

#include "core/errors.h"

namespace corvane {

namespace {

QCoro::Task<void> guarded(QCoro::Task<void> task, std::function<void(const QString &)> onError)
{
    try {
        co_await std::move(task);
    } catch (const CorvaneError &error) {
        if (onError)
            onError(error.message());
    } catch (const std::exception &error) {
        if (onError)
            onError(QString::fromUtf8(error.what()));
    }
}

} // namespace

void runDetached(QCoro::Task<void> task, std::function<void(const QString &message)> onError)
{
    // A started QCoro task that nobody awaits runs on to its end by itself.
    [[maybe_unused]] auto running = guarded(std::move(task), std::move(onError));
}

} // namespace corvane
