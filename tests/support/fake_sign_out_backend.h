#pragma once

#include "core/errors.h"
#include "features/account/sign_out_workflow.h"

#include "support/scripted_steps.h"

#include <QStringList>

#include <functional>

namespace corvane::test {

// Records every step; the scripted one fails, and `during` runs inside a
// step (to close the screen midway).
class FakeSignOutBackend : public ScriptedSteps, public SignOutBackend
{
public:
    FakeSignOutBackend() { failure = std::make_exception_ptr(StateError(QStringLiteral("تعذر الاتصال بالخادم."))); }

    QCoro::Task<void> closeRouter() override { return step(QStringLiteral("router")); }
    QCoro::Task<void> signOutAccount() override { return step(QStringLiteral("account")); }
    QCoro::Task<void> purgeDeletedWorkspaces(QStringList workspaceIds) override
    {
        return step(QStringLiteral("purge:") + workspaceIds.join(QLatin1Char(',')));
    }
};

} // namespace corvane::test
