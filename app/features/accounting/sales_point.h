#pragma once

#include "core/timestamp.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace corvane {

// A reseller that sells the network's voucher cards at its own commission.
// Its currency and scale are those of every amount of its books.
struct SalesPoint
{
    QString id;
    QString name;
    QString phone;
    QString location;
    QString notes;
    bool enabled = true;
    int defaultCommissionBasisPoints = 0;
    QString currencyCode;
    int decimalDigits = 3;
    Timestamp createdAt;
    Timestamp updatedAt;

    // Trims the name, trims and upper-cases the code, and checks: id, name,
    // commission (0..10000), code, scale (0..6), in that order.
    static SalesPoint checked(SalesPoint draft);

    struct Changes
    {
        std::optional<QString> currencyCode;
        std::optional<int> decimalDigits;
        std::optional<int> defaultCommissionBasisPoints;
        std::optional<bool> enabled;
        std::optional<QString> location;
        std::optional<QString> name;
        std::optional<QString> notes;
        std::optional<QString> phone;
        std::optional<Timestamp> updatedAt;
    };
    // id and createdAt are always kept; the copy is checked again.
    SalesPoint copyWith(const Changes &changes) const;

    QJsonObject toJson() const;
    static SalesPoint fromJson(const QJsonObject &json);
    // true for a missing or unknown value; "true"/"1" and "false"/"0" (any case).
    static bool readBool(const QJsonValue &value);
};

} // namespace corvane
