#pragma once

#include "core/models/connection_profile.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QGridLayout;
class QVBoxLayout;

namespace corvane {

class AppCard;
class AppLabel;
class IconTile;
class StatusBadge;

// The connection line under a resource page's title: "RouterOS v7 • REST
// HTTP", or "لا يوجد اتصال نشط" without a profile.
QString resourceConnectionLine(const std::optional<ConnectionProfile> &profile);

// The body of a resource page under its header: one of its pages shows at a
// time and only the shown one takes room, so that the whole page scrolls as
// one (the header scrolls away with the list).
class ResourceBodyStack : public QWidget
{
    Q_OBJECT
public:
    explicit ResourceBodyStack(QWidget *parent = nullptr);
    void addPage(QWidget *page);
    void setCurrentWidget(QWidget *page);
    QWidget *currentWidget() const { return m_current; }

private:
    QVBoxLayout *m_column;
    QWidget *m_current = nullptr;
};

// A list view that does not scroll itself: it is as tall as its rows, inside
// the page's scroll area. `fitRows` sets that height for `count` items of
// `cell` in the columns that fit.
void fitListToRows(QWidget *list, int count, int columns, const QSize &cell);

// The emoji logo of a resource page: a 44 square in a gradient of the colour.
class ResourceShellLogo : public QWidget
{
    Q_OBJECT
public:
    ResourceShellLogo(const QString &emoji, const QColor &color, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_emoji;
    QColor m_color;
};

// The header card of the resource pages: emoji, title, subtitle and the pills
// of the connection and of one count.
class ResourceFeatureHero : public QWidget
{
    Q_OBJECT
public:
    ResourceFeatureHero(const QString &title, const QString &subtitle, const QString &emoji, const QColor &accent,
                        QWidget *parent = nullptr);
    void set(const std::optional<ConnectionProfile> &profile, const QString &subtitle, const QString &countLabel,
             const QString &count);
    // The texts of the pills, in order.
    QStringList pillTexts() const;
    bool sideBySide() const { return m_sideBySide; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();
    QString m_emoji;
    QColor m_accent;
    IconTile *m_tile;
    AppLabel *m_title;
    AppLabel *m_subtitle;
    QWidget *m_pills;
    QStringList m_pillTexts;
    QGridLayout *m_grid;
    bool m_sideBySide = false;
    bool m_arranged = false;
};

// The toolbar card: its children one under the other, with the accent as glow.
class ResourceToolbarCard : public QWidget
{
    Q_OBJECT
public:
    ResourceToolbarCard(const QColor &accent, QWidget *parent = nullptr);
    QVBoxLayout *column() const { return m_column; }

private:
    AppCard *m_card;
    QVBoxLayout *m_column;
};

// A notice banner: an emoji tile, a bold title in the colour and a message.
class ResourceNoticeBanner : public QWidget
{
    Q_OBJECT
public:
    ResourceNoticeBanner(const QString &emoji, const QString &title, const QString &message, const QColor &color,
                         QWidget *parent = nullptr);
    void set(const QString &emoji, const QString &title, const QString &message, const QColor &color);
    QString title() const;

private:
    AppCard *m_card;
    IconTile *m_tile;
    AppLabel *m_title;
    AppLabel *m_message;
};

// "<label>: <count>" in an info badge with "📋".
StatusBadge *makeResourceResultBadge(int count, const QString &label, QWidget *parent = nullptr);
void setResourceResultBadge(StatusBadge *badge, int count, const QString &label);

// Four metric tiles: total, results, active, disabled; 4, 2 or 1 a line by width.
class ResourceMetrics : public QWidget
{
    Q_OBJECT
public:
    ResourceMetrics(const QColor &accent, QWidget *parent = nullptr);
    void set(int total, int results, int active, int disabled);
    QString valueText(int tile) const;
    static int columnsFor(int width) { return width >= 920 ? 4 : width >= 340 ? 2 : 1; }
    int columns() const { return m_columns; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange(int columns);
    QList<AppCard *> m_tiles;
    QList<AppLabel *> m_values;
    QGridLayout *m_grid;
    int m_columns = 0;
};

} // namespace corvane
