/*
 * Normalises, checks and serialises a reseller's record. copyWith() and fromJson() each assemble a
 * whole record and end in checked(), so both go through the same rules. toJson() writes the fields
 * as they stand, under the keys that fromJson() reads back.
 */
#include "features/accounting/sales_point.h"

#include "core/json_text.h"
#include "features/accounting/accounting_errors.h"
#include "features/accounting/accounting_json.h"

namespace corvane {

using namespace accounting_json;

// Works on its own copy, so the caller's record keeps its spelling: " omr " comes back as "OMR".
// The id is tested for blankness but not trimmed.
SalesPoint SalesPoint::checked(SalesPoint p)
{
    if (isBlank(p.id))
        accounting_errors::namedArgument(QStringLiteral("id"), QStringLiteral("must not be empty"), p.id);
    // The text is kept from before trimming, so the error reports what was really given. The
    // currency code below does the same.
    const QString given = p.name;
    p.name = p.name.trimmed();
    if (p.name.isEmpty())
        accounting_errors::namedArgument(QStringLiteral("name"), QStringLiteral("must not be empty"), given);
    // A basis point is a hundredth of a percent: 250 is 2.5 %, and the upper limit of 10000 is the
    // whole amount.
    if (p.defaultCommissionBasisPoints < 0 || p.defaultCommissionBasisPoints > 10000)
        accounting_errors::range(QStringLiteral("defaultCommissionBasisPoints"), 0, 10000,
                                 p.defaultCommissionBasisPoints);
    const QString code = p.currencyCode;
    p.currencyCode = p.currencyCode.trimmed().toUpper();
    if (p.currencyCode.isEmpty())
        accounting_errors::namedArgument(QStringLiteral("currencyCode"), QStringLiteral("must not be empty"), code);
    if (p.decimalDigits < 0 || p.decimalDigits > 6)
        accounting_errors::range(QStringLiteral("decimalDigits"), 0, 6, p.decimalDigits);
    // Changes how the time is expressed, not the moment it names.
    p.createdAt = p.createdAt.toUtc();
    p.updatedAt = p.updatedAt.toUtc();
    return p;
}

// An unset field keeps its value, while a set but empty text replaces it: an empty phone clears
// the phone. updatedAt does not advance by itself; the caller has to set it.
SalesPoint SalesPoint::copyWith(const Changes &c) const
{
    SalesPoint copy = *this;
    if (c.currencyCode)
        copy.currencyCode = *c.currencyCode;
    if (c.decimalDigits)
        copy.decimalDigits = *c.decimalDigits;
    if (c.defaultCommissionBasisPoints)
        copy.defaultCommissionBasisPoints = *c.defaultCommissionBasisPoints;
    if (c.enabled)
        copy.enabled = *c.enabled;
    if (c.location)
        copy.location = *c.location;
    if (c.name)
        copy.name = *c.name;
    if (c.notes)
        copy.notes = *c.notes;
    if (c.phone)
        copy.phone = *c.phone;
    if (c.updatedAt)
        copy.updatedAt = *c.updatedAt;
    // The check sees the finished record, so a changed field is judged together with the kept
    // ones.
    return checked(copy);
}

// SalesPointBooksWorkflow::editPoint() compares these objects to find fields changed on both
// sides. A new field has to be added here and in fromJson(), or it is neither stored nor noticed
// in that comparison.
QJsonObject SalesPoint::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("phone"), phone},
                       {QStringLiteral("location"), location},
                       {QStringLiteral("notes"), notes},
                       {QStringLiteral("enabled"), enabled},
                       {QStringLiteral("defaultCommissionBasisPoints"), defaultCommissionBasisPoints},
                       {QStringLiteral("currencyCode"), currencyCode},
                       {QStringLiteral("decimalDigits"), decimalDigits},
                       {QStringLiteral("createdAt"), utcText(createdAt)},
                       {QStringLiteral("updatedAt"), utcText(updatedAt)}};
}

bool SalesPoint::readBool(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    // A record without the flag counts as enabled.
    if (value.isNull() || value.isUndefined())
        return true;
    // Other values are compared as text, and only the two spellings of false switch the flag off:
    // "no" still reads as true.
    const QString text = jsonText(value).trimmed().toLower();
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return true;
}

SalesPoint SalesPoint::fromJson(const QJsonObject &json)
{
    SalesPoint p;
    p.id = readText(json, QLatin1StringView("id"));
    p.name = readText(json, QLatin1StringView("name"));
    p.phone = readText(json, QLatin1StringView("phone"));
    p.location = readText(json, QLatin1StringView("location"));
    p.notes = readText(json, QLatin1StringView("notes"));
    p.enabled = readBool(json.value(QLatin1StringView("enabled")));
    // A number outside 0..10000 still meets the range test in checked().
    p.defaultCommissionBasisPoints =
        clampedInt(Money::readInt(json.value(QLatin1StringView("defaultCommissionBasisPoints")), 0));
    // The two fallbacks belong together: the Omani rial has three decimal digits.
    p.currencyCode = readText(json, QLatin1StringView("currencyCode"), QStringLiteral("OMR"));
    p.decimalDigits = clampedInt(Money::readInt(json.value(QLatin1StringView("decimalDigits")), 3));
    // A point written without one of its times takes the other; without
    // both, the epoch (a time of reading would differ with every read).
    const std::optional<Timestamp> created = readOptionalUtc(json, QLatin1StringView("createdAt"));
    const std::optional<Timestamp> updated = readOptionalUtc(json, QLatin1StringView("updatedAt"));
    p.createdAt = created.value_or(updated.value_or(Timestamp()));
    // Reads p.createdAt, so it has to follow the line above. With only updatedAt stored, both
    // times take that value.
    p.updatedAt = updated.value_or(p.createdAt);
    return checked(p);
}

} // namespace corvane
