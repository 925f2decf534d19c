#pragma once

#include "features/account/password_recovery_workflow.h"

#include <QStringList>

#include <exception>
#include <functional>

namespace corvane::test {

// Records every step; the scripted one throws `failure`, and `during` runs
// inside a step (to close the screen midway).
class FakePasswordRecoveryBackend : public PasswordRecoveryBackend
{
public:
    QStringList calls;
    QString failingStep;
    std::exception_ptr failure;
    std::function<void(const QString &)> during;

    QCoro::Task<void> requestCode(QString email) override { return step(QStringLiteral("code:") + email); }
    QCoro::Task<void> resetPassword(QString code, QString newPassword) override
    {
        return step(QStringLiteral("reset:%1:%2").arg(code, newPassword));
    }

private:
    QCoro::Task<void> step(QString name)
    {
        calls.append(name);
        if (during)
            during(name);
        if (name == failingStep)
            std::rethrow_exception(failure);
        co_return;
    }
};

} // namespace corvane::test
