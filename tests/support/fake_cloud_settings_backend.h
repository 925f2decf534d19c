#pragma once

#include "core/errors.h"
#include "features/account/cloud_settings_workflow.h"

#include "support/scripted_steps.h"

namespace corvane::test {

// Holds the settings in force; records every step; the scripted one fails,
// and `during` runs inside a step (to close the screen midway).
class FakeCloudSettingsBackend : public ScriptedSteps, public CloudSettingsBackend
{
public:
    SupabaseSyncSettings stored;

    SupabaseSyncSettings settings() const override { return stored; }
    QCoro::Task<void> updateSettings(SupabaseSyncSettings settings) override
    {
        take(QStringLiteral("update"));
        stored = std::move(settings);
        co_return;
    }
    QCoro::Task<void> syncNow(QString reason) override
    {
        take(QStringLiteral("sync:") + reason);
        co_return;
    }
};

} // namespace corvane::test
