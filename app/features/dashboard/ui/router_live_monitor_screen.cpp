/*
 * Draws the live state of a router: connection, headline figures, traffic, resources, active
 * sessions and, in live mode, recent changes. The constructor builds the whole widget tree once
 * and keeps pointers to it in Parts. The view follower then drives it: ordinary changes are
 * gathered into one render() per event loop turn, while a move to another view renders at once.
 * render() first decides between loading page and content and only then calls the per-panel
 * methods, which read the view without testing it for null. Those methods update widgets in place,
 * rebuild the row lists only when they differ, and leave the layout to applyWidth().
 */
#include "features/dashboard/ui/router_live_monitor_screen.h"

#include "core/app_controller.h"
#include "core/detached_task.h"
#include "core/presentation/display_text.h"
#include "core/presentation/router_value_text.h"
#include "core/providers/providers.h"
#include "core/providers/router_providers.h"
#include "core/theme/app_theme.h"
#include "features/dashboard/router_live_monitor_presentation.h"
#include "features/dashboard/ui/dashboard_widgets.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/loading_view.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/notice.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/surface_painting.h"
#include "core/presentation/byte_size_text.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

namespace corvane {

using namespace live_monitor_format;

namespace {

// Reads the different spellings of true. A real boolean false becomes an empty text and fails the
// comparison; "Yes", "TRUE" and the number 1 pass, while 2, an empty text and a missing value do
// not.
bool yes(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    const QString text = value.typeId() == QMetaType::Bool ? (value.toBool() ? QStringLiteral("true") : QString())
                                                           : value.toString().toLower();
    return text == QLatin1String("true") || text == QLatin1String("yes") || text == QLatin1String("1");
}

// Only a missing or null value becomes a dash; a value that is present but empty is returned as
// the empty text.
QString textOrDash(const QVariantMap &row, const QString &key)
{
    const QVariant value = row.value(key);
    return value.isValid() && !value.isNull() ? value.toString() : QStringLiteral("-");
}

// Refused logins and certificate failures share the error colour. States without a case of their
// own fall to the amber default, so a newly added state is drawn in amber until it gets a case.
QColor stateColor(RouterApiConnectionState state)
{
    const AppTheme &theme = AppTheme::current();
    switch (state) {
    case RouterApiConnectionState::disconnected: return QColor(Qt::gray);
    case RouterApiConnectionState::ready: return QColor::fromRgba(0xFF22C55E);
    case RouterApiConnectionState::degraded: return QColor::fromRgba(0xFFFFC107);
    case RouterApiConnectionState::authenticationFailed:
    case RouterApiConnectionState::certificateFailed: return theme.scheme.error;
    default: return QColor::fromRgba(0xFFF59E0B);
    }
}

// A pill on the connection panel: an icon (or a filled dot) and a text, in white.
class ConnectionBadge : public QWidget
{
public:
    ConnectionBadge(QWidget *parent)
        : QWidget(parent)
        , m_icon(new QLabel(this))
        , m_text(new AppLabel(QString(), TextStyle::Label, TextTone::Fixed, this))
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 5, 12, 5);
        row->setSpacing(6);
        row->addWidget(m_icon);
        m_text->setFixedColor(Qt::white);
        m_text->setWeight(QFont::Bold);
        row->addWidget(m_text);
    }
    // The text is set on each call, but the picture is drawn again only when the icon or the
    // colour differs from the last one.
    void set(const QString &text, const QString &icon, const QColor &color)
    {
        m_text->setText(text);
        // m_drawn is needed for the first call: an empty icon name and an invalid colour equal the
        // members' initial values, and without the flag such a badge would never get its picture.
        if (m_drawn && icon == m_iconName && color == m_color)
            return;
        m_drawn = true;
        m_iconName = icon;
        m_color = color;
        // Without an icon name the badge shows a dot in the given colour, 10 wide in a 12 pixel
        // picture so that its smoothed edge is not cut. With an icon name the colour plays no part
        // in the drawing, as the icon is painted white.
        if (icon.isEmpty()) {
            QPixmap dot(12, 12);
            dot.fill(Qt::transparent);
            QPainter painter(&dot);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(QRectF(1, 1, 10, 10));
            m_icon->setPixmap(dot);
        } else {
            m_icon->setPixmap(materialIcon(icon, Qt::white, 16).pixmap(16, 16));
        }
    }
    QString text() const { return m_text->text(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255, 70), 1));
        painter.setBrush(QColor(255, 255, 255, 36));
        // The border is one pixel wide and centred on the outline, so the shape is moved in by
        // half a pixel; otherwise half of the line would fall outside the widget. Rounding by half
        // the height makes the ends full half circles.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }

private:
    QLabel *m_icon;
    AppLabel *m_text;
    QString m_iconName;
    QColor m_color;
    bool m_drawn = false;
};

// A flat box tinted with the theme's primary colour, painted as one surface
// under its children (a style sheet's background would reach each label too).
class TintBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        paintSurface(this, Surface{withOpacity(AppTheme::current().scheme.primary, 0.08), QColor(), 14});
    }
};

// One value of the connection panel's status grid, in white.
class StatusItem : public QWidget
{
public:
    StatusItem(const QString &label, bool ltr, QWidget *parent)
        : QWidget(parent)
        , m_value(new AppLabel(QStringLiteral("-"), TextStyle::TitleSmall, TextTone::Fixed, this))
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 8, 12, 8);
        column->setSpacing(2);
        auto *caption = new AppLabel(label, TextStyle::Label, TextTone::Fixed, this);
        caption->setFixedColor(QColor(255, 255, 255, 200));
        column->addWidget(caption);
        m_value->setFixedColor(Qt::white);
        m_value->setWeight(QFont::Bold);
        m_value->setLeftToRight(ltr);
        m_value->setElided(true);
        column->addWidget(m_value);
    }
    void setValue(const QString &value)
    {
        // Skips setText() for an unchanged value, since render() calls this on each pass and
        // setting a text can cause a new layout and repaint.
        if (m_value->text() != value)
            m_value->setText(value);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 30));
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
    }

private:
    AppLabel *m_value;
};

// A headline figure: the emoji on a tinted square, the label, the value.
class LiveMetric : public AppCard
{
public:
    LiveMetric(const QString &label, const QString &emoji, QWidget *parent)
        : AppCard(parent, QMargins(16, 14, 16, 14))
        , m_value(new AppLabel(QStringLiteral("0"), TextStyle::TitleLarge, TextTone::Main, this))
    {
        setMinimumHeight(118);
        auto *tile = new IconTile(36, this);
        tile->setEmoji(emoji, AppTheme::current().scheme.primary);
        tile->setFill(withOpacity(AppTheme::current().scheme.primary, 0.12));
        body()->addWidget(tile, 0, Qt::AlignLeading);
        auto *caption = new AppLabel(label, TextStyle::BodySmall, TextTone::Secondary, this);
        caption->setWordWrap(true);
        caption->setMaxLines(2);
        body()->addWidget(caption);
        m_value->setWeight(QFont::Black);
        // Figures and units read left to right even though the page around them runs right to
        // left.
        m_value->setLeftToRight(true);
        m_value->setElided(true);
        body()->addWidget(m_value);
    }
    void setValue(const QString &value)
    {
        if (m_value->text() != value)
            m_value->setText(value);
    }
    QString value() const { return m_value->text(); }

private:
    AppLabel *m_value;
};

// A panel card: tinted icon, title, subtitle, optional count pill, and the body.
class PanelCard : public AppCard
{
public:
    // The count pill is created only when asked for. Without it m_count stays null, and setCount()
    // and countText() allow for that.
    PanelCard(const QString &icon, const QString &title, const QString &subtitle, bool withCount, QWidget *parent)
        : AppCard(parent)
    {
        const QColor primary = AppTheme::current().scheme.primary;
        auto *head = new QHBoxLayout;
        head->setSpacing(12);
        auto *tile = new IconTile(40, this);
        tile->setIcon(icon, primary);
        tile->setFill(withOpacity(primary, 0.12));
        head->addWidget(tile, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_title = new AppLabel(title, TextStyle::Title, TextTone::Main, this);
        m_title->setWeight(QFont::Bold);
        m_subtitle = new AppLabel(subtitle, TextStyle::BodySmall, TextTone::Secondary, this);
        m_subtitle->setWordWrap(true);
        m_subtitle->setMaxLines(2);
        texts->addWidget(m_title);
        texts->addWidget(m_subtitle);
        head->addLayout(texts, 1);
        if (withCount) {
            m_count = new AppLabel(QStringLiteral("0"), TextStyle::Label, TextTone::Main, this);
            m_count->setObjectName(QStringLiteral("countBadge"));
            m_count->setLeftToRight(true);
            m_count->setWeight(QFont::Black);
            // The colour is written with its alpha part first (#AARRGGBB), a form Qt style sheets
            // accept, so the tint stays translucent over the card.
            m_count->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 11px; padding: 2px 10px; }")
                                       .arg(withOpacity(primary, 0.14).name(QColor::HexArgb)));
            head->addWidget(m_count, 0, Qt::AlignTop);
        }
        body()->addLayout(head);
        // Callers append their own widgets to body() after this gap, so the heading always stays
        // first.
        body()->addSpacing(12);
    }
    void setHeading(const QString &title, const QString &subtitle)
    {
        m_title->setText(title);
        m_subtitle->setText(subtitle);
    }
    // Does nothing on a panel built without a count pill.
    void setCount(int count)
    {
        if (m_count)
            m_count->setText(QString::number(count));
    }
    QString countText() const { return m_count ? m_count->text() : QString(); }
    QString titleText() const { return m_title->text(); }

private:
    AppLabel *m_title;
    AppLabel *m_subtitle;
    AppLabel *m_count = nullptr;
};

// A progress bar 8 high with its label and text above.
class ProgressResource : public QWidget
{
public:
    // The labels are child widgets, but the bar is painted by this widget itself in the strip its
    // layout leaves free at the bottom. The margin of 14 and the spacing of 8 below must therefore
    // match the numbers in paintEvent().
    ProgressResource(const QString &label, QWidget *parent)
        : QWidget(parent)
        , m_text(new AppLabel(QString(), TextStyle::BodySmall, TextTone::Main, this))
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 4, 0, 14);
        column->setSpacing(6);
        auto *row = new QHBoxLayout;
        row->addWidget(new AppLabel(label, TextStyle::BodySmall, TextTone::Secondary, this), 1);
        m_text->setWeight(QFont::Bold);
        m_text->setLeftToRight(true);
        row->addWidget(m_text);
        column->addLayout(row);
        column->addSpacing(8);
    }
    void set(const QString &text, double fill)
    {
        m_text->setText(text);
        // qFuzzyCompare() works relative to its operands and is of no use near zero: 0 and 1e-13
        // would count as different. Adding 1 to both sides compares them on a scale where such a
        // difference vanishes.
        if (!qFuzzyCompare(fill + 1, m_fill + 1)) {
            m_fill = fill;
            update();
        }
    }
    double fill() const { return m_fill; }
    QString text() const { return m_text->text(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The track ends 14 above the bottom edge and is 8 high: in a widget 50 high it runs from
        // 28 to 36.
        const QRectF track(0, height() - 14 - 8, width(), 8);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(theme.scheme.primary, 0.12));
        painter.drawRoundedRect(track, 4, 4);
        // The fill is expected between 0 and 1 and is not limited here, so a larger value would
        // paint past the track. At 0 only the empty track is seen.
        if (m_fill > 0) {
            const qreal w = track.width() * m_fill;
            const bool rtl = layoutDirection() == Qt::RightToLeft;
            painter.setBrush(theme.scheme.primary);
            // In a right-to-left layout the bar grows from the right edge: with a width of 200 and
            // a fill of 0.25 it is 50 wide and starts at 150.
            painter.drawRoundedRect(QRectF(rtl ? track.right() - w : track.left(), track.top(), w, 8), 4, 4);
        }
    }

private:
    AppLabel *m_text;
    double m_fill = 0;
};

// The box is returned without a parent, so the caller has to hand it to a container; the session
// and event panels put it in their WidgetSlot in place of the rows.
QWidget *emptyPanelMessage(const QString &emoji, const QString &text)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("emptyPanelMessage"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 18, 0, 18);
    auto *mark = new IconTile(44, box);
    mark->setEmoji(emoji, AppTheme::current().secondaryText);
    column->addWidget(mark, 0, Qt::AlignHCenter);
    auto *label = new AppLabel(text, TextStyle::Body, TextTone::Secondary, box);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    column->addWidget(label);
    return box;
}

// A value with a small icon, left to right.
QWidget *technicalValue(const QString &icon, const QString &text, QWidget *parent)
{
    // The box lays its contents out in a row of its own and has no margins, so the gaps between
    // several values come only from the FlowLayout that holds them.
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto *mark = new QLabel(box);
    mark->setPixmap(materialIcon(icon, AppTheme::current().faintText, 14).pixmap(14, 14));
    row->addWidget(mark);
    auto *label = new AppLabel(text, TextStyle::Label, TextTone::Secondary, box);
    label->setLeftToRight(true);
    row->addWidget(label);
    return box;
}

// Two panels side by side from 900 wide (weights a : b), else stacked.
QBoxLayout *pairLayout(QWidget *first, int a, QWidget *second, int b)
{
    // The layout has no parent yet; the caller takes it into the page's column. The direction is
    // only a first value, which applyWidth() changes to follow the width.
    auto *pair = new QBoxLayout(QBoxLayout::LeftToRight);
    pair->setSpacing(16);
    // Aligning to the top lets each panel keep its own height; otherwise the shorter one would be
    // stretched to match its neighbour.
    pair->addWidget(first, a, Qt::AlignTop);
    pair->addWidget(second, b, Qt::AlignTop);
    return pair;
}

} // namespace

// ---- traffic chart ----

TrafficChart::TrafficChart(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(165);
    setObjectName(QStringLiteral("trafficChart"));
}

// Compares the address of the lists' data instead of their elements, so an unchanged list costs
// nothing however long it is. This works because Qt lists share their data until one of them is
// written to: a writer of the other list then gets a new block and so a new address.
void TrafficChart::setSamples(const QList<RouterTrafficSample> &samples, const QColor &download, const QColor &upload)
{
    // Repaints only for another list or other colours.
    if (samples.constData() == m_samples.constData() && samples.size() == m_samples.size() && download == m_download &&
        upload == m_upload)
        return;
    // This copy shares the data with the caller's list and keeps the block alive. That is what
    // makes the address test above reliable, because a new list cannot be given the address of the
    // one still held here.
    m_samples = samples;
    m_download = download;
    m_upload = upload;
    update();
}

// The highest rate of either direction, and at least 1. The lower bound prevents a division by
// zero for an empty or idle series; with all rates at 0 the lines lie on the bottom edge.
double TrafficChart::scale() const
{
    double s = 1;
    for (const RouterTrafficSample &sample : m_samples)
        s = std::max({s, sample.downloadBytesPerSecond, sample.uploadBytesPerSecond});
    return s;
}

void TrafficChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal h = height();
    painter.setPen(QPen(withOpacity(AppTheme::current().scheme.outlineVariant, 0.55), 1));
    // The guides sit at fixed quarters of the height. As the scale follows the highest sample, the
    // rate a guide stands for changes with the data.
    for (const qreal f : {0.25, 0.5, 0.75})
        painter.drawLine(QPointF(0, h * f), QPointF(w, h * f));
    const int n = int(m_samples.size());
    // A line needs two points, and the horizontal step divides by n - 1, which would be zero for
    // one sample. Until then only the guides are shown.
    if (n < 2)
        return;
    // Worked out once and used for both lines, so download and upload can be compared by height:
    // with peaks of 4000 and 1000 the second reaches a quarter of the chart.
    const double s = scale();
    // Oldest at the start of the reading direction.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const auto line = [&](auto rateOf, const QColor &color) {
        QPainterPath path;
        for (int i = 0; i < n; ++i) {
            // Spreads the samples evenly from edge to edge: four samples on a width of 300 fall at
            // 0, 100, 200 and 300, and a right-to-left layout mirrors them to 300, 200, 100 and 0.
            qreal x = w * i / (n - 1);
            if (rtl)
                x = w - x;
            // Painting coordinates grow downwards, so the share of the scale is taken off the
            // height: the peak lies at 0, a rate of zero at the bottom edge.
            const QPointF point(x, h - rateOf(m_samples[i]) / s * h);
            if (i == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        painter.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    };
    // Download is drawn first, so the upload line lies on top where the two cross.
    line([](const RouterTrafficSample &x) { return x.downloadBytesPerSecond; }, m_download);
    line([](const RouterTrafficSample &x) { return x.uploadBytesPerSecond; }, m_upload);
}

// ---- screen ----

struct RouterLiveMonitorScreen::Parts
{
    // Chosen once in the constructor from the profile of that moment. Its isLive flag decides
    // which second panel is built, so one of `events` and `mode` stays null for the life of the
    // page.
    RouterLiveMonitorPresentation presentation;
    // The widget pointers here do not own anything: Qt's parent widgets delete them. Parts itself
    // holds only values.
    QToolButton *refresh = nullptr;
    ProgressRing *refreshRing = nullptr;
    QWidget *refreshAction = nullptr;
    QStackedWidget *pages = nullptr;
    LoadingView *loading = nullptr;
    QScrollArea *scroll = nullptr;
    QVBoxLayout *column = nullptr;

    AppCard *connection = nullptr;
    QBoxLayout *connectionTop = nullptr;
    AppLabel *transport = nullptr;
    AppLabel *endpoint = nullptr;
    ConnectionBadge *stateBadge = nullptr;
    ConnectionBadge *modeBadge = nullptr;
    ConnectionBadge *changesBadge = nullptr;
    ResponsiveGrid *statusGrid = nullptr;
    StatusItem *stateItem = nullptr;
    StatusItem *updatedItem = nullptr;
    StatusItem *durationItem = nullptr;

    Notice *banner = nullptr;
    ResponsiveGrid *metrics = nullptr;
    LiveMetric *sessionsMetric = nullptr;
    LiveMetric *usersMetric = nullptr;
    LiveMetric *profilesMetric = nullptr;
    LiveMetric *cpuMetric = nullptr;

    QBoxLayout *pair1 = nullptr;
    QBoxLayout *pair2 = nullptr;
    PanelCard *traffic = nullptr;
    QBoxLayout *rates = nullptr;
    TrafficValue *downloadRate = nullptr;
    TrafficValue *uploadRate = nullptr;
    TrafficChart *chart = nullptr;
    AppLabel *totals = nullptr;
    QLabel *downloadDot = nullptr;
    QLabel *uploadDot = nullptr;

    PanelCard *resources = nullptr;
    InfoRow *model = nullptr;
    InfoRow *version = nullptr;
    InfoRow *uptime = nullptr;
    ProgressResource *cpuBar = nullptr;
    ProgressResource *memoryBar = nullptr;

    PanelCard *sessions = nullptr;
    WidgetSlot *sessionRows = nullptr;
    // The rows drawn last: a refresh that brings the same rows draws nothing.
    QList<QVariantMap> shownSessions;
    // Tells "nothing drawn yet" from "drawn with no rows". Both leave shownSessions empty, and
    // without the flag the first empty result would look unchanged and its message would not
    // appear.
    bool sessionsShown = false;

    PanelCard *events = nullptr;
    WidgetSlot *eventRows = nullptr;
    const RouterLiveEventRecord *shownEvents = nullptr;
    // An empty list can have a null data pointer, the same as the initial shownEvents. The flag
    // makes sure that the waiting message is still drawn the first time.
    bool eventsShown = false;
    PanelCard *mode = nullptr;
    AppLabel *modeLabel = nullptr;
    AppLabel *modeDetail = nullptr;
};

// The follower is given a name that includes this object's address in hexadecimal, so that two
// monitor pages open at the same time do not share one. The rest builds the widgets, most of them
// with placeholder values that render() replaces.
RouterLiveMonitorScreen::RouterLiveMonitorScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_live(container, QStringLiteral("live-monitor-") + QString::number(quintptr(this), 16))
    , m_parts(std::make_unique<Parts>())
{
    setObjectName(QStringLiteral("RouterLiveMonitorScreen"));
    setLayoutDirection(Qt::RightToLeft);
    Parts &p = *m_parts;
    // A reconnect (also to the same router) brings a new live view: the page moves to it.
    connect(&m_live, &RouterLiveViewFollower::changed, this, &RouterLiveMonitorScreen::scheduleRender);
    // A move renders directly and not through scheduleRender(): the panels should not go on
    // showing the previous view's values until the next event loop turn.
    connect(&m_live, &RouterLiveViewFollower::moved, this, &RouterLiveMonitorScreen::render);
    const std::shared_ptr<AppController> app = container.tryRead(appControllerProvider);
    // Without a controller or a profile the labels come from a default-constructed profile, so the
    // page can still be built.
    if (app && app->profile())
        p.presentation = routerLiveMonitorPresentationFor(*app->profile());
    else
        p.presentation = routerLiveMonitorPresentationFor(ConnectionProfile());

    const AppTheme &theme = AppTheme::current();
    // Header action: full refresh, a ring while one runs.
    p.refreshAction = new QWidget;
    auto *actionRow = new QHBoxLayout(p.refreshAction);
    actionRow->setContentsMargins(0, 0, 0, 0);
    p.refresh = new QToolButton(p.refreshAction);
    p.refresh->setObjectName(QStringLiteral("fullRefresh"));
    p.refresh->setToolTip(QStringLiteral("تحديث كامل"));
    p.refresh->setIcon(materialIcon(QStringLiteral("refresh"), theme.scheme.primary, 22));
    p.refresh->setAutoRaise(true);
    p.refreshRing = new ProgressRing(p.refreshAction);
    // Ring and button share one row and render() shows one of them at a time, so the ring takes
    // the button's place during a refresh.
    actionRow->addWidget(p.refreshRing);
    actionRow->addWidget(p.refresh);
    // The view is looked up at each click, because it may be missing or have been replaced since
    // the page was built.
    connect(p.refresh, &QToolButton::clicked, this, [this] {
        if (m_live.view())
            runDetached(m_live.view()->refreshAll());
    });

    p.pages = new QStackedWidget;
    p.loading = new LoadingView(p.presentation.loadingMessage, p.pages);
    p.pages->addWidget(p.loading);
    p.scroll = new QScrollArea(p.pages);
    p.scroll->setFrameShape(QFrame::NoFrame);
    p.scroll->setWidgetResizable(true);
    p.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    p.scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setLayoutDirection(Qt::RightToLeft);
    content->setAutoFillBackground(false);
    p.column = new QVBoxLayout(content);
    p.column->setContentsMargins(0, 0, 0, 24);
    p.column->setSpacing(16);
    p.scroll->setWidget(content);
    p.pages->addWidget(p.scroll);

    // Connection panel.
    p.connection = new AppCard(content, QMargins(20, 18, 20, 18));
    p.connection->setObjectName(QStringLiteral("connectionPanel"));
    QLinearGradient gradient(0, 0, 1, 1);
    // With this mode the corners 0,0 and 1,1 are those of the painted shape, so the gradient runs
    // from corner to corner at any card size.
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, QColor::fromRgba(0xFF2563EB));
    gradient.setColorAt(1, QColor::fromRgba(0xFF7C3AED));
    p.connection->setGradient(gradient);
    p.connectionTop = new QBoxLayout(QBoxLayout::LeftToRight);
    p.connectionTop->setSpacing(12);
    auto *identity = new QHBoxLayout;
    identity->setSpacing(12);
    auto *tile = new IconTile(48, p.connection);
    tile->setEmoji(QStringLiteral("📡"), Qt::white);
    tile->setFill(QColor(255, 255, 255, 40));
    identity->addWidget(tile, 0, Qt::AlignTop);
    auto *identityTexts = new QVBoxLayout;
    identityTexts->setSpacing(2);
    p.transport = new AppLabel(p.presentation.transportLabel, TextStyle::Title, TextTone::Fixed, p.connection);
    p.transport->setObjectName(QStringLiteral("transportLabel"));
    p.transport->setFixedColor(Qt::white);
    p.transport->setWeight(QFont::Bold);
    p.transport->setElided(true);
    p.endpoint = new AppLabel(QStringLiteral("-"), TextStyle::Body, TextTone::Fixed, p.connection);
    p.endpoint->setFixedColor(QColor(255, 255, 255, 230));
    p.endpoint->setLeftToRight(true);
    p.endpoint->setElided(true);
    auto *detail = new AppLabel(p.presentation.detail, TextStyle::BodySmall, TextTone::Fixed, p.connection);
    detail->setFixedColor(QColor(255, 255, 255, 210));
    detail->setWordWrap(true);
    identityTexts->addWidget(p.transport);
    identityTexts->addWidget(p.endpoint);
    identityTexts->addWidget(detail);
    identity->addLayout(identityTexts, 1);
    p.connectionTop->addLayout(identity, 1);
    auto *badges = new QWidget(p.connection);
    auto *badgeFlow = new FlowLayout(badges, 12, 8);
    p.stateBadge = new ConnectionBadge(badges);
    p.modeBadge = new ConnectionBadge(badges);
    p.modeBadge->setObjectName(QStringLiteral("modeBadge"));
    p.changesBadge = new ConnectionBadge(badges);
    p.changesBadge->setObjectName(QStringLiteral("changesBadge"));
    badgeFlow->addWidget(p.stateBadge);
    badgeFlow->addWidget(p.modeBadge);
    badgeFlow->addWidget(p.changesBadge);
    // The number of observed changes has a meaning only in live mode. renderConnection() goes on
    // setting its text either way, but the badge stays hidden otherwise.
    p.changesBadge->setVisible(p.presentation.isLive);
    p.connectionTop->addWidget(badges, 0, Qt::AlignTop);
    p.connection->body()->addLayout(p.connectionTop);
    p.connection->body()->addSpacing(14);
    p.statusGrid = new ResponsiveGrid(12, p.connection);
    p.stateItem = new StatusItem(QStringLiteral("حالة الاتصال"), false, p.statusGrid);
    p.updatedItem = new StatusItem(QStringLiteral("آخر تحديث"), true, p.statusGrid);
    p.durationItem = new StatusItem(QStringLiteral("زمن الجلب"), true, p.statusGrid);
    p.statusGrid->addTile(p.stateItem);
    p.statusGrid->addTile(p.updatedItem);
    p.statusGrid->addTile(p.durationItem);
    p.connection->body()->addWidget(p.statusGrid);
    p.column->addWidget(p.connection);

    p.banner = new Notice(Notice::Kind::warning, QString(), content);
    p.banner->setObjectName(QStringLiteral("monitorBanner"));
    // Starts hidden; render() shows it when there is an error or a warning and sets text and kind
    // each time.
    p.banner->hide();
    p.column->addWidget(p.banner);

    p.metrics = new ResponsiveGrid(12, content);
    p.sessionsMetric = new LiveMetric(QStringLiteral("الجلسات النشطة"), QStringLiteral("📶"), p.metrics);
    p.sessionsMetric->setObjectName(QStringLiteral("sessionsMetric"));
    p.usersMetric = new LiveMetric(QStringLiteral("المستخدمون"), QStringLiteral("👥"), p.metrics);
    p.profilesMetric = new LiveMetric(QStringLiteral("الباقات"), QStringLiteral("📦"), p.metrics);
    p.cpuMetric = new LiveMetric(QStringLiteral("استخدام المعالج"), QStringLiteral("⚡"), p.metrics);
    for (LiveMetric *metric : {p.sessionsMetric, p.usersMetric, p.profilesMetric, p.cpuMetric})
        p.metrics->addTile(metric);
    p.column->addWidget(p.metrics);

    // Traffic panel.
    p.traffic = new PanelCard(QStringLiteral("show_chart"), QStringLiteral("سرعة حركة الجلسات"),
                              QStringLiteral("تنزيل ورفع محسوبان من عينات الجلسات النشطة"), false, content);
    p.rates = new QBoxLayout(QBoxLayout::LeftToRight);
    p.rates->setSpacing(12);
    p.downloadRate = new TrafficValue(QStringLiteral("تنزيل الآن"), QStringLiteral("file_download"), p.traffic);
    p.downloadRate->setObjectName(QStringLiteral("downloadRate"));
    p.uploadRate = new TrafficValue(QStringLiteral("رفع الآن"), QStringLiteral("file_upload"), p.traffic);
    p.rates->addWidget(p.downloadRate, 1);
    p.rates->addWidget(p.uploadRate, 1);
    p.traffic->body()->addLayout(p.rates);
    p.traffic->body()->addSpacing(12);
    p.chart = new TrafficChart(p.traffic);
    p.traffic->body()->addWidget(p.chart);
    auto *legend = new QHBoxLayout;
    legend->setSpacing(6);
    // The two dots stay without a picture here. renderTraffic() draws them in the same colours it
    // gives the chart, so legend and lines always match.
    p.downloadDot = new QLabel(p.traffic);
    p.uploadDot = new QLabel(p.traffic);
    legend->addWidget(p.downloadDot);
    legend->addWidget(new AppLabel(QStringLiteral("تنزيل"), TextStyle::Label, TextTone::Secondary, p.traffic));
    legend->addSpacing(10);
    legend->addWidget(p.uploadDot);
    legend->addWidget(new AppLabel(QStringLiteral("رفع"), TextStyle::Label, TextTone::Secondary, p.traffic));
    legend->addStretch();
    p.totals = new AppLabel(QString(), TextStyle::Label, TextTone::Main, p.traffic);
    p.totals->setObjectName(QStringLiteral("trafficTotals"));
    p.totals->setLeftToRight(true);
    p.totals->setWeight(QFont::Bold);
    legend->addWidget(p.totals);
    p.traffic->body()->addLayout(legend);

    // Resources panel.
    p.resources =
        new PanelCard(QStringLiteral("memory"), QStringLiteral("موارد الراوتر"),
                      QStringLiteral("قراءة من ") + leftToRightRun(QStringLiteral("/system/resource")), false, content);
    p.model = new InfoRow(QStringLiteral("الموديل"), p.resources);
    p.version = new InfoRow(QStringLiteral("RouterOS"), p.resources);
    p.uptime = new InfoRow(QStringLiteral("مدة التشغيل"), p.resources);
    p.cpuBar = new ProgressResource(QStringLiteral("استخدام المعالج"), p.resources);
    p.memoryBar = new ProgressResource(QStringLiteral("استخدام الذاكرة"), p.resources);
    p.memoryBar->setObjectName(QStringLiteral("memoryBar"));
    for (QWidget *w : std::initializer_list<QWidget *>{p.model, p.version, p.uptime, p.cpuBar, p.memoryBar})
        p.resources->body()->addWidget(w);
    // The weights 7 and 5 are also used in applyWidth(), which works out the traffic panel's width
    // as 7/12 of the row. Change them together.
    p.pair1 = pairLayout(p.traffic, 7, p.resources, 5);
    p.column->addLayout(p.pair1);

    // Sessions and events (or the mode panel on v6).
    p.sessions = new PanelCard(QStringLiteral("person"), QString(), QString(), true, content);
    p.sessions->setObjectName(QStringLiteral("sessionsPanel"));
    p.sessionRows = new WidgetSlot(p.sessions);
    p.sessions->body()->addWidget(p.sessionRows);
    QWidget *second = nullptr;
    // Live mode lists observed changes, the other mode explains how monitoring works there. The
    // choice is not made again later, so renderEvents() has to cope with a missing events panel.
    if (p.presentation.isLive) {
        // The paths and English terms in the subtitle are wrapped as left-to-right runs, because
        // otherwise the Arabic text around them could move their slashes and reorder the words.
        p.events = new PanelCard(QStringLiteral("rss_feed"), QStringLiteral("آخر التغييرات المرصودة"),
                                 QStringLiteral("أحداث ") + leftToRightRun(QStringLiteral("/listen")) +
                                     QStringLiteral(" أو ") + leftToRightRun(QStringLiteral("snapshots")) +
                                     QStringLiteral(" بحسب وسيلة الاتصال"),
                                 true, content);
        p.events->setObjectName(QStringLiteral("eventsPanel"));
        p.eventRows = new WidgetSlot(p.events);
        p.events->body()->addWidget(p.eventRows);
        second = p.events;
    } else {
        p.mode = new PanelCard(QStringLiteral("schedule"), QStringLiteral("وضع المراقبة"),
                               QStringLiteral("حسب إصدار RouterOS ووسيلة الاتصال المختارة"), false, content);
        p.mode->setObjectName(QStringLiteral("modePanel"));
        auto *box = new TintBox(p.mode);
        box->setObjectName(QStringLiteral("modeBox"));
        auto *boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(14, 12, 14, 12);
        p.modeLabel = new AppLabel(p.presentation.modeLabel, TextStyle::TitleSmall, TextTone::Main, box);
        p.modeLabel->setWeight(QFont::Bold);
        p.modeDetail = new AppLabel(p.presentation.detail, TextStyle::BodySmall, TextTone::Secondary, box);
        p.modeDetail->setWordWrap(true);
        boxColumn->addWidget(p.modeLabel);
        boxColumn->addWidget(p.modeDetail);
        p.mode->body()->addWidget(box);
        second = p.mode;
    }
    p.pair2 = pairLayout(p.sessions, 6, second, 5);
    p.column->addLayout(p.pair2);
    p.column->addStretch();

    AppShell::Options options;
    options.title = QStringLiteral("المراقبة الحية");
    options.subtitle = p.presentation.headline;
    options.leading = AppShell::leadingIcon(QStringLiteral("desktop_windows"));
    options.actions = {p.refreshAction};
    options.maxWidth = 1500;
    AppShell::fillPage(this, p.pages, options);

    // The first frame registers the page.
    QTimer::singleShot(0, this, [this] {
        // The page has already been drawn once by the time this runs, so it is drawn again only if
        // resume() returns true. With the page as context object the call is dropped if the page
        // goes first.
        if (m_live.resume())
            render();
    });
    // Draws at once, so that the page opens on the loading view or on data already at hand instead
    // of on placeholders.
    render();
}

// Defined here because Parts is complete only in this file, and the unique_ptr holding it needs
// the complete type to delete it.
RouterLiveMonitorScreen::~RouterLiveMonitorScreen() = default;

bool RouterLiveMonitorScreen::showsLoadingPage() const
{
    return m_parts->pages->currentWidget() == m_parts->loading;
}

// Gathers a burst of changes into one drawing: ten signals within the same event loop turn set one
// timer and cause one render().
void RouterLiveMonitorScreen::scheduleRender()
{
    if (m_renderScheduled)
        return;
    m_renderScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before drawing, so that a change reported during render() schedules another pass
        // instead of being lost.
        m_renderScheduled = false;
        render();
    });
}

void RouterLiveMonitorScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

// The only entry to the per-panel methods. They use m_live.view() without a test, so they must not
// be called before the null check here has passed.
void RouterLiveMonitorScreen::render()
{
    Parts &p = *m_parts;
    ++m_renders;
    const RouterLiveDashboardController *c = m_live.view();
    // The loading page is for a view that is missing or is loading with no resource data yet. Once
    // the data is there, a later load keeps the content on screen; a load that ended without data
    // also shows the content, where the banner can give the error.
    const bool loadingPage = !c || (c->loading() && c->systemResource().isEmpty());
    // There is nothing to refresh while the first load runs, so the header action is hidden
    // together with the content.
    p.refreshAction->setVisible(!loadingPage);
    if (loadingPage) {
        p.pages->setCurrentWidget(p.loading);
        return;
    }
    p.pages->setCurrentWidget(p.scroll);
    const bool refreshing = c->refreshing();
    p.refresh->setEnabled(!refreshing);
    p.refresh->setVisible(!refreshing);
    p.refreshRing->setVisible(refreshing);
    // Drawn in place: only what shows another value is painted again.
    renderConnection();
    // An error takes precedence: a warning that is present at the same time is not shown until the
    // error is gone.
    if (c->error()) {
        p.banner->setMessage(*c->error(), Notice::Kind::error);
        p.banner->show();
    } else if (c->warning()) {
        p.banner->setMessage(*c->warning(), Notice::Kind::warning);
        p.banner->show();
    } else {
        p.banner->hide();
    }
    renderMetrics();
    renderTraffic();
    renderResources();
    renderSessions();
    renderEvents();
    // Done at the end because the scroll area may only now have come to the front, and its
    // viewport may have had no useful width while the loading page was shown.
    applyWidth();
}

// Shows address, state and timing of the connection. It needs a view whose client is set, because
// the client's profile is read directly.
void RouterLiveMonitorScreen::renderConnection()
{
    Parts &p = *m_parts;
    const RouterLiveDashboardController &c = *m_live.view();
    const ConnectionProfile &profile = c.client()->profile();
    p.endpoint->setText(profile.host() + QLatin1Char(':') + QString::number(profile.port()));
    const RouterApiConnectionState state = c.connectionState().state;
    // The empty icon name selects the coloured dot, so the state is told by colour as well as by
    // text.
    p.stateBadge->set(connectionStateText(state), {}, stateColor(state));
    const bool v6 = profile.generation() == RouterOsGeneration::v6;
    // The generation is tested first; the transport decides between the other two icons only when
    // the router is not v6. The label next to the icon comes from the presentation chosen at
    // construction.
    p.modeBadge->set(p.presentation.modeLabel,
                     v6                                               ? QStringLiteral("schedule")
                     : profile.transport() == RouterOsTransport::rest ? QStringLiteral("sync")
                                                                      : QStringLiteral("flash_on"),
                     {});
    // Arabic says one and two without a numeral, so only the third and fourth forms carry the %1
    // placeholder for the number.
    p.changesBadge->set(
        pluralText(c.liveChangeCount(), {QStringLiteral("تغيير واحد مرصود"), QStringLiteral("تغييران مرصودان"),
                                         QStringLiteral("%1 تغييرات مرصودة"), QStringLiteral("%1 تغيير مرصود")}),
        QStringLiteral("rss_feed"), {});
    p.stateItem->setValue(connectionStateText(state));
    p.updatedItem->setValue(time(c.lastUpdatedAt()));
    // The duration is optional: until a fetch has been timed the field shows a dash, then for
    // example "85 ms".
    p.durationItem->setValue(c.lastFetchDurationMs()
                                 ? quantityText(QString::number(*c.lastFetchDurationMs()) + QStringLiteral(" ms"))
                                 : QStringLiteral("-"));
}

void RouterLiveMonitorScreen::renderMetrics()
{
    Parts &p = *m_parts;
    const RouterLiveDashboardController &c = *m_live.view();
    p.sessionsMetric->setValue(QString::number(c.activeSessions()));
    p.usersMetric->setValue(QString::number(c.users().size()));
    p.profilesMetric->setValue(QString::number(c.profiles().size()));
    p.cpuMetric->setValue(cpuText(c.systemResource()));
}

void RouterLiveMonitorScreen::renderTraffic()
{
    Parts &p = *m_parts;
    const RouterLiveDashboardController &c = *m_live.view();
    const AppTheme &theme = AppTheme::current();
    const QColor download = theme.scheme.primary;
    // A theme without a tertiary colour gives an invalid one, with which the upload line and its
    // dot would not stand out as intended; the secondary colour takes its place.
    const QColor upload = theme.scheme.tertiary.isValid() ? theme.scheme.tertiary : theme.scheme.secondary;
    p.downloadRate->setValue(quantityText(byteRateText(c.currentDownloadBytesPerSecond())));
    p.uploadRate->setValue(quantityText(byteRateText(c.currentUploadBytesPerSecond())));
    // Cheap to call on each pass, as the chart ignores a list and colours it already shows.
    p.chart->setSamples(c.trafficSamples(), download, upload);
    const auto dot = [](const QColor &color) {
        QPixmap pixmap(10, 10);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(0.5, 0.5, 9, 9));
        return pixmap;
    };
    p.downloadDot->setPixmap(dot(download));
    p.uploadDot->setPixmap(dot(upload));
    // The whole total is one left-to-right run, which keeps each arrow in front of its own figure
    // on this right-to-left page.
    p.totals->setText(leftToRightRun(QStringLiteral("Total ↓ ") + byteSizeText(c.totalDownloadBytes()) +
                                     QStringLiteral("  ↑ ") + byteSizeText(c.totalUploadBytes())));
}

void RouterLiveMonitorScreen::renderResources()
{
    Parts &p = *m_parts;
    const QVariantMap &r = m_live.view()->systemResource();
    p.model->setValue(textOrDash(r, QStringLiteral("board-name")));
    p.version->setValue(textOrDash(r, QStringLiteral("version")));
    p.uptime->setValue(routerValueText(QStringLiteral("uptime"), textOrDash(r, QStringLiteral("uptime"))));
    // Text and bar are derived from the same resource row, so the two cannot show different
    // moments.
    p.cpuBar->set(cpuText(r), cpuFill(r));
    const qint64 total = integer(r.value(QStringLiteral("total-memory")));
    const qint64 free = integer(r.value(QStringLiteral("free-memory")));
    // The router reports free memory, so the used part is a difference. With a total of 1024 and
    // 256 free it is 768, a fill of 0.75. If free exceeds total the result is held at 0, and a
    // total of 0 gives an empty bar instead of a division by zero.
    const qint64 used = std::max<qint64>(0, total - free);
    p.memoryBar->set(quantityText(byteSizeText(used) + QStringLiteral(" / ") + byteSizeText(total)),
                     total > 0 ? std::clamp(double(used) / double(total), 0.0, 1.0) : 0.0);
}

// Collects the rows to show, sets heading and count, and replaces the list widget only when the
// rows differ from those drawn last.
void RouterLiveMonitorScreen::renderSessions()
{
    Parts &p = *m_parts;
    const RouterLiveDashboardController &c = *m_live.view();
    const bool v6 = c.usesV6ActiveUserSummary();
    if (v6)
        p.sessions->setHeading(QStringLiteral("المستخدمون النشطون (v6)"),
                               QStringLiteral("من user.active-sessions دون قراءة جدول session التاريخي"));
    else
        p.sessions->setHeading(QStringLiteral("الجلسات النشطة"), QStringLiteral("أحدث 20 جلسة متصلة حاليًا"));
    QList<QVariantMap> rows;
    for (const RouterRow &row : c.sessions()) {
        // At most 20 rows are taken, in the order the view delivers them. Inactive rows are
        // skipped and do not use up the limit.
        if (rows.size() >= 20)
            break;
        if (yes(row.value(QStringLiteral("active"))))
            rows.append(row.toMap());
    }
    // In a v6 summary one row can stand for several sessions, so the view's own figure is used.
    // Otherwise the pill counts the rows listed and cannot exceed 20, even when the headline
    // figure is higher.
    p.sessions->setCount(v6 ? c.activeSessions() : int(rows.size()));
    // The rows are compared by content, since `rows` is a new list on each pass and its address
    // would say nothing.
    if (p.sessionsShown && p.shownSessions == rows)
        return;
    p.sessionsShown = true;
    // Stored before the empty case returns, so that an empty result is remembered too and its
    // message is not rebuilt at each refresh.
    p.shownSessions = rows;
    if (rows.isEmpty()) {
        p.sessionRows->setWidget(emptyPanelMessage(QStringLiteral("🌙"), QStringLiteral("لا توجد جلسات نشطة حاليًا.")));
        return;
    }
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("sessionRows"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const QColor primary = AppTheme::current().scheme.primary;
    // Each row is built from its map alone, so a value changed in one session rebuilds the whole
    // list, at most 20 rows.
    for (const QVariantMap &row : rows) {
        auto *item = new QWidget(list);
        item->setObjectName(QStringLiteral("sessionRow"));
        auto *line = new QHBoxLayout(item);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto *avatar = new IconTile(34, item);
        avatar->setIcon(QStringLiteral("person"), primary);
        avatar->setFill(withOpacity(primary, 0.12));
        line->addWidget(avatar, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *user = new AppLabel(textOrDash(row, QStringLiteral("user")), TextStyle::Body, TextTone::Main, item);
        user->setWeight(QFont::Bold);
        user->setLeftToRight(true);
        user->setElided(true);
        texts->addWidget(user);
        auto *values = new QWidget(item);
        auto *flow = new FlowLayout(values, 12, 4);
        // The marker in the row itself decides how it is read. A summary row describes a user and
        // shows a session count and when the user was last seen; a plain row describes one session
        // and shows the calling station and the start time.
        const bool summary = row.value(QStringLiteral("_source")).toString() == QLatin1String("v6-active-user");
        QString device;
        if (summary) {
            const QVariant count = row.value(QStringLiteral("active-session-count"));
            // A summary row without a count is still an active user, so it is taken as one session
            // instead of none.
            device = pluralText(count.isValid() && !count.isNull() ? integer(count) : 1, plural::sessions());
        } else {
            device = textOrDash(row, QStringLiteral("calling-station-id"));
        }
        flow->addWidget(technicalValue(QStringLiteral("devices"), device, values));
        flow->addWidget(technicalValue(
            QStringLiteral("access_time"),
            summary ? activeLastSeenText(row.value(QStringLiteral("last-seen")).toString())
                    : routerValueText(QStringLiteral("started"), textOrDash(row, QStringLiteral("started"))),
            values));
        flow->addWidget(technicalValue(QStringLiteral("file_download"),
                                       quantityText(byteSizeText(integer(row.value(QStringLiteral("download"))))),
                                       values));
        texts->addWidget(values);
        line->addLayout(texts, 1);
        column->addWidget(item);
    }
    p.sessionRows->setWidget(list);
}

// Follows the pattern of renderSessions(), but for the live mode's panel, and shows no more than
// the first twelve records.
void RouterLiveMonitorScreen::renderEvents()
{
    Parts &p = *m_parts;
    // The panel exists only when the page was built for live mode.
    if (!p.events)
        return;
    const QList<RouterLiveEventRecord> &events = m_live.view()->liveEvents();
    // mid() stops at the end of a shorter list: with 5 events it gives 5, and the count pill shows
    // the number listed, not the number held by the view.
    const QList<RouterLiveEventRecord> shown = events.mid(0, 12);
    p.events->setCount(int(shown.size()));
    if (p.eventsShown && p.shownEvents == events.constData())
        return;
    p.eventsShown = true;
    p.shownEvents = events.constData();
    if (shown.isEmpty()) {
        p.eventRows->setWidget(emptyPanelMessage(QStringLiteral("⏳"), QStringLiteral("بانتظار أول تغيير من الراوتر.")));
        return;
    }
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("eventRows"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const AppTheme &theme = AppTheme::current();
    for (const RouterLiveEventRecord &event : shown) {
        auto *item = new QWidget(list);
        auto *line = new QHBoxLayout(item);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto *mark = new QLabel(item);
        // The icon tells how the change was noticed: the sync icon for an event marked as polled,
        // the flash for the others.
        mark->setPixmap(
            materialIcon(event.polled ? QStringLiteral("sync") : QStringLiteral("flash_on"), theme.scheme.primary, 20)
                .pixmap(20, 20));
        line->addWidget(mark, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *summary = new AppLabel(event.summary, TextStyle::Body, TextTone::Main, item);
        summary->setLeftToRight(true);
        summary->setWordWrap(true);
        summary->setMaxLines(2);
        texts->addWidget(summary);
        // The path is followed by the time of receipt; as left-to-right text the path's slashes
        // keep their order.
        auto *where = new AppLabel(event.path + QStringLiteral("  ") + time(event.receivedAt), TextStyle::Label,
                                   TextTone::Faint, item);
        where->setLeftToRight(true);
        texts->addWidget(where);
        line->addLayout(texts, 1);
        column->addWidget(item);
    }
    p.eventRows->setWidget(list);
}

// Sets columns and directions from the width of the scroll viewport, not of the window, so the
// page's maximum width and a visible vertical scroll bar are already taken into account. It may
// run at any time after construction, as it only touches layouts that exist in both modes.
void RouterLiveMonitorScreen::applyWidth()
{
    Parts &p = *m_parts;
    const int w = p.scroll->viewport()->width();
    // A width of 1100 gives four tiles in a row, 800 gives two and 500 stacks them. Three is left
    // out, as it would leave the fourth tile alone in its row.
    p.metrics->setColumns(w >= 1050 ? 4 : w >= 560 ? 2 : 1);
    const bool pairs = w >= 900;
    p.pair1->setDirection(pairs ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    p.pair2->setDirection(pairs ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // The connection card has a margin of 20 on each side, so its contents have 40 less than the
    // page.
    const int panel = w - 40;
    p.connectionTop->setDirection(panel >= 620 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    p.statusGrid->setColumns(panel >= 700 ? 3 : panel >= 360 ? 2 : 1);
    // Side by side, the traffic panel gets 7/12 of the width left after the gap of 16: for 1200
    // that is 1184 * 7 / 12 = 690, less 36 gives 654. At the smallest paired width of 900 it is
    // still 479, so the two rates stack only in the single-column layout, below a width of 456.
    const int trafficWidth = pairs ? (w - 16) * 7 / 12 - 36 : w - 36;
    p.rates->setDirection(trafficWidth >= 420 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

} // namespace corvane
