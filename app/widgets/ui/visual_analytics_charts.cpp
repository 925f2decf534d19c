/*
 * Draws a donut, a legend of pills, a list of horizontal bars and a two-part balance bar with
 * plain QPainter and child widgets. The visual_analytics helpers supply the geometry, fractions
 * and weights, and the code here turns them into pixels. The donut keeps its slices and works out
 * its arcs again on each paint, while the other three build their children once in the constructor
 * and have no way to change them afterwards. Two local pieces are shared: a legend entry serves
 * both the legend and the balance bar, and one bar widget serves both the list and the balance
 * bar. Bars follow the layout direction, so in a right-to-left page they fill from the right.
 */
#include "widgets/ui/visual_analytics_charts.h"

#include "core/theme/app_theme.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/flow_layout.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace corvane {

namespace {

// A quarter turn, pi/2, gives 90. The donut multiplies the result by 16, because QPainter::drawArc
// takes sixteenths of a degree.
double degrees(double radians)
{
    return radians * 180.0 / std::numbers::pi;
}

// A dot, the label and the value text, as one legend entry.
QWidget *legendEntry(const QString &label, const QString &valueText, const QColor &color, QWidget *parent, bool pill,
                     bool compact)
{
    // Local classes cannot carry Q_OBJECT, so these two just override painting and declare no
    // signals, slots or properties.
    class Entry : public QWidget
    {
    public:
        Entry(QColor color, bool pill, QWidget *parent)
            : QWidget(parent)
            , m_color(color)
            , m_pill(pill)
        {}

    protected:
        void paintEvent(QPaintEvent *) override
        {
            // Without the pill the entry paints nothing itself; the dot and labels, being child
            // widgets, still show.
            if (!m_pill)
                return;
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(withOpacity(m_color, 0.24), 1));
            painter.setBrush(withOpacity(m_color, 0.08));
            // The half-pixel inset centres the 1-pixel outline inside the widget. On the bare
            // rectangle, half of the line would fall outside and be clipped.
            const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        }

    private:
        QColor m_color;
        bool m_pill;
    };
    class Dot : public QWidget
    {
    public:
        Dot(QColor color, QWidget *parent)
            : QWidget(parent)
            , m_color(color)
        {
            setFixedSize(9, 9);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_color);
            painter.drawEllipse(QRectF(rect()));
        }

    private:
        QColor m_color;
    };
    auto *entry = new Entry(color, pill, parent);
    auto *row = new QHBoxLayout(entry);
    row->setSpacing(6);
    // Padding leaves room for the pill's outline and round ends: 10 by 7 pixels, or 8 by 5 when
    // compact. Without a pill it is zero, and `compact` then has no effect.
    row->setContentsMargins(pill ? (compact ? 8 : 10) : 0, pill ? (compact ? 5 : 7) : 0, pill ? (compact ? 8 : 10) : 0,
                            pill ? (compact ? 5 : 7) : 0);
    row->addWidget(new Dot(color, entry));
    row->addWidget(new AppLabel(label, TextStyle::BodySmall, TextTone::Main, entry));
    // Index 1 is the label because the dot was added first. The cast is unchecked, so a widget
    // inserted ahead of the label must move this index too.
    static_cast<AppLabel *>(row->itemAt(1)->widget())->setWeight(QFont::Bold);
    auto *value = new AppLabel(valueText, TextStyle::BodySmall, TextTone::Main, entry);
    value->setWeight(QFont::Black);
    value->setLeftToRight(true);
    row->addWidget(value);
    return entry;
}

// A rounded bar with two ways of reading `parts`. With `fraction` set, the first part is a fill
// from 0 to 1 over the track; otherwise the parts are weights that share the full width. The
// fields are public and setting them does not repaint, so the creator fills them in before the bar
// is first shown.
class BarTrack : public QWidget
{
public:
    BarTrack(int height, QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(height);
    }
    // Parts from the start side: weight and colour; no parts paints the plain track.
    QList<QPair<double, QColor>> parts;
    QColor track;
    bool fraction = false; // parts[0].first is a 0..1 fill over the track

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        const qreal radius = r.height() / 2;
        QPainterPath shape;
        shape.addRoundedRect(r, radius, radius);
        // The clip gives the bar its round ends. The weighted parts below are plain rectangles,
        // and without it the outer two would show square corners.
        painter.setClipPath(shape);
        painter.fillRect(r, track);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        if (fraction) {
            if (!parts.isEmpty() && parts[0].first > 0) {
                // A fraction of 0.25 on a 200-pixel bar is 50 pixels wide. It starts at x = 0 left
                // to right and at x = 150 right to left. The fill has its own rounded path, so its
                // moving end is round as well.
                const qreal w = r.width() * parts[0].first;
                QPainterPath fill;
                fill.addRoundedRect(QRectF(rtl ? r.right() - w : r.left(), r.top(), w, r.height()), radius, radius);
                painter.fillPath(fill, parts[0].second);
            }
            return;
        }
        double sum = 0;
        for (const auto &part : parts)
            sum += part.first;
        qreal x = rtl ? r.right() : r.left();
        for (const auto &part : parts) {
            // Weights need not add up to 1, since each is divided by the sum: 3 and 1 over 200
            // pixels give 150 and 50. A sum of zero gives zero widths instead of a division by
            // zero.
            const qreal w = sum > 0 ? r.width() * part.first / sum : 0;
            painter.fillRect(QRectF(rtl ? x - w : x, r.top(), w, r.height()), part.second);
            // `x` is the edge where the next part begins. Right to left it moves down from the
            // right edge, so the first part stays on the start side.
            x = rtl ? x - w : x + w;
        }
    }
};

} // namespace

// The text parameters are moved into the members, so the body must read the members and not the
// emptied parameters. The accessible name joins the caption, the value and a "label: value" piece
// for each slice, because a painted chart holds no text that a screen reader could find.
VisualAnalyticsDonut::VisualAnalyticsDonut(QList<VisualAnalyticsSlice> slices, QString centerValue,
                                           QString centerCaption, int height, QWidget *parent)
    : QWidget(parent)
    , m_slices(std::move(slices))
    , m_value(std::move(centerValue))
    , m_caption(std::move(centerCaption))
{
    setFixedHeight(height);
    QStringList parts{m_caption, m_value};
    for (const auto &slice : m_slices)
        parts << slice.label + QStringLiteral(": ") + slice.valueText;
    setAccessibleName(parts.join(QStringLiteral("، ")));
}

// The colour is also the switch: a valid one turns the dashboard look on, and an invalid QColor
// returns to the ordinary ring.
void VisualAnalyticsDonut::setDashboardLook(const QColor &surface)
{
    m_surface = surface;
    update();
}

// The largest centred square that fits. A 300 by 220 widget gives a side of 220 at x = 40, y = 0.
QRectF VisualAnalyticsDonut::chartSquare() const
{
    const qreal side = std::min(width(), height());
    return QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side);
}

void VisualAnalyticsDonut::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = AppTheme::current();
    const SharedColors colors = theme.shared();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square = chartSquare();
    const bool dashboard = dashboardLook();
    const auto ring = dashboard ? visual_analytics::dashboardDonutRing(square.width(), square.height())
                                : visual_analytics::donutRing(square.width(), square.height());
    const QPointF centre = square.center();
    // The pen is centred on the arc's path, so `radius` runs to the middle of the stroke and the
    // ring reaches half a stroke width to either side.
    const QRectF arcRect(centre.x() - ring.radius, centre.y() - ring.radius, 2 * ring.radius, 2 * ring.radius);
    QPen track(dashboard ? QColor::fromRgba(0xFFE6EAF0) : withOpacity(colors.outline, 0.55), ring.strokeWidth,
               Qt::SolidLine, Qt::RoundCap);
    painter.setPen(track);
    // Starts at 12 o'clock and goes a full turn clockwise, which is negative in Qt. The slices are
    // painted over this track, so it shows wherever they leave a gap.
    painter.drawArc(arcRect, 90 * 16, -360 * 16);
    for (const auto &arc : visual_analytics::donutArcs(m_slices)) {
        // Flat caps end each slice exactly at its angle; round ones would run over into the
        // neighbouring slice.
        QPen pen(arc.color, ring.strokeWidth, Qt::SolidLine, Qt::FlatCap);
        painter.setPen(pen);
        // Qt counts counter-clockwise from 3 o'clock; ours grow clockwise.
        painter.drawArc(arcRect, int(std::lround(-degrees(arc.start) * 16)),
                        int(std::lround(-degrees(arc.sweep) * 16)));
    }
    if (dashboard) {
        // The disc stops one pixel short of the ring's inner edge, so painting it last does not
        // cover the slices. A radius of 80 with a stroke of 20 gives 80 - 10 - 1 = 69.
        const qreal inner = ring.radius - ring.strokeWidth / 2 - 1;
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_surface);
        painter.drawEllipse(centre, inner, inner);
    }
    // The centre column: value (left to right), caption, and the no-activity note.
    const qreal maxWidth = square.width() * 0.54;
    const QFont valueFont = fontFor(TextStyle::TitleLarge, QFont::Black);
    const QFont captionFont = fontFor(TextStyle::BodySmall);
    const QFontMetrics vm(valueFont);
    const QFontMetrics cm(captionFont);
    // The caption is measured with the same width and wrapping it is drawn with. A longer caption
    // can measure taller than the rectangle passed in, hence the cap at two lines below.
    const QRect captionBounds = cm.boundingRect(QRect(0, 0, int(maxWidth), cm.lineSpacing() * 2),
                                                Qt::TextWordWrap | Qt::AlignHCenter, m_caption);
    const int captionHeight = std::min(captionBounds.height(), cm.lineSpacing() * 2);
    const bool none = showsNoActivity();
    // The height of the whole text block, gaps included, so that it can be centred as one. The
    // gaps of 2 and 4 must match the steps added to `y` below, or the block drifts off centre.
    const int total = vm.height() + 2 + captionHeight + (none ? 4 + cm.height() : 0);
    qreal y = centre.y() - total / 2.0;
    painter.setPen(theme.mainText);
    painter.setFont(valueFont);
    painter.setLayoutDirection(Qt::LeftToRight);
    painter.drawText(QRectF(centre.x() - maxWidth / 2, y, maxWidth, vm.height()), Qt::AlignCenter,
                     vm.elidedText(m_value, Qt::ElideRight, int(maxWidth)));
    y += vm.height() + 2;
    // Puts back the widget's own direction after the value was drawn left to right, so the caption
    // follows the page.
    painter.setLayoutDirection(layoutDirection());
    painter.setFont(captionFont);
    painter.setPen(theme.secondaryText);
    painter.drawText(QRectF(centre.x() - maxWidth / 2, y, maxWidth, captionHeight),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_caption);
    y += captionHeight;
    if (none) {
        y += 4;
        painter.setPen(colors.faintText);
        painter.drawText(QRectF(centre.x() - maxWidth / 2, y, maxWidth, cm.height()), Qt::AlignCenter,
                         QStringLiteral("لا توجد حركة"));
    }
}

// The slices are read here and not kept; new values need a new legend.
VisualAnalyticsLegend::VisualAnalyticsLegend(const QList<VisualAnalyticsSlice> &slices, bool compact, QWidget *parent)
    : QWidget(parent)
{
    auto *flow = new FlowLayout(this, 12, 8);
    for (const auto &slice : slices)
        flow->addWidget(legendEntry(slice.label, slice.valueText, slice.color, this, true, compact));
}

VisualAnalyticsBarList::VisualAnalyticsBarList(const QList<VisualAnalyticsBarItem> &items, const QString &emptyText,
                                               int maxItems, QWidget *parent)
    : QWidget(parent)
{
    const SharedColors colors = AppTheme::current().shared();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // One fraction per bar to show. The loop below uses the same index for `fractions` and
    // `items`, so both must stay in the same order.
    const QList<double> fractions = visual_analytics::barFractions(items, maxItems);
    m_shown = int(fractions.size());
    if (fractions.isEmpty()) {
        class EmptyPanel : public QWidget
        {
        public:
            using QWidget::QWidget;

        protected:
            void paintEvent(QPaintEvent *) override
            {
                const SharedColors c = AppTheme::current().shared();
                QPainter painter(this);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(QPen(c.outline, 1));
                painter.setBrush(c.mutedPanel);
                painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
            }
        };
        auto *panel = new EmptyPanel(this);
        panel->setObjectName(QStringLiteral("emptyPanel"));
        auto *inner = new QVBoxLayout(panel);
        inner->setContentsMargins(16, 16, 16, 16);
        auto *text = new AppLabel(emptyText, TextStyle::BodySmall, TextTone::Secondary, panel);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        inner->addWidget(text);
        column->addWidget(panel);
        // Leaves the shown count at 0, with the panel as the column's single widget.
        return;
    }
    for (int i = 0; i < m_shown; ++i) {
        const auto &item = items[i];
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *label = new AppLabel(item.label, TextStyle::Body, TextTone::Main, this);
        label->setWeight(QFont::ExtraBold);
        label->setElided(true);
        row->addWidget(label, 1);
        auto *value = new AppLabel(item.valueText, TextStyle::BodySmall, TextTone::Main, this);
        value->setWeight(QFont::Black);
        // An amount ("9.00 OMR") reads left to right; counts in words
        // ("2 متبقي • 6 مباع صافي") in the page's direction.
        value->setLeftToRight(!item.valueText.isRightToLeft());
        row->addWidget(value);
        column->addLayout(row);
        column->addSpacing(6);
        auto *bar = new BarTrack(10, this);
        // The bar class is private to this file, so outside code can look a bar up by this object
        // name.
        bar->setObjectName(QStringLiteral("bar"));
        bar->track = withOpacity(colors.outline, 0.42);
        bar->fraction = true;
        bar->parts = {{fractions[i], item.color}};
        column->addWidget(bar);
        column->addSpacing(12);
    }
}

VisualAnalyticsBalanceBar::VisualAnalyticsBalanceBar(double received, double remaining, const QString &receivedText,
                                                     const QString &remainingText, const QColor &receivedColor,
                                                     const QColor &remainingColor, QWidget *parent)
    : QWidget(parent)
    , m_split(visual_analytics::balanceSplit(received, remaining))
{
    const SharedColors colors = AppTheme::current().shared();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *bar = new BarTrack(16, this);
    bar->setObjectName(QStringLiteral("balance"));
    bar->track = withOpacity(colors.outline, 0.46);
    if (!m_split.empty) {
        // The parts share the full width between them, so no track is needed behind them. An empty
        // split keeps the grey track and adds no parts.
        bar->track = Qt::transparent;
        // A side with zero weight is left out. Weights of 3 and 1 on a 240-pixel bar paint 180 and
        // 60 pixels, received first from the start side.
        if (m_split.receivedWeight)
            bar->parts.append({double(m_split.receivedWeight), receivedColor});
        if (m_split.remainingWeight)
            bar->parts.append({double(m_split.remainingWeight), remainingColor});
    }
    column->addWidget(bar);
    // The legend is built for an empty split too, so both amounts can still be read under a plain
    // track.
    auto *legend = new QWidget(this);
    auto *flow = new FlowLayout(legend, 16, 8);
    flow->addWidget(legendEntry(QStringLiteral("المستلم"), receivedText, receivedColor, legend, false, false));
    flow->addWidget(legendEntry(QStringLiteral("المتبقي"), remainingText, remainingColor, legend, false, false));
    column->addWidget(legend);
}

} // namespace corvane
