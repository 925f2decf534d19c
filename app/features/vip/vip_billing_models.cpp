/*
 * Turns VIP payments, invoices, renewals and payment reversals into JSON and back, and works out
 * what a customer still owes from them. The fromJson readers share the helpers at the top: a
 * missing date is tolerated, while an amount of the wrong kind throws. Reversals are stricter,
 * because reading one goes through the same checked constructor as making one. The ledger
 * functions keep no state: customerBalances takes the paid part of each standing invoice from
 * invoiceBalance, which uses vipReversalMatches to drop withdrawn payments. Enum names are part of
 * the stored format, so they must stay stable.
 */
#include "features/vip/vip_billing_models.h"

#include "core/errors.h"
#include "core/json_record.h"

#include <QHash>
#include <QJsonValue>

#include <algorithm>

namespace corvane {

using namespace json_record;

namespace {

// A required date that is missing reads as the epoch.
Timestamp requiredDate(const QJsonObject &json, QLatin1StringView key)
{
    // A record without its date is kept rather than refused; with the epoch as its date it falls
    // behind later dates in a newest-first list.
    return readOptionalTime(json, key).value_or(Timestamp::fromMicroseconds(0, true));
}

// An absent amount passes an empty object on, leaving the verdict to Money::fromJson. A key that
// is present with anything but an object, JSON null included, throws here, since toObject() would
// quietly turn it into an empty object.
Money moneyOf(const QJsonObject &json)
{
    const QJsonValue value = json.value(QStringLiteral("amount"));
    if (!value.isUndefined() && !value.isObject())
        throw ArgumentError(QStringLiteral("amount must be an object."));
    return Money::fromJson(value.toObject());
}

} // namespace

// These words are written into stored payments and matched again by vipPaymentMethodFromName.
// Renaming one would make payments already saved under the old word read back as other. The return
// after the switch covers a value outside the enumerators.
QString vipPaymentMethodName(VipPaymentMethod method)
{
    switch (method) {
    case VipPaymentMethod::cash: return QStringLiteral("cash");
    case VipPaymentMethod::bankTransfer: return QStringLiteral("bankTransfer");
    case VipPaymentMethod::electronic: return QStringLiteral("electronic");
    case VipPaymentMethod::other: return QStringLiteral("other");
    }
    return QStringLiteral("other");
}

// Searches by comparing with vipPaymentMethodName, so writing and reading share one set of words.
// The match is exact: "cash" is found, but "Cash" or an empty text gives other. A new enumerator
// must also be added to this list, or it would be written under its name and read back as other.
VipPaymentMethod vipPaymentMethodFromName(const QString &name)
{
    for (VipPaymentMethod method : {VipPaymentMethod::cash, VipPaymentMethod::bankTransfer,
                                    VipPaymentMethod::electronic, VipPaymentMethod::other}) {
        if (vipPaymentMethodName(method) == name)
            return method;
    }
    return VipPaymentMethod::other;
}

// Display text, kept apart from the stored name; nothing here reads a label back, so the wording
// can change without touching saved data.
QString vipPaymentMethodLabel(VipPaymentMethod method)
{
    switch (method) {
    case VipPaymentMethod::cash: return QStringLiteral("نقدًا");
    case VipPaymentMethod::bankTransfer: return QStringLiteral("تحويل بنكي");
    case VipPaymentMethod::electronic: return QStringLiteral("دفع إلكتروني");
    case VipPaymentMethod::other: return QStringLiteral("أخرى");
    }
    return QStringLiteral("أخرى");
}

// The words must stay equal to the list in VipRenewalRecord::fromJson, and that list must follow
// the order of the enum.
QString vipRenewalStatusName(VipRenewalStatus status)
{
    switch (status) {
    case VipRenewalStatus::pending: return QStringLiteral("pending");
    case VipRenewalStatus::succeeded: return QStringLiteral("succeeded");
    case VipRenewalStatus::failed: return QStringLiteral("failed");
    }
    return QStringLiteral("pending");
}

QJsonObject VipPayment::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("scope"), scope);
    json.insert(QStringLiteral("customerId"), customerId);
    json.insert(QStringLiteral("invoiceId"), invoiceId);
    json.insert(QStringLiteral("amount"), amount.toJson());
    json.insert(QStringLiteral("method"), vipPaymentMethodName(method));
    json.insert(QStringLiteral("paidAt"), utcText(paidAt));
    json.insert(QStringLiteral("reference"), reference);
    json.insert(QStringLiteral("note"), note);
    return json;
}

// An unknown method becomes other and a missing paidAt becomes the epoch, so a damaged detail does
// not lose the payment. A bad amount throws instead, because the balance arithmetic depends on it.
VipPayment VipPayment::fromJson(const QJsonObject &json)
{
    VipPayment p;
    p.amount = moneyOf(json);
    p.id = readText(json, QLatin1StringView("id"));
    p.scope = readText(json, QLatin1StringView("scope"));
    p.customerId = readText(json, QLatin1StringView("customerId"));
    p.invoiceId = readText(json, QLatin1StringView("invoiceId"));
    p.method = vipPaymentMethodFromName(readText(json, QLatin1StringView("method")));
    p.paidAt = requiredDate(json, QLatin1StringView("paidAt"));
    p.reference = readText(json, QLatin1StringView("reference"));
    p.note = readText(json, QLatin1StringView("note"));
    return p;
}

QJsonObject VipInvoice::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("scope"), scope);
    json.insert(QStringLiteral("customerId"), customerId);
    json.insert(QStringLiteral("renewalId"), renewalId);
    json.insert(QStringLiteral("invoiceNumber"), invoiceNumber);
    json.insert(QStringLiteral("profileName"), profileName);
    json.insert(QStringLiteral("amount"), amount.toJson());
    json.insert(QStringLiteral("issuedAt"), utcText(issuedAt));
    json.insert(QStringLiteral("dueAt"), optionalUtcValue(dueAt));
    json.insert(QStringLiteral("voidedAt"), optionalUtcValue(voidedAt));
    json.insert(QStringLiteral("note"), note);
    return json;
}

VipInvoice VipInvoice::fromJson(const QJsonObject &json)
{
    VipInvoice i;
    i.amount = moneyOf(json);
    i.id = readText(json, QLatin1StringView("id"));
    i.scope = readText(json, QLatin1StringView("scope"));
    i.customerId = readText(json, QLatin1StringView("customerId"));
    i.renewalId = readText(json, QLatin1StringView("renewalId"));
    i.invoiceNumber = readText(json, QLatin1StringView("invoiceNumber"));
    i.profileName = readText(json, QLatin1StringView("profileName"));
    i.issuedAt = requiredDate(json, QLatin1StringView("issuedAt"));
    i.dueAt = readOptionalTime(json, QLatin1StringView("dueAt"));
    // Having a value here is what makes an invoice void: the balances then count nothing as owed
    // on it, whatever the date is.
    i.voidedAt = readOptionalTime(json, QLatin1StringView("voidedAt"));
    i.note = readText(json, QLatin1StringView("note"));
    return i;
}

QJsonObject VipRenewalRecord::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("scope"), scope);
    json.insert(QStringLiteral("customerId"), customerId);
    json.insert(QStringLiteral("routerId"), routerId);
    json.insert(QStringLiteral("cardNumber"), cardNumber);
    json.insert(QStringLiteral("profileName"), profileName);
    json.insert(QStringLiteral("amount"), amount.toJson());
    json.insert(QStringLiteral("requestedAt"), utcText(requestedAt));
    json.insert(QStringLiteral("status"), vipRenewalStatusName(status));
    json.insert(QStringLiteral("completedAt"), optionalUtcValue(completedAt));
    json.insert(QStringLiteral("routerUserProfileId"), optionalTextValue(routerUserProfileId));
    json.insert(QStringLiteral("invoiceId"), optionalTextValue(invoiceId));
    json.insert(QStringLiteral("error"), optionalTextValue(error));
    return json;
}

VipRenewalRecord VipRenewalRecord::fromJson(const QJsonObject &json)
{
    VipRenewalRecord r;
    r.amount = moneyOf(json);
    r.id = readText(json, QLatin1StringView("id"));
    r.scope = readText(json, QLatin1StringView("scope"));
    r.customerId = readText(json, QLatin1StringView("customerId"));
    r.routerId = readText(json, QLatin1StringView("routerId"));
    r.cardNumber = readText(json, QLatin1StringView("cardNumber"));
    r.profileName = readText(json, QLatin1StringView("profileName"));
    r.requestedAt = requiredDate(json, QLatin1StringView("requestedAt"));
    // The result is cast straight to the enum, so position matters: "pending" is 0, "succeeded" 1
    // and "failed" 2. Reordering either the list or the enum alone would give stored renewals the
    // wrong status.
    r.status = VipRenewalStatus(readEnum(json, QLatin1StringView("status"), {"pending", "succeeded", "failed"}, 0));
    r.completedAt = readOptionalTime(json, QLatin1StringView("completedAt"));
    r.routerUserProfileId = readNonBlankText(json, QLatin1StringView("routerUserProfileId"));
    r.invoiceId = readNonBlankText(json, QLatin1StringView("invoiceId"));
    r.error = readNonBlankText(json, QLatin1StringView("error"));
    return r;
}

// Works on a copy, so the record it is called on stays unchanged. Identity, customer, card,
// profile and amount carry over as they are.
VipRenewalRecord VipRenewalRecord::copyWith(VipRenewalStatus newStatus, std::optional<Timestamp> newCompletedAt,
                                            std::optional<QString> newRouterUserProfileId,
                                            std::optional<QString> newInvoiceId, std::optional<QString> newError,
                                            bool clearError) const
{
    VipRenewalRecord copy = *this;
    copy.status = newStatus;
    // Overwritten even by an empty value, so a caller that wants to keep the old completion time
    // must pass it again.
    copy.completedAt = newCompletedAt;
    // An empty argument means keep, for this id and the invoice id alike; neither can be cleared
    // through this method.
    if (newRouterUserProfileId)
        copy.routerUserProfileId = newRouterUserProfileId;
    if (newInvoiceId)
        copy.invoiceId = newInvoiceId;
    // The old error is never carried over. A record with an error that is copied without a new one
    // ends with none, and clearError wins even when newError is given.
    copy.error = clearError ? std::nullopt : newError;
    return copy;
}

// The arguments are moved into the members first and checked afterwards, so the checks must read
// the members: the moved-from parameters no longer hold dependable text. A failed check throws out
// of the constructor, so no invalid reversal can be built this way.
VipPaymentReversal::VipPaymentReversal(QString id_, QString scope_, QString customerId_, QString invoiceId_,
                                       QString paymentId_, Money amount_, QString reason_, Timestamp reversedAt_,
                                       Timestamp createdAt_)
    : id(std::move(id_))
    , scope(std::move(scope_))
    , customerId(std::move(customerId_))
    , invoiceId(std::move(invoiceId_))
    , paymentId(std::move(paymentId_))
    , amount(std::move(amount_))
    , reason(reason_.trimmed())
    , reversedAt(reversedAt_)
    , createdAt(createdAt_)
{
    // Blank means empty after trimming, so an identifier of spaces is refused, yet an accepted
    // identifier is stored exactly as given. Trimming it here would stop it from equalling the
    // payment's own fields.
    for (const QString *text : {&id, &scope, &customerId, &invoiceId, &paymentId}) {
        if (text->trimmed().isEmpty())
            throw ArgumentError(QStringLiteral("VIP payment reversal identifiers must not be empty."));
    }
    if (amount.minorUnits() < 1)
        throw ArgumentError(
            QStringLiteral("amount.minorUnits: must be greater than zero (%1)").arg(amount.minorUnits()));
    // The reason was trimmed when the member was set, so a text of spaces is already empty by now.
    if (reason.isEmpty())
        throw ArgumentError(QStringLiteral("reason: must not be empty"));
}

QJsonObject VipPaymentReversal::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("scope"), scope);
    json.insert(QStringLiteral("customerId"), customerId);
    json.insert(QStringLiteral("invoiceId"), invoiceId);
    json.insert(QStringLiteral("paymentId"), paymentId);
    json.insert(QStringLiteral("amount"), amount.toJson());
    json.insert(QStringLiteral("reason"), reason);
    json.insert(QStringLiteral("reversedAt"), utcText(reversedAt));
    json.insert(QStringLiteral("createdAt"), utcText(createdAt));
    return json;
}

VipPaymentReversal VipPaymentReversal::fromJson(const QJsonObject &json)
{
    // Written without its creation, it was made when it was reversed.
    const Timestamp reversedAt = requiredDate(json, QLatin1StringView("reversedAt"));
    // Stored data passes through the checked constructor again, so a blank identifier, an amount
    // below 1 or a blank reason throws instead of returning a record. If both dates are missing,
    // both become the epoch.
    return VipPaymentReversal(
        readText(json, QLatin1StringView("id")), readText(json, QLatin1StringView("scope")),
        readText(json, QLatin1StringView("customerId")), readText(json, QLatin1StringView("invoiceId")),
        readText(json, QLatin1StringView("paymentId")), moneyOf(json), readText(json, QLatin1StringView("reason")),
        reversedAt, readOptionalTime(json, QLatin1StringView("createdAt")).value_or(reversedAt));
}

// All five fields must agree, so there is no partial reversal: one of 500 against a payment of 800
// does not match, and the payment still counts in full. Payment method and dates play no part.
bool vipReversalMatches(const VipPayment &payment, const VipPaymentReversal &reversal)
{
    return reversal.paymentId == payment.id && reversal.scope == payment.scope &&
           reversal.customerId == payment.customerId && reversal.invoiceId == payment.invoiceId &&
           reversal.amount == payment.amount;
}

// Adds up the payments that count towards one invoice, limits the sum to the invoice amount and
// derives the state from what remains. The lists may hold records of other invoices; those are
// skipped.
VipInvoiceBalance VipBillingLedger::invoiceBalance(const VipInvoice &invoice, const QList<VipPayment> &payments,
                                                   const QList<VipPaymentReversal> &reversals)
{
    // Carries the invoice's currency and scale, so every amount built from it stays compatible
    // with the invoice.
    const Money zero = invoice.amount.withMinorUnits(0);
    // Points into the caller's list, which must not change while the map is in use. If two
    // reversals name the same payment, the later one in the list replaces the earlier.
    QHash<QString, const VipPaymentReversal *> byPayment;
    for (const VipPaymentReversal &reversal : reversals) {
        if (reversal.invoiceId == invoice.id)
            byPayment.insert(reversal.paymentId, &reversal);
    }
    qint64 paid = 0;
    for (const VipPayment &payment : payments) {
        // A payment in another currency or scale is left out, not converted. This is what allows
        // the raw minor units to be added below.
        if (payment.invoiceId != invoice.id || !payment.amount.isCompatible(invoice.amount))
            continue;
        // A payment without a reversal gives a null pointer. Finding one by payment id is not
        // enough; it must also match in full before the payment is dropped.
        const VipPaymentReversal *reversal = byPayment.value(payment.id);
        if (reversal && vipReversalMatches(payment, *reversal))
            continue;
        paid += payment.amount.minorUnits();
    }
    // Overpayment is cut off here: payments of 700 and 500 on an invoice of 1000 sum to 1200, but
    // 1000 is reported as paid and 0 as outstanding.
    const qint64 capped = std::min(paid, invoice.amount.minorUnits());
    VipInvoiceBalance balance{invoice, zero.withMinorUnits(capped), zero, VipInvoicePaymentState::unpaid};
    // A void invoice still reports what was paid on it, while outstanding keeps the zero set
    // above.
    if (invoice.voidedAt) {
        balance.state = VipInvoicePaymentState::voided;
        return balance;
    }
    balance.outstanding = zero.withMinorUnits(invoice.amount.minorUnits() - capped);
    // Tested before the unpaid case, so an invoice of 0 without payments counts as paid. An
    // invoice of 1000 with 300 paid leaves 700 and is partial; with nothing paid it is unpaid.
    if (balance.outstanding.minorUnits() == 0)
        balance.state = VipInvoicePaymentState::paid;
    else if (capped == 0)
        balance.state = VipInvoicePaymentState::unpaid;
    else
        balance.state = VipInvoicePaymentState::partial;
    return balance;
}

// Groups the customer's invoices that are not void, sums total and paid per group, and returns the
// difference. Scope is not compared here, so whatever the caller passes in counts.
QList<VipCurrencyBalance> VipBillingLedger::customerBalances(const QString &customerId,
                                                             const QList<VipInvoice> &invoices,
                                                             const QList<VipPayment> &payments,
                                                             const QList<VipPaymentReversal> &reversals)
{
    struct Group
    {
        QString code;
        Money total;
        Money paid;
    };
    QList<Group> groups;
    // Maps a key to a position in groups rather than to a pointer, because appending to the list
    // may move its elements.
    QHash<QString, int> indexOf;
    for (const VipInvoice &invoice : invoices) {
        if (invoice.customerId != customerId || invoice.voidedAt)
            continue;
        // Scale is part of the key, since the sums need equal scales: the same code with 0 and
        // with 2 decimal digits makes two groups.
        const QString key =
            invoice.amount.currencyCode() + QLatin1Char('|') + QString::number(invoice.amount.decimalDigits());
        auto it = indexOf.constFind(key);
        if (it == indexOf.constEnd()) {
            // The size before the append is the position the new group will get, so this has to
            // come first.
            it = indexOf.insert(key, static_cast<int>(groups.size()));
            const Money zero = invoice.amount.withMinorUnits(0);
            groups.append({invoice.amount.currencyCode(), zero, zero});
        }
        Group &group = groups[*it];
        group.total = group.total + invoice.amount;
        // Uses the capped figure, so excess on one invoice does not pay for another: with 1200
        // paid on an invoice of 1000 and nothing on one of 500, the total is 1500, paid is 1000
        // and 500 remains.
        group.paid = group.paid + invoiceBalance(invoice, payments, reversals).paid;
    }
    QList<VipCurrencyBalance> rows;
    rows.reserve(groups.size());
    // A fully settled currency still gets its row, with zero outstanding.
    for (const Group &group : groups)
        rows.append({group.code, group.total - group.paid});
    // Rows with the same code but different scales compare as equal, and the stable sort keeps
    // them in the order their first invoices appeared.
    std::stable_sort(rows.begin(), rows.end(), [](const VipCurrencyBalance &a, const VipCurrencyBalance &b) {
        return a.currencyCode < b.currencyCode;
    });
    return rows;
}

} // namespace corvane
