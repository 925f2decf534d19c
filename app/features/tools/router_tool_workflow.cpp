/*
 * Wraps the tool commands in outcomes that a sheet can await. Each public method binds its
 * arguments into a function over the backend; runCommand raises the busy flag and runs that
 * function as a step of the lifetime scope. The application's backend only forwards to the free
 * functions with its container.
 */
#include "features/tools/router_tool_workflow.h"

#include "features/tools/router_tool_commands.h"

namespace corvane {

namespace {

class ContainerBackend : public RouterToolBackend
{
public:
    explicit ContainerBackend(ProviderContainer &container)
        : m_container(container)
    {}
    QCoro::Task<void> generateVouchers(QString userName, QString templateName) override
    {
        return router_tools::generateVouchers(m_container, std::move(userName), std::move(templateName));
    }
    QCoro::Task<void> saveDatabase(QString fileName, bool overwrite) override
    {
        return router_tools::saveDatabase(m_container, std::move(fileName), overwrite);
    }
    QCoro::Task<void> generateReport(QString templateName, QString columns) override
    {
        return router_tools::generateReport(m_container, std::move(templateName), std::move(columns));
    }

private:
    // Held by reference, so the container must outlive the backend and its use by a running
    // command.
    ProviderContainer &m_container;
};

} // namespace

std::shared_ptr<RouterToolBackend> RouterToolBackend::of(ProviderContainer &container)
{
    return std::make_shared<ContainerBackend>(container);
}

RouterToolWorkflow::RouterToolWorkflow(std::shared_ptr<RouterToolBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{}

QCoro::Task<WorkflowOutcome> RouterToolWorkflow::generateVouchers(QString userName, QString templateName)
{
    // The arguments are captured by value, so the function does not depend on this method's
    // parameters still existing when it is called.
    return runCommand([userName, templateName](std::shared_ptr<RouterToolBackend> backend) {
        return backend->generateVouchers(userName, templateName);
    });
}

QCoro::Task<WorkflowOutcome> RouterToolWorkflow::saveDatabase(QString fileName, bool overwrite)
{
    return runCommand([fileName, overwrite](std::shared_ptr<RouterToolBackend> backend) {
        return backend->saveDatabase(fileName, overwrite);
    });
}

QCoro::Task<WorkflowOutcome> RouterToolWorkflow::generateReport(QString templateName, QString columns)
{
    return runCommand([templateName, columns](std::shared_ptr<RouterToolBackend> backend) {
        return backend->generateReport(templateName, columns);
    });
}

QCoro::Task<WorkflowOutcome>
RouterToolWorkflow::runCommand(std::function<QCoro::Task<void>(std::shared_ptr<RouterToolBackend> backend)> send)
{
    // This method is not itself a coroutine: the flag and the signal go out before the task is
    // returned to the caller.
    m_busy = true;
    Q_EMIT changed();
    return m_scope.run(
        [this, send = std::move(send)]() -> QCoro::Task<WorkflowOutcome> {
            // The step holds the backend: the command runs on after a sheet that went.
            co_await m_scope.step([&send, backend = m_backend] { return send(backend); });
            // Reached only when the awaited step did not throw, so a done outcome means the
            // command ended without a failure.
            co_return WorkflowOutcome::done();
        },
        [this] {
            // The flag drops before the signal, so a slot that reads busy() gets the new value.
            m_busy = false;
            Q_EMIT changed();
        });
}

} // namespace corvane
