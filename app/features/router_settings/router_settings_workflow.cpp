/*
 * Runs reads and writes of a router settings menu as coroutine steps a screen can await, with a
 * flag for each kind and one shared signal. The flag goes up and is announced first; then the
 * scope runs the step, and the closing lambda lowers the flag. The backend does the router work
 * through the provider container.
 */
#include "features/router_settings/router_settings_workflow.h"

#include "features/router_settings/router_settings_forms.h"

namespace corvane {

namespace {

class ContainerBackend : public RouterSettingsBackend
{
public:
    explicit ContainerBackend(ProviderContainer &container)
        : m_container(container)
    {}
    QCoro::Task<QVariantMap> read(QString menu) override { return readRouterSettings(m_container, std::move(menu)); }
    QCoro::Task<void> write(QString command, QVariantMap params) override
    {
        return runRouterCommand(m_container, std::move(command), std::move(params));
    }

private:
    // Held by reference: sharing the backend does not keep the container alive, so the container
    // must outlive it.
    ProviderContainer &m_container;
};

} // namespace

std::shared_ptr<RouterSettingsBackend> RouterSettingsBackend::of(ProviderContainer &container)
{
    return std::make_shared<ContainerBackend>(container);
}

RouterSettingsWorkflow::RouterSettingsWorkflow(std::shared_ptr<RouterSettingsBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{}

QCoro::Task<WorkflowResult<QVariantMap>> RouterSettingsWorkflow::read(QString menu)
{
    m_loading = true;
    Q_EMIT changed();
    return m_scope.run(
        [this, menu]() -> QCoro::Task<WorkflowResult<QVariantMap>> {
            QVariantMap row = co_await m_scope.step([&] { return m_backend->read(menu); });
            co_return WorkflowResult<QVariantMap>(WorkflowOutcome::done(), std::move(row));
        },
        [this] {
            m_loading = false;
            Q_EMIT changed();
        });
}

QCoro::Task<WorkflowOutcome> RouterSettingsWorkflow::write(QString command, QVariantMap params)
{
    // Checked before the flag is raised, so a refused call emits nothing and cannot lower the flag
    // of the write still running.
    if (m_saving)
        co_return WorkflowOutcome::refused({});
    m_saving = true;
    Q_EMIT changed();
    co_return co_await m_scope.run(
        [this, command, params]() -> QCoro::Task<WorkflowOutcome> {
            co_await m_scope.step([&] { return m_backend->write(command, params); });
            co_return WorkflowOutcome::done();
        },
        [this] {
            m_saving = false;
            Q_EMIT changed();
        });
}

} // namespace corvane
