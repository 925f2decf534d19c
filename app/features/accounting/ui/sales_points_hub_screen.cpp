/*
 * Lists the sales points with their figures and lets the operator add, edit, switch on or off,
 * delete and open them. refresh() discards the content and draws it again from the books, so the
 * cards hold no state of their own. The actions run as detached coroutines: each hands its work to
 * the books workflow, along with a callback where the operator must be asked something, and passes
 * the outcome to report(). Opening a point goes through the entry page, which also starts the
 * check of its stock.
 */
#include "features/accounting/ui/sales_points_hub_screen.h"
#include "features/accounting/sales_point_books_workflow.h"

#include "core/presentation/router_value_text.h"
#include "core/presentation/display_text.h"
#include "core/detached_task.h"
#include "core/presentation/app_status_tone.h"
#include "core/theme/app_theme.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/ui/accounting_sheet_parts.h"
#include "features/accounting/ui/sales_point_editor_sheet.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/empty_state_widget.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/stat_card.h"
#include "widgets/ui/status_badge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The editor's answer as a new point; none when the operator closed it. The
// page is not touched once the sheet is open.
QCoro::Task<std::optional<SalesPointDraft>> askNewPoint(QWidget *over)
{
    // The parent widget is used only to open the sheet. After the wait only the answer is read, so
    // the function does not depend on the page still being there.
    auto asking = showSalesPointEditorSheet(over, std::nullopt);
    const std::optional<SalesPointEditorResult> result = co_await asking;
    if (!result)
        co_return std::nullopt;
    // The values are matched by position, so their order must follow that of SalesPointDraft. The
    // enabled flag of the answer is not passed on; only askChanges() uses it.
    co_return SalesPointDraft{result->currencyCode, result->decimalDigits, result->defaultCommissionBasisPoints,
                              result->location,     result->name,          result->notes,
                              result->phone};
}

// The editor's answer as the changes of `point`: only what the operator
// changed, so that the rest stays as the books hold it at the save.
QCoro::Task<std::optional<SalesPoint::Changes>> askChanges(QWidget *over, SalesPoint point)
{
    // The point is taken by value: the coroutine keeps its own copy across the wait, and the
    // answer is compared with exactly what the sheet was opened with.
    auto asking = showSalesPointEditorSheet(over, point);
    const std::optional<SalesPointEditorResult> result = co_await asking;
    if (!result)
        co_return std::nullopt;
    SalesPoint::Changes changes;
    // Writes a member only when the answer differs from the value before. If the name goes from A
    // to B and the phone stays the same, the name is set and the phone is left untouched in the
    // changes.
    const auto changed = [](auto &member, const auto &before, const auto &after) {
        if (after != before)
            member = after;
    };
    changed(changes.name, point.name, result->name);
    changed(changes.phone, point.phone, result->phone);
    changed(changes.location, point.location, result->location);
    changed(changes.notes, point.notes, result->notes);
    changed(changes.enabled, point.enabled, result->enabled);
    changed(changes.defaultCommissionBasisPoints, point.defaultCommissionBasisPoints,
            result->defaultCommissionBasisPoints);
    changed(changes.currencyCode, point.currencyCode, result->currencyCode);
    changed(changes.decimalDigits, point.decimalDigits, result->decimalDigits);
    // Saving without a change still returns a value, with no member set by the comparisons. That
    // differs from the empty optional above, which means the sheet was closed without an answer.
    co_return changes;
}

// One labelled figure for a point card. The minimum width makes the surrounding flow layout wrap
// to a new row before the figures are squeezed too far, and the value may be elided in a box that
// is still too narrow.
QWidget *pointMetric(const QString &label, const QString &value)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("metric"));
    box->setMinimumWidth(110);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new AppLabel(label, TextStyle::BodySmall, TextTone::Secondary));
    // Amounts are marked as a left-to-right run so that digits, sign and currency keep their order
    // inside Arabic text.
    auto *text = new AppLabel(leftToRightRun(value), TextStyle::Body, TextTone::Main);
    text->setWeight(QFont::Bold);
    text->setLeftToRight(true);
    text->setElided(true);
    column->addWidget(text);
    return box;
}

} // namespace

SalesPointsHubScreen::SalesPointsHubScreen(ProviderContainer &container, QWidget *parent)
    : AccountingScreen(container, parent)
{
    setObjectName(QStringLiteral("SalesPointsHubScreen"));
    // The shell is set up once, as its title and actions do not depend on the books; refresh()
    // replaces only what lies inside it.
    setUpShell({.title = QStringLiteral("نقاط البيع"),
                .subtitle = QStringLiteral("إدارة النقاط وفتح مخزون كل نقطة مباشرة"),
                .leading = AppShell::leadingIcon(QStringLiteral("storefront")),
                .actions = {makeRefreshAction()},
                .padding = QMargins(24, 16, 24, 0),
                .maxWidth = 1240});
    refreshNow();
}

// Draws the page from nothing each time, in one of three forms: a loading card alone, the heading
// and statistics with an empty state, or the same with the grid of points.
void SalesPointsHubScreen::refresh()
{
    clearContent();
    // The button belonged to the content just cleared. Resetting the pointer here also covers the
    // loading branch, which returns without making a new one.
    m_add = nullptr;
    AccountingController &books = controller();
    if (books.loading()) {
        content()->addWidget(accountingLoadingCard(220));
        content()->addStretch(1);
        return;
    }
    content()->addWidget(accountingHeroCard(
        QStringLiteral("storefront"), QStringLiteral("إدارة نقاط البيع"),
        QStringLiteral("أضف وعدّل نقاط البيع من هنا. عند فتح أي نقطة يتم فحص مبيعاتها تلقائيًا على الراوتر المتصل.")));

    auto *stats = new AccountingGrid(
        [](int width) {
            // The same scheme as a table of widths: 1000 gives four columns, 999 gives two and 619
            // gives one, so four cards never leave a row with a single one beside a gap.
            if (width >= 1000)
                return 4;
            return width >= 620 ? 2 : 1;
        },
        16);
    stats->setObjectName(QStringLiteral("hubStats"));
    // These four figures cover all points together; the figures of a single point are on its card
    // below.
    stats->addItem(new StatCard(QStringLiteral("نقاط البيع"), QString::number(books.salesPoints().size()),
                                QStringLiteral("storefront"), QColor::fromRgba(0xFF5B8CFF)));
    stats->addItem(new StatCard(QStringLiteral("النقاط النشطة"), QString::number(books.activeSalesPoints().size()),
                                QStringLiteral("check_circle"), QColor::fromRgba(0xFF22C55E)));
    stats->addItem(new StatCard(QStringLiteral("الكروت المتاحة"), QString::number(books.availableVoucherStock().size()),
                                QStringLiteral("inventory_2"), QColor::fromRgba(0xFF06B6D4)));
    stats->addItem(new StatCard(QStringLiteral("المبيعات الفعالة"), QString::number(books.activeVoucherSales().size()),
                                QStringLiteral("point_of_sale"), QColor::fromRgba(0xFFF59E0B)));
    content()->addWidget(stats);

    auto *heading = new QHBoxLayout;
    auto *title = new AppLabel(QStringLiteral("كل نقاط البيع"), TextStyle::Title, TextTone::Main);
    title->setWeight(QFont::Bold);
    heading->addWidget(title);
    heading->addStretch(1);
    m_add = new QPushButton(QStringLiteral("إضافة نقطة"));
    m_add->setObjectName(QStringLiteral("addPoint"));
    m_add->setProperty("variant", QStringLiteral("filled"));
    m_add->setIcon(materialIcon(QStringLiteral("add"), AppTheme::current().onPrimaryText, 18));
    // The busy state is read while drawing, so the button and the card menus keep it until the
    // next refresh().
    m_add->setEnabled(!books.busy());
    connect(m_add, &QPushButton::clicked, this, [this] { runDetached(createPoint()); });
    heading->addWidget(m_add);
    content()->addLayout(heading);

    const QList<AccountingPointSummary> summaries = books.pointSummaries();
    // The heading with its add button is already in place, so a first point can be added from
    // there or from the empty state; both run createPoint().
    if (summaries.isEmpty()) {
        content()->addWidget(new EmptyStateWidget(
            QStringLiteral("لا توجد نقاط بيع"), QStringLiteral("أضف أول نقطة بيع من هنا، ثم اسند إليها دفعات الكروت."),
            QStringLiteral("🏪"), QStringLiteral("storefront"), QStringLiteral("إضافة نقطة بيع"),
            [this] { runDetached(createPoint()); }));
        content()->addStretch(1);
        return;
    }
    // At least 238 high; a narrow card grows to keep its four figures whole.
    auto *grid = new AccountingGrid([](int width) { return std::max(1, (width + 445) / 446); }, 16);
    // The column rule above divides the width by 446 and rounds up, so a column's share stays
    // within 446: a width of 446 gives one column, 447 gives two and 893 gives three. The lower
    // bound of 1 covers a width of 0, which would otherwise give no column.
    grid->setObjectName(QStringLiteral("pointGrid"));
    for (const AccountingPointSummary &summary : summaries) {
        // Copied out of the summary because the menu actions below capture the point by value; the
        // list of summaries is gone once refresh() returns, long before a menu is used.
        const SalesPoint point = summary.point;
        // The outstanding amount and the number of open settlements come from this account
        // summary; sales, commission and available cards come from the summary being looped over.
        const SalesPointAccountSummary account = books.accountSummaryForPoint(point.id);
        const QColor accent = QColor::fromRgba(point.enabled ? 0xFF22C55E : 0xFFF59E0B);
        auto *card = new AppCard;
        card->setObjectName(QStringLiteral("pointCard"));
        card->setMinimumHeight(238);
        card->setAccessibleName(point.name);
        card->setProperty("salesPointId", point.id);
        card->setAccent(accent);
        card->setClickable(true);
        // Only the id is captured, so the opened page looks the point up in the books itself and
        // does not depend on what this card was drawn from.
        connect(card, &AppCard::clicked, this, [this, id = point.id] { openPoint(id); });
        auto *top = new QHBoxLayout;
        top->setSpacing(10);
        auto *tile = new IconTile(44, card);
        tile->setIcon(QStringLiteral("storefront"), accent);
        tile->setFill(withOpacity(accent, 0.13));
        top->addWidget(tile);
        auto *names = new QVBoxLayout;
        names->setSpacing(2);
        auto *name = new AppLabel(displayText(point.name), TextStyle::TitleSmall, TextTone::Main, card);
        name->setWeight(QFont::Bold);
        name->setElided(true);
        names->addWidget(name);
        auto *place =
            new AppLabel(point.location.trimmed().isEmpty() ? point.currencyCode : displayText(point.location),
                         TextStyle::BodySmall, TextTone::Secondary, card);
        place->setElided(true);
        names->addWidget(place);
        top->addLayout(names, 1);
        top->addWidget(point.enabled ? new StatusBadge(QStringLiteral("نشطة"), AppStatusTone::success)
                                     : new StatusBadge(QStringLiteral("متوقفة"), AppStatusTone::neutral));
        auto *menuButton = new QToolButton(card);
        menuButton->setObjectName(QStringLiteral("pointMenu"));
        menuButton->setIcon(materialIcon(QStringLiteral("more_vert"), AppTheme::current().mainText, 20));
        menuButton->setAutoRaise(true);
        // Pressing the button opens the menu directly, with no separate click action for the
        // button itself.
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menuButton->setEnabled(!books.busy());
        auto *menu = new QMenu(menuButton);
        menu->addAction(QStringLiteral("تعديل"), this, [this, point] { runDetached(editPoint(point)); })
            ->setObjectName(QStringLiteral("edit"));
        // The label depends on the point's present state, but the object name below stays the
        // same, so the action can be found whichever text it shows.
        menu->addAction(point.enabled ? QStringLiteral("إيقاف") : QStringLiteral("تفعيل"), this,
                        [this, point] { runDetached(togglePoint(point)); })
            ->setObjectName(QStringLiteral("toggle"));
        menu->addSeparator();
        menu->addAction(QStringLiteral("حذف"), this, [this, point] { runDetached(deletePoint(point)); })
            ->setObjectName(QStringLiteral("delete"));
        menuButton->setMenu(menu);
        top->addWidget(menuButton);
        card->body()->addLayout(top);

        auto *metrics = new QWidget(card);
        auto *flow = new FlowLayout(metrics, 16, 10);
        flow->setContentsMargins(0, 4, 0, 4);
        flow->addWidget(pointMetric(QStringLiteral("المبيعات"), accountingMoneyText(summary.grossSales)));
        flow->addWidget(pointMetric(QStringLiteral("العمولة"), accountingMoneyText(summary.commissionAmount)));
        flow->addWidget(pointMetric(QStringLiteral("المستحق"), accountingMoneyText(account.totalOutstanding)));
        flow->addWidget(pointMetric(QStringLiteral("متاح"), QString::number(summary.availableCount)));
        card->body()->addWidget(metrics, 1);

        auto *footer = new QHBoxLayout;
        const int open = account.openSettlementCount;
        // Zero is handled apart because the forms given here cover one, two, a few and many: one
        // and two are written out in words, the other two put the number in place of %1.
        auto *footerText = new AppLabel(
            open == 0 ? QStringLiteral("لا توجد تسويات مفتوحة")
                      : pluralText(open, {QStringLiteral("تسوية واحدة مفتوحة"), QStringLiteral("تسويتان مفتوحتان"),
                                          QStringLiteral("%1 تسويات مفتوحة"), QStringLiteral("%1 تسوية مفتوحة")}),
            TextStyle::BodySmall, TextTone::Secondary, card);
        footerText->setObjectName(QStringLiteral("openSettlements"));
        footer->addWidget(footerText, 1);
        auto *arrow = new QLabel(card);
        arrow->setPixmap(materialIcon(QStringLiteral("arrow_back"), accent, 18).pixmap(18, 18));
        footer->addWidget(arrow);
        card->body()->addLayout(footer);
        grid->addItem(card);
    }
    content()->addWidget(grid);
    // Takes up the spare height, so that a few cards stay at the top instead of being spread down
    // the page.
    content()->addStretch(1);
}

// Pushes the entry page and not the workspace itself, since the entry page is what starts the
// stock check when it is shown. Without a navigator above this screen nothing happens.
void SalesPointsHubScreen::openPoint(const QString &salesPointId)
{
    if (PageNavigator *navigator = PageNavigator::of(this))
        navigator->push(ScreenRegistry::make(QStringLiteral("SalesPointEntryScreen"), container(),
                                             QStringLiteral("نقطة البيع"), {{"salesPointId", salesPointId}}));
}

// The question is handed over as a callback, so the workflow decides when the sheet opens and
// receives the draft, or nothing if the sheet was closed.
QCoro::Task<void> SalesPointsHubScreen::createPoint()
{
    report(co_await m_scope.step([&] { return booksWorkflow().createPoint([this] { return askNewPoint(this); }); }));
}

// The point is taken by value because a refresh during the wait may delete the card and the menu
// action that held it. The same copy goes to the workflow and to askChanges(), where it is the
// basis for finding what changed.
QCoro::Task<void> SalesPointsHubScreen::editPoint(SalesPoint point)
{
    report(co_await m_scope.step(
        [&] { return booksWorkflow().editPoint(point, [this, point] { return askChanges(this, point); }); }));
}

// Asks nothing first, unlike deleting, as the same menu can undo it. The point is passed as it was
// when the card was drawn, and the new state is left to the workflow.
QCoro::Task<void> SalesPointsHubScreen::togglePoint(SalesPoint point)
{
    report(co_await m_scope.step([&] { return booksWorkflow().togglePoint(point); }));
}

// Supplies only the confirmation; the conditions named in its text are not tested in this
// function. The dialog is given as a callback, so the workflow chooses when to ask, and its answer
// goes back there.
QCoro::Task<void> SalesPointsHubScreen::deletePoint(SalesPoint point)
{
    report(co_await m_scope.step([&] {
        return booksWorkflow().deletePoint(point, [this, point] {
            return ConfirmDialog::run(
                this, QStringLiteral("حذف نقطة البيع؟"),
                QStringLiteral("سيُسمح بالحذف فقط إذا لم يكن لـ«") + displayText(point.name) +
                    QStringLiteral("» مخزون أو مبيعات أو تسويات أو دفعات مالية. إذا كان لها تاريخ مالي فاستخدم "
                                   "الإيقاف بدل الحذف."),
                QStringLiteral("حذف"), true);
        });
    }));
}

} // namespace corvane
