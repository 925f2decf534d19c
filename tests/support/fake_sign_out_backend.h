#pragma once

#include "core/errors.h"
#include "features/account/sign_out_workflow.h"

#include <QStringList>

#include <functional>

namespace corvane::test {

// Records every step; the scripted one fails, and `during` runs inside a
// step (to close the screen midway).
class FakeSignOutBackend : public SignOutBackend
{
public:
    QStringList calls;
    QString failingStep;
    std::function<void(const QString &)> during;

    QCoro::Task<void> closeRouter() override { return step(QStringLiteral("router")); }
    QCoro::Task<void> signOutAccount() override { return step(QStringLiteral("account")); }
    QCoro::Task<void> purgeDeletedWorkspaces(QStringList workspaceIds) override
    {
        return step(QStringLiteral("purge:") + workspaceIds.join(QLatin1Char(',')));
    }

private:
    QCoro::Task<void> step(QString name)
    {
        calls.append(name);
        if (during)
            during(name);
        if (name == failingStep)
            throw StateError(QStringLiteral("تعذر الاتصال بالخادم."));
        co_return;
    }
};

} // namespace corvane::test
