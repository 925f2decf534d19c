#pragma once

#include "features/dashboard/dashboard_figures.h"

#include <QWidget>

class QGridLayout;
class QVBoxLayout;

namespace corvane {

class AppLabel;

// Small display parts of the dashboard and the live monitor. Each keeps its
// widgets and changes only its texts, so that live figures update in place.

// A pill of the dashboard's hero: an emoji and a one-line text.
class HeroPill : public QWidget
{
    Q_OBJECT
public:
    HeroPill(const QString &emoji, bool leftToRight, QWidget *parent = nullptr);
    void setText(const QString &text);
    void setEmoji(const QString &emoji);
    QString text() const;
    const QString &emoji() const { return m_emoji; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_emoji;
    class IconTile *m_mark;
    AppLabel *m_text;
};

// A small turning ring: something is being read.
class ProgressRing : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressRing(QWidget *parent = nullptr);
    void setColor(const QColor &color);
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    QColor m_color;
    int m_angle = 0;
    int m_timer = 0;
};

// Tiles in equal columns with a fixed gap; the columns follow the width.
class ResponsiveGrid : public QWidget
{
    Q_OBJECT
public:
    explicit ResponsiveGrid(int gap, QWidget *parent = nullptr);
    void addTile(QWidget *tile);
    void clearTiles();
    void setColumns(int columns);
    int columns() const { return m_columns; }
    const QList<QWidget *> &tiles() const { return m_tiles; }

private:
    void relayout();
    QGridLayout *m_grid;
    QList<QWidget *> m_tiles;
    int m_columns = 1;
};

// Holds one widget that is replaced whole when its figures change.
class WidgetSlot : public QWidget
{
    Q_OBJECT
public:
    explicit WidgetSlot(QWidget *parent = nullptr);
    void setWidget(QWidget *widget);
    QWidget *widget() const { return m_widget; }

private:
    QVBoxLayout *m_layout;
    QWidget *m_widget = nullptr;
};

// A label at the start, the value in bold at the end, left to right; the value
// is one isolated run of its own direction.
class InfoRow : public QWidget
{
    Q_OBJECT
public:
    InfoRow(const QString &label, QWidget *parent = nullptr);
    void setLabel(const QString &label);
    void setValue(const QString &value);
    QString label() const;
    QString value() const;
    AppLabel *valueLabel() const { return m_value; }

private:
    AppLabel *m_label;
    AppLabel *m_value;
};

// A traffic figure: the icon, the label and the value in large bold figures.
class TrafficValue : public QWidget
{
    Q_OBJECT
public:
    TrafficValue(const QString &label, const QString &icon, QWidget *parent = nullptr);
    void setValue(const QString &value);
    QString value() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppLabel *m_value;
};

// One of the latest sessions: user, start and download, and its state badge.
class RecentSessionTile : public QWidget
{
    Q_OBJECT
public:
    RecentSessionTile(const DashboardRecentSession &session, bool wide, QWidget *parent = nullptr);
};

} // namespace corvane
