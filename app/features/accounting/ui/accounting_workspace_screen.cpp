/*
 * Builds the accounting start page: a scrolling column with a hero card, a grid of clickable
 * destination cards and a closing note. One fixed list drives the navigation: the constructor
 * makes a card per entry, and a click passes the entry's index to open(), which looks it up in the
 * same list and pushes the screen it names onto the page navigator. On resize the screen adjusts
 * the column's side margins through the pointer the constructor keeps in m_content.
 */
#include "features/accounting/ui/accounting_workspace_screen.h"

#include "core/theme/app_theme.h"
#include "features/accounting/ui/accounting_screen.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_shell.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/section_header.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {

// One destination: its icon tile, title, description and the "open" line.
AppCard *destinationCard(const AccountingWorkspaceScreen::Destination &destination)
{
    auto *card = new AppCard(nullptr, QMargins(18, 18, 18, 18));
    card->setObjectName(QStringLiteral("destination"));
    card->setAccessibleName(destination.title);
    card->setAccent(destination.accent);
    card->setClickable(true);
    auto *tile = new IconTile(48, card);
    tile->setIcon(destination.icon, destination.accent);
    tile->setFill(withOpacity(destination.accent, 0.13));
    card->body()->addWidget(tile, 0, Qt::AlignLeading);
    auto *title = new AppLabel(destination.title, TextStyle::TitleSmall, TextTone::Main, card);
    title->setWeight(QFont::Bold);
    card->body()->addWidget(title);
    auto *text = new AppLabel(destination.description, TextStyle::BodySmall, TextTone::Secondary, card);
    text->setWordWrap(true);
    text->setMaxLines(3);
    card->body()->addWidget(text);
    // Takes up spare height above the footer, so a card stretched taller than its content keeps
    // the "open" line at its bottom edge.
    card->body()->addStretch(1);
    auto *footer = new QHBoxLayout;
    footer->setSpacing(6);
    auto *open = new AppLabel(QStringLiteral("فتح المسار"), TextStyle::Label, TextTone::Fixed, card);
    open->setFixedColor(destination.accent);
    open->setWeight(QFont::Bold);
    footer->addWidget(open);
    auto *arrow = new QLabel(card);
    arrow->setPixmap(materialIcon(QStringLiteral("arrow_back"), destination.accent, 18).pixmap(18, 18));
    footer->addWidget(arrow);
    footer->addStretch(1);
    card->body()->addLayout(footer);
    return card;
}

} // namespace

// Built on the first call and shared by reference afterwards, so an index means the same entry in
// the constructor and in open(), and a reference into the list stays valid. The last string of an
// entry is the name open() gives to ScreenRegistry::make, so it has to match a registered screen.
const QList<AccountingWorkspaceScreen::Destination> &AccountingWorkspaceScreen::destinations()
{
    static const QList<Destination> list = {
        {QStringLiteral("dashboard"), QStringLiteral("الملخص المالي"),
         QStringLiteral("إجمالي الدخل والعمولات والمصروفات والربح حسب العملة."), QColor::fromRgba(0xFF5B8CFF),
         QStringLiteral("AccountingOverviewScreen")},
        {QStringLiteral("storefront"), QStringLiteral("نقاط البيع"),
         QStringLiteral("إضافة وتعديل النقاط وفتح مخزونها وفحص مبيعاتها تلقائيًا."), QColor::fromRgba(0xFF22C55E),
         QStringLiteral("SalesPointsHubScreen")},
        {QStringLiteral("analytics"), QStringLiteral("التقارير المالية"),
         QStringLiteral("التقارير والمبيعات والتسويات وإضافة مصروفات الشبكة."), QColor::fromRgba(0xFF06B6D4),
         QStringLiteral("AccountingReportsRouteScreen")},
        {QStringLiteral("inventory_2"), QStringLiteral("المخزون والجرد"),
         QStringLiteral("متابعة الكروت والمخزون والتسويات المرتبطة به."), QColor::fromRgba(0xFF8B5CF6),
         QStringLiteral("AccountingInventoryScreen")},
    };
    return list;
}

// The container is kept as a reference and used again in open(), so it has to outlive this screen.
AccountingWorkspaceScreen::AccountingWorkspaceScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(QStringLiteral("AccountingWorkspaceScreen"));
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With no horizontal bar and a resizable widget, the content follows the viewport's width and
    // has to fit it; anything wider could not be scrolled to.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // The content stands centred, at most 1180 wide, with side margins of its
    // own; the frame around it has none.
    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto *holderRow = new QHBoxLayout(holder);
    holderRow->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    inner->setMaximumWidth(1180);
    // Centred by the stretches beside it, not by an alignment: an aligned
    // widget keeps its preferred width (and its height for that width)
    // however wide the page is, and its cards were cut off unscrollable.
    holderRow->addStretch(1);
    // The 1 : 1000 : 1 stretch gives the column nearly the whole width until it reaches its 1180
    // limit, after which the side stretches share the rest: a 1400 wide page leaves 110 on each
    // side. AlignTop is vertical only, so the width still fills.
    holderRow->addWidget(inner, 1000, Qt::AlignTop);
    holderRow->addStretch(1);
    // resizeEvent reaches the column layout through this pointer.
    m_content = inner;
    auto *column = new QVBoxLayout(inner);
    // These are the wide-page margins; resizeEvent swaps the sides for 16 on a narrow page and
    // leaves top and bottom as they are.
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(20);
    column->addWidget(accountingHeroCard(
        QStringLiteral("account_balance_wallet"), QStringLiteral("الإدارة المالية للشبكة"),
        QStringLiteral(
            "راقب الدخل والربح والمصروفات، أدر نقاط البيع، وراجع التقارير والمخزون من مسارات واضحة ومباشرة.")));
    column->addWidget(new SectionHeader(QStringLiteral("المسارات المالية"),
                                        QStringLiteral("كل وظيفة في مكانها بدون الحاجة إلى مركز تشغيل قديم منفصل."), {},
                                        QStringLiteral("route")));
    // Four cards make one row of four, two rows of two or a single column; three columns are
    // skipped, as they would leave one card alone on its row. Inside its 24 margins the column is
    // at most 1180 - 48 = 1132 wide, so the 1080 step is still within reach.
    auto *grid = new AccountingGrid(
        [](int width) {
            if (width >= 1080)
                return 4;
            return width >= 720 ? 2 : 1;
        },
        16);
    grid->setObjectName(QStringLiteral("destinationGrid"));
    for (int i = 0; i < destinations().size(); ++i) {
        AppCard *card = destinationCard(destinations()[i]);
        // The index is captured by value, since the loop variable is gone by the time a card is
        // clicked.
        connect(card, &AppCard::clicked, this, [this, i] { open(i); });
        grid->addItem(card);
    }
    column->addWidget(grid);
    auto *note = new AppCard(nullptr, QMargins(18, 16, 18, 16));
    note->setObjectName(QStringLiteral("note"));
    note->setAccent(QColor::fromRgba(0xFF22C55E));
    auto *noteRow = new QHBoxLayout;
    noteRow->setSpacing(12);
    auto *check = new QLabel(note);
    check->setPixmap(materialIcon(QStringLiteral("check_circle"), QColor::fromRgba(0xFF22C55E), 24).pixmap(24, 24));
    noteRow->addWidget(check, 0, Qt::AlignTop);
    auto *noteText = new AppLabel(
        QStringLiteral("إدارة نقاط البيع أصبحت داخل «نقاط البيع»، وإضافة المصروفات أصبحت داخل «التقارير المالية»، وفحص "
                       "المبيعات يبدأ تلقائيًا عند فتح نقطة البيع."),
        TextStyle::Body, TextTone::Main, note);
    noteText->setWordWrap(true);
    noteRow->addWidget(noteText, 1);
    note->body()->addLayout(noteRow);
    column->addWidget(note);
    column->addStretch(1);
    scroll->setWidget(holder);
    // Padding and width limit are switched off here because the inner column sets both itself; the
    // scroll area can then span the page instead of stopping at 1180.
    AppShell::fillPage(this, scroll,
                       {.title = QStringLiteral("مركز المحاسبة"),
                        .subtitle = QStringLiteral("الملخص ونقاط البيع والمصروفات والتقارير والمخزون"),
                        .leading = AppShell::leadingIcon(QStringLiteral("account_balance_wallet")),
                        .actions = {},
                        .padding = QMargins(0, 0, 0, 0),
                        .maxWidth = QWIDGETSIZE_MAX});
}

// Measures the whole screen, not the column. At a width of 720 the margins are already 24, while
// the column inside them is only about 670 wide.
int AccountingWorkspaceScreen::sideMargin() const
{
    return width() >= 720 ? 24 : 16;
}

void AccountingWorkspaceScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int side = sideMargin();
    // Margins are set only when the value differs, that is when the width crosses 720, so ordinary
    // resizing does not invalidate the layout each time.
    if (QLayout *column = m_content->layout(); column && column->contentsMargins().left() != side)
        column->setContentsMargins(side, 16, side, 24);
}

void AccountingWorkspaceScreen::open(int index)
{
    // The method is public, so an index outside the list is ignored rather than read. A screen
    // that stands in no navigator does nothing either.
    if (index < 0 || index >= destinations().size())
        return;
    const Destination &destination = destinations()[index];
    if (PageNavigator *navigator = PageNavigator::of(this))
        navigator->push(ScreenRegistry::make(destination.screen, m_container, destination.title));
}

} // namespace corvane
