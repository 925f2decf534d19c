#include "features/vip/vip_customer.h"

#include "core/json_text.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QTimeZone>
#include <QJsonValue>

namespace corvane {

namespace {

const QString kPendingRenewalLabel = QStringLiteral("بانتظار أول تسجيل دخول • ");
constexpr qint64 kPreExpiryLeadSeconds = 432000; // 5 days

QString textOf(const QJsonObject &json, const QString &key)
{
    return jsonText(json.value(key));
}

std::optional<QString> optionalText(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return jsonText(value);
}

std::optional<Timestamp> timeOf(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return vipParseTime(jsonText(value));
}

bool present(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    return !value.isUndefined() && !value.isNull();
}

QJsonValue timeValue(const std::optional<Timestamp> &time)
{
    return time ? QJsonValue(time->toIso8601()) : QJsonValue(QJsonValue::Null);
}

QJsonValue textValue(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

VipRouterSyncStatus statusFromName(const QString &name)
{
    static const QList<std::pair<QString, VipRouterSyncStatus>> names{
        {QStringLiteral("pending"), VipRouterSyncStatus::pending},
        {QStringLiteral("synced"), VipRouterSyncStatus::synced},
        {QStringLiteral("waitingFirstLogin"), VipRouterSyncStatus::waitingFirstLogin},
        {QStringLiteral("manualOverride"), VipRouterSyncStatus::manualOverride},
        {QStringLiteral("error"), VipRouterSyncStatus::error},
    };
    for (const auto &[text, status] : names) {
        if (text == name)
            return status;
    }
    return VipRouterSyncStatus::pending;
}

} // namespace

QString vipExpiryModeName(VipExpiryMode mode)
{
    return mode == VipExpiryMode::manual ? QStringLiteral("manual") : QStringLiteral("router");
}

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

std::optional<Timestamp> vipParseTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return Timestamp::parse(trimmed);
}

QDate vipCalendarDate(const Timestamp &time)
{
    if (time.isUtc())
        return QDateTime::fromMSecsSinceEpoch(time.millisecondsSinceEpoch(), QTimeZone::utc()).date();
    // The zone's offset is looked up once per half hour of UTC (every zone
    // changes its offset on a full or half hour): asking the system for local
    // time reads the zone file each time, which a screen of thousands of
    // customers cannot afford.
    static QHash<qint64, int> offsets;
    static QElapsedTimer age;
    if (!age.isValid() || age.elapsed() > 60000) {
        // A change of the system's zone is seen within a minute.
        offsets.clear();
        age.start();
    }
    const qint64 bucket = time.millisecondsSinceEpoch() >= 0 ? time.millisecondsSinceEpoch() / 1800000
                                                             : (time.millisecondsSinceEpoch() - 1799999) / 1800000;
    auto it = offsets.constFind(bucket);
    if (it == offsets.constEnd()) {
        if (offsets.size() > 4096)
            offsets.clear();
        it = offsets.insert(bucket, QDateTime::fromMSecsSinceEpoch(bucket * 1800000, Qt::LocalTime).offsetFromUtc());
    }
    return QDateTime::fromMSecsSinceEpoch(time.millisecondsSinceEpoch() + qint64(*it) * 1000, QTimeZone::utc()).date();
}

Timestamp vipLocalMidnight(const QDate &date)
{
    return Timestamp::fromDateTime(QDateTime(date, QTime(0, 0), Qt::LocalTime)).toLocal();
}

QString VipCustomer::newId()
{
    return QString::number(Timestamp::nowUtc().microsecondsSinceEpoch());
}

VipCustomer VipCustomer::fromJson(const QJsonObject &json)
{
    VipCustomer c;
    c.id = present(json, QStringLiteral("id")) ? textOf(json, QStringLiteral("id")) : newId();
    c.cardNumber = textOf(json, QStringLiteral("cardNumber"));
    c.password = textOf(json, QStringLiteral("password"));
    c.customerName = textOf(json, QStringLiteral("customerName"));
    c.whatsapp = textOf(json, QStringLiteral("whatsapp"));
    c.profile = textOf(json, QStringLiteral("profile"));
    c.currencyCode = present(json, QStringLiteral("currencyCode"))
                         ? textOf(json, QStringLiteral("currencyCode")).trimmed().toUpper()
                         : QStringLiteral("YER");
    c.profilePrice = textOf(json, QStringLiteral("profilePrice"));
    c.createdAt = timeOf(json, QStringLiteral("createdAt")).value_or(Timestamp::nowLocal());

    const std::optional<Timestamp> legacyExpiry = timeOf(json, QStringLiteral("expiryAt"));
    const bool hasRouterData = present(json, QStringLiteral("routerExpiryAt")) ||
                               present(json, QStringLiteral("lastRouterSyncAt")) ||
                               present(json, QStringLiteral("routerUserProfileId"));
    const QString mode = textOf(json, QStringLiteral("expiryMode"));
    if (mode == QLatin1String("manual"))
        c.expiryMode = VipExpiryMode::manual;
    else if (mode == QLatin1String("router"))
        c.expiryMode = VipExpiryMode::router;
    else
        c.expiryMode = !legacyExpiry || hasRouterData ? VipExpiryMode::router : VipExpiryMode::manual;

    c.manualExpiryAt = timeOf(json, QStringLiteral("manualExpiryAt"));
    if (!c.manualExpiryAt && c.expiryMode == VipExpiryMode::manual)
        c.manualExpiryAt = legacyExpiry;
    c.routerExpiryAt = timeOf(json, QStringLiteral("routerExpiryAt"));
    if (!c.routerExpiryAt && c.expiryMode == VipExpiryMode::router)
        c.routerExpiryAt = legacyExpiry;

    c.routerUserId = optionalText(json, QStringLiteral("routerUserId"));
    c.routerUserProfileId = optionalText(json, QStringLiteral("routerUserProfileId"));
    c.routerWaitingProfile = optionalText(json, QStringLiteral("routerWaitingProfile"));
    c.routerWaitingUserProfileId = optionalText(json, QStringLiteral("routerWaitingUserProfileId"));
    c.routerWaitingStartsWhen = optionalText(json, QStringLiteral("routerWaitingStartsWhen"));
    c.routerWaitingValidity = optionalText(json, QStringLiteral("routerWaitingValidity"));
    c.profileStartsWhen = optionalText(json, QStringLiteral("profileStartsWhen"));
    c.profileValidity = optionalText(json, QStringLiteral("profileValidity"));
    c.firstAuthenticationAt = timeOf(json, QStringLiteral("firstAuthenticationAt"));
    c.lastRouterSyncAt = timeOf(json, QStringLiteral("lastRouterSyncAt"));
    c.syncStatus = c.expiryMode == VipExpiryMode::manual ? VipRouterSyncStatus::manualOverride
                                                         : statusFromName(textOf(json, QStringLiteral("syncStatus")));
    c.syncError = optionalText(json, QStringLiteral("syncError"));
    c.comment = optionalText(json, QStringLiteral("comment"));
    const QJsonValue enabled = json.value(QStringLiteral("enabled"));
    c.enabled = !(enabled.isBool() && !enabled.toBool());
    c.preExpirySentAt = timeOf(json, QStringLiteral("preExpirySentAt"));
    c.expirySentAt = timeOf(json, QStringLiteral("expirySentAt"));
    return c;
}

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
    json.insert(QStringLiteral("expiryAt"), timeValue(expiryAt()));
    json.insert(QStringLiteral("expiryMode"), vipExpiryModeName(expiryMode));
    json.insert(QStringLiteral("manualExpiryAt"), timeValue(manualExpiryAt));
    json.insert(QStringLiteral("routerExpiryAt"), timeValue(routerExpiryAt));
    json.insert(QStringLiteral("routerUserId"), textValue(routerUserId));
    json.insert(QStringLiteral("routerUserProfileId"), textValue(routerUserProfileId));
    json.insert(QStringLiteral("routerWaitingProfile"), textValue(routerWaitingProfile));
    json.insert(QStringLiteral("routerWaitingUserProfileId"), textValue(routerWaitingUserProfileId));
    json.insert(QStringLiteral("routerWaitingStartsWhen"), textValue(routerWaitingStartsWhen));
    json.insert(QStringLiteral("routerWaitingValidity"), textValue(routerWaitingValidity));
    json.insert(QStringLiteral("profileStartsWhen"), textValue(profileStartsWhen));
    json.insert(QStringLiteral("profileValidity"), textValue(profileValidity));
    json.insert(QStringLiteral("firstAuthenticationAt"), timeValue(firstAuthenticationAt));
    json.insert(QStringLiteral("lastRouterSyncAt"), timeValue(lastRouterSyncAt));
    json.insert(QStringLiteral("syncStatus"), vipRouterSyncStatusName(syncStatus));
    json.insert(QStringLiteral("syncError"), textValue(syncError));
    json.insert(QStringLiteral("comment"), textValue(comment));
    json.insert(QStringLiteral("enabled"), enabled);
    json.insert(QStringLiteral("preExpirySentAt"), timeValue(preExpirySentAt));
    json.insert(QStringLiteral("expirySentAt"), timeValue(expirySentAt));
    return json;
}

QString VipCustomer::displayName() const
{
    const QString name = customerName.trimmed();
    return name.isEmpty() ? cardNumber : name;
}

std::optional<Timestamp> VipCustomer::expiryAt() const
{
    return expiryMode == VipExpiryMode::manual ? manualExpiryAt : routerExpiryAt;
}

bool VipCustomer::hasPendingRenewal() const
{
    return expiryMode == VipExpiryMode::router && routerWaitingProfile && !routerWaitingProfile->trimmed().isEmpty();
}

std::optional<QString> VipCustomer::pendingRenewalProfile() const
{
    if (!routerWaitingProfile || routerWaitingProfile->trimmed().isEmpty())
        return std::nullopt;
    return routerWaitingProfile->trimmed();
}

std::optional<int> VipCustomer::remainingExpiryDays(std::optional<Timestamp> now) const
{
    const std::optional<Timestamp> expiry = expiryAt();
    if (!expiry)
        return std::nullopt;
    const QDate today = vipCalendarDate(now.value_or(Timestamp::nowLocal()).toLocal());
    const QDate end = vipCalendarDate(*expiry);
    if (hasPendingRenewal() && today >= end)
        return std::nullopt;
    // Calendar days, not spans of 24 hours: the day a clock is put forward
    // is 23 hours long and still one day.
    return static_cast<int>(std::clamp<qint64>(today.daysTo(end), 0, 99999));
}

VipReminderState VipCustomer::reminderState(std::optional<Timestamp> nowValue) const
{
    const Timestamp now = nowValue.value_or(Timestamp::nowLocal());
    const std::optional<Timestamp> expiry = expiryAt();
    const QDate today = vipCalendarDate(now.isUtc() ? now.toLocal() : now);
    const std::optional<QDate> end = expiry ? std::optional<QDate>(vipCalendarDate(*expiry)) : std::nullopt;
    if (hasPendingRenewal()) {
        const QString profileLabel = pendingRenewalProfile().value_or(QStringLiteral("-"));
        if (end) {
            if (today < *end)
                return {VipReminderAction::completed, QStringLiteral("على التجديد القادم • ") + profileLabel,
                        vipLocalMidnight(*end)};
            return {VipReminderAction::completed, kPendingRenewalLabel + profileLabel, vipLocalMidnight(*end)};
        }
        return {VipReminderAction::completed, kPendingRenewalLabel + profileLabel, std::nullopt};
    }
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
    if (expiry) {
        return {VipReminderAction::expiryReady,
                today == *end ? QStringLiteral("إرسال تنبيه انتهاء اليوم") : QStringLiteral("إرسال تنبيه الانتهاء"),
                vipLocalMidnight(*end)};
    }
    if (expiryMode == VipExpiryMode::router && !routerExpiryAt && syncStatus == VipRouterSyncStatus::waitingFirstLogin)
        return {VipReminderAction::noExpiry, QStringLiteral("بانتظار أول تسجيل دخول لاحتساب الانتهاء"), std::nullopt};
    return {VipReminderAction::noExpiry, QStringLiteral("بانتظار مزامنة تاريخ الانتهاء من الراوتر"), std::nullopt};
}

} // namespace corvane
