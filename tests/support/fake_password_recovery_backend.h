#pragma once

#include "features/account/password_recovery_workflow.h"

#include "support/scripted_steps.h"

#include <exception>
#include <functional>

namespace corvane::test {

// Records every step; the scripted one throws `failure`, and `during` runs
// inside a step (to close the screen midway).
class FakePasswordRecoveryBackend : public ScriptedSteps, public PasswordRecoveryBackend
{
public:
    QCoro::Task<void> requestCode(QString email) override { return step(QStringLiteral("code:") + email); }
    QCoro::Task<void> resetPassword(QString code, QString newPassword) override
    {
        return step(QStringLiteral("reset:%1:%2").arg(code, newPassword));
    }
};

} // namespace corvane::test
