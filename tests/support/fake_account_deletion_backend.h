#pragma once

#include "features/account/account_deletion_workflow.h"

#include <QJsonArray>
#include "support/scripted_steps.h"

#include <exception>
#include <functional>

namespace corvane::test {

// Records every step; the scripted one throws `failure`, and `during` runs
// inside a step (to close the screen midway).
class FakeAccountDeletionBackend : public ScriptedSteps, public AccountDeletionBackend
{
public:
    QJsonObject preview{
        {QStringLiteral("workspaces"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("w1")},
                                                              {QStringLiteral("name"), QStringLiteral("الشبكة")}}}}};

    QCoro::Task<void> requestCode(QString password) override { co_await step(QStringLiteral("code:") + password); }
    QCoro::Task<QJsonObject> verify(QString code) override
    {
        co_await step(QStringLiteral("verify:") + code);
        co_return QJsonObject(preview); // a copy: the fake keeps its own
    }
    QCoro::Task<void> deleteAccount(QString typedEmail) override
    {
        co_await step(QStringLiteral("delete:") + typedEmail);
    }
};

} // namespace corvane::test
