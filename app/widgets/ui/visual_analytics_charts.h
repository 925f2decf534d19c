#pragma once

#include "core/presentation/visual_analytics.h"

#include <QWidget>

namespace corvane {

// A donut of the slices with the centre value and caption over it.
class VisualAnalyticsDonut : public QWidget
{
    Q_OBJECT
public:
    VisualAnalyticsDonut(QList<VisualAnalyticsSlice> slices, QString centerValue, QString centerCaption,
                         int height = 220, QWidget *parent = nullptr);

    QRectF chartSquare() const;
    bool showsNoActivity() const { return visual_analytics::total(m_slices) <= 0; }

    // The dashboard's look: its wider ring over a light grey track with round
    // ends, the centre filled with `surface`.
    void setDashboardLook(const QColor &surface);
    bool dashboardLook() const { return m_surface.isValid(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_surface;
    QList<VisualAnalyticsSlice> m_slices;
    QString m_value;
    QString m_caption;
};

// Every slice, zero ones included, as a pill in a wrapping row.
class VisualAnalyticsLegend : public QWidget
{
    Q_OBJECT
public:
    VisualAnalyticsLegend(const QList<VisualAnalyticsSlice> &slices, bool compact = false, QWidget *parent = nullptr);
};

// Horizontal bars for the first `maxItems` items; an empty panel without items.
class VisualAnalyticsBarList : public QWidget
{
    Q_OBJECT
public:
    VisualAnalyticsBarList(const QList<VisualAnalyticsBarItem> &items, const QString &emptyText, int maxItems,
                           QWidget *parent = nullptr);
    int shownBars() const { return m_shown; }

private:
    int m_shown = 0;
};

// A two-part bar of received against remaining, with its legend.
class VisualAnalyticsBalanceBar : public QWidget
{
    Q_OBJECT
public:
    VisualAnalyticsBalanceBar(double received, double remaining, const QString &receivedText,
                              const QString &remainingText, const QColor &receivedColor = QColor::fromRgba(0xFF22C55E),
                              const QColor &remainingColor = QColor::fromRgba(0xFFF59E0B), QWidget *parent = nullptr);
    const visual_analytics::BalanceSplit &split() const { return m_split; }

private:
    visual_analytics::BalanceSplit m_split;
};

} // namespace corvane
