#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

namespace corvane {

// Runs `task` to its end without waiting for it (a screen action or a timer
// starting work). A failure never escapes: its message goes to `onError`.
void runDetached(QCoro::Task<void> task, std::function<void(const QString &message)> onError = {});

} // namespace corvane
