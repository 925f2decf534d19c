#pragma once

#include "core/errors.h"
#include "features/account/cloud_settings_workflow.h"

#include <QStringList>

#include <functional>

namespace corvane::test {

// Holds the settings in force; records every step; the scripted one fails,
// and `during` runs inside a step (to close the screen midway).
class FakeCloudSettingsBackend : public CloudSettingsBackend
{
public:
    SupabaseSyncSettings stored;
    QStringList calls;
    QString failingStep;
    std::function<void(const QString &)> during;

    SupabaseSyncSettings settings() const override { return stored; }
    QCoro::Task<void> updateSettings(SupabaseSyncSettings settings) override
    {
        step(QStringLiteral("update"));
        stored = std::move(settings);
        co_return;
    }
    QCoro::Task<void> syncNow(QString reason) override
    {
        step(QStringLiteral("sync:") + reason);
        co_return;
    }

private:
    void step(const QString &name)
    {
        calls.append(name);
        if (during)
            during(name);
        if (name == failingStep)
            throw StateError(QStringLiteral("تعذر الكتابة."));
    }
};

} // namespace corvane::test
