/*
 * Tests the time range of the accounting reports and the filters built on it. A range runs from an
 * included start to an excluded end, either of which may be missing, and compares instants
 * whatever zone they are written in. The process is pinned to one time zone with clock changes
 * before any test runs, as ranges made from local days depend on it. The filter tests cover how
 * point ids and profile names are compared.
 */
#include "features/accounting/reports/accounting_report_range.h"

#include <QtTest>

#include <ctime>

using namespace corvane;

namespace {

// Local midnights of this zone move by an hour across its clock changes.
const bool zoneSet = [] {
    // Runs during static initialisation, ahead of main, so that no local time is computed in the
    // machine's own zone first. tzset makes the C library read the new value.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    return true;
}();

// For literals known to parse: the result is dereferenced without a check.
Timestamp utc(const char *iso)
{
    return Timestamp::parse(QString::fromLatin1(iso))->toUtc();
}

} // namespace

// Each _data slot fills a table, and QtTest then calls the slot of the same name once per row.
class TestAccountingReportRange : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this before the other tests and skips them if it fails, so nothing is tested in
    // an unknown zone.
    void initTestCase() { QVERIFY(zoneSet); }

    // An empty text for start or end leaves that side open. occurredByEnd asks about the end
    // alone, so a time long before the start gives false for contained and true here.
    void contains_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("contained");
        QTest::addColumn<bool>("occurredByEnd");
        const QString may1 = QStringLiteral("2024-05-01T00:00:00Z"), may2 = QStringLiteral("2024-05-02T00:00:00Z");
        QTest::newRow("start is included") << may1 << may2 << may1 << true << true;
        // The last instant inside at microsecond precision; one step more reaches the excluded
        // end.
        QTest::newRow("last microsecond") << may1 << may2 << "2024-05-01T23:59:59.999999Z" << true << true;
        QTest::newRow("end is excluded") << may1 << may2 << may2 << false << false;
        QTest::newRow("long before: occurred, not contained")
            << may1 << may2 << "2023-01-01T00:00:00Z" << false << true;
        // 01:59:59 at +02:00 is 23:59:59 UTC on 1 May, inside, though its written date is 2 May. A
        // second later it is 00:00 UTC, the end itself.
        QTest::newRow("local time of the same instant") << may1 << may2 << "2024-05-02T01:59:59+02:00" << true << true;
        QTest::newRow("local time at the end") << may1 << may2 << "2024-05-02T02:00:00+02:00" << false << false;
        QTest::newRow("open range") << QString() << QString() << "1999-01-01T00:00:00Z" << true << true;
        QTest::newRow("only end, before it") << QString() << may2 << "1999-01-01T00:00:00Z" << true << true;
        QTest::newRow("only end, at it") << QString() << may2 << may2 << false << false;
        QTest::newRow("only start, long after") << may1 << QString() << "2099-01-01T00:00:00Z" << true << true;
        QTest::newRow("only start, before it") << may1 << QString() << "2024-04-30T23:59:59Z" << false << true;
        // With start and end equal, the excluded end wins over the included start.
        QTest::newRow("empty range holds nothing") << may1 << may1 << may1 << false << false;
        QTest::newRow("empty range still answers by end") << may1 << may1 << "2024-04-30T00:00:00Z" << false << true;
    }
    void contains()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, time);
        QFETCH(bool, contained);
        QFETCH(bool, occurredByEnd);
        // Turns an empty text into a missing bound instead of trying to parse it.
        const auto bound = [](const QString &text) {
            return text.isEmpty() ? std::optional<Timestamp>() : Timestamp::parse(text);
        };
        const AccountingReportRange range(bound(start), bound(end));
        const Timestamp t = *Timestamp::parse(time);
        QCOMPARE(range.contains(t), contained);
        QCOMPARE(range.hasOccurredByEnd(t), occurredByEnd);
        // The zone a value is written in does not matter.
        QCOMPARE(range.contains(t.toLocal()), contained);
        // Rewrites just the start in local time, so the two bounds of one range are in different
        // zones and must still give the same answer.
        std::optional<Timestamp> localStart = bound(start);
        if (localStart)
            localStart = localStart->toLocal();
        QCOMPARE(AccountingReportRange(localStart, bound(end)).contains(t), contained);
    }

    void openRangeIsShared()
    {
        QVERIFY(AccountingReportRange::open().isOpen());
        // Compares addresses: open() has to hand out one shared object, not a new one per call.
        QCOMPARE(&AccountingReportRange::open(), &AccountingReportRange::open());
        // One microsecond before 1970, so negative times are inside the open range too.
        QVERIFY(AccountingReportRange::open().contains(Timestamp::fromMicroseconds(-1)));
    }

    // A chosen run of local days spans local midnight to local midnight, so a
    // day with a clock change has 23 or 25 hours.
    void localDays_data()
    {
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<qint64>("hours");
        // In winter the zone is one hour ahead of UTC, so local midnight of the 14th is 23:00 UTC
        // on the 13th.
        QTest::newRow("winter day") << QDate(2026, 3, 14) << QDate(2026, 3, 14) << "2026-03-13T23:00:00Z"
                                    << "2026-03-14T23:00:00Z" << qint64(24);
        // The day starts at UTC+1 and ends at UTC+2, so its closing midnight comes an hour earlier
        // in UTC.
        QTest::newRow("clocks go forward") << QDate(2026, 3, 29) << QDate(2026, 3, 29) << "2026-03-28T23:00:00Z"
                                           << "2026-03-29T22:00:00Z" << qint64(23);
        QTest::newRow("clocks go back") << QDate(2026, 10, 25) << QDate(2026, 10, 25) << "2026-10-24T22:00:00Z"
                                        << "2026-10-25T23:00:00Z" << qint64(25);
        // 31 days of 24 hours less the hour lost on the 29th: 743.
        QTest::newRow("March across the change") << QDate(2026, 3, 1) << QDate(2026, 3, 31) << "2026-02-28T23:00:00Z"
                                                 << "2026-03-31T22:00:00Z" << qint64(31 * 24 - 1);
    }
    // Both days are included, so the end is the midnight after the last day; the same date twice
    // gives one full day.
    void localDays()
    {
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(qint64, hours);
        const AccountingReportRange range = AccountingReportRange::localDays(first, last);
        QCOMPARE(range.start()->toIso8601(), Timestamp::parse(start)->toIso8601());
        QCOMPARE(range.end()->toIso8601(), Timestamp::parse(end)->toIso8601());
        // Divides by the microseconds of an hour. The division drops fractions, but the exact
        // bounds are already compared above.
        QCOMPARE((range.end()->microsecondsSinceEpoch() - range.start()->microsecondsSinceEpoch()) / 3600000000LL,
                 hours);
    }

    void saleLateOnTheShortDay()
    {
        // 23:30 local summer time on the day the clocks went forward is
        // 21:30 UTC: inside the day; midnight local (22:00 UTC) is not.
        const AccountingReportRange day = AccountingReportRange::localDays(QDate(2026, 3, 29), QDate(2026, 3, 29));
        QVERIFY(day.contains(utc("2026-03-29T21:30:00Z")));
        QVERIFY(!day.contains(utc("2026-03-29T22:00:00Z")));
        // The day begins at 23:00 UTC on the 28th, as winter time still applies at that midnight;
        // a microsecond earlier belongs to the day before.
        QVERIFY(day.contains(utc("2026-03-28T23:00:00Z")));
        QVERIFY(!day.contains(utc("2026-03-28T22:59:59.999999Z")));
    }

    void filters_data()
    {
        // A QVariant tells an absent filter (invalid) from a blank one; both let everything
        // through.
        QTest::addColumn<QVariant>("pointFilter");
        QTest::addColumn<QString>("pointId");
        QTest::addColumn<bool>("pointMatches");
        QTest::addColumn<QVariant>("profileFilter");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("profileMatches");
        QTest::newRow("blanks around the point filter")
            << QVariant(" p1 ") << "p1" << true << QVariant() << "x" << true;
        QTest::newRow("point ids keep case") << QVariant(" p1 ") << "P1" << false << QVariant() << "" << true;
        // Just the filter is trimmed: " p1 " finds "p1", while "p1 " as an id is a different
        // point.
        QTest::newRow("the id is not trimmed") << QVariant("p1") << "p1 " << false << QVariant("") << "" << true;
        QTest::newRow("blank point filter") << QVariant("   ") << "" << true << QVariant("  ") << "" << true;
        QTest::newRow("no point filter") << QVariant() << "anything" << true << QVariant("Gold") << "gold" << true;
        QTest::newRow("profile in capitals") << QVariant() << "p" << true << QVariant("Gold") << "GOLD" << true;
        // Profile names are trimmed on both sides and compared without case, unlike point ids.
        QTest::newRow("profile with blanks") << QVariant() << "p" << true << QVariant(" gold ") << "  Gold " << true;
        QTest::newRow("another profile") << QVariant() << "p" << true << QVariant("Gold") << "Gold 2" << false;
        // An empty name is no wildcard: it fails as soon as a profile filter is set.
        QTest::newRow("empty profile name") << QVariant() << "p" << true << QVariant("Gold") << "" << false;
    }
    void filters()
    {
        QFETCH(QVariant, pointFilter);
        QFETCH(QString, pointId);
        QFETCH(bool, pointMatches);
        QFETCH(QVariant, profileFilter);
        QFETCH(QString, profile);
        QFETCH(bool, profileMatches);
        const auto text = [](const QVariant &v) {
            return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
        };
        const AccountingReportFilters f(AccountingReportRange::open(), text(pointFilter), text(profileFilter));
        QCOMPARE(f.matchesPoint(pointId), pointMatches);
        QCOMPARE(f.matchesProfile(profile), profileMatches);
        // A filter of blanks counts as none, so the expected value is worked out from the trimmed
        // text.
        QCOMPARE(f.hasProfileFilter(), profileFilter.isValid() && !profileFilter.toString().trimmed().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAccountingReportRange)
#include "tst_accounting_report_range.moc"
