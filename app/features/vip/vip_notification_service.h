#pragma once

#include "features/vip/vip_customer.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimeZone>
#include <QTimer>

#include <memory>
#include <optional>

namespace corvane::platform {
class NotificationService;
class TimeZoneProvider;
} // namespace corvane::platform

namespace corvane {

class Clock;
class VipController;

// The reminder settings of one router data scope.
struct VipReminderSettings
{
    // 5, 1 and 0 days before.
    static QList<int> defaultLeadDays();

    bool enabled = true;
    QList<int> leadDays = defaultLeadDays();
    int hour = 9;
    int minute = 0;
    bool notifyOnRouterSyncError = true;

    // Lenient reader of the stored settings object; defaults where a key is missing.
    static VipReminderSettings fromJson(const QJsonObject &json);
};

// Desktop notifications before and on the day a VIP customer's package ends,
// and one alert when the router synchronisation of VIP customers failed.
// Each run rebuilds the whole schedule from a snapshot of the store; a run
// also withdraws every reminder it scheduled before and did not schedule
// again (customers removed, withdrawn or in another scope, lead days dropped).
class VipNotificationService : public QObject
{
    Q_OBJECT
public:
    static constexpr int testId = 91273001;
    static constexpr int syncAlertId = 91273002;
    static constexpr int debounceMs = 650;

    // `clock` tells which reminders are still ahead and when an alert was
    // last given (the program's one clock).
    VipNotificationService(platform::NotificationService *notifications, platform::TimeZoneProvider *timeZones,
                           std::shared_ptr<const Clock> clock, QObject *parent = nullptr);
    ~VipNotificationService() override;

    QCoro::Task<void> initialize();
    QCoro::Task<bool> requestPermission();
    QCoro::Task<void> showTest();
    void scheduleReconcile(std::shared_ptr<VipController> controller, VipReminderSettings settings);
    // Queues a run over a snapshot taken now, behind the previous run.
    QCoro::Task<void> reconcile(std::shared_ptr<VipController> controller, VipReminderSettings settings);
    QCoro::Task<int> pendingCount();
    void dispose();

    bool isInitialized() const { return m_initialized; }
    const QTimeZone &localZone() const { return m_zone; }
    // Reminder ids this service keeps scheduled now.
    const QSet<int> &scheduledIds() const { return m_scheduledIds; }

    // FNV-1a over the UTF-16 code units, top bit cleared.
    static int notificationId(const QString &text);
    static int reminderId(const QString &customerId, int leadDay);

Q_SIGNALS:
    void runFinished();

private:
    struct Snapshot
    {
        QList<VipCustomer> customers;
        QString preExpiry;
        QString expiryDay;
        VipReminderSettings settings;
    };
    QCoro::Task<void> run(Snapshot snapshot);
    void notifyRouterSyncError(const Snapshot &snapshot);

    QPointer<platform::NotificationService> m_notifications;
    platform::TimeZoneProvider *m_timeZones;
    bool m_initialized = false;
    bool m_running = false;
    int m_queued = 0;
    QTimeZone m_zone;
    QTimer m_debounce;
    std::shared_ptr<VipController> m_pendingController;
    VipReminderSettings m_pendingSettings;
    std::optional<QString> m_lastAlertKey;
    std::optional<Timestamp> m_lastAlertAt;
    QSet<int> m_scheduledIds;
    std::shared_ptr<const Clock> m_clock;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace corvane
