/*
 * Runs signing in as coroutines whose exceptions end as workflow outcomes the page can show. The
 * workflow talks to an AccountSignInBackend, and the one built here forwards to the sync
 * controller and the biometric service. A sign-in goes through submit, which yields a challenge
 * id, and then completeVerification with that id and the code; unlockWithBiometrics opens a stored
 * session instead. A flag each for a running resend and a running unlock turns away a second call,
 * and a callback given to m_scope clears it.
 */
#include "features/account/account_sign_in_workflow.h"

#include "core/sync/sync_cloud.h"
#include "core/sync/sync_controller.h"
#include "features/account/biometric_auth_service.h"

namespace corvane {

namespace {

// Shares ownership of both services, so they live as long as a workflow or a running step holds
// this backend. Where a method only returns the service's task, exceptions reach whoever awaits
// that task.
class ContainerBackend : public AccountSignInBackend
{
public:
    ContainerBackend(std::shared_ptr<SyncController> sync, std::shared_ptr<BiometricAuthService> biometric)
        : m_sync(std::move(sync))
        , m_biometric(std::move(biometric))
    {}

    QCoro::Task<std::optional<QString>> createAccount(QString password, SupabaseSyncSettings settings) override
    {
        // The cloud answers an account that waits for its e-mail with this one
        // failure; here it becomes what the sign-in shows.
        try {
            // Only the waiting-for-e-mail failure is turned into a value; other exceptions pass
            // through to the catch in submit.
            co_await m_sync->configure(std::move(password), std::move(settings));
        } catch (const SupabaseEmailConfirmationRequired &required) {
            co_return required.message();
        }
        co_return std::nullopt;
    }
    QCoro::Task<QString> beginLogin(QString password, SupabaseSyncSettings settings) override
    {
        return m_sync->beginLoginVerification(std::move(password), std::move(settings));
    }
    QCoro::Task<void> completeLogin(QString challengeId, QString code, QString password,
                                    SupabaseSyncSettings settings) override
    {
        return m_sync->completeLoginVerification(std::move(challengeId), std::move(code), std::move(password),
                                                 std::move(settings));
    }
    QCoro::Task<void> resendCode(SupabaseSyncSettings settings) override
    {
        return m_sync->resendLoginCode(std::move(settings));
    }
    QCoro::Task<void> trustDevice(QString method) override { return m_sync->trustCurrentDevice(std::move(method)); }
    QCoro::Task<void> syncNow(QString reason) override { return m_sync->syncNow(std::move(reason)); }
    bool storedSessionAvailable() const override { return m_sync->smartLoginAvailable(); }
    QCoro::Task<bool> unlockStoredSession() override { return m_sync->unlockStoredSession(); }
    std::optional<QString> sessionFailure() const override
    {
        const SyncStatus &status = m_sync->status();
        // A structured failure wins because it can be worded for signing in; the status's own
        // error text is used only without one.
        if (status.failure)
            return failureText(*status.failure, FailureContext::signIn);
        return status.error;
    }
    QCoro::Task<bool> biometricsSupported() override { return m_biometric->supported(); }
    QCoro::Task<bool> authenticate(std::optional<QString> reason) override
    {
        return reason ? m_biometric->authenticate(*reason) : m_biometric->authenticate();
    }
    std::optional<QString> biometricError() const override { return m_biometric->lastError(); }

private:
    std::shared_ptr<SyncController> m_sync;
    std::shared_ptr<BiometricAuthService> m_biometric;
};

// Must be called from inside a catch block, since std::current_exception is null when no exception
// is being handled.
WorkflowOutcome signInFailure()
{
    return WorkflowOutcome::failed(std::current_exception(), FailureContext::signIn);
}

} // namespace

std::shared_ptr<AccountSignInBackend> AccountSignInBackend::of(std::shared_ptr<SyncController> sync,
                                                               std::shared_ptr<BiometricAuthService> biometric)
{
    return std::make_shared<ContainerBackend>(std::move(sync), std::move(biometric));
}

AccountSignInWorkflow::AccountSignInWorkflow(std::shared_ptr<AccountSignInBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{}

QCoro::Task<WorkflowResult<bool>> AccountSignInWorkflow::readBiometrics()
{
    return m_scope.run([this]() -> QCoro::Task<WorkflowResult<bool>> {
        // There is no catch here, unlike in the sign-in steps: an exception leaves this body and
        // goes to m_scope.run.
        const bool supported = co_await m_scope.step([&] { return m_backend->biometricsSupported(); });
        co_return WorkflowResult<bool>(WorkflowOutcome::done(), supported);
    });
}

// The steps of a sign-in hold the backend, not this: once the session opens
// the sign-in page goes, and the steps after it still run.

QCoro::Task<WorkflowResult<SignInStep>> AccountSignInWorkflow::submit(bool create, QString password,
                                                                      SupabaseSyncSettings settings,
                                                                      std::function<QCoro::Task<bool>()> consent)
{
    using Result = WorkflowResult<SignInStep>;
    // Consent is asked only for a new account; an empty function skips the question and goes
    // straight to the creation.
    if (create && consent) {
        // The page closing while the consent is asked ends the flow with nothing sent.
        const Result asked = co_await m_scope.run([this, consent]() -> QCoro::Task<Result> {
            const bool agreed = co_await m_scope.step([&] { return consent(); });
            co_return agreed ? Result(WorkflowOutcome::done()) : Result(WorkflowOutcome::cancelled());
        });
        if (!asked.isDone())
            co_return asked;
    }
    // The password and settings are copied into the lambda, so the steps do not depend on the form
    // that supplied them.
    co_return co_await m_scope.run([backend = m_backend, create, password, settings]() -> QCoro::Task<Result> {
        // At most one member gets set: a sign-in fills challengeId, a creation fills confirmation
        // when the e-mail must be confirmed. A creation that needs no confirmation is done with
        // both empty.
        SignInStep step;
        try {
            if (create) {
                step.confirmation = co_await backend->createAccount(password, settings);
                if (step.confirmation)
                    *step.confirmation += QStringLiteral("\n\nبعد التأكيد ارجع للتطبيق وسجّل الدخول.");
            } else {
                step.challengeId = co_await backend->beginLogin(password, settings);
            }
        } catch (...) {
            co_return Result(signInFailure());
        }
        co_return Result(WorkflowOutcome::done(), step);
    });
}

QCoro::Task<WorkflowOutcome> AccountSignInWorkflow::completeVerification(QString challengeId, QString code,
                                                                         QString password,
                                                                         SupabaseSyncSettings settings, bool biometrics,
                                                                         bool remember)
{
    return m_scope.run([backend = m_backend, challengeId, code, password, settings, biometrics,
                        remember]() -> QCoro::Task<WorkflowOutcome> {
        QString note;
        try {
            // The login comes first because trusting the device and syncing rely on it. An
            // exception from any of the three skips the rest and gives a failed outcome, even when
            // the login itself went through.
            co_await backend->completeLogin(challengeId, code, password, settings);
            // With biometrics on, `remember` is not looked at, not even when the prompt is
            // refused: the device then stays untrusted and the note says why.
            if (biometrics) {
                if (co_await backend->authenticate(BiometricAuthService::enableReason))
                    co_await backend->trustDevice(QStringLiteral("biometric"));
                else
                    note = backend->biometricError().value_or(
                        QStringLiteral("تم تسجيل الدخول، لكن لم يتم تفعيل الدخول بالبصمة."));
            } else if (remember) {
                co_await backend->trustDevice(QStringLiteral("remembered"));
            }
            // Reached on each path above, whether or not the device was trusted.
            co_await backend->syncNow(QStringLiteral("verified-login"));
        } catch (...) {
            co_return signInFailure();
        }
        co_return WorkflowOutcome::done(note);
    });
}

QCoro::Task<WorkflowOutcome> AccountSignInWorkflow::resendCode(SupabaseSyncSettings settings)
{
    if (m_resending)
        co_return WorkflowOutcome::refused(QString());
    // Nothing suspends between the test above and this line, so two quick calls cannot both get
    // through.
    m_resending = true;
    Q_EMIT changed();
    co_return co_await m_scope.run(
        [backend = m_backend, settings]() -> QCoro::Task<WorkflowOutcome> {
            try {
                co_await backend->resendCode(settings);
            } catch (...) {
                co_return signInFailure();
            }
            co_return WorkflowOutcome::done(QStringLiteral("تم إرسال رمز تحقق جديد إلى بريدك."));
        },
        [this] {
            // This callback touches the workflow itself, while the body above holds only the
            // backend. m_scope is the last member declared, so it is destroyed before the flags
            // and the backend pointer; keep it last.
            m_resending = false;
            Q_EMIT changed();
        });
}

QCoro::Task<WorkflowOutcome> AccountSignInWorkflow::unlockWithBiometrics()
{
    // Both refusals carry an empty text and leave the flag alone, so no changed() is emitted for
    // them.
    if (m_unlocking || !m_backend->storedSessionAvailable())
        co_return WorkflowOutcome::refused(QString());
    m_unlocking = true;
    Q_EMIT changed();
    co_return co_await m_scope.run(
        [backend = m_backend]() -> QCoro::Task<WorkflowOutcome> {
            try {
                // The prompt has to verify before the stored session is touched; nullopt asks with
                // the service's default reason.
                if (!co_await backend->authenticate(std::nullopt)) {
                    const std::optional<QString> why = backend->biometricError();
                    // A prompt that left an error is a failure with that text; one that left none
                    // counts as the person backing out.
                    co_return why ? WorkflowOutcome::failed(*why) : WorkflowOutcome::cancelled();
                }
                // A false result carries no reason of its own, so the reason is read from the
                // session's state, with a fixed text as the last resort.
                if (!co_await backend->unlockStoredSession())
                    co_return WorkflowOutcome::failed(backend->sessionFailure().value_or(
                        QStringLiteral("تعذر فتح الجلسة المحفوظة. سجّل الدخول يدويًا.")));
            } catch (...) {
                co_return signInFailure();
            }
            co_return WorkflowOutcome::done();
        },
        [this] {
            m_unlocking = false;
            Q_EMIT changed();
        });
}

} // namespace corvane
