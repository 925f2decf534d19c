/*
 * Turns the VIP customer list into scheduled desktop reminders and a router sync alert. Changes
 * arrive through scheduleReconcile, which waits for a quiet moment and then starts reconcile;
 * callers may also await reconcile directly. It copies the store's data, lets one run work at a
 * time and hands the copy to run, which initializes, alerts, cancels, reschedules and finally
 * withdraws leftovers. The ids in m_scheduledIds and the last alert's key and time carry over from
 * one run to the next.
 */
#include "features/vip/vip_notification_service.h"

#include "core/clock.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "core/signal_wait.h"
#include "features/vip/vip_controller.h"
#include "platform/notification_service.h"
#include "platform/time_zone_provider.h"

#include <QJsonArray>
#include <QJsonObject>

namespace corvane {

namespace {

const QString kSyncAlertTitle = QStringLiteral("تنبيه مزامنة MikroTik");

} // namespace

QList<int> VipReminderSettings::defaultLeadDays()
{
    return {5, 1, 0};
}

VipReminderSettings VipReminderSettings::fromJson(const QJsonObject &json)
{
    VipReminderSettings s;
    if (json.value(QStringLiteral("enabled")).isBool())
        s.enabled = json.value(QStringLiteral("enabled")).toBool();
    if (json.value(QStringLiteral("leadDays")).isArray()) {
        // An array that is present replaces the defaults even when nothing in it is usable, so []
        // means no reminders at all. [1, 7, 7, 90, "x"] becomes 7, 1: the repeat and 90 are
        // dropped, and "x" reads as -1.
        QList<int> days;
        for (const QJsonValue &v : json.value(QStringLiteral("leadDays")).toArray()) {
            const int d = v.toInt(-1);
            if (d >= 0 && d <= 60 && !days.contains(d))
                days.append(d);
        }
        std::sort(days.begin(), days.end(), std::greater<int>());
        s.leadDays = days;
    }
    if (json.value(QStringLiteral("hour")).isDouble())
        s.hour = std::clamp(json.value(QStringLiteral("hour")).toInt(), 0, 23);
    if (json.value(QStringLiteral("minute")).isDouble())
        s.minute = std::clamp(json.value(QStringLiteral("minute")).toInt(), 0, 59);
    if (json.value(QStringLiteral("notifyOnRouterSyncError")).isBool())
        s.notifyOnRouterSyncError = json.value(QStringLiteral("notifyOnRouterSyncError")).toBool();
    return s;
}

VipNotificationService::VipNotificationService(platform::NotificationService *notifications,
                                               platform::TimeZoneProvider *timeZones,
                                               std::shared_ptr<const Clock> clock, QObject *parent)
    : QObject(parent)
    , m_notifications(notifications)
    , m_timeZones(timeZones)
    , m_clock(std::move(clock))
{
    Q_ASSERT(m_clock);
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounceMs);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        // The exchange empties the slot before the run starts, so the service does not hold on to
        // the store once the waiting request has been taken.
        auto controller = std::exchange(m_pendingController, nullptr);
        if (controller)
            runDetached(reconcile(std::move(controller), m_pendingSettings));
    });
}

// Coroutines waiting in reconcile hold their own reference to this flag, so they can still read it
// once the members are gone.
VipNotificationService::~VipNotificationService()
{
    *m_alive = false;
}

void VipNotificationService::dispose()
{
    // Drops only a request still waiting for the timer. A run under way goes on, and reminders
    // already handed to the platform stay scheduled.
    m_debounce.stop();
    m_pendingController.reset();
}

int VipNotificationService::notificationId(const QString &text)
{
    // The id depends on the text alone, so a later start of the program computes the same id and
    // can cancel a reminder it has no record of. Clearing the top bit keeps the result
    // non-negative as an int.
    quint32 hash = 2166136261u;
    for (const QChar c : text) {
        hash = (hash ^ c.unicode()) * 16777619u;
        hash &= 0x7FFFFFFFu;
    }
    return static_cast<int>(hash);
}

int VipNotificationService::reminderId(const QString &customerId, int leadDay)
{
    return notificationId(customerId + QLatin1Char(':') + QString::number(leadDay));
}

QCoro::Task<void> VipNotificationService::initialize()
{
    if (m_initialized)
        co_return;
    m_zone = m_timeZones ? m_timeZones->localTimeZone() : QTimeZone::utc();
    if (!m_zone.isValid())
        m_zone = QTimeZone::utc();
    // m_initialized is still false here, so the next call tries again instead of taking the
    // failure as final.
    if (!m_notifications)
        throw StateError(QStringLiteral("خدمة إشعارات سطح المكتب غير متاحة."));
    m_initialized = true;
}

QCoro::Task<bool> VipNotificationService::requestPermission()
{
    co_await initialize();
    co_return m_initialized &&m_notifications && m_notifications->requestPermission();
}

QCoro::Task<void> VipNotificationService::showTest()
{
    co_await initialize();
    if (m_initialized && m_notifications)
        m_notifications->show(testId, QStringLiteral("Corvane"),
                              QStringLiteral("تم تفعيل إشعارات انتهاء الباقات بنجاح."));
}

QCoro::Task<int> VipNotificationService::pendingCount()
{
    co_await initialize();
    co_return m_initialized &&m_notifications ? static_cast<int>(m_notifications->pending().size()) : 0;
}

void VipNotificationService::scheduleReconcile(std::shared_ptr<VipController> controller, VipReminderSettings settings)
{
    // Each call replaces the waiting request and restarts the 650 ms wait, so a burst of changes
    // ends in one run with the last settings.
    m_pendingController = std::move(controller);
    m_pendingSettings = std::move(settings);
    m_debounce.start();
}

QCoro::Task<void> VipNotificationService::reconcile(std::shared_ptr<VipController> controller,
                                                    VipReminderSettings settings)
{
    // Copied before the first suspension, so a run that has to queue works on the store as it was
    // at the call, not as it is when its turn comes.
    Snapshot snapshot{controller->customers(), controller->preExpiryMessage(), controller->expiryMessage(),
                      std::move(settings)};
    auto alive = m_alive;
    // A loop, not a single wait: one runFinished can wake several waiters, and those that find
    // m_running set again must go back to waiting.
    while (m_running) {
        co_await nextEmission(this, &VipNotificationService::runFinished);
        if (!*alive)
            co_return;
    }
    m_running = true;
    // The error is held back until m_running is cleared and runFinished is sent; thrown at once,
    // it would leave the queued runs waiting for good.
    std::exception_ptr failure;
    try {
        co_await run(std::move(snapshot));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    m_running = false;
    Q_EMIT runFinished();
    if (failure)
        std::rethrow_exception(failure);
}

void VipNotificationService::notifyRouterSyncError(const Snapshot &snapshot)
{
    if (!snapshot.settings.notifyOnRouterSyncError)
        return;
    QList<const VipCustomer *> failed;
    for (const VipCustomer &customer : snapshot.customers) {
        if (customer.syncStatus == VipRouterSyncStatus::error)
            failed.append(&customer);
    }
    if (failed.isEmpty()) {
        // With no failure left the memory is cleared, so the same error coming back later alerts
        // at once instead of falling into the 30-minute silence.
        m_lastAlertKey.reset();
        m_lastAlertAt.reset();
        return;
    }
    QStringList parts;
    for (const VipCustomer *customer : failed)
        parts.append(customer->id + QLatin1Char(':') + customer->syncError.value_or(QStringLiteral("-")));
    // Ids and raw error texts in list order, such as "c1:timeout|c2:-". Another failing customer
    // or another error text changes the key and so alerts at once.
    const QString key = parts.join(QLatin1Char('|'));
    const Timestamp now = m_clock->now().toLocal();
    if (m_lastAlertKey == key && m_lastAlertAt &&
        now.microsecondsSinceEpoch() - m_lastAlertAt->microsecondsSinceEpoch() < 1800LL * 1000000)
        return;
    QString text = failed.first()->syncError.value_or(QStringLiteral("تعذر جلب بيانات Corvane"));
    text = text.replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed();
    // 107 characters plus three dots make 110, the longest text let through uncut.
    if (text.size() > 110)
        text = text.left(107) + QStringLiteral("...");
    const QString body = failed.size() == 1 ? failed.first()->displayName() + QStringLiteral(": ") + text
                                            : QStringLiteral("تعذرت مزامنة ") + QString::number(failed.size()) +
                                                  QStringLiteral(" من عملاء VIP. ") + text;
    m_notifications->show(syncAlertId, kSyncAlertTitle, body);
    m_lastAlertKey = key;
    m_lastAlertAt = now;
}

QCoro::Task<void> VipNotificationService::run(Snapshot snapshot)
{
    co_await initialize();
    if (!m_initialized || !m_notifications)
        co_return;
    notifyRouterSyncError(snapshot);
    const VipReminderSettings &settings = snapshot.settings;
    const Timestamp now = m_clock->now().toLocal();
    QSet<int> scheduled;
    // The fixed days are cancelled even when the settings don't name them: m_scheduledIds starts
    // empty, so after a restart this list is what reaches older reminders of customers still in
    // the store.
    QList<int> cancelDays{0, 1, 3, 5, 7};
    for (int d : settings.leadDays) {
        if (!cancelDays.contains(d))
            cancelDays.append(d);
    }
    for (const VipCustomer &customer : std::as_const(snapshot.customers)) {
        // Cancelling comes before the checks below, so a customer who is disabled, has a renewal
        // pending or has no expiry loses the old reminders too.
        for (int d : std::as_const(cancelDays))
            m_notifications->cancel(reminderId(customer.id, d));
        const std::optional<Timestamp> expiry = customer.expiryAt();
        if (!settings.enabled || !customer.enabled || customer.hasPendingRenewal() || !expiry)
            continue;
        for (int d : settings.leadDays) {
            // The lead time picks only the day; the clock time comes from the settings. An expiry
            // on the 20th with lead day 5 and the default time gives the 15th at 09:00 in m_zone.
            const Timestamp base = expiry->addSeconds(-static_cast<qint64>(d) * 86400);
            const QDate date = vipCalendarDate(base);
            const QDateTime when(date, QTime(settings.hour, settings.minute), m_zone);
            const Timestamp whenStamp = Timestamp::fromDateTime(when).toLocal();
            // Reminders already past or due within 10 seconds are left out.
            if (whenStamp.microsecondsSinceEpoch() - now.microsecondsSinceEpoch() <= 10LL * 1000000)
                continue;
            const QString body =
                VipController::renderMessage(d == 0 ? snapshot.expiryDay : snapshot.preExpiry, customer, whenStamp);
            const QString title =
                (d == 0 ? QStringLiteral("انتهاء باقة ") : QStringLiteral("تذكير باقة ")) + customer.displayName();
            const int id = reminderId(customer.id, d);
            if (!m_notifications->schedule(id, title, body, when))
                throw StateError(QStringLiteral("تعذرت جدولة إشعار انتهاء الباقة."));
            scheduled.insert(id);
        }
    }
    // Reminders of an earlier run that this one did not schedule again are withdrawn.
    for (int id : std::as_const(m_scheduledIds)) {
        if (!scheduled.contains(id))
            m_notifications->cancel(id);
    }
    // Replaced only now, because the loop above compares against the previous run's ids.
    m_scheduledIds = std::move(scheduled);
}

} // namespace corvane
