/*
 * Validates, copies and turns into JSON the two stock records, a batch handed to a sales point and
 * a single card. checked() takes a record by value, tests it and returns it with its times in UTC.
 * For cards, fromJson() and copyWith() both end in checked(), so a card that was read or changed
 * has passed the same tests. The JSON keys and state names that toJson() writes for a card are the
 * ones fromJson() looks up, so the two must change together.
 */
#include "features/accounting/voucher_stock_item.h"

#include "features/accounting/accounting_errors.h"
#include "features/accounting/accounting_json.h"

namespace corvane {

using namespace accounting_json;

// toJson() stores these names and fromJson() looks for the same five, so a card saved under an old
// name would no longer match after a renaming.
QString voucherStockStateName(VoucherStockState state)
{
    switch (state) {
    case VoucherStockState::available: return QStringLiteral("available");
    case VoucherStockState::sold: return QStringLiteral("sold");
    case VoucherStockState::missing: return QStringLiteral("missing");
    case VoucherStockState::returned: return QStringLiteral("returned");
    case VoucherStockState::transferred: return QStringLiteral("transferred");
    }
    // Reached only by a value outside the enum, which then reads as the first state.
    return QStringLiteral("available");
}

// Works on its own copy: the caller's draft stays as it was, and only the returned record has the
// UTC time.
VoucherBatchRecord VoucherBatchRecord::checked(VoucherBatchRecord b)
{
    if (isBlank(b.id) || isBlank(b.batchTag))
        accounting_errors::argument(QStringLiteral("Voucher batch id and tag must not be empty."));
    if (isBlank(b.routerId) || isBlank(b.salesPointId))
        accounting_errors::argument(QStringLiteral("Voucher batch router and sales point are required."));
    // Zero is accepted; only a count below it is refused.
    if (b.quantity < 0)
        accounting_errors::rangeMessage(QStringLiteral("quantity"), QStringLiteral("must not be negative"), b.quantity);
    // Basis points are hundredths of a percent: 250 is 2.5 percent, and the upper bound of 10000
    // is 100 percent.
    if (b.commissionBasisPoints < 0 || b.commissionBasisPoints > 10000)
        accounting_errors::range(QStringLiteral("commissionBasisPoints"), 0, 10000, b.commissionBasisPoints);
    b.createdAt = b.createdAt.toUtc();
    return b;
}

QJsonObject VoucherBatchRecord::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("batchTag"), batchTag},
                       {QStringLiteral("routerId"), routerId},
                       {QStringLiteral("routerLabel"), routerLabel},
                       {QStringLiteral("salesPointId"), salesPointId},
                       {QStringLiteral("profileName"), profileName},
                       {QStringLiteral("quantity"), quantity},
                       {QStringLiteral("unitPrice"), unitPrice.toJson()},
                       {QStringLiteral("commissionBasisPoints"), commissionBasisPoints},
                       {QStringLiteral("createdAt"), utcText(createdAt)},
                       {QStringLiteral("comment"), comment}};
}

VoucherStockItem VoucherStockItem::checked(VoucherStockItem item)
{
    // Only the id and the user name are required; the router, batch and sales point of a card may
    // be empty here, while a batch must name its router and sales point.
    if (isBlank(item.id) || isBlank(item.username))
        accounting_errors::argument(QStringLiteral("Voucher stock id and username must not be empty."));
    if (item.commissionBasisPoints < 0 || item.commissionBasisPoints > 10000)
        accounting_errors::range(QStringLiteral("commissionBasisPoints"), 0, 10000, item.commissionBasisPoints);
    item.allocatedAt = item.allocatedAt.toUtc();
    // The optional times are converted only when set, so an unset one stays unset.
    if (item.firstUsedAt)
        item.firstUsedAt = item.firstUsedAt->toUtc();
    if (item.rearmedAt)
        item.rearmedAt = item.rearmedAt->toUtc();
    return item;
}

VoucherStockItem VoucherStockItem::copyWith(VoucherStockState newState) const
{
    return copyWith(newState, Changes{});
}

VoucherStockItem VoucherStockItem::copyWith(VoucherStockState newState, const Changes &changes) const
{
    // Starts from the card's current values, so a change that is not given keeps what the card
    // had.
    VoucherStockItem copy = *this;
    copy.state = newState;
    if (changes.firstUsedAt)
        copy.firstUsedAt = changes.firstUsedAt;
    // Has to run after the assignment above; that order is what makes clearing win when both are
    // given.
    if (changes.clearFirstUsedAt)
        copy.firstUsedAt.reset();
    // An empty text is a real change here; only nullopt keeps the old id.
    if (changes.saleLifecycleId)
        copy.saleLifecycleId = *changes.saleLifecycleId;
    if (changes.rearmedAt)
        copy.rearmedAt = changes.rearmedAt;
    return checked(copy);
}

QJsonObject VoucherStockItem::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("routerId"), routerId},
                       {QStringLiteral("username"), username},
                       {QStringLiteral("batchId"), batchId},
                       {QStringLiteral("batchTag"), batchTag},
                       {QStringLiteral("salesPointId"), salesPointId},
                       {QStringLiteral("profileName"), profileName},
                       {QStringLiteral("unitPrice"), unitPrice.toJson()},
                       {QStringLiteral("commissionBasisPoints"), commissionBasisPoints},
                       {QStringLiteral("allocatedAt"), utcText(allocatedAt)},
                       {QStringLiteral("state"), voucherStockStateName(state)},
                       {QStringLiteral("firstUsedAt"), optionalUtcValue(firstUsedAt)},
                       {QStringLiteral("saleLifecycleId"), saleLifecycleId},
                       {QStringLiteral("rearmedAt"), optionalUtcValue(rearmedAt)}};
}

VoucherStockItem VoucherStockItem::fromJson(const QJsonObject &json)
{
    // The state is found by its place in the list and that number is cast to the enum, so the list
    // must keep the enum's order: "returned" is 3 in both. The commission is narrowed to int
    // first, and checked() then holds it to 0 to 10000.
    return checked(VoucherStockItem{
        .id = readText(json, QLatin1StringView("id")),
        .routerId = readText(json, QLatin1StringView("routerId")),
        .username = readText(json, QLatin1StringView("username")),
        .batchId = readText(json, QLatin1StringView("batchId")),
        .batchTag = readText(json, QLatin1StringView("batchTag")),
        .salesPointId = readText(json, QLatin1StringView("salesPointId")),
        .profileName = readText(json, QLatin1StringView("profileName")),
        .unitPrice = readAmount(json, QLatin1StringView("unitPrice")),
        .commissionBasisPoints = clampedInt(readInt(json, QLatin1StringView("commissionBasisPoints"))),
        .allocatedAt = readUtc(json, QLatin1StringView("allocatedAt")),
        .state = VoucherStockState(
            readEnum(json, QLatin1StringView("state"), {"available", "sold", "missing", "returned", "transferred"}, 0)),
        .firstUsedAt = readOptionalUtc(json, QLatin1StringView("firstUsedAt")),
        .saleLifecycleId = readText(json, QLatin1StringView("saleLifecycleId")),
        .rearmedAt = readOptionalUtc(json, QLatin1StringView("rearmedAt")),
    });
}

} // namespace corvane
