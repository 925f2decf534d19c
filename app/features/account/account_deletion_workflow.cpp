/*
 * Runs the account deletion for a screen, one step at a time, and turns what each step throws into
 * an outcome. The public steps wrap their work in a function and hand it to `flow`, which holds
 * the busy mark around it. A step calls the backend through `m_scope`, then records its progress
 * in the members the screen reads. The backend used by the application passes each call on to the
 * deletion service.
 */
#include "features/account/account_deletion_workflow.h"

#include "features/account/account_deletion_service.h"
#include "features/account/account_service.h"

namespace corvane {

namespace {

// Shares ownership of the service, so the service lives at least as long as this backend. The
// calls return the service's own tasks, and failures pass through unchanged.
class ServiceBackend : public AccountDeletionBackend
{
public:
    explicit ServiceBackend(std::shared_ptr<AccountDeletionService> service)
        : m_service(std::move(service))
    {}
    QCoro::Task<void> requestCode(QString password) override { return m_service->requestCode(std::move(password)); }
    QCoro::Task<QJsonObject> verify(QString code) override { return m_service->verify(std::move(code)); }
    QCoro::Task<void> deleteAccount(QString typedEmail) override
    {
        return m_service->deleteAccount(std::move(typedEmail));
    }

private:
    std::shared_ptr<AccountDeletionService> m_service;
};

// A failed step in the account's words.
WorkflowOutcome failedStep(std::exception_ptr failure)
{
    // The text comes from the account's wording instead of the general failure table, while the
    // failure itself is still attached.
    return WorkflowOutcome::failed(accountError(failure), failureOf(failure));
}

} // namespace

std::shared_ptr<AccountDeletionBackend> AccountDeletionBackend::of(std::shared_ptr<AccountDeletionService> service)
{
    return std::make_shared<ServiceBackend>(std::move(service));
}

AccountDeletionWorkflow::AccountDeletionWorkflow(std::shared_ptr<AccountDeletionBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{}

// Forgets the preview and the sent code, but not `m_deleted`, which nothing sets back.
void AccountDeletionWorkflow::restart()
{
    if (m_busy)
        return;
    m_preview.reset();
    m_codeSent = false;
    Q_EMIT changed();
}

QCoro::Task<WorkflowOutcome> AccountDeletionWorkflow::flow(Step step)
{
    // Answered as cancelled, which has no text, so a second press during a step shows the operator
    // nothing.
    if (m_busy)
        co_return WorkflowOutcome::cancelled();
    // Set before the first suspension, so a call arriving while the step waits already sees it.
    m_busy = true;
    Q_EMIT changed();
    // The backend stays while its step runs, also when the page went meanwhile.
    const WorkflowOutcome outcome = co_await m_scope.run([step, backend = m_backend] { return step(backend); },
                                                         [this] {
                                                             // Until this runs, further steps are turned away.
                                                             // Its changed() also announces what the step stored,
                                                             // which is why the steps emit no signal themselves.
                                                             m_busy = false;
                                                             Q_EMIT changed();
                                                         });
    co_return outcome;
}

QCoro::Task<WorkflowOutcome> AccountDeletionWorkflow::requestCode(QString password)
{
    // The password is captured by value, because this method is no coroutine and its parameter is
    // gone once the task is returned.
    return flow([this, password](std::shared_ptr<AccountDeletionBackend> backend) -> QCoro::Task<WorkflowOutcome> {
        const Attempt<void> sent = co_await m_scope.attempt([&] { return backend->requestCode(password); });
        if (!sent)
            co_return failedStep(sent.failure());
        // A new code starts the verification over, so a preview from an earlier one no longer
        // counts.
        m_preview.reset();
        m_codeSent = true;
        co_return WorkflowOutcome::done(
            QStringLiteral("أُرسل رمز التحقق إلى بريد حسابك. صلاحية خطوة الحذف بعد التحقق خمس دقائق."));
    });
}

QCoro::Task<WorkflowOutcome> AccountDeletionWorkflow::verify(QString code)
{
    return flow([this, code](std::shared_ptr<AccountDeletionBackend> backend) -> QCoro::Task<WorkflowOutcome> {
        Attempt<QJsonObject> preview = co_await m_scope.attempt([&] { return backend->verify(code); });
        if (!preview)
            co_return failedStep(preview.failure());
        // Stored only on success; a rejected code leaves the members as they were.
        m_preview = std::move(preview).value();
        co_return WorkflowOutcome::done();
    });
}

QCoro::Task<WorkflowOutcome> AccountDeletionWorkflow::deleteAccount(QString typedEmail)
{
    return flow([this, typedEmail](std::shared_ptr<AccountDeletionBackend> backend) -> QCoro::Task<WorkflowOutcome> {
        const Attempt<void> gone = co_await m_scope.attempt([&] { return backend->deleteAccount(typedEmail); });
        if (!gone)
            co_return failedStep(gone.failure());
        // Reached only when the backend finished without throwing.
        m_deleted = true;
        co_return WorkflowOutcome::done();
    });
}

} // namespace corvane
