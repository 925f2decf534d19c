/*
 * Turns the settings and their senders into JSON and back, and holds the small rules that decide
 * when a sender is usable and how it is labelled. Writing is plain, while reading is lenient: the
 * fromJson methods trim, filter and fall back to defaults instead of failing. The settings reader
 * must fill the sender list first, because the default and the router assignments are then checked
 * against it through senderById.
 */
#include "features/dashboard/whatsapp_business_settings.h"

#include "core/json_text.h"

#include <QJsonArray>

namespace corvane {

namespace {

// The value's text form; the empty text for a missing or null value.
QString textOf(const QJsonValue &value)
{
    return jsonText(value);
}

// A platform id from synced data: kept only when it is digits (after trimming).
QString platformIdOf(const QJsonValue &value)
{
    // Trimming comes before the check, so " 123 " is kept as "123", while "12-3" becomes empty and
    // leaves the sender not configured.
    const QString text = textOf(value).trimmed();
    return WhatsAppBusinessSender::isPlatformId(text) ? text : QString();
}

} // namespace

bool WhatsAppBusinessSender::isConfigured() const
{
    return !phoneNumberId.trimmed().isEmpty() && !wabaId.trimmed().isEmpty();
}

QString WhatsAppBusinessSender::displayLabel() const
{
    const QString name = label.trimmed();
    const QString number = displayPhoneNumber.trimmed();
    // Both parts are trimmed first, so a label of spaces counts as missing: with the number "555"
    // it gives "555", not " • 555".
    if (!name.isEmpty() && !number.isEmpty())
        return name + QStringLiteral(" • ") + number;
    if (!name.isEmpty())
        return name;
    if (!number.isEmpty())
        return number;
    return QStringLiteral("WhatsApp Business");
}

bool WhatsAppBusinessSender::isPlatformId(const QString &text)
{
    // The loop below finds nothing wrong in an empty text, so without this check an empty id would
    // pass as valid.
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        // Only ASCII 0 to 9 pass; QChar::isDigit would also accept the digits of other scripts,
        // such as Arabic-Indic ones.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

QJsonObject WhatsAppBusinessSender::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("label"), label},
        {QStringLiteral("displayPhoneNumber"), displayPhoneNumber},
        {QStringLiteral("phoneNumberId"), phoneNumberId},
        {QStringLiteral("wabaId"), wabaId},
        {QStringLiteral("createdAt"), createdAt.toUtc().toIso8601()},
        {QStringLiteral("isTest"), isTest},
    };
}

WhatsAppBusinessSender WhatsAppBusinessSender::fromJson(const QJsonObject &json)
{
    WhatsAppBusinessSender sender;
    sender.id = textOf(json.value(QStringLiteral("id")));
    sender.label = textOf(json.value(QStringLiteral("label")));
    sender.displayPhoneNumber = textOf(json.value(QStringLiteral("displayPhoneNumber")));
    sender.phoneNumberId = platformIdOf(json.value(QStringLiteral("phoneNumberId")));
    sender.wabaId = platformIdOf(json.value(QStringLiteral("wabaId")));
    const std::optional<Timestamp> created = Timestamp::parse(textOf(json.value(QStringLiteral("createdAt"))));
    // A missing or unreadable date gives the field's own default, so the sender is still kept.
    sender.createdAt = created ? created->toUtc() : Timestamp::fromMicroseconds(0);
    const QJsonValue test = json.value(QStringLiteral("isTest"));
    // Only a JSON true counts; the text "true" or the number 1 reads as false.
    sender.isTest = test.isBool() && test.toBool();
    return sender;
}

std::optional<WhatsAppBusinessSender> WhatsAppBusinessSettings::senderById(const QString &id) const
{
    if (id.isEmpty())
        return std::nullopt;
    for (const WhatsAppBusinessSender &sender : senders) {
        if (sender.id == id)
            return sender;
    }
    return std::nullopt;
}

QJsonObject WhatsAppBusinessSettings::toJson() const
{
    QJsonArray senderList;
    for (const WhatsAppBusinessSender &sender : senders)
        senderList.append(sender.toJson());
    QJsonObject routers;
    for (auto it = routerSenderIds.cbegin(); it != routerSenderIds.cend(); ++it)
        routers.insert(it.key(), it.value());
    QJsonArray disabled;
    for (const QString &id : disabledRouterIds)
        disabled.append(id);
    // A missing default is written as null, which fromJson reads as empty text and so leaves unset
    // again.
    return QJsonObject{
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("senders"), senderList},
        {QStringLiteral("defaultSenderId"), defaultSenderId ? QJsonValue(*defaultSenderId) : QJsonValue()},
        {QStringLiteral("routerSenderIds"), routers},
        {QStringLiteral("disabledRouterIds"), disabled},
    };
}

WhatsAppBusinessSettings WhatsAppBusinessSettings::fromJson(const QJsonObject &json)
{
    WhatsAppBusinessSettings settings;
    const QJsonValue enabled = json.value(QStringLiteral("enabled"));
    settings.enabled = enabled.isBool() && enabled.toBool();
    const QJsonValue senders = json.value(QStringLiteral("senders"));
    if (senders.isArray()) {
        for (const QJsonValue &element : senders.toArray()) {
            if (!element.isObject())
                continue;
            WhatsAppBusinessSender sender = WhatsAppBusinessSender::fromJson(element.toObject());
            // The default and the router assignments name a sender by its id, so one without an id
            // could not be chosen.
            if (sender.id.trimmed().isEmpty())
                continue;
            settings.senders.append(sender);
        }
    }
    const QString defaultId = textOf(json.value(QStringLiteral("defaultSenderId")));
    if (settings.senderById(defaultId))
        settings.defaultSenderId = defaultId;
    const QJsonValue routers = json.value(QStringLiteral("routerSenderIds"));
    if (routers.isObject()) {
        const QJsonObject map = routers.toObject();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            const QString routerId = it.key().trimmed();
            const QString senderId = textOf(it.value()).trimmed();
            // An assignment to a sender that is not in the list read above is left out, so the
            // router has no entry of its own. Keys that are equal once trimmed share one entry,
            // and the later one wins.
            if (!routerId.isEmpty() && settings.senderById(senderId))
                settings.routerSenderIds.insert(routerId, senderId);
        }
    }
    const QJsonValue disabled = json.value(QStringLiteral("disabledRouterIds"));
    if (disabled.isArray()) {
        for (const QJsonValue &element : disabled.toArray()) {
            const QString id = textOf(element).trimmed();
            // A repeated id keeps its first place: "r1", "r2", " r1 " gives "r1", "r2". The ids
            // are not checked against known routers here.
            if (!id.isEmpty() && !settings.disabledRouterIds.contains(id))
                settings.disabledRouterIds.append(id);
        }
    }
    return settings;
}

} // namespace corvane
