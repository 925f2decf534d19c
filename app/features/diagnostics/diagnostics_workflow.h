#pragma once

#include "core/diagnostics/app_diagnostics.h"
#include "core/lifetime_scope.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace corvane {

class ProviderContainer;

// What the diagnostics screen needs: this device's log and the active
// router connection. The application's backend works over the container;
// tests give a fake. Each step throws the failure that ends it.
class DiagnosticsBackend
{
public:
    virtual ~DiagnosticsBackend() = default;
    virtual QCoro::Task<QList<DiagnosticEntry>> loadRecent(int limit) = 0;
    virtual QCoro::Task<void> clear() = 0;
    // The active router's id (empty without one), and its connection tested:
    // the router's identity ("version", "board-name").
    virtual QString activeRouterId() const = 0;
    virtual QCoro::Task<QVariantMap> testConnection() = 0;
    // Adds an entry of the diagnostics category to the log (never fails).
    virtual void record(const QString &code, const QString &message, const QString &routerId,
                        DiagnosticSeverity severity, const QVariantMap &data) = 0;
    // Write the export files; each gives its path.
    virtual QCoro::Task<QString> exportReport(QVariantMap report) = 0;
    virtual QCoro::Task<QString> exportEvents() = 0;

    static std::shared_ptr<DiagnosticsBackend> of(ProviderContainer &container);
};

// The diagnostics screen's steps: reading and clearing the log, the manual
// connection test (recorded in the log however it ends, also after the
// screen went) and the two exports. `testing` while a test runs (`changed`
// on each change). The outcomes carry what the operator reads.
class DiagnosticsWorkflow : public QObject
{
    Q_OBJECT
public:
    explicit DiagnosticsWorkflow(std::shared_ptr<DiagnosticsBackend> backend, QObject *parent = nullptr);

    bool testing() const { return m_testing; }

    QCoro::Task<WorkflowResult<QList<DiagnosticEntry>>> loadRecent(int limit);
    // Asks `confirm` first; a "no" ends it as cancelled with nothing cleared.
    QCoro::Task<WorkflowOutcome> clear(std::function<QCoro::Task<bool>()> confirm);
    // Done or failed with the test's text ("نجح الاتصال خلال …", "فشل اختبار الاتصال: …").
    QCoro::Task<WorkflowOutcome> testConnection();
    QCoro::Task<WorkflowOutcome> exportReport(QVariantMap report);
    QCoro::Task<WorkflowOutcome> exportEvents();

Q_SIGNALS:
    void changed();

private:
    // Writes one export; the outcome names its path or what failed.
    QCoro::Task<WorkflowOutcome> exportFile(std::function<QCoro::Task<QString>(DiagnosticsBackend &backend)> write,
                                            QString saved, QString failed);

    std::shared_ptr<DiagnosticsBackend> m_backend;
    bool m_testing = false;
    LifetimeScope m_scope;
};

} // namespace corvane
