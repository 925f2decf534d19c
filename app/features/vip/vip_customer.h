#pragma once

#include "core/notifications/vip_reminders.h"
#include "core/timestamp.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace corvane {

// Whether a customer's expiry is typed by the operator or read from the router.
enum class VipExpiryMode { router, manual };

enum class VipRouterSyncStatus { pending, synced, waitingFirstLogin, manualOverride, error };

// The reminder step a customer is at; the order picks the card's colour.
enum class VipReminderAction { noExpiry, tooEarly, preExpiryReady, waitingForExpiry, expiryReady, completed };

struct VipReminderState
{
    VipReminderAction action = VipReminderAction::noExpiry;
    QString label;
    std::optional<Timestamp> date;
};

QString vipExpiryModeName(VipExpiryMode mode);
QString vipRouterSyncStatusName(VipRouterSyncStatus status);

// One VIP customer: a card of the router followed by name, with its holder,
// WhatsApp number, package and the end of the package. Values are copied
// freely; a change is a modified copy. Times keep whether they are local or
// UTC as they were read or made.
struct VipCustomer
{
    QString id;
    QString cardNumber;
    QString password;
    QString customerName;
    QString whatsapp;
    QString profile;
    QString currencyCode = QStringLiteral("YER");
    QString profilePrice;
    Timestamp createdAt;
    VipExpiryMode expiryMode = VipExpiryMode::router;
    std::optional<Timestamp> manualExpiryAt;
    std::optional<Timestamp> routerExpiryAt;
    std::optional<QString> routerUserId;
    std::optional<QString> routerUserProfileId;
    std::optional<QString> routerWaitingProfile;
    std::optional<QString> routerWaitingUserProfileId;
    std::optional<QString> routerWaitingStartsWhen;
    std::optional<QString> routerWaitingValidity;
    std::optional<QString> profileStartsWhen;
    std::optional<QString> profileValidity;
    std::optional<Timestamp> firstAuthenticationAt;
    std::optional<Timestamp> lastRouterSyncAt;
    VipRouterSyncStatus syncStatus = VipRouterSyncStatus::pending;
    std::optional<QString> syncError;
    std::optional<QString> comment;
    bool enabled = true;
    std::optional<Timestamp> preExpirySentAt;
    std::optional<Timestamp> expirySentAt;

    // Tolerant reader of the stored form and of older forms (see the .cpp).
    static VipCustomer fromJson(const QJsonObject &json);
    // All 29 keys, always, in their fixed order; `expiryAt` is the effective expiry.
    QJsonObject toJson() const;

    // The trimmed holder's name, else the card number.
    QString displayName() const;
    // The manual expiry in manual mode, the router expiry in router mode.
    std::optional<Timestamp> expiryAt() const;
    bool hasPendingRenewal() const;
    std::optional<QString> pendingRenewalProfile() const;
    // Whole calendar days from today to the expiry date (a day that is 23 or 25
    // hours long still counts as one), 0..99999; none without an expiry or
    // when a waiting renewal has reached its date.
    std::optional<int> remainingExpiryDays(Timestamp now) const;
    VipReminderState reminderState(Timestamp now) const;
    // Ready to send: preExpiryReady or expiryReady.
    static bool isReady(VipReminderAction action)
    {
        return action == VipReminderAction::preExpiryReady || action == VipReminderAction::expiryReady;
    }

    // A new id: the current time in microseconds since the epoch.
    static QString newId();
};

// The calendar date of a time in the zone it carries (local values their
// local date, UTC values their UTC date).
QDate vipCalendarDate(const Timestamp &time);
// The local midnight of that date, as a local time.
Timestamp vipLocalMidnight(const QDate &date);

// The dashboard's VIP panel figures of `customers` at `now`.
VipReminderFigures vipReminderFigures(const QList<VipCustomer> &customers, const Timestamp &now);

} // namespace corvane
