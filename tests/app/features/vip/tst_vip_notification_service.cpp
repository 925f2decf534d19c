/*
 * Checks how the VIP reminder service turns stored customers and settings into notifications.
 * Scheduling tests put customers into a VipController backed by a temporary preferences file, run
 * reconcile, then look at what the recording notification service holds as pending or shown. The
 * service reads a manual clock that starts at 08:30 on the base day, so a test moves time by
 * setting it and reconciling again.
 */
#include "features/vip/vip_controller.h"
#include "features/vip/vip_notification_service.h"
#include "platform/preferences_store.h"
#include "platform/time_zone_provider.h"
#include "platform/timed_notification_service.h"

#include "support/manual_time.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

namespace {

// Days from a base a month ahead of the real clock: the platform's timers
// show a past time at once, so every scheduled time lies in the future.
const QDate kBase = QDate::currentDate().addDays(30);

Timestamp local(int day, int h = 0, int mi = 0, int s = 0)
{
    return Timestamp::fromDateTime(QDateTime(kBase.addDays(day), QTime(h, mi, s), Qt::LocalTime)).toLocal();
}

// Member order matters: the store needs the preferences, which need the directory, and the service
// takes plain pointers to notifications and zone, so both must be built before it and destroyed
// after it.
struct Fixture
{
    QTemporaryDir dir;
    std::shared_ptr<platform::PreferencesStore> prefs =
        std::make_shared<platform::PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
    std::shared_ptr<VipController> store = std::make_shared<VipController>(
        prefs, nullptr, nullptr, QString(), QStringList(), QStringLiteral("s"), QString());
    platform::RecordingNotificationService notifications;
    // The system zone keeps the service's hours in step with local(), which builds its times with
    // Qt::LocalTime.
    platform::FixedTimeZoneProvider zone{QTimeZone::systemTimeZoneId()};
    std::shared_ptr<test::ManualTime> time = std::make_shared<test::ManualTime>(local(0, 8, 30));
    VipNotificationService service{&notifications, &zone, time};

    Fixture() { QTRY_VERIFY(!store->loading()); }

    // Returns the value handed to upsert, not one read back from the store; a test can change it
    // and upsert it again under the same id.
    VipCustomer add(const QString &id, const Timestamp &expiry)
    {
        VipCustomer c;
        c.id = id;
        c.cardNumber = id;
        c.customerName = QStringLiteral("عميل ") + id;
        c.expiryMode = VipExpiryMode::manual;
        c.manualExpiryAt = expiry;
        test::run(store->upsert(c));
        return c;
    }

    QSet<int> pendingIds() const
    {
        QSet<int> ids;
        for (const auto &p : notifications.pending())
            ids.insert(p.id);
        return ids;
    }
};

} // namespace

class VipNotificationServiceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void identifiers()
    {
        // Literal values pin the mapping from key to id, so a change to the calculation fails here
        // even if the ids stay distinct.
        QCOMPARE(VipNotificationService::notificationId("abc:0"), 352445929);
        QCOMPARE(VipNotificationService::notificationId("abc:5"), 402778786);
    }

    void schedulesAtTheSettingsHour()
    {
        Fixture f;
        // An expiry at 10:30 on day 10 gives reminders at 09:00, the earliest on day 5 and the
        // last on day 10: the hour comes from the settings, not from the expiry.
        f.add("c1", local(10, 10, 30));
        test::run(f.service.reconcile(f.store, VipReminderSettings()));
        const auto pending = f.notifications.pending();
        QCOMPARE(pending.size(), 3);
        QMap<QDateTime, platform::PendingNotification> byWhen;
        for (const auto &p : pending)
            byWhen.insert(p.when.toLocalTime(), p);
        QCOMPARE(byWhen.firstKey(), QDateTime(kBase.addDays(5), QTime(9, 0)));
        const auto fiveDays = byWhen.first();
        QVERIFY(fiveDays.title.startsWith(QStringLiteral("تذكير باقة ")));
        const auto last = byWhen.last();
        QCOMPARE(last.when.toLocalTime(), QDateTime(kBase.addDays(10), QTime(9, 0)));
        QVERIFY(fiveDays.body.contains(QStringLiteral("عميل c1")));
        QCOMPARE(last.title, QStringLiteral("انتهاء باقة عميل c1"));
        QCOMPARE(last.id, VipNotificationService::reminderId("c1", 0));
    }

    void skipsTimesNotInTheFuture()
    {
        Fixture f;
        // The expiry at 08:00 is already past at 08:30, yet its reminder is due at 09:00 that day
        // and is still scheduled.
        f.add("today", local(0, 8, 0));
        VipReminderSettings settings;
        settings.leadDays = {0};
        test::run(f.service.reconcile(f.store, settings));
        QCOMPARE(f.notifications.pending().size(), 1);
        // At 08:59:55 the 09:00 slot is five seconds ahead, which is too close: the run schedules
        // nothing and withdraws the earlier reminder.
        f.time->setNow(local(0, 8, 59, 55));
        test::run(f.service.reconcile(f.store, settings));
        QCOMPARE(f.notifications.pending().size(), 0);
    }

    // A run withdraws every reminder it scheduled before and not again:
    // removed customers and lead days no longer set.
    void withdrawsWhatItNoLongerSchedules()
    {
        Fixture f;
        f.add("keep", local(40, 10));
        f.add("gone", local(40, 10));
        VipReminderSettings settings;
        settings.leadDays = {10, 2};
        test::run(f.service.reconcile(f.store, settings));
        QCOMPARE(f.notifications.pending().size(), 4);
        test::run(f.store->remove("gone"));
        settings.leadDays = {2};
        test::run(f.service.reconcile(f.store, settings));
        QCOMPARE(f.pendingIds(), QSet<int>{VipNotificationService::reminderId("keep", 2)});
        // Switching reminders off must still clear what is pending, so a disabled run cannot
        // simply return early.
        settings.enabled = false;
        test::run(f.service.reconcile(f.store, settings));
        QVERIFY(f.notifications.pending().isEmpty());
    }

    void syncErrorAlertsOnce()
    {
        Fixture f;
        VipCustomer c = f.add("e1", local(40, 10));
        c.syncStatus = VipRouterSyncStatus::error;
        c.expiryMode = VipExpiryMode::router;
        // The alert shortens this text to its first 107 characters plus three dots, 110 in all.
        c.syncError = QString(200, QLatin1Char('x'));
        test::run(f.store->upsert(c));
        test::run(f.service.reconcile(f.store, VipReminderSettings()));
        QTRY_COMPARE(f.notifications.shown().size(), 1);
        QCOMPARE(f.notifications.shown().first().id, VipNotificationService::syncAlertId);
        QCOMPARE(f.notifications.shown().first().body, c.displayName() + ": " + QString(107, 'x') + "...");
        test::run(f.service.reconcile(f.store, VipReminderSettings()));
        // Lets a late second alert arrive before the count is checked; the same error at the same
        // clock time must not alert again.
        QCoreApplication::processEvents();
        QCOMPARE(f.notifications.shown().size(), 1);
        // One second over half an hour later, the unchanged error is alerted again.
        f.time->setNow(f.time->now().addSeconds(1801));
        test::run(f.service.reconcile(f.store, VipReminderSettings()));
        QTRY_COMPARE(f.notifications.shown().size(), 2);
    }
};

QTEST_GUILESS_MAIN(VipNotificationServiceTest)
#include "tst_vip_notification_service.moc"
