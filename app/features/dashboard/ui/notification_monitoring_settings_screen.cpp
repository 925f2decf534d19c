/*
 * Builds the right-to-left settings page for notifications as two stacked pages: a loading page
 * and a scrolling column of cards. The widgets are created once in the constructor; afterwards a
 * change reported by a watched provider makes the page read that controller again, and rebuild()
 * writes its state into the existing widgets. A control works the other way: it copies the current
 * settings with one thing changed and passes them through store() and saveSettings() to the
 * workflow. The message templates are apart from this cycle: they are filled in once, then belong
 * to the user until a button saves them. Hiding the page cancels the workflow's running work.
 */
#include "features/dashboard/ui/notification_monitoring_settings_screen.h"
#include "core/presentation/plural_text.h"
#include "core/presentation/router_value_text.h"

#include "core/background/background_monitor_controller.h"
#include "core/detached_task.h"
#include "core/failure_messages.h"
#include "core/notifications/vip_reminders.h"
#include "core/providers/providers.h"
#include "core/theme/app_theme.h"
#include "features/dashboard/dashboard_providers.h"
#include "features/dashboard/notification_monitoring_workflow.h"
#include "features/dashboard/notification_settings_controller.h"
#include "features/dashboard/ui/billing_reminder_settings_section.h"
#include "features/dashboard/ui/dashboard_widgets.h"
#include "features/dashboard/ui/settings_parts.h"
#include "widgets/ui/field_edits.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/text_area.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/loading_view.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/toast.h"
#include "platform/host_system.h"

#include <QBoxLayout>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>

namespace corvane {

namespace {

// The field grows between three and six lines of its own font plus 16 pixels, so it follows the
// font size: a line spacing of 20 gives a height from 76 to 136.
QPlainTextEdit *templateField(QWidget *parent, const char *name)
{
    auto *field = new TextArea(parent);
    field->setObjectName(QLatin1String(name));
    const int line = field->fontMetrics().lineSpacing();
    field->setMinimumHeight(line * 3 + 16);
    field->setMaximumHeight(line * 6 + 16);
    return field;
}

// The scroll area takes ownership of `content` but has no parent itself, so the caller must place
// it in a page. The content is resized with the viewport, and with the horizontal bar off whatever
// cannot shrink to that width is cut at the edge.
QScrollArea *scrollPage(QWidget *content)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

} // namespace

// Widgets are built here whether or not the controllers are there yet. The closing rebuild() picks
// the page to show, and later notifications reuse the same widgets, so pointers kept in members
// stay valid for the page's life.
NotificationMonitoringSettingsScreen::NotificationMonitoringSettingsScreen(ProviderContainer &container,
                                                                           QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_workflow(std::make_unique<NotificationMonitoringWorkflow>(NotificationMonitoringBackend::of(container)))
{
    setObjectName(QStringLiteral("NotificationMonitoringSettingsScreen"));
    setLayoutDirection(Qt::RightToLeft);
    // Ties one provider to one member. The callback reads the provider again instead of keeping
    // the first object, because the provider may hold another one by then. Either read can leave
    // the member null, which is why the handlers test it before use. Both arguments are captured
    // by reference, so the provider has to outlive the page.
    const auto watch = [this](auto &provider, auto &member) {
        member = m_container.tryWatch(provider, this, [this, &provider, &member] {
            member = m_container.tryRead(provider);
            rebuild();
        });
    };
    watch(notificationSettingsProvider, m_settings);
    watch(backgroundMonitorProvider, m_monitor);
    watch(vipRemindersProvider, m_vip);

    const AppTheme &theme = AppTheme::current();
    m_pages = new QStackedWidget(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_pages);

    // The loading page.
    m_loadingPage = new QWidget(m_pages);
    AppShell::Options loadingOptions;
    loadingOptions.title = QStringLiteral("الإشعارات والمراقبة");
    loadingOptions.subtitle = QStringLiteral("جارٍ تحميل إعدادات التنبيه والمراقبة");
    loadingOptions.leading = AppShell::leadingIcon(QStringLiteral("notifications"));
    AppShell::fillPage(m_loadingPage, new LoadingView(QString()), loadingOptions);
    m_pages->addWidget(m_loadingPage);

    // The settings page.
    auto *content = new QWidget;
    content->setLayoutDirection(Qt::RightToLeft);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(16);

    // Status panel.
    auto *overview = new AppCard(content, QMargins(20, 18, 20, 18));
    overview->setObjectName(QStringLiteral("settingsOverview"));
    // The direction set here is only a start: resizeEvent() turns this row into a column on a
    // narrow page.
    m_overviewRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_overviewRow->setSpacing(14);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    auto *bell = new IconTile(48, overview);
    bell->setGradient(brandGradient());
    bell->setEmoji(QStringLiteral("🔔"));
    titleRow->addWidget(bell, 0, Qt::AlignTop);
    auto *titleTexts = new QVBoxLayout;
    titleTexts->setSpacing(2);
    auto *overviewTitle = new AppLabel(QString(), TextStyle::Title, TextTone::Main, overview);
    overviewTitle->setObjectName(QStringLiteral("overviewTitle"));
    overviewTitle->setWeight(QFont::Bold);
    m_overviewTitle = overviewTitle;
    titleTexts->addWidget(overviewTitle);
    auto *overviewSub = new AppLabel(QStringLiteral("إدارة تنبيهات VIP ومراقبة الراوتر من مكان واحد"),
                                     TextStyle::BodySmall, TextTone::Secondary, overview);
    overviewSub->setWordWrap(true);
    titleTexts->addWidget(overviewSub);
    titleRow->addLayout(titleTexts, 1);
    m_overviewRow->addLayout(titleRow, 1);
    m_overviewPills = new QWidget(overview);
    auto *pillFlow = new FlowLayout(m_overviewPills, 8, 8);
    // The order matters, because rebuild() addresses the pills by index: 0 is on or off, 1 the
    // time, 2 the number of reminders. The flag marks the time as left-to-right text.
    for (const auto &[emoji, ltr] : std::initializer_list<std::pair<QString, bool>>{{QStringLiteral("🔔"), false},
                                                                                    {QStringLiteral("🕘"), true},
                                                                                    {QStringLiteral("⏳"), false},
                                                                                    {QStringLiteral("📡"), false}}) {
        auto *pill = new HeroPill(emoji, ltr, m_overviewPills);
        // The name is taken before the pill is appended, so the names run from overviewPill0 to
        // overviewPill3 and match the indexes in m_pills.
        pill->setObjectName(QStringLiteral("overviewPill%1").arg(m_pills.size()));
        m_pills.append(pill);
        pillFlow->addWidget(pill);
    }
    // This text does not depend on the settings, so it is written once and rebuild() leaves it
    // alone.
    m_pills[3]->setText(platform::hostSystemName() + QStringLiteral(" مباشر"));
    m_overviewRow->addWidget(m_overviewPills, 1);
    overview->body()->addLayout(m_overviewRow);
    column->addWidget(overview);

    // VIP reminders.
    AppCard *vip =
        settingsSection(QStringLiteral("تنبيهات عملاء VIP"),
                        QStringLiteral("تحكم بموعد التنبيه والأحداث التي تستحق إشعارًا"), QStringLiteral("🔔"), content);
    vip->setObjectName(QStringLiteral("vipRemindersSection"));
    // The callback reads m_settings when the switch is used, not when it is built, so the copy
    // starts from the latest settings and changes nothing but this one field.
    m_enabled = new SwitchSettingTile(
        QStringLiteral("notifications_active"), QStringLiteral("تفعيل إشعارات انتهاء الباقات"),
        QStringLiteral("تُجدول الإشعارات تلقائيًا عند إنشاء العميل أو مزامنة تاريخ انتهائه."),
        [this](bool on) {
            if (m_settings)
                runDetached(store(m_settings->settings().copyWith({.enabled = on})));
        },
        vip);
    m_enabled->setObjectName(QStringLiteral("enabledSwitch"));
    vip->body()->addWidget(m_enabled);
    m_syncAlert = new SwitchSettingTile(
        QStringLiteral("sync_problem"), QStringLiteral("تنبيه عند تعذر مزامنة الراوتر"),
        QStringLiteral("يعرض تنبيهًا تشخيصيًا عند فشل مزامنة بيانات VIP عبر اتصال الراوتر المعتمد."),
        [this](bool on) {
            if (m_settings)
                runDetached(store(m_settings->settings().copyWith({.notifyOnRouterSyncError = on})));
        },
        vip);
    m_syncAlert->setObjectName(QStringLiteral("syncAlertSwitch"));
    vip->body()->addWidget(m_syncAlert);
    m_time = new ValueSettingTile(QStringLiteral("access_time"), QStringLiteral("وقت الإشعار اليومي"),
                                  QStringLiteral("اضغط لتغيير ساعة إرسال التنبيهات."), vip);
    m_time->setObjectName(QStringLiteral("notificationTime"));
    connect(m_time, &ValueSettingTile::clicked, this, &NotificationMonitoringSettingsScreen::pickTime);
    vip->body()->addWidget(m_time);
    auto *daysHeading = new AppLabel(QStringLiteral("أيام التذكير قبل الانتهاء"), TextStyle::Body, TextTone::Main, vip);
    daysHeading->setWeight(QFont::Bold);
    vip->body()->addWidget(daysHeading);
    auto *chips = new QWidget(vip);
    // Each chip is stored as it is chosen.
    FieldEdits::setTakesEffectAtOnce(chips);
    auto *chipFlow = new FlowLayout(chips, 8, 8);
    // Day 0 stands for the expiry day itself and gets its own wording and icon; the other values
    // are worded as that many days before it.
    for (int days : chipDays()) {
        auto *chip = new QPushButton(days == 0 ? QStringLiteral("يوم الانتهاء")
                                               : QStringLiteral("قبل ") + pluralText(days, plural::days()),
                                     chips);
        chip->setObjectName(QStringLiteral("leadChip%1").arg(days));
        chip->setCheckable(true);
        chip->setProperty("filterChip", true);
        chip->setIcon(materialIcon(days == 0 ? QStringLiteral("event_available") : QStringLiteral("timelapse"),
                                   theme.scheme.primary, 16));
        // `clicked` comes only from the user, while setChecked() in rebuild() raises just
        // `toggled`. Listening to `toggled` would make each redraw store the settings again.
        connect(chip, &QPushButton::clicked, this, [this, days](bool selected) { toggleChip(days, selected); });
        m_chips.insert(days, chip);
        chipFlow->addWidget(chip);
    }
    vip->body()->addWidget(chips);
    m_actions = new QBoxLayout(QBoxLayout::LeftToRight);
    m_actions->setSpacing(10);
    auto *reschedule = new QPushButton(QStringLiteral("إعادة الجدولة"), vip);
    reschedule->setObjectName(QStringLiteral("rescheduleButton"));
    reschedule->setProperty("filled", true);
    // Rescheduling also stores both templates as they stand in the fields, exactly as the button
    // under the templates does.
    connect(reschedule, &QPushButton::clicked, this, [this] { runDetached(saveMessagesAndSchedule()); });
    auto *test = new QPushButton(QStringLiteral("اختبار الإشعار"), vip);
    test->setObjectName(QStringLiteral("testNotificationButton"));
    test->setProperty("outlined", true);
    connect(test, &QPushButton::clicked, this, [this] { runDetached(requestAndTest()); });
    m_actions->addWidget(reschedule, 1);
    m_actions->addWidget(test, 1);
    vip->body()->addLayout(m_actions);
    // The desktop's notifications are kept by the program itself: none shows while it is closed.
    auto *whileRunning = new InlineMessage(
        QStringLiteral("schedule"),
        QStringLiteral("تظهر التنبيهات المجدولة في موعدها ما دام البرنامج مفتوحًا؛ إن كان مغلقًا في ذلك الوقت فلن "
                       "يظهر التنبيه."),
        false, vip);
    whileRunning->setObjectName(QStringLiteral("whileRunningNotice"));
    vip->body()->addWidget(whileRunning);
    column->addWidget(vip);

    // Billing reminders.
    m_billing = new BillingReminderSettingsSection(
        m_settings ? m_settings->settings() : NotificationSettings::defaults(),
        // The section is the page's child: it never stores after the page went.
        [this](NotificationSettings s) { return saveSettings(std::move(s)); },
        [this] {
            // Without a navigator around the page there is nowhere to push the screen, and the
            // click does nothing.
            if (PageNavigator *navigator = PageNavigator::of(this))
                navigator->push(ScreenRegistry::make(QStringLiteral("WhatsAppBusinessSettingsScreen"), m_container,
                                                     QStringLiteral("WhatsApp Business")));
        },
        content);
    column->addWidget(m_billing);

    // Templates.
    AppCard *templates = settingsSection(QStringLiteral("قوالب الرسائل"),
                                         QStringLiteral("رسائل مرنة قابلة للتعديل دون إعادة بناء التطبيق"),
                                         QStringLiteral("✍️"), content);
    templates->setObjectName(QStringLiteral("templatesSection"));
    templates->body()->addWidget(
        new AppLabel(QStringLiteral("رسالة قبل الانتهاء"), TextStyle::Body, TextTone::Main, templates));
    // Both template fields start empty; scheduleMessageInitialization() puts the stored texts in
    // once the VIP reminders have loaded.
    m_preExpiry = templateField(templates, "preExpiryTemplate");
    templates->body()->addWidget(m_preExpiry);
    templates->body()->addWidget(
        new AppLabel(QStringLiteral("رسالة يوم الانتهاء"), TextStyle::Body, TextTone::Main, templates));
    m_expiryDay = templateField(templates, "expiryDayTemplate");
    templates->body()->addWidget(m_expiryDay);
    auto *variablesTitle =
        new AppLabel(QStringLiteral("المتغيرات المتاحة"), TextStyle::BodySmall, TextTone::Secondary, templates);
    templates->body()->addWidget(variablesTitle);
    templates->body()->addWidget(
        variablePills({QStringLiteral("{name}"), QStringLiteral("{card}"), QStringLiteral("{profile}"),
                       QStringLiteral("{price}"), QStringLiteral("{expiry}"), QStringLiteral("{notice_date}"),
                       QStringLiteral("{days}"), QStringLiteral("{whatsapp}")},
                      templates));
    auto *saveTemplates = new QPushButton(QStringLiteral("حفظ القوالب وإعادة جدولة الإشعارات"), templates);
    saveTemplates->setObjectName(QStringLiteral("saveTemplatesButton"));
    saveTemplates->setProperty("filled", true);
    connect(saveTemplates, &QPushButton::clicked, this, [this] { runDetached(saveMessagesAndSchedule()); });
    templates->body()->addWidget(saveTemplates);
    column->addWidget(templates);

    // Extended monitoring (paused).
    AppCard *monitoring =
        settingsSection(QStringLiteral("المراقبة الممتدة (متوقفة مؤقتًا)"),
                        QStringLiteral("تحتاج المراقبة الخلفية إلى تنفيذ جديد عبر Relay قبل إعادة تشغيلها."),
                        QStringLiteral("🛡️"), content);
    auto *device = new InlineMessage(
        QStringLiteral("desktop_windows"),
        QStringLiteral("الجهاز ") + platform::hostSystemName() +
            QStringLiteral(": المراقبة الحية داخل التطبيق تمر عبر Relay أثناء فتح البرنامج، ولا تُشغّل خدمة Android "
                           "الخلفية."),
        false, monitoring);
    device->setObjectName(QStringLiteral("platformNotice"));
    monitoring->body()->addWidget(device);
    // This switch has an empty callback and no member pointing to it, so using it stores nothing
    // and rebuild() does not set it.
    auto *background = new SwitchSettingTile(
        QStringLiteral("sync"), QStringLiteral("مراقبة الراوتر أثناء وجود التطبيق بالخلفية"),
        QStringLiteral("المراقبة الحية داخل التطبيق تعمل عبر Relay ما دام البرنامج مفتوحًا."), {}, monitoring);
    background->setObjectName(QStringLiteral("backgroundSwitch"));
    monitoring->body()->addWidget(background);
    column->addWidget(monitoring);
    // Takes up the spare height, so that on a tall window the cards stay at the top instead of
    // spreading out.
    column->addStretch();

    m_mainPage = new QWidget(m_pages);
    AppShell::Options options;
    options.title = QStringLiteral("الإشعارات والمراقبة");
    options.subtitle = QStringLiteral("مواعيد التنبيه؛ المراقبة الممتدة متوقفة مؤقتًا");
    options.leading = AppShell::leadingIcon(QStringLiteral("notifications"));
    options.maxWidth = 980;
    AppShell::fillPage(m_mainPage, scrollPage(content), options);
    m_pages->addWidget(m_mainPage);

    // Needed even when no provider ever reports a change: it chooses the first page and fills the
    // controls from controllers that are already loaded.
    rebuild();
}

// Defined here because the header only forward-declares NotificationMonitoringWorkflow, and
// destroying the unique_ptr needs the complete type.
NotificationMonitoringSettingsScreen::~NotificationMonitoringSettingsScreen() = default;

bool NotificationMonitoringSettingsScreen::showsLoadingPage() const
{
    return m_pages->currentWidget() == m_loadingPage;
}

// Brings the page in line with the controllers and can be called at any time after construction.
// It also serves as the undo after a failed save, because it writes the held settings over
// whatever the user has just switched.
void NotificationMonitoringSettingsScreen::rebuild()
{
    // Stands before the loading check so that the templates can be filled as soon as the VIP
    // reminders are ready, even while the settings are still loading.
    scheduleMessageInitialization();
    // Settings and VIP reminders must both exist and be loaded. The background monitor is
    // optional: a missing one does not hold the page back, but one that is still loading does.
    const bool loading =
        !m_settings || m_settings->loading() || (m_monitor && m_monitor->loading()) || !m_vip || m_vip->loading();
    m_pages->setCurrentWidget(loading ? m_loadingPage : m_mainPage);
    if (loading)
        return;
    const NotificationSettings &s = m_settings->settings();
    m_overviewTitle->setText(s.enabled ? QStringLiteral("التنبيهات جاهزة للعمل")
                                       : QStringLiteral("التنبيهات متوقفة مؤقتًا"));
    m_pills[0]->setEmoji(s.enabled ? QStringLiteral("🔔") : QStringLiteral("🔕"));
    m_pills[0]->setText(s.enabled ? QStringLiteral("مفعلة") : QStringLiteral("متوقفة"));
    // Both numbers are padded to two digits: hour 9 and minute 5 give "09:05".
    m_pills[1]->setText(
        QStringLiteral("%1:%2").arg(s.hour, 2, 10, QLatin1Char('0')).arg(s.minute, 2, 10, QLatin1Char('0')));
    // Counts all stored lead days, including a value that has no chip, so the number can be higher
    // than the number of checked chips.
    m_pills[2]->setText(pluralText(s.leadDays.size(), plural::reminderTimes()));
    m_enabled->setValue(s.enabled);
    m_syncAlert->setValue(s.notifyOnRouterSyncError);
    m_time->setValue(shortTimeText(s.hour, s.minute), true);
    // A click has already flipped its chip before anything is stored. Setting each chip from
    // leadDays puts it back when the save failed.
    for (auto it = m_chips.cbegin(); it != m_chips.cend(); ++it)
        it.value()->setChecked(s.leadDays.contains(it.key()));
    m_billing->setSettings(s);
}

// Fills the template fields at most once. m_filled keeps later provider changes from overwriting
// what the user is typing, and m_fillScheduled keeps several rebuilds in a row from queuing
// several fills.
void NotificationMonitoringSettingsScreen::scheduleMessageInitialization()
{
    if (!m_vip || m_vip->loading() || m_filled || m_fillScheduled)
        return;
    m_fillScheduled = true;
    // Runs on a later turn of the event loop, outside the rebuild that asked for it. With the page
    // as context object the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // The reminders may have been replaced or gone back to loading since the timer was set.
        // Clearing the flag lets the next rebuild() schedule the fill again; otherwise the fields
        // would stay empty.
        if (!m_vip || m_vip->loading()) {
            m_fillScheduled = false;
            return;
        }
        m_preExpiry->setPlainText(m_vip->preExpiryMessage());
        m_expiryDay->setPlainText(m_vip->expiryMessage());
        m_filled = true;
    });
}

// Derives the new list of lead days from the stored one and saves it. The chip itself is not
// touched here; rebuild() sets it from the settings.
void NotificationMonitoringSettingsScreen::toggleChip(int days, bool selected)
{
    if (!m_settings)
        return;
    QList<int> next = m_settings->settings().leadDays;
    // A day that is already in the list is not added twice, and removeAll() below clears every
    // copy of a day. Removing the last day is allowed and stores an empty list.
    if (selected && !next.contains(days))
        next.append(days);
    if (!selected)
        next.removeAll(days);
    // Keeps the list from the longest notice to the shortest, whatever the order of clicks: adding
    // 5 to 7, 3, 0 first gives 7, 3, 0, 5 and then 7, 5, 3, 0.
    std::sort(next.begin(), next.end(), std::greater<int>());
    runDetached(store(m_settings->settings().copyWith({.leadDays = next})));
}

void NotificationMonitoringSettingsScreen::pickTime()
{
    if (!m_settings)
        return;
    // This copy only supplies the time the dialog opens with. The answer is applied to the
    // settings as they are at that moment, so a change made while the dialog was open is kept.
    const NotificationSettings s = m_settings->settings();
    // The dialog is the page's child: its answer never comes after the page went.
    TimePickerDialog::open(
        this, QStringLiteral("وقت الإشعار اليومي"), s.hour, s.minute, [this](std::optional<QTime> time) {
            // No time means no choice was made, and nothing is stored.
            if (time && m_settings)
                runDetached(store(m_settings->settings().copyWith({.hour = time->hour(), .minute = time->minute()})));
        });
}

// The settings are taken by value, so they live in the coroutine's frame and the lambda may refer
// to them across the wait. On success nothing is redrawn here: the page relies on the watched
// provider for that. The result is true only for a finished save; a cancelled one gives false
// without a notice.
QCoro::Task<bool> NotificationMonitoringSettingsScreen::saveSettings(NotificationSettings settings)
{
    const WorkflowOutcome outcome =
        co_await m_scope.step([&] { return m_workflow->saveSettings(std::move(settings)); });
    if (outcome.kind == WorkflowOutcome::Kind::failed) {
        showOutcome(outcome);
        // The page shows what is stored in memory.
        rebuild();
    }
    co_return outcome.isDone();
}

// Drops the result of saveSettings(), for the controls that start a save and have no use for the
// answer.
QCoro::Task<void> NotificationMonitoringSettingsScreen::store(NotificationSettings settings)
{
    co_await saveSettings(std::move(settings));
}

// Both texts are read from the fields when the step starts its work, so what is saved is what the
// user sees, not what was loaded.
QCoro::Task<void> NotificationMonitoringSettingsScreen::saveMessagesAndSchedule()
{
    const WorkflowOutcome outcome = co_await m_scope.step(
        [this] { return m_workflow->saveMessagesAndSchedule(m_preExpiry->toPlainText(), m_expiryDay->toPlainText()); });
    // The messages are kept: leaving now loses nothing of them.
    if (outcome.isDone()) {
        // Only a finished save clears the mark. After a failure or a cancellation the fields still
        // count as edited, so the user's text is not taken for stored.
        PageNavigator::markClean(m_preExpiry);
        PageNavigator::markClean(m_expiryDay);
    }
    showOutcome(outcome);
}

QCoro::Task<void> NotificationMonitoringSettingsScreen::requestAndTest()
{
    showOutcome(co_await m_scope.step([this] { return m_workflow->sendTest(); }));
}

// A cancelled run and an outcome without text stay silent, so leaving the page does not raise a
// message. The other outcomes are shown, failures in the danger tone.
void NotificationMonitoringSettingsScreen::showOutcome(const WorkflowOutcome &outcome)
{
    if (outcome.isCancelled() || outcome.text.isEmpty())
        return;
    showNotice(outcome.text, outcome.isFailure() ? AppStatusTone::danger : AppStatusTone::neutral);
}

void NotificationMonitoringSettingsScreen::hideEvent(QHideEvent *event)
{
    // What runs for the page ends quietly when it is left; a settings save goes through.
    m_workflow->cancel();
    QWidget::hideEvent(event);
}

void NotificationMonitoringSettingsScreen::showNotice(const QString &text, AppStatusTone tone)
{
    // Recorded before the toast is raised, so lastNotice() gives the text independently of how
    // long the toast stays on screen.
    m_lastNotice = text;
    if (tone == AppStatusTone::danger)
        Toast::error(this, text);
    else
        Toast::show(this, text, tone);
}

// Chooses row or column from the page's own width, with separate limits for the overview and the
// buttons.
void NotificationMonitoringSettingsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = width() - 48;
    // The 40 is the overview card's left and right margin of 20 each. A page 788 wide leaves
    // exactly 700 and keeps title and pills side by side; at 787 they stack.
    m_overviewRow->setDirection(w - 40 >= 700 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // The two buttons need less room: they share a row from a page width of 608, since 608 - 48 -
    // 40 = 520.
    m_actions->setDirection(w - 40 >= 520 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

} // namespace corvane
