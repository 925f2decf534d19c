/*
 * Exercises the VIP billing records and the ledger sums made from them, all in memory. Small
 * builders make invoices, payments and reversals whose ids agree with each other, and the ledger
 * cases then alter one thing at a time to show what still counts. A second group reads JSON into
 * records, partly to see which gaps are filled and which are refused. The stored form table pairs
 * an input text with the exact text expected back, and writeBack is the read and write step that
 * the shared checker applies to each row.
 */
#include "core/errors.h"
#include "features/vip/vip_billing_models.h"
#include "features/vip/vip_customer.h"

#include "support/stored_forms.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QTest>

using namespace corvane;

namespace {

// The id comes from the currency code alone, so two invoices of one currency made here share an
// id, while YER and USD ones stay apart. The amount is in minor units: 2500 with 2 digits is
// 25.00, and 1000 with the default 0 digits is 1000.
VipInvoice invoice(qint64 minor, const QString &code = QStringLiteral("YER"), int digits = 0)
{
    VipInvoice i;
    i.id = QStringLiteral("inv-") + code;
    i.scope = QStringLiteral("s");
    i.customerId = QStringLiteral("c");
    i.amount = Money(minor, code, digits);
    return i;
}

// Scope, customer and invoice id are copied from the invoice so that the ledger can match the two.
// A negative `digits` takes the invoice's own scale; passing 2 against a 0-digit invoice makes a
// payment in the right currency but at the wrong scale.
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

// The record of `type` read from `json` and written back.
QJsonObject writeBack(const QString &type, const QJsonObject &json)
{
    QJsonObject out;
    if (type == QLatin1String("payment"))
        out = VipPayment::fromJson(json).toJson();
    else if (type == QLatin1String("invoice"))
        out = VipInvoice::fromJson(json).toJson();
    else if (type == QLatin1String("renewal"))
        out = VipRenewalRecord::fromJson(json).toJson();
    else if (type == QLatin1String("reversal"))
        out = VipPaymentReversal::fromJson(json).toJson();
    else if (type == QLatin1String("customer"))
        out = VipCustomer::fromJson(json).toJson();
    // A type that no branch knows comes back as an empty object, which equals none of the written
    // forms in the table, so a mistyped row name cannot pass unnoticed.
    return out;
}

// The reversal uses the payment's id both as its own id and as the payment it withdraws. Currency
// and scale follow the payment, so `minor` is the one part of the amount a caller can make
// disagree.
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
        // Two payments of 600 come to 1200 against an invoice of 1000. The paid sum is capped at
        // the invoice amount, so it reads 1000, and the outstanding sum stops at 0 instead of
        // going to -200.
        VipInvoiceBalance b = VipBillingLedger::invoiceBalance(i, {payment(i, 600, "a"), payment(i, 600, "b")}, {});
        QCOMPARE(b.paid.minorUnits(), 1000);
        QCOMPARE(b.outstanding.minorUnits(), 0);
        QCOMPARE(b.state, VipInvoicePaymentState::paid);

        // Other decimals count for nothing; a reversal whose amount differs does not withdraw.
        const VipPayment odd = payment(i, 300, "c", 2);
        const VipPayment p = payment(i, 400, "d");
        // The reversal is for 399 while the payment is 400, so the payment stands: 400 of 1000 is
        // partial. Had the 300 at two decimals been counted, the paid sum would be 700.
        b = VipBillingLedger::invoiceBalance(i, {odd, p}, {reversalOf(p, 399)});
        QCOMPARE(b.paid.minorUnits(), 400);
        QCOMPARE(b.state, VipInvoicePaymentState::partial);
        // With the amounts equal the payment is withdrawn. The payment at the other scale still
        // does not count, so nothing is paid and the state falls back to unpaid.
        b = VipBillingLedger::invoiceBalance(i, {odd, p}, {reversalOf(p, 400)});
        QCOMPARE(b.state, VipInvoicePaymentState::unpaid);

        // Voiding outranks the payment: the state is voided and nothing is owed, although 600 of
        // the 1000 was never paid. The 400 received is still reported as paid.
        VipInvoice voided = i;
        voided.voidedAt = Timestamp::nowUtc();
        b = VipBillingLedger::invoiceBalance(voided, {p}, {});
        QCOMPARE(b.state, VipInvoicePaymentState::voided);
        QCOMPARE(b.outstanding.minorUnits(), 0);
        QCOMPARE(b.paid.minorUnits(), 400);
        // An invoice for nothing is settled from the start, so with no payments at all it is paid,
        // not unpaid.
        QCOMPARE(VipBillingLedger::invoiceBalance(invoice(0), {}, {}).state, VipInvoicePaymentState::paid);
    }

    // Amounts in different currencies are never added together; the customer gets one row for each
    // currency code.
    void customerBalancesByCode()
    {
        const VipInvoice yer = invoice(12000);
        const VipInvoice usd = invoice(2500, QStringLiteral("USD"), 2);
        // The payment carries the USD invoice's id, so it lowers that balance from 2500 to 2000
        // and leaves the 12000 YER as it was.
        const auto rows =
            VipBillingLedger::customerBalances(QStringLiteral("c"), {yer, usd}, {payment(usd, 500, "p")}, {});
        // QCOMPARE leaves the test when it fails, so a short list is caught here before the rows
        // are indexed.
        QCOMPARE(rows.size(), 2);
        // YER was passed in first, yet USD leads, which fixes the order of the rows by currency
        // code and not by input.
        QCOMPARE(rows[0].currencyCode, QStringLiteral("USD"));
        QCOMPARE(rows[0].outstanding.minorUnits(), 2000);
        QCOMPARE(rows[1].outstanding.minorUnits(), 12000);
    }

    void readers()
    {
        // Method and payment time are left out on purpose: the reader fills in `other` and the
        // epoch instead of refusing the record.
        const VipPayment p = VipPayment::fromJson(
            {{"id", "x"}, {"amount", QJsonObject{{"minorUnits", 5}, {"currencyCode", "YER"}, {"decimalDigits", 0}}}});
        QCOMPARE(p.method, VipPaymentMethod::other);
        QCOMPARE(p.paidAt.microsecondsSinceEpoch(), 0);
        // A status the reader does not know becomes pending, and the amount may lack its minor
        // units without the renewal being refused.
        QCOMPARE(
            VipRenewalRecord::fromJson({{"status", "odd"}, {"amount", QJsonObject{{"currencyCode", "YER"}}}}).status,
            VipRenewalStatus::pending);
        // An amount that is a bare number has no currency, so it is refused and not guessed at.
        const QJsonObject badAmount{{"amount", 5}};
        CORVANE_VERIFY_THROWS(VipPayment::fromJson(badAmount), ArgumentError);
        // The ids and the amount are all present, but the reason and both times are not. A
        // reversal is stricter than a payment here: it throws instead of filling the gap with
        // blanks.
        const QJsonObject noReason{
            {"id", "a"},         {"scope", "s"},
            {"customerId", "c"}, {"invoiceId", "i"},
            {"paymentId", "a"},  {"amount", QJsonObject{{"minorUnits", 5}, {"currencyCode", "YER"}}}};
        CORVANE_VERIFY_THROWS(VipPaymentReversal::fromJson(noReason), ArgumentError);
        const VipInvoice i = invoice(7);
        // Comparing the two JSON objects checks every field that is written, including those the
        // builder left unset.
        QCOMPARE(VipInvoice::fromJson(i.toJson()).toJson(), i.toJson());
    }

    // The stored forms, byte for byte: stored files and cloud peers hold them.
    // Each row's written form reads back and writes out unchanged.
    void storedForms_data()
    {
        // Each row gives the record type for writeBack, the text read, and the text expected.
        // QJsonObject keeps its keys sorted, so the expected texts are in alphabetical order
        // whatever the order of the input.
        test::addStoredFormColumns();
        QTest::newRow("payment")
            << "payment"
            << QByteArray(
                   R"({"id":"p1","scope":"s","customerId":"c1","invoiceId":"i1","amount":{"minorUnits":5000,"currencyCode":"YER","decimalDigits":0},"method":"bankTransfer","paidAt":"2025-03-01T09:05:00.000Z","reference":"ref","note":"n"})")
            << QByteArray(
                   R"({"amount":{"currencyCode":"YER","decimalDigits":0,"minorUnits":5000},"customerId":"c1","id":"p1","invoiceId":"i1","method":"bankTransfer","note":"n","paidAt":"2025-03-01T09:05:00.000Z","reference":"ref","scope":"s"})");
        // A numeric id becomes the string "17" and minor units given as text become a number.
        // Names of methods are matched by case, so "Cash" falls to `other`. The time loses its
        // leading space and moves to UTC: 12:05:00.5 at +03:00 is 09:05:00.500Z. A null reference
        // and a missing note both end as empty strings.
        QTest::newRow("payment, tolerant")
            << "payment"
            << QByteArray(
                   R"({"id":17,"scope":"s","customerId":"c1","invoiceId":"i1","amount":{"minorUnits":"5000","currencyCode":"USD","decimalDigits":2},"method":"Cash","paidAt":" 2025-03-01T12:05:00.5+03:00","reference":null})")
            << QByteArray(
                   R"({"amount":{"currencyCode":"USD","decimalDigits":2,"minorUnits":5000},"customerId":"c1","id":"17","invoiceId":"i1","method":"other","note":"","paidAt":"2025-03-01T09:05:00.500Z","reference":"","scope":"s"})");
        // An invoice that is not voided writes the key with null instead of dropping it, so the
        // set of keys stays the same.
        QTest::newRow("invoice")
            << "invoice"
            << QByteArray(
                   R"({"id":"i1","scope":"s","customerId":"c1","renewalId":"r1","invoiceNumber":"VIP-0001","profileName":"Month","amount":{"minorUnits":12000,"currencyCode":"YER","decimalDigits":0},"issuedAt":"2025-03-01T09:05:00.000Z","dueAt":"2025-03-08T09:05:00.000Z","voidedAt":null,"note":""})")
            << QByteArray(
                   R"({"amount":{"currencyCode":"YER","decimalDigits":0,"minorUnits":12000},"customerId":"c1","dueAt":"2025-03-08T09:05:00.000Z","id":"i1","invoiceNumber":"VIP-0001","issuedAt":"2025-03-01T09:05:00.000Z","note":"","profileName":"Month","renewalId":"r1","scope":"s","voidedAt":null})");
        // Unreadable times are treated by field: a bad `issuedAt` becomes the epoch, as an invoice
        // must have one, while a blank `dueAt` becomes null. An amount without `decimalDigits` is
        // read at 2 digits, even for YER, which the builder above uses with 0.
        QTest::newRow("invoice, tolerant")
            << "invoice"
            << QByteArray(
                   R"({"id":"i1","invoiceNumber":12,"amount":{"minorUnits":1,"currencyCode":"YER"},"issuedAt":"bad","dueAt":" ","voidedAt":"2025-04-01 10:00:00Z"})")
            << QByteArray(
                   R"({"amount":{"currencyCode":"YER","decimalDigits":2,"minorUnits":1},"customerId":"","dueAt":null,"id":"i1","invoiceNumber":"12","issuedAt":"1970-01-01T00:00:00.000Z","note":"","profileName":"","renewalId":"","scope":"","voidedAt":"2025-04-01T10:00:00.000Z"})");
        // Seconds are written with three decimals, or with six when there are microseconds to
        // keep, as in 09:06:00.000001Z.
        QTest::newRow("renewal")
            << "renewal"
            << QByteArray(
                   R"({"id":"r1","scope":"s","customerId":"c1","routerId":"rt","cardNumber":"100200","profileName":"Month","amount":{"minorUnits":12000,"currencyCode":"YER","decimalDigits":0},"requestedAt":"2025-03-01T09:05:00.000Z","status":"succeeded","completedAt":"2025-03-01T09:06:00.000001Z","routerUserProfileId":"*5","invoiceId":"i1","error":null})")
            << QByteArray(
                   R"({"amount":{"currencyCode":"YER","decimalDigits":0,"minorUnits":12000},"cardNumber":"100200","completedAt":"2025-03-01T09:06:00.000001Z","customerId":"c1","error":null,"id":"r1","invoiceId":"i1","profileName":"Month","requestedAt":"2025-03-01T09:05:00.000Z","routerId":"rt","routerUserProfileId":"*5","scope":"s","status":"succeeded"})");
        // "Failed" with a capital is not a known status, so the renewal reads as pending while its
        // error text is kept. The router profile id is trimmed to "*6", and an invoice id of
        // spaces alone becomes null.
        QTest::newRow("renewal, tolerant")
            << "renewal"
            << QByteArray(
                   R"({"id":"r1","amount":{"minorUnits":3,"currencyCode":"YER"},"requestedAt":"2025-03-01T12:05:00+03:00","status":"Failed","completedAt":"","routerUserProfileId":" *6 ","invoiceId":"  ","error":"timeout"})")
            << QByteArray(
                   R"({"amount":{"currencyCode":"YER","decimalDigits":2,"minorUnits":3},"cardNumber":"","completedAt":null,"customerId":"","error":"timeout","id":"r1","invoiceId":null,"profileName":"","requestedAt":"2025-03-01T09:05:00.000Z","routerId":"","routerUserProfileId":"*6","scope":"","status":"pending"})");
        QTest::newRow("reversal")
            << "reversal"
            << QByteArray(
                   R"({"id":"v1","scope":"s","customerId":"c1","invoiceId":"i1","paymentId":"p1","amount":{"minorUnits":5000,"currencyCode":"YER","decimalDigits":0},"reason":"duplicate","reversedAt":"2025-03-02T00:00:00.000Z","createdAt":"2025-03-02T00:00:01.000Z"})")
            << QByteArray(
                   R"({"amount":{"currencyCode":"YER","decimalDigits":0,"minorUnits":5000},"createdAt":"2025-03-02T00:00:01.000Z","customerId":"c1","id":"v1","invoiceId":"i1","paymentId":"p1","reason":"duplicate","reversedAt":"2025-03-02T00:00:00.000Z","scope":"s"})");
        // The reason is trimmed, and 03:00 at +03:00 on 2 March is written as midnight UTC of the
        // same day.
        QTest::newRow("reversal, tolerant")
            << "reversal"
            << QByteArray(
                   R"({"id":1,"scope":"s","customerId":"c1","invoiceId":"i1","paymentId":"p1","amount":{"minorUnits":5,"currencyCode":"YER"},"reason":" duplicate ","reversedAt":"2025-03-02T03:00:00+03:00","createdAt":"2025-03-02T00:00:01Z"})")
            << QByteArray(
                   R"({"amount":{"currencyCode":"YER","decimalDigits":2,"minorUnits":5},"createdAt":"2025-03-02T00:00:01.000Z","customerId":"c1","id":"1","invoiceId":"i1","paymentId":"p1","reason":"duplicate","reversedAt":"2025-03-02T00:00:00.000Z","scope":"s"})");
        // Customer times keep the form they came in: those with Z stay UTC and those without a
        // zone stay without one, so none is shifted. A JSON false for `enabled` survives the trip.
        QTest::newRow("customer")
            << "customer"
            << QByteArray(
                   R"({"id":"1700000000000000","cardNumber":"100200","password":"pw","customerName":"Ali","whatsapp":"967700000000","profile":"Month","currencyCode":"YER","profilePrice":"12000","createdAt":"2025-01-01T10:00:00.000","expiryAt":"2025-04-01T00:00:00.000Z","expiryMode":"router","manualExpiryAt":null,"routerExpiryAt":"2025-04-01T00:00:00.000Z","routerUserId":"*1","routerUserProfileId":"*5","routerWaitingProfile":"Month","routerWaitingUserProfileId":"*6","routerWaitingStartsWhen":"first-auth","routerWaitingValidity":"30d","profileStartsWhen":"assigned","profileValidity":"30d","firstAuthenticationAt":"2025-03-01T09:00:00.000Z","lastRouterSyncAt":"2025-03-02T09:00:00.000","syncStatus":"synced","syncError":null,"comment":"vip","enabled":false,"preExpirySentAt":null,"expirySentAt":"2025-04-01T08:00:00.000"})")
            << QByteArray(
                   R"({"cardNumber":"100200","comment":"vip","createdAt":"2025-01-01T10:00:00.000","currencyCode":"YER","customerName":"Ali","enabled":false,"expiryAt":"2025-04-01T00:00:00.000Z","expiryMode":"router","expirySentAt":"2025-04-01T08:00:00.000","firstAuthenticationAt":"2025-03-01T09:00:00.000Z","id":"1700000000000000","lastRouterSyncAt":"2025-03-02T09:00:00.000","manualExpiryAt":null,"password":"pw","preExpirySentAt":null,"profile":"Month","profilePrice":"12000","profileStartsWhen":"assigned","profileValidity":"30d","routerExpiryAt":"2025-04-01T00:00:00.000Z","routerUserId":"*1","routerUserProfileId":"*5","routerWaitingProfile":"Month","routerWaitingStartsWhen":"first-auth","routerWaitingUserProfileId":"*6","routerWaitingValidity":"30d","syncError":null,"syncStatus":"synced","whatsapp":"967700000000"})");
        // With no `expiryMode`, the plain `expiryAt` is taken as a manual expiry: it is copied to
        // `manualExpiryAt` and the sync status "error" turns into "manualOverride", with the error
        // text kept. The currency is trimmed and raised to "USD". `enabled` as the string "false"
        // is not a boolean, so the customer reads as enabled.
        QTest::newRow("customer, older manual form")
            << "customer"
            << QByteArray(
                   R"({"id":5,"cardNumber":100200,"currencyCode":" usd ","createdAt":"2025-01-01 10:00","expiryAt":"2025-03-01T00:00:00.000","syncStatus":"error","syncError":"x","enabled":"false","comment":""})")
            << QByteArray(
                   R"({"cardNumber":"100200","comment":"","createdAt":"2025-01-01T10:00:00.000","currencyCode":"USD","customerName":"","enabled":true,"expiryAt":"2025-03-01T00:00:00.000","expiryMode":"manual","expirySentAt":null,"firstAuthenticationAt":null,"id":"5","lastRouterSyncAt":null,"manualExpiryAt":"2025-03-01T00:00:00.000","password":"","preExpirySentAt":null,"profile":"","profilePrice":"","profileStartsWhen":null,"profileValidity":null,"routerExpiryAt":null,"routerUserId":null,"routerUserProfileId":null,"routerWaitingProfile":null,"routerWaitingStartsWhen":null,"routerWaitingUserProfileId":null,"routerWaitingValidity":null,"syncError":"x","syncStatus":"manualOverride","whatsapp":""})");
    }
    // Qt Test calls this once for each row added by the function of the same name ending in _data.
    void storedForms() { test::checkStoredForm(writeBack); }
};

// Starts a core application with no GUI. The moc include must follow, because the Q_OBJECT class
// is declared in a source file.
QTEST_GUILESS_MAIN(VipBillingModelsTest)
#include "tst_vip_billing_models.moc"
