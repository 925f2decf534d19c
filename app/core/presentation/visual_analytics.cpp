/*
 * Computes the numbers behind the donut, bar list and balance charts: ring sizes, arc angles, bar
 * fractions and split weights. The functions keep no state and take negative amounts as 0. A total
 * or maximum of 0 gives an empty or zero result, which avoids a division by zero.
 */
#include "core/presentation/visual_analytics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane::visual_analytics {

namespace {
double positive(double value)
{
    return value > 0 ? value : 0;
}
} // namespace

DonutRing donutRing(double width, double height)
{
    // A 100 x 200 canvas gives radius 36 and stroke 12, because 0.28 * 36 = 10.08 is below the
    // minimum.
    const double r = 0.36 * std::min(width, height);
    return {r, std::max(12.0, 0.28 * r)};
}

DonutRing dashboardDonutRing(double width, double height)
{
    const double r = 0.38 * std::min(width, height);
    return {r, 0.34 * r};
}

double total(const QList<VisualAnalyticsSlice> &slices)
{
    double sum = 0;
    for (const auto &slice : slices)
        sum += positive(slice.value);
    return sum;
}

QList<Arc> donutArcs(const QList<VisualAnalyticsSlice> &slices)
{
    QList<Arc> arcs;
    const double sum = total(slices);
    if (sum <= 0)
        return arcs;
    double angle = -std::numbers::pi / 2;
    for (const auto &slice : slices) {
        if (slice.value <= 0)
            continue;
        const double d = slice.value / sum * 2 * std::numbers::pi;
        // The gap shortens the sweep while the angle advances by the full share, so later slices
        // do not shift. Values 1 and 3 give an arc from -pi/2 with sweep 1.546 and one from 0. A
        // share under the gap keeps its entry with sweep 0.
        arcs.append({angle, std::max(0.0, d - sliceGap), slice.color});
        angle += d;
    }
    return arcs;
}

QList<double> barFractions(const QList<VisualAnalyticsBarItem> &items, int maxItems)
{
    // Only shown bars set the maximum: 50, 200 and -10 give 0.25, 1 and 0, but with maxItems 1 the
    // 50 alone gives 1.
    const qsizetype shown = std::min<qsizetype>(items.size(), std::max(0, maxItems));
    double max = 0;
    for (qsizetype i = 0; i < shown; ++i)
        max = std::max(max, positive(items[i].value));
    QList<double> fractions;
    for (qsizetype i = 0; i < shown; ++i)
        fractions.append(max > 0 ? std::clamp(positive(items[i].value) / max, 0.0, 1.0) : 0.0);
    return fractions;
}

int flex(double fraction)
{
    return int(std::clamp<long>(std::lround(fraction * 1000), 1, 1000));
}

BalanceSplit balanceSplit(double received, double remaining)
{
    received = positive(received);
    remaining = positive(remaining);
    const double sum = received + remaining;
    BalanceSplit split;
    if (sum <= 0)
        return split;
    split.empty = false;
    // The test keeps an absent part at weight 0, which flex would raise to 1. The parts are
    // rounded separately, so 1 and 999999 give 1 and 1000, not a sum of exactly 1000.
    if (received / sum > 0)
        split.receivedWeight = flex(received / sum);
    if (remaining / sum > 0)
        split.remainingWeight = flex(remaining / sum);
    return split;
}

} // namespace corvane::visual_analytics
