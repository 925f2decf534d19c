/*
 * Table-driven checks of how parseRouterOsTime reads the clock texts of routers, and one check of
 * parseIsoTime on a text without a zone. Each data row pairs a text with the UTC ISO form expected
 * from it, and an empty expectation means that parsing must fail. The test converts the parsed
 * value to UTC before comparing, so zoned and unzoned texts share one form.
 */
#include "core/routeros_time.h"

#include <QtTest>

using namespace corvane;

class TestRouterOsTime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void routerTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: does not read
        QTest::newRow("v6 form") << "jan/02/2024 10:00:00"
                                 << "2024-01-02T10:00:00.000Z";
        QTest::newRow("v6 capitalised month") << "Sep/06/2023 10:47:14"
                                              << "2023-09-06T10:47:14.000Z";
        QTest::newRow("v6 date alone") << "jun/01/2024"
                                       << "2024-06-01T00:00:00.000Z";
        QTest::newRow("v6 without seconds") << "dec/31/2024 23:59"
                                            << "2024-12-31T23:59:00.000Z";
        QTest::newRow("v6 leap day") << "feb/29/2024 00:00:01"
                                     << "2024-02-29T00:00:01.000Z";
        // The shape is right but February has no 30th, so the day must be checked against the
        // month and not rolled over into March.
        QTest::newRow("v6 no such day") << "feb/30/2024 00:00:00"
                                        << "";
        QTest::newRow("v6 unknown month") << "foo/01/2024 00:00:00"
                                          << "";
        QTest::newRow("v7.10 ISO with blank") << "2024-05-01 10:00:00"
                                              << "2024-05-01T10:00:00.000Z";
        // The offset is taken off: 10:00 at +03:00 is 07:00 UTC.
        QTest::newRow("ISO zoned") << "2024-05-01T10:00:00+03:00"
                                   << "2024-05-01T07:00:00.000Z";
        QTest::newRow("ISO compact") << "20240501T100000Z"
                                     << "2024-05-01T10:00:00.000Z";
        // Nine fraction digits are cut, not rounded, to the six that a microsecond value holds.
        QTest::newRow("ISO fraction") << "2024-05-01 10:00:00.123456789"
                                      << "2024-05-01T10:00:00.123456Z";
        QTest::newRow("minute 60") << "2024-05-01 10:60:00"
                                   << "";
        QTest::newRow("never") << "never"
                               << "";
        QTest::newRow("duration") << "1w2d03:04:05"
                                  << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void routerTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const auto parsed = parseRouterOsTime(text);
        // Returning here also keeps the comparison below from dereferencing an empty result.
        if (expected.isEmpty()) {
            QVERIFY2(!parsed, qPrintable(text));
            return;
        }
        QVERIFY2(parsed, qPrintable(text));
        QCOMPARE(parsed->toUtc().toIso8601(), expected);
    }

    void unzonedIsoIsLocalWhenAsked()
    {
        const auto local = parseIsoTime(u"2025-03-01", UnzonedTime::local);
        QVERIFY(local);
        QVERIFY(!local->isUtc());
        // Qt works out local midnight for the machine's own zone, so the comparison holds wherever
        // the test runs.
        const QDateTime midnight(QDate(2025, 3, 1), QTime(0, 0), Qt::LocalTime);
        QCOMPARE(local->millisecondsSinceEpoch(), midnight.toMSecsSinceEpoch());
    }
};

QTEST_GUILESS_MAIN(TestRouterOsTime)
#include "tst_routeros_time.moc"
