#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace corvane {

// An amount of the books: whole minor units of a currency at a scale. Never a
// floating-point number. Amounts of different currencies or scales are never
// added or subtracted: the operation fails.
class Money
{
public:
    // The code is kept trimmed and upper-cased. Fails (argument error) on a
    // blank code, then (range error) on a scale outside 0..6.
    Money(qint64 minorUnits, const QString &currencyCode, int decimalDigits);

    qint64 minorUnits() const { return m_minorUnits; }
    const QString &currencyCode() const { return m_currencyCode; }
    int decimalDigits() const { return m_decimalDigits; }

    // Same code and same scale.
    bool isCompatible(const Money &other) const
    {
        return m_decimalDigits == other.m_decimalDigits && m_currencyCode == other.m_currencyCode;
    }
    // Fail with "Money values must use the same currency and scale." unless compatible.
    Money operator+(const Money &other) const;
    Money operator-(const Money &other) const;
    bool operator==(const Money &other) const = default;

    // Each given part replaces the receiver's; the copy is checked again.
    Money copyWith(std::optional<qint64> minorUnits = std::nullopt, std::optional<QString> currencyCode = std::nullopt,
                   std::optional<int> decimalDigits = std::nullopt) const;
    // The same currency and scale with other minor units (no check needed).
    Money withMinorUnits(qint64 minorUnits) const;
    static Money zero(const QString &currencyCode, int decimalDigits) { return Money(0, currencyCode, decimalDigits); }

    // {"minorUnits", "currencyCode", "decimalDigits"}.
    QJsonObject toJson() const;
    // Tolerant reader: minorUnits falls back to 0, decimalDigits to 2; a
    // missing or blank code fails like the constructor.
    static Money fromJson(const QJsonObject &json);

    // The share for a rate in basis points (10000 = 100 %), rounded half
    // away from zero on the signed amount. Fails (range error) outside 0..10000.
    Money commissionForBasisPoints(int basisPoints) const;

    // The tolerant integer reader of the stored records: a JSON integer as it
    // is, another number truncated toward zero, null gives `fallback`, any
    // other value's text parsed as a (decimal or 0x hexadecimal) 64-bit integer
    // or `fallback` when it is none.
    static qint64 readInt(const QJsonValue &value, qint64 fallback = 0);

private:
    qint64 m_minorUnits;
    QString m_currencyCode;
    int m_decimalDigits;
};

size_t qHash(const Money &money, size_t seed = 0);

} // namespace corvane
