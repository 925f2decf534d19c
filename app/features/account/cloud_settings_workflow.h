#pragma once

#include "core/lifetime_scope.h"
#include "core/sync/supabase_sync_settings.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

namespace corvane {

class SyncController;

// What the cloud settings page needs of the sync: the settings in force,
// their replacement, and a sync on demand. Each step throws the failure that
// ends it.
class CloudSettingsBackend
{
public:
    virtual ~CloudSettingsBackend() = default;
    virtual SupabaseSyncSettings settings() const = 0;
    virtual QCoro::Task<void> updateSettings(SupabaseSyncSettings settings) = 0;
    virtual QCoro::Task<void> syncNow(QString reason) = 0;

    // The application's backend over its sync controller.
    static std::shared_ptr<CloudSettingsBackend> of(std::shared_ptr<SyncController> controller);
};

// The sync's settings on this device saved (the PDF history, the automatic
// cloud copy and its interval) and a sync started from the settings page.
// A save that fails leaves the settings in force; the screen shows the
// outcome the save returns.
class CloudSettingsWorkflow : public QObject
{
    Q_OBJECT
public:
    explicit CloudSettingsWorkflow(std::shared_ptr<CloudSettingsBackend> backend, QObject *parent = nullptr);

    QCoro::Task<WorkflowOutcome> save(SupabaseSyncSettings::Changes changes);
    // Starts a sync (joining a running one); its failures show in the sync status.
    QCoro::Task<void> syncNow();

private:
    std::shared_ptr<CloudSettingsBackend> m_backend;
    LifetimeScope m_scope;
};

} // namespace corvane
