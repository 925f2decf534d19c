/*
 * Builds the page of router-side tools for the active router's generation and opens the chosen one
 * in a sheet. A change of the app controller leads to rebuild(), which swaps the banner and the
 * tiles when the generation's answer differs, and then to arrange(), which spreads the tiles over
 * one to three columns. A resize of the content widget reaches arrange() through the event filter.
 * The constructor has to create the content column, the banner's placeholder and the tile grid
 * before it calls rebuild(), which uses all three.
 */
#include "features/tools/ui/tools_screen.h"

#include "core/app_controller.h"
#include "core/providers/providers.h"
#include "core/theme/app_theme.h"
#include "features/tools/ui/router_tool_sheet.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/section_header.h"
#include "widgets/ui/status_badge.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {

// What one tile shows and which tool its tap opens. The title also becomes the tile's accessible
// name, by which openTool() finds it, so titles have to differ within one list.
struct ToolAction
{
    QString icon;
    QString title;
    QString description;
    QString badge;
    RouterToolSheet::Tool tool;
};

// The list order is the tile order. The backup entry stands outside both conditions and only
// changes its wording and badge, so the list is never empty.
QList<ToolAction> toolsFor(bool v7)
{
    QList<ToolAction> tools;
    if (v7) {
        tools.append({QStringLiteral("web"), QStringLiteral("قسائم RouterOS الأصلية"),
                      QStringLiteral("توليد ملفات HTML من قالب Corvane داخل الراوتر."), QStringLiteral("v7"),
                      RouterToolSheet::Tool::vouchers});
    }
    tools.append({QStringLiteral("backup"), QStringLiteral("نسخة احتياطية لقاعدة البيانات"),
                  v7 ? QStringLiteral("إنشاء نسخة UMB لقاعدة Corvane v7 داخل ملفات الراوتر.")
                     : QStringLiteral("تشغيل أمر حفظ قاعدة Corvane legacy على RouterOS v6."),
                  v7 ? QStringLiteral("v7") : QStringLiteral("v6"), RouterToolSheet::Tool::backup});
    if (v7) {
        tools.append({QStringLiteral("description"), QStringLiteral("تقرير استخدام HTML"),
                      QStringLiteral("إنشاء تقرير من جلسات المستخدمين باستخدام قالب RouterOS."), QStringLiteral("v7"),
                      RouterToolSheet::Tool::report});
    }
    return tools;
}

// The tile of one tool: icon, title with its generation badge, description
// and the link "فتح الأداة"; a tap opens the tool.
AppCard *toolCard(const ToolAction &action, std::function<void()> open, QWidget *parent)
{
    auto *card = new AppCard(parent, QMargins(18, 16, 18, 14));
    card->setObjectName(QStringLiteral("toolCard"));
    card->setAccessibleName(action.title);
    card->setClickable(true);
    // The card is the connection's context as well as its sender, so the callback goes with the
    // card when rebuild() deletes it.
    QObject::connect(card, &AppCard::clicked, card, std::move(open));
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    auto *tile = new IconTile(46, card);
    tile->setGradient(brandGradient());
    tile->setIcon(action.icon, QColor(255, 255, 255));
    head->addWidget(tile, 0, Qt::AlignTop);
    auto *title = new AppLabel(action.title, TextStyle::TitleSmall, TextTone::Main, card);
    title->setWeight(QFont::Bold);
    title->setWordWrap(true);
    // The stretch gives the title the width that the tile and the badge leave over, and a long
    // title wraps inside it.
    head->addWidget(title, 1);
    head->addWidget(new StatusBadge(action.badge, AppStatusTone::neutral, QStringLiteral("memory"), {}, card), 0,
                    Qt::AlignTop);
    card->body()->addLayout(head);
    auto *description = new AppLabel(action.description, TextStyle::BodySmall, TextTone::Secondary, card);
    description->setWordWrap(true);
    card->body()->addWidget(description);
    auto *link = new QHBoxLayout;
    link->addStretch();
    auto *linkText = new AppLabel(QStringLiteral("فتح الأداة"), TextStyle::Label, TextTone::Fixed, card);
    linkText->setFixedColor(AppTheme::current().scheme.primary);
    linkText->setWeight(QFont::Bold);
    link->addWidget(linkText);
    auto *chevron = new QLabel(card);
    // Points left because the page runs from right to left, where onward is to the left.
    chevron->setPixmap(
        materialIcon(QStringLiteral("chevron_left"), AppTheme::current().scheme.primary, 18).pixmap(18, 18));
    link->addWidget(chevron);
    card->body()->addLayout(link);
    return card;
}

AppCard *modeBanner(bool v7, QWidget *parent)
{
    // Written as ARGB, where the leading FF is full opacity. Anything but v7 gets the second
    // colour, also when no router profile is there, because rebuild() then passes false.
    const QColor accent = QColor::fromRgba(v7 ? 0xFF22C55E : 0xFFF59E0B);
    auto *card = new AppCard(parent, QMargins(18, 16, 18, 16));
    card->setObjectName(QStringLiteral("routerModeBanner"));
    card->setAccent(accent);
    // The tile beside one column of texts that takes the rest of the width: in a
    // flow, the wrapped sentence would be laid out at its narrow preferred width.
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *tile = new IconTile(44, card);
    tile->setIcon(QStringLiteral("router"), accent);
    tile->setFill(withOpacity(accent, 0.14));
    row->addWidget(tile, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *title = new AppLabel(v7 ? QStringLiteral("أدوات RouterOS v7") : QStringLiteral("أدوات RouterOS v6"),
                               TextStyle::Title, TextTone::Main, card);
    // bannerTitle() looks the label up by this name.
    title->setObjectName(QStringLiteral("bannerTitle"));
    title->setWeight(QFont::Bold);
    column->addWidget(title);
    auto *text =
        new AppLabel(v7 ? QStringLiteral("تظهر أدوات Corvane الحديثة، بما فيها القسائم والتقارير.")
                        : QStringLiteral("تظهر الأدوات المتاحة لمسار Corvane legacy وفق منطق Tavrin V10 الحالي."),
                     TextStyle::BodySmall, TextTone::Secondary, card);
    text->setObjectName(QStringLiteral("bannerText"));
    text->setWordWrap(true);
    column->addWidget(text);
    column->addWidget(new StatusBadge(v7 ? QStringLiteral("RouterOS v7") : QStringLiteral("RouterOS v6"),
                                      v7 ? AppStatusTone::success : AppStatusTone::warning, QStringLiteral("memory"),
                                      {}, card),
                      0, Qt::AlignLeading);
    row->addLayout(column, 1);
    card->body()->addLayout(row);
    return card;
}

} // namespace

void ToolsScreen::registerScreen()
{
    // Hands over a factory, so no page is built at this point. The cast makes QWidget pointer the
    // lambda's return type, and the route's arguments go unused.
    ScreenRegistry::add(QStringLiteral("ToolsScreen"), [](ProviderContainer &container, const QVariantMap &) {
        return static_cast<QWidget *>(new ToolsScreen(container));
    });
}

ToolsScreen::ToolsScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(QStringLiteral("ToolsScreen"));
    setLayoutDirection(Qt::RightToLeft);
    // The callback reads the controller again before rebuild() looks at its profile, so the
    // comparison uses the new controller and not the one kept so far.
    m_app = container.watch(appControllerProvider, this, [this] {
        m_app = m_container.read(appControllerProvider);
        rebuild();
    });
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(8, 4, 8, 16);
    m_content = new QWidget(holder);
    m_content->setMaximumWidth(1180);
    // The number of columns depends on this widget's width, which the maximum and the margins keep
    // apart from the page's own, so its resizes are the ones to watch.
    m_content->installEventFilter(this);
    row->addStretch(1);
    // With 100 parts against 1 on either side the content takes nearly the whole width until it
    // reaches its maximum. The outer stretches then share the rest and keep it centred.
    row->addWidget(m_content, 100);
    row->addStretch(1);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // Has to stay the first item of the column, because rebuild() replaces the widget it finds at
    // index 0.
    column->addWidget(new QWidget(m_content)); // the banner's place
    column->addWidget(new SectionHeader(
        QStringLiteral("أدوات الراوتر"),
        QStringLiteral("الخيارات الظاهرة تتكيف مع جيل RouterOS المتصل دون تغيير منطق التنفيذ الحالي."),
        QStringLiteral("🧰")));
    m_tiles = new QWidget(m_content);
    m_grid = new QGridLayout(m_tiles);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(12);
    column->addWidget(m_tiles);
    auto *hint = new AppCard(m_content, QMargins(18, 16, 18, 16));
    hint->setObjectName(QStringLiteral("voucherPrintingHint"));
    auto *hintRow = new QHBoxLayout;
    hintRow->setSpacing(12);
    auto *hintTile = new IconTile(44, hint);
    const QColor primary = AppTheme::current().scheme.primary;
    hintTile->setIcon(QStringLiteral("print"), primary);
    hintTile->setFill(withOpacity(primary, 0.12));
    hintRow->addWidget(hintTile, 0, Qt::AlignTop);
    auto *hintTexts = new QVBoxLayout;
    auto *hintTitle = new AppLabel(QStringLiteral("الكروت والطباعة الجماعية"), TextStyle::TitleSmall, TextTone::Main);
    hintTitle->setWeight(QFont::Bold);
    hintTexts->addWidget(hintTitle);
    auto *hintText = new AppLabel(QStringLiteral("استخدم تبويب «الكروت» لإنشاء حتى 5000 حساب، وإسناد باقة واحدة "
                                                 "للدفعة، ثم طباعة PDF أو مشاركته مباشرة."),
                                  TextStyle::BodySmall, TextTone::Secondary);
    hintText->setWordWrap(true);
    hintTexts->addWidget(hintText);
    hintRow->addLayout(hintTexts, 1);
    hint->body()->addLayout(hintRow);
    column->addWidget(hint);
    column->addStretch();
    // Comes after the holder has its layout and contents. The scroll area owns the holder from
    // here on.
    scroll->setWidget(holder);

    AppShell::Options options;
    options.title = QStringLiteral("الأدوات المتقدمة");
    options.subtitle = QStringLiteral("تقارير RouterOS والقسائم الأصلية");
    options.leading = AppShell::leadingIcon(QStringLiteral("build"));
    options.padding = QMargins(8, 12, 8, 8);
    AppShell::fillPage(this, scroll, options);
    rebuild();
}

ToolsScreen::~ToolsScreen() = default;

void ToolsScreen::rebuild()
{
    // A missing controller or profile counts as not v7, and the page then offers the shorter list.
    const bool v7 = m_app && m_app->profile() && m_app->profile()->generation() == RouterOsGeneration::v7;
    // A controller change that leaves the generation alone keeps the tiles. m_built lets the first
    // call through, since v7 may equal the false that m_v7 starts with.
    if (m_built && v7 == m_v7)
        return;
    m_built = true;
    m_v7 = v7;
    auto *column = static_cast<QVBoxLayout *>(m_content->layout());
    QWidget *banner = modeBanner(v7, m_content);
    // The layout hands back the old widget's item, which now belongs to this method. The old
    // widget is still a child of the content, so item and widget are deleted separately.
    QLayoutItem *old = column->replaceWidget(column->itemAt(0)->widget(), banner);
    if (old) {
        old->widget()->deleteLater();
        delete old;
    }
    m_banner = banner;
    for (QWidget *card : std::as_const(m_cards)) {
        // deleteLater() leaves the card alive until the event loop runs again, so it is taken out
        // of the grid at once to make room for the new tiles.
        m_grid->removeWidget(card);
        card->deleteLater();
    }
    m_cards.clear();
    for (const ToolAction &action : toolsFor(v7)) {
        // Copied because the action belongs to a temporary list that ends with the loop, while the
        // lambda runs at a later tap.
        const RouterToolSheet::Tool tool = action.tool;
        m_cards.append(toolCard(
            action,
            [this, tool] {
                // Opened as a modal sheet; nothing is done with its result.
                (new RouterToolSheet(this, m_container, tool))->open();
            },
            m_tiles));
    }
    // Zero matches no column count, so arrange() cannot return early and places the new cards even
    // when the width is unchanged.
    m_columns = 0;
    arrange();
}

bool ToolsScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The event is observed and not consumed: the content widget still handles its own resize.
    if (watched == m_content && event->type() == QEvent::Resize)
        arrange();
    return QWidget::eventFilter(watched, event);
}

void ToolsScreen::arrange()
{
    const int width = m_content->width();
    // From 960 pixels on there are three columns, from 620 to 959 two, and below that one.
    const int columns = width >= 960 ? 3 : width >= 620 ? 2 : 1;
    if (columns == m_columns)
        return;
    m_columns = columns;
    for (QWidget *card : std::as_const(m_cards))
        m_grid->removeWidget(card);
    // The grid remembers a column's stretch after its cards have left. Without the zeros, going
    // from three columns to one would leave two empty columns taking their share of the width.
    for (int c = 0; c < 3; ++c)
        m_grid->setColumnStretch(c, c < columns ? 1 : 0);
    // Fills row by row. Three cards in two columns land at (0, 0), (0, 1) and (1, 0).
    for (int i = 0; i < m_cards.size(); ++i)
        m_grid->addWidget(m_cards[i], i / columns, i % columns);
}

QStringList ToolsScreen::toolTitles() const
{
    QStringList titles;
    for (QWidget *card : m_cards)
        titles.append(card->accessibleName());
    return titles;
}

QString ToolsScreen::bannerTitle() const
{
    // Reads the title back from the banner on show. Without a banner or its label the answer is an
    // empty string.
    auto *title = m_banner ? m_banner->findChild<AppLabel *>(QStringLiteral("bannerTitle")) : nullptr;
    return title ? title->text() : QString();
}

RouterToolSheet *ToolsScreen::openTool(const QString &title)
{
    for (QWidget *card : std::as_const(m_cards)) {
        if (card->accessibleName() == title) {
            // Emits the tile's own signal, so this takes the same path as a tap. The cast holds
            // because rebuild() puts nothing but toolCard() results into m_cards.
            Q_EMIT static_cast<AppCard *>(card)->clicked();
            // The tap's lambda has opened the sheet by now. The cast yields null if the sheet over
            // this page is of another type.
            return qobject_cast<RouterToolSheet *>(ModalSheet::openOver(this));
        }
    }
    return nullptr;
}

} // namespace corvane
