/*
 * Checks the pure geometry functions behind the charts by comparing the numbers they return with
 * values worked out by hand. The table-driven tests come in pairs: a slot ending in _data fills
 * named columns, and Qt Test runs its partner once for each row, so column names and types must
 * agree on both sides. The bar test has no table and writes its cases inline. No state passes from
 * one test to another.
 */
#include "core/presentation/visual_analytics.h"

#include <QtTest>

#include <numbers>

using namespace corvane;
namespace va = corvane::visual_analytics;

// The geometry the charts draw: ring sizes, slice angles with their gaps, bar
// fractions and the weights of the balance bar.
class TestVisualAnalytics : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rings_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("stroke");
        QTest::addColumn<double>("dashboardRadius");
        QTest::addColumn<double>("dashboardStroke");
        // The shared donut: r = 0.36 min(w, h), stroke the greater of 12 and 0.28 r;
        // the dashboard's: r = 0.38 min(w, h), stroke 0.34 r.
        QTest::newRow("300 x 220") << 300.0 << 220.0 << 79.2 << 22.176 << 83.6 << 28.424;
        // 0.28 * 36 is 10.08, below the minimum, so the shared stroke becomes 12. The dashboard
        // stroke is 0.34 * 38 = 12.92.
        QTest::newRow("small: minimum stroke") << 100.0 << 100.0 << 36.0 << 12.0 << 38.0 << 12.92;
        QTest::newRow("tall") << 230.0 << 400.0 << 82.8 << 23.184 << 87.4 << 29.716;
    }
    void rings()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        const va::DonutRing shared = va::donutRing(width, height);
        const va::DonutRing dashboard = va::dashboardDonutRing(width, height);
        // QTEST compares doubles with a relative tolerance, so rounding in 0.36 * 220 does not
        // matter.
        QTEST(shared.radius, "radius");
        QTEST(shared.strokeWidth, "stroke");
        QTEST(dashboard.radius, "dashboardRadius");
        QTEST(dashboard.strokeWidth, "dashboardStroke");
    }

    void arcs_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QList<double>>("starts"); // in turns from 12 o'clock
        QTest::addColumn<QList<double>>("sweeps"); // in radians
        const double full = 2 * std::numbers::pi;
        QTest::newRow("all zero: no arc") << QList<double>{0, 0, 0} << QList<double>{} << QList<double>{};
        // Zero values yield no arc at all, so an arc's index is not the index of its slice.
        QTest::newRow("one slice: the circle less the gap")
            << QList<double>{0, 5, 0} << QList<double>{0} << QList<double>{full - va::sliceGap};
        QTest::newRow("halves") << QList<double>{1, 1} << QList<double>{0, 0.5}
                                << QList<double>{full / 2 - va::sliceGap, full / 2 - va::sliceGap};
        // The sum is 0 + 1 + 3 = 4, which gives shares of 1/4 and 3/4; the second arc starts after
        // a quarter turn.
        QTest::newRow("negative counts as zero") << QList<double>{-3, 1, 3} << QList<double>{0, 0.25}
                                                 << QList<double>{full / 4 - va::sliceGap, full * 3 / 4 - va::sliceGap};
        // A thousandth of a turn is about 0.0063 radians, less than the gap, so the sweep stops at
        // 0 instead of going negative. The arc stays in the list, and the next one still starts
        // after the full share.
        QTest::newRow("narrower than the gap draws nothing")
            << QList<double>{1, 999} << QList<double>{0, 0.001} << QList<double>{0, full * 0.999 - va::sliceGap};
    }
    void arcs()
    {
        QFETCH(QList<double>, values);
        QFETCH(QList<double>, starts);
        QFETCH(QList<double>, sweeps);
        QList<VisualAnalyticsSlice> slices;
        for (double v : values)
            slices.append({QStringLiteral("s"), v, Qt::red, {}});
        const QList<va::Arc> arcs = va::donutArcs(slices);
        // A failed QCOMPARE leaves the slot, which keeps the indexes below within the expected
        // lists.
        QCOMPARE(arcs.size(), starts.size());
        for (qsizetype i = 0; i < arcs.size(); ++i) {
            // -pi/2 is 12 o'clock, so a start of 0.25 turns comes out as angle 0. The tolerance is
            // absolute because an expected value may be 0.
            QVERIFY(qAbs(arcs[i].start - (-std::numbers::pi / 2 + starts[i] * 2 * std::numbers::pi)) < 1e-9);
            QVERIFY(qAbs(arcs[i].sweep - sweeps[i]) < 1e-9);
        }
    }

    void barsAgainstTheLargest()
    {
        const QList<VisualAnalyticsBarItem> items{
            {"a", 5, {}, {}}, {"b", 10, {}, {}}, {"c", -2, {}, {}}, {"d", 20, {}, {}}};
        // The limit applies before the largest is sought: among 5, 10 and -2 it is 10, giving 0.5,
        // 1 and 0. Counting the fourth item, 20, would halve the first two.
        QCOMPARE(va::barFractions(items, 3), (QList<double>{0.5, 1.0, 0.0}));
        QCOMPARE(va::barFractions(items, 0), QList<double>{});
        // With a largest value of 0 the fraction is 0, not the result of 0 / 0.
        QCOMPARE(va::barFractions({{"z", 0, {}, {}}}, 5), QList<double>{0.0});
    }

    void balanceWeights_data()
    {
        QTest::addColumn<double>("received");
        QTest::addColumn<double>("remaining");
        QTest::addColumn<int>("receivedWeight");
        QTest::addColumn<int>("remainingWeight");
        QTest::addColumn<bool>("empty");
        QTest::newRow("both zero: the track") << 0.0 << 0.0 << 0 << 0 << true;
        QTest::newRow("only remaining") << 0.0 << 50.0 << 0 << 1000 << false;
        // The weights are thousandths. This share is 0.001 of a thousandth and would round to 0,
        // yet it is raised to 1; the two weights may thus add up to 1001.
        QTest::newRow("a sliver still shows") << 1.0 << 999999.0 << 1 << 1000 << false;
        QTest::newRow("thirds round half away") << 1.0 << 2.0 << 333 << 667 << false;
        QTest::newRow("an even half") << 0.5 << 999.5 << 1 << 1000 << false;
        QTest::newRow("negative as zero") << -5.0 << 10.0 << 0 << 1000 << false;
    }
    void balanceWeights()
    {
        QFETCH(double, received);
        QFETCH(double, remaining);
        const va::BalanceSplit split = va::balanceSplit(received, remaining);
        QTEST(split.receivedWeight, "receivedWeight");
        QTEST(split.remainingWeight, "remainingWeight");
        QTEST(split.empty, "empty");
    }
};

QTEST_APPLESS_MAIN(TestVisualAnalytics)
#include "tst_visual_analytics.moc"
