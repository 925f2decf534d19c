/*
 * Runs the two steps of a password recovery, asking for the code and then setting the new
 * password, and turns each into an outcome for the screen. Both pass through flow(), which refuses
 * a step while another is busy and signals changed() as the busy flag flips. Inside, the backend
 * is called through the scope's attempt, so a thrown failure comes back as a value that
 * stepFailure() puts into words. The codeSent and passwordReset flags are set once the backend
 * call has succeeded.
 */
#include "features/account/password_recovery_workflow.h"

#include "core/errors.h"
#include "features/account/password_recovery_service.h"

namespace corvane {

namespace {

class ServiceBackend : public PasswordRecoveryBackend
{
public:
    explicit ServiceBackend(std::shared_ptr<PasswordRecoveryService> service)
        : m_service(std::move(service))
    {}
    QCoro::Task<void> requestCode(QString email) override { return m_service->requestCode(std::move(email)); }
    QCoro::Task<void> resetPassword(QString code, QString newPassword) override
    {
        return m_service->resetPassword(std::move(code), std::move(newPassword));
    }

private:
    std::shared_ptr<PasswordRecoveryService> m_service;
};

} // namespace

std::shared_ptr<PasswordRecoveryBackend> PasswordRecoveryBackend::of(std::shared_ptr<PasswordRecoveryService> service)
{
    return std::make_shared<ServiceBackend>(std::move(service));
}

PasswordRecoveryWorkflow::PasswordRecoveryWorkflow(std::shared_ptr<PasswordRecoveryBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{}

QString PasswordRecoveryWorkflow::stepFailure(std::exception_ptr failure)
{
    // The exception has to be rethrown to learn its type, so the pointer must hold one: rethrowing
    // a null pointer is undefined. Failures other than a CloudException get the general text,
    // without their technical wording.
    try {
        std::rethrow_exception(failure);
    } catch (const CloudException &error) {
        return QStringLiteral("تعذرت الاستعادة: ") + error.message();
    } catch (...) {
        return QStringLiteral("تعذرت العملية. تحقق من الاتصال والبيانات ثم أعد المحاولة.");
    }
}

QCoro::Task<WorkflowOutcome> PasswordRecoveryWorkflow::flow(std::function<QCoro::Task<WorkflowOutcome>()> body)
{
    // No co_await stands between this test and setting the flag, so two quick clicks cannot both
    // get through.
    if (m_busy)
        co_return WorkflowOutcome::cancelled();
    m_busy = true;
    Q_EMIT changed();
    // The flag is cleared in the callback handed to the scope; the code after the co_await touches
    // no member.
    const WorkflowOutcome outcome = co_await m_scope.run(std::move(body), [this] {
        m_busy = false;
        Q_EMIT changed();
    });
    co_return outcome;
}

QCoro::Task<WorkflowOutcome> PasswordRecoveryWorkflow::requestCode(QString email)
{
    return flow([this, email]() -> QCoro::Task<WorkflowOutcome> {
        // The service stays while its step runs, also when the page went meanwhile.
        const std::shared_ptr<PasswordRecoveryBackend> backend = m_backend;
        const Attempt<void> sent = co_await m_scope.attempt([&] { return backend->requestCode(email); });
        if (!sent)
            co_return WorkflowOutcome::failed(stepFailure(sent.failure()), failureOf(sent.failure()));
        // Nothing here sets this back: when a repeated request fails, the flag keeps the true of
        // the earlier one.
        m_codeSent = true;
        // The text says "if the address is registered", so it does not tell whether an account
        // exists.
        co_return WorkflowOutcome::done(
            QStringLiteral("إذا كان البريد مسجلًا فستصلك رسالة الاستعادة. أدخل الرمز الموجود فيها."));
    });
}

QCoro::Task<WorkflowOutcome> PasswordRecoveryWorkflow::resetPassword(QString code, QString newPassword)
{
    return flow([this, code, newPassword]() -> QCoro::Task<WorkflowOutcome> {
        const std::shared_ptr<PasswordRecoveryBackend> backend = m_backend;
        const Attempt<void> reset = co_await m_scope.attempt([&] { return backend->resetPassword(code, newPassword); });
        if (!reset)
            co_return WorkflowOutcome::failed(stepFailure(reset.failure()), failureOf(reset.failure()));
        m_passwordReset = true;
        co_return WorkflowOutcome::done();
    });
}

} // namespace corvane
