#pragma once

#include "core/errors.h"
#include "features/diagnostics/diagnostics_workflow.h"

#include "support/scripted_steps.h"

#include <QStringList>

#include <functional>

namespace corvane::test {

// A log in memory and a router that answers the test. Records every step and
// every entry written; the scripted step fails, and `during` runs inside a
// step (to let the screen go midway).
class FakeDiagnosticsBackend : public ScriptedSteps, public DiagnosticsBackend
{
public:
    // The codes recorded, each with its router id.
    QStringList recorded;
    FakeDiagnosticsBackend() { failure = std::make_exception_ptr(StateError(QStringLiteral("لا يوجد اتصال نشط."))); }

    QCoro::Task<QList<DiagnosticEntry>> loadRecent(int limit) override
    {
        take(QStringLiteral("load:%1").arg(limit));
        DiagnosticEntry entry;
        entry.id = QStringLiteral("e1");
        co_return QList<DiagnosticEntry>{entry};
    }
    QCoro::Task<void> clear() override
    {
        take(QStringLiteral("clear"));
        co_return;
    }
    QString activeRouterId() const override { return QStringLiteral("r1"); }
    QCoro::Task<QVariantMap> testConnection() override
    {
        take(QStringLiteral("test"));
        co_return QVariantMap{{"version", "7.14"}, {"board-name", "hAP"}};
    }
    void record(const QString &code, const QString &, const QString &routerId, DiagnosticSeverity,
                const QVariantMap &) override
    {
        recorded.append(code + QLatin1Char('@') + routerId);
    }
    QCoro::Task<QString> exportReport(QVariantMap) override
    {
        take(QStringLiteral("report"));
        co_return QStringLiteral("/tmp/report.json");
    }
    QCoro::Task<QString> exportEvents() override
    {
        take(QStringLiteral("events"));
        co_return QStringLiteral("/tmp/events.jsonl");
    }

private:
    void step(const QString &name)
    {
        calls.append(name);
        if (during)
            during(name);
        if (name == failingStep)
            throw StateError(QStringLiteral("لا يوجد اتصال نشط."));
    }
};

} // namespace corvane::test
