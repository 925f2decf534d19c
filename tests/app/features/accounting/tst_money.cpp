/*
 * Checks the money value, its arithmetic and JSON form, the reading and writing of amounts and
 * percentages as text, and the decimal type used for rates. Values are held as whole minor units
 * beside a currency code and a number of decimals, so most expectations compare integers. The
 * table-driven tests come in pairs: a slot ending in _data declares columns and rows, and Qt Test
 * runs the slot of the same name once per row, where QFETCH reads the columns by name and type. A
 * column's type must therefore match both the streamed values and the fetched variable.
 */
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/accounting_errors.h"
#include "features/accounting/money.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QtTest>

using namespace corvane;

namespace {

// Text that doesn't parse gives a null document, whose object() is empty. A typo in a literal thus
// reads like "{}" and shows up as a missing currency code, not as a parse error.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

class TestMoney : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalisesAndValidates()
    {
        // 1250 at three decimals stands for 1.250. The blanks and lower case are there to show
        // that the constructor trims the code and raises it to capitals.
        const Money omr(1250, QStringLiteral(" omr "), 3);
        QCOMPARE(omr.currencyCode(), QStringLiteral("OMR"));
        QCOMPARE(Money(100, QStringLiteral("yer"), 0), Money(100, QStringLiteral("YER"), 0));
        // Equal values must hash alike, or a QHash keyed by Money would miss entries, so the hash
        // has to see the normalised code as well.
        QCOMPARE(qHash(Money(100, QStringLiteral("yer"), 0)), qHash(Money(100, QStringLiteral("YER"), 0)));
        // The scale is part of a value's identity: 100 at no decimals is 100 units, 100 at two
        // decimals is 1.00.
        QVERIFY(Money(100, QStringLiteral("YER"), 0) != Money(100, QStringLiteral("YER"), 2));
        QVERIFY(CORVANE_VERIFY_THROWS(Money(0, QStringLiteral("   "), 0), ArgumentError).contains("must not be empty"));
        // The blank code is reported before the scale.
        QVERIFY(CORVANE_VERIFY_THROWS(Money(0, QStringLiteral(" "), 9), ArgumentError).contains("currencyCode"));
        // The accepted scales run from 0 to 6. Both neighbours, 7 and -1, are refused, and 6
        // itself is accepted further down.
        QVERIFY(
            CORVANE_VERIFY_THROWS(Money(0, QStringLiteral("OMR"), 7), AccountingRangeError).contains("decimalDigits"));
        QVERIFY(
            CORVANE_VERIFY_THROWS(Money(0, QStringLiteral("OMR"), -1), AccountingRangeError).contains("decimalDigits"));
        QCOMPARE(Money(0, QStringLiteral("OMR"), 6).decimalDigits(), 6);
        QCOMPARE(omr.copyWith(), omr);
        // The third argument is the scale. A copy passes the same range check as a new value, so
        // copyWith can't produce a Money the constructor would refuse.
        QVERIFY_THROWS_EXCEPTION(AccountingRangeError, omr.copyWith(std::nullopt, std::nullopt, 7));
    }

    void arithmeticNeedsOneCurrencyAndScale()
    {
        const Money a(100, QStringLiteral("YER"), 0);
        QCOMPARE(a + Money(50, QStringLiteral("YER"), 0), Money(150, QStringLiteral("YER"), 0));
        // A difference may fall below zero: 100 - 150 gives -50 and doesn't throw.
        QCOMPARE(a - Money(150, QStringLiteral("YER"), 0), Money(-50, QStringLiteral("YER"), 0));
        const QString scale = CORVANE_VERIFY_THROWS(a + Money(50, QStringLiteral("YER"), 2), ArgumentError);
        QVERIFY(scale.contains("Money values must use the same currency and scale."));
        QVERIFY_THROWS_EXCEPTION(ArgumentError,
                                 Money(100, QStringLiteral("OMR"), 3) - Money(1, QStringLiteral("USD"), 3));
    }

    void readsJsonTolerantly()
    {
        QVERIFY(CORVANE_VERIFY_THROWS(Money::fromJson({}), ArgumentError).contains("must not be empty"));
        // Only the currency code is required. Missing minor units read as 0 and a missing scale as
        // 2.
        QCOMPARE(Money::fromJson(json(R"({"currencyCode":"yer"})")), Money(0, QStringLiteral("YER"), 2));
        const Money text = Money::fromJson(json(R"({"minorUnits":"1500","currencyCode":"OMR","decimalDigits":"3"})"));
        QCOMPARE(text, Money(1500, QStringLiteral("OMR"), 3));
        QCOMPARE(Money::fromJson(json(R"({"minorUnits":12.9,"currencyCode":"X"})")).minorUnits(), 12);
        // A fractional number is cut toward zero. Rounding down would turn -12.9 into -13, and
        // rounding to nearest would turn 12.9 into 13.
        QCOMPARE(Money::fromJson(json(R"({"minorUnits":-12.9,"currencyCode":"X"})")).minorUnits(), -12);
        // Text follows another rule than numbers: "12.5" is no whole number, so it gives 0 and not
        // 12.
        QCOMPARE(Money::fromJson(json(R"({"minorUnits":"12.5","currencyCode":"X"})")).minorUnits(), 0);
        // Text may carry a hexadecimal prefix: 1 * 16 + 15 = 31.
        QCOMPARE(Money::fromJson(json(R"({"minorUnits":"0x1F","currencyCode":"X"})")).minorUnits(), 31);
        QCOMPARE(Money::fromJson(json(R"({"minorUnits":true,"currencyCode":"X"})")).minorUnits(), 0);
        // This is 2^53 + 1, the first whole number a double can't hold. Reading it through a
        // double would give a value ending in 992.
        QCOMPARE(Money::fromJson(json(R"({"minorUnits":9007199254740993,"currencyCode":"X"})")).minorUnits(),
                 Q_INT64_C(9007199254740993));
        const Money back = Money::fromJson(text.toJson());
        QCOMPARE(back, text);
        // QJsonObject keeps its keys sorted, which makes the byte comparison stable. The scale was
        // read from the text "3" and is written back as a number.
        QCOMPARE(QJsonDocument(text.toJson()).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"currencyCode":"OMR","decimalDigits":3,"minorUnits":1500})"));
    }

    void commission_data()
    {
        QTest::addColumn<qint64>("minor");
        QTest::addColumn<int>("basisPoints");
        QTest::addColumn<qint64>("share");
        // The share is minor * basisPoints / 10000, rounded to a whole minor unit: 1250 * 1250 /
        // 10000 = 156.25, hence 156.
        QTest::newRow("12.5 % of 1250") << qint64(1250) << 1250 << qint64(156);
        QTest::newRow("half rounds up") << qint64(1) << 5000 << qint64(1);
        // -1 * 5000 / 10000 = -0.5 goes to -1, mirroring the positive row, so a reversed amount
        // gives the same share with its sign changed.
        QTest::newRow("negative half away from zero") << qint64(-1) << 5000 << qint64(-1);
        QTest::newRow("0.45 rounds down") << qint64(3) << 1500 << qint64(0);
        QTest::newRow("zero rate") << qint64(987) << 0 << qint64(0);
        QTest::newRow("whole rate") << qint64(987) << 10000 << qint64(987);
        QTest::newRow("sale commission") << qint64(1000) << 1500 << qint64(150);
    }
    void commission()
    {
        QFETCH(qint64, minor);
        QFETCH(int, basisPoints);
        QFETCH(qint64, share);
        QCOMPARE(Money(minor, QStringLiteral("YER"), 0).commissionForBasisPoints(basisPoints).minorUnits(), share);
    }
    void commissionRateIsBounded()
    {
        const Money m(10, QStringLiteral("YER"), 0);
        // 10000 basis points, the whole amount, is the last accepted rate, and 10001 is the first
        // one refused above it.
        QVERIFY(CORVANE_VERIFY_THROWS(m.commissionForBasisPoints(10001), AccountingRangeError).contains("basisPoints"));
        QVERIFY_THROWS_EXCEPTION(AccountingRangeError, m.commissionForBasisPoints(-1));
    }

    void moneyText_data()
    {
        QTest::addColumn<qint64>("minor");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("text");
        QTest::newRow("YER grouped") << qint64(1234567) << "YER" << 0 << "1,234,567 YER";
        // Stored and shown decimals differ: 1234567 at three decimals is 1,234.567, shown with two
        // as 1,234.57.
        QTest::newRow("OMR shown with 2") << qint64(1234567) << "OMR" << 3 << "1,234.57 OMR";
        // 150 at two decimals is 1.50. This currency is shown without decimals, so the half rounds
        // away from zero to 2.
        QTest::newRow("YER stored with 2") << qint64(150) << "YER" << 2 << "2 YER";
        QTest::newRow("SAR stored with 0") << qint64(15) << "SAR" << 0 << "15.00 SAR";
        // The whole part is zero here and can't carry a sign, so the minus has to be written
        // separately.
        QTest::newRow("negative cents") << qint64(-5) << "USD" << 2 << "-0.05 USD";
        QTest::newRow("OMR half away") << qint64(1005) << "OMR" << 3 << "1.01 OMR";
        QTest::newRow("OMR negative half") << qint64(-1005) << "OMR" << 3 << "-1.01 OMR";
        QTest::newRow("other code") << qint64(999) << "EUR" << 2 << "9.99 EUR";
    }
    void moneyText()
    {
        QFETCH(qint64, minor);
        QFETCH(QString, code);
        QFETCH(int, digits);
        QFETCH(QString, text);
        QCOMPARE(accountingMoneyText(Money(minor, code, digits)), text);
    }

    void currencyDigits()
    {
        QCOMPARE(accountingCurrencyDecimalDigits(QStringLiteral(" omr ")), 3);
        QCOMPARE(accountingCurrencyDecimalDigits(QStringLiteral("YER")), 0);
        QCOMPARE(accountingCurrencyDecimalDigits(QStringLiteral("AED")), 2);
        // This code takes its scale from the second argument, and gets 2 when the argument is left
        // out.
        QCOMPARE(accountingCurrencyDecimalDigits(QStringLiteral("KWD")), 2);
        QCOMPARE(accountingCurrencyDecimalDigits(QStringLiteral("KWD"), 3), 3);
        // The display scale is 2 while the scale above is 3. Using the display scale for stored
        // amounts would lose the third decimal.
        QCOMPARE(accountingCurrencyDisplayDecimalDigits(QStringLiteral("OMR")), 2);
        QCOMPARE(accountingCurrencyDisplayDecimalDigits(QStringLiteral("yer")), 0);
    }

    // The typed amount. Chosen reading of the two rules that disagree: a text
    // without any digit (a lone "." included) is no amount, and a separator
    // after a whole part of zero is always the decimal point, so "0.125" at two
    // decimals reads as 13 while "1.234" stays one thousand two hundred
    // thirty-four.
    void typedAmount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("digits");
        QTest::addColumn<qint64>("minor"); // -999999 for none
        // Marks "no amount" in a plain qint64 column. A row that really expected this value would
        // be taken for a refusal.
        const qint64 none = -999999;
        // A lone separator followed by exactly three digits groups thousands at two decimals: 1234
        // * 100 = 123400.
        QTest::newRow("2: point then 3 digits groups") << "1.234" << 2 << qint64(123400);
        QTest::newRow("2: comma decimal") << "1,5" << 2 << qint64(150);
        QTest::newRow("2: comma 3 digits groups") << "1,234" << 2 << qint64(123400);
        QTest::newRow("2: point decimal") << "12.5" << 2 << qint64(1250);
        QTest::newRow("3: point decimal") << "1.234" << 3 << qint64(1234);
        // At three decimals the two separators part ways: "1.234" above is a fraction and gives
        // 1234, while "1,234" still groups and gives 1234 * 1000.
        QTest::newRow("3: lone comma never 3 decimals") << "1,234" << 3 << qint64(1234000);
        QTest::newRow("3: comma 2 decimals") << "1,23" << 3 << qint64(1230);
        QTest::newRow("0: point groups") << "1.5" << 0 << qint64(15);
        // With both separators present, the later one is the decimal point: 1234.5 at no decimals
        // rounds to 1235.
        QTest::newRow("0: both, later decides, rounds") << "1,234.5" << 0 << qint64(1235);
        QTest::newRow("2: both, European") << "1.234,5" << 2 << qint64(123450);
        QTest::newRow("Arabic-Indic with Arabic point") << QStringLiteral("١٢٫٥") << 2 << qint64(1250);
        QTest::newRow("Persian digits") << QStringLiteral("۱۲٫۵") << 2 << qint64(1250);
        QTest::newRow("Arabic thousands mark") << QStringLiteral("١٬٢٣٤") << 0 << qint64(1234);
        QTest::newRow("zero whole: fraction rounds") << "0.125" << 2 << qint64(13);
        QTest::newRow("zero whole negative") << "-0.125" << 2 << qint64(-13);
        QTest::newRow("no whole part") << ".125" << 2 << qint64(13);
        // The zero whole part makes the point decimal even at no decimals, so 0.5 rounds to 1,
        // whereas "1.5" above reads as 15.
        QTest::newRow("zero whole at 0 decimals") << "0.5" << 0 << qint64(1);
        QTest::newRow("currency letters dropped") << "YER 1 500" << 0 << qint64(1500);
        QTest::newRow("minus counts only in front") << "5-" << 0 << qint64(5);
        QTest::newRow("empty") << "" << 2 << none;
        QTest::newRow("lone minus") << "-" << 2 << none;
        QTest::newRow("lone plus") << "+" << 2 << none;
        QTest::newRow("lone point") << "." << 2 << none;
        QTest::newRow("no digits") << "abc" << 2 << none;
        QTest::newRow("point and zero") << "0." << 2 << qint64(0);
        QTest::newRow("whole beyond 64 bits") << "99999999999999999999" << 0 << none;
        // A scale outside the range gives no amount here, where the Money constructor throws.
        QTest::newRow("decimals out of range") << "1" << 7 << none;
    }
    void typedAmount()
    {
        QFETCH(QString, text);
        QFETCH(int, digits);
        QFETCH(qint64, minor);
        const auto read = accountingMinorUnitsFromText(text, digits);
        if (minor == -999999)
            QVERIFY2(!read, qPrintable(QString::number(read.value_or(0))));
        else
            QCOMPARE(read, std::optional<qint64>(minor));
    }

    void editingText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("digits");
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("expected");
        QTest::newRow("groups") << "1234.5" << 2 << false << "1,234.5";
        QTest::newRow("forced fraction") << "1234.5" << 2 << true << "1,234.50";
        // In this function commas are dropped wherever they stand. In accountingMinorUnitsFromText
        // a comma can be the decimal point, so the two don't read "1,5" alike.
        QTest::newRow("commas are grouping") << "1,2,3" << 2 << false << "123";
        QTest::newRow("fraction cut, not rounded") << "12.345" << 2 << false << "12.34";
        // A lone point is kept as the start of a fraction, though as a typed amount it counts as
        // none.
        QTest::newRow("lone point") << "." << 2 << false << "0.";
        QTest::newRow("minus in front") << " -12" << 2 << false << "-12";
        QTest::newRow("minus behind ignored") << "12-" << 2 << false << "12";
        QTest::newRow("0 decimals drops fraction") << "12.9" << 0 << false << "12";
        QTest::newRow("forced at 3") << "7" << 3 << true << "7.000";
        QTest::newRow("out of range unchanged") << "x1" << 9 << false << "x1";
        QTest::newRow("nothing left") << "abc" << 2 << false << "";
    }
    void editingText()
    {
        QFETCH(QString, text);
        QFETCH(int, digits);
        QFETCH(bool, force);
        QFETCH(QString, expected);
        QCOMPARE(accountingAmountEditingText(text, digits, force), expected);
    }

    void commissionPercent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("basisPoints"); // -1 for none
        QTest::newRow("comma decimal") << "12,5" << 1250;
        QTest::newRow("half away from zero") << "0.125" << 13;
        // 1.005 % is 100.5 basis points and rounds to 101. The nearest double lies just below
        // 1.005 and would give 100.
        QTest::newRow("exact, not binary") << "1.005" << 101;
        QTest::newRow("exact half below") << "0.005" << 1;
        QTest::newRow("hundred") << "100" << 10000;
        QTest::newRow("exponent") << "1.25e1" << 1250;
        QTest::newRow("above hundred") << "100.5" << -1;
        // 100.001 % is 10000.1 basis points, which would round to the allowed 10000, so the limit
        // has to be tested before rounding.
        QTest::newRow("just above hundred") << "100.001" << -1;
        QTest::newRow("negative") << "-1" << -1;
        QTest::newRow("not a number") << "NaN" << -1;
        QTest::newRow("infinity") << "Infinity" << -1;
        QTest::newRow("text") << "ten" << -1;
        QTest::newRow("blanks") << "  7.5  " << 750;
    }
    void commissionPercent()
    {
        QFETCH(QString, text);
        QFETCH(int, basisPoints);
        const auto read = commissionBasisPointsFromText(text);
        if (basisPoints < 0)
            QVERIFY(!read);
        else
            QCOMPARE(read, std::optional<int>(basisPoints));
    }

    void percentTexts()
    {
        QCOMPARE(commissionBasisPointsText(1000), QStringLiteral("10%"));
        QCOMPARE(commissionBasisPointsText(1250), QStringLiteral("12.5%"));
        QCOMPARE(commissionBasisPointsText(1234), QStringLiteral("12.34%"));
        QCOMPARE(commissionBasisPointsText(5), QStringLiteral("0.05%"));
        QCOMPARE(accountingRatioText(std::nullopt), QStringLiteral("—"));
        QCOMPARE(accountingRatioText(60.0), QStringLiteral("60%"));
        // Ratios keep one decimal and drop it when it is zero, while basis points above show up to
        // two.
        QCOMPARE(accountingRatioText(33.333), QStringLiteral("33.3%"));
    }

    void exactDecimal()
    {
        const auto rate = ExactDecimal::parse(u"410.15");
        QVERIFY(rate);
        QCOMPARE(rate->units, 41015);
        QCOMPARE(rate->scale, 2);
        // 410.15 has no exact double. fromDouble has to arrive at the short decimal, 41015 at
        // scale 2, and not at the long binary expansion.
        QCOMPARE(ExactDecimal::fromDouble(410.15), *rate);
        QCOMPARE(rate->toDouble(), 410.15);
        QVERIFY(!ExactDecimal::parse(u"1e400"));
        QVERIFY(!ExactDecimal::parse(u"1.2.3"));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The include below it brings in
// the meta-object code that a Q_OBJECT class defined in a .cpp file needs.
QTEST_GUILESS_MAIN(TestMoney)
#include "tst_money.moc"
