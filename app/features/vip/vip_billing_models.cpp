#include "features/vip/vip_billing_models.h"

#include "core/errors.h"
#include "core/json_text.h"

#include <QHash>
#include <QJsonValue>

#include <algorithm>

namespace corvane {

namespace {

QString textOf(const QJsonObject &json, const QString &key)
{
    return jsonText(json.value(key));
}

std::optional<Timestamp> billingDate(const QJsonObject &json, const QString &key)
{
    const QString text = jsonText(json.value(key)).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return Timestamp::parse(text);
}

std::optional<QString> nullableText(const QJsonObject &json, const QString &key)
{
    const QString text = jsonText(json.value(key)).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

Timestamp requiredDate(const QJsonObject &json, const QString &key)
{
    return billingDate(json, key).value_or(Timestamp::fromMicroseconds(0, true));
}

Money moneyOf(const QJsonObject &json)
{
    const QJsonValue value = json.value(QStringLiteral("amount"));
    if (!value.isUndefined() && !value.isObject())
        throw ArgumentError(QStringLiteral("amount must be an object."));
    return Money::fromJson(value.toObject());
}

QJsonValue utcText(const std::optional<Timestamp> &time)
{
    return time ? QJsonValue(time->toUtc().toIso8601()) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

VipRenewalStatus renewalStatusFromName(const QString &name)
{
    if (name == QLatin1String("succeeded"))
        return VipRenewalStatus::succeeded;
    if (name == QLatin1String("failed"))
        return VipRenewalStatus::failed;
    return VipRenewalStatus::pending;
}

} // namespace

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

VipPaymentMethod vipPaymentMethodFromName(const QString &name)
{
    for (VipPaymentMethod method : {VipPaymentMethod::cash, VipPaymentMethod::bankTransfer,
                                    VipPaymentMethod::electronic, VipPaymentMethod::other}) {
        if (vipPaymentMethodName(method) == name)
            return method;
    }
    return VipPaymentMethod::other;
}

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
    json.insert(QStringLiteral("paidAt"), paidAt.toUtc().toIso8601());
    json.insert(QStringLiteral("reference"), reference);
    json.insert(QStringLiteral("note"), note);
    return json;
}

VipPayment VipPayment::fromJson(const QJsonObject &json)
{
    VipPayment p;
    p.amount = moneyOf(json);
    p.id = textOf(json, QStringLiteral("id"));
    p.scope = textOf(json, QStringLiteral("scope"));
    p.customerId = textOf(json, QStringLiteral("customerId"));
    p.invoiceId = textOf(json, QStringLiteral("invoiceId"));
    p.method = vipPaymentMethodFromName(textOf(json, QStringLiteral("method")));
    p.paidAt = requiredDate(json, QStringLiteral("paidAt"));
    p.reference = textOf(json, QStringLiteral("reference"));
    p.note = textOf(json, QStringLiteral("note"));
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
    json.insert(QStringLiteral("issuedAt"), issuedAt.toUtc().toIso8601());
    json.insert(QStringLiteral("dueAt"), utcText(dueAt));
    json.insert(QStringLiteral("voidedAt"), utcText(voidedAt));
    json.insert(QStringLiteral("note"), note);
    return json;
}

VipInvoice VipInvoice::fromJson(const QJsonObject &json)
{
    VipInvoice i;
    i.amount = moneyOf(json);
    i.id = textOf(json, QStringLiteral("id"));
    i.scope = textOf(json, QStringLiteral("scope"));
    i.customerId = textOf(json, QStringLiteral("customerId"));
    i.renewalId = textOf(json, QStringLiteral("renewalId"));
    i.invoiceNumber = textOf(json, QStringLiteral("invoiceNumber"));
    i.profileName = textOf(json, QStringLiteral("profileName"));
    i.issuedAt = requiredDate(json, QStringLiteral("issuedAt"));
    i.dueAt = billingDate(json, QStringLiteral("dueAt"));
    i.voidedAt = billingDate(json, QStringLiteral("voidedAt"));
    i.note = textOf(json, QStringLiteral("note"));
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
    json.insert(QStringLiteral("requestedAt"), requestedAt.toUtc().toIso8601());
    json.insert(QStringLiteral("status"), vipRenewalStatusName(status));
    json.insert(QStringLiteral("completedAt"), utcText(completedAt));
    json.insert(QStringLiteral("routerUserProfileId"), optionalText(routerUserProfileId));
    json.insert(QStringLiteral("invoiceId"), optionalText(invoiceId));
    json.insert(QStringLiteral("error"), optionalText(error));
    return json;
}

VipRenewalRecord VipRenewalRecord::fromJson(const QJsonObject &json)
{
    VipRenewalRecord r;
    r.amount = moneyOf(json);
    r.id = textOf(json, QStringLiteral("id"));
    r.scope = textOf(json, QStringLiteral("scope"));
    r.customerId = textOf(json, QStringLiteral("customerId"));
    r.routerId = textOf(json, QStringLiteral("routerId"));
    r.cardNumber = textOf(json, QStringLiteral("cardNumber"));
    r.profileName = textOf(json, QStringLiteral("profileName"));
    r.requestedAt = requiredDate(json, QStringLiteral("requestedAt"));
    r.status = renewalStatusFromName(textOf(json, QStringLiteral("status")));
    r.completedAt = billingDate(json, QStringLiteral("completedAt"));
    r.routerUserProfileId = nullableText(json, QStringLiteral("routerUserProfileId"));
    r.invoiceId = nullableText(json, QStringLiteral("invoiceId"));
    r.error = nullableText(json, QStringLiteral("error"));
    return r;
}

VipRenewalRecord VipRenewalRecord::copyWith(VipRenewalStatus newStatus, std::optional<Timestamp> newCompletedAt,
                                            std::optional<QString> newRouterUserProfileId,
                                            std::optional<QString> newInvoiceId, std::optional<QString> newError,
                                            bool clearError) const
{
    VipRenewalRecord copy = *this;
    copy.status = newStatus;
    copy.completedAt = newCompletedAt;
    if (newRouterUserProfileId)
        copy.routerUserProfileId = newRouterUserProfileId;
    if (newInvoiceId)
        copy.invoiceId = newInvoiceId;
    copy.error = clearError ? std::nullopt : newError;
    return copy;
}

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
    for (const QString *text : {&id, &scope, &customerId, &invoiceId, &paymentId}) {
        if (text->trimmed().isEmpty())
            throw ArgumentError(QStringLiteral("VIP payment reversal identifiers must not be empty."));
    }
    if (amount.minorUnits() < 1)
        throw ArgumentError(
            QStringLiteral("amount.minorUnits: must be greater than zero (%1)").arg(amount.minorUnits()));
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
    json.insert(QStringLiteral("reversedAt"), reversedAt.toUtc().toIso8601());
    json.insert(QStringLiteral("createdAt"), createdAt.toUtc().toIso8601());
    return json;
}

VipPaymentReversal VipPaymentReversal::fromJson(const QJsonObject &json)
{
    const Timestamp now = Timestamp::nowUtc();
    return VipPaymentReversal(textOf(json, QStringLiteral("id")), textOf(json, QStringLiteral("scope")),
                              textOf(json, QStringLiteral("customerId")), textOf(json, QStringLiteral("invoiceId")),
                              textOf(json, QStringLiteral("paymentId")), moneyOf(json),
                              textOf(json, QStringLiteral("reason")),
                              billingDate(json, QStringLiteral("reversedAt")).value_or(now),
                              billingDate(json, QStringLiteral("createdAt")).value_or(now));
}

bool vipReversalMatches(const VipPayment &payment, const VipPaymentReversal &reversal)
{
    return reversal.paymentId == payment.id && reversal.scope == payment.scope &&
           reversal.customerId == payment.customerId && reversal.invoiceId == payment.invoiceId &&
           reversal.amount == payment.amount;
}

VipInvoiceBalance VipBillingLedger::invoiceBalance(const VipInvoice &invoice, const QList<VipPayment> &payments,
                                                   const QList<VipPaymentReversal> &reversals)
{
    const Money zero = invoice.amount.withMinorUnits(0);
    QHash<QString, const VipPaymentReversal *> byPayment;
    for (const VipPaymentReversal &reversal : reversals) {
        if (reversal.invoiceId == invoice.id)
            byPayment.insert(reversal.paymentId, &reversal);
    }
    qint64 paid = 0;
    for (const VipPayment &payment : payments) {
        if (payment.invoiceId != invoice.id || !payment.amount.isCompatible(invoice.amount))
            continue;
        const VipPaymentReversal *reversal = byPayment.value(payment.id);
        if (reversal && vipReversalMatches(payment, *reversal))
            continue;
        paid += payment.amount.minorUnits();
    }
    const qint64 capped = std::min(paid, invoice.amount.minorUnits());
    VipInvoiceBalance balance{invoice, zero.withMinorUnits(capped), zero, VipInvoicePaymentState::unpaid};
    if (invoice.voidedAt) {
        balance.state = VipInvoicePaymentState::voided;
        return balance;
    }
    balance.outstanding = zero.withMinorUnits(invoice.amount.minorUnits() - capped);
    if (balance.outstanding.minorUnits() == 0)
        balance.state = VipInvoicePaymentState::paid;
    else if (capped == 0)
        balance.state = VipInvoicePaymentState::unpaid;
    else
        balance.state = VipInvoicePaymentState::partial;
    return balance;
}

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
    QHash<QString, int> indexOf;
    for (const VipInvoice &invoice : invoices) {
        if (invoice.customerId != customerId || invoice.voidedAt)
            continue;
        const QString key =
            invoice.amount.currencyCode() + QLatin1Char('|') + QString::number(invoice.amount.decimalDigits());
        auto it = indexOf.constFind(key);
        if (it == indexOf.constEnd()) {
            it = indexOf.insert(key, static_cast<int>(groups.size()));
            const Money zero = invoice.amount.withMinorUnits(0);
            groups.append({invoice.amount.currencyCode(), zero, zero});
        }
        Group &group = groups[*it];
        group.total = group.total + invoice.amount;
        group.paid = group.paid + invoiceBalance(invoice, payments, reversals).paid;
    }
    QList<VipCurrencyBalance> rows;
    rows.reserve(groups.size());
    for (const Group &group : groups)
        rows.append({group.code, group.total - group.paid});
    std::stable_sort(rows.begin(), rows.end(), [](const VipCurrencyBalance &a, const VipCurrencyBalance &b) {
        return a.currencyCode < b.currencyCode;
    });
    return rows;
}

} // namespace corvane
