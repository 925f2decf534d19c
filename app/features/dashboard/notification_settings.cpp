/*
 * Converts the notification settings to and from JSON and makes changed copies of them. Reading is
 * tolerant: each field is judged alone, and a missing or unreadable one takes its own default
 * without affecting the others. Range limits are applied only while reading; toJson() and
 * copyWith() pass values on as they are. The field names in fromJson() and toJson() must stay in
 * step, or a stored setting returns as its default.
 */
#include "features/dashboard/notification_settings.h"

#include "core/json_text.h"

#include <QJsonArray>

#include <algorithm>

namespace corvane {

namespace {

// The value's text form as a decimal integer, else the fallback; then clamped.
int clampedInt(const QJsonValue &value, int fallback, int min, int max)
{
    // An unreadable value takes the fallback, but a readable one out of range goes to the nearest
    // limit: for the hour (fallback 9, range 0 to 23), "abc" gives 9 and 25 gives 23. Clamping
    // happens in 64 bits before the narrowing, so 5000000000 also gives 23 instead of wrapping.
    bool ok = false;
    const qint64 parsed = jsonText(value).toLongLong(&ok);
    const qint64 n = ok ? parsed : fallback;
    return int(std::clamp<qint64>(n, min, max));
}

// False only for the JSON boolean false.
bool trueUnlessFalse(const QJsonValue &value)
{
    // A missing field, a null and the text "false" all count as true, so settings stored without
    // the field have it switched on.
    return !(value.isBool() && !value.toBool());
}

// True only for the JSON boolean true.
bool onlyTrue(const QJsonValue &value)
{
    // The opposite default: a missing field, the number 1 and the text "true" all leave the option
    // off.
    return value.isBool() && value.toBool();
}

QList<int> readLeadDays(const QJsonValue &value)
{
    // The default days stand in only for something that is not a list. An empty list, or one
    // without a usable entry, stays empty and is not filled up.
    if (!value.isArray())
        return {5, 1, 0};
    QList<int> days;
    for (const QJsonValue &element : value.toArray()) {
        bool ok = false;
        const qint64 n = jsonText(element).toLongLong(&ok);
        // Unusable entries are dropped, not clamped, and duplicates are kept once: [1, 7, 7, 90,
        // -2] ends as 7, 1. The range test comes before the conversion to int, so a huge number
        // cannot wrap into a valid day.
        if (!ok || n < 0 || n > 60 || days.contains(int(n)))
            continue;
        days.append(int(n));
    }
    // Largest first, whatever the stored order, which matches the order of the default list.
    std::sort(days.begin(), days.end(), std::greater<int>());
    return days;
}

} // namespace

// The names in braces are placeholders and part of the text; nothing is filled in here.
QString NotificationSettings::defaultBillingTemplate()
{
    return QStringLiteral("مرحبًا {customerName}\n"
                          "لديك فاتورة غير مسددة بقيمة {amount} {currency}.\n"
                          "رقم الفاتورة: {invoiceNumber}\n"
                          "تاريخ الاستحقاق: {dueDate}\n"
                          "أيام التأخير: {daysOverdue}");
}

// Even an empty object gives complete settings: enabled, lead days 5, 1 and 0, at 9:00, with the
// billing reminders off.
NotificationSettings NotificationSettings::fromJson(const QJsonObject &json)
{
    NotificationSettings s;
    s.enabled = trueUnlessFalse(json.value(QStringLiteral("enabled")));
    s.leadDays = readLeadDays(json.value(QStringLiteral("leadDays")));
    s.hour = clampedInt(json.value(QStringLiteral("hour")), 9, 0, 23);
    s.minute = clampedInt(json.value(QStringLiteral("minute")), 0, 0, 59);
    s.notifyOnRouterSyncError = trueUnlessFalse(json.value(QStringLiteral("notifyOnRouterSyncError")));
    s.billingReminderEnabled = onlyTrue(json.value(QStringLiteral("billingReminderEnabled")));
    s.billingReminderAutomatic = onlyTrue(json.value(QStringLiteral("billingReminderAutomatic")));
    s.billingReminderFirstDelayDays =
        clampedInt(json.value(QStringLiteral("billingReminderFirstDelayDays")), 1, 0, 365);
    // The lower limit is 1 here but 0 for the first delay above, so a stored interval of 0 is
    // raised to one day.
    s.billingReminderIntervalDays = clampedInt(json.value(QStringLiteral("billingReminderIntervalDays")), 5, 1, 365);
    s.billingReminderHour = clampedInt(json.value(QStringLiteral("billingReminderHour")), 10, 0, 23);
    s.billingReminderMinute = clampedInt(json.value(QStringLiteral("billingReminderMinute")), 0, 0, 59);
    s.billingReminderMaxCount = clampedInt(json.value(QStringLiteral("billingReminderMaxCount")), 0, 0, 365);
    const QJsonValue text = json.value(QStringLiteral("billingReminderTemplate"));
    const QString templateText = jsonText(text);
    // Trimming serves the emptiness test only; a template with real text keeps its outer blanks
    // and line breaks.
    s.billingReminderTemplate = templateText.trimmed().isEmpty() ? defaultBillingTemplate() : templateText;
    return s;
}

// Writes every field, defaults included, so later changes to the defaults do not alter settings
// already stored this way.
QJsonObject NotificationSettings::toJson() const
{
    QJsonArray days;
    for (int day : leadDays)
        days.append(day);
    return QJsonObject{
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("leadDays"), days},
        {QStringLiteral("hour"), hour},
        {QStringLiteral("minute"), minute},
        {QStringLiteral("notifyOnRouterSyncError"), notifyOnRouterSyncError},
        {QStringLiteral("billingReminderEnabled"), billingReminderEnabled},
        {QStringLiteral("billingReminderAutomatic"), billingReminderAutomatic},
        {QStringLiteral("billingReminderFirstDelayDays"), billingReminderFirstDelayDays},
        {QStringLiteral("billingReminderIntervalDays"), billingReminderIntervalDays},
        {QStringLiteral("billingReminderHour"), billingReminderHour},
        {QStringLiteral("billingReminderMinute"), billingReminderMinute},
        {QStringLiteral("billingReminderMaxCount"), billingReminderMaxCount},
        {QStringLiteral("billingReminderTemplate"), billingReminderTemplate},
    };
}

// A change that is not set keeps the current value, while a set one wins even when it is false, 0
// or an empty list. Nothing is checked here: an hour of 30 stays 30 in the copy and becomes 23
// only when read back through fromJson().
NotificationSettings NotificationSettings::copyWith(const Changes &c) const
{
    NotificationSettings s = *this;
    s.enabled = c.enabled.value_or(enabled);
    s.leadDays = c.leadDays.value_or(leadDays);
    s.hour = c.hour.value_or(hour);
    s.minute = c.minute.value_or(minute);
    s.notifyOnRouterSyncError = c.notifyOnRouterSyncError.value_or(notifyOnRouterSyncError);
    s.billingReminderEnabled = c.billingReminderEnabled.value_or(billingReminderEnabled);
    s.billingReminderAutomatic = c.billingReminderAutomatic.value_or(billingReminderAutomatic);
    s.billingReminderFirstDelayDays = c.billingReminderFirstDelayDays.value_or(billingReminderFirstDelayDays);
    s.billingReminderIntervalDays = c.billingReminderIntervalDays.value_or(billingReminderIntervalDays);
    s.billingReminderHour = c.billingReminderHour.value_or(billingReminderHour);
    s.billingReminderMinute = c.billingReminderMinute.value_or(billingReminderMinute);
    s.billingReminderMaxCount = c.billingReminderMaxCount.value_or(billingReminderMaxCount);
    s.billingReminderTemplate = c.billingReminderTemplate.value_or(billingReminderTemplate);
    return s;
}

} // namespace corvane
