#include "core/corrected_clock.h"
#include "support/manual_time.h"

#include <QtTest>

#include <algorithm>

using namespace corvane;

using Offsets = QList<qint64>; // seconds each answer tells off this computer's clock

class CorrectedClockTest : public QObject
{
    Q_OBJECT

    static void tell(CorrectedClock &clock, const test::ManualTime &time, qint64 offsetSeconds)
    {
        clock.takeCloudTime(time.now().addMilliseconds(offsetSeconds * 1000));
    }

private Q_SLOTS:
    // What a run of answers does to the correction (seconds) and whether it
    // is refused as beyond the bound.
    void answersMoveTheClockOnlyWhenSeveralAgree_data()
    {
        QTest::addColumn<Offsets>("answers");
        QTest::addColumn<qint64>("correction");
        QTest::addColumn<bool>("refused");
        constexpr qint64 h = 3600;
        QTest::newRow("three agree") << Offsets{7200, 7201, 7199} << 7200ll << false;
        QTest::newRow("two agree") << Offsets{0, 7200, 7200} << 0ll << false;
        QTest::newRow("one answer dated 2100 among right ones")
            << Offsets{0, 0, 0, 2'330'000'000, 0, 0} << 0ll << false;
        QTest::newRow("answers jumping +-2 h") << Offsets{0, 2 * h, 0, -2 * h, 0, 2 * h, 0, -2 * h, 0} << 0ll << false;
        QTest::newRow("within the answers' noise") << Offsets{1, 1, 1} << 0ll << false;
        QTest::newRow("a day and a half") << Offsets{36 * h, 36 * h, 36 * h} << 36 * h << false;
        QTest::newRow("beyond two days, refused") << Offsets{49 * h, 49 * h, 49 * h} << 0ll << true;
        QTest::newRow("set right again") << Offsets{-600, -600, -600, 0, 0, 0} << 0ll << false;
        QTest::newRow("right again after a refusal") << Offsets{-49 * h, -49 * h, -49 * h, 0, 0, 0} << 0ll << false;
    }
    void answersMoveTheClockOnlyWhenSeveralAgree()
    {
        QFETCH(Offsets, answers);
        QFETCH(qint64, correction);
        QFETCH(bool, refused);
        auto time = std::make_shared<test::ManualTime>();
        CorrectedClock clock(time);
        for (const qint64 offset : answers) {
            tell(clock, *time, offset);
            time->advance(700);
        }
        QCOMPARE(clock.correctionMs(), correction * 1000);
        QCOMPARE(clock.refusedMs().has_value(), refused);
        QCOMPARE(clock.now(), time->now().addMilliseconds(correction * 1000));
    }

    void oneOddAnswerIsUnsettledUntilOthersSay()
    {
        auto time = std::make_shared<test::ManualTime>();
        CorrectedClock clock(time);
        for (int i = 0; i < 3; ++i)
            tell(clock, *time, 0);
        QVERIFY(!clock.unsettled());
        tell(clock, *time, 7200);
        QVERIFY(clock.unsettled());
        QCOMPARE(clock.correctionMs(), qint64(0));
        tell(clock, *time, 0);
        QVERIFY(!clock.unsettled());
    }

    // A kept correction holds until answers of this run agree; one beyond the bound is not taken.
    void aKeptCorrectionHoldsUntilAnswersAgree()
    {
        auto time = std::make_shared<test::ManualTime>();
        CorrectedClock clock(time);
        clock.restore(-3 * 24 * 3600 * 1000ll);
        QCOMPARE(clock.correctionMs(), qint64(0));
        clock.restore(-7'200'000);
        QCOMPARE(clock.correctionMs(), qint64(-7'200'000));
        for (int i = 0; i < 3; ++i)
            tell(clock, *time, -600);
        QCOMPARE(clock.correctionMs(), qint64(-600'000));
        clock.restore(-7'200'000);
        QCOMPARE(clock.correctionMs(), qint64(-600'000));
    }

    // This computer's clock set (right, or by a wrong time zone) while the
    // program runs: the corrected time goes on as it was, at once, though a
    // set clock alone moves the correction no further than its bound. A
    // computer that slept was not set: its clock and the time since it
    // started moved alike, and the corrected time is this computer's.
    void aClockSetIsFollowedAtOnceASleepIsNot_data()
    {
        QTest::addColumn<qint64>("offsetMs");
        QTest::addColumn<qint64>("setToMs");
        QTest::addColumn<qint64>("sleptMs");
        constexpr qint64 h = 3'600'000;
        QTest::newRow("10 minutes ahead, set right") << 600'000ll << 0ll << 0ll;
        QTest::newRow("2 hours behind, set right") << -2 * h << 0ll << 0ll;
        QTest::newRow("right, time zone 3 hours off") << 0ll << 3 * h << 0ll;
        QTest::newRow("right, set 2 hours back") << 0ll << -2 * h << 0ll;
        QTest::newRow("right, set 3 days ahead") << 0ll << 72 * h << 0ll;
        QTest::newRow("right, set 3 days back") << 0ll << -72 * h << 0ll;
        QTest::newRow("asleep 8 hours") << 0ll << 0ll << 8 * h;
        QTest::newRow("asleep 3 days") << 0ll << 0ll << 72 * h;
        QTest::newRow("2 hours behind, asleep 8 hours") << -2 * h << -2 * h << 8 * h;
    }
    void aClockSetIsFollowedAtOnceASleepIsNot()
    {
        QFETCH(qint64, offsetMs);
        QFETCH(qint64, setToMs);
        QFETCH(qint64, sleptMs);
        // The test's time is the time since this computer started: it runs
        // on while the computer sleeps.
        auto time = std::make_shared<test::ManualTime>();
        auto own = std::make_shared<test::SkewedClock>(time, offsetMs);
        CorrectedClock clock(own, time);
        // The cloud tells the test's time.
        for (int i = 0; i < 3; ++i)
            clock.takeCloudTime(time->now());
        QCOMPARE(clock.now(), time->now());
        time->advance(60'000 + sleptMs);
        own->setOffsetMs(setToMs);
        const qint64 correction = std::clamp(-setToMs, -CorrectedClock::boundMs, CorrectedClock::boundMs);
        const Timestamp expected = time->now().addMilliseconds(setToMs + correction);
        QCOMPARE(clock.now(), expected);
        QCOMPARE(clock.correctionMs(), correction);
        // And the answers agree with it, or are refused as beyond the bound.
        for (int i = 0; i < 3; ++i)
            QVERIFY(!clock.takeCloudTime(time->now()));
        QCOMPARE(clock.now(), time->now().addMilliseconds(setToMs + correction));
    }
};

QTEST_GUILESS_MAIN(CorrectedClockTest)
#include "tst_corrected_clock.moc"
