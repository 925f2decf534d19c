/*
 * Keeps amounts as integers through arithmetic, commission and JSON. The constructor checks code
 * and scale, and copyWith and fromJson pass through it; sums, differences and commissions use
 * withMinorUnits, which copies a value already checked.
 */
#include "features/accounting/money.h"

#include "core/json_text.h"
#include "features/accounting/accounting_errors.h"

#include <QHashFunctions>

#include <cmath>

namespace corvane {

Money::Money(qint64 minorUnits, const QString &currencyCode, int decimalDigits)
    : m_minorUnits(minorUnits)
    , m_currencyCode(currencyCode.trimmed().toUpper())
    , m_decimalDigits(decimalDigits)
{
    if (m_currencyCode.isEmpty())
        accounting_errors::namedArgument(QStringLiteral("currencyCode"), QStringLiteral("must not be empty"),
                                         currencyCode);
    if (decimalDigits < 0 || decimalDigits > 6)
        accounting_errors::range(QStringLiteral("decimalDigits"), 0, 6, decimalDigits);
}

namespace {

void requireCompatible(const Money &a, const Money &b)
{
    // Equal minor units can be different amounts: 100 is 1.00 at scale 2 but 100 at scale 0.
    if (!a.isCompatible(b))
        accounting_errors::argument(QStringLiteral("Money values must use the same currency and scale."));
}

} // namespace

Money Money::operator+(const Money &other) const
{
    requireCompatible(*this, other);
    return withMinorUnits(m_minorUnits + other.m_minorUnits);
}

Money Money::operator-(const Money &other) const
{
    requireCompatible(*this, other);
    return withMinorUnits(m_minorUnits - other.m_minorUnits);
}

Money Money::copyWith(std::optional<qint64> minorUnits, std::optional<QString> currencyCode,
                      std::optional<int> decimalDigits) const
{
    // A new scale reinterprets the minor units and converts nothing: 1500 at scale 2 is 15.00, at
    // scale 3 it is 1.500.
    return Money(minorUnits.value_or(m_minorUnits), currencyCode.value_or(m_currencyCode),
                 decimalDigits.value_or(m_decimalDigits));
}

Money Money::withMinorUnits(qint64 minorUnits) const
{
    Money copy = *this;
    copy.m_minorUnits = minorUnits;
    return copy;
}

QJsonObject Money::toJson() const
{
    return QJsonObject{{QStringLiteral("minorUnits"), m_minorUnits},
                       {QStringLiteral("currencyCode"), m_currencyCode},
                       {QStringLiteral("decimalDigits"), m_decimalDigits}};
}

Money Money::fromJson(const QJsonObject &json)
{
    const qint64 minor = readInt(json.value(QLatin1String("minorUnits")), 0);
    const QString code = jsonText(json.value(QLatin1String("currencyCode")));
    const qint64 digits = readInt(json.value(QLatin1String("decimalDigits")), 2);
    // Checked while still 64 bits wide, since narrowing first would turn 4294967298 into 2 and let
    // it pass.
    if (digits < 0 || digits > 6) {
        // Let the constructor report the blank code first.
        Money probe(0, code, 0);
        Q_UNUSED(probe);
        accounting_errors::range(QStringLiteral("decimalDigits"), 0, 6, digits);
    }
    return Money(minor, code, int(digits));
}

Money Money::commissionForBasisPoints(int basisPoints) const
{
    if (basisPoints < 0 || basisPoints > 10000)
        accounting_errors::range(QStringLiteral("basisPoints"), 0, 10000, basisPoints);
    const qint64 magnitude = m_minorUnits < 0 ? -m_minorUnits : m_minorUnits;
    // The product is taken in 128 bits because an amount times 10000 can exceed 64. Adding 5000,
    // half the divisor, rounds the magnitude, and the sign returns afterwards: 1020 at 250 basis
    // points gives 260000 / 10000 = 26, and -1020 gives -26.
    const qint64 share = qint64((__int128(magnitude) * basisPoints + 5000) / 10000);
    return withMinorUnits(m_minorUnits < 0 ? -share : share);
}

qint64 Money::readInt(const QJsonValue &value, qint64 fallback)
{
    if (value.isNull() || value.isUndefined())
        return fallback;
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return fallback;
        // Doubles at or beyond 2^63 in size cannot be cast safely to qint64 below. Excluding the
        // lower bound also frees the smallest qint64 to mark "not an integer" in the next step.
        if (d >= 9.2233720368547758e18 || d <= -9.2233720368547758e18)
            return fallback;
        // Integers keep their exact 64-bit value; reals are truncated.
        const qint64 exact = value.toInteger(std::numeric_limits<qint64>::min());
        if (exact != std::numeric_limits<qint64>::min())
            return exact;
        // Reached by numbers with a fraction: 12.7 gives 12 and -12.7 gives -12.
        return qint64(std::trunc(d));
    }
    QString text = jsonText(value).trimmed();
    bool negative = false;
    // The sign comes off first so that the 0x prefix is still found behind it: "-0x1F" is read as
    // -31.
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) {
        negative = text.startsWith(QLatin1Char('-'));
        text = text.mid(1);
    }
    if (text.isEmpty())
        return fallback;
    int base = 10;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        text = text.mid(2);
        if (text.isEmpty())
            return fallback;
    }
    // toLongLong would itself accept a sign or surrounding spaces, so this scan is what refuses
    // "+-5" or "0x 1F".
    for (const QChar c : text) {
        if (!(c.isDigit() && c.unicode() < 128) &&
            !(base == 16 && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))))
            return fallback;
    }
    bool ok = false;
    if (negative) {
        // The minus goes back on before parsing because the magnitude of the smallest qint64 does
        // not fit as a positive number.
        const qint64 v = (QLatin1Char('-') + text).toLongLong(&ok, base);
        return ok ? v : fallback;
    }
    const qint64 v = text.toLongLong(&ok, base);
    return ok ? v : fallback;
}

size_t qHash(const Money &money, size_t seed)
{
    return qHashMulti(seed, money.minorUnits(), money.currencyCode(), money.decimalDigits());
}

} // namespace corvane
