/*
 * Runs the diagnostics screen's operations against a replaceable backend and turns each result
 * into an outcome, with text for the operator where there is something to say. Calls go through a
 * lifetime scope that wraps the backend work in steps. The production backend forwards log work to
 * the diagnostics service and the connection test to the active router's client. The test times
 * itself and writes its own log entry, while the two exports share one routine and differ in the
 * write call and the texts.
 */
#include "features/diagnostics/diagnostics_workflow.h"

#include "core/app_controller.h"
#include "core/errors.h"
#include "core/presentation/display_text.h"
#include "core/providers/providers.h"

#include <QElapsedTimer>

namespace corvane {

namespace {

// The diagnostics service is read once and held, while the app controller is read again on each
// call, so a controller replaced in the container is picked up by the next call. The container is
// held by reference and must outlive this object.
class ContainerBackend : public DiagnosticsBackend
{
public:
    explicit ContainerBackend(ProviderContainer &container)
        : m_container(container)
        , m_diagnostics(container.read(diagnosticsProvider))
    {}
    QCoro::Task<QList<DiagnosticEntry>> loadRecent(int limit) override { return m_diagnostics->loadRecent(limit); }
    QCoro::Task<void> clear() override { return m_diagnostics->clear(); }
    QString activeRouterId() const override
    {
        const auto app = m_container.read(appControllerProvider);
        return app ? app->activeRouterId().value_or(QString()) : QString();
    }
    // As this is a coroutine, the throw for a missing controller travels in the task and surfaces
    // where testAndRecord awaits it, so it is logged like a failed connection.
    QCoro::Task<QVariantMap> testConnection() override
    {
        const auto app = m_container.read(appControllerProvider);
        if (!app)
            throw noActiveConnection();
        // The local shared pointer lives in the coroutine frame and keeps the client alive until
        // the test ends, even if the active router changes meanwhile.
        const std::shared_ptr<RouterOsClient> client = app->requireActiveClient();
        co_return co_await client->testConnection();
    }
    void record(const QString &code, const QString &message, const QString &routerId, DiagnosticSeverity severity,
                const QVariantMap &data) override
    {
        m_diagnostics->record(QStringLiteral("diagnostics"), code, message, routerId, severity, data);
    }
    QCoro::Task<QString> exportReport(QVariantMap report) override { return m_diagnostics->exportReport(report); }
    QCoro::Task<QString> exportEvents() override { return m_diagnostics->exportEventsJsonl(); }

private:
    ProviderContainer &m_container;
    std::shared_ptr<AppDiagnostics> m_diagnostics;
};

// Tests the connection and records how it went; it holds the backend, so a
// test whose screen went is still recorded.
QCoro::Task<WorkflowOutcome> testAndRecord(std::shared_ptr<DiagnosticsBackend> backend)
{
    // Read before the wait, so the entry names the router that was active when the test began, not
    // one chosen while it ran.
    const QString routerId = backend->activeRouterId();
    QElapsedTimer watch;
    watch.start();
    QVariantMap info;
    std::exception_ptr failure;
    try {
        info = co_await backend->testConnection();
    } catch (...) {
        // Only stored here: the clock is read right after the block, so success and failure are
        // timed the same way.
        failure = std::current_exception();
    }
    const qint64 elapsed = watch.elapsed();
    if (failure) {
        const QString text = failureText(failure);
        backend->record(QStringLiteral("DIAG-CONNECTION-FAILED"), QStringLiteral("فشل اختبار الاتصال اليدوي: ") + text,
                        routerId, DiagnosticSeverity::error, {{QStringLiteral("latencyMs"), elapsed}});
        co_return WorkflowOutcome::failed(QStringLiteral("فشل اختبار الاتصال: ") + text, failureOf(failure));
    }
    // A key absent from the reply becomes an empty string, so a successful entry has the same
    // three data fields whatever the router answered.
    backend->record(QStringLiteral("DIAG-CONNECTION-OK"), QStringLiteral("نجح اختبار الاتصال اليدوي."), routerId,
                    DiagnosticSeverity::info,
                    {{QStringLiteral("latencyMs"), elapsed},
                     {QStringLiteral("version"), info.value(QStringLiteral("version")).toString()},
                     {QStringLiteral("boardName"), info.value(QStringLiteral("board-name")).toString()}});
    // The full stop goes with the unit: outside the run, it would stand at
    // the line's far end against the number (".58 ms").
    co_return WorkflowOutcome::done(QStringLiteral("نجح الاتصال خلال ") +
                                    quantityText(QString::number(elapsed) + QStringLiteral(" ms.")));
}

} // namespace

std::shared_ptr<DiagnosticsBackend> DiagnosticsBackend::of(ProviderContainer &container)
{
    return std::make_shared<ContainerBackend>(container);
}

DiagnosticsWorkflow::DiagnosticsWorkflow(std::shared_ptr<DiagnosticsBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{}

QCoro::Task<WorkflowResult<QList<DiagnosticEntry>>> DiagnosticsWorkflow::loadRecent(int limit)
{
    return m_scope.run([this, limit]() -> QCoro::Task<WorkflowResult<QList<DiagnosticEntry>>> {
        // The callable takes its own share of the backend, so the call does not reach it through
        // the workflow's member.
        QList<DiagnosticEntry> entries =
            co_await m_scope.step([backend = m_backend, limit] { return backend->loadRecent(limit); });
        co_return WorkflowResult<QList<DiagnosticEntry>>(WorkflowOutcome::done(), std::move(entries));
    });
}

QCoro::Task<WorkflowOutcome> DiagnosticsWorkflow::clear(std::function<QCoro::Task<bool>()> confirm)
{
    return m_scope.run([this, confirm = std::move(confirm)]() -> QCoro::Task<WorkflowOutcome> {
        if (!co_await m_scope.step([&] { return confirm(); }))
            co_return WorkflowOutcome::cancelled();
        co_await m_scope.step([backend = m_backend] { return backend->clear(); });
        co_return WorkflowOutcome::done();
    });
}

// A plain function, not a coroutine: the flag is set and `changed` is emitted during the call
// itself, before the caller awaits the returned task. The second callable given to the scope
// undoes both.
QCoro::Task<WorkflowOutcome> DiagnosticsWorkflow::testConnection()
{
    m_testing = true;
    Q_EMIT changed();
    return m_scope.run(
        [this]() -> QCoro::Task<WorkflowOutcome> {
            co_return co_await m_scope.step([backend = m_backend] { return testAndRecord(backend); });
        },
        [this] {
            m_testing = false;
            Q_EMIT changed();
        });
}

QCoro::Task<WorkflowOutcome> DiagnosticsWorkflow::exportReport(QVariantMap report)
{
    return exportFile([report](DiagnosticsBackend &backend) { return backend.exportReport(report); },
                      QStringLiteral("تم حفظ تقرير التشخيص في:\n"), QStringLiteral("تعذر تصدير تقرير التشخيص: "));
}

QCoro::Task<WorkflowOutcome> DiagnosticsWorkflow::exportEvents()
{
    return exportFile([](DiagnosticsBackend &backend) { return backend.exportEvents(); },
                      QStringLiteral("تم حفظ سجل الأحداث في:\n"), QStringLiteral("تعذر تصدير سجل الأحداث: "));
}

QCoro::Task<WorkflowOutcome>
DiagnosticsWorkflow::exportFile(std::function<QCoro::Task<QString>(DiagnosticsBackend &backend)> write, QString saved,
                                QString failed)
{
    return m_scope.run([this, write = std::move(write), saved, failed]() -> QCoro::Task<WorkflowOutcome> {
        // `attempt` hands a failure back as a value, so it can be put behind the export's own
        // prefix. On success the path is wrapped as a left-to-right run to read correctly after
        // the Arabic text.
        const Attempt<QString> path =
            co_await m_scope.attempt([&write, backend = m_backend] { return write(*backend); });
        if (!path)
            co_return WorkflowOutcome::failed(failed + path.failureText(), failureOf(path.failure()));
        co_return WorkflowOutcome::done(saved + leftToRightRun(*path));
    });
}

} // namespace corvane
