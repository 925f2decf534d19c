/*
 * Builds the small widgets that the dashboard's figures are shown in. The parts with live texts
 * create their labels once, and their setters compare before they write, so an unchanged figure
 * touches nothing. ResponsiveGrid and WidgetSlot hold parts that are replaced whole: they drop old
 * children through deleteLater, which leaves a child alive until control is back in the event
 * loop. The painted parts read the theme on every paint rather than storing their surface colours.
 */
#include "features/dashboard/ui/dashboard_widgets.h"

#include "core/presentation/display_text.h"
#include "core/presentation/router_value_text.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/status_badge.h"
#include "widgets/ui/surface_painting.h"
#include "core/theme/app_theme.h"
#include "widgets/ui/material_icon.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace corvane {

HeroPill::HeroPill(const QString &emoji, bool leftToRight, QWidget *parent)
    : QWidget(parent)
    , m_emoji(emoji)
    , m_mark(new IconTile(20, this))
    , m_text(new AppLabel(QString(), TextStyle::BodySmall, TextTone::Main, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 12, 6);
    row->setSpacing(6);
    m_mark->setEmoji(emoji, AppTheme::current().scheme.primary);
    m_mark->setGlyphScale(0.8);
    row->addWidget(m_mark);
    m_text->setWeight(QFont::Bold);
    m_text->setLeftToRight(leftToRight);
    m_text->setElided(true);
    row->addWidget(m_text);
}

void HeroPill::setText(const QString &text)
{
    if (m_text->text() != text)
        m_text->setText(text);
}

void HeroPill::setEmoji(const QString &emoji)
{
    if (emoji == m_emoji)
        return;
    m_emoji = emoji;
    m_mark->setEmoji(emoji, AppTheme::current().scheme.primary);
    m_mark->update();
}

QString HeroPill::text() const
{
    return m_text->text();
}

void HeroPill::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = AppTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Surface pill;
    pill.fill = withOpacity(theme.scheme.primary, theme.dark() ? 0.16 : 0.08);
    pill.border = withOpacity(theme.scheme.primary, 0.22);
    // Half the height gives fully round ends whatever the font makes the height: 32 px high means
    // a radius of 16.
    pill.radius = height() / 2.0;
    // The half-pixel inset puts a one-pixel outline on pixel centres, which keeps it sharp and
    // stops the widget's edge from cutting it.
    paintSurface(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), pill);
}

ProgressRing::ProgressRing(QWidget *parent)
    : QWidget(parent)
    , m_color(AppTheme::current().scheme.primary)
{
    setFixedSize(22, 22);
}

void ProgressRing::setColor(const QColor &color)
{
    if (color != m_color) {
        m_color = color;
        update();
    }
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_color, 2.4, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, counter-clockwise, so the negated start makes the
    // ring turn clockwise. The span of 270 degrees leaves a quarter open, without which no turning
    // would be seen. The inset of 3 px leaves room for half the 2.4 px pen.
    painter.drawArc(QRectF(rect()).adjusted(3, 3, -3, -3), -m_angle * 16, 270 * 16);
}

void ProgressRing::showEvent(QShowEvent *)
{
    // Zero means no timer is running. A show event can come again without a hide between, and a
    // second startTimer would then overwrite the first id, leaving that timer impossible to stop.
    if (!m_timer)
        m_timer = startTimer(50);
}

void ProgressRing::hideEvent(QHideEvent *)
{
    // Resetting the id along with the kill lets the next show start a new timer; a hidden ring
    // causes no wake-ups.
    if (m_timer)
        killTimer(std::exchange(m_timer, 0));
}

void ProgressRing::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer)
        return;
    // 24 degrees every 50 ms makes a full turn in 15 ticks, about 750 ms. The remainder keeps the
    // angle below 360: 336 + 24 becomes 0.
    m_angle = (m_angle + 24) % 360;
    update();
}

ResponsiveGrid::ResponsiveGrid(int gap, QWidget *parent)
    : QWidget(parent)
    , m_grid(new QGridLayout(this))
{
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(gap);
}

// The grid takes ownership, and tiles fill the rows in the order they were added.
void ResponsiveGrid::addTile(QWidget *tile)
{
    tile->setParent(this);
    m_tiles.append(tile);
    relayout();
}

void ResponsiveGrid::clearTiles()
{
    // The list is emptied before the loop, so m_tiles never holds a tile that is due for deletion.
    for (QWidget *tile : std::exchange(m_tiles, {})) {
        m_grid->removeWidget(tile);
        tile->deleteLater();
        // Deletion waits for the event loop, so the tile is hidden now; otherwise it would stay on
        // screen beside its successors.
        tile->hide();
    }
}

void ResponsiveGrid::setColumns(int columns)
{
    // At least one column, since relayout() divides by this number.
    columns = std::max(1, columns);
    if (columns == m_columns)
        return;
    m_columns = columns;
    relayout();
}

// Places every tile again from its index, so it serves both a new tile and a new column count.
void ResponsiveGrid::relayout()
{
    for (QWidget *tile : m_tiles)
        m_grid->removeWidget(tile);
    // QGridLayout's column count does not shrink. After going from 4 columns to 2, the last two
    // would keep their stretch and take up width while empty, so all stretches are cleared first.
    for (int c = 0; c < m_grid->columnCount(); ++c)
        m_grid->setColumnStretch(c, 0);
    // With 3 columns, tile 4 goes to row 1, column 1.
    for (int i = 0; i < m_tiles.size(); ++i)
        m_grid->addWidget(m_tiles[i], i / m_columns, i % m_columns);
    for (int c = 0; c < m_columns; ++c)
        m_grid->setColumnStretch(c, 1);
}

WidgetSlot::WidgetSlot(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
}

// The slot owns the widget it holds and schedules it for deletion here, so each call needs a
// different widget, and callers must not keep pointers to the old one. Null just empties the slot.
void WidgetSlot::setWidget(QWidget *widget)
{
    if (m_widget) {
        m_layout->removeWidget(m_widget);
        m_widget->hide();
        m_widget->deleteLater();
    }
    m_widget = widget;
    if (widget) {
        widget->setParent(this);
        m_layout->addWidget(widget);
        // setParent() hides a widget, so it has to be shown again explicitly.
        widget->show();
    }
}

InfoRow::InfoRow(const QString &label, QWidget *parent)
    : QWidget(parent)
    , m_label(new AppLabel(label, TextStyle::Body, TextTone::Secondary, this))
    , m_value(new AppLabel(QStringLiteral("-"), TextStyle::Body, TextTone::Main, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->addWidget(m_label, 1);
    m_value->setWeight(QFont::Bold);
    m_value->setLeftToRight(true);
    row->addWidget(m_value);
}

void InfoRow::setLabel(const QString &label)
{
    if (m_label->text() != label)
        m_label->setText(label);
}

void InfoRow::setValue(const QString &value)
{
    // Set left to right for figures, yet a reading ("4 أسابيع ويومين") keeps its own direction.
    const QString shown = quantityText(value);
    if (m_value->text() != shown)
        m_value->setText(shown);
}

QString InfoRow::label() const
{
    return m_label->text();
}

// Returns the text as shown, after quantityText(), which need not equal the string given to
// setValue().
QString InfoRow::value() const
{
    return m_value->text();
}

TrafficValue::TrafficValue(const QString &label, const QString &icon, QWidget *parent)
    : QWidget(parent)
    , m_value(new AppLabel(QStringLiteral("0 B"), TextStyle::Headline, TextTone::Main, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    auto *tile = new IconTile(32, this);
    tile->setIcon(icon, AppTheme::current().scheme.primary);
    tile->setFill(withOpacity(AppTheme::current().scheme.primary, 0.12));
    head->addWidget(tile);
    head->addWidget(new AppLabel(label, TextStyle::Body, TextTone::Secondary, this), 1);
    column->addLayout(head);
    m_value->setWeight(QFont::Black);
    m_value->setLeftToRight(true);
    column->addWidget(m_value);
}

void TrafficValue::setValue(const QString &value)
{
    if (m_value->text() != value)
        m_value->setText(value);
}

QString TrafficValue::value() const
{
    return m_value->text();
}

void TrafficValue::paintEvent(QPaintEvent *)
{
    const SharedColors colors = AppTheme::current().shared();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Surface tile;
    tile.fill = colors.mutedPanel;
    tile.border = colors.outline;
    tile.radius = 16;
    paintSurface(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), tile);
}

// The session and the width are read only here, so a change in either needs a new tile.
RecentSessionTile::RecentSessionTile(const DashboardRecentSession &session, bool wide, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("recentSession"));
    const AppTheme &theme = AppTheme::current();
    const QColor color = session.active ? QColor::fromRgba(0xFF22C55E) : theme.scheme.outline;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *tile = new IconTile(40, this);
    tile->setIcon(session.active ? QStringLiteral("wifi") : QStringLiteral("history"), color);
    tile->setFill(withOpacity(color, 0.14));
    row->addWidget(tile, 0, Qt::AlignTop);
    // Made without a parent because the widget already has its layout; addLayout() in either
    // branch below hands it to the row.
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *user = new AppLabel(displayText(session.user), TextStyle::Body, TextTone::Main, this);
    user->setWeight(QFont::Bold);
    user->setLeftToRight(true);
    user->setElided(true);
    texts->addWidget(user);
    auto *detail = new AppLabel(routerValueText(QStringLiteral("started"), session.started) + QStringLiteral(" • ") +
                                    session.download,
                                TextStyle::BodySmall, TextTone::Secondary, this);
    detail->setLeftToRight(true);
    // Wide tiles keep the detail on one line, cut short if needed; narrow ones let it wrap to at
    // most two.
    if (wide) {
        detail->setElided(true);
    } else {
        detail->setWordWrap(true);
        detail->setMaxLines(2);
    }
    texts->addWidget(detail);
    auto *badge =
        session.active
            ? new StatusBadge(QStringLiteral("نشطة"), AppStatusTone::success, QStringLiteral("wifi"), {}, this)
            : new StatusBadge(QStringLiteral("منتهية"), AppStatusTone::neutral, QStringLiteral("history"), {}, this);
    badge->setObjectName(QStringLiteral("sessionBadge"));
    // Wide tiles put the badge at the row's end, so the texts must be added before it. In narrow
    // ones it goes under the detail, leaving the texts the full remaining width.
    if (wide) {
        row->addLayout(texts, 1);
        row->addWidget(badge, 0, Qt::AlignVCenter);
    } else {
        texts->addWidget(badge, 0, Qt::AlignLeft);
        row->addLayout(texts, 1);
    }
}

} // namespace corvane
