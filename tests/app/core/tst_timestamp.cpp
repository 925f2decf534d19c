/*
 * Checks that Timestamp reads ISO-like texts to the microsecond, writes them back, refuses
 * malformed or out-of-range ones and compares by instant. The first table goes from text to
 * microseconds to text and then parses the written form again, so a loss in either direction
 * shows. A separate sweep compares the UTC writer with QDateTime over several centuries. Values
 * parsed without a zone count as local and are written without the trailing Z.
 */
#include "core/timestamp.h"

#include <QTimeZone>
#include <QtTest>

using corvane::Timestamp;

class TestTimestamp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parsesAndWritesUtc_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("written");
        // 1714558830 seconds is 19844 days of 86400 s plus 37230 s, which is 10:20:30. Whole
        // milliseconds are written with three fraction digits, anything finer with six.
        QTest::newRow("millis") << "2024-05-01T10:20:30.123Z" << qint64(1714558830123000) << "2024-05-01T10:20:30.123Z";
        QTest::newRow("micros") << "2024-05-01T10:20:30.123456Z" << qint64(1714558830123456)
                                << "2024-05-01T10:20:30.123456Z";
        QTest::newRow("nanos cut") << "2024-05-01T10:20:30.1234567Z" << qint64(1714558830123456)
                                   << "2024-05-01T10:20:30.123456Z";
        QTest::newRow("no fraction") << "2024-05-01T10:20:30Z" << qint64(1714558830000000)
                                     << "2024-05-01T10:20:30.000Z";
        QTest::newRow("offset") << "2024-05-01T13:20:30.5+03:00" << qint64(1714558830500000)
                                << "2024-05-01T10:20:30.500Z";
        QTest::newRow("offset no colon") << "2024-05-01 13:20:30+0300" << qint64(1714558830000000)
                                         << "2024-05-01T10:20:30.000Z";
        QTest::newRow("postgres") << "2024-05-01 10:20:30.123456+00" << qint64(1714558830123456)
                                  << "2024-05-01T10:20:30.123456Z";
        // Taking off a negative offset adds hours and may change the day: 23:20:30 plus 11 hours
        // is 10:20:30 on 1 May.
        QTest::newRow("negative offset") << "2024-04-30T23:20:30-11:00" << qint64(1714558830000000)
                                         << "2024-05-01T10:20:30.000Z";
        // One microsecond before the epoch is -1. Splitting it into day and time must round down,
        // since truncating toward zero would land on 1970-01-01.
        QTest::newRow("before epoch") << "1969-12-31T23:59:59.999999Z" << qint64(-1) << "1969-12-31T23:59:59.999999Z";
    }
    void parsesAndWritesUtc()
    {
        QFETCH(QString, text);
        QFETCH(qint64, micros);
        QFETCH(QString, written);
        const auto parsed = Timestamp::parse(text);
        QVERIFY(parsed);
        QVERIFY(parsed->isUtc());
        QCOMPARE(parsed->microsecondsSinceEpoch(), micros);
        QCOMPARE(parsed->toIso8601(), written);
        QCOMPARE(Timestamp::parse(written)->microsecondsSinceEpoch(), micros);
    }

    // The UTC text is worked out without calendar objects: it agrees with
    // Qt's calendar across leap days, century years and both sides of 1970.
    void utcTextAgreesWithTheCalendar()
    {
        QList<qint64> days;
        // About 410 years on each side of 1970, in steps of 37 days so that the samples drift
        // through months and weekdays.
        for (qint64 d = -150000; d <= 150000; d += 37)
            days.append(d);
        // Dates the sweep may step over: leap and non-leap century years, the two days around the
        // epoch, and the first and last day of the accepted years.
        for (const char *date : {"2000-02-29", "1900-02-28", "1900-03-01", "2100-02-28", "2100-03-01", "1600-02-29",
                                 "1970-01-01", "1969-12-31", "0001-01-01", "9999-12-31"})
            days.append(QDate(1970, 1, 1).daysTo(QDate::fromString(QString::fromLatin1(date), Qt::ISODate)));
        for (const qint64 day : std::as_const(days)) {
            // The time of day is added for negative days as well: day -1 gives -41103211 ms, which
            // must still read 12:34:56.789 on 1969-12-31.
            const qint64 millis = day * 86400000 + 45296789; // 12:34:56.789
            const QString expected = QDateTime::fromMSecsSinceEpoch(millis, QTimeZone::utc())
                                         .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
                                     QLatin1Char('Z');
            QCOMPARE(Timestamp::fromMilliseconds(millis).toIso8601(), expected);
        }
    }

    void localTimeHasNoZoneMarker()
    {
        const auto local = Timestamp::parse(QStringLiteral("2024-05-01T10:20:30.250"));
        QVERIFY(local);
        QVERIFY(!local->isUtc());
        QCOMPARE(local->toIso8601(), QStringLiteral("2024-05-01T10:20:30.250"));
        QCOMPARE(Timestamp::parse(QStringLiteral("2024-05-01"))->toIso8601(),
                 QStringLiteral("2024-05-01T00:00:00.000"));
    }

    void rejectsNonsense_data()
    {
        QTest::addColumn<QString>("text");
        // Each text is also its row's name, so a failure shows which input was accepted.
        for (const char *bad :
             {"", "yesterday", "2024-13-01T00:00:00Z", "2024-02-30", "2024-05-01T25:00:00Z", "2024-05-01T10:61:00Z",
              "2024-05-01T10:20:30Zjunk",
              // Years outside 1 to 9999 (beyond them the microseconds overflow).
              "+999999-12-31T00:00:00Z", "-000001-01-01T00:00:00Z", "0000-01-01T00:00:00Z", "10000-01-01T00:00:00Z"})
            QTest::newRow(bad) << QString::fromLatin1(bad);
    }
    void rejectsNonsense()
    {
        QFETCH(QString, text);
        QVERIFY(!Timestamp::parse(text));
    }

    void comparesByInstant()
    {
        const auto a = *Timestamp::parse(QStringLiteral("2024-05-01T10:00:00Z"));
        const auto b = *Timestamp::parse(QStringLiteral("2024-05-01T13:00:00+03:00"));
        QVERIFY(a == b);
        // One microsecond is the smallest step the type holds, and it must already decide the
        // order.
        QVERIFY(a.addMicroseconds(1) > b);
        // Converting to local changes how the value is written, not the instant it compares by.
        QVERIFY(a.toLocal() == a);
    }
};

QTEST_GUILESS_MAIN(TestTimestamp)
#include "tst_timestamp.moc"
