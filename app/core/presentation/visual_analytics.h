#pragma once

#include <QColor>
#include <QList>
#include <QString>

namespace corvane {

// One slice of a donut and one legend entry. Negative values count as 0.
struct VisualAnalyticsSlice
{
    QString label;
    double value = 0;
    QColor color;
    QString valueText;
};

// One bar of a bar list. Negative values count as 0.
struct VisualAnalyticsBarItem
{
    QString label;
    double value = 0;
    QString valueText;
    QColor color;
};

// The geometry the charts draw, apart from painting so that it can be checked.
namespace visual_analytics {

constexpr double sliceGap = 0.025; // radians after every slice

struct DonutRing
{
    double radius;
    double strokeWidth;
};
// The ring of a donut in a w x h canvas.
DonutRing donutRing(double width, double height);
// The dashboard's card-state donut: a wider ring, filled in its centre.
DonutRing dashboardDonutRing(double width, double height);

struct Arc
{
    double start; // radians, -pi/2 is 12 o'clock, growing clockwise
    double sweep;
    QColor color;
};
// The arcs of the slices, in order; empty when the total is not positive.
QList<Arc> donutArcs(const QList<VisualAnalyticsSlice> &slices);
double total(const QList<VisualAnalyticsSlice> &slices);

// The fraction of each shown bar (the first `maxItems` items) against the largest.
QList<double> barFractions(const QList<VisualAnalyticsBarItem> &items, int maxItems);

// The weight of a part of the balance bar: round(x * 1000) clamped to 1..1000.
int flex(double fraction);

struct BalanceSplit
{
    int receivedWeight = 0; // 0: no received part
    int remainingWeight = 0;
    bool empty = true; // total not positive: only the track
};
BalanceSplit balanceSplit(double received, double remaining);

} // namespace visual_analytics

} // namespace corvane
