/*
 * Checks payments and their reversals and converts both to and from JSON. Reading ends in the same
 * checked() that validates a record built in code, so stored data has to meet the same rules and
 * comes out with its times in UTC. A reversal is a record of its own that repeats the payment's
 * ids and amount, and matches() compares these to tell whether it cancels a given payment.
 */
#include "features/accounting/sales_point_payment.h"

#include "features/accounting/accounting_errors.h"
#include "features/accounting/accounting_json.h"

namespace corvane {

using namespace accounting_json;

// These names are what toJson stores, so changing one makes existing records carry a name that the
// list in fromJson no longer has.
QString salesPointPaymentMethodName(SalesPointPaymentMethod method)
{
    switch (method) {
    case SalesPointPaymentMethod::cash: return QStringLiteral("cash");
    case SalesPointPaymentMethod::bankTransfer: return QStringLiteral("bankTransfer");
    case SalesPointPaymentMethod::electronic: return QStringLiteral("electronic");
    case SalesPointPaymentMethod::other: return QStringLiteral("other");
    }
    // Reached only by a value outside the listed methods. The switch has no default, which lets a
    // compiler warn when a new method is not handled.
    return QStringLiteral("other");
}

namespace {

// Zero is refused as well as a negative amount, so the smallest accepted amount is 1 minor unit.
// Reversals pass the same test: their amount is positive too, and the ledger cancels by skipping
// the payment, not by adding a negative one.
void requirePositive(const Money &amount)
{
    if (amount.minorUnits() <= 0)
        accounting_errors::rangeMessage(QStringLiteral("amount.minorUnits"),
                                        QStringLiteral("must be greater than zero"), amount.minorUnits());
}

} // namespace

// Works on its own copy and returns it, so callers must use the result and not the record they
// passed in. The ids are tested but not altered, and the note may be empty.
SalesPointPayment SalesPointPayment::checked(SalesPointPayment p)
{
    if (isBlank(p.id) || isBlank(p.salesPointId) || isBlank(p.settlementId))
        accounting_errors::argument(QStringLiteral("Payment id, sales point and settlement are required."));
    requirePositive(p.amount);
    // toUtc keeps the moment and changes only how it is expressed: 14:00 at +02:00 becomes 12:00
    // UTC.
    p.paidAt = p.paidAt.toUtc();
    p.createdAt = p.createdAt.toUtc();
    return p;
}

QJsonObject SalesPointPayment::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("salesPointId"), salesPointId},
                       {QStringLiteral("settlementId"), settlementId},
                       {QStringLiteral("amount"), amount.toJson()},
                       {QStringLiteral("method"), salesPointPaymentMethodName(method)},
                       {QStringLiteral("paidAt"), utcText(paidAt)},
                       {QStringLiteral("createdAt"), utcText(createdAt)},
                       {QStringLiteral("note"), note}};
}

SalesPointPayment SalesPointPayment::fromJson(const QJsonObject &json)
{
    // The number from readEnum is cast straight to the enum, so the names must stand in the order
    // of the enum's values. A new method needs its name both here and in
    // salesPointPaymentMethodName.
    return checked(SalesPointPayment{
        .id = readText(json, QLatin1StringView("id")),
        .salesPointId = readText(json, QLatin1StringView("salesPointId")),
        .settlementId = readText(json, QLatin1StringView("settlementId")),
        .amount = readAmount(json, QLatin1StringView("amount")),
        .method = SalesPointPaymentMethod(
            readEnum(json, QLatin1StringView("method"), {"cash", "bankTransfer", "electronic", "other"}, 3)),
        .paidAt = readUtc(json, QLatin1StringView("paidAt")),
        .createdAt = readUtc(json, QLatin1StringView("createdAt")),
        .note = readText(json, QLatin1StringView("note")),
    });
}

SalesPointPaymentReversal SalesPointPaymentReversal::checked(SalesPointPaymentReversal r)
{
    if (isBlank(r.id) || isBlank(r.paymentId) || isBlank(r.salesPointId) || isBlank(r.settlementId))
        accounting_errors::argument(
            QStringLiteral("Payment reversal id, payment, sales point and settlement are required."));
    requirePositive(r.amount);
    // Kept before trimming so that the error carries the reason as it was entered. A reason of
    // three spaces trims to nothing and is reported with its three spaces, while " wrong amount "
    // is stored as "wrong amount".
    const QString given = r.reason;
    r.reason = r.reason.trimmed();
    if (r.reason.isEmpty())
        accounting_errors::namedArgument(QStringLiteral("reason"), QStringLiteral("must not be empty"), given);
    r.reversedAt = r.reversedAt.toUtc();
    r.createdAt = r.createdAt.toUtc();
    return r;
}

QJsonObject SalesPointPaymentReversal::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("paymentId"), paymentId},
                       {QStringLiteral("salesPointId"), salesPointId},
                       {QStringLiteral("settlementId"), settlementId},
                       {QStringLiteral("amount"), amount.toJson()},
                       {QStringLiteral("reason"), reason},
                       {QStringLiteral("reversedAt"), utcText(reversedAt)},
                       {QStringLiteral("createdAt"), utcText(createdAt)}};
}

SalesPointPaymentReversal SalesPointPaymentReversal::fromJson(const QJsonObject &json)
{
    // The reason is required here too, so a stored reversal with a blank one is refused just like
    // a new one.
    return checked(SalesPointPaymentReversal{
        .id = readText(json, QLatin1StringView("id")),
        .paymentId = readText(json, QLatin1StringView("paymentId")),
        .salesPointId = readText(json, QLatin1StringView("salesPointId")),
        .settlementId = readText(json, QLatin1StringView("settlementId")),
        .amount = readAmount(json, QLatin1StringView("amount")),
        .reason = readText(json, QLatin1StringView("reason")),
        .reversedAt = readUtc(json, QLatin1StringView("reversedAt")),
        .createdAt = readUtc(json, QLatin1StringView("createdAt")),
    });
}

// All four values must agree, so a reversal that names the right payment but another settlement or
// amount cancels nothing. The reason and the times play no part.
bool SalesPointPaymentReversal::matches(const SalesPointPayment &payment) const
{
    return paymentId == payment.id && salesPointId == payment.salesPointId && settlementId == payment.settlementId &&
           amount == payment.amount;
}

} // namespace corvane
