/*
 * Builds the main window's frame: a header or a mobile bar with bottom navigation, around a stack
 * of six tab screens. One table of destinations drives the pills, the bottom items and the tabs,
 * which share its index. The constructor creates both sets of bars once; afterwards refresh()
 * pushes the router, connection, sync and selection state into them, and applyLayout() only
 * decides by width which are visible. Provider changes and taps on a destination lead to
 * refresh(), resizes to applyLayout(). Tabs are made anew when the active router changes.
 */
#include "features/home_shell/ui/home_shell.h"

#include "core/app_controller.h"
#include "core/providers/providers.h"
#include "core/presentation/display_text.h"
#include "core/providers/sync_state_source.h"
#include "core/theme/app_theme.h"
#include "features/home_shell/home_shell_presentation.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/emoji_glyph.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/status_badge.h"
#include "widgets/ui/surface_painting.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The strings are UTF-8 literals, so each use goes through QString::fromUtf8().
struct Destination
{
    const char *label;
    const char *emoji;
    const char *icon;
    // Drawn by BottomItem for the selected destination, in place of icon. Both names are equal in
    // each row of the table, so the selection shows through the colour, the pill and the label.
    const char *filledIcon;
    // The name under which rebuildTabs() asks the screen registry for the tab.
    const char *screen;
};

// The position in this table is the index used by the pills, the bottom items, the tab stack and
// m_selected. The loops over the bars and the range check in selectDestination() use a literal 6,
// so they have to change together with the number of rows.
const Destination destinations[] = {
    {"الرئيسية", "🏠", "dashboard", "dashboard", "DashboardScreen"},
    {"الكروت", "🎟️", "confirmation_number", "confirmation_number", "UsersScreen"},
    {"الإنشاء", "✨", "add_card", "add_card", "VoucherCenterScreen"},
    {"VIP", "⭐", "stars", "stars", "VipCustomersScreen"},
    {"الجلسات", "📡", "wifi_tethering", "wifi_tethering", "SessionsScreen"},
    {"المزيد", "🧰", "grid_view", "grid_view", "MoreScreen"},
};

// A rounded surface card for the bars.
class BarCard : public QWidget
{
public:
    using QWidget::QWidget;
    // Left invalid for the header and the bottom navigation, which then get the theme's outline;
    // refresh() sets it to the connection's tone on the router selector and the mobile bar.
    QColor accent;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Surface card;
        card.fill = withOpacity(theme.shared().cardSurface, 0.94);
        card.border = accent.isValid() ? withOpacity(accent, 0.45) : theme.scheme.outline;
        card.radius = 22;
        paintSurface(painter, QRectF(rect()), card);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (onTap && event->button() == Qt::LeftButton)
            onTap();
    }

public:
    // Optional: calling an empty std::function throws, so the release handler tests it first. The
    // header and the bottom navigation set none.
    std::function<void()> onTap;
};

// A clickable pill: emoji and label; filled with the primary container when selected.
class Pill : public QWidget
{
public:
    // The index must be a valid row of destinations, as the constructor, the size hint and the
    // painting read the table with it unchecked.
    Pill(int index, std::function<void(int)> onTap, QWidget *parent)
        : QWidget(parent)
        , m_index(index)
        , m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("pill%1").arg(index));
        setAccessibleName(QString::fromUtf8(destinations[index].label));
    }
    void setSelected(bool selected)
    {
        m_selected = selected;
        update();
    }
    QSize sizeHint() const override
    {
        // Measured in the Black weight that the selected state draws with, so the hint does not
        // depend on the selection and the row does not shift when it moves.
        const QFontMetrics fm(fontFor(TextStyle::Body, QFont::Black));
        return {fm.horizontalAdvance(QString::fromUtf8(destinations[m_index].label)) + 18 + 8 + 28, 40};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        QColor foreground = theme.secondaryText;
        if (m_selected) {
            Surface pill;
            pill.fill = theme.scheme.primaryContainer;
            // Half the height gives fully round ends: a pill 40 high is drawn 38 high after the
            // inset, with a radius of 19.
            pill.radius = r.height() / 2;
            paintSurface(painter, r, pill);
            foreground = theme.scheme.onPrimaryContainer;
        }
        // Laid out left to right, then mirrored with the layout direction.
        const QRect bounds = r.toAlignedRect();
        // In a pill 160 wide the bounds run from x 1 to 159. The emoji starts at 15 when laid out
        // left to right; mirrored, it starts at 127, 14 from the right edge.
        const QRect emoji = QStyle::visualRect(layoutDirection(), bounds,
                                               QRect(bounds.left() + 14, qRound(r.center().y()) - 9, 18, 18));
        paintEmoji(painter, emoji, QString::fromUtf8(destinations[m_index].emoji),
                   m_selected ? theme.scheme.primary : theme.secondaryText);
        painter.setPen(foreground);
        painter.setFont(fontFor(TextStyle::Body, m_selected ? QFont::Black : QFont::Bold));
        // The label starts 8 after the emoji and stops 10 before the far edge. With the hinted
        // width, text + 54, the bounds are text + 52 and this rectangle is text + 2, so the label
        // just fits.
        const QRect text = QStyle::visualRect(
            layoutDirection(), bounds,
            QRect(bounds.left() + 14 + 18 + 8, bounds.top(), bounds.width() - 14 - 18 - 18, bounds.height()));
        painter.drawText(text, Qt::AlignCenter, QString::fromUtf8(destinations[m_index].label));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_onTap(m_index);
    }

private:
    int m_index;
    std::function<void(int)> m_onTap;
    bool m_selected = false;
};

// One bottom destination: icon, and the label only when selected.
class BottomItem : public QWidget
{
public:
    BottomItem(int index, std::function<void(int)> onTap, QWidget *parent)
        : QWidget(parent)
        , m_index(index)
        , m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("destination%1").arg(index));
        setAccessibleName(QString::fromUtf8(destinations[index].label));
        // Room for the selected state: the label's rectangle starts at 38 and is 22 high, so it
        // ends at 60.
        setMinimumHeight(64);
    }
    void setSelected(bool selected)
    {
        m_selected = selected;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int cx = width() / 2;
        // The positions are taken from the middle of the item, so nothing here needs mirroring for
        // right to left. The icon shares the indicator's centre: 6 + 15 and 10 + 11 both give 21.
        const QRect indicator(cx - 28, 6, 56, 30);
        if (m_selected) {
            Surface pill;
            pill.fill = theme.scheme.primaryContainer;
            pill.radius = 15;
            paintSurface(painter, indicator, pill);
        }
        const QColor color = m_selected ? theme.scheme.onPrimaryContainer : theme.secondaryText;
        materialIcon(QString::fromUtf8(m_selected ? destinations[m_index].filledIcon : destinations[m_index].icon),
                     color, 22)
            .paint(&painter, QRect(cx - 11, 10, 22, 22));
        if (m_selected) {
            painter.setPen(theme.mainText);
            painter.setFont(fontFor(TextStyle::Label, QFont::Black));
            painter.drawText(QRect(0, 38, width(), 22), Qt::AlignCenter,
                             QString::fromUtf8(destinations[m_index].label));
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_onTap(m_index);
    }

private:
    int m_index;
    std::function<void(int)> m_onTap;
    bool m_selected = false;
};

// The sync button: a tinted pill with an emoji (or a spinner dot while busy) and a label.
class SyncButton : public QWidget
{
public:
    explicit SyncButton(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("syncButton"));
        setToolTip(QStringLiteral("فتح مركز المزامنة"));
        setCursor(Qt::PointingHandCursor);
    }
    // A placeholder until the first refresh() assigns the result of syncButtonState(). Whoever
    // changes the label must also call updateGeometry(), as the size hint depends on it.
    SyncButtonState state{AppStatusTone::danger, QString(), QString(), false};
    // Set by applyLayout(), false in the compact header. It changes the size hint as well as the
    // painting.
    bool showLabel = true;
    std::function<void()> onTap;
    QSize sizeHint() const override
    {
        const QFontMetrics fm(fontFor(TextStyle::Label, QFont::Black));
        // Without a label the button is 42 by 40, and the 18 wide glyph is centred in it at x 12.
        // With one, the width is the text plus 50: a text of 60 gives 110.
        return {showLabel ? 24 + 18 + 8 + fm.horizontalAdvance(state.label) : 42, 40};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = toneColor(state.tone);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        Surface pill;
        pill.fill = withOpacity(color, 0.10);
        pill.radius = r.height() / 2;
        paintSurface(painter, r, pill);
        // Laid out left to right, then mirrored with the layout direction.
        const QRect bounds = r.toAlignedRect();
        const QRectF glyph = QStyle::visualRect(
            layoutDirection(), bounds,
            QRect(showLabel ? bounds.left() + 12 : qRound(r.center().x()) - 9, qRound(r.center().y()) - 9, 18, 18));
        if (state.busy) {
            painter.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. This one
            // starts at twelve and sweeps 270 degrees, leaving the upper right quarter open.
            painter.drawArc(glyph.adjusted(2, 2, -2, -2), 90 * 16, 270 * 16);
        } else {
            paintEmoji(painter, glyph, state.emoji, color);
        }
        if (showLabel) {
            painter.setPen(color);
            painter.setFont(fontFor(TextStyle::Label, QFont::Black));
            // For a text 60 wide the button is 110 and the bounds 108, so 62 remain for the label
            // after the glyph and the paddings.
            const QRect text = QStyle::visualRect(
                layoutDirection(), bounds,
                QRect(bounds.left() + 12 + 18 + 6, bounds.top(), bounds.width() - 12 - 18 - 16, bounds.height()));
            painter.drawText(text, Qt::AlignCenter, state.label);
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (onTap && event->button() == Qt::LeftButton)
            onTap();
    }
};

} // namespace

// Plain pointers to the widgets that refresh() and applyLayout() change later. Their Qt parents
// own them, so Parts deletes nothing.
struct HomeShell::Parts
{
    BarCard *header = nullptr;
    IconTile *brand = nullptr;
    QWidget *brandTexts = nullptr;
    BarCard *routerSelector = nullptr;
    AppLabel *selectorName = nullptr;
    AppLabel *selectorHost = nullptr;
    QLabel *selectorExpand = nullptr;
    // Takes the place of routerSelector in the compact header; both open the router switcher.
    QToolButton *compactRouter = nullptr;
    QList<Pill *> pills;
    SyncButton *sync = nullptr;

    BarCard *mobileBar = nullptr;
    AppLabel *mobileName = nullptr;
    AppLabel *mobileHost = nullptr;
    StatusBadge *mobileBadge = nullptr;
    QWidget *mobileBusy = nullptr;
    // The badge sits in this row or in mobileSecondLine, and applyLayout() moves it between them.
    QHBoxLayout *mobileRow = nullptr;
    QWidget *mobileSecondLine = nullptr;
    QWidget *bottomNav = nullptr;
    QList<BottomItem *> bottomItems;

    // Holds one scroll area per destination with the screen inside it, in the order of the table;
    // tabScreen() unwraps it.
    QStackedWidget *tabs = nullptr;
};

QStringList HomeShell::tabLabels()
{
    QStringList labels;
    for (const auto &d : destinations)
        labels << QString::fromUtf8(d.label);
    return labels;
}

HomeShell::HomeShell(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_parts(std::make_unique<Parts>())
{
    setObjectName(QStringLiteral("HomeShell"));
    // The callback gets no value, so it reads the provider again before refreshing. The value
    // returned here serves the first refresh() at the end of the constructor.
    m_app = container.watch(appControllerProvider, this, [this] {
        m_app = m_container.read(appControllerProvider);
        refresh();
    });
    m_sync = container.watch(syncStateProvider, this, [this] {
        m_sync = m_container.read(syncStateProvider);
        refresh();
    });
    Parts &p = *m_parts;
    // Copied into each pill and bottom item, so both kinds of navigation go through
    // selectDestination().
    const auto select = [this](int index) { selectDestination(index); };

    // Desktop header.
    p.header = new BarCard(this);
    p.header->setObjectName(QStringLiteral("desktopHeader"));
    auto *row = new QHBoxLayout(p.header);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    p.brand = new IconTile(42, p.header);
    p.brand->setGradient(brandGradient());
    p.brand->setEmoji(QStringLiteral("🛜"));
    row->addWidget(p.brand);
    p.brandTexts = new QWidget(p.header);
    auto *brandColumn = new QVBoxLayout(p.brandTexts);
    brandColumn->setContentsMargins(0, 0, 0, 0);
    brandColumn->setSpacing(0);
    brandColumn->addWidget(new AppLabel(QStringLiteral("Corvane"), TextStyle::Title, TextTone::Main, p.brandTexts));
    auto *tagline =
        new AppLabel(QStringLiteral("MikroTik v7 & v6"), TextStyle::BodySmall, TextTone::Faint, p.brandTexts);
    tagline->setLeftToRight(true);
    brandColumn->addWidget(tagline);
    row->addWidget(p.brandTexts);

    p.routerSelector = new BarCard(p.header);
    p.routerSelector->setObjectName(QStringLiteral("routerSelector"));
    p.routerSelector->setCursor(Qt::PointingHandCursor);
    // The two labels are capped at 185 and the other 90 cover the rest: 16 of margins, the 32
    // tile, two gaps of 8 and the 20 icon make 84.
    p.routerSelector->setMaximumWidth(185 + 90);
    p.routerSelector->onTap = [this] { openRouterSwitcher(); };
    auto *selectorRow = new QHBoxLayout(p.routerSelector);
    selectorRow->setContentsMargins(8, 5, 8, 5);
    selectorRow->setSpacing(8);
    auto *selectorTile = new IconTile(32, p.routerSelector);
    selectorTile->setEmoji(QStringLiteral("📡"), QColor::fromRgba(0xFF5B8CFF));
    selectorRow->addWidget(selectorTile);
    auto *selectorTexts = new QVBoxLayout;
    selectorTexts->setSpacing(0);
    p.selectorName = new AppLabel(QString(), TextStyle::TitleSmall, TextTone::Main, p.routerSelector);
    p.selectorName->setElided(true);
    p.selectorName->setMaximumWidth(185);
    p.selectorHost = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Faint, p.routerSelector);
    p.selectorHost->setElided(true);
    p.selectorHost->setLeftToRight(true);
    p.selectorHost->setMaximumWidth(185);
    selectorTexts->addWidget(p.selectorName);
    selectorTexts->addWidget(p.selectorHost);
    selectorRow->addLayout(selectorTexts, 1);
    p.selectorExpand = new QLabel(p.routerSelector);
    selectorRow->addWidget(p.selectorExpand);
    row->addWidget(p.routerSelector);
    p.compactRouter = new QToolButton(p.header);
    p.compactRouter->setObjectName(QStringLiteral("compactRouterButton"));
    connect(p.compactRouter, &QToolButton::clicked, this, &HomeShell::openRouterSwitcher);
    row->addWidget(p.compactRouter);

    auto *pillsScroll = new QScrollArea(p.header);
    pillsScroll->setFrameShape(QFrame::NoFrame);
    pillsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pillsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the holder grow to the free width, where the stretches before and after the pills keep
    // them in the middle.
    pillsScroll->setWidgetResizable(true);
    pillsScroll->setFixedHeight(44);
    auto *pillsHolder = new QWidget;
    auto *pillsRow = new QHBoxLayout(pillsHolder);
    pillsRow->setContentsMargins(0, 0, 0, 0);
    pillsRow->setSpacing(4);
    pillsRow->addStretch();
    for (int i = 0; i < 6; ++i) {
        auto *pill = new Pill(i, select, pillsHolder);
        p.pills.append(pill);
        pillsRow->addWidget(pill);
    }
    pillsRow->addStretch();
    // The holder was made without a parent; the scroll area takes ownership of it here.
    pillsScroll->setWidget(pillsHolder);
    row->addWidget(pillsScroll, 1);
    p.sync = new SyncButton(p.header);
    p.sync->onTap = [this] { openSyncCenter(); };
    row->addWidget(p.sync);

    // Mobile router bar.
    p.mobileBar = new BarCard(this);
    p.mobileBar->setObjectName(QStringLiteral("mobileRouterBar"));
    p.mobileBar->setCursor(Qt::PointingHandCursor);
    p.mobileBar->onTap = [this] { openRouterSwitcher(); };
    auto *mobileColumn = new QVBoxLayout(p.mobileBar);
    mobileColumn->setContentsMargins(12, 10, 12, 10);
    mobileColumn->setSpacing(6);
    p.mobileRow = new QHBoxLayout;
    p.mobileRow->setSpacing(10);
    auto *logo = new IconTile(40, p.mobileBar);
    logo->setGradient(brandGradient());
    logo->setEmoji(QStringLiteral("📡"));
    p.mobileRow->addWidget(logo);
    auto *mobileTexts = new QVBoxLayout;
    mobileTexts->setSpacing(0);
    p.mobileName = new AppLabel(QString(), TextStyle::TitleSmall, TextTone::Main, p.mobileBar);
    p.mobileName->setElided(true);
    p.mobileName->setObjectName(QStringLiteral("routerName"));
    p.mobileHost = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Faint, p.mobileBar);
    p.mobileHost->setElided(true);
    p.mobileHost->setLeftToRight(true);
    mobileTexts->addWidget(p.mobileName);
    mobileTexts->addWidget(p.mobileHost);
    p.mobileRow->addLayout(mobileTexts, 1);
    p.mobileBusy = new QLabel(QStringLiteral("⟳"), p.mobileBar);
    p.mobileRow->addWidget(p.mobileBusy);
    p.mobileBadge = new StatusBadge(QString(), AppStatusTone::danger, {}, QStringLiteral("🔄"), p.mobileBar);
    p.mobileBadge->setObjectName(QStringLiteral("connectionBadge"));
    p.mobileRow->addWidget(p.mobileBadge);
    auto *expand = new QLabel(p.mobileBar);
    expand->setPixmap(
        materialIcon(QStringLiteral("expand_more"), AppTheme::current().secondaryText, 22).pixmap(22, 22));
    // Must stay the last item of the row: applyLayout() puts the badge back at count() - 1, just
    // before it.
    p.mobileRow->addWidget(expand);
    mobileColumn->addLayout(p.mobileRow);
    p.mobileSecondLine = new QWidget(p.mobileBar);
    auto *secondRow = new QHBoxLayout(p.mobileSecondLine);
    secondRow->setContentsMargins(0, 0, 0, 0);
    // Pushes the badge to the end of the line once applyLayout() adds it behind this stretch.
    secondRow->addStretch();
    mobileColumn->addWidget(p.mobileSecondLine);

    // Tabs.
    p.tabs = new QStackedWidget(this);
    // Stays empty here; refresh() fills it through rebuildTabs().
    p.tabs->setObjectName(QStringLiteral("shellTabs"));

    // Bottom navigation.
    p.bottomNav = new BarCard(this);
    p.bottomNav->setObjectName(QStringLiteral("bottomNavigation"));
    auto *navRow = new QHBoxLayout(p.bottomNav);
    navRow->setContentsMargins(6, 4, 6, 4);
    navRow->setSpacing(0);
    for (int i = 0; i < 6; ++i) {
        auto *item = new BottomItem(i, select, p.bottomNav);
        p.bottomItems.append(item);
        // The equal stretch gives the six items the same width.
        navRow->addWidget(item, 1);
    }

    // Both sets of bars are in the one column. Hidden widgets take no room in a Qt layout, so
    // applyLayout() only has to switch their visibility, and the tabs get the height that is left.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 10);
    column->setSpacing(12);
    column->addWidget(p.header);
    column->addWidget(p.mobileBar);
    column->addWidget(p.tabs, 1);
    column->addWidget(p.bottomNav);
    // refresh() uses the pills, both bars, the sync button and the tab stack without checks, so it
    // can run only now that they all exist. applyLayout() then picks the bars for the present
    // width.
    refresh();
    applyLayout();
}

// Defined here, where Parts is a complete type, as deleting it through its smart pointer requires.
HomeShell::~HomeShell() = default;

// Takes the first that is available: the router's name, the profile's host, then "MikroTik". A
// name of spaces only counts as missing, but a usable one is returned untrimmed.
QString HomeShell::routerNameText() const
{
    if (m_app && m_app->activeRouterName() && !m_app->activeRouterName()->trimmed().isEmpty())
        return *m_app->activeRouterName();
    if (m_app && m_app->profile())
        return m_app->profile()->host();
    return QStringLiteral("MikroTik");
}

QString HomeShell::hostText() const
{
    return m_app && m_app->profile() ? m_app->profile()->host() : QStringLiteral("-");
}

// Without a controller the connection counts as disconnected, as in refresh().
QString HomeShell::connectionLabelText() const
{
    return connectionStateLabel(m_app ? m_app->connectionState().state : RouterApiConnectionState::disconnected);
}

// What the button really shows: empty while the compact header hides the label, even though the
// state still has one.
QString HomeShell::syncLabelText() const
{
    return m_parts->sync->showLabel ? m_parts->sync->state.label : QString();
}

// An index outside the stack gives null: widget() returns null for it, and qobject_cast passes
// null on.
QWidget *HomeShell::tabScreen(int index) const
{
    auto *frame = qobject_cast<QScrollArea *>(m_parts->tabs->widget(index));
    return frame ? frame->widget() : nullptr;
}

// Ignores an index out of range and the tab already shown. Only the current page changes, so the
// other screens stay alive and keep their state.
void HomeShell::selectDestination(int index)
{
    if (index == m_selected || index < 0 || index >= 6)
        return;
    m_selected = index;
    refresh();
}

void HomeShell::rebuildTabs()
{
    Parts &p = *m_parts;
    // Removing the first page moves the others down, so index 0 is right until the stack is empty.
    // removeWidget() does not delete the page, and deleteLater() waits for the event loop, so a
    // screen whose own action led here is not destroyed in the middle of its call. The screen goes
    // with its frame.
    while (p.tabs->count()) {
        QWidget *old = p.tabs->widget(0);
        p.tabs->removeWidget(old);
        old->deleteLater();
    }
    ++m_generation;
    for (const auto &d : destinations) {
        const QString label = QString::fromUtf8(d.label);
        // All six screens are made at once, not on first view. The result is used straight away,
        // so the registry must know each screen name in the table before a shell is constructed.
        QWidget *screen = ScreenRegistry::make(QString::fromUtf8(d.screen), m_container, label);
        screen->setProperty("shellKey", QStringLiteral("shell-") + label);
        // A tab taller or wider than the window scrolls inside it, so no tab
        // makes the window larger than the screen or hides the navigation.
        auto *frame = new QScrollArea;
        frame->setObjectName(QStringLiteral("tabFrame"));
        frame->setFrameShape(QFrame::NoFrame);
        frame->setWidgetResizable(true);
        frame->viewport()->setAutoFillBackground(false);
        frame->setAutoFillBackground(false);
        frame->setWidget(screen);
        // Has to come after setWidget(), which turns the screen's background filling on. With
        // filling off here and on the frame and viewport, the background painted by the shell
        // shows through.
        screen->setAutoFillBackground(false);
        p.tabs->addWidget(frame);
    }
}

// Brings every bar up to date, the hidden ones too, so a resize that swaps them needs no new data.
// It can be called at any time after construction and rebuilds the tabs only when it has to.
void HomeShell::refresh()
{
    Parts &p = *m_parts;
    // The tab stack belongs to one active router: another router gets new tabs.
    const QString routerId = m_app && m_app->activeRouterId() ? *m_app->activeRouterId() : QString();
    // Having no active router counts as an empty id, so going from a router to none also gives new
    // tabs. The flag is for the first call: with no router the empty id could equal the stored
    // one, and no tabs would be built.
    if (!m_tabsBuilt || routerId != m_tabsRouterId) {
        m_tabsBuilt = true;
        m_tabsRouterId = routerId;
        rebuildTabs();
    }
    // Needed after a rebuild as well as after a selection: a refilled stack starts on its first
    // page, and this returns to the chosen one.
    p.tabs->setCurrentIndex(m_selected);
    for (int i = 0; i < 6; ++i) {
        p.pills[i]->setSelected(i == m_selected);
        p.bottomItems[i]->setSelected(i == m_selected);
    }
    const auto state = m_app ? m_app->connectionState().state : RouterApiConnectionState::disconnected;
    const QColor tone = toneColor(connectionStateTone(state));
    p.selectorName->setText(displayText(routerNameText()));
    p.selectorHost->setText(leftToRightRun(hostText()));
    p.routerSelector->accent = tone;
    // The tone is drawn into the pixmap, so a new connection state needs a new one.
    p.selectorExpand->setPixmap(materialIcon(QStringLiteral("expand_more"), tone, 20).pixmap(20, 20));
    p.compactRouter->setIcon(materialIcon(QStringLiteral("router"), tone, 22));
    p.compactRouter->setToolTip(displayText(routerNameText()) + QLatin1Char('\n') + leftToRightRun(hostText()));
    // HexArgb writes the alpha into the colour as #AARRGGBB, which style sheets accept; the
    // default name() would drop it and give a solid background.
    p.compactRouter->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 12px; }")
                                       .arg(withOpacity(tone, 0.11).name(QColor::HexArgb)));
    p.mobileName->setText(displayText(routerNameText()));
    p.mobileHost->setText(leftToRightRun(hostText()));
    p.mobileBar->accent = tone;
    p.mobileBadge->set(connectionStateLabel(state), connectionStateTone(state), {},
                       state == RouterApiConnectionState::ready ? QStringLiteral("✅") : QStringLiteral("🔄"));
    const SyncStatus status = m_sync ? m_sync->status() : SyncStatus::disabled();
    // Without a sync source the first argument is false, so the button shows the not connected
    // state whatever the status says.
    p.sync->state = syncButtonState(m_sync && m_sync->connected(), status);
    // The mobile bar has no sync button, so this sign is where a running cycle shows there.
    p.mobileBusy->setVisible(status.busy());
    // The new label may be wider or narrower, so the header's layout has to ask for the size hint
    // again.
    p.sync->updateGeometry();
    // Repaints the shell with its children, which brings out the accents and the sync state
    // assigned above as plain fields.
    update();
}

// Safe to repeat for each resize step: visibility is simply set again, and the badge moves only
// when the width crosses its limit.
void HomeShell::applyLayout()
{
    Parts &p = *m_parts;
    m_desktop = width() >= desktopWidth;
    // The header card's inner width: the shell's less its margins and the card's padding.
    m_compact = width() - 32 - 28 < compactHeaderWidth;
    p.header->setVisible(m_desktop);
    p.mobileBar->setVisible(!m_desktop);
    p.bottomNav->setVisible(!m_desktop);
    // The compact header drops the brand texts and the sync label and swaps the router selector
    // for its icon button, leaving the width to the pills.
    p.brandTexts->setVisible(!m_compact);
    p.routerSelector->setVisible(!m_compact);
    p.compactRouter->setVisible(m_compact);
    p.sync->showLabel = !m_compact;
    p.sync->updateGeometry();
    // Below 390 inside the bar the badge moves to a second line, at the end.
    const bool oneLine = width() - 32 - 24 >= 390;
    auto *second = static_cast<QHBoxLayout *>(p.mobileSecondLine->layout());
    // The badge's parent tells which line it is on now. With 32 of shell margins and 24 of bar
    // padding the limit is a shell width of 446: at 445 the badge goes to the second line.
    if (oneLine && p.mobileBadge->parentWidget() != p.mobileBar) {
        p.mobileBadge->setParent(p.mobileBar);
        // Without the badge the row holds logo, texts, busy sign and arrow, so count() - 1 is 3
        // and the badge lands between the busy sign and the arrow.
        p.mobileRow->insertWidget(p.mobileRow->count() - 1, p.mobileBadge);
    } else if (!oneLine && p.mobileBadge->parentWidget() != p.mobileSecondLine) {
        p.mobileRow->removeWidget(p.mobileBadge);
        p.mobileBadge->setParent(p.mobileSecondLine);
        second->addWidget(p.mobileBadge);
    }
    // setParent() hides a widget, so the badge would vanish after a move without this.
    p.mobileBadge->show();
    p.mobileSecondLine->setVisible(!oneLine);
}

void HomeShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyLayout();
}

// Paints the page background under the bars and the tabs, whose frames are kept from filling their
// own.
void HomeShell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintPageBackground(painter, QRectF(rect()), AppTheme::current().dark());
}

// Does nothing when the shell is not inside a page navigator. The page's result is ignored: a
// changed router reaches the shell through the watched app controller.
void HomeShell::openRouterSwitcher()
{
    if (PageNavigator *navigator = PageNavigator::of(this))
        navigator->push(ScreenRegistry::make(QStringLiteral("RouterHubScreen"), m_container,
                                             QStringLiteral("الراوترات"), {{QStringLiteral("popOnConnect"), true}}),
                        [](const QVariant &) {});
}

void HomeShell::openSyncCenter()
{
    if (PageNavigator *navigator = PageNavigator::of(this))
        navigator->push(
            ScreenRegistry::make(QStringLiteral("SyncCenterScreen"), m_container, QStringLiteral("مركز المزامنة")));
}

} // namespace corvane
