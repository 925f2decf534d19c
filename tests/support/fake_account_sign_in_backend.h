/*
 * Plays the server, device and session side of a sign-in from values a test sets beforehand. The
 * asynchronous steps that change or ask for something go through step(), which records the name,
 * runs the test's hook and then perhaps throws; the plain getters and biometricsSupported() answer
 * from here without a record. No task suspends, so a step has finished by the time its call
 * returns.
 */
#pragma once

#include "core/errors.h"
#include "features/account/account_sign_in_workflow.h"

#include <QStringList>

#include <functional>

namespace corvane::test {

// Records every step of a sign-in; the scripted one fails with `failure`,
// and `during` runs inside a step (to close the page midway).
class FakeAccountSignInBackend : public AccountSignInBackend
{
public:
    QStringList calls;
    // Compared with the whole recorded name, arguments included: a code 123456 fails at
    // "complete:challenge-1:123456", not at "complete". Empty matches no step.
    QString failingStep;
    // Kept as an exception_ptr so that a test can put in an exception of another type without
    // changing step().
    std::exception_ptr failure =
        std::make_exception_ptr(StateError(QStringLiteral("rejected"), FailureKind::codeRejected));
    std::function<void(const QString &)> during;
    std::optional<QString> confirmation;
    bool sessionStored = true;
    bool biometricVerifies = true;
    std::optional<QString> biometricRefusal;
    bool sessionOpens = true;
    std::optional<QString> sessionProblem;

    QCoro::Task<std::optional<QString>> createAccount(QString, SupabaseSyncSettings) override
    {
        step(QStringLiteral("create"));
        co_return confirmation;
    }
    QCoro::Task<QString> beginLogin(QString, SupabaseSyncSettings) override
    {
        step(QStringLiteral("begin"));
        // This id comes back through completeLogin(), where the record shows whether the workflow
        // passed it on.
        co_return QStringLiteral("challenge-1");
    }
    QCoro::Task<void> completeLogin(QString challengeId, QString code, QString, SupabaseSyncSettings) override
    {
        step(QStringLiteral("complete:") + challengeId + QLatin1Char(':') + code);
        // The co_return makes this a coroutine, so what step() throws is kept in the task and
        // surfaces where the caller awaits it, not at the call.
        co_return;
    }
    QCoro::Task<void> resendCode(SupabaseSyncSettings) override
    {
        step(QStringLiteral("resend"));
        co_return;
    }
    QCoro::Task<void> trustDevice(QString method) override
    {
        step(QStringLiteral("trust:") + method);
        co_return;
    }
    QCoro::Task<void> syncNow(QString reason) override
    {
        step(QStringLiteral("sync:") + reason);
        co_return;
    }
    bool storedSessionAvailable() const override { return sessionStored; }
    QCoro::Task<bool> unlockStoredSession() override
    {
        step(QStringLiteral("unlock"));
        co_return sessionOpens;
    }
    std::optional<QString> sessionFailure() const override { return sessionProblem; }
    QCoro::Task<bool> biometricsSupported() override { co_return true; }
    QCoro::Task<bool> authenticate(std::optional<QString> reason) override
    {
        // Only the presence of a reason is recorded, not its text.
        step(reason ? QStringLiteral("biometric:enable") : QStringLiteral("biometric"));
        co_return biometricVerifies;
    }
    std::optional<QString> biometricError() const override { return biometricRefusal; }

private:
    void step(const QString &name)
    {
        // The record comes first, so a failing step is listed too. The hook runs before the
        // comparison and can still set failingStep or failure for this very step.
        calls.append(name);
        if (during)
            during(name);
        if (name == failingStep)
            std::rethrow_exception(failure);
    }
};

} // namespace corvane::test
