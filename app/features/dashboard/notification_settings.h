#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// The reminder settings of one router data scope: when VIP expiry
// notifications are due, whether a failed VIP router synchronisation raises an
// alert, and the schedule and template of payment reminders for unpaid VIP
// invoices. Immutable; `fromJson` normalises every value it reads.
struct NotificationSettings
{
    bool enabled = true;
    QList<int> leadDays = {5, 1, 0};
    int hour = 9;
    int minute = 0;
    bool notifyOnRouterSyncError = true;
    bool billingReminderEnabled = false;
    bool billingReminderAutomatic = false;
    int billingReminderFirstDelayDays = 1;
    int billingReminderIntervalDays = 5;
    int billingReminderHour = 10;
    int billingReminderMinute = 0;
    int billingReminderMaxCount = 0;
    QString billingReminderTemplate = defaultBillingTemplate();

    static QString defaultBillingTemplate();
    static NotificationSettings defaults() { return {}; }

    // Never fails: a value of a wrong kind or out of range reads as its
    // fallback or is clamped; lead days are filtered, made unique and sorted
    // from the largest.
    static NotificationSettings fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    // The fields by name, for the callers that change one of them.
    struct Changes
    {
        std::optional<bool> enabled{};
        std::optional<QList<int>> leadDays{};
        std::optional<int> hour{};
        std::optional<int> minute{};
        std::optional<bool> notifyOnRouterSyncError{};
        std::optional<bool> billingReminderEnabled{};
        std::optional<bool> billingReminderAutomatic{};
        std::optional<int> billingReminderFirstDelayDays{};
        std::optional<int> billingReminderIntervalDays{};
        std::optional<int> billingReminderHour{};
        std::optional<int> billingReminderMinute{};
        std::optional<int> billingReminderMaxCount{};
        std::optional<QString> billingReminderTemplate{};
    };
    // Neither sorts, filters nor clamps: callers pass values inside the ranges.
    NotificationSettings copyWith(const Changes &changes) const;

    bool operator==(const NotificationSettings &other) const = default;
};

} // namespace corvane
