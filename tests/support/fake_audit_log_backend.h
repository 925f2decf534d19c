#pragma once

#include "core/errors.h"
#include "features/account/audit_log_workflow.h"

#include <functional>
#include <optional>

namespace corvane::test {

// Gives its events, or fails while `failing`; `during` runs inside a reading
// (to start another or close the screen midway).
class FakeAuditLogBackend : public AuditLogBackend
{
public:
    QList<QJsonObject> events;
    bool failing = false;
    int readings = 0;
    std::function<void(int reading)> during;

    QCoro::Task<QList<QJsonObject>> auditEvents() override
    {
        const int reading = ++readings;
        const QList<QJsonObject> given = events;
        const bool fails = failing;
        if (during)
            during(reading);
        if (fails)
            throw StateError(QStringLiteral("تعذر الاتصال بالخادم."));
        co_return given;
    }
};

} // namespace corvane::test
