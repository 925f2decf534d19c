#pragma once

#include "core/lifetime_scope.h"
#include "features/dashboard/notification_settings.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace corvane {

class ProviderContainer;

// What the notification page's flows need of the application: the settings
// of the router scope, the VIP templates, the expiry reminders' schedule and
// the system's notifications. Each step throws the failure that ends it. The
// application's backend reads the providers at each call; tests give a fake
// (`tests/support/fake_notification_monitoring_backend.h`).
class NotificationMonitoringBackend
{
public:
    virtual ~NotificationMonitoringBackend() = default;
    // The settings are there to be saved (not while the scope loads).
    virtual bool hasSettings() const = 0;
    // The settings and the VIP templates are there.
    virtual bool hasTemplates() const = 0;
    virtual QCoro::Task<void> saveSettings(NotificationSettings settings) = 0;
    virtual QCoro::Task<void> saveMessages(QString preExpiry, QString expiryDay) = 0;
    // Plans the expiry reminders again from the customers and the settings stored now.
    virtual QCoro::Task<void> reschedule() = 0;
    virtual QCoro::Task<int> pendingCount() = 0;
    // False when refused or the system has no notifications.
    virtual QCoro::Task<bool> requestPermission() = 0;
    // Shows the test notification; true when the system took it.
    virtual QCoro::Task<bool> showTest() = 0;

    static std::shared_ptr<NotificationMonitoringBackend> of(ProviderContainer &container);
};

// The notification page's flows without its widgets: the settings saved, the
// templates saved and the reminders planned again, the test notification.
// The page shows the outcome. A save of the settings goes through also when
// the page is left meanwhile; the templates' flow and the test stop at their
// next step once `cancel()` was called (the page was hidden) and end quietly.
class NotificationMonitoringWorkflow
{
public:
    explicit NotificationMonitoringWorkflow(std::shared_ptr<NotificationMonitoringBackend> backend);

    // Refused without a word while there are no settings yet.
    QCoro::Task<WorkflowOutcome> saveSettings(NotificationSettings settings);
    QCoro::Task<WorkflowOutcome> saveMessagesAndSchedule(QString preExpiry, QString expiryDay);
    QCoro::Task<WorkflowOutcome> sendTest();
    void cancel() { m_scope.cancel(); }

private:
    std::shared_ptr<NotificationMonitoringBackend> m_backend;
    LifetimeScope m_scope;
};

} // namespace corvane
