/*
 * Turns stored JSON into customer values and back, and works out from a customer's dates how long
 * the package lasts and which reminder is due. The mode chosen in fromJson decides later which of
 * the two expiry dates counts. reminderState then weighs that date, the sent stamps and a waiting
 * renewal against `now`, and vipReminderFigures runs it over a list for its counts. Days are
 * compared as calendar dates from vipCalendarDate, while the start of the five-day window and the
 * seven-day count work on exact instants. The one state kept between calls is the table of zone
 * offsets.
 */
#include "features/vip/vip_customer.h"

#include "core/json_record.h"
#include "core/presentation/display_text.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QTimeZone>
#include <QJsonValue>

namespace corvane {

using namespace json_record;

namespace {

// Ends with its own separator, since reminderState appends the profile label directly.
const QString kPendingRenewalLabel = QStringLiteral("بانتظار أول تسجيل دخول • ");
// Taken off the expiry instant as plain seconds (5 × 86400), so an expiry at 15:00 opens the
// window at 15:00 and not at midnight.
constexpr qint64 kPreExpiryLeadSeconds = 432000; // 5 days

} // namespace

// toJson stores these words and fromJson matches them literally; with another spelling fromJson
// would fall back to inferring the mode from the dates.
QString vipExpiryModeName(VipExpiryMode mode)
{
    return mode == VipExpiryMode::manual ? QStringLiteral("manual") : QStringLiteral("router");
}

// The words must stay the same as those in fromJson's list, which reads them back. The return
// after the switch answers for a value outside the enumerators.
QString vipRouterSyncStatusName(VipRouterSyncStatus status)
{
    switch (status) {
    case VipRouterSyncStatus::pending: return QStringLiteral("pending");
    case VipRouterSyncStatus::synced: return QStringLiteral("synced");
    case VipRouterSyncStatus::waitingFirstLogin: return QStringLiteral("waitingFirstLogin");
    case VipRouterSyncStatus::manualOverride: return QStringLiteral("manualOverride");
    case VipRouterSyncStatus::error: return QStringLiteral("error");
    }
    return QStringLiteral("pending");
}

// A local time's date is found by adding the zone's offset to the instant and reading the sum as
// if it were UTC: 22:30 UTC with an offset of 10800 seconds becomes 01:30, so the date is the next
// day.
QDate vipCalendarDate(const Timestamp &time)
{
    if (time.isUtc())
        return QDateTime::fromMSecsSinceEpoch(time.millisecondsSinceEpoch(), QTimeZone::utc()).date();
    // The zone's offset is looked up once per half hour of UTC (every zone
    // changes its offset on a full or half hour): asking the system for local
    // time reads the zone file each time, which a screen of thousands of
    // customers cannot afford.
    static QHash<qint64, int> offsets;
    // Not valid until first started, so the very first call also goes through the reset below.
    static QElapsedTimer age;
    if (!age.isValid() || age.elapsed() > 60000) {
        // A change of the system's zone is seen within a minute.
        offsets.clear();
        age.start();
    }
    // Division in C++ rounds toward zero, so times before 1970 are shifted first to round down: -1
    // ms gives -1800000 / 1800000 = -1, where plain division would put it in bucket 0 with the
    // times after the epoch.
    const qint64 bucket = time.millisecondsSinceEpoch() >= 0 ? time.millisecondsSinceEpoch() / 1800000
                                                             : (time.millisecondsSinceEpoch() - 1799999) / 1800000;
    auto it = offsets.constFind(bucket);
    if (it == offsets.constEnd()) {
        // Keeps the table bounded; 4096 half hours cover about 85 days, and dropped offsets are
        // simply looked up again.
        if (offsets.size() > 4096)
            offsets.clear();
        // The offset at the bucket's first moment stands for the whole half hour.
        it = offsets.insert(bucket, QDateTime::fromMSecsSinceEpoch(bucket * 1800000, Qt::LocalTime).offsetFromUtc());
    }
    return QDateTime::fromMSecsSinceEpoch(time.millisecondsSinceEpoch() + qint64(*it) * 1000, QTimeZone::utc()).date();
}

// Built in the system's zone and handed on as a local value, so vipCalendarDate takes its local
// branch for it.
Timestamp vipLocalMidnight(const QDate &date)
{
    return Timestamp::fromDateTime(QDateTime(date, QTime(0, 0), Qt::LocalTime)).toLocal();
}

QString VipCustomer::newId()
{
    return QString::number(Timestamp::nowUtc().microsecondsSinceEpoch());
}

// The order of reading matters: the mode must be settled before the two expiry dates and the sync
// status, which all depend on it.
VipCustomer VipCustomer::fromJson(const QJsonObject &json)
{
    VipCustomer c;
    // A record without an id gets a fresh one at each read; it keeps that id only once it has been
    // written back.
    c.id = isPresent(json, QLatin1StringView("id")) ? readText(json, QLatin1StringView("id")) : newId();
    c.cardNumber = readText(json, QLatin1StringView("cardNumber"));
    c.password = readText(json, QLatin1StringView("password"));
    c.customerName = readText(json, QLatin1StringView("customerName"));
    c.whatsapp = readText(json, QLatin1StringView("whatsapp"));
    c.profile = readText(json, QLatin1StringView("profile"));
    c.currencyCode = readText(json, QLatin1StringView("currencyCode"), QStringLiteral("YER")).trimmed().toUpper();
    c.profilePrice = readText(json, QLatin1StringView("profilePrice"));
    c.createdAt = readOptionalTime(json, QLatin1StringView("createdAt")).value_or(Timestamp::nowLocal());

    // The single expiry of records that have no separate dates. toJson still writes this member,
    // but it counts here only where the mode or the mode's own date is missing.
    const std::optional<Timestamp> legacyExpiry = readOptionalTime(json, QLatin1StringView("expiryAt"));
    const bool hasRouterData = isPresent(json, QLatin1StringView("routerExpiryAt")) ||
                               isPresent(json, QLatin1StringView("lastRouterSyncAt")) ||
                               isPresent(json, QLatin1StringView("routerUserProfileId"));
    const QString mode = readText(json, QLatin1StringView("expiryMode"));
    // Without a stored mode the data decides: `expiryAt` alone means manual, `expiryAt` together
    // with any router member means router, and no `expiryAt` at all means router too.
    if (mode == QLatin1String("manual"))
        c.expiryMode = VipExpiryMode::manual;
    else if (mode == QLatin1String("router"))
        c.expiryMode = VipExpiryMode::router;
    else
        c.expiryMode = !legacyExpiry || hasRouterData ? VipExpiryMode::router : VipExpiryMode::manual;

    c.manualExpiryAt = readOptionalTime(json, QLatin1StringView("manualExpiryAt"));
    // The single expiry fills only the date of the chosen mode; the other date stays empty, and a
    // date stored under its own key is not overwritten.
    if (!c.manualExpiryAt && c.expiryMode == VipExpiryMode::manual)
        c.manualExpiryAt = legacyExpiry;
    c.routerExpiryAt = readOptionalTime(json, QLatin1StringView("routerExpiryAt"));
    if (!c.routerExpiryAt && c.expiryMode == VipExpiryMode::router)
        c.routerExpiryAt = legacyExpiry;

    c.routerUserId = readOptionalText(json, QLatin1StringView("routerUserId"));
    c.routerUserProfileId = readOptionalText(json, QLatin1StringView("routerUserProfileId"));
    c.routerWaitingProfile = readOptionalText(json, QLatin1StringView("routerWaitingProfile"));
    c.routerWaitingUserProfileId = readOptionalText(json, QLatin1StringView("routerWaitingUserProfileId"));
    c.routerWaitingStartsWhen = readOptionalText(json, QLatin1StringView("routerWaitingStartsWhen"));
    c.routerWaitingValidity = readOptionalText(json, QLatin1StringView("routerWaitingValidity"));
    c.profileStartsWhen = readOptionalText(json, QLatin1StringView("profileStartsWhen"));
    c.profileValidity = readOptionalText(json, QLatin1StringView("profileValidity"));
    c.firstAuthenticationAt = readOptionalTime(json, QLatin1StringView("firstAuthenticationAt"));
    c.lastRouterSyncAt = readOptionalTime(json, QLatin1StringView("lastRouterSyncAt"));
    // Manual mode overrides whatever status was stored. In router mode the position in the list is
    // cast to the enum, so the names must stand in the enum's order: "synced" at 1 is
    // VipRouterSyncStatus::synced.
    c.syncStatus =
        c.expiryMode == VipExpiryMode::manual
            ? VipRouterSyncStatus::manualOverride
            : VipRouterSyncStatus(readEnum(json, QLatin1StringView("syncStatus"),
                                           {"pending", "synced", "waitingFirstLogin", "manualOverride", "error"}, 0));
    c.syncError = readOptionalText(json, QLatin1StringView("syncError"));
    c.comment = readOptionalText(json, QLatin1StringView("comment"));
    const QJsonValue enabled = json.value(QStringLiteral("enabled"));
    // Only a real JSON false disables the customer; a missing member, null or the text "false"
    // leaves it enabled.
    c.enabled = !(enabled.isBool() && !enabled.toBool());
    c.preExpirySentAt = readOptionalTime(json, QLatin1StringView("preExpirySentAt"));
    c.expirySentAt = readOptionalTime(json, QLatin1StringView("expirySentAt"));
    return c;
}

// Besides the store, VipCustomerActions::rebased and overlapping work on this form. A new field
// must be added both here and in fromJson, or it falls back to its default after a save or a
// rebase.
QJsonObject VipCustomer::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("cardNumber"), cardNumber);
    json.insert(QStringLiteral("password"), password);
    json.insert(QStringLiteral("customerName"), customerName);
    json.insert(QStringLiteral("whatsapp"), whatsapp);
    json.insert(QStringLiteral("profile"), profile);
    json.insert(QStringLiteral("currencyCode"), currencyCode);
    json.insert(QStringLiteral("profilePrice"), profilePrice);
    json.insert(QStringLiteral("createdAt"), createdAt.toIso8601());
    json.insert(QStringLiteral("expiryAt"), optionalTimeValue(expiryAt()));
    json.insert(QStringLiteral("expiryMode"), vipExpiryModeName(expiryMode));
    json.insert(QStringLiteral("manualExpiryAt"), optionalTimeValue(manualExpiryAt));
    json.insert(QStringLiteral("routerExpiryAt"), optionalTimeValue(routerExpiryAt));
    json.insert(QStringLiteral("routerUserId"), optionalTextValue(routerUserId));
    json.insert(QStringLiteral("routerUserProfileId"), optionalTextValue(routerUserProfileId));
    json.insert(QStringLiteral("routerWaitingProfile"), optionalTextValue(routerWaitingProfile));
    json.insert(QStringLiteral("routerWaitingUserProfileId"), optionalTextValue(routerWaitingUserProfileId));
    json.insert(QStringLiteral("routerWaitingStartsWhen"), optionalTextValue(routerWaitingStartsWhen));
    json.insert(QStringLiteral("routerWaitingValidity"), optionalTextValue(routerWaitingValidity));
    json.insert(QStringLiteral("profileStartsWhen"), optionalTextValue(profileStartsWhen));
    json.insert(QStringLiteral("profileValidity"), optionalTextValue(profileValidity));
    json.insert(QStringLiteral("firstAuthenticationAt"), optionalTimeValue(firstAuthenticationAt));
    json.insert(QStringLiteral("lastRouterSyncAt"), optionalTimeValue(lastRouterSyncAt));
    json.insert(QStringLiteral("syncStatus"), vipRouterSyncStatusName(syncStatus));
    json.insert(QStringLiteral("syncError"), optionalTextValue(syncError));
    json.insert(QStringLiteral("comment"), optionalTextValue(comment));
    json.insert(QStringLiteral("enabled"), enabled);
    json.insert(QStringLiteral("preExpirySentAt"), optionalTimeValue(preExpirySentAt));
    json.insert(QStringLiteral("expirySentAt"), optionalTimeValue(expirySentAt));
    return json;
}

QString VipCustomer::displayName() const
{
    const QString name = customerName.trimmed();
    return name.isEmpty() ? cardNumber : name;
}

// The date of the other mode is kept but has no say; switching the mode back brings it into force
// again.
std::optional<Timestamp> VipCustomer::expiryAt() const
{
    return expiryMode == VipExpiryMode::manual ? manualExpiryAt : routerExpiryAt;
}

// In manual mode a waiting profile does not count, even when its name is still stored.
bool VipCustomer::hasPendingRenewal() const
{
    return expiryMode == VipExpiryMode::router && routerWaitingProfile && !routerWaitingProfile->trimmed().isEmpty();
}

// Does not look at the mode, so callers that care ask hasPendingRenewal first, as reminderState
// does.
std::optional<QString> VipCustomer::pendingRenewalProfile() const
{
    if (!routerWaitingProfile || routerWaitingProfile->trimmed().isEmpty())
        return std::nullopt;
    return routerWaitingProfile->trimmed();
}

// At 23:00 on the 3rd an expiry at 01:00 on the 5th is 2 days away, though only 26 hours remain.
// An expiry in the past gives 0, not a negative number.
std::optional<int> VipCustomer::remainingExpiryDays(Timestamp now) const
{
    const std::optional<Timestamp> expiry = expiryAt();
    if (!expiry)
        return std::nullopt;
    const QDate today = vipCalendarDate(now.toLocal());
    const QDate end = vipCalendarDate(*expiry);
    // The expiry day itself is included: without a waiting renewal that day would give 0.
    if (hasPendingRenewal() && today >= end)
        return std::nullopt;
    // Calendar days, not spans of 24 hours: the day a clock is put forward
    // is 23 hours long and still one day.
    return static_cast<int>(std::clamp<qint64>(today.daysTo(end), 0, 99999));
}

// The branches are ordered, and the first that fits wins. With an expiry on the 20th at 12:00 and
// no clock change, 11:59 on the 15th is too early; from 12:00 the early reminder is ready until
// preExpirySentAt is set, then the customer waits, and from midnight of the 20th the expiry
// message is ready, whether or not the early one went out.
VipReminderState VipCustomer::reminderState(Timestamp now) const
{
    const std::optional<Timestamp> expiry = expiryAt();
    const QDate today = vipCalendarDate(now.isUtc() ? now.toLocal() : now);
    // Set exactly when `expiry` is, so the branches that have checked `expiry` may dereference it.
    const std::optional<QDate> end = expiry ? std::optional<QDate>(vipCalendarDate(*expiry)) : std::nullopt;
    // A waiting renewal answers `completed` whatever the sent stamps say, so isReady is false and
    // no reminder is offered.
    if (hasPendingRenewal()) {
        // The router's profile name as one isolated run: "1-Day" never reads "Day-1" in the Arabic line.
        const QString profileLabel = displayText(pendingRenewalProfile().value_or(QStringLiteral("-")));
        if (end) {
            if (today < *end)
                return {VipReminderAction::completed, QStringLiteral("على التجديد القادم • ") + profileLabel,
                        vipLocalMidnight(*end)};
            return {VipReminderAction::completed, kPendingRenewalLabel + profileLabel, vipLocalMidnight(*end)};
        }
        return {VipReminderAction::completed, kPendingRenewalLabel + profileLabel, std::nullopt};
    }
    // The stamp alone decides, without a look at which package it belongs to; after a new expiry
    // the customer stays completed until the stamp is cleared.
    if (expiry && expirySentAt)
        return {VipReminderAction::completed, QStringLiteral("اكتملت رسائل التنبيه"), std::nullopt};
    if (expiry && today < *end) {
        const Timestamp sendFrom = expiry->addSeconds(-kPreExpiryLeadSeconds);
        if (now < sendFrom)
            return {VipReminderAction::tooEarly, QStringLiteral("ينتظر موعد رسالة الخمسة أيام"), sendFrom};
        if (!preExpirySentAt)
            return {VipReminderAction::preExpiryReady, QStringLiteral("إرسال تذكير قبل الانتهاء"), sendFrom};
        return {VipReminderAction::waitingForExpiry, QStringLiteral("بانتظار يوم الانتهاء"), vipLocalMidnight(*end)};
    }
    // Reached only from the expiry day on with no expiry stamp. It stays ready on later days as
    // well, and only the label changes.
    if (expiry) {
        return {VipReminderAction::expiryReady,
                today == *end ? QStringLiteral("إرسال تنبيه انتهاء اليوم") : QStringLiteral("إرسال تنبيه الانتهاء"),
                vipLocalMidnight(*end)};
    }
    if (expiryMode == VipExpiryMode::router && !routerExpiryAt && syncStatus == VipRouterSyncStatus::waitingFirstLogin)
        return {VipReminderAction::noExpiry, QStringLiteral("بانتظار أول تسجيل دخول لاحتساب الانتهاء"), std::nullopt};
    return {VipReminderAction::noExpiry, QStringLiteral("بانتظار مزامنة تاريخ الانتهاء من الراوتر"), std::nullopt};
}

// The two counts are independent, and one customer can be in both.
VipReminderFigures vipReminderFigures(const QList<VipCustomer> &customers, const Timestamp &now)
{
    constexpr qint64 dayMicros = qint64(24) * 3600 * 1000000;
    VipReminderFigures figures;
    for (const VipCustomer &customer : customers) {
        if (VipCustomer::isReady(customer.reminderState(now).action))
            ++figures.ready;
        const std::optional<Timestamp> expiry =
            customer.expiryMode == VipExpiryMode::manual ? customer.manualExpiryAt : customer.routerExpiryAt;
        // An expiry equal to `now` already counts as passed.
        if (!expiry || *expiry <= now)
            continue;
        // Rounded down to whole days: 7 days and 23 hours gives 7 and is counted, exactly 8 days
        // is not.
        const qint64 wholeDays = (expiry->microsecondsSinceEpoch() - now.microsecondsSinceEpoch()) / dayMicros;
        if (wholeDays <= 7)
            ++figures.withinSevenDays;
    }
    return figures;
}

} // namespace corvane
