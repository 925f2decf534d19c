/*
 * Normalises and validates the settlement records and carries them to and from JSON. A draft goes
 * through checked(), which takes it by value and hands back the cleaned copy; each fromJson ends
 * in the same checked(), so stored data meets the same rules as new data. A settlement holds a
 * list of profile snapshots and converts them through their own toJson and fromJson. A reversal
 * repeats the settlement's figures, so matches() can compare the two records field by field. The
 * key names are the contract between each toJson and its fromJson, and must change together.
 */
#include "features/accounting/sales_point_settlement.h"

#include "features/accounting/accounting_errors.h"
#include "features/accounting/accounting_json.h"

#include <QJsonArray>

namespace corvane {

using namespace accounting_json;

// Works on its own copy, so the caller's draft stays as it was. The name is trimmed first, and one
// made of spaces becomes empty and is accepted. A quantity of 0 passes and -1 is refused. The
// remaining value is returned as given.
SettlementProfileSnapshot SettlementProfileSnapshot::checked(SettlementProfileSnapshot s)
{
    s.profileName = s.profileName.trimmed();
    // No return follows the error call, here or in the other checks, so they count on the helper
    // not coming back.
    if (s.remainingQuantity < 0)
        accounting_errors::rangeMessage(QStringLiteral("remainingQuantity"), QStringLiteral("must not be negative"),
                                        s.remainingQuantity);
    return s;
}

// Writes the fields as they stand, without running checked() again.
QJsonObject SettlementProfileSnapshot::toJson() const
{
    return QJsonObject{{QStringLiteral("profileName"), profileName},
                       {QStringLiteral("remainingQuantity"), remainingQuantity},
                       {QStringLiteral("remainingValue"), remainingValue.toJson()}};
}

// Reads the three keys that toJson writes, then applies checked(), so a stored negative quantity
// is refused on loading too.
SettlementProfileSnapshot SettlementProfileSnapshot::fromJson(const QJsonObject &json)
{
    return checked(SettlementProfileSnapshot{
        .profileName = readText(json, QLatin1StringView("profileName")),
        .remainingQuantity = readInt(json, QLatin1StringView("remainingQuantity")),
        .remainingValue = readAmount(json, QLatin1StringView("remainingValue")),
    });
}

// Covers the ids, the order of the period and the time zone. The money figures, sale ids,
// snapshots and note pass through unchanged, and no sum between the figures is tested here.
SalesPointSettlement SalesPointSettlement::checked(SalesPointSettlement s)
{
    if (isBlank(s.id) || isBlank(s.salesPointId))
        accounting_errors::argument(QStringLiteral("Settlement id and sales point are required."));
    // A period that starts and ends at the same moment is accepted; an end before the start is
    // refused.
    if (s.periodEnd < s.periodStart)
        accounting_errors::argument(QStringLiteral("Settlement period end cannot precede its start."));
    // All three times are brought to UTC in the returned copy, so a record built from local times
    // and one read back from JSON hold them in the same form.
    s.periodStart = s.periodStart.toUtc();
    s.periodEnd = s.periodEnd.toUtc();
    s.createdAt = s.createdAt.toUtc();
    return s;
}

// The nested snapshots are turned into an array first, in list order; the rest is written field by
// field, with times as UTC text.
QJsonObject SalesPointSettlement::toJson() const
{
    QJsonArray snapshots;
    for (const SettlementProfileSnapshot &snapshot : profileSnapshots)
        snapshots.append(snapshot.toJson());
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("salesPointId"), salesPointId},
                       {QStringLiteral("periodStart"), utcText(periodStart)},
                       {QStringLiteral("periodEnd"), utcText(periodEnd)},
                       {QStringLiteral("grossSales"), grossSales.toJson()},
                       {QStringLiteral("commissionAmount"), commissionAmount.toJson()},
                       {QStringLiteral("networkNetDue"), networkNetDue.toJson()},
                       {QStringLiteral("receivedAmount"), receivedAmount.toJson()},
                       {QStringLiteral("outstandingAmount"), outstandingAmount.toJson()},
                       {QStringLiteral("inventoryValueAtClose"), inventoryValueAtClose.toJson()},
                       {QStringLiteral("saleIds"), textArray(saleIds)},
                       {QStringLiteral("profileSnapshots"), snapshots},
                       {QStringLiteral("createdAt"), utcText(createdAt)},
                       {QStringLiteral("note"), note}};
}

// Rebuilds the snapshots first because they need more care than the plain fields, then passes the
// whole record through checked().
SalesPointSettlement SalesPointSettlement::fromJson(const QJsonObject &json)
{
    QList<SettlementProfileSnapshot> snapshots;
    // A missing or null key gives an empty list, so a record without snapshots still loads. Any
    // other value that is not an array is an error.
    const QJsonValue value = json.value(QLatin1StringView("profileSnapshots"));
    if (!value.isNull() && !value.isUndefined()) {
        if (!value.isArray())
            accounting_errors::type(QStringLiteral("\"profileSnapshots\" is not a JSON array"));
        for (const QJsonValue &element : value.toArray()) {
            // Elements that are not objects are skipped without an error: an array of object, 5,
            // object gives two snapshots. An object that breaks the snapshot's own rules is still
            // refused by its checked().
            if (element.isObject())
                snapshots.append(SettlementProfileSnapshot::fromJson(element.toObject()));
        }
    }
    return checked(SalesPointSettlement{
        .id = readText(json, QLatin1StringView("id")),
        .salesPointId = readText(json, QLatin1StringView("salesPointId")),
        .periodStart = readUtc(json, QLatin1StringView("periodStart")),
        .periodEnd = readUtc(json, QLatin1StringView("periodEnd")),
        .grossSales = readAmount(json, QLatin1StringView("grossSales")),
        .commissionAmount = readAmount(json, QLatin1StringView("commissionAmount")),
        .networkNetDue = readAmount(json, QLatin1StringView("networkNetDue")),
        .receivedAmount = readAmount(json, QLatin1StringView("receivedAmount")),
        .outstandingAmount = readAmount(json, QLatin1StringView("outstandingAmount")),
        .inventoryValueAtClose = readAmount(json, QLatin1StringView("inventoryValueAtClose")),
        .saleIds = readIdList(json, QLatin1StringView("saleIds")),
        .profileSnapshots = snapshots,
        .createdAt = readUtc(json, QLatin1StringView("createdAt")),
        .note = readText(json, QLatin1StringView("note")),
    });
}

// Sale ids are compared as a list, so order and duplicates count: a, b differs from b, a. A new
// figure that should identify the closing must be added here and, for reversals, to matches().
bool SalesPointSettlement::sameFigures(const SalesPointSettlement &o) const
{
    return id == o.id && salesPointId == o.salesPointId && periodStart == o.periodStart && periodEnd == o.periodEnd &&
           grossSales == o.grossSales && commissionAmount == o.commissionAmount && networkNetDue == o.networkNetDue &&
           receivedAmount == o.receivedAmount && outstandingAmount == o.outstandingAmount &&
           inventoryValueAtClose == o.inventoryValueAtClose && saleIds == o.saleIds;
}

// Applies the settlement's rules for ids and period, and also demands a reason.
SalesPointSettlementReversal SalesPointSettlementReversal::checked(SalesPointSettlementReversal r)
{
    if (isBlank(r.id) || isBlank(r.settlementId) || isBlank(r.salesPointId))
        accounting_errors::argument(QStringLiteral("Settlement reversal id, settlement and sales point are required."));
    if (r.periodEnd < r.periodStart)
        accounting_errors::argument(QStringLiteral("Settlement reversal period end cannot precede its start."));
    // Keeps the text as entered, because the error reports the given value and the trimmed one
    // would be empty by then. A reason of three spaces is refused, and the message carries those
    // three spaces.
    const QString given = r.reason;
    r.reason = r.reason.trimmed();
    if (r.reason.isEmpty())
        accounting_errors::namedArgument(QStringLiteral("reason"), QStringLiteral("must not be empty"), given);
    // The reversal's period is normalised like the settlement's, since matches() compares the two
    // directly.
    r.periodStart = r.periodStart.toUtc();
    r.periodEnd = r.periodEnd.toUtc();
    r.reversedAt = r.reversedAt.toUtc();
    r.createdAt = r.createdAt.toUtc();
    return r;
}

// Writes the repeated figures under the same keys as the settlement, and adds the settlement id,
// the reason and the reversal time. Snapshots and note are not carried over.
QJsonObject SalesPointSettlementReversal::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("settlementId"), settlementId},
                       {QStringLiteral("salesPointId"), salesPointId},
                       {QStringLiteral("periodStart"), utcText(periodStart)},
                       {QStringLiteral("periodEnd"), utcText(periodEnd)},
                       {QStringLiteral("grossSales"), grossSales.toJson()},
                       {QStringLiteral("commissionAmount"), commissionAmount.toJson()},
                       {QStringLiteral("networkNetDue"), networkNetDue.toJson()},
                       {QStringLiteral("receivedAmount"), receivedAmount.toJson()},
                       {QStringLiteral("outstandingAmount"), outstandingAmount.toJson()},
                       {QStringLiteral("inventoryValueAtClose"), inventoryValueAtClose.toJson()},
                       {QStringLiteral("saleIds"), textArray(saleIds)},
                       {QStringLiteral("reason"), reason},
                       {QStringLiteral("reversedAt"), utcText(reversedAt)},
                       {QStringLiteral("createdAt"), utcText(createdAt)}};
}

// A stored reversal without a usable reason is refused by checked(), just like a new one.
SalesPointSettlementReversal SalesPointSettlementReversal::fromJson(const QJsonObject &json)
{
    return checked(SalesPointSettlementReversal{
        .id = readText(json, QLatin1StringView("id")),
        .settlementId = readText(json, QLatin1StringView("settlementId")),
        .salesPointId = readText(json, QLatin1StringView("salesPointId")),
        .periodStart = readUtc(json, QLatin1StringView("periodStart")),
        .periodEnd = readUtc(json, QLatin1StringView("periodEnd")),
        .grossSales = readAmount(json, QLatin1StringView("grossSales")),
        .commissionAmount = readAmount(json, QLatin1StringView("commissionAmount")),
        .networkNetDue = readAmount(json, QLatin1StringView("networkNetDue")),
        .receivedAmount = readAmount(json, QLatin1StringView("receivedAmount")),
        .outstandingAmount = readAmount(json, QLatin1StringView("outstandingAmount")),
        .inventoryValueAtClose = readAmount(json, QLatin1StringView("inventoryValueAtClose")),
        .saleIds = readIdList(json, QLatin1StringView("saleIds")),
        .reason = readText(json, QLatin1StringView("reason")),
        .reversedAt = readUtc(json, QLatin1StringView("reversedAt")),
        .createdAt = readUtc(json, QLatin1StringView("createdAt")),
    });
}

// Links the two through settlementId, not through the reversal's own id. One differing figure, or
// the same sale ids in another order, is enough to return false. The reason, the reversal and
// creation times, the note and the snapshots play no part.
bool SalesPointSettlementReversal::matches(const SalesPointSettlement &s) const
{
    return s.id == settlementId && salesPointId == s.salesPointId && periodStart == s.periodStart &&
           periodEnd == s.periodEnd && grossSales == s.grossSales && commissionAmount == s.commissionAmount &&
           networkNetDue == s.networkNetDue && receivedAmount == s.receivedAmount &&
           outstandingAmount == s.outstandingAmount && inventoryValueAtClose == s.inventoryValueAtClose &&
           saleIds == s.saleIds;
}

} // namespace corvane
