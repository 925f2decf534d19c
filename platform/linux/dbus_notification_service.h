/*
 * Declares the notification service whose delivery step is a D-Bus call.
 */
#pragma once

#include "platform/timed_notification_service.h"

namespace corvane::platform {

// Desktop notifications through the freedesktop notification service.
class DBusNotificationService : public TimedNotificationService
{
    Q_OBJECT
public:
    using TimedNotificationService::TimedNotificationService;
    bool requestPermission() override;

protected:
    bool deliver(const PendingNotification &notification) override;

private:
    // Maps the application's notification id to the server's; updated after each successful
    // delivery.
    QHash<int, uint> m_serverIds;
};

} // namespace corvane::platform
