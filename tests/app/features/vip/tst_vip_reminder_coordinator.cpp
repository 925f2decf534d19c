/*
 * Checks that reminders follow the notification settings when the app's own providers are wired
 * together. The test stores one customer, reads the coordinator from the container and then only
 * saves settings, never calling reconcile itself. Rescheduling happens asynchronously, so each
 * step polls the recording notification service until the expected reminders appear.
 */
#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/providers/providers.h"
#include "features/dashboard/dashboard_providers.h"
#include "features/dashboard/notification_settings_controller.h"
#include "features/vip/vip_controller.h"
#include "features/vip/vip_notification_service.h"
#include "features/vip/vip_providers.h"
#include "platform/timed_notification_service.h"
#include "support/app_fixture.h"

#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

class VipReminderCoordinatorTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Saving the notification settings (hour, lead days, the switch) reschedules
    // the reminders of the stored customers, with no change to the customers.
    void settingsChangesReschedule()
    {
        test::AppFixture f;
        QTemporaryDir dir;
        auto db = LocalAppDatabase::openNow(dir.filePath(QStringLiteral("s.sqlite3")), std::make_shared<SystemClock>());
        // The override must be in place before anything reads the settings provider. The lambda
        // holds its own reference to the database, so the settings controller gets the one opened
        // here.
        f.container.overrideWith(notificationSettingsProvider, [db](ProviderRef &ref) {
            return std::make_shared<NotificationSettingsController>(
                [db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return db; },
                ref.read(preferencesProvider), ref.read(appDataEventsProvider).get(), QStringLiteral("ws_r1"));
        });
        f.connectRouter(QStringLiteral("10.0.0.7"), RouterOsGeneration::v7, QStringLiteral("router-1"));
        auto &notifications = *std::static_pointer_cast<platform::RecordingNotificationService>(
            f.platform.get<platform::NotificationService>());
        // Sorted UTC times make two snapshots comparable whatever order pending() uses.
        const auto whens = [&notifications] {
            QList<QDateTime> out;
            for (const auto &p : notifications.pending())
                out.append(p.when.toUTC());
            std::sort(out.begin(), out.end());
            return out;
        };

        auto store = f.container.read(vipControllerProvider);
        QTRY_VERIFY(!store->loading());
        VipCustomer c;
        c.id = QStringLiteral("c1");
        c.cardNumber = QStringLiteral("5001");
        c.expiryMode = VipExpiryMode::manual;
        c.manualExpiryAt =
            Timestamp::fromDateTime(QDateTime(QDate::currentDate().addDays(30), QTime(10, 30), Qt::LocalTime))
                .toLocal();
        test::run(store->upsert(c));
        auto coordinator = f.container.read(vipNotificationCoordinatorProvider);
        QTRY_COMPARE_WITH_TIMEOUT(notifications.pending().size(), 3, 5000);
        // The reminders start at hour 9, so saving hour 7 must move each one by 7200 seconds and
        // leave the days alone.
        QList<QDateTime> twoHoursEarlier = whens();
        for (QDateTime &when : twoHoursEarlier)
            when = when.addSecs(-2 * 3600);

        auto settings = f.container.read(notificationSettingsProvider);
        // copyWith starts from the current settings, so they have to be loaded before the first
        // save; otherwise the untouched fields would not be the stored ones.
        QTRY_VERIFY(!settings->loading());
        test::run(settings->save(settings->settings().copyWith({.hour = 7})));
        QTRY_COMPARE_WITH_TIMEOUT(whens(), twoHoursEarlier, 5000);
        // Only the lead days change here. With the single lead of 1, the three reminders shrink to
        // one, and its id shows which lead survived.
        test::run(settings->save(settings->settings().copyWith({.leadDays = QList<int>{1}})));
        QTRY_COMPARE_WITH_TIMEOUT(notifications.pending().size(), 1, 5000);
        QCOMPARE(notifications.pending().first().id, VipNotificationService::reminderId(QStringLiteral("c1"), 1));
        test::run(settings->save(settings->settings().copyWith({.enabled = false})));
        QTRY_VERIFY_WITH_TIMEOUT(notifications.pending().isEmpty(), 5000);
    }
};

QTEST_MAIN(VipReminderCoordinatorTest)
#include "tst_vip_reminder_coordinator.moc"
