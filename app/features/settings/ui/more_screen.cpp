/*
 * Builds the management page of the app as one scrolling column: a gradient hero card with pills,
 * five sections of tiles and a version line. The connection controller and the sync state are
 * watched; a change to either, or to the theme, schedules one rebuild on the next turn of the
 * event loop. The rebuild first describes the whole page as plain data, then either writes that
 * data into the existing widgets or replaces them, depending on whether the page's shape changed.
 * Clicks run the action stored in a tile, which opens another screen or ends the connection.
 */
#include "features/settings/ui/more_screen.h"

#include "build_defaults.h"

#include "core/presentation/router_value_text.h"
#include "core/app_controller.h"
#include "core/detached_task.h"
#include "core/presentation/display_text.h"
#include "core/providers/providers.h"
#include "core/providers/sync_state_source.h"
#include "core/theme/app_theme.h"
#include "widgets/ui/theme_follower.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/status_badge.h"
#include "widgets/ui/surface_painting.h"
#include "platform/host_system.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

QString MoreScreen::versionLine()
{
    // The literals around CORVANE_VERSION_TEXT are joined by the preprocessor, so that macro has
    // to stay a quoted string literal and not a number or a variable.
    return QStringLiteral("Corvane • " CORVANE_VERSION_TEXT " • Android + ") +
           (platform::hostIsWindows() ? QStringLiteral("Windows 11") : platform::hostSystemName());
}

namespace {

// The description of one tile, made afresh on each rebuild and copied into the widget. An empty
// action marks a tile that only informs: it gets no chevron, no hand cursor and no hover fill, and
// openTile passes over it.
struct TileDef
{
    QString icon;
    QString title;
    QString subtitle;
    QColor accent;
    std::function<void()> action{}; // none: informational
    QString badge{};
    // Both direction flags are read in the tile's constructor only, so setDef cannot change them.
    // They are part of the page's shape for that reason: a flipped flag forces new widgets.
    bool ltrTitle = false;
    bool ltrSubtitle = false;
};

// One tile: the icon tinted with the accent, the title, an optional badge, the
// subtitle, and a chevron when it has an action. A sync or a router answer
// rewrites its texts and colours in place (setDef); what it is (its title and
// whether it opens something, and which way its texts read) stays for its life.
class MoreActionTile : public QWidget
{
public:
    // Lays out icon, text column and chevron from the reading side, and settles what stays fixed
    // for the widget's life: cursor, chevron, accessible name and text direction. What may change
    // later is left to setDef, called last because it writes into every child made here.
    MoreActionTile(const TileDef &def, QWidget *parent)
        : QWidget(parent)
        , m_def(def)
    {
        setObjectName(QStringLiteral("tile"));
        setAccessibleName(def.title);
        setMinimumHeight(106);
        if (def.action)
            setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 14, 14, 14);
        row->setSpacing(12);
        m_icon = new IconTile(44, this);
        row->addWidget(m_icon, 0, Qt::AlignTop);
        auto *column = new QVBoxLayout;
        column->setSpacing(4);
        auto *top = new QHBoxLayout;
        top->setSpacing(8);
        m_title = new AppLabel(def.title, TextStyle::TitleSmall, TextTone::Main, this);
        m_title->setObjectName(QStringLiteral("tileTitle"));
        m_title->setWordWrap(true);
        m_title->setMaxLines(2);
        if (def.ltrTitle)
            m_title->setLeftToRight(true);
        top->addWidget(m_title, 1);
        m_badge = new QLabel(this);
        m_badge->setObjectName(QStringLiteral("tileBadge"));
        top->addWidget(m_badge, 0, Qt::AlignTop);
        column->addLayout(top);
        m_subtitle = new AppLabel(def.subtitle, TextStyle::BodySmall, TextTone::Secondary, this);
        m_subtitle->setObjectName(QStringLiteral("tileSubtitle"));
        m_subtitle->setWordWrap(true);
        m_subtitle->setMaxLines(3);
        if (def.ltrSubtitle)
            m_subtitle->setLeftToRight(true);
        column->addWidget(m_subtitle);
        column->addStretch();
        row->addLayout(column, 1);
        if (def.action) {
            auto *chevron = new QLabel(this);
            // The forward chevron points left in a right-to-left layout.
            chevron->setPixmap(
                materialIcon(QStringLiteral("chevron_left"), AppTheme::current().faintText, 22).pixmap(22, 22));
            row->addWidget(chevron, 0, Qt::AlignVCenter);
        }
        setDef(def);
    }
    const TileDef &def() const { return m_def; }
    // Writes a new description into the existing children without touching the layout. The caller
    // must pass one with the same title, directions and presence of an action as at construction,
    // since the accessible name and the chevron are not redone here; rebuild ensures this by
    // comparing shapes first. The action itself is replaced along with the texts.
    void setDef(const TileDef &def)
    {
        m_def = def;
        m_icon->setIcon(def.icon, def.accent);
        m_icon->setFill(withOpacity(def.accent, 0.13));
        m_title->setText(def.title);
        m_subtitle->setText(def.subtitle);
        m_badge->setText(def.badge);
        // Setting a style sheet makes Qt restyle the label, so it is done only when the accent
        // changes. The remembered colour starts out invalid and so differs from any real accent,
        // which makes the first call style the badge.
        if (def.accent != m_badgeAccent) {
            m_badgeAccent = def.accent;
            m_badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 9px;"
                                                  " padding: 2px 9px; font-weight: bold; font-size: 11px; }")
                                       .arg(def.accent.name(), withOpacity(def.accent, 0.14).name(QColor::HexArgb)));
        }
        // A hidden label takes no room in the layout, so a tile without a badge gives the whole
        // row to its title.
        m_badge->setVisible(!def.badge.isEmpty());
        update();
    }
    // The one way to run a tile's action, shared by the mouse and by openTile. On an informational
    // tile it does nothing.
    void activate()
    {
        if (m_def.action)
            m_def.action();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const SharedColors colors = AppTheme::current().shared();
        Surface tile;
        // Hovering doubles the accent tint from 4% to 8%, but only on a tile that does something.
        // An informational tile also gets the neutral outline in place of the accent border, so
        // the two kinds can be told apart at rest.
        tile.fill = m_hover && m_def.action ? withOpacity(m_def.accent, 0.08) : withOpacity(m_def.accent, 0.04);
        tile.border = m_def.action ? withOpacity(m_def.accent, 0.35) : withOpacity(colors.outline, 0.7);
        tile.radius = 18;
        paintSurface(this, tile);
    }
    void enterEvent(QEnterEvent *) override
    {
        m_hover = true;
        update();
    }
    void leaveEvent(QEvent *) override
    {
        m_hover = false;
        update();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Acting on release inside the tile lets the operator cancel a press by dragging off it
        // before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            activate();
    }

private:
    TileDef m_def;
    IconTile *m_icon;
    AppLabel *m_title;
    QLabel *m_badge;
    QColor m_badgeAccent;
    AppLabel *m_subtitle;
    bool m_hover = false;
};

// A section card: an emoji tile, title and subtitle, and its tiles in 3, 2 or 1 columns.
class MoreSection : public AppCard
{
public:
    // Builds the header and one widget per description, in list order. That order matters later:
    // rebuild addresses the tiles by their index when it updates them in place.
    MoreSection(const QString &emoji, const QString &title, const QString &subtitle, const QList<TileDef> &tiles,
                QWidget *parent)
        : AppCard(parent, QMargins(18, 18, 18, 18))
    {
        auto *head = new QHBoxLayout;
        head->setSpacing(12);
        auto *tile = new IconTile(42, this);
        tile->setGradient(brandGradient());
        tile->setEmoji(emoji);
        head->addWidget(tile, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new AppLabel(title, TextStyle::Title, TextTone::Main, this));
        auto *sub = new AppLabel(subtitle, TextStyle::BodySmall, TextTone::Faint, this);
        sub->setWordWrap(true);
        texts->addWidget(sub);
        head->addLayout(texts, 1);
        body()->addLayout(head);
        m_grid = new QGridLayout;
        m_grid->setSpacing(12);
        for (const TileDef &def : tiles)
            m_tiles.append(new MoreActionTile(def, this));
        body()->addLayout(m_grid);
        // The card has no real width yet, so the tiles are placed in three columns for now; the
        // first resize corrects this. The call also puts the tiles into the grid for the first
        // time, as m_columns starts at 0 and so differs from 3.
        arrange(3);
    }
    const QList<MoreActionTile *> &tiles() const { return m_tiles; }
    // Thresholds on the width inside the card: 1080 and up gives three columns, 680 to 1079 gives
    // two, and anything narrower gives one.
    static int columnsFor(int innerWidth) { return innerWidth >= 1080 ? 3 : innerWidth >= 680 ? 2 : 1; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        AppCard::resizeEvent(event);
        // The 38 taken off covers the card's 18 pixel margins on both sides and 2 more. A card
        // 1118 wide leaves 1080 and gets three columns; at 1117 it drops to two.
        arrange(columnsFor(width() - 38));
    }

private:
    void arrange(int columns)
    {
        // Resizes arrive in a stream while a window is dragged; the grid is touched only when the
        // number of columns really changes.
        if (columns == m_columns)
            return;
        m_columns = columns;
        // removeWidget takes a tile out of the grid but neither deletes nor reparents it, so the
        // same widgets are placed again below.
        for (auto *t : m_tiles)
            m_grid->removeWidget(t);
        // All three columns are reset, not just those in use. A column left with its old stretch
        // would go on claiming a share of the width after the tiles had moved out of it.
        for (int c = 0; c < 3; ++c)
            m_grid->setColumnStretch(c, c < columns ? 1 : 0);
        // Fills row by row: with two columns, tile 3 goes to row 1, column 1, and tile 4 starts
        // row 2.
        for (int i = 0; i < m_tiles.size(); ++i)
            m_grid->addWidget(m_tiles[i], i / columns, i % columns);
    }
    QGridLayout *m_grid;
    QList<MoreActionTile *> m_tiles;
    int m_columns = 0;
};

} // namespace

QLinearGradient MoreScreen::overviewGradient(bool dark)
{
    // The brand's blue and violet, deep enough for the white texts and pills over them
    // (4.5:1 at least, pills included); deeper still in the dark theme.
    QLinearGradient gradient = brandGradient();
    // Only the two end colours are overwritten; the direction and the rest of the gradient come
    // from brandGradient.
    gradient.setColorAt(0, QColor::fromRgba(dark ? 0xFF233A8A : 0xFF3552C8));
    gradient.setColorAt(1, QColor::fromRgba(dark ? 0xFF3A2A86 : 0xFF5A3DC2));
    return gradient;
}

namespace {

// A white translucent pill of the hero card; a sync rewrites its icon and text in place.
class HeroBadge : public QWidget
{
public:
    // The text direction is fixed here and not changed by setContent. That holds because each pill
    // keeps its place in the list, and the direction belongs to the place.
    HeroBadge(bool ltr, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("heroBadge"));
        // A plain QWidget subclass does not paint a style sheet background without this attribute.
        // The id selector in the sheet keeps the border and fill off the labels inside the pill.
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("#heroBadge { background: rgba(255,255,255,34); border: 1px solid "
                                     "rgba(255,255,255,70); border-radius: 15px; }"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 5, 12, 5);
        row->setSpacing(6);
        m_icon = new QLabel(this);
        row->addWidget(m_icon);
        m_text = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Fixed, this);
        m_text->setFixedColor(QColor(255, 255, 255));
        m_text->setWeight(QFont::Bold);
        m_text->setMaximumWidth(270);
        m_text->setElided(true);
        if (ltr)
            m_text->setLeftToRight(true);
        m_text->setObjectName(QStringLiteral("heroBadgeText"));
        row->addWidget(m_text);
    }
    // Called for the first content and again on each update in place. The pixmap is drawn again
    // only when the icon's name changes, while the text and its width are set every time.
    void setContent(const QString &icon, const QString &text)
    {
        if (icon != m_iconName) {
            m_iconName = icon;
            m_icon->setPixmap(materialIcon(icon, QColor(255, 255, 255), 16).pixmap(16, 16));
        }
        m_text->setText(text);
        // An elided label could otherwise be squeezed below its text. The minimum follows the
        // measured text plus 4 pixels, up to the maximum of 270: a text 100 wide asks for 104, and
        // one 300 wide asks for 270 and is elided.
        m_text->setMinimumWidth(std::min(270, QFontMetrics(m_text->font()).horizontalAdvance(text) + 4));
    }

private:
    QLabel *m_icon;
    AppLabel *m_text;
    QString m_iconName;
};

} // namespace

MoreScreen::MoreScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(QStringLiteral("MoreScreen"));
    // Both watches come before the first build because rebuild reads m_app and m_sync. Each
    // callback fetches the new value before scheduling, so the delayed rebuild and any click made
    // in the meantime see the current object.
    m_app = container.watch(appControllerProvider, this, [this] {
        m_app = m_container.read(appControllerProvider);
        scheduleRebuild();
    });
    m_sync = container.watch(syncStateProvider, this, [this] {
        m_sync = m_container.read(syncStateProvider);
        scheduleRebuild();
    });
    auto *scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *holder = new QWidget;
    auto *holderRow = new QHBoxLayout(holder);
    holderRow->setContentsMargins(16, 16, 16, 16);
    m_content = new QWidget(holder);
    m_content->setMaximumWidth(1320);
    holderRow->addWidget(m_content, 1, Qt::AlignTop);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(16);
    // The scroll area takes ownership of the holder here, which is why the holder was made without
    // a parent.
    scroll->setWidget(holder);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    // Colours are taken from the theme as the tab is built: a new theme builds it again.
    followTheme(this, [this] {
        // Tiles and pills hold colours and pixmaps taken when they were made, and a theme switch
        // leaves the page's shape as it was. Without this flag the rebuild would take the in-place
        // path and keep the old colours.
        m_themeChanged = true;
        scheduleRebuild();
    });
    // The first build passes through the same gate as later ones: it happens only if
    // m_rebuildPending is set by this point.
    flushRebuild();
}

MoreScreen::~MoreScreen() = default;

void MoreScreen::scheduleRebuild()
{
    // Several providers often change in one turn of the event loop: one rebuild for all of them.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    // A zero timer runs once the current events are done. Naming this object as context drops the
    // call if the screen is destroyed first.
    QTimer::singleShot(0, this, [this] { flushRebuild(); });
}

// Runs a waiting rebuild now, and does nothing when none is waiting. Callers that read the tiles
// use it so as not to see an outdated page; the timer that fires afterwards finds the flag cleared
// and returns.
void MoreScreen::flushRebuild()
{
    if (!m_rebuildPending)
        return;
    // Cleared before the work, so that a change reported during the rebuild schedules another one
    // instead of being lost.
    m_rebuildPending = false;
    rebuild();
}

// Works in three steps: read the providers into plain values, describe every pill and section from
// them, then compare the resulting shape with the last one to choose between updating and
// replacing widgets. Anything that may be missing, such as the controller, profile, router answer
// or sync state, has a fallback, so the page can be built with no connection at all.
void MoreScreen::rebuild()
{
    const AppController *app = m_app.get();
    const auto profile = app ? app->profile() : std::nullopt;
    const bool connected = profile.has_value();
    // False both for a v6 router and for no router. The section lists below therefore show their
    // v6 variant while nothing is connected; only the hero pill tells the two cases apart.
    const bool v7 = profile && profile->generation() == RouterOsGeneration::v7;
    const auto info = app ? app->routerInfo() : std::nullopt;
    const QString version = info && info->contains(QStringLiteral("version"))
                                ? info->value(QStringLiteral("version")).toString()
                                : QStringLiteral("-");
    // The board name is preferred, then the platform, then a dash. The dash also stands while the
    // router has not answered yet.
    QString board = QStringLiteral("-");
    if (info && info->contains(QStringLiteral("board-name")))
        board = info->value(QStringLiteral("board-name")).toString();
    else if (info && info->contains(QStringLiteral("platform")))
        board = info->value(QStringLiteral("platform")).toString();
    const bool cloudReady = m_sync && m_sync->connected();
    // Signed in, and the cloud answers (while it does not, changes wait here).
    const bool cloudReachable = cloudReady && !m_sync->status().cloudUnreachable;
    const QString workspaceName = m_sync ? m_sync->workspaceName() : QString();
    const int pending = m_sync ? m_sync->status().pendingChanges : 0;

    // Returns a click handler and opens nothing itself. The handler outlives this rebuild, so it
    // holds copies of its texts and arguments. The navigator is looked up at click time, and
    // without one the click does nothing.
    const auto open = [this](const QString &screen, const QString &title, const QVariantMap &arguments = {}) {
        return [this, screen, title, arguments] {
            if (PageNavigator *navigator = PageNavigator::of(this))
                navigator->push(ScreenRegistry::make(screen, m_container, title, arguments));
        };
    };
    // Shorthand for tiles that open the shared resource screen, told apart by the "kind" argument,
    // for example "profiles" or "routers". It captures by reference and so must not be stored
    // beyond this function; the action it puts in the tile comes from open and holds its own
    // copies.
    const auto resource = [&](const QString &kind, const QString &title, const QString &subtitle, const QString &icon,
                              quint32 accent) {
        return TileDef{icon, title, subtitle, QColor::fromRgba(accent),
                       open(QStringLiteral("ResourceScreen"), title, {{QStringLiteral("kind"), kind}})};
    };

    const QString heroSubtitle = connected ? QStringLiteral("كل أدوات Corvane والاتصال والمزامنة في شاشة واحدة.")
                                           : QStringLiteral("اختر راوترًا للبدء في إدارة Corvane.");
    const struct
    {
        QString icon, text;
        bool ltr;
    } heroBadges[] = {
        {QStringLiteral("router"),
         connected ? (v7 ? QStringLiteral("RouterOS v7") : QStringLiteral("RouterOS v6"))
                   : QStringLiteral("بدون اتصال"),
         false},
        {QStringLiteral("shield"), profile ? profile->serviceName() : QStringLiteral("-"), true},
        {cloudReachable ? QStringLiteral("cloud_done") : QStringLiteral("cloud_off"),
         cloudReady ? workspaceName : QStringLiteral("Supabase غير متصل"), false},
        {QStringLiteral("memory"), board + QStringLiteral(" • ") + version, true},
    };

    const QColor grey = QColor::fromRgba(AppTheme::current().dark() ? 0xFF8095AC : 0xFF7A8CA1);
    const QColor green = QColor::fromRgba(0xFF22C55E);

    QList<TileDef> users = {
        {QStringLiteral("workspace_premium"), QStringLiteral("عملاء VIP"),
         QStringLiteral("كروت مخصصة، طباعة، ورسائل واتساب حسب موعد الانتهاء."), QColor::fromRgba(0xFFF59E0B),
         open(QStringLiteral("VipCustomersScreen"), QStringLiteral("عملاء VIP"))},
        resource(QStringLiteral("profiles"), QStringLiteral("الباقات"), QStringLiteral("إنشاء الباقات وتعديل خصائصها."),
                 QStringLiteral("inventory_2"), 0xFF5B8CFF),
        resource(QStringLiteral("limitations"), QStringLiteral("القيود"),
                 QStringLiteral("الوقت والسرعة وحصص الاستخدام."), QStringLiteral("speed"), 0xFF06B6D4),
        resource(QStringLiteral("profileLimitations"), QStringLiteral("ربط الباقات بالقيود"),
                 QStringLiteral("ربط كل باقة بقيودها المناسبة."), QStringLiteral("link"), 0xFF8B5CF6),
    };
    // Each generation gets exactly one more tile here, so the section has five either way. The
    // titles differ, which is enough to change the shape when the operator moves between a v6 and
    // a v7 router.
    if (v7)
        users.append(resource(QStringLiteral("groups"), QStringLiteral("مجموعات المستخدمين"),
                              QStringLiteral("تنظيم المستخدمين ضمن مجموعات."), QStringLiteral("groups"), 0xFF22C55E));
    else
        users.append(resource(QStringLiteral("legacyCustomers"), QStringLiteral("عملاء Corvane v6"),
                              QStringLiteral("عملاء v6 مع customer وحقول التوافق التاريخية."),
                              QStringLiteral("history_edu"), 0xFF22C55E));

    QList<TileDef> printing = {
        {QStringLiteral("style"), QStringLiteral("قوالب الكروت والطباعة"),
         QStringLiteral("صور وQR وتحريك البيانات واستوديو طباعة A4 احترافي."), QColor::fromRgba(0xFFE24A73),
         open(QStringLiteral("VoucherTemplateScreen"), QStringLiteral("قوالب الكروت والطباعة"))},
        {QStringLiteral("picture_as_pdf"), QStringLiteral("أرشيف ملفات PDF"),
         QStringLiteral("فرز وفلترة الملفات المحفوظة وإعادة طباعتها."), QColor::fromRgba(0xFFEF4444),
         open(QStringLiteral("VoucherPdfArchiveScreen"), QStringLiteral("أرشيف ملفات PDF"))},
        {QStringLiteral("history"), QStringLiteral("سجل الطباعة القديم"),
         QStringLiteral("استعراض عمليات الطباعة السابقة."), QColor::fromRgba(0xFF8095AC),
         open(QStringLiteral("VoucherPrintHistoryScreen"), QStringLiteral("سجل الطباعة القديم"))},
        {QStringLiteral("palette"), QStringLiteral("مظهر التطبيق"),
         QStringLiteral("الثيم ولون التمييز وشكل البطاقات ورسوم لوحة المتابعة."), QColor::fromRgba(0xFF8B5CF6),
         open(QStringLiteral("AppearanceSettingsScreen"), QStringLiteral("تخصيص الواجهة"))},
    };

    QList<TileDef> radius = {
        {QStringLiteral("account_balance_wallet"), QStringLiteral("المحاسبة ونقاط البيع"),
         QStringLiteral("إدارة نقاط البيع والعمولات، تمهيدًا للمخزون والمبيعات والتسويات."),
         QColor::fromRgba(0xFF22C55E),
         open(QStringLiteral("AccountingWorkspaceScreen"), QStringLiteral("المحاسبة ونقاط البيع"))},
        resource(QStringLiteral("routers"), QStringLiteral("أجهزة NAS / الراوترات"),
                 QStringLiteral("تعريف أجهزة NAS المتصلة بخدمة RADIUS."), QStringLiteral("dns"), 0xFF5B8CFF),
    };
    if (v7) {
        radius.append(resource(QStringLiteral("attributes"), QStringLiteral("خصائص RADIUS"),
                               QStringLiteral("خصائص RADIUS المرسلة للمستخدمين."), QStringLiteral("tune"), 0xFF8B5CF6));
        radius.append(resource(QStringLiteral("payments"), QStringLiteral("المدفوعات"),
                               QStringLiteral("سجل المدفوعات المرتبط بالمستخدمين."), QStringLiteral("payments"),
                               0xFFF59E0B));
        radius.append({QStringLiteral("settings"), QStringLiteral("إعدادات Corvane"),
                       QStringLiteral("إعدادات الخدمة العامة وخيارات التشغيل في v7."), QColor::fromRgba(0xFF06B6D4),
                       open(QStringLiteral("UserManagerSettingsScreen"), QStringLiteral("إعدادات Corvane"))});
        radius.append({QStringLiteral("storage"), QStringLiteral("قاعدة بيانات Corvane"),
                       QStringLiteral("أوامر النسخ والاستعادة الخاصة بقاعدة الخدمة."), QColor::fromRgba(0xFF0288D1),
                       open(QStringLiteral("DatabaseSettingsScreen"), QStringLiteral("قاعدة بيانات Corvane"))});
    } else {
        // The empty braces at the end are the missing action: this tile only tells the v6 operator
        // where the settings are found.
        radius.append(
            {QStringLiteral("info"),
             QStringLiteral("إعدادات Corvane v6 legacy"),
             QStringLiteral("تُدار إعدادات العملاء من قائمة عملاء v6، وأوامر قاعدة البيانات من الأدوات المتقدمة."),
             QColor::fromRgba(0xFF8095AC),
             {}});
    }
    if (v7)
        radius.append({QStringLiteral("language"), QStringLiteral("الإعدادات المتقدمة والويب"),
                       QStringLiteral("خيارات الإدارة المتقدمة وواجهة الويب في RouterOS v7."),
                       QColor::fromRgba(0xFF7C4DFF),
                       open(QStringLiteral("AdvancedSettingsScreen"), QStringLiteral("الإعدادات المتقدمة والويب"))});
    // Needs a live client and a non-empty answer from the router, so the tile can appear some time
    // after connecting. Its arrival changes the shape and the page is then built anew rather than
    // updated.
    if (app && app->client() && info && !info->isEmpty())
        radius.append({QStringLiteral("vpn_lock"), QStringLiteral("إعدادات VPN للراوتر"),
                       QStringLiteral("اختيار هذا الراوتر للوصول من VPN الجهاز."), QColor::fromRgba(0xFF00A884),
                       open(QStringLiteral("RouterVpnSettingsScreen"), QStringLiteral("إعدادات VPN للراوتر"))});
    radius.append({QStringLiteral("terminal"), QStringLiteral("الأوامر والأدوات المتقدمة"),
                   QStringLiteral("أدوات التشخيص والتنفيذ اليدوي للمستخدم المتقدم."), QColor::fromRgba(0xFF4E7D35),
                   open(QStringLiteral("ToolsScreen"), QStringLiteral("الأوامر والأدوات المتقدمة"))});

    // Two conditions are mixed on purpose of the display: icon, accent and badge follow whether
    // the cloud answers, the subtitle whether there is a sign-in. Signed in with the cloud silent
    // and 3 changes waiting, the tile is grey and marked as not connected, yet still shows the
    // workspace name and the count of 3.
    TileDef syncTile{cloudReachable ? QStringLiteral("cloud_done") : QStringLiteral("cloud_off"),
                     QStringLiteral("Supabase والمزامنة بين الأجهزة"),
                     cloudReady ? displayText(workspaceName) + QStringLiteral(" • ") +
                                      pluralText(pending, plural::pendingChanges())
                                : QStringLiteral("مزامنة Android و") + platform::hostSystemName() +
                                      QStringLiteral(" مع النسخ الاحتياطي والاستعادة."),
                     cloudReachable ? green : grey,
                     open(QStringLiteral("SyncCenterScreen"), QStringLiteral("Supabase والمزامنة بين الأجهزة")),
                     cloudReachable ? QStringLiteral("متصل") : QStringLiteral("غير متصل")};
    QList<TileDef> syncing = {
        {QStringLiteral("account_circle"), QStringLiteral("الحساب والملف الشخصي"),
         QStringLiteral("بيانات الحساب السحابي والأجهزة الموثوقة وتسجيل الخروج."), green,
         open(QStringLiteral("AccountScreen"), QStringLiteral("الحساب والملف الشخصي"))},
        syncTile,
        {QStringLiteral("notifications_active"), QStringLiteral("الإشعارات والمراقبة"),
         QStringLiteral("قوالب VIP وجدولة التنبيهات؛ المراقبة الخلفية متوقفة مؤقتًا."), QColor::fromRgba(0xFFF59E0B),
         open(QStringLiteral("NotificationMonitoringSettingsScreen"), QStringLiteral("الإشعارات والمراقبة"))},
        {QStringLiteral("health_and_safety"), QStringLiteral("التشخيص وسجل الاتصال"),
         QStringLiteral("اختبار الاتصال ورموز الأخطاء وتصدير سجل آمن."), QColor::fromRgba(0xFF06B6D4),
         open(QStringLiteral("DiagnosticsScreen"), QStringLiteral("التشخيص وسجل الاتصال"))},
    };

    // The title is the router's host, and titles are part of the shape, so switching to a router
    // with another host builds the page again. The five values go into one arg call, which fills
    // all places in a single pass; a percent sign in a user name is not taken for a placeholder.
    TileDef connection{QStringLiteral("lan"),
                       profile ? profile->host() : QStringLiteral("لا يوجد راوتر نشط"),
                       profile ? QStringLiteral("%1 %2 • %3 • %4 • %5")
                                     .arg(routerOsGenerationName(profile->generation()),
                                          connectionModeLabel(profile->connectionMode()), profile->serviceName(),
                                          profile->username(), QString::number(profile->port()))
                               : QStringLiteral("لا يوجد اتصال نشط"),
                       profile ? green : QColor::fromRgba(0xFFF59E0B),
                       {},
                       profile ? QStringLiteral("متصل") : QStringLiteral("غير متصل")};
    // Host, user name and port read left to right; the Arabic texts shown without a profile must
    // not be forced that way.
    connection.ltrTitle = connection.ltrSubtitle = profile.has_value();
    TileDef routerInfo{QStringLiteral("memory"),
                       QStringLiteral("معلومات الراوتر"),
                       QStringLiteral("RouterOS ") + version + QStringLiteral(" • ") + board,
                       QColor::fromRgba(0xFF5B8CFF),
                       {}};
    routerInfo.ltrSubtitle = true;
    QList<TileDef> connectionTiles = {
        connection,
        routerInfo,
        {QStringLiteral("swap_horiz"), QStringLiteral("تغيير الراوتر"),
         QStringLiteral("العودة إلى قائمة الراوترات واختيار اتصال آخر."), QColor::fromRgba(0xFF8B5CF6),
         [this] {
             // m_app is read when the tile is clicked, not when it is built, so the action reaches
             // the current controller and does nothing if there is none.
             if (m_app)
                 runDetached(m_app->disconnect(false));
         }},
        {QStringLiteral("delete_forever"), QStringLiteral("حذف الاتصال القديم"),
         QStringLiteral("حذف بيانات الاتصال legacy المحفوظة قبل نظام الراوترات المتعددة."),
         AppTheme::current().scheme.error, [this] { forgetOldConnection(); }},
    };

    const struct
    {
        QString emoji, title, subtitle;
        QList<TileDef> tiles;
    } sections[] = {
        {QStringLiteral("👥"), QStringLiteral("المستخدمون والباقات"),
         v7 ? QStringLiteral("إدارة موارد Corvane v7 والإسنادات من مكان واحد")
            : QStringLiteral("طبقة توافق Corvane v6 مع مساراته وحقوله الخاصة"),
         users},
        {QStringLiteral("🎨"), QStringLiteral("التخصيص والطباعة"),
         QStringLiteral("قوالب الكروت وملفات PDF ومظهر التطبيق في مكان واحد"), printing},
        {QStringLiteral("📡"), QStringLiteral("RADIUS والمحاسبة"),
         v7 ? QStringLiteral("أجهزة NAS والخصائص والمدفوعات وإعدادات Corvane")
            : QStringLiteral("موارد v6 legacy والأدوات المتوافقة مع ") +
                  leftToRightRun(QStringLiteral("/tool/user-manager")),
         radius},
        {QStringLiteral("☁️"), QStringLiteral("المزامنة وحماية البيانات"),
         QStringLiteral("الحساب والمزامنة السحابية والإشعارات وسجلات التشخيص والاتصال الآمن"), syncing},
        {QStringLiteral("🔐"), QStringLiteral("الاتصال النشط"),
         QStringLiteral("معلومات الراوتر الحالي وإدارة بيانات الاتصال المحلية"), connectionTiles},
    };

    // What the page is made of: which tiles stand where and which way their
    // texts read. While that holds (a sync, a router answer) the texts and
    // colours are written into the widgets that are there, so the page keeps
    // its height and the operator's place; only another shape or a new theme
    // builds it again.
    QStringList shape{heroSubtitle};
    for (const auto &section : sections) {
        shape << section.emoji << section.title << section.subtitle;
        // One entry per tile: title, then 1 or 0 for having an action, a left-to-right title and a
        // left-to-right subtitle. An ordinary tile ends in "|100", the connected router's tile in
        // "|011". Subtitles, badges, icons and accents of tiles are left out, because setDef can
        // change those in place.
        for (const TileDef &tile : section.tiles)
            shape << QStringLiteral("%1|%2%3%4")
                         .arg(tile.title)
                         .arg(bool(tile.action))
                         .arg(tile.ltrTitle)
                         .arg(tile.ltrSubtitle);
    }
    // Equal shapes mean the same sections with the same tiles in the same order, so the indexes
    // below match between the widgets and the new descriptions. The casts hold because the two
    // lists are filled only with these types further down.
    if (!m_themeChanged && shape == m_shape) {
        for (int i = 0; i < m_heroBadges.size(); ++i)
            static_cast<HeroBadge *>(m_heroBadges[i])->setContent(heroBadges[i].icon, heroBadges[i].text);
        for (int i = 0; i < m_sections.size(); ++i)
            for (int j = 0; j < m_sections[i].size(); ++j)
                static_cast<MoreActionTile *>(m_sections[i][j])->setDef(sections[i].tiles[j]);
        return;
    }
    m_shape = shape;
    m_themeChanged = false;

    QScrollBar *bar = m_scroll->verticalScrollBar();
    const int place = bar->value();
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            // Hidden at once so that old and new cards are never seen together, but deleted later:
            // events may still be on their way to a widget, or one of its handlers may still be
            // running.
            old->hide();
            old->deleteLater();
        }
        // takeAt hands over the layout item, which must be deleted here; doing so leaves its
        // widget alone.
        delete item;
    }
    // The lists hold plain pointers to the widgets just scheduled for deletion, so they are
    // emptied before anything can read them again.
    m_sections.clear();
    m_heroBadges.clear();

    // Overview.
    auto *hero = new AppCard(m_content, QMargins(22, 22, 22, 22));
    hero->setObjectName(QStringLiteral("moreOverview"));
    hero->setGradient(overviewGradient(AppTheme::current().dark()));
    hero->setBorderColor(QColor(255, 255, 255, 40));
    auto *heroLayout = new QVBoxLayout;
    auto *heroHead = new QHBoxLayout;
    heroHead->setSpacing(14);
    auto *heroTile = new IconTile(56, hero);
    heroTile->setFill(QColor(255, 255, 255, 46));
    heroTile->setEmoji(QStringLiteral("🧰"));
    heroHead->addWidget(heroTile);
    auto *heroTexts = new QVBoxLayout;
    auto *heroTitle =
        new AppLabel(QStringLiteral("مركز الإدارة والإعدادات"), TextStyle::TitleLarge, TextTone::Fixed, hero);
    heroTitle->setFixedColor(QColor(255, 255, 255));
    heroTexts->addWidget(heroTitle);
    auto *heroSub = new AppLabel(heroSubtitle, TextStyle::Body, TextTone::Fixed, hero);
    heroSub->setFixedColor(QColor(255, 255, 255, 220));
    heroSub->setWordWrap(true);
    heroTexts->addWidget(heroSub);
    heroHead->addLayout(heroTexts, 1);
    heroLayout->addLayout(heroHead);
    auto *badges = new QWidget(hero);
    auto *flow = new FlowLayout(badges, 8, 8);
    for (const auto &badge : heroBadges) {
        auto *pill = new HeroBadge(badge.ltr, badges);
        pill->setContent(badge.icon, badge.text);
        flow->addWidget(pill);
        m_heroBadges.append(pill);
    }
    heroLayout->addWidget(badges);
    hero->body()->addLayout(heroLayout);
    m_column->addWidget(hero);

    for (const auto &section : sections) {
        auto *card = new MoreSection(section.emoji, section.title, section.subtitle, section.tiles, m_content);
        QList<QWidget *> tiles;
        for (auto *tile : card->tiles())
            tiles.append(tile);
        // Kept in section order and tile order, the same order in which the in-place update and
        // tileTitles address them.
        m_sections.append(tiles);
        m_column->addWidget(card);
    }
    auto *versionLabel = new AppLabel(versionLine(), TextStyle::BodySmall, TextTone::Faint, m_content);
    versionLabel->setObjectName(QStringLiteral("versionLine"));
    versionLabel->setAlignment(Qt::AlignCenter);
    m_column->addWidget(versionLabel);

    // The new page takes the old one's height now, not a turn later with the
    // place lost to a page that was empty for a moment.
    if (isVisible()) {
        // Children added to a parent that is already visible are otherwise shown only on a later
        // event, and hidden ones count for nothing in the layout. Every item of the column must be
        // a widget here: a stretch or spacer would return null.
        for (int i = 0; i < m_column->count(); ++i)
            m_column->itemAt(i)->widget()->show();
        m_column->activate();
        QEvent request(QEvent::LayoutRequest);
        // sendEvent delivers the request before returning, whereas a posted one would wait for the
        // next turn.
        QCoreApplication::sendEvent(m_scroll->widget(), &request);
        // Has to come last, since a scroll bar limits its value to the current range: set while
        // the page was still short, the place would be cut down and lost.
        bar->setValue(place);
    }
}

// Titles of one section, counted from 0 in page order, so 4 is the active connection. An index out
// of range gives an empty list.
QStringList MoreScreen::tileTitles(int index)
{
    flushRebuild();
    QStringList titles;
    for (QWidget *tile : m_sections.value(index))
        titles << static_cast<MoreActionTile *>(tile)->def().title;
    return titles;
}

// Finds a tile by its exact title and runs its action. With equal titles the first one in page
// order that has an action wins; a title that belongs only to an informational tile returns false,
// as an unknown one does.
bool MoreScreen::openTile(const QString &title)
{
    flushRebuild();
    for (const auto &section : m_sections)
        for (QWidget *w : section) {
            auto *tile = static_cast<MoreActionTile *>(w);
            if (tile->def().title == title && tile->def().action) {
                // Nothing of the lists is touched after this call, as the function returns at
                // once; the action may change the page.
                tile->activate();
                return true;
            }
        }
    return false;
}

namespace {

// The old connection forgotten once the operator said yes; the answer and the
// connection are held here, not by the screen, which may close while it asks.
QCoro::Task<void> forgetAfterYes(std::function<QCoro::Task<bool>()> ask, std::shared_ptr<AppController> app)
{
    // Both parameters are taken by value so that they live in the coroutine's frame across the
    // wait; references would dangle as soon as the caller returned. Any answer but yes ends here
    // with the connection untouched.
    if (co_await ask())
        co_await app->disconnect(true);
}

} // namespace

// Starts the question and returns without waiting for the answer. The task gets its own share of
// the controller that is current now, so a later change of m_app does not redirect the confirmed
// deletion.
void MoreScreen::forgetOldConnection()
{
    if (!m_app)
        return;
    runDetached(forgetAfterYes(
        [this] {
            return ConfirmDialog::run(
                this, QStringLiteral("حذف الاتصال القديم"),
                QStringLiteral("سيتم حذف بيانات الاتصال القديمة المحفوظة قبل نظام الراوترات المتعددة. لن "
                               "تُحذف الراوترات الموجودة في حسابك."),
                QStringLiteral("حذف"), true);
        },
        m_app));
}

} // namespace corvane
