/*
 * Checks the small text and number helpers behind the accounting PDFs: file names, local dates,
 * exchange rates, bar widths and rankings. Most cases are tables of input and expected output that
 * call one static function per row. The process is first put in a fixed time zone, because the
 * dates and the stamps in file names are local time. The last test runs the sample books through
 * the ledger and then through the statement's chart figures, so it depends on the fixture's
 * amounts as well.
 */
#include "features/accounting/pdf/accounting_pdf_texts.h"
#include "features/accounting/pdf/accounting_pdf_visuals_calculator.h"
#include "support/accounting_books_fixture.h"

#include <QtTest>

#include <ctime>

using namespace corvane;
using namespace corvane::test::books;

namespace {

// A zone whose local day differs from the UTC day late in the evening.
const bool zoneSet = [] {
    // Runs during static initialisation, before main and so before any test converts a time.
    // tzset() makes the C library read TZ again; it is a POSIX call.
    qputenv("TZ", "Asia/Aden");
    tzset();
    return true;
}();

} // namespace

class TestAccountingPdfTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Nothing else in the file refers to zoneSet; its work is done in its initialiser.
    void initTestCase() { QVERIFY(zoneSet); }

    // File names keep ASCII letters and digits, "-", "_" and the letters and
    // digits of the Arabic block; every other run (path characters, blanks,
    // direction marks and other format characters, Arabic punctuation)
    // becomes one "_", with a cap of 48 characters.
    void safeFilePart_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("part");
        // When nothing is left to keep, the name falls back to "accounting". "___" does so too
        // although "_" is a kept character, because underscores at the ends are stripped.
        QTest::newRow("empty") << ""
                               << "accounting";
        QTest::newRow("blanks") << "   "
                                << "accounting";
        QTest::newRow("underscores") << "___"
                                     << "accounting";
        QTest::newRow("stars") << "***"
                               << "accounting";
        QTest::newRow("path") << "  Shop A/B  "
                              << "Shop_A_B";
        // The leading "../../" is one run and becomes one "_", which is then stripped from the
        // front; the slash inside stays as "_".
        QTest::newRow("climbing out") << "../../etc/passwd"
                                      << "etc_passwd";
        QTest::newRow("windows path") << "C:\\x\\y"
                                      << "C_x_y";
        QTest::newRow("arabic kept") << "متجر النور"
                                     << "متجر_النور";
        QTest::newRow("arabic digits kept") << "نقطة ٣"
                                            << "نقطة_٣";
        // The direction mark is replaced and not dropped: it leaves a "_" between "abc" and "gpj",
        // just as the dot does before "exe".
        QTest::newRow("right-to-left override") << QString("abc") + QChar(0x202E) + "gpj.exe"
                                                << "abc_gpj_exe";
        QTest::newRow("arabic letter mark") << QString("متجر") + QChar(0x061C) + "النور"
                                            << "متجر_النور";
        // U+0600 lies in the Arabic block but is neither a letter nor a digit, so it is replaced,
        // and its "_" at the front is stripped.
        QTest::newRow("arabic number sign") << QString(QChar(0x0600)) + "12"
                                            << "12";
        QTest::newRow("arabic question mark") << "لماذا؟"
                                              << "لماذا";
        QTest::newRow("zero width joiner") << QString("a") + QChar(0x200D) + "b"
                                           << "a_b";
        QTest::newRow("newline") << "a\nb"
                                 << "a_b";
        QTest::newRow("cut at 48") << QString(60, 'x') << QString(48, 'x');
        // The text becomes 47 x, "_" and "yz", 50 characters. The cut to 48 comes after the ends
        // are stripped, so the "_" it leaves at the end stays.
        QTest::newRow("cut may end in _") << QString(47, 'x') + " yz" << QString(47, 'x') + "_";
    }
    void safeFilePart()
    {
        QFETCH(QString, text);
        QFETCH(QString, part);
        QCOMPARE(AccountingPdfTexts::safeFilePart(text), part);
    }

    void dates_data()
    {
        QTest::addColumn<QString>("utc");
        QTest::addColumn<QString>("dateOnly");
        QTest::addColumn<QString>("dateTime");
        QTest::addColumn<QString>("stamp");
        // 06:05:07 UTC is 09:05:07 in Aden. The seconds show in the stamp only.
        QTest::newRow("morning") << "2026-03-14T06:05:07Z"
                                 << "2026-03-14"
                                 << "2026-03-14 09:05"
                                 << "20260314_090507";
        // 22:30 UTC is already the next day in Aden (UTC+3).
        QTest::newRow("next local day") << "2026-03-14T22:30:00Z"
                                        << "2026-03-15"
                                        << "2026-03-15 01:30"
                                        << "20260315_013000";
    }
    void dates()
    {
        QFETCH(QString, utc);
        QFETCH(QString, dateOnly);
        QFETCH(QString, dateTime);
        QFETCH(QString, stamp);
        const Timestamp t = at(utc);
        QCOMPARE(AccountingPdfTexts::dateOnly(t), dateOnly);
        QCOMPARE(AccountingPdfTexts::dateTimeText(t), dateTime);
        QCOMPARE(AccountingPdfTexts::stamp(t), stamp);
    }

    void twoDigits()
    {
        QCOMPARE(AccountingPdfTexts::two(7), QStringLiteral("07"));
        QCOMPARE(AccountingPdfTexts::two(0), QStringLiteral("00"));
        // Two is the least width and not a limit: a longer number is printed whole.
        QCOMPARE(AccountingPdfTexts::two(123), QStringLiteral("123"));
    }

    void fileNames()
    {
        // 18:15:02 in Aden, which gives the stamp 20260331_181502 in all the names below.
        const Timestamp now = at("2026-03-31T15:15:02Z");
        // The arrow and the blanks around it are one run and become a single "_", while the
        // hyphens inside the dates are kept.
        QCOMPARE(AccountingPdfTexts::reportFileName(QStringLiteral("2026-03-01 → 2026-03-31"), now),
                 QStringLiteral("CV_Financial_Report_2026-03-01_2026-03-31_20260331_181502.pdf"));
        QCOMPARE(AccountingPdfTexts::reportFileName(QStringLiteral("كل الفترات"), now),
                 QStringLiteral("CV_Financial_Report_كل_الفترات_20260331_181502.pdf"));
        QCOMPARE(AccountingPdfTexts::statementFileName(QStringLiteral("Shop 1"), now),
                 QStringLiteral("CV_Statement_Shop_1_20260331_181502.pdf"));
        // Arrows and long dashes each become a plain "-", and the blanks around them stay.
        QCOMPARE(AccountingPdfTexts::pdfSafeText(QStringLiteral("a → b ← c – d — e")),
                 QStringLiteral("a - b - c - d - e"));
        QVERIFY(AccountingPdfTexts::containsArabic(QStringLiteral("Gold ذهبي")));
        QVERIFY(!AccountingPdfTexts::containsArabic(QStringLiteral("Gold 2")));
    }

    void exchangeRate_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // At least one decimal is shown, and zeros beyond it are dropped: 530 gives 530.0 and
        // 530.500 gives 530.5.
        QTest::newRow("whole") << "530"
                               << "530.0";
        QTest::newRow("half") << "530.5"
                              << "530.5";
        QTest::newRow("trailing zeros") << "530.500"
                                        << "530.5";
        QTest::newRow("small") << "0.05"
                               << "0.05";
    }
    void exchangeRate()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        // The parse result is dereferenced directly, so each typed value in the table must be a
        // valid decimal.
        QCOMPARE(AccountingPdfTexts::exchangeRateText(*ExactDecimal::parse(typed)), shown);
    }

    void barShares_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("flex");
        // The width is the share in thousandths: 1 * 1000 / 1000 is 1, and 5 of 5 is 1000.
        QTest::newRow("1 of 1000") << qint64(1) << qint64(1000) << 1;
        QTest::newRow("999 of 1000") << qint64(999) << qint64(1000) << 999;
        // 1000 / 1000001 is just under 1, and the result is 1. Zero and negative values give 1
        // too, so 1 is the least width.
        QTest::newRow("tiny share keeps 1") << qint64(1) << qint64(1000001) << 1;
        QTest::newRow("whole") << qint64(5) << qint64(5) << 1000;
        QTest::newRow("half rounds away") << qint64(1) << qint64(2000) << 1;
        QTest::newRow("zero value") << qint64(0) << qint64(10) << 1;
        QTest::newRow("negative") << qint64(-3) << qint64(10) << 1;
    }
    void barShares()
    {
        QFETCH(qint64, value);
        QFETCH(qint64, total);
        QFETCH(int, flex);
        QCOMPARE(AccountingPdfVisualsCalculator::visualFlex(value, total), flex);
    }

    void rankings()
    {
        // Thousandths again, 50 * 1000 / 200 = 250, but with 0 as the least value where
        // visualFlex() has 1. A total of 0 gives 0.
        QCOMPARE(AccountingPdfVisualsCalculator::rankingShare(50, 200), 250);
        QCOMPARE(AccountingPdfVisualsCalculator::rankingShare(-5, 200), 0);
        QCOMPARE(AccountingPdfVisualsCalculator::rankingShare(0, 0), 0);
        QList<AccountingPdfMoneyRankDatum> data;
        // Sorted, these are 70, 70, 20, 5, 3, 1, -10; the cut at five drops the 1 and the -10.
        for (qint64 amount : {5, -10, 70, 20, 70, 1, 3})
            data.append({QString::number(amount), yer(amount)});
        QStringList labels;
        for (const AccountingPdfMoneyRankDatum &d : AccountingPdfVisualsCalculator::topFive(data))
            labels.append(d.label);
        // Largest first, equal amounts in their order, five kept.
        QCOMPARE(labels, (QStringList{"70", "70", "20", "5", "3"}));
    }

    void statementVisual()
    {
        const test::AccountingBooks b = test::AccountingBooks::sample();
        const SalesPointAccountSummary summary = SalesPointLedgerCalculator::pointSummary(
            b.points[0], b.payments, b.paymentReversals, b.settlementReversals, b.settlements);
        const AccountingPdfStatementVisual v = AccountingPdfVisualsCalculator::statement(summary);
        QCOMPARE(v.partialSettlements, 1);
        // Two counts add up to 0 only when both are 0, so the partly paid settlement is the only
        // one counted.
        QCOMPARE(v.paidSettlements + v.unpaidSettlements, 0);
        QCOMPARE(v.topOutstanding.size(), 1);
        // The entry is labelled with a local date, so it too depends on the zone set at the top.
        QCOMPARE(v.topOutstanding[0].label, QStringLiteral("2026-03-08"));
        QCOMPARE(v.topOutstanding[0].amount, yer(3200));
    }
};

QTEST_MAIN(TestAccountingPdfTexts)
#include "tst_accounting_pdf_texts.moc"
