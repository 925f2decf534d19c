#pragma once

#include "core/errors.h"

#include <QCoroTask>
#include <QStringList>

#include <exception>
#include <functional>

namespace corvane::test {

// The script of a fake backend: every step it takes is recorded in `calls`;
// `during` runs inside a step (to start another or close the screen midway),
// and the step named `failingStep` then throws `failure`.
struct ScriptedSteps
{
    QStringList calls;
    QString failingStep;
    std::exception_ptr failure = std::make_exception_ptr(StateError(QStringLiteral("تعذر الاتصال بالخادم.")));
    std::function<void(const QString &)> during;

    void take(const QString &name)
    {
        calls.append(name);
        if (during)
            during(name);
        if (name == failingStep)
            std::rethrow_exception(failure);
    }
    QCoro::Task<void> step(QString name)
    {
        take(name);
        co_return;
    }
};

} // namespace corvane::test
