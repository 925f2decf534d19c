/*
 * Builds a router's dashboard as one scrolling column of cards and keeps it current without
 * rebuilding the page. The constructor lays out the widgets once and keeps their pointers in
 * Parts; render and its helpers then write new values into them and replace a part when its
 * figures or shape change. A change in the live view leads to copyLiveState, which fills the data
 * members and asks scheduleRender for one drawing on a later event loop turn. Changes in the
 * application, appearance, VIP and sync objects ask for a drawing too, without that copy. Showing,
 * hiding and opening another screen decide whether the live view is followed, and applyWidth
 * refits the layout to the width.
 */
#include "features/dashboard/ui/dashboard_screen.h"

#include "core/presentation/plural_text.h"
#include "core/app_controller.h"
#include "core/detached_task.h"
#include "core/notifications/vip_reminders.h"
#include "core/presentation/display_text.h"
#include "core/presentation/router_value_text.h"
#include "core/providers/providers.h"
#include "core/providers/router_providers.h"
#include "core/providers/sync_state_source.h"
#include "core/timestamp.h"
#include "core/router/router_live_dashboard_controller.h"
#include "core/theme/app_theme.h"
#include "features/appearance/appearance_controller.h"
#include "features/appearance/appearance_providers.h"
#include "features/dashboard/ui/dashboard_widgets.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/loading_view.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/notice.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/section_header.h"
#include "widgets/ui/stat_card.h"
#include "widgets/ui/status_badge.h"
#include "widgets/ui/surface_painting.h"
#include "widgets/ui/theme_follower.h"
#include "widgets/ui/visual_analytics_charts.h"
#include "core/presentation/byte_size_text.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <tuple>

namespace corvane {

using namespace dashboard_figures;

namespace {

// How one card state looks wherever it appears: its count card, its slice in the donut and legend,
// and the dialog a click on the card opens. Texts are UTF-8 and need fromUtf8; the icon is a plain
// ASCII name.
struct StateLook
{
    const char *cardTitle;
    // The shorter word for the donut and its legend; the count card uses cardTitle.
    const char *sliceLabel;
    QRgb color;
    const char *icon;
    const char *infoTitle;
    const char *infoText;
};

// The order is a contract with m_counts: renderCounts and renderCharts read both with the same
// index. Moving a row here without moving the count puts numbers under the wrong title, colour and
// explanation.
const StateLook stateLooks[4] = {
    {"الفعّالة", "فعّالة", 0xFF16A36A, "play_circle_filled", "الكروت الفعّالة",
     "الباقات المستخدمة حاليًا أو الحسابات التي لديها جلسة نشطة."},
    {"في الانتظار", "انتظار", 0xFFF59E0B, "schedule", "كروت الانتظار", "كروت جاهزة للاستخدام ولم تبدأ صلاحيتها بعد."},
    {"المنتهية", "منتهية", 0xFFE5484D, "event_busy", "الكروت المنتهية", "باقات حالتها used أو انتهى وقتها."},
    {"الموقوفة", "موقوفة", 0xFF64748B, "pause_circle_filled", "الكروت الموقوفة",
     "حسابات تم تعطيلها ولا يمكنها المصادقة."},
};

// One row of the operations centre. The accent colours the whole tile, from the emoji's square to
// the foot line.
struct Operation
{
    const char *title;
    const char *subtitle;
    const char *emoji;
    const char *icon;
    QRgb accent;
    // The name under which ScreenRegistry makes the target screen. It also ends the tile's object
    // name, as in "operation_SyncCenterScreen".
    const char *screen;
};

// Tiles appear in this order. A row added here gets its tile and its click handler from
// buildOperations with no other change in this file, provided its screen name is registered.
const Operation operations[5] = {
    {"المراقبة الحية", "متابعة الجلسات والسرعات عبر Relay", "📈", "show_chart", 0xFF06B6D4, "RouterLiveMonitorScreen"},
    {"عملاء VIP", "تذكير وطباعة ومتابعة العملاء المميزين", "⭐", "stars", 0xFFF59E0B, "VipCustomersScreen"},
    {"قوالب الكروت", "تصميم الكروت وتنسيق الورق والطباعة", "🎨", "dashboard", 0xFF8B5CF6, "VoucherTemplateScreen"},
    {"أرشيف PDF", "الوصول إلى الملفات المطبوعة والبحث فيها", "📄", "picture_as_pdf", 0xFFEF4444,
     "VoucherPdfArchiveScreen"},
    {"المزامنة", "Supabase والنسخ الاحتياطي وحالة الرفع", "☁️", "cloud_upload", 0xFF38BDF8, "SyncCenterScreen"},
};

AppLabel *boldLabel(const QString &text, TextStyle style, QWidget *parent)
{
    auto *label = new AppLabel(text, style, TextTone::Main, parent);
    label->setWeight(QFont::Bold);
    return label;
}

// One shortcut tile: the emoji on a tinted square, the "ready" badge, the
// title, the subtitle and the foot line; the whole card opens its screen.
AppCard *operationTile(const Operation &op, QWidget *parent)
{
    const QColor accent = QColor::fromRgba(op.accent);
    auto *card = new AppCard(parent, QMargins(16, 16, 16, 14));
    card->setObjectName(QStringLiteral("operation_") + QLatin1String(op.screen));
    card->setAccent(accent);
    card->setClickable(true);
    auto *top = new QHBoxLayout;
    auto *tile = new IconTile(42, card);
    tile->setEmoji(QString::fromUtf8(op.emoji), accent);
    tile->setFill(withOpacity(accent, 0.14));
    top->addWidget(tile);
    top->addStretch();
    top->addWidget(new StatusBadge(QStringLiteral("جاهز"), AppStatusTone::success, {}, QStringLiteral("✅"), card));
    card->body()->addLayout(top);
    card->body()->addSpacing(10);
    auto *title = boldLabel(QString::fromUtf8(op.title), TextStyle::Title, card);
    title->setElided(true);
    card->body()->addWidget(title);
    auto *subtitle = new AppLabel(QString::fromUtf8(op.subtitle), TextStyle::BodySmall, TextTone::Secondary, card);
    subtitle->setWordWrap(true);
    subtitle->setMaxLines(2);
    card->body()->addWidget(subtitle);
    card->body()->addSpacing(8);
    auto *foot = new QHBoxLayout;
    foot->setSpacing(6);
    auto *icon = new QLabel(card);
    icon->setPixmap(materialIcon(QLatin1String(op.icon), accent, 18).pixmap(18, 18));
    foot->addWidget(icon);
    auto *openText = new AppLabel(QStringLiteral("فتح القسم"), TextStyle::Label, TextTone::Main, card);
    openText->setFixedColor(accent);
    openText->setWeight(QFont::Bold);
    foot->addWidget(openText);
    foot->addStretch();
    // On a right-to-left page the way forward points left, hence the left chevron.
    auto *arrow = new QLabel(card);
    arrow->setPixmap(materialIcon(QStringLiteral("chevron_left"), accent, 18).pixmap(18, 18));
    foot->addWidget(arrow);
    card->body()->addLayout(foot);
    return card;
}

// The blank space on each side of the column. From 1408 px on the content stops growing and is
// centred: at 1408 the margins of 24 leave 1360, and at 1600 they become 120 each, which again
// leaves 1360. Renderers and applyWidth both take their widths from here, so their layout
// decisions agree.
int sideMargin(int width)
{
    if (width < 430)
        return 16;
    if (width <= 1408)
        return 24;
    return (width - 1360) / 2;
}

} // namespace

// The widgets that change after construction, together with what each was last drawn from. The
// pointers do not own anything: the widgets belong to their Qt parents. The remembered values let
// the renderers skip work when nothing visible would differ.
struct DashboardScreen::Parts
{
    QStackedWidget *pages = nullptr;
    LoadingView *loadingView = nullptr;
    QWidget *errorHolder = nullptr;
    // The message the present error view was made for; render keeps that view while the message
    // stays the same.
    QString shownError;
    QScrollArea *scroll = nullptr;
    QWidget *content = nullptr;
    QVBoxLayout *column = nullptr;
    AppLabel *refreshIndicator = nullptr;

    // Hero.
    AppCard *hero = nullptr;
    QBoxLayout *heroRow = nullptr;
    AppLabel *routerTitle = nullptr;
    AppLabel *endpoint = nullptr;
    HeroPill *boardPill = nullptr;
    HeroPill *versionPill = nullptr;
    HeroPill *cloudPill = nullptr;
    HeroPill *sessionsPill = nullptr;

    // Live strip and warning.
    AppCard *strip = nullptr;
    QBoxLayout *stripRow = nullptr;
    IconTile *stripIcon = nullptr;
    AppLabel *stripTitle = nullptr;
    AppLabel *stripLine = nullptr;
    QLabel *stripChevron = nullptr;
    // The strip's look as last drawn (state, accent and theme colour); none before the first.
    std::optional<std::tuple<bool, QRgb, QRgb>> stripLook;
    // The width the layout was last fitted to.
    int fittedWidth = -1;
    ProgressRing *stripRing = nullptr;
    Notice *warning = nullptr;

    ResponsiveGrid *operations = nullptr;
    ResponsiveGrid *statusGrid = nullptr;
    // Pointers to the tiles inside statusGrid, in the order of stateLooks. The list and the grid
    // have to be emptied together.
    QList<StatCard *> statusCards;
    // Whether the present status cards were made with the hint line. A different setting makes
    // renderCounts build them again.
    bool statusHints = true;

    AppCard *vipPanel = nullptr;
    QBoxLayout *vipRow = nullptr;
    AppLabel *vipReady = nullptr;
    AppLabel *vipSoon = nullptr;

    QWidget *charts = nullptr;
    QBoxLayout *donutRow = nullptr;
    WidgetSlot *donut = nullptr;
    WidgetSlot *legend = nullptr;
    WidgetSlot *bars = nullptr;
    // The figures the charts were last built from, joined into one text. Empty means they have not
    // been built yet, which applyWidth relies on.
    QString chartKey;
    bool chartWide = true;

    QBoxLayout *trafficRow = nullptr;
    TrafficValue *download = nullptr;
    TrafficValue *upload = nullptr;
    InfoRow *activeRow = nullptr;
    InfoRow *sessionRowsRow = nullptr;
    InfoRow *profilesRow = nullptr;
    InfoRow *routersRow = nullptr;

    WidgetSlot *recent = nullptr;
    QList<DashboardRecentSession> shownRecent;
    // Tells "not drawn yet" from "drawn with no sessions". Without it an empty first list would
    // equal the empty shownRecent, and the message for no sessions would not appear.
    bool recentShown = false;
    bool recentWide = true;

    InfoRow *cpu = nullptr;
    InfoRow *freeMemory = nullptr;
    InfoRow *freeStorage = nullptr;
    InfoRow *uptime = nullptr;
};

// Makes the screen known by name, so that others can open it through ScreenRegistry. The
// navigation arguments are ignored. The cast gives the lambda the return type QWidget pointer
// instead of the derived one.
void DashboardScreen::registerScreen()
{
    ScreenRegistry::add(QStringLiteral("DashboardScreen"), [](ProviderContainer &container, const QVariantMap &) {
        return static_cast<QWidget *>(new DashboardScreen(container));
    });
}

// Connects first, builds second, draws last. A notice that comes in while the widgets do not exist
// yet does no harm, because scheduleRender waits for the event loop. buildPages has to precede the
// other build methods, since it creates the content widget and the column they add to; the order
// of those others is the order of the sections from top to bottom.
DashboardScreen::DashboardScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_live(container, QString::fromLatin1(consumerId))
    , m_parts(std::make_unique<Parts>())
{
    setObjectName(QStringLiteral("DashboardScreen"));
    setLayoutDirection(Qt::RightToLeft);
    setFocusPolicy(Qt::StrongFocus);
    // A reconnect (also to the same router) brings a new live view: the tab moves to it.
    connect(&m_live, &RouterLiveViewFollower::changed, this, [this] { copyLiveState(); });
    connect(&m_live, &RouterLiveViewFollower::moved, this, [this] { copyLiveState(); });
    watchProviders();

    buildPages();
    buildHero();
    buildStrip();
    buildOperations();
    buildCardStates();
    buildVipPanel();
    buildCharts();
    buildTraffic();
    buildRecentSessions();
    buildHealth();
    // Takes up spare height at the bottom, so the sections stay together at the top when the
    // window is taller than the content.
    m_parts->column->addStretch();

    render();
}

// What the screen shows follows the app, the appearance, the VIP reminders
// and the sync state, each where the container has it.
void DashboardScreen::watchProviders()
{
    // Each callback reads its provider again, so the member follows the object the container has
    // now. Any of these four pointers can be null, and the renderers test them before use; code
    // that adds a use must do the same.
    m_app = m_container.tryWatch(appControllerProvider, this, [this] {
        m_app = m_container.tryRead(appControllerProvider);
        scheduleRender();
    });
    m_appearance = m_container.tryWatch(appearanceControllerProvider, this, [this] {
        m_appearance = m_container.tryRead(appearanceControllerProvider);
        scheduleRender();
    });
    m_vip = m_container.tryWatch(vipRemindersProvider, this, [this] {
        m_vip = m_container.tryRead(vipRemindersProvider);
        scheduleRender();
    });
    m_sync = m_container.tryWatch(syncStateProvider, this, [this] {
        m_sync = m_container.tryRead(syncStateProvider);
        scheduleRender();
    });
}

// The loading, error and content pages; the content is one scrolling column.
void DashboardScreen::buildPages()
{
    // The pages are added in the order loading, error, content, so pageIndex gives 0, 1 or 2. A
    // stacked widget shows its first page until told otherwise, which is the loading view.
    Parts &p = *m_parts;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    p.pages = new QStackedWidget(this);
    outer->addWidget(p.pages);
    p.loadingView = new LoadingView(QStringLiteral("جارٍ تجهيز لوحة التحكم..."), p.pages);
    p.pages->addWidget(p.loadingView);
    // An empty holder with a layout of its own. render puts an ErrorView into it when there is a
    // message to show.
    p.errorHolder = new QWidget(p.pages);
    new QVBoxLayout(p.errorHolder);
    p.errorHolder->layout()->setContentsMargins(0, 0, 0, 0);
    p.pages->addWidget(p.errorHolder);

    p.scroll = new QScrollArea(p.pages);
    p.scroll->setObjectName(QStringLiteral("dashboardList"));
    p.scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so the layout has to fit itself to that width; the
    // horizontal bar is switched off below.
    p.scroll->setWidgetResizable(true);
    p.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    p.scroll->viewport()->setAutoFillBackground(false);
    // Wheel events reach the viewport, not this widget. The filter lets eventFilter see them
    // before the list scrolls.
    p.scroll->viewport()->installEventFilter(this);
    // Made without a parent because setWidget below hands it to the scroll area.
    p.content = new QWidget;
    p.content->setLayoutDirection(Qt::RightToLeft);
    p.content->setAutoFillBackground(false);
    p.column = new QVBoxLayout(p.content);
    p.column->setSpacing(14);
    p.scroll->setWidget(p.content);
    p.pages->addWidget(p.scroll);

    // First in the column, thus above the hero. load shows it for the time of a refresh.
    p.refreshIndicator =
        new AppLabel(QStringLiteral("جارٍ التحديث..."), TextStyle::Label, TextTone::Secondary, p.content);
    p.refreshIndicator->setAlignment(Qt::AlignCenter);
    p.refreshIndicator->hide();
    p.column->addWidget(p.refreshIndicator);
}

// The router at a glance: its name and address, board, version, cloud link and sessions.
void DashboardScreen::buildHero()
{
    Parts &p = *m_parts;
    QWidget *content = p.content;
    p.hero = new AppCard(content, QMargins(20, 18, 20, 18));
    p.hero->setObjectName(QStringLiteral("dashboardHero"));
    // A plain QBoxLayout rather than a QHBoxLayout pointer type in name only: applyWidth turns it
    // into a column on narrow pages. In a right-to-left widget Qt mirrors LeftToRight, so the
    // first item stands on the right.
    p.heroRow = new QBoxLayout(QBoxLayout::LeftToRight);
    p.heroRow->setSpacing(16);
    auto *titleBlock = new QHBoxLayout;
    titleBlock->setSpacing(12);
    auto *badge = new IconTile(52, p.hero);
    badge->setGradient(brandGradient());
    badge->setEmoji(QStringLiteral("🛜"));
    titleBlock->addWidget(badge, 0, Qt::AlignTop);
    auto *titleTexts = new QVBoxLayout;
    titleTexts->setSpacing(2);
    // The application's name stands here until renderHero finds a router name.
    p.routerTitle = boldLabel(QStringLiteral("Corvane"), TextStyle::TitleLarge, p.hero);
    p.routerTitle->setObjectName(QStringLiteral("heroTitle"));
    p.routerTitle->setElided(true);
    titleTexts->addWidget(p.routerTitle);
    p.endpoint = new AppLabel(QStringLiteral("-"), TextStyle::Body, TextTone::Secondary, p.hero);
    p.endpoint->setObjectName(QStringLiteral("heroEndpoint"));
    // Host and port read left to right even on this right-to-left page; otherwise the parts around
    // the colon could change places.
    p.endpoint->setLeftToRight(true);
    p.endpoint->setElided(true);
    titleTexts->addWidget(p.endpoint);
    titleBlock->addLayout(titleTexts, 1);
    auto *pills = new QWidget(p.hero);
    auto *pillFlow = new FlowLayout(pills, 8, 8);
    p.boardPill = new HeroPill(QStringLiteral("🧠"), true, pills);
    p.versionPill = new HeroPill(QStringLiteral("🧬"), true, pills);
    p.cloudPill = new HeroPill(QStringLiteral("☁️"), false, pills);
    p.cloudPill->setObjectName(QStringLiteral("cloudPill"));
    p.sessionsPill = new HeroPill(QStringLiteral("📡"), false, pills);
    p.sessionsPill->setObjectName(QStringLiteral("sessionsPill"));
    // The flow layout places the pills in this order and wraps them when the row is full.
    for (HeroPill *pill : {p.boardPill, p.versionPill, p.cloudPill, p.sessionsPill})
        pillFlow->addWidget(pill);
    // Side by side, the title block and the pills share the width 7 to 5. A row of 976 px has 960
    // left after the gap of 16, which gives 560 and 400 as long as the minimum widths allow it.
    p.heroRow->addLayout(titleBlock, 7);
    p.heroRow->addWidget(pills, 5);
    p.hero->body()->addLayout(p.heroRow);
    p.column->addWidget(p.hero);
}

// The live strip: what the router reports now; a click opens the live view.
void DashboardScreen::buildStrip()
{
    // The strip's texts and colours are left blank here; renderStrip fills them, and hides the
    // whole strip while there is no live view.
    Parts &p = *m_parts;
    QWidget *content = p.content;
    p.strip = new AppCard(content, QMargins(16, 12, 16, 12));
    p.strip->setObjectName(QStringLiteral("liveStrip"));
    p.strip->setClickable(true);
    connect(p.strip, &AppCard::clicked, this,
            [this] { open(QStringLiteral("RouterLiveMonitorScreen"), QStringLiteral("المراقبة الحية")); });
    p.stripRow = new QHBoxLayout;
    p.stripRow->setSpacing(12);
    p.stripIcon = new IconTile(40, p.strip);
    p.stripRow->addWidget(p.stripIcon);
    auto *stripTexts = new QVBoxLayout;
    stripTexts->setSpacing(2);
    p.stripTitle = boldLabel(QString(), TextStyle::TitleSmall, p.strip);
    p.stripLine = new AppLabel(QString(), TextStyle::BodySmall, TextTone::Secondary, p.strip);
    p.stripLine->setObjectName(QStringLiteral("liveStripLine"));
    stripTexts->addWidget(p.stripTitle);
    stripTexts->addWidget(p.stripLine);
    p.stripRow->addLayout(stripTexts, 1);
    // The ring and the chevron stand next to each other in the row, but renderStrip shows one of
    // them at a time.
    p.stripRing = new ProgressRing(p.strip);
    p.stripRow->addWidget(p.stripRing);
    p.stripChevron = new QLabel(p.strip);
    p.stripRow->addWidget(p.stripChevron);
    p.strip->body()->addLayout(p.stripRow);
    p.column->addWidget(p.strip);

    // A warning about the connection, shown only when there is one.
    p.warning = new Notice(Notice::Kind::warning, QString(), content);
    p.warning->setObjectName(QStringLiteral("dashboardWarning"));
    // render shows it again when the copied state carries a warning.
    p.warning->hide();
    p.column->addWidget(p.warning);
}

// The operations centre: shortcuts to the network's main tools.
void DashboardScreen::buildOperations()
{
    Parts &p = *m_parts;
    QWidget *content = p.content;
    p.column->addWidget(new SectionHeader(QStringLiteral("مركز العمليات"),
                                          QStringLiteral("وصول سريع لأهم أدوات إدارة الشبكة"), QStringLiteral("🚀"), {},
                                          nullptr, content));
    p.operations = new ResponsiveGrid(16, content);
    for (const Operation &op : operations) {
        AppCard *tile = operationTile(op, p.operations);
        // Screen and title are turned into strings that the click handler keeps as its own copies,
        // since it runs long after this loop has ended.
        const QString screen = QLatin1String(op.screen);
        const QString title = QString::fromUtf8(op.title);
        connect(tile, &AppCard::clicked, this, [this, screen, title] { open(screen, title); });
        p.operations->addTile(tile);
    }
    p.column->addWidget(p.operations);
}

// The cards' states: active, waiting and expired (made by renderCounts, which knows the hint setting).
void DashboardScreen::buildCardStates()
{
    Parts &p = *m_parts;
    QWidget *content = p.content;
    p.column->addWidget(new SectionHeader(QStringLiteral("حالة الكروت"),
                                          QStringLiteral("أرقام واضحة للحسابات الفعالة والمنتظرة والمنتهية"),
                                          QStringLiteral("🎟️"), {}, nullptr, content));
    // Stays empty until the first renderCounts, which makes the four tiles.
    p.statusGrid = new ResponsiveGrid(12, content);
    p.column->addWidget(p.statusGrid);
}

// VIP customers due for a reminder.
void DashboardScreen::buildVipPanel()
{
    Parts &p = *m_parts;
    QWidget *content = p.content;
    p.vipPanel = new AppCard(content);
    p.vipPanel->setObjectName(QStringLiteral("vipReminderPanel"));
    p.vipRow = new QBoxLayout(QBoxLayout::LeftToRight);
    p.vipRow->setSpacing(16);
    auto *vipTitleRow = new QHBoxLayout;
    vipTitleRow->setSpacing(12);
    auto *vipIcon = new IconTile(44, p.vipPanel);
    vipIcon->setIcon(QStringLiteral("stars"), QColor::fromRgba(0xFFF59E0B));
    vipIcon->setFill(withOpacity(QColor::fromRgba(0xFFF59E0B), 0.14));
    vipTitleRow->addWidget(vipIcon, 0, Qt::AlignTop);
    auto *vipTexts = new QVBoxLayout;
    vipTexts->setSpacing(2);
    vipTexts->addWidget(boldLabel(QStringLiteral("تنبيهات عملاء VIP"), TextStyle::Title, p.vipPanel));
    auto *vipLine = new AppLabel(QStringLiteral("مواعيد واتساب مرتبطة بتاريخ انتهاء كل كرت."), TextStyle::BodySmall,
                                 TextTone::Secondary, p.vipPanel);
    vipLine->setWordWrap(true);
    vipTexts->addWidget(vipLine);
    vipTitleRow->addLayout(vipTexts, 1);
    p.vipRow->addLayout(vipTitleRow, 1);
    auto *vipMetrics = new QHBoxLayout;
    vipMetrics->setSpacing(20);
    // Makes one number with its caption and hands the number's label back through the pointer, so
    // that renderVip can change it later. Capturing by reference is fine here because the lambda
    // is used within this method and not stored.
    const auto vipMetric = [&](const QString &label, QRgb color, AppLabel **value) {
        auto *box = new QVBoxLayout;
        box->setSpacing(0);
        *value = new AppLabel(QStringLiteral("0"), TextStyle::Headline, TextTone::Fixed, p.vipPanel);
        (*value)->setFixedColor(QColor::fromRgba(color));
        (*value)->setWeight(QFont::Black);
        (*value)->setAlignment(Qt::AlignCenter);
        box->addWidget(*value);
        auto *caption = new AppLabel(label, TextStyle::Label, TextTone::Secondary, p.vipPanel);
        caption->setAlignment(Qt::AlignCenter);
        box->addWidget(caption);
        vipMetrics->addLayout(box);
    };
    vipMetric(QStringLiteral("جاهز"), 0xFFF59E0B, &p.vipReady);
    vipMetric(QStringLiteral("خلال 7 أيام"), 0xFFE5484D, &p.vipSoon);
    p.vipReady->setObjectName(QStringLiteral("vipReady"));
    p.vipSoon->setObjectName(QStringLiteral("vipSoon"));
    p.vipRow->addLayout(vipMetrics);
    p.vipPanel->body()->addLayout(p.vipRow);
    // Hidden until renderVip knows that the reminders are loaded and that there are customers.
    p.vipPanel->hide();
    p.column->addWidget(p.vipPanel);
}

// The cards analysed: states and the most used packages, as charts.
void DashboardScreen::buildCharts()
{
    Parts &p = *m_parts;
    QWidget *content = p.content;
    // This section has a widget of its own, heading included, so that renderCharts can hide all of
    // it with one call when the appearance setting turns charts off.
    p.charts = new QWidget(content);
    auto *chartsColumn = new QVBoxLayout(p.charts);
    chartsColumn->setContentsMargins(0, 0, 0, 0);
    chartsColumn->setSpacing(14);
    chartsColumn->addWidget(new SectionHeader(QStringLiteral("تحليل الكروت"),
                                              QStringLiteral("توزيع مرئي للحالات والباقات الأكثر استخدامًا"),
                                              QStringLiteral("📊"), {}, nullptr, p.charts));
    auto *donutCard = new AppCard(p.charts);
    donutCard->setObjectName(QStringLiteral("donutCard"));
    p.donutRow = new QBoxLayout(QBoxLayout::LeftToRight);
    p.donutRow->setSpacing(18);
    // The slots keep a fixed place in the layout while renderCharts puts newly built charts into
    // them.
    p.donut = new WidgetSlot(donutCard);
    p.legend = new WidgetSlot(donutCard);
    p.donutRow->addWidget(p.donut);
    // The stretch gives the legend the width that the donut leaves free.
    p.donutRow->addWidget(p.legend, 1, Qt::AlignVCenter);
    donutCard->body()->addLayout(p.donutRow);
    chartsColumn->addWidget(donutCard);
    auto *profileCard = new AppCard(p.charts);
    profileCard->setObjectName(QStringLiteral("profileCard"));
    profileCard->body()->addWidget(
        boldLabel(QStringLiteral("توزيع الباقات الجاهزة والفعّالة"), TextStyle::Title, profileCard));
    profileCard->body()->addSpacing(12);
    p.bars = new WidgetSlot(profileCard);
    profileCard->body()->addWidget(p.bars);
    chartsColumn->addWidget(profileCard);
    p.column->addWidget(p.charts);
}

// Session traffic: data used and connections now.
void DashboardScreen::buildTraffic()
{
    Parts &p = *m_parts;
    QWidget *content = p.content;
    p.column->addWidget(new SectionHeader(QStringLiteral("حركة الجلسات"),
                                          QStringLiteral("استهلاك البيانات وعدد الاتصالات الحالية"),
                                          QStringLiteral("📶"), {}, nullptr, content));
    auto *trafficCard = new AppCard(content);
    trafficCard->setObjectName(QStringLiteral("trafficCard"));
    // Changes its direction with the width, as the hero row does; applyWidth decides.
    p.trafficRow = new QBoxLayout(QBoxLayout::LeftToRight);
    p.trafficRow->setSpacing(12);
    p.download = new TrafficValue(QStringLiteral("التنزيل"), QStringLiteral("file_download"), trafficCard);
    p.upload = new TrafficValue(QStringLiteral("الرفع"), QStringLiteral("file_upload"), trafficCard);
    p.trafficRow->addWidget(p.download, 1);
    p.trafficRow->addWidget(p.upload, 1);
    trafficCard->body()->addLayout(p.trafficRow);
    trafficCard->body()->addSpacing(8);
    p.activeRow = new InfoRow(QStringLiteral("الجلسات النشطة"), trafficCard);
    // This label is a starting value: renderTraffic puts another in its place when the live view
    // uses the v6 summary of active users.
    p.sessionRowsRow = new InfoRow(QStringLiteral("إجمالي سجلات الجلسات"), trafficCard);
    p.profilesRow = new InfoRow(QStringLiteral("عدد الباقات"), trafficCard);
    p.routersRow = new InfoRow(QStringLiteral("أجهزة NAS / الراوترات"), trafficCard);
    for (InfoRow *row : {p.activeRow, p.sessionRowsRow, p.profilesRow, p.routersRow})
        trafficCard->body()->addWidget(row);
    p.column->addWidget(trafficCard);
}

// The latest sessions.
void DashboardScreen::buildRecentSessions()
{
    Parts &p = *m_parts;
    QWidget *content = p.content;
    p.column->addWidget(new SectionHeader(QStringLiteral("آخر الجلسات"),
                                          QStringLiteral("أحدث خمسة اتصالات مسجلة في Corvane"), QStringLiteral("🕘"), {},
                                          nullptr, content));
    auto *recentCard = new AppCard(content);
    recentCard->setObjectName(QStringLiteral("recentCard"));
    // renderSessions replaces the whole list in this slot instead of editing single tiles.
    p.recent = new WidgetSlot(recentCard);
    recentCard->body()->addWidget(p.recent);
    p.column->addWidget(recentCard);
}

// The router's health: processor, memory, storage and uptime.
void DashboardScreen::buildHealth()
{
    Parts &p = *m_parts;
    QWidget *content = p.content;
    p.column->addWidget(new SectionHeader(QStringLiteral("صحة الجهاز"),
                                          QStringLiteral("المعالج والذاكرة والتخزين ومدة التشغيل"),
                                          QStringLiteral("🩺"), {}, nullptr, content));
    auto *healthCard = new AppCard(content);
    healthCard->setObjectName(QStringLiteral("healthCard"));
    // The four rows start without values; renderHealth fills them from the router's resource
    // fields.
    p.cpu = new InfoRow(QStringLiteral("استخدام المعالج"), healthCard);
    p.freeMemory = new InfoRow(QStringLiteral("الذاكرة الحرة"), healthCard);
    p.freeStorage = new InfoRow(QStringLiteral("التخزين الحر"), healthCard);
    p.uptime = new InfoRow(QStringLiteral("مدة التشغيل"), healthCard);
    for (InfoRow *row : {p.cpu, p.freeMemory, p.freeStorage, p.uptime})
        healthCard->body()->addWidget(row);
    p.column->addWidget(healthCard);
}

DashboardScreen::~DashboardScreen()
{
    // Cleared before the live view is suspended, in the same order as setActive(false).
    m_tickerEnabled = false;
    m_live.suspend();
}

// ---- lifecycle ----

void DashboardScreen::showEvent(QShowEvent *event)
{
    // Show and hide events drive the live view: a dashboard that is out of sight does not keep
    // following the router. Qt may also send them when the window is minimised and restored.
    QWidget::showEvent(event);
    setActive(true);
}

void DashboardScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    setActive(false);
}

// Works on a change of state; repeated calls with the same value do nothing. Leaving takes effect
// at once, while coming back waits for the event loop.
void DashboardScreen::setActive(bool active)
{
    if (active == m_tickerEnabled)
        return;
    m_tickerEnabled = active;
    if (!active) {
        m_live.suspend();
        return;
    }
    // By the time this runs the screen may have been hidden again, so active() is asked once more
    // before resuming. Passing this as the context drops the call if the screen has been
    // destroyed.
    QTimer::singleShot(0, this, [this] {
        if (this->active() && m_live.resume())
            copyLiveState();
    });
}

// Takes over the live view's state in one go, so that one drawing shows figures from the same
// moment. While the screen is inactive or has no view it returns early and the last figures stay.
// That is why setActive and open call it after a successful resume: changes passed over in the
// meantime are picked up then.
void DashboardScreen::copyLiveState()
{
    if (!active() || !m_live.view())
        return;
    const RouterLiveDashboardController &live = *m_live.view();
    m_loading = live.loading();
    m_error = live.error();
    m_warning = live.warning();
    m_resource = live.systemResource();
    m_users = live.users();
    m_profiles = live.profiles();
    m_routers = live.routers();
    m_sessions = live.sessions();
    m_assignments = live.assignments();
    m_cardSessions = live.cardSessions();
    // Copies that follow each other quickly end in a single drawing.
    scheduleRender();
}

// Asks the router for everything again, for the wheel pull and for the error view's retry button.
// It does not touch the data members: new figures come to the page through copyLiveState. With an
// inactive screen, or when the live view cannot be resumed, it ends before the indicator appears.
QCoro::Task<void> DashboardScreen::load()
{
    if (!active())
        co_return;
    if (!m_live.resume())
        co_return;
    // Holds a share of the view for the whole wait. The follower may move to another view after a
    // reconnect, and this one has to last until its refresh is done.
    auto live = m_live.sharedView();
    m_refreshing = true;
    m_parts->refreshIndicator->show();
    // The lines after the wait use members of this screen, so the wait goes through m_scope, which
    // is tied to the screen's life.
    co_await m_scope.step([&] { return live->refreshAll(); });
    m_refreshing = false;
    m_parts->refreshIndicator->hide();
}

// Pushes another screen and rests the live view while that screen is on top. Without a navigator
// above this widget nothing happens, and the live view goes on undisturbed.
void DashboardScreen::open(const QString &screen, const QString &title)
{
    PageNavigator *navigator = PageNavigator::of(this);
    if (!navigator)
        return;
    // Set before the push, so that the state is already right when the push causes hide or show
    // events here.
    m_navigating = true;
    m_live.suspend();
    navigator->push(ScreenRegistry::make(screen, m_container, title),
                    [this, token = m_scope.token()](const QVariant &) {
                        // This has to come first: the callback can run after the dashboard is
                        // gone, and the token can be asked without touching a member.
                        if (token.ownerGone())
                            return;
                        m_navigating = false;
                        // If the dashboard is not visible on return, for instance because another
                        // tab is open, resuming is left to the next show event.
                        if (isVisible()) {
                            // Set directly rather than through setActive(true), which returns
                            // early when the flag is already true and would then leave the live
                            // view suspended. It also has to be set before copyLiveState, which
                            // checks for an active screen.
                            m_tickerEnabled = true;
                            if (m_live.resume())
                                copyLiveState();
                        }
                    });
}

void DashboardScreen::showMetricInfo(const QString &title, const QString &text)
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("metricInfoDialog"));
    // Closing deletes the dialog; accept, which the button calls, counts as closing here. Each
    // click on a card therefore makes a new one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setLayoutDirection(Qt::RightToLeft);
    dialog->setWindowTitle(title);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->addWidget(boldLabel(title, TextStyle::Title, dialog));
    auto *body = new AppLabel(text, TextStyle::Body, TextTone::Secondary, dialog);
    body->setWordWrap(true);
    column->addWidget(body);
    auto *close = new QPushButton(QStringLiteral("إغلاق"), dialog);
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    column->addLayout(buttons);
    dialog->setMinimumWidth(320);
    // Opens the dialog as modal to its window and returns at once, so live updates go on behind
    // it.
    dialog->open();
}

bool DashboardScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Pulling the list down past its top (wheel or touchpad) refreshes, as a pull does on touch screens.
    if (watched == m_parts->scroll->viewport() && event->type() == QEvent::Wheel) {
        // Sums upward wheel movement while the list stands at its top. An ordinary wheel notch
        // reports 120, so three notches give 360 and start a refresh; a touchpad gets there in
        // smaller steps.
        auto *wheel = static_cast<QWheelEvent *>(event);
        QScrollBar *bar = m_parts->scroll->verticalScrollBar();
        if (wheel->angleDelta().y() > 0 && bar->value() == bar->minimum()) {
            m_wheelPull += wheel->angleDelta().y();
            // While a refresh is running the sum goes on growing but starts no second one. It is
            // set back before load, so the next refresh needs a full pull.
            if (m_wheelPull >= 360 && !m_refreshing) {
                m_wheelPull = 0;
                runDetached(load());
            }
        } else {
            // Scrolling down, or up from further below, starts the count again; movement from
            // ordinary scrolling does not add up to a refresh.
            m_wheelPull = 0;
        }
    }
    // The event is passed on in either case, so the list scrolls as usual.
    return QWidget::eventFilter(watched, event);
}

void DashboardScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

// ---- figures ----

bool DashboardScreen::isV6() const
{
    // False as well when there is no live view or no client yet, so an unknown router is treated
    // like one that is not v6.
    const RouterLiveDashboardController *live = m_live.view();
    return live && live->client() && live->client()->profile().generation() == RouterOsGeneration::v6;
}

int DashboardScreen::activeSessions() const
{
    // The live view's own figure has priority. Without a view the number comes from the session
    // rows copied last. The hero pill and the traffic card both use this method and so show the
    // same number.
    if (m_live.view())
        return m_live.view()->activeSessions();
    return activeRows(m_sessions);
}

int DashboardScreen::pageIndex() const
{
    return m_parts->pages->currentIndex();
}

// Joins several requests into one drawing on a later event loop turn. If the live state, the theme
// settings and the sync state change together, render runs once for all three.
void DashboardScreen::scheduleRender()
{
    if (m_renderScheduled)
        return;
    m_renderScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before drawing, so that a request made during render gets a drawing of its own
        // instead of being lost.
        m_renderScheduled = false;
        render();
    });
}

// Chooses the page in the order loading, error, content, and fills it. The first two return early,
// so the content widgets keep their old values until there is something valid to show.
void DashboardScreen::render()
{
    Parts &p = *m_parts;
    ++m_renders;
    if (m_loading) {
        p.pages->setCurrentWidget(p.loadingView);
        return;
    }
    if (m_error) {
        // Keeps the view while the message is unchanged, so its button is not replaced under the
        // pointer. The count check covers the first error, when an empty message would equal the
        // initial shownError.
        if (p.shownError != *m_error || p.errorHolder->layout()->count() == 0) {
            p.shownError = *m_error;
            // Taking an item out of a layout deletes neither the item nor its widget, so both are
            // deleted by hand. The retry button can lead here without deleting itself during its
            // own click, because copyLiveState draws through a timer.
            while (QLayoutItem *item = p.errorHolder->layout()->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            auto *view = new ErrorView(*m_error, p.errorHolder);
            view->setObjectName(QStringLiteral("dashboardError"));
            connect(view, &ErrorView::retryRequested, this, [this] { runDetached(load()); });
            p.errorHolder->layout()->addWidget(view);
        }
        p.pages->setCurrentWidget(p.errorHolder);
        return;
    }
    p.pages->setCurrentWidget(p.scroll);
    // Drawn in place: the page keeps its widgets and its scroll position, and
    // only what shows another value is painted again.
    renderHero();
    renderStrip();
    p.warning->setVisible(m_warning.has_value());
    if (m_warning && p.warning->text() != *m_warning)
        p.warning->setMessage(*m_warning, Notice::Kind::warning);
    // Has to run before renderCharts, which reads the m_counts and m_distribution that this call
    // brings up to date.
    renderCounts();
    renderVip();
    renderCharts();
    renderTraffic();
    renderSessions();
    renderHealth();
    // For a width that no resize event has handled yet, such as before the first one, when
    // fittedWidth is still -1.
    if (p.fittedWidth != width())
        applyWidth();
}

void DashboardScreen::renderHero()
{
    Parts &p = *m_parts;
    const auto profile = m_app ? m_app->profile() : std::nullopt;
    // The router the page shows, by the name it was saved under; the
    // application's name while none is known.
    const std::optional<QString> routerName = m_app ? m_app->activeRouterName() : std::nullopt;
    p.routerTitle->setText(routerName && !routerName->trimmed().isEmpty() ? displayText(routerName->trimmed())
                                                                          : QStringLiteral("Corvane"));
    p.endpoint->setText(profile ? profile->host() + QLatin1Char(':') + QString::number(profile->port())
                                : QStringLiteral("-"));
    // A missing or null board name is replaced by the platform field, and that by a dash when it
    // has no value either.
    QString board = textOr(m_resource, QStringLiteral("board-name"), QString());
    if (!m_resource.contains(QStringLiteral("board-name")) || m_resource.value(QStringLiteral("board-name")).isNull())
        board = textOr(m_resource, QStringLiteral("platform"), QStringLiteral("-"));
    p.boardPill->setText(board);
    p.versionPill->setText(QStringLiteral("RouterOS ") +
                           textOr(m_resource, QStringLiteral("version"), QStringLiteral("-")));
    const bool ready = m_sync && m_sync->connected();
    // Without a sync object the state counts as disabled, so the pill shows the warning sign and
    // the text for no connection.
    const SyncStatus status = m_sync ? m_sync->status() : SyncStatus::disabled();
    const bool syncing = status.busy();
    // Emoji and text are chosen separately. For the emoji, work in progress comes first, then the
    // connection; the text below asks for the connection first and then for pending changes.
    p.cloudPill->setEmoji(syncing ? QStringLiteral("🔄") : ready ? QStringLiteral("☁️") : QStringLiteral("⚠️"));
    if (!ready)
        p.cloudPill->setText(QStringLiteral("Supabase غير متصل"));
    else if (status.pendingChanges != 0)
        p.cloudPill->setText(
            pluralText(status.pendingChanges,
                       {QStringLiteral("تغيير واحد بانتظار المزامنة"), QStringLiteral("تغييران بانتظار المزامنة"),
                        QStringLiteral("%1 تغييرات بانتظار المزامنة"), QStringLiteral("%1 تغيير بانتظار المزامنة")}));
    else
        p.cloudPill->setText(QStringLiteral("Supabase محدث"));
    p.sessionsPill->setText(pluralText(activeSessions(), plural::activeSessions()));
}

void DashboardScreen::renderStrip()
{
    Parts &p = *m_parts;
    const RouterLiveDashboardController *view = m_live.view();
    // The strip describes a live view and has nothing to say without one.
    p.strip->setVisible(view != nullptr);
    if (!view)
        return;
    const AppTheme &theme = AppTheme::current();
    const bool live = view->connectionState().state == RouterApiConnectionState::ready;
    const QColor color = live ? QColor::fromRgba(0xFF22C55E) : theme.scheme.primary;
    // All that the icon, accent and chevron depend on. Pixmaps are drawn again when the state or
    // one of the two theme colours changes, not at each update of the figures.
    const std::tuple<bool, QRgb, QRgb> look{live, color.rgba(), theme.faintText.rgba()};
    if (p.stripLook != look) {
        p.stripLook = look;
        p.strip->setAccent(color);
        p.stripIcon->setIcon(live ? QStringLiteral("flash_on") : QStringLiteral("sync_problem"), color);
        p.stripIcon->setFill(withOpacity(color, 0.14));
        p.stripChevron->setPixmap(materialIcon(QStringLiteral("chevron_left"), theme.faintText, 22).pixmap(22, 22));
        p.stripRing->setColor(color);
    }
    p.stripTitle->setText(live ? QStringLiteral("المراقبة الحية تعمل عبر VPS")
                               : QStringLiteral("المراقبة تعيد الاتصال"));
    p.stripLine->setText(pluralText(view->activeSessions(), plural::sessions()) + QStringLiteral(" • تنزيل ") +
                         leftToRightRun(byteRateText(view->currentDownloadBytesPerSecond())) + QStringLiteral(" • ") +
                         pluralText(view->liveChangeCount(),
                                    {QStringLiteral("حدث واحد"), QStringLiteral("حدثان"), QStringLiteral("%1 أحداث"),
                                     QStringLiteral("%1 حدث"), QStringLiteral("لا أحداث")}));
    // The ring takes the chevron's place during a refresh.
    const bool refreshing = view->refreshing();
    p.stripRing->setVisible(refreshing);
    p.stripChevron->setVisible(!refreshing);
}

// Brings the state counts up to date in two stages, because the live view can report new sessions
// while the catalogue stays the same. The costly part, which goes through users, assignments,
// profiles and card sessions, is kept in m_basis; new sessions alone are then judged against it.
void DashboardScreen::renderCounts()
{
    Parts &p = *m_parts;
    // Compares where the lists keep their data instead of their rows, which costs the same for ten
    // cards as for ten thousand.
    const bool catalogChanged = m_users.constData() != m_countedUsers ||
                                m_assignments.constData() != m_countedAssignments ||
                                m_profiles.constData() != m_countedProfiles ||
                                m_cardSessions.constData() != m_countedCardSessions || m_renders <= 1;
    if (catalogChanged) {
        m_countedUsers = m_users.constData();
        m_countedAssignments = m_assignments.constData();
        m_countedProfiles = m_profiles.constData();
        m_countedCardSessions = m_cardSessions.constData();
        m_basis = cardStateBasis(m_users, m_assignments, m_profiles, m_cardSessions);
        m_distribution = profileDistribution(m_assignments, m_users);
    }
    // New sessions judge again only the users that no assignment decides.
    if (catalogChanged || m_sessions.constData() != m_countedSessions) {
        m_countedSessions = m_sessions.constData();
        // v6 routers are counted from the full lists each time; the others use the prepared basis.
        m_counts = isV6() ? dashboard_figures::statusCounts(m_users, m_assignments, m_sessions, true)
                          : dashboard_figures::statusCounts(m_basis, m_sessions);
    }
    // Hints are on when no appearance object is available.
    const bool hints = !m_appearance || m_appearance->colorfulMetrics();
    // The cards are built the first time and again when the hint setting changes, since the hint
    // is given to the constructor. Otherwise the loop at the end just writes new numbers into
    // them.
    if (p.statusCards.isEmpty() || hints != p.statusHints) {
        p.statusHints = hints;
        // The grid's tiles and the list of pointers are emptied together, so statusCards does not
        // keep pointers to removed cards.
        p.statusGrid->clearTiles();
        p.statusCards.clear();
        for (int i = 0; i < 4; ++i) {
            const StateLook &look = stateLooks[i];
            auto *card =
                new StatCard(QString::fromUtf8(look.cardTitle), QStringLiteral("0"), QLatin1String(look.icon),
                             QColor::fromRgba(look.color), hints ? QStringLiteral("اضغط لعرض التفاصيل") : QString(),
                             QStringLiteral("chevron_left"), p.statusGrid);
            card->setObjectName(QStringLiteral("statusCard%1").arg(i));
            card->setClickable(true);
            const QString title = QString::fromUtf8(look.infoTitle);
            const QString text = QString::fromUtf8(look.infoText);
            connect(card, &AppCard::clicked, this, [this, title, text] { showMetricInfo(title, text); });
            p.statusCards.append(card);
            p.statusGrid->addTile(card);
        }
    }
    for (int i = 0; i < 4; ++i)
        p.statusCards[i]->setValue(QString::number(m_counts[std::size_t(i)]));
}

void DashboardScreen::renderVip()
{
    Parts &p = *m_parts;
    const bool show = m_vip && !m_vip->loading() && m_vip->hasCustomers();
    p.vipPanel->setVisible(show);
    if (!show)
        return;
    // The figures depend on the present time, so they are worked out anew at each drawing and move
    // on even when the customers stay the same.
    const VipReminderFigures figures = m_vip->figures(Timestamp::nowLocal());
    p.vipReady->setText(QString::number(figures.ready));
    p.vipSoon->setText(QString::number(figures.withinSevenDays));
}

// Builds the donut, the legend and the bars anew when the figures or the shape differ from the
// last time. When charts are switched off it returns before the comparison, so switching them on
// again with equal figures shows the charts built earlier.
void DashboardScreen::renderCharts()
{
    Parts &p = *m_parts;
    const bool show = !m_appearance || m_appearance->showDashboardCharts();
    p.charts->setVisible(show);
    if (!show)
        return;
    const int total = int(m_users.size());
    // Must give the same answer as the test in applyWidth, which calls this method when the two
    // shapes differ. With margins of 24, a page of 705 px leaves 621 and is wide; 704 px leaves
    // 620 and is not.
    const bool wide = width() - 2 * sideMargin(width()) - 36 > 620;
    // Total, state counts and packages in one text. Ten users with counts 4, 3, 2 and 1 and five
    // cards of a package Gold give "10,4,3,2,1|Gold=5;". It starts with the total and so is not
    // empty once the charts are built.
    QString key = QString::number(total);
    for (int c : m_counts)
        key += QLatin1Char(',') + QString::number(c);
    key += QLatin1Char('|');
    for (const auto &entry : m_distribution)
        key += entry.first + QLatin1Char('=') + QString::number(entry.second) + QLatin1Char(';');
    if (key == p.chartKey && wide == p.chartWide)
        return;
    p.chartKey = key;
    p.chartWide = wide;
    QList<VisualAnalyticsSlice> slices;
    for (int i = 0; i < 4; ++i) {
        const int count = m_counts[std::size_t(i)];
        slices.append({QString::fromUtf8(stateLooks[i].sliceLabel), double(count),
                       QColor::fromRgba(stateLooks[i].color),
                       QString::number(count) + QStringLiteral("  ") + QString::number(percent(count, total)) +
                           QLatin1Char('%')});
    }
    auto *donut =
        new VisualAnalyticsDonut(slices, QString::number(total), QStringLiteral("إجمالي الكروت"), wide ? 212 : 240);
    donut->setObjectName(QStringLiteral("cardDonut"));
    // Its centre is the card's surface, in the theme of the moment.
    followTheme(donut, [donut] { donut->setDashboardLook(AppTheme::current().shared().cardSurface); });
    // Next to the legend the donut keeps a fixed width, so that the legend gets the rest; when
    // stacked it is left free.
    if (wide)
        donut->setFixedWidth(230);
    p.donut->setWidget(donut);
    auto *legend = new VisualAnalyticsLegend(slices, !wide);
    legend->setObjectName(QStringLiteral("cardLegend"));
    p.legend->setWidget(legend);
    // Beside each other when wide, the donut above the legend when narrow.
    p.donutRow->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    QList<VisualAnalyticsBarItem> items;
    const QColor primary = AppTheme::current().scheme.primary;
    for (const auto &entry : m_distribution)
        items.append({displayText(entry.first), double(entry.second), QString::number(entry.second), primary});
    auto *bars = new VisualAnalyticsBarList(items, QStringLiteral("لا توجد إسنادات باقات جاهزة للعرض."), 5);
    bars->setObjectName(QStringLiteral("profileBars"));
    p.bars->setWidget(bars);
}

void DashboardScreen::renderTraffic()
{
    Parts &p = *m_parts;
    // Sums the rows' download counters over the sessions copied last, so both totals cover the
    // same rows as the row count below.
    p.download->setValue(quantityText(byteSizeText(sumCounter(m_sessions, QStringLiteral("download")))));
    p.upload->setValue(quantityText(byteSizeText(sumCounter(m_sessions, QStringLiteral("upload")))));
    p.activeRow->setValue(QString::number(activeSessions()));
    // Names what the session rows stand for: with the v6 summary they are active users, otherwise
    // session records. The number below is the row count in both cases.
    p.sessionRowsRow->setLabel(m_live.view() && m_live.view()->usesV6ActiveUserSummary()
                                   ? QStringLiteral("المستخدمون النشطون (v6)")
                                   : QStringLiteral("إجمالي سجلات الجلسات"));
    p.sessionRowsRow->setValue(QString::number(m_sessions.size()));
    p.profilesRow->setValue(QString::number(m_profiles.size()));
    p.routersRow->setValue(QString::number(m_routers.size()));
}

// Draws the newest sessions again when a visible value or the tile shape has changed; otherwise
// the tiles stay as they are.
void DashboardScreen::renderSessions()
{
    Parts &p = *m_parts;
    const QList<DashboardRecentSession> recent = recentSessions(m_sessions);
    // Has to match the test in applyWidth. With margins of 24, the wide tiles begin at a page
    // width of 554 px, which leaves exactly 470.
    const bool wide = width() - 2 * sideMargin(width()) - 36 >= 470;
    // These four fields decide whether a session counts as changed. A tile that shows a further
    // field needs that field here too, or it will go stale.
    const auto same = [](const DashboardRecentSession &a, const DashboardRecentSession &b) {
        return a.user == b.user && a.started == b.started && a.download == b.download && a.active == b.active;
    };
    // The sizes are compared first because this form of std::equal takes no end for the second
    // list and would read past it if that list were shorter.
    if (p.recentShown && wide == p.recentWide && recent.size() == p.shownRecent.size() &&
        std::equal(recent.begin(), recent.end(), p.shownRecent.begin(), same))
        return;
    p.recentShown = true;
    p.recentWide = wide;
    p.shownRecent = recent;
    // Made without a parent; it gets its place when the slot takes it below.
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("recentSessions"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (recent.isEmpty()) {
        auto *empty =
            new AppLabel(QStringLiteral("لا توجد جلسات مسجلة حتى الآن."), TextStyle::Body, TextTone::Secondary, list);
        empty->setAlignment(Qt::AlignCenter);
        column->addWidget(empty);
    }
    for (const DashboardRecentSession &session : recent)
        column->addWidget(new RecentSessionTile(session, wide, list));
    p.recent->setWidget(list);
}

void DashboardScreen::renderHealth()
{
    Parts &p = *m_parts;
    // The keys here are the router's own names for its resource fields. Values that are missing
    // are shown as a dash by textOr.
    p.cpu->setValue(textOr(m_resource, QStringLiteral("cpu-load"), QStringLiteral("-")) + QLatin1Char('%'));
    p.freeMemory->setValue(quantityText(routerByteText(m_resource.value(QStringLiteral("free-memory")))));
    p.freeStorage->setValue(quantityText(routerByteText(m_resource.value(QStringLiteral("free-hdd-space")))));
    p.uptime->setValue(
        routerValueText(QStringLiteral("uptime"), textOr(m_resource, QStringLiteral("uptime"), QStringLiteral("-"))));
}

// Fits margins, columns and directions to the page width. At 1000 px the margins are 24 and 952 is
// available: the hero stands side by side, and the operations and the states get two columns each.
// At 1128 px, with 1080 available, the operations get three and the states four.
void DashboardScreen::applyWidth()
{
    Parts &p = *m_parts;
    const int w = width();
    // Noted at the start, so render can tell that this width has been dealt with.
    p.fittedWidth = w;
    const int side = sideMargin(w);
    p.column->setContentsMargins(side, 24, side, 112);
    // Not below zero, for widths smaller than both margins together.
    const int available = std::max(0, w - 2 * side);
    p.heroRow->setDirection(available < 760 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    p.stripTitle->setMaxLines(available >= 470 ? 1 : 2);
    p.stripLine->setMaxLines(available >= 470 ? 1 : 2);
    p.stripLine->setElided(available >= 470);
    p.operations->setColumns(available >= 1080 ? 3 : available >= 640 ? 2 : 1);
    p.statusGrid->setColumns(available >= 1050 ? 4 : available >= 620 ? 2 : 1);
    p.vipRow->setDirection(available - 36 >= 560 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    p.trafficRow->setDirection(available - 36 >= 520 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // While the loading or error page is up there is no need to rebuild the charts and tiles;
    // render does so with the width of that moment when the content comes back.
    if (!m_loading && !m_error) {
        // The chart and the session tiles change their shape with the width.
        const bool wide = available - 36 > 620;
        // The key test leaves the first building of the charts to render. Small changes of width
        // that stay on one side of the limit do not rebuild anything, which keeps dragging the
        // window's edge cheap.
        if (!p.chartKey.isEmpty() && wide != p.chartWide)
            renderCharts();
        if (p.recentShown && p.recentWide != (available - 36 >= 470))
            renderSessions();
    }
}

} // namespace corvane
