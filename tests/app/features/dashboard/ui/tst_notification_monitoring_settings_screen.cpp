/*
 * Drives the notification settings screen as a user would, through chips, switches, rows and
 * dialogs, and checks both what reaches the settings controller and what the page shows back. Each
 * case builds its own page, which puts a controller over a temporary SQLite file into the
 * fixture's container, connects a router and waits for the loading page to go. A change travels
 * from a widget, or from a direct save, through the controller and back into the labels, so checks
 * that follow an action mostly poll. The platform's notification service is a recording one, from
 * which the cases read what was shown and what is still pending.
 */
#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/errors.h"
#include "core/providers/providers.h"
#include "features/dashboard/dashboard_providers.h"
#include "features/dashboard/notification_settings_controller.h"
#include "features/dashboard/ui/billing_reminder_settings_section.h"
#include "features/dashboard/ui/dashboard_widgets.h"
#include "features/dashboard/ui/notification_monitoring_settings_screen.h"
#include "features/dashboard/ui/settings_parts.h"
#include "features/vip/vip_controller.h"
#include "features/vip/vip_notification_service.h"
#include "features/vip/vip_providers.h"
#include "platform/host_system.h"
#include "platform/preferences_store.h"
#include "platform/timed_notification_service.h"
#include "support/app_fixture.h"
#include "support/screen_render.h"
#include "support/test_support.h"
#include "widgets/ui/app_switch.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimeEdit>

using namespace corvane;
using test::AppFixture;

namespace {

// The settings store over a database file whose writes a case can make fail.
struct Settings
{
    // Declared before db for two reasons: db's initialiser takes its path from here, and members
    // are destroyed in reverse, so this object lets go of the database before the directory is
    // removed.
    QTemporaryDir dir;
    std::shared_ptr<LocalAppDatabase> db =
        LocalAppDatabase::openNow(dir.filePath(QStringLiteral("s.sqlite3")), std::make_shared<SystemClock>());
    // Read each time open() runs, not when the controller is built, so a case can let the page
    // load and then make later opens fail.
    bool failing = false;

    // The pointer is a parameter and so is copied into the coroutine frame. The lambda in
    // install() only forwards it and is no coroutine itself, so a resumed body does not reach back
    // into the lambda's captures.
    static QCoro::Task<std::shared_ptr<LocalAppDatabase>> open(Settings *s)
    {
        // Thrown inside a coroutine, this is kept in the task and comes out where the task is
        // awaited, not at the call to open().
        if (s->failing)
            throw StateError(QStringLiteral("database is locked"));
        co_return std::shared_ptr<LocalAppDatabase>(s->db);
    }
    // Has to run before the screen is built, so that the screen gets this controller from the
    // container. The factory captures this object's address, so the object must stay where it is
    // for as long as the container may use it.
    void install(AppFixture &f)
    {
        f.container.overrideWith(notificationSettingsProvider, [this](ProviderRef &ref) {
            return std::make_shared<NotificationSettingsController>(
                [this] { return open(this); }, ref.read(preferencesProvider), ref.read(appDataEventsProvider).get(),
                QStringLiteral("ws_r1"));
        });
    }
};

// Member order matters: the screen is destroyed first, while the settings store and the container
// it was built on still exist.
struct Page
{
    AppFixture f;
    Settings settings;
    std::unique_ptr<NotificationMonitoringSettingsScreen> screen;

    explicit Page(QSize size = QSize(1280, 900))
    {
        settings.install(f);
        f.connectRouter(QStringLiteral("10.0.0.7"), RouterOsGeneration::v7, QStringLiteral("router-1"));
        screen = std::make_unique<NotificationMonitoringSettingsScreen>(f.container);
        screen->resize(size);
        screen->show();
        // Loading goes on in the event loop, so the named widgets are only looked up once the
        // loading page is gone. The ten seconds are an upper limit; the wait ends as soon as the
        // condition holds.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->showsLoadingPage(), 10000);
    }
    NotificationSettingsController &controller() { return *f.container.read(notificationSettingsProvider); }
    // The cast is unchecked and relies on the fixture's platform holding a
    // RecordingNotificationService. The shared pointer here is a temporary, so the reference stays
    // valid only while the platform keeps its own.
    platform::RecordingNotificationService &notifications()
    {
        return *std::static_pointer_cast<platform::RecordingNotificationService>(
            f.platform.get<platform::NotificationService>());
    }
    // Gives null unless a descendant has both this object name and the type T. The callers
    // dereference the result at once, so a widget renamed in the screen has to be renamed here
    // too.
    template<typename T = QWidget>
    T *child(const char *name)
    {
        return screen->findChild<T *>(QLatin1String(name));
    }
};

} // namespace

class NotificationMonitoringSettingsScreenTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::useTheme(false); }

    // Works in both directions on one page: saves made on the controller must reach the chips and
    // pills, and clicks must reach the controller. Each step starts from the settings the step
    // before it left behind.
    void chipsAndTimeFollowTheSettings()
    {
        Page p;
        QVERIFY(p.child<QPushButton>("leadChip5")->isChecked());
        QVERIFY(!p.child<QPushButton>("leadChip7")->isChecked());
        // A chosen chip looks chosen: its fill is not the fill of one left out.
        const auto fill = [&p](const char *name) {
            // The sample is taken near the left edge at half the height, away from the rounded
            // corners and the middle of the chip.
            const QImage chip = p.child<QPushButton>(name)->grab().toImage();
            return chip.pixelColor(5, chip.height() / 2);
        };
        QVERIFY2(fill("leadChip5") != fill("leadChip7"), qPrintable(fill("leadChip5").name()));
        test::run(p.controller().save(p.controller().settings().copyWith({.leadDays = QList<int>{10, 5}})));
        // A click toggles the chip, so the page must first show 1 as left out; otherwise the click
        // could remove it instead of adding it. Adding 1 to {10, 5} then gives {10, 5, 1}, and the
        // comparison is sensitive to that order.
        QTRY_VERIFY(!p.child<QPushButton>("leadChip1")->isChecked());
        p.child<QPushButton>("leadChip1")->click();
        QTRY_COMPARE(p.controller().settings().leadDays, (QList<int>{10, 5, 1}));
        // Takes out 5 and then 1 without waiting in between, so the second toggle has to build on
        // the first: {10, 5, 1} becomes {10, 1}, then {10}. One remaining day also brings up the
        // singular wording in the pill.
        for (int days : {10, 5, 1})
            if (days != 10)
                p.child<QPushButton>(days == 5 ? "leadChip5" : "leadChip1")->click();
        QTRY_COMPARE(p.controller().settings().leadDays, (QList<int>{10}));
        QTRY_COMPARE(p.child<HeroPill>("overviewPill2")->text(), QStringLiteral("موعد تذكير واحد"));
        // Single digits for both parts show the padding: 7 and 5 must read 07:05, not 7:5.
        test::run(p.controller().save(p.controller().settings().copyWith({.hour = 7, .minute = 5})));
        QTRY_COMPARE(p.child<HeroPill>("overviewPill1")->text(), QStringLiteral("07:05"));
        p.child<SwitchSettingTile>("enabledSwitch")->control()->click();
        QTRY_VERIFY(!p.controller().settings().enabled);
        QTRY_COMPARE(p.child<QLabel>("overviewTitle")->text(), QStringLiteral("التنبيهات متوقفة مؤقتًا"));
    }

    // The texts that name the system the program runs on, and what its notifications can do.
    void platformTexts_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("text");
        // Asked of the platform at run time, so the expected texts fit whichever system the test
        // runs on.
        const QString system = platform::hostSystemName();
        QTest::newRow("pill") << "overviewPill3" << system + QStringLiteral(" مباشر");
        QTest::newRow("device") << "platformNotice"
                                << QStringLiteral("الجهاز ") + system +
                                       QStringLiteral(": المراقبة الحية داخل التطبيق تمر عبر Relay أثناء فتح "
                                                      "البرنامج، ولا تُشغّل خدمة Android الخلفية.");
        QTest::newRow("while running") << "whileRunningNotice"
                                       << QStringLiteral("تظهر التنبيهات المجدولة في موعدها ما دام البرنامج مفتوحًا؛ "
                                                         "إن كان مغلقًا في ذلك الوقت فلن يظهر التنبيه.");
    }
    void platformTexts()
    {
        QFETCH(QString, object);
        QFETCH(QString, text);
        Page p;
        QWidget *widget = p.screen->findChild<QWidget *>(object);
        // isVisibleTo() asks whether the widget would show along with the screen, so it does not
        // depend on the window itself being on display.
        QVERIFY(widget && widget->isVisibleTo(p.screen.get()));
        // The rows name two kinds of widget. Whatever is not a HeroPill is taken to be an
        // InlineMessage, so a row for a third kind needs its own branch.
        if (auto *pill = qobject_cast<HeroPill *>(widget))
            QCOMPARE(pill->text(), text);
        else
            QCOMPARE(qobject_cast<InlineMessage *>(widget)->text(), text);
    }

    // The test notification's message only when the platform really took it.
    void testNotification_data()
    {
        QTest::addColumn<bool>("permission");
        QTest::addColumn<bool>("deliverable");
        QTest::addColumn<QString>("notice");
        // The two failing rows switch off one condition each, so each notice can be traced to a
        // single cause.
        QTest::newRow("shown") << true << true << QStringLiteral("تم إرسال إشعار تجريبي.");
        QTest::newRow("no permission") << false << true
                                       << QStringLiteral("لم يُرسل الإشعار التجريبي: إذن الإشعارات غير ممنوح أو أن خدمة "
                                                         "الإشعارات غير متاحة على هذا الجهاز.");
        QTest::newRow("platform refuses")
            << true << false << QStringLiteral("لم يُرسل الإشعار التجريبي: رفضت خدمة الإشعارات في النظام عرضه.");
    }
    void testNotification()
    {
        QFETCH(bool, permission);
        QFETCH(bool, deliverable);
        QFETCH(QString, notice);
        Page p;
        // Both switches are set after the page has loaded, so the click must act on the service's
        // state at that moment, not on one remembered from loading.
        p.notifications().setPermission(permission);
        p.notifications().setDeliverable(deliverable);
        p.child<QPushButton>("testNotificationButton")->click();
        QTRY_COMPARE(p.screen->lastNotice(), notice);
        // The list is checked for emptiness first because last() needs an element. Comparing this
        // with the row's flags catches a success notice with nothing shown, and also a
        // notification shown despite a refusal notice.
        const bool shown = !p.notifications().shown().isEmpty() &&
                           p.notifications().shown().last().id == VipNotificationService::testId;
        QCOMPARE(shown, permission && deliverable);
    }

    // Saving the templates stores them, trimmed, in the VIP store and plans the
    // customers' reminders again; the notice counts what is pending then.
    void templatesStoredAndRemindersPlanned()
    {
        Page p;
        auto store = p.f.container.read(vipControllerProvider);
        // The store loads by itself after being read; the customer is added only once that is
        // over, so the load cannot interfere with the new entry.
        QTRY_VERIFY(!store->loading());
        VipCustomer c;
        c.id = QStringLiteral("c1");
        c.cardNumber = QStringLiteral("100200");
        c.customerName = QStringLiteral("Ali");
        c.expiryMode = VipExpiryMode::manual;
        // Twenty days ahead leaves room for a reminder in the future: with the default lead of 5
        // days it would fall 15 days from now. An expiry too close could leave nothing to plan.
        c.manualExpiryAt = Timestamp::nowUtc().addSeconds(qint64(20) * 86400);
        test::run(store->upsert(c));
        p.screen->preExpiryField()->setPlainText(QStringLiteral("  قبل {name}  "));
        p.screen->expiryDayField()->setPlainText(QStringLiteral("اليوم {name}"));
        p.child<QPushButton>("saveTemplatesButton")->click();
        const QString done = QStringLiteral("تم الحفظ وإعادة الجدولة. الإشعارات المنتظرة: ");
        // Only the fixed beginning is awaited, since the number at the end is not known yet. It is
        // compared below with the service's own count.
        QTRY_VERIFY(p.screen->lastNotice().startsWith(done));
        QCOMPARE(store->preExpiryMessage(), QStringLiteral("قبل {name}"));
        QCOMPARE(store->expiryMessage(), QStringLiteral("اليوم {name}"));
        const qsizetype pending = p.notifications().pending().size();
        // Without this, a notice reporting zero would agree with an empty list and the case would
        // pass with nothing planned.
        QVERIFY(pending > 0);
        QCOMPARE(p.screen->lastNotice(), done + QString::number(pending));
    }

    // Both reminder times read hour first, left to right: the hour is the
    // section the keyboard starts in, and a typed time is the time saved.
    void typedTimeIsSavedAsTyped_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::newRow("expiry reminders") << QStringLiteral("notificationTime");
        QTest::newRow("billing reminders") << QStringLiteral("billingTime");
    }
    void typedTimeIsSavedAsTyped()
    {
        QFETCH(QString, tile);
        Page p;
        // Both times get the same start, so one expected text serves both rows. It differs from
        // 10:35 in hour and minute, so neither can pass by being left unchanged.
        test::run(p.controller().save(p.controller().settings().copyWith(
            {.hour = 9, .minute = 0, .billingReminderHour = 9, .billingReminderMinute = 0})));
        QTRY_VERIFY(p.controller().settings().hour == 9);
        auto *row = p.screen->findChild<ValueSettingTile *>(tile);
        QVERIFY(row);
        Q_EMIT row->clicked();
        TimePickerDialog *picker = nullptr;
        // The assignment sits inside the condition so that the lookup is repeated on each poll
        // until the dialog exists and is visible.
        QTRY_VERIFY((picker = p.screen->findChild<TimePickerDialog *>()) && picker->isVisible());
        // The picker is titled with what the time is for.
        QCOMPARE(picker->findChild<QLabel *>(QStringLiteral("timePickerTitle"))->text(),
                 tile == QLatin1String("notificationTime") ? QStringLiteral("وقت الإشعار اليومي")
                                                           : QStringLiteral("وقت إرسال تذكير السداد"));
        QTimeEdit *editor = picker->editor();
        QCOMPARE(editor->text(), QStringLiteral("09:00"));
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        QCOMPARE(editor->currentSection(), QDateTimeEdit::HourSection);
        // Keys go to the section that is current, so 10:35 comes out only if the first two digits
        // land in the hour and the last two in the minutes.
        QTest::keyClicks(editor, QStringLiteral("10:35"));
        QCOMPARE(editor->text(), QStringLiteral("10:35"));
        picker->findChild<QPushButton *>(QStringLiteral("timePickerOk"))->click();
        // Each row has its own pair of fields. Only the hour is awaited; the minute is compared at
        // once because both must arrive in the same save.
        if (tile == QLatin1String("notificationTime")) {
            QTRY_COMPARE(p.controller().settings().hour, 10);
            QCOMPARE(p.controller().settings().minute, 35);
        } else {
            QTRY_COMPARE(p.controller().settings().billingReminderHour, 10);
            QCOMPARE(p.controller().settings().billingReminderMinute, 35);
        }
    }

    void failedSaveIsShownAndNotFatal()
    {
        Page p;
        // Set after the page has loaded, so the load succeeds and the save behind the switch is
        // what meets the error.
        p.settings.failing = true;
        p.child<SwitchSettingTile>("syncAlertSwitch")->control()->click();
        QTRY_VERIFY(p.screen->lastNotice().startsWith(QStringLiteral("تعذر حفظ إعدادات التنبيه: ")));
        QVERIFY(p.screen->isVisible());
    }

    void billingNumbersAreBounded()
    {
        Page p;
        BillingReminderSettingsSection *section = p.screen->billingSection();
        QCOMPARE(section->findChild<ValueSettingTile *>(QStringLiteral("billingMaxCount"))->value(),
                 QStringLiteral("بدون حد"));
        QTest::mouseClick(section->findChild<ValueSettingTile *>(QStringLiteral("billingInterval")), Qt::LeftButton);
        NumberDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = section->findChild<NumberDialog *>()));
        // One value below the range, one above it and one that is no number. Each must leave the
        // dialog open with the same message, so the next can be tried in the same dialog.
        for (const char *bad : {"0", "366", "x"}) {
            dialog->field()->setText(QLatin1String(bad));
            dialog->saveButton()->click();
            QCOMPARE(dialog->errorText(), QStringLiteral("أدخل رقمًا من 1 إلى 365"));
            QVERIFY(dialog->isVisible());
        }
        // The upper bound itself is accepted, and blanks around the number are ignored.
        dialog->field()->setText(QStringLiteral(" 365 "));
        dialog->saveButton()->click();
        QTRY_COMPARE(p.controller().settings().billingReminderIntervalDays, 365);
        QTRY_COMPARE(section->findChild<ValueSettingTile *>(QStringLiteral("billingInterval"))->value(),
                     QStringLiteral("365 يوم"));
    }

    void billingTemplateTrimmedOrDefault()
    {
        Page p;
        BillingReminderSettingsSection *section = p.screen->billingSection();
        section->templateField()->setPlainText(QStringLiteral("   "));
        // Running the save to its end allows the stored template to be compared without polling.
        // Blanks alone fall back to the default template instead of storing an empty one.
        test::run(section->saveTemplate());
        QCOMPARE(p.controller().settings().billingReminderTemplate, NotificationSettings::defaultBillingTemplate());
        section->templateField()->setPlainText(QStringLiteral("  ادفع {amount}  "));
        test::run(section->saveTemplate());
        QCOMPARE(p.controller().settings().billingReminderTemplate, QStringLiteral("ادفع {amount}"));
        QTRY_COMPARE(section->templateField()->toPlainText(), QStringLiteral("ادفع {amount}"));
        // The same template again with blanks: the field keeps what was typed.
        section->templateField()->setPlainText(QStringLiteral("ادفع {amount} "));
        // Trimmed, this text equals the stored one, so the setting keeps its value and the field
        // must not be rewritten.
        test::run(section->saveTemplate());
        QCOMPARE(section->templateField()->toPlainText(), QStringLiteral("ادفع {amount} "));
    }

    void renders_data() { test::addThemeSizeRows(); }
    void renders()
    {
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        test::useTheme(dark);
        Page p(size);
        QCOMPARE(test::renderScreen(*p.screen, size, QStringLiteral("notification-settings-") + QTest::currentDataTag())
                     .size(),
                 size);
        // Written only when the variable names a directory. Grabbing the scroll area's inner
        // widget takes in the whole page, including what lies outside the viewport, and the row's
        // tag keeps the file names apart.
        if (auto *scroll = p.screen->findChild<QScrollArea *>();
            scroll && !qEnvironmentVariable("CORVANE_RENDER_DIR").isEmpty())
            scroll->widget()->grab().save(qEnvironmentVariable("CORVANE_RENDER_DIR") +
                                          QStringLiteral("/notification-settings-full-") + QTest::currentDataTag() +
                                          QStringLiteral(".png"));
        test::useTheme(false);
    }
};

// Supplies main() with an application object. The include below it is needed because the Q_OBJECT
// class is defined in a source file, not a header.
QTEST_MAIN(NotificationMonitoringSettingsScreenTest)
#include "tst_notification_monitoring_settings_screen.moc"
