/*
 * Saves changed sync settings and starts a sync on demand, both through a backend that forwards to
 * the sync controller. A save merges the changes into the current settings, stores them and
 * reports success or failure as an outcome with an operator text. The workflow keeps no settings
 * of its own, so the backend stays the one source.
 */
#include "features/account/cloud_settings_workflow.h"

#include "core/sync/sync_controller.h"

namespace corvane {

namespace {

class ControllerBackend : public CloudSettingsBackend
{
public:
    explicit ControllerBackend(std::shared_ptr<SyncController> controller)
        : m_controller(std::move(controller))
    {}
    SupabaseSyncSettings settings() const override { return m_controller->settings(); }
    QCoro::Task<void> updateSettings(SupabaseSyncSettings settings) override
    {
        return m_controller->updateSettings(std::move(settings));
    }
    QCoro::Task<void> syncNow(QString reason) override { return m_controller->syncNow(std::move(reason)); }

private:
    std::shared_ptr<SyncController> m_controller;
};

} // namespace

std::shared_ptr<CloudSettingsBackend> CloudSettingsBackend::of(std::shared_ptr<SyncController> controller)
{
    return std::make_shared<ControllerBackend>(std::move(controller));
}

CloudSettingsWorkflow::CloudSettingsWorkflow(std::shared_ptr<CloudSettingsBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{}

QCoro::Task<WorkflowOutcome> CloudSettingsWorkflow::save(SupabaseSyncSettings::Changes changes)
{
    const WorkflowOutcome outcome = co_await m_scope.run([this, changes]() -> QCoro::Task<WorkflowOutcome> {
        // Read when the save runs, so the changes are laid over the settings in force then, not
        // over those the page was opened with.
        const SupabaseSyncSettings next = m_backend->settings().copyWith(changes);
        const Attempt<void> saved = co_await m_scope.attempt([&] { return m_backend->updateSettings(next); });
        if (!saved)
            // The stored settings stay in force; the operator is told.
            co_return WorkflowOutcome::failed(
                QStringLiteral("تعذر حفظ إعدادات المزامنة على هذا الجهاز. بقيت الإعدادات السابقة."),
                failureOf(saved.failure()));
        co_return WorkflowOutcome::done(QStringLiteral("تم حفظ إعدادات المزامنة."));
    });
    co_return outcome;
}

QCoro::Task<void> CloudSettingsWorkflow::syncNow()
{
    // Unlike save, this does not go through the scope: the caller gets the backend's own task, and
    // anything it throws reaches whoever awaits it.
    return m_backend->syncNow(QStringLiteral("settings"));
}

} // namespace corvane
