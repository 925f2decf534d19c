// The overlap warning names the two settlements so the operator can tell
// which one to reverse, also when both closed on the same day.
#include "core/presentation/display_text.h"
#include "features/accounting/settlement_overlap_notice.h"
#include "support/accounting_books_fixture.h"

#include <QtTest>

using namespace corvane;
using namespace corvane::test::books;

// Settles one sale in two settlements and checks the Arabic warning that results. The expected
// names are built here from the same period ends, so the test pins how much detail a name carries:
// the date alone, date and time, or date, time and id.
class TestSettlementOverlapNotice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesTellTheTwoApart_data()
    {
        QTest::addColumn<QString>("olderEnd");
        QTest::addColumn<QString>("newerEnd");
        QTest::addColumn<bool>("times");
        QTest::addColumn<bool>("ids");
        QTest::newRow("different days") << "2026-12-15T09:00:00Z"
                                        << "2026-12-16T09:00:00Z" << false << false;
        QTest::newRow("same day") << "2026-12-16T08:10:00Z"
                                  << "2026-12-16T09:45:00Z" << true << false;
        // The ends are 35 seconds apart and a name carries no seconds, so both print the same
        // minute. The time stays in the name and the id follows it, set-b against set-a.
        QTest::newRow("same minute") << "2026-12-16T09:45:05Z"
                                     << "2026-12-16T09:45:40Z" << true << true;
    }
    void namesTellTheTwoApart()
    {
        QFETCH(QString, olderEnd);
        QFETCH(QString, newerEnd);
        QFETCH(bool, times);
        QFETCH(bool, ids);
        const SalesPoint p = point(QStringLiteral("p1"), QStringLiteral("متجر"));
        const VoucherSale sale =
            saleOf(card(QStringLiteral("u1"), p.id, QStringLiteral("1-Day"), yer(500), at("2026-12-01T08:00:00Z")),
                   at("2026-12-02T08:00:00Z"));
        const SalesPointSettlement older =
            settlementOf(QStringLiteral("set-a"), p.id, at("2026-12-01T00:00:00Z"), at(olderEnd), {sale});
        const SalesPointSettlement newer =
            settlementOf(QStringLiteral("set-b"), p.id, at("2026-12-01T00:00:00Z"), at(newerEnd), {sale});
        // The newer settlement goes in first and the older second; one overlap has to give exactly
        // one line.
        const QStringList lines = settlementOverlapNotices({{newer, older, {sale.id}}});
        QCOMPARE(lines.size(), 1);
        // The expected text is built without direction marks, so they are taken out before
        // comparing.
        const QString line = withoutDirectionMarks(lines.first());
        const auto name = [&](const SalesPointSettlement &s) {
            // The expected date follows the machine's own time zone, not the UTC text in the row.
            const QDateTime end = s.periodEnd.toLocal().toDateTime();
            QString n = QStringLiteral("دورة ") + end.toString(times ? "yyyy-MM-dd HH:mm" : "yyyy-MM-dd");
            return ids ? n + QStringLiteral(" • ") + s.id : n;
        };
        QVERIFY2(line.startsWith(QStringLiteral("تسوية ") + name(newer) +
                                 QStringLiteral(" تكرر عملية بيع واحدة من "
                                                "مبيعات تسوية ") +
                                 name(older)),
                 qPrintable(line));
        // The one to reverse is named again, as it was named first.
        QVERIFY(line.contains(QStringLiteral("اعكس التسوية الأحدث (") + name(newer) + QLatin1Char(')')));
        // Guards the table itself: with two equal expected names the checks above could pass while
        // the warning told nothing apart.
        QVERIFY(name(newer) != name(older));
    }
};

QTEST_MAIN(TestSettlementOverlapNotice)
#include "tst_settlement_overlap_notice.moc"
