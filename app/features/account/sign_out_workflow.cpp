/*
 * Signs this device out in a fixed order: the router connection, the account's session, then the
 * leftovers of deleted workspaces. An optional question comes first in a scope run of its own, and
 * the sign-out proper follows in a second run that owns the backend and lowers the busy flag
 * through its callback.
 */
#include "features/account/sign_out_workflow.h"

#include "core/app_controller.h"
#include "core/providers/providers.h"
#include "core/sync/sync_controller.h"

namespace corvane {

namespace {

class ContainerBackend : public SignOutBackend
{
public:
    explicit ContainerBackend(ProviderContainer &container)
        : m_app(container.read(appControllerProvider))
        , m_sync(container.read(syncControllerProvider))
    {}
    QCoro::Task<void> closeRouter() override { return m_app->disconnect(false); }
    QCoro::Task<void> signOutAccount() override { return m_sync->disconnect(true); }
    QCoro::Task<void> purgeDeletedWorkspaces(QStringList workspaceIds) override
    {
        return m_sync->purgeDeletedWorkspaces(std::move(workspaceIds));
    }

private:
    std::shared_ptr<AppController> m_app;
    std::shared_ptr<SyncController> m_sync;
};

} // namespace

std::shared_ptr<SignOutBackend> SignOutBackend::of(ProviderContainer &container)
{
    return std::make_shared<ContainerBackend>(container);
}

SignOutWorkflow::SignOutWorkflow(std::shared_ptr<SignOutBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{}

void SignOutWorkflow::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT changed();
}

QCoro::Task<WorkflowOutcome> SignOutWorkflow::signOut(QStringList deletedWorkspaces, Confirm confirm)
{
    // Without a question the sign-out starts at once. While the question is open m_busy stays
    // down, as it is raised after the yes.
    if (confirm) {
        const WorkflowOutcome asked = co_await m_scope.run([this, confirm]() -> QCoro::Task<WorkflowOutcome> {
            const bool yes = co_await m_scope.step([&] { return confirm(); });
            co_return yes ? WorkflowOutcome::done() : WorkflowOutcome::cancelled();
        });
        if (!asked.isDone())
            co_return asked;
    }
    setBusy(true);
    // The steps hold the backend, not this: they finish after the screen went.
    const WorkflowOutcome outcome = co_await m_scope.run(
        [backend = m_backend, deletedWorkspaces]() -> QCoro::Task<WorkflowOutcome> {
            // The calls run strictly one after another. One that throws leaves the body, so the
            // later ones do not start: a failure to close the router leaves the session as it is.
            co_await backend->closeRouter();
            co_await backend->signOutAccount();
            // An ordinary sign-out passes no workspaces, and then the purge is not called at all.
            if (!deletedWorkspaces.isEmpty())
                co_await backend->purgeDeletedWorkspaces(deletedWorkspaces);
            co_return WorkflowOutcome::done();
        },
        [this] { setBusy(false); });
    co_return outcome;
}

} // namespace corvane
