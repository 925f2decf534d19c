#pragma once

#include "platform/notification_service.h"

#include <QHash>
#include <map>
#include <QTimer>

#include <memory>

namespace corvane::platform {

// Keeps scheduled notifications on timers while the application runs and hands
// each one to `deliver` when it is due.
class CORVANE_PLATFORM_EXPORT TimedNotificationService : public NotificationService
{
    Q_OBJECT
public:
    using NotificationService::NotificationService;
    bool show(int id, const QString &title, const QString &body) override;
    bool schedule(int id, const QString &title, const QString &body, const QDateTime &when) override;
    void cancel(int id) override;
    void cancelAll() override;
    QList<PendingNotification> pending() const override;

protected:
    virtual bool deliver(const PendingNotification &notification) = 0;

private:
    struct Scheduled
    {
        PendingNotification notification;
        std::unique_ptr<QTimer> timer;
    };
    std::map<int, Scheduled> m_scheduled;
};

// Records what would be shown; for tests.
class CORVANE_PLATFORM_EXPORT RecordingNotificationService : public TimedNotificationService
{
    Q_OBJECT
public:
    using TimedNotificationService::TimedNotificationService;
    bool requestPermission() override { return m_permission; }
    void setPermission(bool granted) { m_permission = granted; }
    // A platform that refuses to show anything (notifications switched off in the system).
    void setDeliverable(bool deliverable) { m_deliverable = deliverable; }
    const QList<PendingNotification> &shown() const { return m_shown; }

protected:
    bool deliver(const PendingNotification &notification) override;

private:
    bool m_permission = true;
    bool m_deliverable = true;
    QList<PendingNotification> m_shown;
};

} // namespace corvane::platform
