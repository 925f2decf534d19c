#pragma once

#include "core/timestamp.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// One WhatsApp Business sender number as the operator added it: only the
// platform's identifiers, never a credential.
struct WhatsAppBusinessSender
{
    QString id;
    QString label;
    QString displayPhoneNumber;
    QString phoneNumberId;
    QString wabaId;
    Timestamp createdAt = Timestamp::fromMicroseconds(0);
    bool isTest = false;

    // Both platform ids present (after trimming).
    bool isConfigured() const;
    // "label • number", or whichever of the two is given, else "WhatsApp Business".
    QString displayLabel() const;

    // Phone Number ID and WABA ID are decimal digits only.
    static bool isPlatformId(const QString &text);

    QJsonObject toJson() const;
    static WhatsAppBusinessSender fromJson(const QJsonObject &json);
    bool operator==(const WhatsAppBusinessSender &other) const = default;
};

// The workspace's WhatsApp Business settings: automatic alerts on or off, the
// sender numbers, the default one, each router's sender and the routers with
// automatic sending switched off.
struct WhatsAppBusinessSettings
{
    bool enabled = false;
    QList<WhatsAppBusinessSender> senders;
    std::optional<QString> defaultSenderId;
    QMap<QString, QString> routerSenderIds;
    // In the order the ids were added.
    QStringList disabledRouterIds;

    std::optional<WhatsAppBusinessSender> senderById(const QString &id) const;
    bool isRouterDisabled(const QString &routerId) const { return disabledRouterIds.contains(routerId); }

    QJsonObject toJson() const;
    // Never fails: keeps what it can read; a default or router assignment that
    // names no remaining sender is dropped.
    static WhatsAppBusinessSettings fromJson(const QJsonObject &json);

    bool operator==(const WhatsAppBusinessSettings &other) const = default;
};

} // namespace corvane
