#include "core/errors.h"
#include "features/vip/vip_billing_models.h"

#include "support/test_support.h"

#include <QTest>

using namespace corvane;

namespace {

VipInvoice invoice(qint64 minor, const QString &code = QStringLiteral("YER"), int digits = 0)
{
    VipInvoice i;
    i.id = QStringLiteral("inv-") + code;
    i.scope = QStringLiteral("s");
    i.customerId = QStringLiteral("c");
    i.amount = Money(minor, code, digits);
    return i;
}

VipPayment payment(const VipInvoice &i, qint64 minor, const QString &id, int digits = -1)
{
    VipPayment p;
    p.id = id;
    p.scope = i.scope;
    p.customerId = i.customerId;
    p.invoiceId = i.id;
    p.amount = Money(minor, i.amount.currencyCode(), digits < 0 ? i.amount.decimalDigits() : digits);
    return p;
}

VipPaymentReversal reversalOf(const VipPayment &p, qint64 minor)
{
    return VipPaymentReversal(p.id, p.scope, p.customerId, p.invoiceId, p.id, p.amount.withMinorUnits(minor),
                              QStringLiteral("duplicate"), Timestamp::nowUtc(), Timestamp::nowUtc());
}

} // namespace

class VipBillingModelsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void invoiceBalance()
    {
        const VipInvoice i = invoice(1000);
        VipInvoiceBalance b = VipBillingLedger::invoiceBalance(i, {payment(i, 600, "a"), payment(i, 600, "b")}, {});
        QCOMPARE(b.paid.minorUnits(), 1000);
        QCOMPARE(b.outstanding.minorUnits(), 0);
        QCOMPARE(b.state, VipInvoicePaymentState::paid);

        // Other decimals count for nothing; a reversal whose amount differs does not withdraw.
        const VipPayment odd = payment(i, 300, "c", 2);
        const VipPayment p = payment(i, 400, "d");
        b = VipBillingLedger::invoiceBalance(i, {odd, p}, {reversalOf(p, 399)});
        QCOMPARE(b.paid.minorUnits(), 400);
        QCOMPARE(b.state, VipInvoicePaymentState::partial);
        b = VipBillingLedger::invoiceBalance(i, {odd, p}, {reversalOf(p, 400)});
        QCOMPARE(b.state, VipInvoicePaymentState::unpaid);

        VipInvoice voided = i;
        voided.voidedAt = Timestamp::nowUtc();
        b = VipBillingLedger::invoiceBalance(voided, {p}, {});
        QCOMPARE(b.state, VipInvoicePaymentState::voided);
        QCOMPARE(b.outstanding.minorUnits(), 0);
        QCOMPARE(b.paid.minorUnits(), 400);
        QCOMPARE(VipBillingLedger::invoiceBalance(invoice(0), {}, {}).state, VipInvoicePaymentState::paid);
    }

    void customerBalancesByCode()
    {
        const VipInvoice yer = invoice(12000);
        const VipInvoice usd = invoice(2500, QStringLiteral("USD"), 2);
        const auto rows =
            VipBillingLedger::customerBalances(QStringLiteral("c"), {yer, usd}, {payment(usd, 500, "p")}, {});
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].currencyCode, QStringLiteral("USD"));
        QCOMPARE(rows[0].outstanding.minorUnits(), 2000);
        QCOMPARE(rows[1].outstanding.minorUnits(), 12000);
    }

    void readers()
    {
        const VipPayment p = VipPayment::fromJson(
            {{"id", "x"}, {"amount", QJsonObject{{"minorUnits", 5}, {"currencyCode", "YER"}, {"decimalDigits", 0}}}});
        QCOMPARE(p.method, VipPaymentMethod::other);
        QCOMPARE(p.paidAt.microsecondsSinceEpoch(), 0);
        QCOMPARE(
            VipRenewalRecord::fromJson({{"status", "odd"}, {"amount", QJsonObject{{"currencyCode", "YER"}}}}).status,
            VipRenewalStatus::pending);
        const QJsonObject badAmount{{"amount", 5}};
        CORVANE_VERIFY_THROWS(VipPayment::fromJson(badAmount), ArgumentError);
        const QJsonObject noReason{
            {"id", "a"},         {"scope", "s"},
            {"customerId", "c"}, {"invoiceId", "i"},
            {"paymentId", "a"},  {"amount", QJsonObject{{"minorUnits", 5}, {"currencyCode", "YER"}}}};
        CORVANE_VERIFY_THROWS(VipPaymentReversal::fromJson(noReason), ArgumentError);
        const VipInvoice i = invoice(7);
        QCOMPARE(VipInvoice::fromJson(i.toJson()).toJson(), i.toJson());
    }
};

QTEST_GUILESS_MAIN(VipBillingModelsTest)
#include "tst_vip_billing_models.moc"
