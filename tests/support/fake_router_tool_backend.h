#pragma once

#include "core/errors.h"
#include "features/tools/router_tool_workflow.h"

#include "support/scripted_steps.h"

#include <QStringList>

#include <functional>

namespace corvane::test {

// Records every command; the scripted one fails, and `during` runs inside a
// command (to let the sheet go midway).
class FakeRouterToolBackend : public ScriptedSteps, public RouterToolBackend
{
public:
    FakeRouterToolBackend()
    {
        failure = std::make_exception_ptr(StateError(QStringLiteral("لم يتم العثور على المستخدم المحدد.")));
    }

    QCoro::Task<void> generateVouchers(QString userName, QString templateName) override
    {
        return step(QStringLiteral("vouchers:") + userName + QLatin1Char('/') + templateName);
    }
    QCoro::Task<void> saveDatabase(QString fileName, bool overwrite) override
    {
        return step(QStringLiteral("backup:") + fileName + (overwrite ? QStringLiteral("/overwrite") : QString()));
    }
    QCoro::Task<void> generateReport(QString templateName, QString columns) override
    {
        return step(QStringLiteral("report:") + templateName + QLatin1Char('/') + columns);
    }
};

} // namespace corvane::test
