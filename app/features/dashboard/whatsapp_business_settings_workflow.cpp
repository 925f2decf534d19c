/*
 * Runs the page's changes against the workspace's settings and turns each result into a
 * WorkflowOutcome. The public change methods only build a list of change functions; the private
 * save asks for confirmation when given a way to, runs the list in order and stops at the first
 * failure. The backend made here looks up the settings controller at each call, so a change works
 * on the controller current at that moment.
 */
#include "features/dashboard/whatsapp_business_settings_workflow.h"

#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/providers/providers.h"
#include "features/dashboard/dashboard_providers.h"
#include "features/dashboard/whatsapp_business_settings_controller.h"

namespace corvane {

namespace {

class ContainerBackend : public WhatsAppBusinessSettingsBackend
{
public:
    explicit ContainerBackend(ProviderContainer &container)
        : m_container(container)
    {}

    // The co_await keeps the shared pointer from settings() until the controller's task has ended.
    // Returning the task directly would drop that pointer at once, and the controller could go
    // while its change still runs. The other overrides wait for the same reason.
    QCoro::Task<void> setEnabled(bool enabled) override { co_await settings()->setEnabled(enabled); }
    QCoro::Task<void> upsertSender(WhatsAppBusinessSender sender) override
    {
        co_await settings()->upsertSender(std::move(sender));
    }
    QCoro::Task<void> removeSender(QString senderId) override { co_await settings()->removeSender(senderId); }
    QCoro::Task<void> setDefaultSender(QString senderId) override { co_await settings()->setDefaultSender(senderId); }
    QCoro::Task<void> setRouterAutomatic(QString routerId, bool automatic) override
    {
        co_await settings()->setRouterAutomatic(routerId, automatic);
    }
    QCoro::Task<void> assignRouter(QString routerId, std::optional<QString> senderId) override
    {
        co_await settings()->assignRouter(routerId, senderId);
    }

private:
    // The workspace's settings now, held while the change runs.
    std::shared_ptr<WhatsAppBusinessSettingsController> settings() const
    {
        auto controller = m_container.read(whatsappBusinessSettingsProvider);
        // Thrown while the workflow awaits the change, so it ends as a failed outcome with this
        // text after the prefix.
        if (!controller)
            throw StateError(QStringLiteral("إعدادات WhatsApp Business غير جاهزة بعد."));
        return controller;
    }

    ProviderContainer &m_container;
};

} // namespace

std::shared_ptr<WhatsAppBusinessSettingsBackend> WhatsAppBusinessSettingsBackend::of(ProviderContainer &container)
{
    return std::make_shared<ContainerBackend>(container);
}

WhatsAppBusinessSettingsWorkflow::WhatsAppBusinessSettingsWorkflow(
    std::shared_ptr<WhatsAppBusinessSettingsBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{}

QString WhatsAppBusinessSettingsWorkflow::failurePrefix()
{
    return QStringLiteral("تعذر حفظ إعدادات WhatsApp Business: ");
}

QCoro::Task<WorkflowOutcome> WhatsAppBusinessSettingsWorkflow::save(QList<Change> changes, Confirm confirm)
{
    // This method is no coroutine and its arguments are gone once it returns, so the flow takes
    // copies of them. The copied pointer also keeps the backend alive for the flow, apart from the
    // workflow's own hold on it.
    return m_scope.run([this, backend = m_backend, changes, confirm]() -> QCoro::Task<WorkflowOutcome> {
        if (confirm && !co_await m_scope.step([&] { return confirm(); }))
            co_return WorkflowOutcome::cancelled();
        for (const Change &change : changes) {
            // The change runs on in the settings when the page goes; only its report ends.
            const Attempt<void> saved = co_await m_scope.attempt([&] { return change(*backend); });
            // What was saved before the failure stays saved: if the router's switch is stored and
            // setting its sender then fails, the switch keeps its new value.
            if (!saved)
                co_return WorkflowOutcome::failed(failurePrefix() + saved.failureText(), failureOf(saved.failure()));
        }
        co_return WorkflowOutcome::done();
    });
}

QCoro::Task<WorkflowOutcome> WhatsAppBusinessSettingsWorkflow::setEnabled(bool enabled)
{
    return save({[enabled](WhatsAppBusinessSettingsBackend &b) { return b.setEnabled(enabled); }});
}

QCoro::Task<WorkflowOutcome> WhatsAppBusinessSettingsWorkflow::addSender(WhatsAppBusinessSender sender)
{
    return save({[sender](WhatsAppBusinessSettingsBackend &b) { return b.upsertSender(sender); }});
}

QCoro::Task<WorkflowOutcome> WhatsAppBusinessSettingsWorkflow::removeSender(QString senderId, Confirm confirm)
{
    return save({[senderId](WhatsAppBusinessSettingsBackend &b) { return b.removeSender(senderId); }},
                std::move(confirm));
}

QCoro::Task<WorkflowOutcome> WhatsAppBusinessSettingsWorkflow::setDefaultSender(QString senderId)
{
    // The controller ignores an id that is unknown or not configured, so such a call ends as done
    // without a save.
    return save({[senderId](WhatsAppBusinessSettingsBackend &b) { return b.setDefaultSender(senderId); }});
}

QCoro::Task<WorkflowOutcome> WhatsAppBusinessSettingsWorkflow::chooseForRouter(QString routerId, bool automatic,
                                                                               std::optional<QString> sender)
{
    // For "r1" switched on with sender "s2" the list has two steps, each with its own save. For
    // "r1" switched off it has one, so the stored sender assignment stays.
    QList<Change> changes{[routerId, automatic](WhatsAppBusinessSettingsBackend &b) {
        return b.setRouterAutomatic(routerId, automatic);
    }};
    if (automatic)
        changes.append(
            [routerId, sender](WhatsAppBusinessSettingsBackend &b) { return b.assignRouter(routerId, sender); });
    return save(std::move(changes));
}

} // namespace corvane
