/*
 * Reads the audit events through a backend and turns each one into its presented form for the
 * screen. A reload raises the loading flag, signals, awaits the backend, then replaces the events
 * and the failure together and signals again. Overlapping reloads share a generation counter,
 * which decides whose result is kept.
 */
#include "features/account/audit_log_workflow.h"

#include "core/sync/sync_controller.h"

namespace corvane {

namespace {

class ControllerBackend : public AuditLogBackend
{
public:
    explicit ControllerBackend(std::shared_ptr<SyncController> controller)
        : m_controller(std::move(controller))
    {}
    QCoro::Task<QList<QJsonObject>> auditEvents() override { return m_controller->auditEvents(); }

private:
    std::shared_ptr<SyncController> m_controller;
};

} // namespace

std::shared_ptr<AuditLogBackend> AuditLogBackend::of(std::shared_ptr<SyncController> controller)
{
    return std::make_shared<ControllerBackend>(std::move(controller));
}

AuditLogWorkflow::AuditLogWorkflow(std::shared_ptr<AuditLogBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{}

QCoro::Task<void> AuditLogWorkflow::reload()
{
    // Ends quietly when the screen went meanwhile.
    co_await m_scope.run([this]() -> QCoro::Task<WorkflowOutcome> {
        // On a fresh object two overlapping reloads take 1 and 2. When the first resumes it finds
        // 2 and leaves the loading flag, too, to the second.
        const int generation = ++m_generation;
        m_loading = true;
        Q_EMIT changed();
        // The local copy keeps the backend alive for the whole await.
        const std::shared_ptr<AuditLogBackend> backend = m_backend;
        const Attempt<QList<QJsonObject>> loaded = co_await m_scope.attempt([&] { return backend->auditEvents(); });
        // A late earlier reading is never shown.
        if (generation != m_generation)
            co_return WorkflowOutcome::cancelled();
        m_loading = false;
        m_failure.reset();
        // Emptied on failure as well, so a failure is not shown beside events of an earlier
        // reading.
        m_events.clear();
        if (loaded) {
            for (const QJsonObject &event : *loaded)
                m_events.append(AuditEventPresenter::fromMap(event));
        } else {
            m_failure = loaded.failureText();
        }
        Q_EMIT changed();
        co_return WorkflowOutcome::done();
    });
}

} // namespace corvane
