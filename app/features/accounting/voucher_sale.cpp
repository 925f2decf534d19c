/*
 * Turns voucher sales, their reversals and the return of cards to stock into checked records and
 * into JSON and back. Records read from JSON pass the same checked() as new ones, which refuses
 * missing ids and brings times to UTC. A reversal carries a full copy of its sale, so it can
 * rebuild that sale and compare it with the stored one; a rearm is in turn matched against both. A
 * field added to the sale has to be added to the reading, writing, copying and comparing code
 * together, or matches() gives wrong answers.
 */
#include "features/accounting/voucher_sale.h"

#include "features/accounting/accounting_errors.h"
#include "features/accounting/accounting_json.h"
#include <numeric>

namespace corvane {

using namespace accounting_json;

namespace {

// Keeps a rate within 0 to 10000 basis points, where 10000 is 100%. 250 (2.5%) passes, as do both
// ends; -1 and 10001 are refused.
void checkRate(int basisPoints)
{
    if (basisPoints < 0 || basisPoints > 10000)
        accounting_errors::range(QStringLiteral("commissionBasisPoints"), 0, 10000, basisPoints);
}

// Returns the trimmed text so that callers store it without outer spaces. A text of spaces only
// trims to empty and is refused; the error gets the text as it was passed.
QString trimmedRequired(const QString &name, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        accounting_errors::namedArgument(name, QStringLiteral("must not be empty"), text);
    return trimmed;
}

// The sale's fields as `VoucherSale::toJson` writes them (a reversal's too:
// it repeats them), unchecked.
VoucherSale saleFields(const QJsonObject &json)
{
    // In a reversal's JSON the key id holds the reversal's own id, so the caller has to replace it
    // with saleId. detectionSource is the one text read with a fallback of its own.
    return VoucherSale{
        .id = readText(json, QLatin1StringView("id")),
        .voucherId = readText(json, QLatin1StringView("voucherId")),
        .routerId = readText(json, QLatin1StringView("routerId")),
        .username = readText(json, QLatin1StringView("username")),
        .salesPointId = readText(json, QLatin1StringView("salesPointId")),
        .profileName = readText(json, QLatin1StringView("profileName")),
        .grossAmount = readAmount(json, QLatin1StringView("grossAmount")),
        .commissionBasisPoints = clampedInt(readInt(json, QLatin1StringView("commissionBasisPoints"))),
        .commissionAmount = readAmount(json, QLatin1StringView("commissionAmount")),
        .networkNetAmount = readAmount(json, QLatin1StringView("networkNetAmount")),
        .soldAt = readUtc(json, QLatin1StringView("soldAt")),
        .detectedAt = readUtc(json, QLatin1StringView("detectedAt")),
        .detectionSource = readText(json, QLatin1StringView("detectionSource"), QStringLiteral("unknown")),
    };
}

// A reversal that repeats `sale`'s figures, with its own fields.
VoucherSaleReversal repeating(const VoucherSale &sale, QString id, QString reason, Timestamp reversedAt,
                              Timestamp createdAt)
{
    // sale.id becomes saleId here, while the reversal's own id comes in as a parameter. C++
    // requires the initializers to stay in the order of the struct's members.
    return VoucherSaleReversal{
        .id = std::move(id),
        .saleId = sale.id,
        .voucherId = sale.voucherId,
        .routerId = sale.routerId,
        .username = sale.username,
        .salesPointId = sale.salesPointId,
        .profileName = sale.profileName,
        .grossAmount = sale.grossAmount,
        .commissionBasisPoints = sale.commissionBasisPoints,
        .commissionAmount = sale.commissionAmount,
        .networkNetAmount = sale.networkNetAmount,
        .soldAt = sale.soldAt,
        .detectedAt = sale.detectedAt,
        .detectionSource = sale.detectionSource,
        .reason = std::move(reason),
        .reversedAt = std::move(reversedAt),
        .createdAt = std::move(createdAt),
    };
}

} // namespace

// Takes the draft by value and returns the corrected copy. Only the two ids must be filled; a
// blank router, user name or sales point passes here, though a reversal later needs the sales
// point.
VoucherSale VoucherSale::checked(VoucherSale s)
{
    if (isBlank(s.id) || isBlank(s.voucherId))
        accounting_errors::argument(QStringLiteral("Voucher sale id and voucher id must not be empty."));
    checkRate(s.commissionBasisPoints);
    s.soldAt = s.soldAt.toUtc();
    s.detectedAt = s.detectedAt.toUtc();
    return s;
}

// The keys must stay the same as in saleFields, which reads them back. VoucherSaleReversal::toJson
// builds on this object, so a renamed key changes both kinds of record.
QJsonObject VoucherSale::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("voucherId"), voucherId},
                       {QStringLiteral("routerId"), routerId},
                       {QStringLiteral("username"), username},
                       {QStringLiteral("salesPointId"), salesPointId},
                       {QStringLiteral("profileName"), profileName},
                       {QStringLiteral("grossAmount"), grossAmount.toJson()},
                       {QStringLiteral("commissionBasisPoints"), commissionBasisPoints},
                       {QStringLiteral("commissionAmount"), commissionAmount.toJson()},
                       {QStringLiteral("networkNetAmount"), networkNetAmount.toJson()},
                       {QStringLiteral("soldAt"), utcText(soldAt)},
                       {QStringLiteral("detectedAt"), utcText(detectedAt)},
                       {QStringLiteral("detectionSource"), detectionSource}};
}

VoucherSale VoucherSale::fromJson(const QJsonObject &json)
{
    return checked(saleFields(json));
}

// Nothing is trimmed, so "card1" and "card1 " are different user names. A single differing field
// makes a reversal stop matching, which blocks the return of the card to stock.
bool VoucherSale::sameAs(const VoucherSale &o) const
{
    return id == o.id && voucherId == o.voucherId && routerId == o.routerId && username == o.username &&
           salesPointId == o.salesPointId && profileName == o.profileName && grossAmount == o.grossAmount &&
           commissionBasisPoints == o.commissionBasisPoints && commissionAmount == o.commissionAmount &&
           networkNetAmount == o.networkNetAmount && soldAt == o.soldAt && detectedAt == o.detectedAt &&
           detectionSource == o.detectionSource;
}

// Requires the sales point besides the ids, so a sale with a blank point passes its own check but
// cannot be reversed.
VoucherSaleReversal VoucherSaleReversal::checked(VoucherSaleReversal r)
{
    if (isBlank(r.id) || isBlank(r.saleId) || isBlank(r.voucherId) || isBlank(r.salesPointId))
        accounting_errors::argument(
            QStringLiteral("Voucher sale reversal id, sale, voucher and sales point are required."));
    checkRate(r.commissionBasisPoints);
    r.reason = trimmedRequired(QStringLiteral("reason"), r.reason);
    r.soldAt = r.soldAt.toUtc();
    r.detectedAt = r.detectedAt.toUtc();
    r.reversedAt = r.reversedAt.toUtc();
    r.createdAt = r.createdAt.toUtc();
    return r;
}

// Uses the sale's id for the reversal too, so reversing sale S1 twice gives the id S1 both times
// rather than two unrelated records.
VoucherSaleReversal VoucherSaleReversal::of(const VoucherSale &sale, QString reason, Timestamp reversedAt,
                                            Timestamp createdAt)
{
    return checked(repeating(sale, sale.id, std::move(reason), std::move(reversedAt), std::move(createdAt)));
}

// Takes id from saleId, not from the reversal's own id. toJson and matches both rely on this
// rebuilt sale.
VoucherSale VoucherSaleReversal::sale() const
{
    return VoucherSale{
        .id = saleId,
        .voucherId = voucherId,
        .routerId = routerId,
        .username = username,
        .salesPointId = salesPointId,
        .profileName = profileName,
        .grossAmount = grossAmount,
        .commissionBasisPoints = commissionBasisPoints,
        .commissionAmount = commissionAmount,
        .networkNetAmount = networkNetAmount,
        .soldAt = soldAt,
        .detectedAt = detectedAt,
        .detectionSource = detectionSource,
    };
}

QJsonObject VoucherSaleReversal::toJson() const
{
    QJsonObject json = sale().toJson();
    // insert replaces the value under an existing key, so id changes from the sale's to the
    // reversal's; saleId below keeps the link to the sale.
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("saleId"), saleId);
    json.insert(QStringLiteral("reason"), reason);
    json.insert(QStringLiteral("reversedAt"), utcText(reversedAt));
    json.insert(QStringLiteral("createdAt"), utcText(createdAt));
    return json;
}

VoucherSaleReversal VoucherSaleReversal::fromJson(const QJsonObject &json)
{
    VoucherSale sale = saleFields(json);
    // saleFields has read the reversal's id into sale.id. It must be overwritten before repeating
    // copies it into saleId.
    sale.id = readText(json, QLatin1StringView("saleId"));
    return checked(repeating(sale, readText(json, QLatin1StringView("id")), readText(json, QLatin1StringView("reason")),
                             readUtc(json, QLatin1StringView("reversedAt")),
                             readUtc(json, QLatin1StringView("createdAt"))));
}

// Both ids are tested: id directly and saleId through the rebuilt sale. A reversal with id S1 but
// saleId S2 therefore matches neither sale.
bool VoucherSaleReversal::matches(const VoucherSale &s) const
{
    return id == s.id && sale().sameAs(s);
}

VoucherStockRearm VoucherStockRearm::checked(VoucherStockRearm r)
{
    // The pointers lead into the local copy r, so no strings are copied. profileName and
    // previousLifecycleId are not in the list and may be blank.
    for (const QString *field : {&r.id, &r.saleId, &r.saleReversalId, &r.voucherId, &r.routerId, &r.username,
                                 &r.salesPointId, &r.newLifecycleId}) {
        if (isBlank(*field))
            accounting_errors::argument(
                QStringLiteral("Voucher stock rearm identifiers, router, user, point and lifecycle are required."));
    }
    r.reversalReason = trimmedRequired(QStringLiteral("reversalReason"), r.reversalReason);
    r.verificationSource = trimmedRequired(QStringLiteral("verificationSource"), r.verificationSource);
    r.rearmedAt = r.rearmedAt.toUtc();
    r.routerVerifiedAt = r.routerVerifiedAt.toUtc();
    r.createdAt = r.createdAt.toUtc();
    return r;
}

QJsonObject VoucherStockRearm::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("saleId"), saleId},
                       {QStringLiteral("saleReversalId"), saleReversalId},
                       {QStringLiteral("voucherId"), voucherId},
                       {QStringLiteral("routerId"), routerId},
                       {QStringLiteral("username"), username},
                       {QStringLiteral("salesPointId"), salesPointId},
                       {QStringLiteral("profileName"), profileName},
                       {QStringLiteral("previousLifecycleId"), previousLifecycleId},
                       {QStringLiteral("newLifecycleId"), newLifecycleId},
                       {QStringLiteral("reversalReason"), reversalReason},
                       {QStringLiteral("rearmedAt"), utcText(rearmedAt)},
                       {QStringLiteral("routerVerifiedAt"), utcText(routerVerifiedAt)},
                       {QStringLiteral("verificationSource"), verificationSource},
                       {QStringLiteral("createdAt"), utcText(createdAt)}};
}

VoucherStockRearm VoucherStockRearm::fromJson(const QJsonObject &json)
{
    return checked(VoucherStockRearm{
        .id = readText(json, QLatin1StringView("id")),
        .saleId = readText(json, QLatin1StringView("saleId")),
        .saleReversalId = readText(json, QLatin1StringView("saleReversalId")),
        .voucherId = readText(json, QLatin1StringView("voucherId")),
        .routerId = readText(json, QLatin1StringView("routerId")),
        .username = readText(json, QLatin1StringView("username")),
        .salesPointId = readText(json, QLatin1StringView("salesPointId")),
        .profileName = readText(json, QLatin1StringView("profileName")),
        .previousLifecycleId = readText(json, QLatin1StringView("previousLifecycleId")),
        .newLifecycleId = readText(json, QLatin1StringView("newLifecycleId")),
        .reversalReason = readText(json, QLatin1StringView("reversalReason")),
        .rearmedAt = readUtc(json, QLatin1StringView("rearmedAt")),
        .routerVerifiedAt = readUtc(json, QLatin1StringView("routerVerifiedAt")),
        .verificationSource = readText(json, QLatin1StringView("verificationSource")),
        .createdAt = readUtc(json, QLatin1StringView("createdAt")),
    });
}

// reversal.matches(sale) also ties the reversal's id to the sale's, so a match means that id,
// saleId and saleReversalId all hold one value. Lifecycle ids, reason, times and verification
// source are not compared.
bool VoucherStockRearm::matches(const VoucherSaleReversal &reversal, const VoucherSale &sale) const
{
    return id == sale.id && saleId == sale.id && saleReversalId == reversal.id && voucherId == sale.voucherId &&
           routerId == sale.routerId && username == sale.username && salesPointId == sale.salesPointId &&
           profileName == sale.profileName && reversal.saleId == sale.id && reversal.matches(sale);
}

VoucherSaleSelection VoucherSaleSelection::of(QList<VoucherSale> sales)
{
    // The positions are sized before the list is moved away. For three sales they become 0, 1, 2,
    // so index i leads to sale i.
    QList<qsizetype> positions(sales.size());
    std::iota(positions.begin(), positions.end(), qsizetype(0));
    return {std::move(sales), std::move(positions)};
}

// Copies the records out in the order of the selection: positions 2, 0 give the third sale and
// then the first. Each position must be a valid index into m_all.
QList<VoucherSale> VoucherSaleSelection::toList() const
{
    QList<VoucherSale> list;
    list.reserve(size());
    for (const qsizetype position : m_positions)
        list.append(m_all[position]);
    return list;
}

QString VoucherStockRearm::verificationText() const
{
    // These codes must equal v7VerificationSource and v6VerificationSource of
    // VoucherSalesReconciliationService, which are handed over when a card is restored. A code
    // changed only there falls through to the general text below.
    if (verificationSource == QLatin1String("routeros-v7-verified-unused"))
        return QStringLiteral("تحقق من إسنادات وجلسات RouterOS v7");
    if (verificationSource == QLatin1String("routeros-v6-verified-unused"))
        return QStringLiteral("تحقق من مستخدمي وجلسات RouterOS v6");
    return QStringLiteral("تحقق من RouterOS");
}

} // namespace corvane
