/*
 * Builds the card that edits the payment reminder part of the notification settings and hands each
 * edit to its owner. A switch, a number or a time is sent as soon as it is chosen, while the
 * message template waits for its save button. An edit is a changed copy of `m_settings` passed to
 * `m_onChanged`; the section does not adopt that copy itself. The shown values move when
 * `setSettings` is called with the new settings, which the constructor also uses to fill the rows
 * the first time.
 */
#include "features/dashboard/ui/billing_reminder_settings_section.h"

#include "core/presentation/plural_text.h"
#include "core/detached_task.h"
#include "core/theme/app_theme.h"
#include "features/dashboard/ui/settings_parts.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/text_area.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/toast.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

// The placeholders shown as pills below the template field, in this order. They are literal text
// that has to match what fills in the message, so a renamed one must change there too.
QStringList BillingReminderSettingsSection::templateVariables()
{
    return {QStringLiteral("{customerName}"), QStringLiteral("{invoiceNumber}"), QStringLiteral("{amount}"),
            QStringLiteral("{currency}"),     QStringLiteral("{dueDate}"),       QStringLiteral("{daysOverdue}"),
            QStringLiteral("{routerName}")};
}

// Both callbacks may be empty: without `onChanged` edits are dropped, and without `openWhatsApp`
// its button does nothing. The rows are created before the closing `setSettings` call, which uses
// them without a null check, so a new row has to be created above it as well.
BillingReminderSettingsSection::BillingReminderSettingsSection(NotificationSettings settings, OnChanged onChanged,
                                                               std::function<void()> openWhatsApp, QWidget *parent)
    : AppCard(parent, QMargins(20, 18, 20, 18))
    , m_settings(std::move(settings))
    , m_onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("BillingReminderSettingsSection"));
    setLayoutDirection(Qt::RightToLeft);
    const AppTheme &theme = AppTheme::current();
    body()->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    auto *tile = new IconTile(44, this);
    tile->setEmoji(QStringLiteral("💳"), theme.scheme.primary);
    tile->setFill(withOpacity(theme.scheme.primary, 0.12));
    head->addWidget(tile, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new AppLabel(QStringLiteral("سداد الفواتير"), TextStyle::Title, TextTone::Main, this);
    title->setWeight(QFont::Bold);
    texts->addWidget(title);
    auto *subtitle = new AppLabel(QStringLiteral("خصص موعد وتكرار ورسالة تذكير الفواتير غير المسددة."),
                                  TextStyle::BodySmall, TextTone::Secondary, this);
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    head->addLayout(texts, 1);
    body()->addLayout(head);

    // The callback reads `m_settings` when the switch is used, not when it is built, so the copy
    // carries the latest known values of the other fields.
    m_enabled = new SwitchSettingTile(
        QStringLiteral("receipt"), QStringLiteral("تفعيل تذكير سداد الفواتير"),
        QStringLiteral("يطبق جدول التذكير على الفواتير غير المسددة ويتوقف فور تسجيل السداد."),
        [this](bool on) { store(m_settings.copyWith({.billingReminderEnabled = on})); }, this);
    m_enabled->setObjectName(QStringLiteral("billingEnabled"));
    body()->addWidget(m_enabled);
    m_automatic = new SwitchSettingTile(
        QStringLiteral("send"), QStringLiteral("إرسال تلقائي عبر WhatsApp Business"),
        QStringLiteral("اختياري. عند إيقافه يبقى زر الإرسال اليدوي الحالي متاحًا دون تغيير."),
        [this](bool on) { store(m_settings.copyWith({.billingReminderAutomatic = on})); }, this);
    m_automatic->setObjectName(QStringLiteral("billingAutomatic"));
    body()->addWidget(m_automatic);
    m_mode = new InlineMessage(QStringLiteral("info"), QString(), false, this);
    m_mode->setObjectName(QStringLiteral("billingMode"));
    body()->addWidget(m_mode);
    auto *whatsapp = new QPushButton(materialIcon(QStringLiteral("chat"), theme.scheme.primary, 18),
                                     QStringLiteral("إدارة أرقام WhatsApp Business وربط الراوترات"), this);
    whatsapp->setObjectName(QStringLiteral("manageWhatsApp"));
    whatsapp->setProperty("outlined", true);
    connect(whatsapp, &QPushButton::clicked, this, [openWhatsApp] {
        if (openWhatsApp)
            openWhatsApp();
    });
    body()->addWidget(whatsapp);

    m_firstDelay = new ValueSettingTile(QStringLiteral("event"), QStringLiteral("أول تذكير بعد"),
                                        QStringLiteral("عدد الأيام بعد تاريخ استحقاق الفاتورة."), this);
    m_firstDelay->setObjectName(QStringLiteral("billingFirstDelay"));
    // The lower bound is 0 because a first reminder may fall on the due date itself, with no day
    // of delay.
    connect(m_firstDelay, &ValueSettingTile::clicked, this, [this] {
        editNumber(
            QStringLiteral("أول تذكير بعد كم يوم؟"), m_settings.billingReminderFirstDelayDays, 0,
            [](const NotificationSettings &s, int n) { return s.copyWith({.billingReminderFirstDelayDays = n}); });
    });
    m_interval = new ValueSettingTile(QStringLiteral("repeat"), QStringLiteral("تكرار التذكير كل"),
                                      QStringLiteral("يمكنك اختيار 5 أو 8 أو أي عدد أيام من 1 إلى 365."), this);
    m_interval->setObjectName(QStringLiteral("billingInterval"));
    // The lower bound is 1, as an interval of 0 days would not move the schedule forward.
    // `copyWith` does not clamp, so this path relies on the bound given to the dialog.
    connect(m_interval, &ValueSettingTile::clicked, this, [this] {
        editNumber(QStringLiteral("تكرار التذكير كل كم يوم؟"), m_settings.billingReminderIntervalDays, 1,
                   [](const NotificationSettings &s, int n) { return s.copyWith({.billingReminderIntervalDays = n}); });
    });
    m_maxCount = new ValueSettingTile(QStringLiteral("format_list_numbered"), QStringLiteral("الحد الأقصى للتذكيرات"),
                                      QStringLiteral("ضع 0 للاستمرار حتى السداد، أو حدد عددًا أقصى."), this);
    m_maxCount->setObjectName(QStringLiteral("billingMaxCount"));
    // 0 has to be allowed here: it stands for no limit, and `setSettings` shows it as words
    // instead of a number.
    connect(m_maxCount, &ValueSettingTile::clicked, this, [this] {
        editNumber(QStringLiteral("الحد الأقصى للتذكيرات"), m_settings.billingReminderMaxCount, 0,
                   [](const NotificationSettings &s, int n) { return s.copyWith({.billingReminderMaxCount = n}); });
    });
    m_time = new ValueSettingTile(QStringLiteral("access_time"), QStringLiteral("وقت إرسال تذكير السداد"),
                                  QStringLiteral("يطبق على التذكير الأول وجميع التذكيرات المتكررة."), this);
    m_time->setObjectName(QStringLiteral("billingTime"));
    connect(m_time, &ValueSettingTile::clicked, this, [this] {
        // The dialog is the section's child: its answer never comes after the section went.
        TimePickerDialog::open(this, QStringLiteral("وقت إرسال تذكير السداد"), m_settings.billingReminderHour,
                               m_settings.billingReminderMinute, [this](std::optional<QTime> time) {
                                   // A dismissed dialog answers without a time and stores nothing.
                                   // Hour and minute go into one change, so the owner never
                                   // receives a new hour with the old minute.
                                   if (time)
                                       store(m_settings.copyWith({.billingReminderHour = time->hour(),
                                                                  .billingReminderMinute = time->minute()}));
                               });
    });
    for (QWidget *row : std::initializer_list<QWidget *>{m_firstDelay, m_interval, m_maxCount, m_time})
        body()->addWidget(row);

    body()->addWidget(new AppLabel(QStringLiteral("قالب رسالة تذكير السداد"), TextStyle::Body, TextTone::Main, this));
    m_template = new TextArea(m_settings.billingReminderTemplate, this);
    m_template->setObjectName(QStringLiteral("billingTemplate"));
    // The field is sized in text lines, so it follows the font: between four and eight lines plus
    // 16 pixels. With a line spacing of 20 that is 96 to 176 pixels.
    const int line = m_template->fontMetrics().lineSpacing();
    m_template->setMinimumHeight(line * 4 + 16);
    m_template->setMaximumHeight(line * 8 + 16);
    body()->addWidget(m_template);
    body()->addWidget(variablePills(templateVariables(), this));
    auto *save = new QPushButton(materialIcon(QStringLiteral("save"), theme.onPrimaryText, 18),
                                 QStringLiteral("حفظ قالب تذكير السداد"), this);
    save->setObjectName(QStringLiteral("saveBillingTemplate"));
    save->setProperty("filled", true);
    connect(save, &QPushButton::clicked, this, [this] { runDetached(saveTemplate()); });
    body()->addWidget(save);
    // Passes the section's own settings, so the template counts as unchanged and is left alone;
    // the field already got its text when it was created.
    setSettings(m_settings);
}

void BillingReminderSettingsSection::setSettings(const NotificationSettings &settings)
{
    // Compared before `m_settings` is overwritten, since afterwards the two would always be equal.
    // It protects a draft: when the user is typing a template and flips a switch, the settings
    // that come back hold the same stored template, and the typed text stays.
    const bool templateChanged = settings.billingReminderTemplate != m_settings.billingReminderTemplate;
    m_settings = settings;
    m_enabled->setValue(settings.billingReminderEnabled);
    m_automatic->setValue(settings.billingReminderAutomatic);
    m_mode->setText(settings.billingReminderAutomatic
                        ? QStringLiteral("الإرسال التلقائي سيستخدم رقم WhatsApp Business المرتبط بالراوتر أو الرقم "
                                         "الافتراضي للحساب.")
                        : QStringLiteral("الوضع الحالي يدوي. يمكنك تجهيز الجدول والقالب الآن وتفعيل WhatsApp Business "
                                         "لاحقًا."));
    m_firstDelay->setValue(pluralText(settings.billingReminderFirstDelayDays, plural::daysAlone()));
    m_interval->setValue(pluralText(settings.billingReminderIntervalDays, plural::daysAlone()));
    // Here 0 reads as "without limit", while 3 is shown as "3".
    m_maxCount->setValue(settings.billingReminderMaxCount == 0 ? QStringLiteral("بدون حد")
                                                               : QString::number(settings.billingReminderMaxCount));
    m_time->setValue(shortTimeText(settings.billingReminderHour, settings.billingReminderMinute), true);
    // The field follows the stored template only when that changed.
    if (templateChanged && m_template->toPlainText() != settings.billingReminderTemplate)
        m_template->setPlainText(settings.billingReminderTemplate);
}

void BillingReminderSettingsSection::store(NotificationSettings settings)
{
    // The callback and the settings are parameters of the lambda, not captures: parameters are
    // copied into the coroutine's frame, whereas captures would be gone with the temporary lambda
    // once the coroutine suspends. The result is not used, so the rows change only through
    // `setSettings`.
    if (m_onChanged)
        runDetached([](OnChanged onChanged, NotificationSettings s) -> QCoro::Task<void> {
            co_await onChanged(std::move(s));
        }(m_onChanged, std::move(settings)));
}

void BillingReminderSettingsSection::editNumber(
    const QString &title, int value, int lowerBound,
    std::function<NotificationSettings(const NotificationSettings &, int)> change)
{
    // The dialog is the section's child: its answer never comes after the section went.
    NumberDialog::open(this, title, value, lowerBound, [this, change](std::optional<int> n) {
        // `change` is applied to the settings as they are when the answer comes, so an update that
        // arrived while the dialog was open is kept. No number means that nothing is stored.
        if (n)
            store(change(m_settings, *n));
    });
}

QCoro::Task<void> BillingReminderSettingsSection::saveTemplate()
{
    // Outer blanks are cut, and a template of blanks alone is replaced by the default one, so an
    // empty message is not stored. The field itself is not rewritten here; it follows when
    // `setSettings` brings a changed template.
    QString text = m_template->toPlainText().trimmed();
    if (text.isEmpty())
        text = NotificationSettings::defaultBillingTemplate();
    if (!m_onChanged)
        co_return;
    // Held by the frame while the store runs.
    const OnChanged onChanged = m_onChanged;
    // Starts from the current settings, so saving the template leaves the schedule and the
    // switches as last set. `next` lives in the coroutine's frame, which lets the lambda below
    // refer to it.
    NotificationSettings next = m_settings.copyWith({.billingReminderTemplate = text});
    // Awaited through the scope because the lines after it touch the section's widgets, which may
    // be gone by the time the store has finished.
    const bool saved = co_await m_scope.step([&] { return onChanged(std::move(next)); });
    // A refused save leaves the field marked as edited and shows no confirmation.
    if (!saved)
        co_return;
    PageNavigator::markClean(m_template);
    // The settings are stored by now; only the message is skipped when the section is no longer on
    // screen.
    if (!isVisible())
        co_return;
    Toast::show(this, QStringLiteral("تم حفظ قالب تذكير السداد."), 4000);
}

} // namespace corvane
