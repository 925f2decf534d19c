#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

namespace corvane {

// Runs `task` to its end without waiting for it: the one way to start a
// coroutine nobody awaits (a screen action, a timer, a signal starting work).
// A failure never escapes: it is recorded in the diagnostics log (category
// "task", code "TASK-FAILED", the failure's own code in its data), and its operator text (core/failure_messages.h,
// general wording) goes to `onError` when one is given. A task its lifetime
// scope ended (`WorkflowCancelled`) ends without a word.
void runDetached(QCoro::Task<void> task, std::function<void(const QString &message)> onError = {});

} // namespace corvane
