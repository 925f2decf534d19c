/*
 * Runs the flows of the notification page and turns each result into a WorkflowOutcome. A flow
 * starts inside the workflow's LifetimeScope, checks that its data is there, and then wraps each
 * backend step in an attempt that catches what the step throws. The application's backend looks
 * its providers up at each call and throws a StateError when one has nothing to give. The flows
 * put the name of the failed step before the failure's text, so the page needs to show only the
 * outcome.
 */
#include "features/dashboard/notification_monitoring_workflow.h"

#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/notifications/vip_reminders.h"
#include "core/providers/providers.h"
#include "features/dashboard/dashboard_providers.h"
#include "features/dashboard/notification_settings_controller.h"

namespace corvane {

namespace {

// Keeps a reference to the container and no controller, so a controller made again for another
// router scope is found at the next call. The container must outlive this object.
class ContainerBackend : public NotificationMonitoringBackend
{
public:
    explicit ContainerBackend(ProviderContainer &container)
        : m_container(container)
    {}

    bool hasSettings() const override { return m_container.read(notificationSettingsProvider) != nullptr; }
    // Asks for both, because rescheduling needs the settings as well as the VIP data.
    bool hasTemplates() const override { return hasSettings() && m_container.read(vipRemindersProvider); }
    QCoro::Task<void> saveSettings(NotificationSettings settings) override
    {
        auto controller = m_container.read(notificationSettingsProvider);
        // Checked again although the flow asks hasSettings() first: the provider is read anew here
        // and may answer differently by then. The throw becomes a failed outcome in the flow's
        // attempt.
        if (!controller)
            throw StateError(QStringLiteral("لا توجد إعدادات للتنبيه بعد."));
        co_await controller->save(std::move(settings));
    }
    QCoro::Task<void> saveMessages(QString preExpiry, QString expiryDay) override
    {
        auto vip = m_container.read(vipRemindersProvider);
        if (!vip)
            throw StateError(QStringLiteral("بيانات VIP غير جاهزة بعد."));
        co_await vip->saveMessages(preExpiry, expiryDay);
    }
    QCoro::Task<void> reschedule() override
    {
        auto vip = m_container.read(vipRemindersProvider);
        auto settings = m_container.read(notificationSettingsProvider);
        if (!vip || !settings)
            throw StateError(QStringLiteral("بيانات VIP غير جاهزة بعد."));
        // Takes the settings as they stand at this moment, in the JSON form of toJson(), so a
        // change saved just before is part of the new plan.
        co_await vip->reschedule(settings->settings().toJson());
    }
    QCoro::Task<int> pendingCount() override
    {
        auto vip = m_container.read(vipRemindersProvider);
        if (!vip)
            throw StateError(QStringLiteral("بيانات VIP غير جاهزة بعد."));
        co_return co_await vip->pendingCount();
    }
    // Absent VIP data throws, while a denied permission comes back as false. sendTest() relies on
    // this difference to choose its message.
    QCoro::Task<bool> requestPermission() override
    {
        auto vip = m_container.read(vipRemindersProvider);
        if (!vip)
            throw StateError(QStringLiteral("بيانات VIP غير جاهزة بعد."));
        co_return co_await vip->requestPermission();
    }
    QCoro::Task<bool> showTest() override
    {
        auto vip = m_container.read(vipRemindersProvider);
        if (!vip)
            throw StateError(QStringLiteral("بيانات VIP غير جاهزة بعد."));
        co_return co_await vip->showTest();
    }

private:
    ProviderContainer &m_container;
};

// The failure of a step as the operator reads it, after the words that name the step.
template<typename T>
WorkflowOutcome failedAt(const QString &step, const Attempt<T> &attempt)
{
    // The step's words are joined directly to the failure's text, so callers end them with a colon
    // and a space. The failure itself goes along for code that needs more than the text.
    return WorkflowOutcome::failed(step + attempt.failureText(), failureOf(attempt.failure()));
}

} // namespace

std::shared_ptr<NotificationMonitoringBackend> NotificationMonitoringBackend::of(ProviderContainer &container)
{
    return std::make_shared<ContainerBackend>(container);
}

NotificationMonitoringWorkflow::NotificationMonitoringWorkflow(std::shared_ptr<NotificationMonitoringBackend> backend)
    : m_backend(std::move(backend))
{}

QCoro::Task<WorkflowOutcome> NotificationMonitoringWorkflow::saveSettings(NotificationSettings settings)
{
    // The lambda holds its own share of the backend and its own copy of the settings, so neither
    // depends on the caller's arguments once the flow is suspended.
    return m_scope.run([this, backend = m_backend, settings]() -> QCoro::Task<WorkflowOutcome> {
        // The empty text makes this a silent refusal: nothing was tried, so there is nothing to
        // report.
        if (!backend->hasSettings())
            co_return WorkflowOutcome::refused(QString());
        // attemptWhileOwned, where the other flows use attempt, is what lets a save go through
        // after cancel().
        if (const Attempt<void> saved =
                co_await m_scope.attemptWhileOwned([&] { return backend->saveSettings(settings); });
            !saved)
            co_return failedAt(QStringLiteral("تعذر حفظ إعدادات التنبيه: "), saved);
        co_return WorkflowOutcome::done();
    });
}

QCoro::Task<WorkflowOutcome> NotificationMonitoringWorkflow::saveMessagesAndSchedule(QString preExpiry,
                                                                                     QString expiryDay)
{
    return m_scope.run([this, backend = m_backend, preExpiry, expiryDay]() -> QCoro::Task<WorkflowOutcome> {
        if (!backend->hasTemplates())
            co_return WorkflowOutcome::refused(QString());
        // The templates are saved before anything is planned; if this fails the flow ends here and
        // the existing schedule is left alone.
        if (const Attempt<void> saved =
                co_await m_scope.attempt([&] { return backend->saveMessages(preExpiry, expiryDay); });
            !saved)
            co_return failedAt(QStringLiteral("تعذر حفظ القوالب: "), saved);
        // One attempt spans both steps, so a failure of either gets the same words. Each is a step
        // of its own, so a cancel during the rescheduling ends the flow before the count. Counting
        // comes second because the number must describe the new plan.
        const Attempt<int> pending = co_await m_scope.attempt([&]() -> QCoro::Task<int> {
            co_await m_scope.step([&] { return backend->reschedule(); });
            co_return co_await m_scope.step([&] { return backend->pendingCount(); });
        });
        // The templates are already stored at this point and are not rolled back, which is why the
        // message speaks of the rescheduling alone.
        if (!pending)
            co_return failedAt(QStringLiteral("تعذرت إعادة جدولة الإشعارات: "), pending);
        co_return WorkflowOutcome::done(QStringLiteral("تم الحفظ وإعادة الجدولة. الإشعارات المنتظرة: ") +
                                        QString::number(*pending));
    });
}

QCoro::Task<WorkflowOutcome> NotificationMonitoringWorkflow::sendTest()
{
    return m_scope.run([this, backend = m_backend]() -> QCoro::Task<WorkflowOutcome> {
        const QString failed = QStringLiteral("تعذر إرسال الإشعار التجريبي: ");
        // The attempt has two layers: `!permitted` means the request threw, `!*permitted` means it
        // ran and the answer was no. The outer one must be tested first, since a failed attempt
        // has no answer to read.
        const Attempt<bool> permitted = co_await m_scope.attempt([&] { return backend->requestPermission(); });
        if (!permitted)
            co_return failedAt(failed, permitted);
        // Ends as refused, not failed, and before showTest(), so no notification is tried without
        // permission.
        if (!*permitted)
            co_return WorkflowOutcome::refused(
                QStringLiteral("لم يُرسل الإشعار التجريبي: إذن الإشعارات غير ممنوح أو أن خدمة الإشعارات غير متاحة "
                               "على هذا الجهاز."));
        const Attempt<bool> shown = co_await m_scope.attempt([&] { return backend->showTest(); });
        if (!shown)
            co_return failedAt(failed, shown);
        // The call itself worked but the system did not take the notification, so this is a
        // failure without an underlying error to attach.
        if (!*shown)
            co_return WorkflowOutcome::failed(
                QStringLiteral("لم يُرسل الإشعار التجريبي: رفضت خدمة الإشعارات في النظام عرضه."));
        co_return WorkflowOutcome::done(QStringLiteral("تم إرسال إشعار تجريبي."));
    });
}

} // namespace corvane
