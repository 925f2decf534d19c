/*
 * Checks how the accounting records (sales points, stock items, sales, settlements, payments,
 * expenses and their reversals) are read from JSON, validated, matched against each other and
 * written back. Small builders in the anonymous namespace supply money, instants and one valid
 * sale, and the test slots then change a single field at a time to reach a rule. Reading is
 * lenient about some shapes, such as numbers held as text, and strict about others, so many cases
 * pin which side a value falls on. The table of stored forms near the end sends each kind of
 * record through writeBack and fixes the exact bytes written. The cases share no state, so each
 * one builds its own records.
 */
#include "features/accounting/accounting_errors.h"
#include "features/accounting/network_expense.h"
#include "features/accounting/sales_point.h"
#include "features/accounting/sales_point_payment.h"
#include "features/accounting/sales_point_settlement.h"
#include "features/accounting/voucher_sale.h"
#include "features/accounting/voucher_stock_item.h"
#include "support/stored_forms.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QtTest>

// Records are built with only the fields a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace corvane;

namespace {

// Turns a literal into an object for the fromJson readers. The shape is checked only by the
// assertion, so in a build without assertions a mistyped literal gives an empty object, and the
// case then fails later on some missing field.
QJsonObject json(const char *text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text));
    Q_ASSERT(doc.isObject());
    return doc.object();
}

// Uses scale 0, so minor units are whole rials: yer(1000) is 1000 rials, not 10.00.
Money yer(qint64 minor)
{
    return Money(minor, QStringLiteral("YER"), 0);
}

// The parse result is dereferenced without a check, so pass only text that Timestamp::parse
// accepts.
Timestamp at(const char *iso)
{
    return *Timestamp::parse(QString::fromLatin1(iso));
}

// The valid sale that several cases start from. Its amounts agree with each other: 1500 basis
// points of 1000 is 1000 * 1500 / 10000 = 150, which leaves 850 net. Change the three together.
// The detection time carries a single microsecond, so lost sub-millisecond precision would show.
VoucherSale sale()
{
    return VoucherSale::checked({.id = QStringLiteral("r::a1"),
                                 .voucherId = QStringLiteral("r::a1"),
                                 .routerId = QStringLiteral("r"),
                                 .username = QStringLiteral("a1"),
                                 .salesPointId = QStringLiteral("p"),
                                 .profileName = QStringLiteral("1-Day"),
                                 .grossAmount = yer(1000),
                                 .commissionBasisPoints = 1500,
                                 .commissionAmount = yer(150),
                                 .networkNetAmount = yer(850),
                                 .soldAt = at("2025-03-01T09:05:00Z"),
                                 .detectedAt = at("2025-03-01T09:06:00.000001Z"),
                                 .detectionSource = QStringLiteral("session-active")});
}

// The reason has spaces at both ends on purpose: reversalMatching expects them trimmed, and
// rearmChecks copies the trimmed text from the result.
VoucherSaleReversal reversalOf(const VoucherSale &s)
{
    return VoucherSaleReversal::of(s, QStringLiteral(" wrong card "), at("2025-03-02T00:00:00Z"),
                                   at("2025-03-02T00:00:00Z"));
}

// The record of `type` read from `json` and written back.
QJsonObject writeBack(const QString &type, const QJsonObject &stored)
{
    // Stays empty when no branch knows the type, so a misspelt type in a table row shows up as an
    // empty object instead of a written record.
    QJsonObject out;
    if (type == QLatin1String("sale"))
        out = VoucherSale::fromJson(stored).toJson();
    else if (type == QLatin1String("sale reversal"))
        out = VoucherSaleReversal::fromJson(stored).toJson();
    else if (type == QLatin1String("rearm"))
        out = VoucherStockRearm::fromJson(stored).toJson();
    else if (type == QLatin1String("sales point"))
        out = SalesPoint::fromJson(stored).toJson();
    else if (type == QLatin1String("settlement"))
        out = SalesPointSettlement::fromJson(stored).toJson();
    else if (type == QLatin1String("settlement reversal"))
        out = SalesPointSettlementReversal::fromJson(stored).toJson();
    else if (type == QLatin1String("payment"))
        out = SalesPointPayment::fromJson(stored).toJson();
    else if (type == QLatin1String("payment reversal"))
        out = SalesPointPaymentReversal::fromJson(stored).toJson();
    else if (type == QLatin1String("expense"))
        out = NetworkExpense::fromJson(stored).toJson();
    else if (type == QLatin1String("stock item"))
        out = VoucherStockItem::fromJson(stored).toJson();
    return out;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot named before that suffix, which then runs once per row.
class TestAccountingRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Covers the defaults of a sales point read from an id and a name alone, then the order in
    // which bad fields are reported. Where several fields are bad at once, the text of the error
    // shows which check ran first.
    void salesPointDefaultsAndChecks()
    {
        // Only the two required fields are given, so the values compared below, apart from the
        // trimmed name, are the reader's defaults.
        const SalesPoint p = SalesPoint::fromJson(json(R"({"id":"p1","name":" Shop "})"));
        QCOMPARE(p.name, QStringLiteral("Shop"));
        QVERIFY(p.enabled);
        QCOMPARE(p.currencyCode, QStringLiteral("OMR"));
        QCOMPARE(p.decimalDigits, 3);
        QCOMPARE(p.defaultCommissionBasisPoints, 0);
        // Neither time is in the JSON, so the reader has to give both the same instant. Two
        // separate clock readings could differ and fail here.
        QCOMPARE(p.createdAt, p.updatedAt);
        // A blank id is reported before a blank name, a blank name before a blank code.
        QVERIFY(CORVANE_VERIFY_THROWS(SalesPoint::fromJson(json(R"({"id":" ","name":" "})")), ArgumentError)
                    .contains("(id)"));
        QVERIFY(CORVANE_VERIFY_THROWS(SalesPoint::fromJson(json(R"({"id":"p","name":" ","currencyCode":" "})")),
                                      ArgumentError)
                    .contains("(name)"));
        // An empty code is not replaced by the default.
        QVERIFY(CORVANE_VERIFY_THROWS(SalesPoint::fromJson(json(R"({"id":"p","name":"n","currencyCode":""})")),
                                      ArgumentError)
                    .contains("currencyCode"));
        // 10000 basis points is 100 percent, so 10001 is the first whole value above it. It is
        // refused with a range error and not cut down to the limit.
        QVERIFY_THROWS_EXCEPTION(
            AccountingRangeError,
            SalesPoint::fromJson(json(R"({"id":"p","name":"n","defaultCommissionBasisPoints":10001})")));
    }

    // Rows hold raw JSON fragments, so a text value carries its own quotes while 0 and null stand
    // bare. Zero and "False" switch the point off, in text or number form as listed. The other
    // rows, even empty text and null, leave it on, so an unclear value does not disable a sales
    // point.
    void enabledFlag_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("text 0") << R"("0")" << false;
        QTest::newRow("number 0") << "0" << false;
        QTest::newRow("text False") << R"("False")" << false;
        QTest::newRow("text yes") << R"("yes")" << true;
        QTest::newRow("number 2") << "2" << true;
        QTest::newRow("empty text") << R"("")" << true;
        QTest::newRow("null") << "null" << true;
    }
    void enabledFlag()
    {
        QFETCH(QString, value);
        QFETCH(bool, enabled);
        // The fragment is spliced in unquoted so that its JSON type survives. The bytes are kept
        // in a named variable because constData() only points into them.
        const QByteArray text = QStringLiteral(R"({"id":"p","name":"n","enabled":%1})").arg(value).toUtf8();
        QCOMPARE(SalesPoint::fromJson(json(text.constData())).enabled, enabled);
    }

    // Follows one stock item through reading, writing and copyWith, including what is kept or
    // cleared when its state changes.
    void stockItemRoundTripAndStates()
    {
        // Several fields, such as routerId and batchId, are left out, so this also shows that the
        // reader accepts an item without them.
        const QJsonObject base =
            json(R"({"id":"r::a","username":"a","unitPrice":{"minorUnits":500,"currencyCode":"YER","decimalDigits":0},
            "allocatedAt":"2025-03-01T09:05:00.000Z","state":"transferred","commissionBasisPoints":12.7})");
        const VoucherStockItem item = VoucherStockItem::fromJson(base);
        QCOMPARE(item.state, VoucherStockState::transferred);
        // A fractional number is cut, not rounded: 12.7 becomes 12, where rounding would give 13.
        QCOMPARE(item.commissionBasisPoints, 12);
        const QJsonObject written = item.toJson();
        // Unset times are checked with isNull(), which is false for a key that is absent, so the
        // keys must be written with an explicit null.
        QVERIFY(written.value(QStringLiteral("firstUsedAt")).isNull());
        QVERIFY(written.value(QStringLiteral("rearmedAt")).isNull());
        QCOMPARE(written.value(QStringLiteral("state")).toString(), QStringLiteral("transferred"));
        // A written item must be a fixed point: reading it and writing it again changes nothing,
        // even though the first read altered 12.7 to 12.
        QCOMPARE(VoucherStockItem::fromJson(written).toJson(), written);
        QJsonObject sold = base;
        sold.insert(QStringLiteral("state"), QStringLiteral("Sold"));
        // State names are matched with their case. "Sold" is not "sold", so it falls back to
        // available without an error.
        QCOMPARE(VoucherStockItem::fromJson(sold).state, VoucherStockState::available);
        // The same 12.7 held as text is not cut to 12 but read as 0, since it is not a whole
        // number. Whole numbers held as text do work, as "1500" does in the stored forms below.
        sold.insert(QStringLiteral("commissionBasisPoints"), QStringLiteral("12.7"));
        QCOMPARE(VoucherStockItem::fromJson(sold).commissionBasisPoints, 0);

        const Timestamp t = at("2025-03-03T00:00:00Z");
        const VoucherStockItem s = item.copyWith(VoucherStockState::sold, {.firstUsedAt = t});
        QCOMPARE(s.firstUsedAt, std::optional<Timestamp>(t));
        // The clear flag wins over a value passed in the same call, so firstUsedAt ends up empty
        // although t is given. A separate flag is needed because an empty optional already means
        // "leave as it is", as the last check in this case shows.
        const VoucherStockItem back = s.copyWith(
            VoucherStockState::available,
            {.firstUsedAt = t, .clearFirstUsedAt = true, .saleLifecycleId = QStringLiteral("x"), .rearmedAt = t});
        QVERIFY(!back.firstUsedAt);
        QCOMPARE(back.saleLifecycleId, QStringLiteral("x"));
        // With no changes passed, copyWith keeps the old time. Moving back to available does not
        // clear firstUsedAt by itself; the caller must ask for it.
        QCOMPARE(s.copyWith(VoucherStockState::available).firstUsedAt, std::optional<Timestamp>(t));
    }

    // One payload is damaged step by step, and each step keeps the earlier changes, so the order
    // of the steps matters.
    void saleReadRules()
    {
        QJsonObject payload = sale().toJson();
        payload.remove(QStringLiteral("detectionSource"));
        QCOMPARE(VoucherSale::fromJson(payload).detectionSource, QStringLiteral("unknown"));
        // Absent and empty differ: a missing source becomes "unknown", while an empty one is kept
        // as empty.
        payload.insert(QStringLiteral("detectionSource"), QString());
        QCOMPARE(VoucherSale::fromJson(payload).detectionSource, QString());
        // A missing amount and an amount of the wrong JSON type fail differently: the first raises
        // an ArgumentError about an empty value, the second an AccountingTypeError.
        payload.remove(QStringLiteral("grossAmount"));
        QVERIFY(CORVANE_VERIFY_THROWS(VoucherSale::fromJson(payload), ArgumentError).contains("must not be empty"));
        payload.insert(QStringLiteral("grossAmount"), QStringLiteral("1000"));
        QVERIFY_THROWS_EXCEPTION(AccountingTypeError, VoucherSale::fromJson(payload));
    }

    // A reversal must describe the very sale it undoes. The case shows that instants are compared
    // as instants, not as text, and down to the microsecond.
    void reversalMatching()
    {
        const VoucherSale s = sale();
        VoucherSaleReversal r = reversalOf(s);
        QCOMPARE(r.reason, QStringLiteral("wrong card"));
        QVERIFY(r.matches(s));
        // The same instants written in another zone still match.
        QJsonObject shifted = s.toJson();
        // 12:05 at +03:00 is 09:05 UTC, the same instant as in sale(), so only the spelling
        // differs.
        shifted.insert(QStringLiteral("soldAt"), QStringLiteral("2025-03-01T12:05:00+03:00"));
        QVERIFY(r.matches(VoucherSale::fromJson(shifted)));
        VoucherSale later = s;
        // One microsecond is the smallest step offered here, so a comparison in milliseconds would
        // wrongly report a match.
        later.detectedAt = s.detectedAt.addMicroseconds(1);
        QVERIFY(!r.matches(later));
        // The lambda wraps several statements into the one expression the macro expects. It
        // changes a copy, so r stays as it was. A reason of spaces alone is refused, since
        // trimming leaves nothing.
        QVERIFY_THROWS_EXCEPTION(ArgumentError, [&] {
            VoucherSaleReversal blank = r;
            blank.reason = QStringLiteral("   ");
            VoucherSaleReversal::checked(blank);
        }());
    }

    // A rearm is checked against both the reversal and the sale, so its fields are copied from
    // those two records. The identifiers, the names and the reason must come from the same pair
    // for matches to hold.
    void rearmChecks()
    {
        const VoucherSale s = sale();
        const VoucherSaleReversal r = reversalOf(s);
        // The previous lifecycle id may be empty, and the record still passes. The new one may
        // not, as the second half of the case shows.
        VoucherStockRearm rearm{.id = s.id,
                                .saleId = s.id,
                                .saleReversalId = r.id,
                                .voucherId = s.voucherId,
                                .routerId = s.routerId,
                                .username = s.username,
                                .salesPointId = s.salesPointId,
                                .profileName = s.profileName,
                                .previousLifecycleId = QString(),
                                .newLifecycleId = QStringLiteral("new"),
                                .reversalReason = r.reason,
                                .rearmedAt = r.reversedAt,
                                .routerVerifiedAt = r.reversedAt,
                                .verificationSource = QStringLiteral("routeros-v6-verified-unused"),
                                .createdAt = r.reversedAt};
        QVERIFY(VoucherStockRearm::checked(rearm).matches(r, s));
        rearm.newLifecycleId.clear();
        QVERIFY(CORVANE_VERIFY_THROWS(VoucherStockRearm::checked(rearm), ArgumentError).contains("lifecycle"));
    }

    // Covers the lists inside a settlement, the checks on its period, and which fields a
    // settlement reversal compares.
    void settlementLists()
    {
        // Most amounts leave out minorUnits, which the reader accepts. The two lists mix good
        // entries with an empty text, bare numbers and a bare word to show which entries survive.
        const QByteArray base =
            R"({"id":"s","salesPointId":"p","periodStart":"2025-01-01T00:00:00Z","periodEnd":"2025-02-01T00:00:00Z",
            "grossSales":{"minorUnits":1,"currencyCode":"YER","decimalDigits":0},"commissionAmount":{"currencyCode":"YER","decimalDigits":0},
            "networkNetDue":{"currencyCode":"YER","decimalDigits":0},"receivedAmount":{"currencyCode":"YER","decimalDigits":0},
            "outstandingAmount":{"currencyCode":"YER","decimalDigits":0},"inventoryValueAtClose":{"currencyCode":"YER","decimalDigits":0},
            "saleIds":["a","",7,"a"],"profileSnapshots":[{"profileName":" A ","remainingQuantity":"4","remainingValue":{"currencyCode":"YER","decimalDigits":0}},5,"x"]})";
        const SalesPointSettlement s = SalesPointSettlement::fromJson(json(base.constData()));
        // The empty id is dropped, the number 7 becomes "7", and the repeated "a" stays, so four
        // entries become three in their original order.
        QCOMPARE(s.saleIds, (QStringList{"a", "7", "a"}));
        // The entries 5 and "x" are not objects and are skipped without an error, which leaves one
        // snapshot. Its name is trimmed and its quantity "4" is read as a number.
        QCOMPARE(s.profileSnapshots.size(), 1);
        QCOMPARE(s.profileSnapshots.first().profileName, QStringLiteral("A"));
        QCOMPARE(s.profileSnapshots.first().remainingQuantity, 4);
        QJsonObject bad = json(base.constData());
        // Odd entries inside a list are tolerated, but text in place of the list itself is a type
        // error.
        bad.insert(QStringLiteral("saleIds"), QStringLiteral("a"));
        QVERIFY_THROWS_EXCEPTION(AccountingTypeError, SalesPointSettlement::fromJson(bad));
        bad = json(base.constData());
        bad.insert(QStringLiteral("periodEnd"), QStringLiteral("2024-01-01T00:00:00Z"));
        QVERIFY(CORVANE_VERIFY_THROWS(SalesPointSettlement::fromJson(bad), ArgumentError)
                    .contains("Settlement period end cannot precede its start."));
        // Each variant starts again from the untouched text, so the earlier bad period end cannot
        // cause this failure. A settlement without a start is refused.
        bad = json(base.constData());
        bad.remove(QStringLiteral("periodStart"));
        QVERIFY_THROWS_EXCEPTION(ArgumentError, SalesPointSettlement::fromJson(bad));

        // The reversal is read from the settlement's own JSON with two keys added, so the shared
        // fields are equal by construction. Keys left over from the settlement, such as note, do
        // not get in the way.
        SalesPointSettlementReversal r = SalesPointSettlementReversal::fromJson([&] {
            QJsonObject o = s.toJson();
            o.insert(QStringLiteral("settlementId"), s.id);
            o.insert(QStringLiteral("reason"), QStringLiteral("x"));
            return o;
        }());
        QVERIFY(r.matches(s));
        SalesPointSettlement other = s;
        // The note takes no part in matching, so a settlement whose note differs still belongs to
        // its reversal.
        other.note = QStringLiteral("different note");
        QVERIFY(r.matches(other));
        // These are the same ids with the same repeats, only in another order: "7", "a", "a"
        // against "a", "7", "a". The lists are compared in order, so this is no match.
        other.saleIds = {QStringLiteral("7"), QStringLiteral("a"), QStringLiteral("a")};
        QVERIFY(!r.matches(other));
    }

    // Covers the amount rule, the reading of the payment method, and the order of the checks on a
    // payment reversal.
    void payments()
    {
        // The amount is exactly zero, the boundary of the rule: a payment must be greater than
        // zero, not merely non-negative.
        const QByteArray text =
            R"({"id":"x","salesPointId":"p","settlementId":"s","amount":{"minorUnits":0,"currencyCode":"YER","decimalDigits":0},"method":"Cash"})";
        QVERIFY(CORVANE_VERIFY_THROWS(SalesPointPayment::fromJson(json(text.constData())), AccountingRangeError)
                    .contains("must be greater than zero"));
        QJsonObject ok = json(text.constData());
        ok.insert(QStringLiteral("amount"), yer(5).toJson());
        // "Cash" is not a method name the reader knows in this spelling, so it becomes other and
        // the payment is still accepted.
        QCOMPARE(SalesPointPayment::fromJson(ok).method, SalesPointPaymentMethod::other);
        ok.insert(QStringLiteral("method"), QStringLiteral("bankTransfer"));
        QCOMPARE(SalesPointPayment::fromJson(ok).method, SalesPointPaymentMethod::bankTransfer);
        // Identifiers are checked before the amount, the amount before the reason.
        QVERIFY(
            CORVANE_VERIFY_THROWS(
                SalesPointPaymentReversal::fromJson(json(
                    R"({"id":"x","paymentId":" ","salesPointId":"p","settlementId":"s","amount":{"minorUnits":0,"currencyCode":"YER","decimalDigits":0},"reason":" "})")),
                ArgumentError)
                .contains("Payment reversal id, payment, sales point and settlement are required."));
        // The payment id is now filled in, while the amount is still zero and the reason still
        // blank. Getting the range error shows that the amount is checked before the reason.
        QVERIFY_THROWS_EXCEPTION(
            AccountingRangeError,
            SalesPointPaymentReversal::fromJson(json(
                R"({"id":"x","paymentId":"x","salesPointId":"p","settlementId":"s","amount":{"minorUnits":0,"currencyCode":"YER","decimalDigits":0},"reason":" "})")));
    }

    // The rial amount of an expense is exact decimal arithmetic.
    void expenseInRials_data()
    {
        QTest::addColumn<qint64>("minor");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("rate"); // empty: none
        QTest::addColumn<qint64>("rials"); // -1: none; -2: the amount itself
        // Amounts already in rials come back unchanged, whatever their scale, and a rate given
        // beside them is ignored: the second row keeps 500000 at scale 2.
        QTest::newRow("YER as it is") << qint64(5000) << "YER" << 0 << "" << qint64(-2);
        QTest::newRow("YER at scale 2 as it is") << qint64(500000) << "YER" << 2 << "530" << qint64(-2);
        // Without a rate there is nothing to convert with. The riyal row has a rate and still
        // gives no result, so a rate alone is not enough: it is applied to the dollar rows but not
        // to SAR.
        QTest::newRow("USD without rate") << qint64(100) << "USD" << 2 << "" << qint64(-1);
        QTest::newRow("SAR with rate") << qint64(100) << "SAR" << 2 << "140" << qint64(-1);
        // 12.50 * 530.5 = 6631.25, which rounds down to 6631. The next row gives 530.5, an exact
        // half, which rounds up to 531.
        QTest::newRow("12.50 at 530.5") << qint64(1250) << "USD" << 2 << "530.5" << qint64(6631);
        QTest::newRow("1.00 at 530.5 half up") << qint64(100) << "USD" << 2 << "530.5" << qint64(531);
        // The exact product is 471.5, which rounds to 472. As a double, 1.15 lies slightly below
        // its decimal value, so a floating-point product falls just under the half and would give
        // 471.
        QTest::newRow("1.15 at 410 is 472") << qint64(115) << "USD" << 2 << "410" << qint64(472);
        // One cent at 50 is exactly 0.5 and goes up to 1, while at 49.9 it is 0.499 and goes down
        // to 0. The pair fixes the rounding point from both sides.
        QTest::newRow("0.01 at 50 half away") << qint64(1) << "USD" << 2 << "50" << qint64(1);
        QTest::newRow("0.01 at 49.9") << qint64(1) << "USD" << 2 << "49.9" << qint64(0);
        // 2.05 * 0.1 = 0.205, well under a half, so the result is zero rials. That is still a
        // value, unlike the rows that expect no result.
        QTest::newRow("2.05 at 0.1 exact half") << qint64(205) << "USD" << 2 << "0.1" << qint64(0);
        // 4.35 * 100.1 = 435.435, which rounds down to 435.
        QTest::newRow("4.35 at 100.1") << qint64(435) << "USD" << 2 << "100.1" << qint64(435);
    }
    void expenseInRials()
    {
        QFETCH(qint64, minor);
        QFETCH(QString, code);
        QFETCH(int, digits);
        QFETCH(QString, rate);
        QFETCH(qint64, rials);
        QJsonObject payload{{"id", "e"},
                            {"title", "t"},
                            {"payee", "p"},
                            {"reason", "r"},
                            {"amount", Money(minor, code, digits).toJson()}};
        // An empty rate leaves the key out altogether. Otherwise the rate goes in as a JSON
        // number, because the reader refuses text, so the exact decimal has to survive the trip
        // through a double.
        if (!rate.isEmpty())
            payload.insert(QStringLiteral("exchangeRateToYer"), rate.toDouble());
        // Through the stored JSON form, the way the books read it back.
        const NetworkExpense e = NetworkExpense::fromJson(NetworkExpense::fromJson(payload).toJson());
        const auto inYer = e.amountInYer();
        if (rials == -1)
            QVERIFY(!inYer);
        else if (rials == -2)
            QCOMPARE(inYer, std::optional<Money>(e.amount));
        else
            QCOMPARE(inYer, std::optional<Money>(Money(rials, QStringLiteral("YER"), 0)));
    }

    // Shows which expense fields fall back to a default and which ones are refused.
    void expenseReadRules()
    {
        QJsonObject payload{{"id", "e"},
                            {"title", "t"},
                            {"payee", "p"},
                            {"reason", "r"},
                            {"amount", yer(5).toJson()},
                            {"category", "salary"},
                            {"recurrence", "Monthly"}};
        const NetworkExpense e = NetworkExpense::fromJson(payload);
        // Unknown names do not fail: "salary" becomes other. "Monthly" becomes none because case
        // counts; the stored form below uses "monthly" and keeps it.
        QCOMPARE(e.category, NetworkExpenseCategory::other);
        QCOMPARE(e.recurrence, NetworkExpenseRecurrence::none);
        // A missing expense date is read as the start of the Unix epoch and not as the current
        // time, so the result is the same on every run.
        QCOMPARE(e.toJson().value(QStringLiteral("expenseDate")).toString(),
                 QStringLiteral("1970-01-01T00:00:00.000Z"));
        // A rate held as text is a type error, although other records accept numbers held as text.
        // The same value as a number is read.
        payload.insert(QStringLiteral("exchangeRateToYer"), QStringLiteral("530"));
        QVERIFY_THROWS_EXCEPTION(AccountingTypeError, NetworkExpense::fromJson(payload));
        payload.insert(QStringLiteral("exchangeRateToYer"), 530);
        QCOMPARE(NetworkExpense::fromJson(payload).exchangeRateToYer->toDouble(), 530.0);
        // Title and payee are both blank here, and the message names the title, so the id and
        // title check comes before the one on the payee.
        payload.insert(QStringLiteral("title"), QStringLiteral(" "));
        payload.insert(QStringLiteral("payee"), QStringLiteral(" "));
        QVERIFY(CORVANE_VERIFY_THROWS(NetworkExpense::fromJson(payload), ArgumentError)
                    .contains("Expense id and title must not be empty."));
    }

    // The stored forms, byte for byte: stored files and cloud peers hold them.
    // Each row's written form reads back and writes out unchanged.
    void storedForms_data()
    {
        test::addStoredFormColumns();
        // Shows three conversions: basis points "1500" become a number, 12:05 at +03:00 becomes
        // 09:05 UTC with three decimals, and the detection time keeps six decimals because its
        // microseconds are not zero.
        QTest::newRow("sale")
            << "sale"
            << QByteArray(
                   R"({"id":"r::a1","voucherId":"r::a1","routerId":"r","username":"a1","salesPointId":"p","profileName":"1-Day","grossAmount":{"minorUnits":1000,"currencyCode":"YER","decimalDigits":0},"commissionBasisPoints":"1500","commissionAmount":{"minorUnits":150,"currencyCode":"YER","decimalDigits":0},"networkNetAmount":{"minorUnits":850,"currencyCode":"YER","decimalDigits":0},"soldAt":"2025-03-01T12:05:00+03:00","detectedAt":"2025-03-01T09:06:00.000001Z","detectionSource":"session-active"})")
            << QByteArray(
                   R"({"commissionAmount":{"currencyCode":"YER","decimalDigits":0,"minorUnits":150},"commissionBasisPoints":1500,"detectedAt":"2025-03-01T09:06:00.000001Z","detectionSource":"session-active","grossAmount":{"currencyCode":"YER","decimalDigits":0,"minorUnits":1000},"id":"r::a1","networkNetAmount":{"currencyCode":"YER","decimalDigits":0,"minorUnits":850},"profileName":"1-Day","routerId":"r","salesPointId":"p","soldAt":"2025-03-01T09:05:00.000Z","username":"a1","voucherId":"r::a1"})");
        // Carries the full copy of the sale as well as its own fields. The reason is trimmed here,
        // so the written text differs from the one read.
        QTest::newRow("sale reversal")
            << "sale reversal"
            << QByteArray(
                   R"({"id":"r::a1","saleId":"r::a1","voucherId":"r::a1","routerId":"r","username":"a1","salesPointId":"p","profileName":"1-Day","grossAmount":{"minorUnits":1000,"currencyCode":"YER","decimalDigits":0},"commissionBasisPoints":"1500","commissionAmount":{"minorUnits":150,"currencyCode":"YER","decimalDigits":0},"networkNetAmount":{"minorUnits":850,"currencyCode":"YER","decimalDigits":0},"soldAt":"2025-03-01T12:05:00+03:00","detectedAt":"2025-03-01T09:06:00.000001Z","detectionSource":"session-active","reason":" wrong card ","reversedAt":"2025-03-02T00:00:00Z","createdAt":"2025-03-02T00:00:00.000Z"})")
            << QByteArray(
                   R"({"commissionAmount":{"currencyCode":"YER","decimalDigits":0,"minorUnits":150},"commissionBasisPoints":1500,"createdAt":"2025-03-02T00:00:00.000Z","detectedAt":"2025-03-01T09:06:00.000001Z","detectionSource":"session-active","grossAmount":{"currencyCode":"YER","decimalDigits":0,"minorUnits":1000},"id":"r::a1","networkNetAmount":{"currencyCode":"YER","decimalDigits":0,"minorUnits":850},"profileName":"1-Day","reason":"wrong card","reversedAt":"2025-03-02T00:00:00.000Z","routerId":"r","saleId":"r::a1","salesPointId":"p","soldAt":"2025-03-01T09:05:00.000Z","username":"a1","voucherId":"r::a1"})");
        // The three times are one second apart, so mixing up two of them would show. The empty
        // previous lifecycle id is written as empty text and not dropped.
        QTest::newRow("rearm")
            << "rearm"
            << QByteArray(
                   R"({"id":"x1","saleId":"r::a1","saleReversalId":"r::a1","voucherId":"r::a1","routerId":"r","username":"a1","salesPointId":"p","profileName":"1-Day","previousLifecycleId":"","newLifecycleId":"new","reversalReason":"wrong card","rearmedAt":"2025-03-02T00:00:00Z","routerVerifiedAt":"2025-03-02T00:00:01Z","verificationSource":"routeros-v6-verified-unused","createdAt":"2025-03-02T00:00:02Z"})")
            << QByteArray(
                   R"({"createdAt":"2025-03-02T00:00:02.000Z","id":"x1","newLifecycleId":"new","previousLifecycleId":"","profileName":"1-Day","rearmedAt":"2025-03-02T00:00:00.000Z","reversalReason":"wrong card","routerId":"r","routerVerifiedAt":"2025-03-02T00:00:01.000Z","saleId":"r::a1","saleReversalId":"r::a1","salesPointId":"p","username":"a1","verificationSource":"routeros-v6-verified-unused","voucherId":"r::a1"})");
        // The id 7 becomes text, the name is trimmed, null notes become empty text, and "0" is
        // written as false.
        QTest::newRow("sales point")
            << "sales point"
            << QByteArray(
                   R"({"id":7,"name":" Shop ","phone":"777","location":"Sanaa","notes":null,"enabled":"0","defaultCommissionBasisPoints":"1500","currencyCode":"YER","decimalDigits":0,"createdAt":"2025-01-01T03:00:00+03:00","updatedAt":"2025-01-02T00:00:00Z"})")
            << QByteArray(
                   R"({"createdAt":"2025-01-01T00:00:00.000Z","currencyCode":"YER","decimalDigits":0,"defaultCommissionBasisPoints":1500,"enabled":false,"id":"7","location":"Sanaa","name":"Shop","notes":"","phone":"777","updatedAt":"2025-01-02T00:00:00.000Z"})");
        // The amounts agree with each other: 1000 less 150 is 850 due, and 800 received leaves 50
        // outstanding. The empty sale id and the snapshot that is not an object are gone from the
        // written form.
        QTest::newRow("settlement")
            << "settlement"
            << QByteArray(
                   R"({"id":"s","salesPointId":"p","periodStart":"2025-01-01T03:00:00+03:00","periodEnd":"2025-02-01T00:00:00Z","grossSales":{"minorUnits":1000,"currencyCode":"YER","decimalDigits":0},"commissionAmount":{"minorUnits":150,"currencyCode":"YER","decimalDigits":0},"networkNetDue":{"minorUnits":850,"currencyCode":"YER","decimalDigits":0},"receivedAmount":{"minorUnits":800,"currencyCode":"YER","decimalDigits":0},"outstandingAmount":{"minorUnits":50,"currencyCode":"YER","decimalDigits":0},"inventoryValueAtClose":{"minorUnits":500,"currencyCode":"YER","decimalDigits":0},"saleIds":["a",7,""],"profileSnapshots":[{"profileName":" A ","remainingQuantity":"4","remainingValue":{"minorUnits":500,"currencyCode":"YER","decimalDigits":0}},5],"createdAt":"2025-02-01T00:00:00Z","note":"n"})")
            << QByteArray(
                   R"({"commissionAmount":{"currencyCode":"YER","decimalDigits":0,"minorUnits":150},"createdAt":"2025-02-01T00:00:00.000Z","grossSales":{"currencyCode":"YER","decimalDigits":0,"minorUnits":1000},"id":"s","inventoryValueAtClose":{"currencyCode":"YER","decimalDigits":0,"minorUnits":500},"networkNetDue":{"currencyCode":"YER","decimalDigits":0,"minorUnits":850},"note":"n","outstandingAmount":{"currencyCode":"YER","decimalDigits":0,"minorUnits":50},"periodEnd":"2025-02-01T00:00:00.000Z","periodStart":"2025-01-01T00:00:00.000Z","profileSnapshots":[{"profileName":"A","remainingQuantity":4,"remainingValue":{"currencyCode":"YER","decimalDigits":0,"minorUnits":500}}],"receivedAmount":{"currencyCode":"YER","decimalDigits":0,"minorUnits":800},"saleIds":["a","7"],"salesPointId":"p"})");
        // Repeats the period, amounts and sale ids of the settlement, which matches compares, but
        // writes neither a note nor profile snapshots.
        QTest::newRow("settlement reversal")
            << "settlement reversal"
            << QByteArray(
                   R"({"id":"sr","settlementId":"s","salesPointId":"p","periodStart":"2025-01-01T03:00:00+03:00","periodEnd":"2025-02-01T00:00:00Z","grossSales":{"minorUnits":1000,"currencyCode":"YER","decimalDigits":0},"commissionAmount":{"minorUnits":150,"currencyCode":"YER","decimalDigits":0},"networkNetDue":{"minorUnits":850,"currencyCode":"YER","decimalDigits":0},"receivedAmount":{"minorUnits":800,"currencyCode":"YER","decimalDigits":0},"outstandingAmount":{"minorUnits":50,"currencyCode":"YER","decimalDigits":0},"inventoryValueAtClose":{"minorUnits":500,"currencyCode":"YER","decimalDigits":0},"saleIds":["a",7,""],"reason":" closed twice ","reversedAt":"2025-02-02T00:00:00Z","createdAt":"2025-02-02T00:00:00Z"})")
            << QByteArray(
                   R"({"commissionAmount":{"currencyCode":"YER","decimalDigits":0,"minorUnits":150},"createdAt":"2025-02-02T00:00:00.000Z","grossSales":{"currencyCode":"YER","decimalDigits":0,"minorUnits":1000},"id":"sr","inventoryValueAtClose":{"currencyCode":"YER","decimalDigits":0,"minorUnits":500},"networkNetDue":{"currencyCode":"YER","decimalDigits":0,"minorUnits":850},"outstandingAmount":{"currencyCode":"YER","decimalDigits":0,"minorUnits":50},"periodEnd":"2025-02-01T00:00:00.000Z","periodStart":"2025-01-01T00:00:00.000Z","reason":"closed twice","receivedAmount":{"currencyCode":"YER","decimalDigits":0,"minorUnits":800},"reversedAt":"2025-02-02T00:00:00.000Z","saleIds":["a","7"],"salesPointId":"p","settlementId":"s"})");
        // Midnight at +03:00 is 21:00 UTC on the day before, so the written payment date shows 2
        // February where the input shows 3 February.
        QTest::newRow("payment")
            << "payment"
            << QByteArray(
                   R"({"id":"x","salesPointId":"p","settlementId":"s","amount":{"minorUnits":5,"currencyCode":"YER","decimalDigits":0},"method":"electronic","paidAt":"2025-02-03T00:00:00+03:00","createdAt":"2025-02-03T00:00:00Z","note":null})")
            << QByteArray(
                   R"({"amount":{"currencyCode":"YER","decimalDigits":0,"minorUnits":5},"createdAt":"2025-02-03T00:00:00.000Z","id":"x","method":"electronic","note":"","paidAt":"2025-02-02T21:00:00.000Z","salesPointId":"p","settlementId":"s"})");
        QTest::newRow("payment reversal")
            << "payment reversal"
            << QByteArray(
                   R"({"id":"y","paymentId":"x","salesPointId":"p","settlementId":"s","amount":{"minorUnits":5,"currencyCode":"YER","decimalDigits":0},"reason":" typo ","reversedAt":"2025-02-04T00:00:00Z","createdAt":"2025-02-04T00:00:00Z"})")
            << QByteArray(
                   R"({"amount":{"currencyCode":"YER","decimalDigits":0,"minorUnits":5},"createdAt":"2025-02-04T00:00:00.000Z","id":"y","paymentId":"x","reason":"typo","reversedAt":"2025-02-04T00:00:00.000Z","salesPointId":"p","settlementId":"s"})");
        // The title keeps its outer spaces, unlike the name of a sales point, so trimming it would
        // change stored bytes. The date moves back to 28 February once it is written in UTC.
        QTest::newRow("expense")
            << "expense"
            << QByteArray(
                   R"({"id":"e","title":" Fibre ","payee":"ISP","reason":"monthly line","amount":{"minorUnits":1250,"currencyCode":"USD","decimalDigits":2},"expenseDate":"2025-03-01T00:00:00+03:00","exchangeRateToYer":530.5,"category":"internet","recurrence":"monthly","note":"n"})")
            << QByteArray(
                   R"({"amount":{"currencyCode":"USD","decimalDigits":2,"minorUnits":1250},"category":"internet","exchangeRateToYer":530.5,"expenseDate":"2025-02-28T21:00:00.000Z","id":"e","note":"n","payee":"ISP","reason":"monthly line","recurrence":"monthly","title":" Fibre "})");
        // The fraction of 12.7 is lost on the first write, and the unset rearm time is written as
        // null.
        QTest::newRow("stock item")
            << "stock item"
            << QByteArray(
                   R"({"id":"r::a","routerId":"r","username":"a","batchId":"b","batchTag":"T1","salesPointId":"p","profileName":"1-Day","unitPrice":{"minorUnits":500,"currencyCode":"YER","decimalDigits":0},"allocatedAt":"2025-03-01T09:05:00.000Z","state":"sold","commissionBasisPoints":12.7,"firstUsedAt":"2025-03-02T09:05:00Z","saleLifecycleId":"l1","rearmedAt":null})")
            << QByteArray(
                   R"({"allocatedAt":"2025-03-01T09:05:00.000Z","batchId":"b","batchTag":"T1","commissionBasisPoints":12,"firstUsedAt":"2025-03-02T09:05:00.000Z","id":"r::a","profileName":"1-Day","rearmedAt":null,"routerId":"r","saleLifecycleId":"l1","salesPointId":"p","state":"sold","unitPrice":{"currencyCode":"YER","decimalDigits":0,"minorUnits":500},"username":"a"})");
    }
    // A new record type needs both a branch in writeBack and a row in the table above with the
    // same type text.
    void storedForms() { test::checkStoredForm(writeBack); }

    // A bare date has no zone, so it is read as midnight in the zone of the machine and then
    // written in UTC.
    void localDateWithoutZone()
    {
        QJsonObject payload = sale().toJson();
        payload.insert(QStringLiteral("soldAt"), QStringLiteral("2025-03-01"));
        const VoucherSale s = VoucherSale::fromJson(payload);
        // The expected value is computed with the local zone too, so the case holds wherever it
        // runs. A fixed UTC figure would pass only in some zones.
        QCOMPARE(s.soldAt.millisecondsSinceEpoch(),
                 QDateTime(QDate(2025, 3, 1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch());
        QVERIFY(s.toJson().value(QStringLiteral("soldAt")).toString().endsWith(QLatin1Char('Z')));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include must follow
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAccountingRecords)
#include "tst_accounting_records.moc"
