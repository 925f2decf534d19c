/*
 * Shows the cards held by one sales point and, through a small wrapper page, starts a check of
 * that stock once the page has been shown. refresh() either swaps the whole page for a loading or
 * not-found view, or builds the page once and afterwards refills the figures, the chip counts, the
 * profile choices and the cards. The search text, m_filter and m_chosenProfile together form the
 * filter state; the controls that change them end in refreshCards(), which reads the stock from
 * the books again. teardown() has to run before buildPage(), because both kinds of page occupy the
 * same widget.
 */
#include "features/accounting/ui/sales_point_workspace_screen.h"

#include "core/presentation/plural_text.h"
#include "core/failure_messages.h"
#include "core/presentation/display_text.h"
#include "core/detached_task.h"
#include "core/presentation/app_status_tone.h"
#include "core/providers/providers.h"
#include "core/theme/app_theme.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/sales_point_books_workflow.h"
#include "features/accounting/ui/accounting_sheet_parts.h"
#include "features/accounting/ui/stock_card_view.h"
#include "widgets/ui/field_edits.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/toast.h"
#include "widgets/ui/empty_state_widget.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/stat_card.h"
#include "widgets/ui/status_badge.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

SalesPointWorkspaceScreen::SalesPointWorkspaceScreen(ProviderContainer &container, QString salesPointId,
                                                     QWidget *parent)
    : AccountingScreen(container, parent)
    , m_salesPointId(std::move(salesPointId))
{
    setObjectName(QStringLiteral("SalesPointWorkspaceScreen"));
    // The first fill is asked for here because a base class constructor cannot yet reach this
    // class's refresh().
    refreshNow();
}

// Empties the widget so that setUpShell() can lay out a different page. The filter choice in
// m_filter and m_chosenProfile is left alone, but the search text goes with its field.
void SalesPointWorkspaceScreen::teardown()
{
    // Only direct children are deleted; deeper widgets go with their parents. Walking the whole
    // tree would meet widgets that an earlier delete had already destroyed.
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
    // A QWidget holds one layout at a time and ignores another while the first is set, so the old
    // one must go before a new page is laid out.
    delete layout();
    // With the flag down, the next refresh() that finds the point builds the page anew, and
    // refreshCards() returns at once until then.
    m_pageBuilt = false;
    m_search = nullptr;
    m_profile = nullptr;
    m_chips.clear();
    m_cardsColumn = nullptr;
    m_topColumn = nullptr;
}

// Runs for the first fill and again on later updates, so it must work from any earlier state: no
// page, the loading page or the full page. The toolbar is kept between runs, which preserves the
// typed search text and the keyboard focus, while the upper part is thrown away and made again.
void SalesPointWorkspaceScreen::refresh()
{
    const SalesPoint *point = controller().salesPoint(m_salesPointId);
    if (!point) {
        // The loading or not-found page replaces everything.
        teardown();
        // A missing point means two things: while the books are still loading it may yet appear,
        // so a progress bar is shown; after that it counts as not found and the page offers a
        // reload.
        const bool loading = controller().loading();
        setUpShell({.title = QStringLiteral("نقطة البيع"),
                    .subtitle = loading ? QStringLiteral("جارٍ تحميل المخزون...")
                                        : QStringLiteral("تعذر العثور على النقطة المطلوبة"),
                    .leading = AppShell::leadingIcon(QStringLiteral("storefront")),
                    .actions = {},
                    .padding = QMargins(16, 16, 16, 0),
                    .maxWidth = 1280});
        if (loading) {
            auto *bar = new QProgressBar;
            // A range of 0 to 0 turns the bar into a moving busy indicator, as there is no
            // progress figure to show.
            bar->setRange(0, 0);
            bar->setTextVisible(false);
            bar->setMaximumWidth(240);
            // This stretch and the one after the branches share the free height, which puts the
            // bar in the middle. The not-found card has only the one below it and so stays at the
            // top.
            content()->addStretch(1);
            content()->addWidget(bar, 0, Qt::AlignCenter);
        } else {
            content()->addWidget(new EmptyStateWidget(
                QStringLiteral("نقطة البيع غير موجودة"),
                QStringLiteral("قد تكون النقطة حُذفت أو لم تكتمل مزامنة البيانات."), QStringLiteral("🏪"),
                QStringLiteral("storefront"), QStringLiteral("تحديث"), [this] { runDetached(controller().reload()); }));
        }
        content()->addStretch(1);
        return;
    }
    // Also reached when the loading page is still in place, which is why teardown() comes first
    // even though no full page exists.
    if (!m_pageBuilt) {
        teardown();
        buildPage(*point);
    }

    // The upper part: hero, statistics, the error card.
    while (QLayoutItem *item = m_topColumn->takeAt(0)) {
        // Taking an item out of a layout frees neither the item nor its widget, so both are
        // deleted here. The widget goes first, since it is reached through the item.
        delete item->widget();
        delete item;
    }
    AccountingController &books = controller();
    QList<VoucherStockItem> stock;
    for (const VoucherStockItem &item : books.voucherStock())
        if (item.salesPointId == point->id)
            stock.append(item);
    const QSet<QString> reversed = saleReversedCards();
    qint64 available = 0;
    qint64 sold = 0;
    for (const VoucherStockItem &item : std::as_const(stock)) {
        // A card counts in the group that the grouping function gives it with the reversed sales
        // in view, not by its stored state alone. The comparisons below add 1 or 0.
        const SalesPointStockFilter group = salesPointStockGroup(item, reversed);
        available += group == SalesPointStockFilter::available;
        sold += group == SalesPointStockFilter::sold;
    }
    const qint64 total = stock.size();
    // Whatever is neither available nor sold falls in the last group, so the three groups always
    // add up to the total. With 10 cards, 6 available and 3 sold, this gives 1.
    const qint64 other = total - available - sold;
    // Two summaries are needed: this one supplies the outstanding amount and the overlapping
    // settlements, the next one the gross sales of the open cycle.
    const SalesPointAccountSummary account = books.accountSummaryForPoint(point->id);
    const AccountingPointSummary summary = books.summaryForPoint(point->id);

    AppCard *hero =
        accountingHeroCard(QStringLiteral("storefront"), displayText(point->name),
                           point->location.trimmed().isEmpty() ? QStringLiteral("مساحة تشغيل المخزون والكروت")
                                                               : displayText(point->location));
    auto *badges = new QWidget(hero);
    auto *badgeFlow = new FlowLayout(badges, 8, 8);
    badgeFlow->setContentsMargins(0, 4, 0, 0);
    const QStringList pills = {pluralText(total, plural::cards()), pluralText(available, plural::availableCards()),
                               pluralText(sold, plural::soldCards()), point->currencyCode,
                               QStringLiteral("عمولة ") +
                                   commissionBasisPointsText(point->defaultCommissionBasisPoints)};
    for (const QString &pill : pills) {
        auto *label = new QLabel(pill, badges);
        label->setObjectName(QStringLiteral("heroBadge"));
        label->setStyleSheet(
            QStringLiteral("QLabel { color: white; background: rgba(255,255,255,46); border-radius: 11px;"
                           " padding: 3px 10px; font-weight: bold; }"));
        badgeFlow->addWidget(label);
    }
    hero->body()->addWidget(badges);
    // The figure is what the closed settlements still owe, not the open cycle's sales: the button says so.
    auto *statementButton = new QPushButton(QStringLiteral("كشف الحساب • متبقي التسويات ") +
                                            leftToRightRun(accountingMoneyText(account.totalOutstanding)));
    statementButton->setObjectName(QStringLiteral("heroStatement"));
    statementButton->setIcon(materialIcon(QStringLiteral("receipt_long"), QColor(0x24, 0x3B, 0x8F), 18));
    statementButton->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #243B8F; border: none;"
                                                  " border-radius: 12px; padding: 8px 16px; font-weight: bold; }"));
    connect(statementButton, &QPushButton::clicked, this, &SalesPointWorkspaceScreen::openStatement);
    // From 760 wide the button keeps its own width at the leading edge; below that the empty
    // alignment lets it fill the row.
    hero->body()->addWidget(statementButton, 0, contentWidth() >= 760 ? Qt::AlignLeading : Qt::Alignment());
    m_topColumn->addWidget(hero);

    auto *stats = new AccountingGrid(
        [](int width) {
            // The number of columns for a given width: 980 gives four, 979 gives two and 559 gives
            // one, so the four cards fill their rows at each step.
            if (width >= 980)
                return 4;
            return width >= 560 ? 2 : 1;
        },
        12);
    // Each figure says which period it counts: the cards since they were handed
    // to the point, or the sales of the cycle not closed yet.
    stats->addItem(new StatCard(QStringLiteral("إجمالي الكروت"), QString::number(total),
                                QStringLiteral("confirmation_number"), QColor::fromRgba(0xFF5B8CFF),
                                QStringLiteral("كل ما سُلّم للنقطة")));
    stats->addItem(new StatCard(QStringLiteral("متاح للبيع"), QString::number(available), QStringLiteral("inventory_2"),
                                QColor::fromRgba(0xFF22C55E), QStringLiteral("الآن")));
    stats->addItem(new StatCard(QStringLiteral("مباع"), QString::number(sold), QStringLiteral("shopping_cart_checkout"),
                                QColor::fromRgba(0xFF06B6D4), QStringLiteral("منذ تسليم الكروت")));
    stats->addItem(new StatCard(QStringLiteral("إجمالي المبيعات"),
                                leftToRightRun(accountingMoneyText(summary.grossSales)), QStringLiteral("payments"),
                                QColor::fromRgba(0xFF8B5CF6), QStringLiteral("الدورة الحالية (غير المقفلة)")));
    stats->setObjectName(QStringLiteral("pointStats"));
    m_topColumn->addWidget(stats);
    if (QWidget *overlap = settlementOverlapNotice(account.overlaps))
        m_topColumn->addWidget(overlap);

    // Chip counts cover the whole stock of the point.
    const QList<qint64> counts = {total, available, sold, other};
    // Counts, labels and chips are matched by position, and the position is also the number of the
    // filter value. A new filter value needs an entry in both lists and a chip in buildPage(), all
    // in the same order.
    const QStringList labels = {QStringLiteral("الكل"), QStringLiteral("متاح للبيع"), QStringLiteral("مباع"),
                                QStringLiteral("حالات أخرى")};
    for (int i = 0; i < m_chips.size(); ++i) {
        m_chips[i]->setText(labels[i] + QStringLiteral(" (") + QString::number(counts[i]) + QStringLiteral(")"));
        m_chips[i]->setChecked(int(m_filter) == i);
    }
    // The profile choices of this stock; a vanished choice counts as every profile.
    QStringList profiles;
    for (const VoucherStockItem &item : std::as_const(stock)) {
        // Names are trimmed before they are compared, so two spellings that differ only in outer
        // spaces give one choice. Cards without a profile name add none and can be reached only
        // through the choice for all profiles.
        const QString name = item.profileName.trimmed();
        if (!name.isEmpty() && !profiles.contains(name))
            profiles.append(name);
    }
    std::sort(profiles.begin(), profiles.end());
    // Done before the box is filled and before refreshCards() runs, otherwise the cards would
    // still be filtered by a profile that the box no longer offers.
    if (!profiles.contains(m_chosenProfile))
        m_chosenProfile.clear();
    {
        // Clearing and filling the box changes its current index. Without the blocker the handler
        // from buildPage() would run in the middle, overwrite m_chosenProfile with an empty value
        // and redraw the cards for nothing.
        const QSignalBlocker blocker(m_profile);
        m_profile->clear();
        m_profile->addItem(QStringLiteral("كل الباقات"), QString());
        // The item shows the display form but carries the plain name as its data, and it is the
        // data that the filter and the search for the chosen entry use.
        for (const QString &name : std::as_const(profiles))
            m_profile->addItem(displayText(name), name);
        // findData() gives -1 when nothing matches; the maximum turns that into entry 0, the
        // choice for all profiles.
        m_profile->setCurrentIndex(std::max(0, m_profile->findData(m_chosenProfile)));
    }
    // The error stands beside the stock already held instead of replacing it. The card belongs to
    // the part rebuilt on each pass, so it disappears at the first refresh without an error.
    if (const auto error = books.loadError()) {
        auto *card = new AppCard;
        card->setObjectName(QStringLiteral("errorCard"));
        card->setAccent(QColor::fromRgba(0xFFEF4444));
        auto *text = new AppLabel(withoutFailurePrefix(*error), TextStyle::Body, TextTone::Fixed, card);
        text->setFixedColor(QColor::fromRgba(0xFFEF4444));
        text->setWordWrap(true);
        card->body()->addWidget(text);
        m_topColumn->addWidget(card);
    }
    // Comes last because it reads the profile choice settled above, and signals were blocked while
    // the box changed.
    refreshCards();
}

// Creates the lasting widgets of the page and leaves the figures, profile choices and cards empty;
// refresh() fills them right after. Expects an emptied widget, see teardown().
void SalesPointWorkspaceScreen::buildPage(const SalesPoint &point)
{
    setUpShell({.title = displayText(point.name),
                .subtitle = QStringLiteral("مخزون وكروت نقطة البيع"),
                .leading = AppShell::leadingIcon(QStringLiteral("storefront")),
                .actions = {makeAction(QStringLiteral("receipt_long"), QStringLiteral("كشف الحساب والتسويات"),
                                       [this] { openStatement(); }),
                            makeRefreshAction()},
                .padding = QMargins(24, 16, 24, 0),
                .maxWidth = 1500});
    // Set before the widgets exist. A signal sent while the toolbar is being built still does no
    // harm, because refreshCards() also waits for m_cardsColumn, which is made last.
    m_pageBuilt = true;
    m_top = new QWidget;
    m_topColumn = new QVBoxLayout(m_top);
    m_topColumn->setContentsMargins(0, 0, 0, 0);
    m_topColumn->setSpacing(16);
    content()->addWidget(m_top);

    auto *toolbar = new AppCard;
    toolbar->setObjectName(QStringLiteral("stockToolbar"));
    // The search and the profile side by side from 700 wide, stacked below;
    // the row follows resizes itself (the page keeps its toolbar).
    auto *fields = new AccountingReflowRow(700, 12);
    fields->setObjectName(QStringLiteral("toolbarFields"));
    auto *searchBox = new QWidget;
    auto *searchColumn = new QVBoxLayout(searchBox);
    searchColumn->setContentsMargins(0, 0, 0, 0);
    searchColumn->setSpacing(6);
    searchColumn->addWidget(new AppLabel(QStringLiteral("البحث في كروت النقطة"), TextStyle::Label, TextTone::Main));
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("stockSearch"));
    m_search->setPlaceholderText(QStringLiteral("رقم الكرت، الباقة أو الدفعة"));
    enableClearButton(m_search, QStringLiteral("مسح البحث"));
    m_search->addAction(materialIcon(QStringLiteral("search"), AppTheme::current().secondaryText, 18),
                        QLineEdit::LeadingPosition);
    m_search->setMinimumHeight(40);
    connect(m_search, &QLineEdit::textChanged, this, [this] { refreshCards(); });
    searchColumn->addWidget(m_search);
    fields->addItem(searchBox, 2);
    auto *profileBox = new QWidget;
    auto *profileColumn = new QVBoxLayout(profileBox);
    profileColumn->setContentsMargins(0, 0, 0, 0);
    profileColumn->setSpacing(6);
    profileColumn->addWidget(new AppLabel(QStringLiteral("الباقة"), TextStyle::Label, TextTone::Main));
    m_profile = new QComboBox;
    m_profile->setObjectName(QStringLiteral("profileFilter"));
    // The search and the filter change the view as they are used.
    FieldEdits::setTakesEffectAtOnce(m_search);
    FieldEdits::setTakesEffectAtOnce(m_profile);
    m_profile->setMinimumHeight(40);
    // The box is still empty here. Its later filling by refresh() and resetFilters() happens with
    // signals blocked, so this handler answers the operator's own choice.
    connect(m_profile, &QComboBox::currentIndexChanged, this, [this] {
        m_chosenProfile = m_profile->currentData().toString();
        refreshCards();
    });
    profileColumn->addWidget(m_profile);
    fields->addItem(profileBox, 1);
    toolbar->body()->addWidget(fields);

    auto *chips = new QWidget(toolbar);
    chips->setStyleSheet(accountingChipStyle());
    auto *chipFlow = new FlowLayout(chips, 8, 8);
    chipFlow->setContentsMargins(0, 4, 0, 0);
    m_chips.clear();
    for (int i = 0; i < 4; ++i) {
        auto *chip = new QPushButton(chips);
        chip->setObjectName(QStringLiteral("stockChip%1").arg(i));
        chip->setCheckable(true);
        // Qt is not left to keep one chip checked; setFilter(), refresh() and resetFilters() set
        // the checked states from the filter, which stays the one source of truth.
        chip->setAutoExclusive(false);
        chip->setProperty("chip", true);
        chip->setCursor(Qt::PointingHandCursor);
        // The index is captured by value, as the loop variable is gone by the time of a click, and
        // is turned straight into the filter value.
        connect(chip, &QPushButton::clicked, this, [this, i] { setFilter(SalesPointStockFilter(i)); });
        chipFlow->addWidget(chip);
        m_chips.append(chip);
    }
    // The chips filter the view as they are chosen.
    FieldEdits::setTakesEffectAtOnce(chips);
    toolbar->body()->addWidget(chips);
    auto *bottom = new QHBoxLayout;
    auto *reset = new QPushButton(QStringLiteral("إعادة ضبط"));
    reset->setObjectName(QStringLiteral("resetFilters"));
    reset->setIcon(materialIcon(QStringLiteral("restart_alt"), AppTheme::current().mainText, 18));
    connect(reset, &QPushButton::clicked, this, &SalesPointWorkspaceScreen::resetFilters);
    bottom->addWidget(reset);
    bottom->addStretch(1);
    // The text is a placeholder until refreshCards() sets the real count.
    m_resultBadge = new StatusBadge(QStringLiteral("0 نتيجة"), AppStatusTone::info, QStringLiteral("filter_list"));
    m_resultBadge->setObjectName(QStringLiteral("resultBadge"));
    bottom->addWidget(m_resultBadge);
    toolbar->body()->addLayout(bottom);
    content()->addWidget(toolbar);

    auto *headingRow = new QHBoxLayout;
    auto *title = new AppLabel(QStringLiteral("كروت النقطة"), TextStyle::Title, TextTone::Main);
    title->setWeight(QFont::Bold);
    headingRow->addWidget(title);
    headingRow->addStretch(1);
    m_heading = new AppLabel(QString(), TextStyle::Body, TextTone::Secondary);
    m_heading->setObjectName(QStringLiteral("shownOfTotal"));
    headingRow->addWidget(m_heading);
    content()->addLayout(headingRow);

    m_cards = new QWidget;
    m_cardsColumn = new QVBoxLayout(m_cards);
    m_cardsColumn->setContentsMargins(0, 0, 0, 0);
    content()->addWidget(m_cards, 1);
}

// Works in two passes: first the cards of this point that have an active sale, then those with a
// reversed sale and no active one. If card A was sold, reversed and sold again, its second sale
// keeps it out; if card B has only a reversed sale, it is in.
QSet<QString> SalesPointWorkspaceScreen::saleReversedCards()
{
    AccountingController &books = controller();
    QSet<QString> activelySold;
    for (const VoucherSale &sale : books.activeVoucherSales())
        if (sale.salesPointId == m_salesPointId)
            activelySold.insert(sale.voucherId);
    QSet<QString> reversed;
    for (const VoucherSale &sale : books.voucherSales())
        if (sale.salesPointId == m_salesPointId && !activelySold.contains(sale.voucherId) &&
            books.isVoucherSaleReversed(sale.id))
            reversed.insert(sale.voucherId);
    return reversed;
}

// Applies the three filters to the point's stock and replaces the card area. It reads the books
// itself instead of taking lists from refresh(), so that a keystroke or a chip can call it
// directly without rebuilding the upper part.
void SalesPointWorkspaceScreen::refreshCards()
{
    if (!m_pageBuilt || !m_cardsColumn)
        return;
    AccountingController &books = controller();
    QList<VoucherStockItem> stock;
    for (const VoucherStockItem &item : books.voucherStock())
        if (item.salesPointId == m_salesPointId)
            stock.append(item);
    const QSet<QString> reversed = saleReversedCards();
    const QList<VoucherStockItem> shown =
        filterSalesPointStock(m_filter, m_chosenProfile, m_search->text(), m_salesPointId, stock, reversed);
    m_shownCount = int(shown.size());
    // A copy of the shared plural forms, in which only the text for zero is replaced.
    PluralForms results = plural::results();
    results.zero = QStringLiteral("لا نتائج");
    m_resultBadge->set(pluralText(shown.size(), results), AppStatusTone::info, QStringLiteral("filter_list"));
    // The second figure is the point's whole stock before filtering, so 3 matches among 10 cards
    // read as 3 of 10.
    m_heading->setText(QString::number(shown.size()) + QStringLiteral(" من ") + QString::number(stock.size()));

    while (QLayoutItem *item = m_cardsColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // No stock at all is told apart from no match: here clearing the filters would not help, so
    // this view offers no button for it. The order matters, since an empty stock also gives an
    // empty result.
    if (stock.isEmpty()) {
        m_cardsColumn->addWidget(
            new EmptyStateWidget(QStringLiteral("لا يوجد مخزون لهذه النقطة"),
                                 QStringLiteral("أضف كروتًا إلى نقطة البيع من شاشة الكروت ليظهر مخزونها هنا."),
                                 QStringLiteral("🎫"), QStringLiteral("inventory_2")));
        return;
    }
    if (shown.isEmpty()) {
        // The reset waits for the event loop because refreshCards() deletes this very view, button
        // included. Run directly, it would destroy the button while its click is still being
        // handled.
        m_cardsColumn->addWidget(new EmptyStateWidget(
            QStringLiteral("لا توجد كروت مطابقة"), QStringLiteral("غيّر البحث أو الفلاتر لعرض كروت أخرى."),
            QStringLiteral("🔎"), QStringLiteral("filter_alt_off"), QStringLiteral("مسح الفلاتر"),
            [this] { QTimer::singleShot(0, this, &SalesPointWorkspaceScreen::resetFilters); }));
        return;
    }
    // The latest active sale of each card.
    QHash<QString, VoucherSale> latest;
    for (const VoucherSale &sale : books.activeVoucherSales()) {
        if (sale.salesPointId != m_salesPointId)
            continue;
        // A card can have more than one active sale; the one with the greatest soldAt wins,
        // whatever the order of the list. On equal times the sale met first stays.
        auto it = latest.find(sale.voucherId);
        if (it == latest.end() || sale.soldAt > it->soldAt)
            latest.insert(sale.voucherId, sale);
    }
    auto *grid = new StockCardGrid;
    grid->cards()->setCards(shown, latest, reversed);
    connect(grid, &StockCardGrid::nameCopied, this,
            [this](const QString &) { Toast::show(this, QStringLiteral("تم نسخ رقم الكرت.")); });
    m_cardsColumn->addWidget(grid);
}

// Sets all chips again, including the clicked one: a click on the chip already chosen would
// otherwise leave it unchecked while its filter still applies.
void SalesPointWorkspaceScreen::setFilter(SalesPointStockFilter filter)
{
    m_filter = filter;
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setChecked(int(m_filter) == i);
    refreshCards();
}

// The fields are changed with their signals blocked, so the cards are redrawn once at the end and
// not again for each field.
void SalesPointWorkspaceScreen::resetFilters()
{
    m_filter = SalesPointStockFilter::all;
    m_chosenProfile.clear();
    if (m_search) {
        const QSignalBlocker blocker(m_search);
        m_search->clear();
    }
    if (m_profile) {
        const QSignalBlocker blocker(m_profile);
        m_profile->setCurrentIndex(0);
    }
    // Chip 0 stands for the filter value that shows all cards.
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setChecked(i == 0);
    refreshCards();
}

QStringList SalesPointWorkspaceScreen::shownUsernames() const
{
    QStringList names;
    if (!m_cards)
        return names;
    // Reads the names from the grid on screen, so the order is the displayed one. While an empty
    // state takes the grid's place, the list is empty.
    if (const auto *grid = m_cards->findChild<StockCardGrid *>())
        for (int i = 0; i < grid->cards()->rowCount(); ++i)
            names.append(grid->cards()->item(i).username);
    return names;
}

QCoro::Task<void> SalesPointWorkspaceScreen::reconcileStock()
{
    return booksWorkflow().reconcileOnEntry(m_salesPointId);
}

void SalesPointWorkspaceScreen::openStatement()
{
    // Outside a navigator there is nowhere to push the page, and the call does nothing.
    if (PageNavigator *navigator = PageNavigator::of(this))
        navigator->push(ScreenRegistry::make(QStringLiteral("SalesPointStatementScreen"), container(),
                                             QStringLiteral("كشف حساب نقطة البيع"),
                                             {{"salesPointId", m_salesPointId}}));
}

// The workspace is given the member m_salesPointId, not the parameter, which has been moved from
// by then. This relies on m_salesPointId being declared before m_workspace in the class, as
// members are initialised in that order.
SalesPointEntryScreen::SalesPointEntryScreen(ProviderContainer &container, QString salesPointId, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_salesPointId(std::move(salesPointId))
    , m_workspace(new SalesPointWorkspaceScreen(container, m_salesPointId, this))
{
    setObjectName(QStringLiteral("SalesPointEntryScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_workspace);
}

void SalesPointEntryScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The zero timer lets the show event finish before the check starts. Several shows may each
    // queue a call before the first one runs; reconcileOnEntry() sorts that out.
    if (!m_started)
        QTimer::singleShot(0, this, [this] { runDetached(reconcileOnEntry()); });
}

QCoro::Task<void> SalesPointEntryScreen::reconcileOnEntry()
{
    // If the page was hidden again before the timer fired, nothing is marked as started, so the
    // next show tries again.
    if (m_started || !isVisible())
        co_return;
    // Set before the first suspension, so that a second queued call finds it and leaves instead of
    // running the check twice.
    m_started = true;
    // The check holds the books and runs to its end; only what is told here
    // ends with the screen.
    co_await m_scope.step([this] { return m_workspace->reconcileStock(); });
    // Sent after the awaited check has come back; the early return above sends nothing.
    Q_EMIT reconciliationFinished();
}

} // namespace corvane
