/*
 * Builds the financial summary page: counts of records, a profit or loss card for each currency,
 * and shortcuts to other screens. refresh() clears the page and reads the controller again, while
 * summaries() hands the recorded expenses, reversals, sales and VIP invoices to a calculator that
 * returns one result per currency. The cards then only choose wording, icons and colours from that
 * result. The shortcuts go through open(), which builds the target screen by its registered name
 * and pushes it on the navigator.
 */
#include "features/accounting/ui/accounting_overview_screen.h"

#include "core/theme/app_theme.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/ui/accounting_sheet_parts.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/empty_state_widget.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/section_header.h"
#include "widgets/ui/stat_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The sign of money on this page: green for income and profit, red for expenses and loss. The
// leading FF is the alpha byte, so both are opaque until a tile thins one out for its background.
const QColor green = QColor::fromRgba(0xFF22C55E);
const QColor red = QColor::fromRgba(0xFFEF4444);

// One colour drives the whole tile: the icon, the amount and a 7% tint behind them. An empty note
// adds no label, so tiles without one have no blank line of their own.
QWidget *moneyMetric(const QString &label, const Money &amount, const QString &icon, const QColor &color,
                     const QString &note = {})
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("overviewMetric"));
    box->setAccessibleName(label);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    auto *top = new QHBoxLayout;
    auto *mark = new QLabel;
    mark->setPixmap(materialIcon(icon, color, 18).pixmap(18, 18));
    top->addWidget(mark);
    top->addWidget(new AppLabel(label, TextStyle::BodySmall, TextTone::Secondary), 1);
    column->addLayout(top);
    auto *value = new AppLabel(leftToRightRun(accountingMoneyText(amount)), TextStyle::TitleSmall, TextTone::Fixed);
    value->setObjectName(QStringLiteral("metricAmount"));
    value->setFixedColor(color);
    value->setWeight(QFont::Black);
    // Cuts a long amount short instead of letting it widen its tile, which matters most when five
    // tiles share a row.
    value->setElided(true);
    column->addWidget(value);
    if (!note.isEmpty()) {
        auto *text = new AppLabel(note, TextStyle::BodySmall, TextTone::Secondary);
        text->setMaxLines(2);
        text->setWordWrap(true);
        column->addWidget(text);
    }
    // A plain QWidget does not paint its palette's Window colour unless this is on; without it the
    // tint set below would not show.
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, withOpacity(color, 0.07));
    box->setPalette(palette);
    return box;
}

} // namespace

// The watch on VIP invoices is started before the first refresh because summaries() reads
// vipInvoices() as part of the income.
AccountingOverviewScreen::AccountingOverviewScreen(ProviderContainer &container, QWidget *parent)
    : AccountingScreen(container, parent)
{
    setObjectName(QStringLiteral("AccountingOverviewScreen"));
    watchVipInvoices();
    setUpShell({.title = QStringLiteral("الملخص المالي"),
                .subtitle = QStringLiteral("دخل الشبكة والمصروفات والربح حسب العملة"),
                .leading = AppShell::leadingIcon(QStringLiteral("account_balance_wallet")),
                .actions = {makeRefreshAction()},
                .padding = QMargins(24, 16, 24, 0),
                .maxWidth = 1240});
    refreshNow();
}

// Calculated anew on each call, with nothing cached. Sales are passed together with their
// reversals, as the controller gives them, so leaving out the reversed ones is the calculator's
// task and not this screen's.
QList<NetworkFinancialCurrencySummary> AccountingOverviewScreen::summaries() const
{
    return NetworkFinancialSummaryCalculator::build(controller().networkExpenses(), controller().voucherSaleReversals(),
                                                    controller().voucherSales(), vipInvoices());
}

void AccountingOverviewScreen::refresh()
{
    clearContent();
    AccountingController &books = controller();
    content()->addWidget(accountingHeroCard(
        QStringLiteral("insights"), QStringLiteral("صورة مالية واضحة للشبكة"),
        QStringLiteral(
            "إجمالي الدخل = مبيعات الكروت + فواتير VIP. ربح الشبكة قبل المصروفات = الدخل - عمولات نقاط البيع. "
            "صافي الربح = الربح قبل المصروفات - مصروفات الشبكة.")));
    // Four, two or one columns, never three: the four tiles then fill their rows evenly, where
    // three columns would leave the last tile alone.
    auto *stats = new AccountingGrid(
        [](int width) {
            if (width >= 1000)
                return 4;
            return width >= 620 ? 2 : 1;
        },
        16);
    // These tiles count records and not money, so currencies do not need to be separated. They are
    // added before the loading test and therefore also appear while loading, with whatever the
    // books hold at that moment.
    stats->addItem(new StatCard(QStringLiteral("نقاط البيع النشطة"), QString::number(books.activeSalesPoints().size()),
                                QStringLiteral("storefront"), green));
    stats->addItem(new StatCard(QStringLiteral("الكروت المتاحة"), QString::number(books.availableVoucherStock().size()),
                                QStringLiteral("inventory_2"), QColor::fromRgba(0xFF06B6D4)));
    stats->addItem(new StatCard(QStringLiteral("المبيعات الفعالة"), QString::number(books.activeVoucherSales().size()),
                                QStringLiteral("point_of_sale"), QColor::fromRgba(0xFF5B8CFF)));
    stats->addItem(new StatCard(QStringLiteral("المصروفات المسجلة"), QString::number(books.networkExpenses().size()),
                                QStringLiteral("receipt_long"), QColor::fromRgba(0xFFF59E0B)));
    content()->addWidget(stats);
    content()->addWidget(new SectionHeader(
        QStringLiteral("النتيجة المالية للشبكة"),
        QStringLiteral("كل الفترات • بعد استبعاد المبيعات المعكوسة وفواتير VIP الملغاة • العملات منفصلة"), {},
        QStringLiteral("account_balance")));
    // Needed before the branch below, which tells an empty result from one that is still loading.
    const QList<NetworkFinancialCurrencySummary> list = summaries();
    if (books.loading()) {
        content()->addWidget(accountingLoadingCard());
    } else if (list.isEmpty()) {
        content()->addWidget(
            new EmptyStateWidget(QStringLiteral("لا توجد حركة مالية بعد"),
                                 QStringLiteral("ستظهر هنا المبيعات وفواتير VIP والمصروفات عند تسجيل أول حركة مالية."),
                                 QStringLiteral("✨"), QStringLiteral("account_balance_wallet")));
    }
    // While loading, the loop runs over an empty list, so no partial figures appear beneath the
    // loading card. The empty list is spelled out with its type because both sides of the
    // conditional must agree.
    for (const NetworkFinancialCurrencySummary &summary :
         books.loading() ? QList<NetworkFinancialCurrencySummary>() : list) {
        const Money net = summary.netProfit();
        // Breaking even counts as profit: a net of 0 is shown in green, a net of -1 minor unit in
        // red as a loss. The flag and the tone derived from it also style the card's accent and
        // the net tile, so these cannot contradict each other.
        const bool profit = net.minorUnits() >= 0;
        const QColor tone = profit ? green : red;
        auto *card = new AppCard;
        card->setObjectName(QStringLiteral("financialCard"));
        card->setAccessibleName(summary.currencyCode);
        card->setAccent(tone);
        auto *header = new QHBoxLayout;
        auto *code = new AppLabel(summary.currencyCode, TextStyle::TitleLarge, TextTone::Main, card);
        code->setWeight(QFont::Black);
        code->setLeftToRight(true);
        header->addWidget(code);
        header->addStretch(1);
        auto *result = new AppLabel(profit ? QStringLiteral("ربح") : QStringLiteral("خسارة"), TextStyle::TitleSmall,
                                    TextTone::Fixed, card);
        result->setObjectName(QStringLiteral("profitOrLoss"));
        result->setFixedColor(tone);
        result->setWeight(QFont::Bold);
        header->addWidget(result);
        card->body()->addLayout(header);
        // Five tiles fit one row from a width of 1000; from 620 they fall into rows of two, two
        // and one.
        auto *metrics = new AccountingGrid(
            [](int width) {
                if (width >= 1000)
                    return 5;
                return width >= 620 ? 2 : 1;
            },
            12);
        // The tiles follow the sum explained in the hero card, from left over income to net. With
        // an income of 100, commissions of 10 and expenses of 30, the profit before expenses is 90
        // and the net is 60. The note here splits the income into cards and VIP.
        metrics->addItem(
            moneyMetric(QStringLiteral("إجمالي الدخل"), summary.totalIncome(), QStringLiteral("payments"), green,
                        QStringLiteral("كروت ") + leftToRightRun(accountingMoneyText(summary.salesIncome)) +
                            QStringLiteral(" • VIP ") + leftToRightRun(accountingMoneyText(summary.vipIncome))));
        metrics->addItem(moneyMetric(QStringLiteral("عمولات نقاط البيع"), summary.commissions,
                                     QStringLiteral("percent"), QColor::fromRgba(0xFFF59E0B)));
        metrics->addItem(moneyMetric(QStringLiteral("ربح الشبكة قبل المصروفات"), summary.grossProfit(),
                                     QStringLiteral("trending_up"), QColor::fromRgba(0xFF06B6D4),
                                     QStringLiteral("إجمالي الدخل - العمولات")));
        metrics->addItem(
            moneyMetric(QStringLiteral("إجمالي المصروفات"), summary.expenses, QStringLiteral("receipt_long"), red));
        metrics->addItem(moneyMetric(QStringLiteral("صافي ربح الشبكة"), net,
                                     profit ? QStringLiteral("savings") : QStringLiteral("trending_down"), tone,
                                     QStringLiteral("الربح قبل المصروفات - المصروفات")));
        card->body()->addWidget(metrics);
        content()->addWidget(card);
    }
    content()->addWidget(new SectionHeader(
        QStringLiteral("الوصول السريع"), QStringLiteral("نقاط البيع والتقارير والمخزون"), {}, QStringLiteral("bolt")));
    auto *quick = new QHBoxLayout;
    quick->setSpacing(12);
    // Each entry holds the title, the icon and the screen name, in that order. All three are
    // strings, so swapping two still compiles; the last must be a name that ScreenRegistry knows.
    const QList<std::tuple<QString, QString, QString>> actions = {
        {QStringLiteral("نقاط البيع"), QStringLiteral("storefront"), QStringLiteral("SalesPointsHubScreen")},
        {QStringLiteral("التقارير والمصروفات"), QStringLiteral("analytics"),
         QStringLiteral("AccountingReportsRouteScreen")},
        {QStringLiteral("المخزون والجرد"), QStringLiteral("inventory_2"), QStringLiteral("AccountingInventoryScreen")},
    };
    for (const auto &[title, icon, screen] : actions) {
        auto *button = new QPushButton(title);
        button->setObjectName(QStringLiteral("quickAction"));
        button->setIcon(materialIcon(icon, AppTheme::current().mainText, 18));
        button->setMinimumHeight(44);
        // screen and title are captured by copy because the list they come from ends with this
        // function, long before a click.
        connect(button, &QPushButton::clicked, this, [this, screen, title] { open(screen, title); });
        quick->addWidget(button);
    }
    quick->addStretch(1);
    content()->addLayout(quick);
    content()->addStretch(1);
}

// The title on the button is passed on to the new screen. The screen is only built once a
// navigator is found; without one a click has no effect.
void AccountingOverviewScreen::open(const QString &screen, const QString &title)
{
    if (PageNavigator *navigator = PageNavigator::of(this))
        navigator->push(ScreenRegistry::make(screen, container(), title));
}

} // namespace corvane
