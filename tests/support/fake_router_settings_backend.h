#pragma once

#include "core/errors.h"
#include "features/router_settings/router_settings_workflow.h"

#include <QStringList>

#include <functional>

namespace corvane::test {

// Records every step and answers a read with `row`; the scripted step fails
// as without a connection, and `during` runs inside a step (to let the
// screen go midway).
class FakeRouterSettingsBackend : public RouterSettingsBackend
{
public:
    QStringList calls;
    QVariantMap row;
    QString failingStep;
    std::function<void(const QString &)> during;

    QCoro::Task<QVariantMap> read(QString menu) override
    {
        step(QStringLiteral("read:") + menu);
        co_return QVariantMap(row);
    }
    QCoro::Task<void> write(QString command, QVariantMap params) override
    {
        QStringList keys = params.keys();
        keys.sort();
        step(QStringLiteral("write:") + command + QLatin1Char(' ') + keys.join(QLatin1Char(',')));
        co_return;
    }

private:
    void step(const QString &name)
    {
        calls.append(name);
        if (during)
            during(name);
        if (name.startsWith(failingStep) && !failingStep.isEmpty())
            throw StateError(QStringLiteral("لا يوجد اتصال نشط."));
    }
};

} // namespace corvane::test
