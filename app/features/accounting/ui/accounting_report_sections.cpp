/*
 * Builds the sections of the financial report as widgets from summaries and rows calculated
 * elsewhere; it formats and arranges them but keeps no state. Most sections start with section(),
 * which makes the header and column, and then add cards through columnOf. Figures travel as lists
 * of AccountingReportMetricData into AccountingReportMetricsGrid, which makes a MetricTile of
 * each. Empty input is answered in different ways: an empty state, a card with a line of text, or
 * a null pointer from financialCorrections and visualAnalytics, which callers must test for.
 * Returned widgets have no parent until the caller places them.
 */
#include "features/accounting/ui/accounting_report_sections.h"

#include "core/presentation/plural_text.h"
#include "core/presentation/display_text.h"
#include "core/theme/app_theme.h"
#include "features/accounting/accounting_amount_text.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/empty_state_widget.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/section_header.h"
#include "widgets/ui/status_badge.h"
#include "widgets/ui/surface_painting.h"
#include "widgets/ui/visual_analytics_charts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QResizeEvent>

namespace corvane {

namespace {

// Fixed colours for charts, card accents and the expense icon, independent of the theme; badges
// and metric tiles are coloured by tone instead. fromRgba reads alpha, red, green and blue from
// the top byte down, so 0xFF22C55E is fully opaque with red 34, green 197 and blue 94. Dropping
// the leading FF would make the colour transparent.
const QColor green = QColor::fromRgba(0xFF22C55E);
const QColor red = QColor::fromRgba(0xFFEF4444);
const QColor amber = QColor::fromRgba(0xFFF59E0B);
const QColor blue = QColor::fromRgba(0xFF5B8CFF);
const QColor violet = QColor::fromRgba(0xFF8B5CF6);
const QColor cyan = QColor::fromRgba(0xFF06B6D4);

QString money(const Money &amount)
{
    return accountingMoneyText(amount);
}

// Plain digits without grouping or a unit, for the chart, where the legend or caption names what
// is counted.
QString count(qint64 n)
{
    return QString::number(n);
}

// A metric tile: the icon on a square tinted with the tone, the label, the
// value on one line and the caption under it.
class MetricTile : public QWidget
{
public:
    // Copies what it needs from `metric` into labels and properties, so the data may be gone once
    // the constructor returns. A changed figure needs a new tile.
    explicit MetricTile(const AccountingReportMetricData &metric, QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("reportMetric"));
        setAccessibleName(metric.label);
        // The dynamic properties carry the plain value, caption and tone name on the tile itself,
        // so they can be read without searching its child labels. The value here has no direction
        // marks, unlike the one on screen.
        setProperty("metricValue", metric.value);
        setProperty("metricCaption", metric.caption);
        setProperty("metricTone", toneName(metric.tone));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(10);
        const QColor color = toneColor(metric.tone);
        auto *tile = new IconTile(34, this);
        tile->setIcon(metric.icon, color);
        tile->setFill(withOpacity(color, 0.14));
        row->addWidget(tile, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *label = new AppLabel(metric.label, TextStyle::BodySmall, TextTone::Secondary, this);
        label->setWordWrap(true);
        texts->addWidget(label);
        // The left-to-right run keeps the parts of an amount in order inside the Arabic page.
        auto *value = new AppLabel(leftToRightRun(metric.value), TextStyle::TitleSmall, TextTone::Main, this);
        value->setWeight(QFont::Bold);
        // The value is cut to fit its one line, so a long amount cannot force its grid column
        // wider.
        value->setElided(true);
        texts->addWidget(value);
        // An empty caption adds no label at all, so tiles such as the commission one have no blank
        // line under the value.
        if (!metric.caption.isEmpty()) {
            auto *caption = new AppLabel(metric.caption, TextStyle::BodySmall, TextTone::Secondary, this);
            caption->setWordWrap(true);
            caption->setMaxLines(2);
            texts->addWidget(caption);
        }
        // The stretch hands the texts the width left over by the icon, which wrapping and eliding
        // need.
        row->addLayout(texts, 1);
    }

protected:
    // A plain QWidget subclass paints no background of its own, so the surface is drawn here,
    // beneath the child labels. The theme is read on each paint, so a repaint is enough to pick up
    // new colours.
    void paintEvent(QPaintEvent *) override
    {
        paintSurface(this, Surface::outlined(AppTheme::current().chipBackground, 14));
    }
};

// Returns a box with a header already in a vertical layout. columnOf relies on that layout type,
// so replacing it here means changing the cast there too.
QWidget *section(const QString &title, const QString &subtitle, const QString &mark)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new SectionHeader(title, subtitle, mark));
    return box;
}

// The cast is unchecked and holds just for boxes made by section(). Passing a widget with another
// kind of layout would be undefined behaviour.
QVBoxLayout *columnOf(QWidget *box)
{
    return static_cast<QVBoxLayout *>(box->layout());
}

// Lays the badges out in list order and wraps them where the width runs out. Adding them to the
// flow makes the returned box their owner, so badges can be created without a parent and handed
// straight in.
QWidget *badgeRow(const QList<StatusBadge *> &badges)
{
    auto *box = new QWidget;
    auto *flow = new FlowLayout(box, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (StatusBadge *badge : badges)
        flow->addWidget(badge);
    return box;
}

// Uses the Black weight, one step above the Bold of barsTitle, so a card's title outranks the
// titles of its charts.
AppLabel *heading(const QString &text, TextStyle style, QWidget *parent)
{
    auto *label = new AppLabel(text, style, TextTone::Main, parent);
    label->setWeight(QFont::Black);
    return label;
}

AppCard *textCard(const QString &text, const std::optional<QColor> &accent = std::nullopt)
{
    auto *card = new AppCard;
    card->setAccent(accent);
    auto *label = new AppLabel(text, TextStyle::Body, TextTone::Secondary, card);
    label->setWordWrap(true);
    card->body()->addWidget(label);
    return card;
}

// Handed to the metrics grid as its rule from width to columns. The steps are inclusive and skip
// three columns: 1080 gives 4, 1079 and 680 give 2, and 679 gives 1.
int metricColumns(int width)
{
    return width >= 1080 ? 4 : width >= 680 ? 2 : 1;
}

QWidget *barsTitle(const QString &text)
{
    auto *label = new AppLabel(text, TextStyle::Body, TextTone::Main);
    label->setWeight(QFont::Bold);
    return label;
}

// The bar's length comes from the raw minor units and its text from the formatted amount. Minor
// units carry no currency, so bars meant to be compared in one list must share a currency.
VisualAnalyticsBarItem moneyBar(const QString &label, const Money &amount, const QColor &color)
{
    return {label, double(amount.minorUnits()), money(amount), color};
}

// Builds the chart card of one currency: head, badges, donut beside bars, and the balance bar when
// settlements count. Badges and bars that depend on corrections are left out when there is nothing
// to report, so cards can differ in height. Numbers are drawn as they stand in `c`; no total is
// worked out here.
QWidget *visualCard(const AccountingVisualCard &c, bool includesSettlements)
{
    const QString &code = c.summary.currencyCode;
    auto *card = new AppCard;
    card->setObjectName(QStringLiteral("visualCard"));
    card->setAccessibleName(code);
    // Amber marks a currency with corrections, so it stands out before the badges are read.
    card->setAccent(c.hasCorrections() ? amber : blue);
    card->body()->setSpacing(14);

    // Head.
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(heading(leftToRightRun(code), TextStyle::Title, card));
    auto *explain = new AppLabel(QStringLiteral("الصافي بعد العكس مقابل المخزون الحالي، مع إبقاء التصحيحات ظاهرة."),
                                 TextStyle::BodySmall, TextTone::Secondary, card);
    explain->setWordWrap(true);
    texts->addWidget(explain);
    head->addLayout(texts, 1);
    card->body()->addLayout(head);
    QList<StatusBadge *> badges;
    // netShare is printed with a percent sign as it is, so it must already be a percentage: 75
    // reads as 75%, and 0.75 would read as 0.75%. Zero gets the neutral tone instead of success.
    auto *share = new StatusBadge(QString::number(c.netShare) + QStringLiteral("% صافي من المبيعات المسجلة"),
                                  c.netShare != 0 ? AppStatusTone::success : AppStatusTone::neutral,
                                  QStringLiteral("donut_large"));
    share->setObjectName(QStringLiteral("netShareBadge"));
    badges.append(share);
    // The plural forms run one, two, few, many and an optional zero, with %1 standing for the
    // number. Four are enough here because the guard rules zero out.
    if (c.reversed > 0)
        badges.append(
            new StatusBadge(pluralText(c.reversed, {QStringLiteral("بيع معكوس واحد"), QStringLiteral("بيعان معكوسان"),
                                                    QStringLiteral("%1 بيوع معكوسة"), QStringLiteral("%1 بيع معكوس")}),
                            AppStatusTone::danger, QStringLiteral("undo")));
    if (c.reversedPayments > 0)
        badges.append(new StatusBadge(pluralText(c.reversedPayments, plural::reversedPayments()), AppStatusTone::danger,
                                      QStringLiteral("payments")));
    if (c.reversedSettlements > 0)
        badges.append(new StatusBadge(pluralText(c.reversedSettlements, plural::reversedSettlements()),
                                      AppStatusTone::warning, QStringLiteral("history")));
    card->body()->addWidget(badgeRow(badges));

    // Chart block.
    const QList<VisualAnalyticsSlice> slices = {
        {QStringLiteral("مباع صافي"), double(c.netSold), green, count(c.netSold)},
        {QStringLiteral("معكوس"), double(c.reversed), red, count(c.reversed)},
        {QStringLiteral("متبقي حاليًا"), double(c.remaining), cyan, count(c.remaining)},
    };
    auto *chart = new QWidget;
    chart->setObjectName(QStringLiteral("chartBlock"));
    // Keeps the donut and its legend from stretching across a wide card and leaves the spare width
    // to the bars.
    chart->setMaximumWidth(300);
    auto *chartColumn = new QVBoxLayout(chart);
    chartColumn->setContentsMargins(0, 0, 0, 0);
    chartColumn->setSpacing(10);
    // Donut and legend get the same slices, so their colours and counts agree. The number in the
    // middle is c.shown as given, not a sum made from the slices, so whoever fills `c` has to keep
    // the two consistent.
    auto *donut = new VisualAnalyticsDonut(slices, count(c.shown), QStringLiteral("كرت في العرض"), 220);
    donut->setObjectName(QStringLiteral("reportDonut"));
    chartColumn->addWidget(donut);
    chartColumn->addWidget(new VisualAnalyticsLegend(slices, true));
    // Return to stock matters just once something was reversed. The first badge then appears even
    // for zero, which is why it has a fifth plural form. With 2 reversed and none returned, the
    // badges say that no cards went back to stock and that two did not.
    if (c.reversed > 0) {
        QList<StatusBadge *> restore = {new StatusBadge(
            pluralText(c.restored, {QStringLiteral("كرت واحد أعيد للمخزون"), QStringLiteral("كرتان أعيدا للمخزون"),
                                    QStringLiteral("%1 كروت أعيدت للمخزون"), QStringLiteral("%1 كرت أعيد للمخزون"),
                                    QStringLiteral("لا كروت أعيدت للمخزون")}),
            AppStatusTone::success, QStringLiteral("inventory_2"))};
        // Four plural forms again, since zero is excluded by the test.
        if (c.notRestored > 0)
            restore.append(new StatusBadge(
                pluralText(c.notRestored,
                           {QStringLiteral("كرت واحد لم يعد للمخزون"), QStringLiteral("كرتان لم يعودا للمخزون"),
                            QStringLiteral("%1 كروت لم تعد للمخزون"), QStringLiteral("%1 كرت لم يعد للمخزون")}),
                AppStatusTone::warning));
        chartColumn->addWidget(badgeRow(restore));
    }

    // Bars block.
    auto *bars = new QWidget;
    bars->setObjectName(QStringLiteral("barsBlock"));
    auto *barsColumn = new QVBoxLayout(bars);
    barsColumn->setContentsMargins(0, 0, 0, 0);
    barsColumn->setSpacing(10);
    const QString thin = QStringLiteral("لا توجد بيانات كافية للرسم.");
    // Adds a title and its list as a pair, so the title appears even when the list has no bars and
    // shows `empty` instead. `most` is passed on to the list as its limit, so callers hand over
    // their items uncut. The layout pointer is captured by value and the lambda is used just
    // within this function.
    const auto addBars = [barsColumn](const QString &title, const QList<VisualAnalyticsBarItem> &items,
                                      const QString &empty, int most, const QString &name) {
        barsColumn->addWidget(barsTitle(title));
        auto *list = new VisualAnalyticsBarList(items, empty, most);
        list->setObjectName(name);
        barsColumn->addWidget(list);
    };
    // Needs the correction data to be present, not an actual reversal; with nothing reversed the
    // second bar simply has no length.
    if (c.saleCorrections)
        addBars(QStringLiteral("الأثر المالي لعكس المبيعات"),
                {moneyBar(QStringLiteral("صافي المبيعات"), c.saleCorrections->netGrossAmount, green),
                 moneyBar(QStringLiteral("قيمة المبيعات المعكوسة"), c.saleCorrections->reversedGrossAmount, red)},
                thin, 2, QStringLiteral("saleCorrectionBars"));
    // Drawn when a payment or a settlement was reversed. A currency that has payments but no
    // reversal gets no such pair. `financial` is tested first because it is dereferenced below.
    if (c.financial && (c.reversedPayments > 0 || c.reversedSettlements > 0))
        addBars(QStringLiteral("تصحيحات التحصيل"),
                {moneyBar(QStringLiteral("دفعات سداد صافية"), c.financial->netPaymentAmount, green),
                 moneyBar(QStringLiteral("دفعات سداد معكوسة"), c.financial->reversedPaymentAmount, red)},
                thin, 2, QStringLiteral("paymentCorrectionBars"));
    // The rows go in as they come, in their given order, and 5 is the limit passed to the list.
    QList<VisualAnalyticsBarItem> points;
    for (const AccountingReportPointRow &row : c.pointRows)
        points.append(moneyBar(displayText(row.point.name), row.grossAmount, blue));
    addBars(QStringLiteral("صافي المبيعات حسب نقطة البيع"), points,
            QStringLiteral("لا توجد مبيعات صافية لنقاط البيع ضمن الفلاتر الحالية."), 5, QStringLiteral("pointBars"));
    // These bars measure cards in stock, not money, which is why they do not go through moneyBar.
    // The text adds the net number sold, so a profile with 0 in stock and 5 sold has a bar of no
    // length but still tells of the 5.
    QList<VisualAnalyticsBarItem> profiles;
    for (const AccountingReportProfileRow &row : c.profileRows)
        profiles.append({displayText(row.profileName), double(row.availableCount),
                         pluralText(row.availableCount, plural::remainingCards()) + QStringLiteral(" • ") +
                             pluralText(row.soldCount, plural::soldCards()) + QStringLiteral(" صافي"),
                         violet});
    addBars(QStringLiteral("المخزون حسب الباقة"), profiles, QStringLiteral("لا يوجد مخزون باقات ضمن الفلاتر الحالية."),
            6, QStringLiteral("profileBars"));
    // Takes up the spare height, so the bars stay at the top when the chart beside them is taller.
    barsColumn->addStretch(1);
    auto *blocks = new AccountingReflowRow(900, 32);
    blocks->addItem(chart, 0, true);
    blocks->addItem(bars, 1);
    card->body()->addWidget(blocks);

    // Received and outstanding sums belong to whole settlements, so the bar is dropped when the
    // caller leaves settlements out. The doubles set the proportions and the formatted texts are
    // what is read; both come from the same summary and so share a currency.
    if (includesSettlements) {
        card->body()->addWidget(barsTitle(QStringLiteral("التحصيل مقابل الرصيد المتبقي")));
        auto *balance = new VisualAnalyticsBalanceBar(
            double(c.summary.receivedAmount.minorUnits()), double(c.summary.outstandingAmount.minorUnits()),
            money(c.summary.receivedAmount), money(c.summary.outstandingAmount), green, amber);
        balance->setObjectName(QStringLiteral("balanceBar"));
        card->body()->addWidget(balance);
    }
    return card;
}

// A line of a profile's card: what, how many (with its unit, when counted) and how much.
QWidget *compactLine(const QString &label, const QString &countText, const Money &value, QWidget *parent)
{
    // The new line is a child of `parent` from the start, and the labels are children of the line.
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("compactLine"));
    line->setAccessibleName(label);
    // Holds the formatted amount without the direction marks that the visible label gets.
    line->setProperty("lineValue", money(value));
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(8);
    // The stretch on the label pushes the count and amount to the end edge, where the amounts of
    // successive lines stand under each other.
    row->addWidget(new AppLabel(label, TextStyle::BodySmall, TextTone::Secondary, line), 1);
    // Commission and network net pass an empty text because they count nothing; the amount then
    // follows the label directly.
    if (!countText.isEmpty()) {
        auto *number = new AppLabel(countText, TextStyle::BodySmall, TextTone::Main, line);
        number->setWeight(QFont::Bold);
        row->addWidget(number);
    }
    auto *amount = new AppLabel(leftToRightRun(money(value)), TextStyle::Body, TextTone::Main, line);
    amount->setWeight(QFont::Bold);
    row->addWidget(amount);
    return line;
}

} // namespace

// Makes one tile per entry, in list order. The entries are just read while the grid is built, so a
// temporary list, as in pointReport, is fine. The base class gets metricColumns as the rule for
// the number of columns.
AccountingReportMetricsGrid::AccountingReportMetricsGrid(const QList<AccountingReportMetricData> &metrics,
                                                         QWidget *parent)
    : AccountingGrid(metricColumns, 12, 0, parent)
{
    setObjectName(QStringLiteral("metricsGrid"));
    for (const AccountingReportMetricData &metric : metrics)
        addItem(new MetricTile(metric));
}

// Makes one card per entry, so amounts of different currencies are not added together. Tiles are
// appended in reading order and some depend on the data. `includesSettlements` decides between the
// two settlement tiles on the cards and a closing note that explains why they are missing.
QWidget *AccountingReportSections::currencySummary(const QList<AccountingIncomeEntry> &entries,
                                                   bool includesSettlements)
{
    // The empty state replaces the whole section, header included, and has its own object name.
    if (entries.isEmpty()) {
        auto *empty = new EmptyStateWidget(
            QStringLiteral("لا توجد حركة ضمن الفلاتر"),
            QStringLiteral("غيّر الفترة أونقطة البيع أوالباقة. المخزون الحالي سيظهر عندما توجد كروت متاحة ضمن الفلاتر."),
            QStringLiteral("🧾"), QStringLiteral("receipt_long"));
        empty->setObjectName(QStringLiteral("currencySummaryEmpty"));
        return empty;
    }
    QWidget *box = section(QStringLiteral("ملخص الشبكة حسب العملة"),
                           QStringLiteral("لا يتم جمع العملات المختلفة معًا. حركة الفترة منفصلة عن المخزون الحالي."),
                           QStringLiteral("🌐"));
    box->setObjectName(QStringLiteral("currencySummarySection"));
    for (const AccountingIncomeEntry &entry : entries) {
        const AccountingReportCurrencySummary &s = entry.summary;
        auto *card = new AppCard;
        card->setObjectName(QStringLiteral("currencySummary"));
        card->setAccessibleName(s.currencyCode);
        card->body()->setSpacing(12);
        auto *top = new QHBoxLayout;
        top->setSpacing(10);
        top->addWidget(heading(leftToRightRun(s.currencyCode), TextStyle::Title, card));
        top->addWidget(new StatusBadge(pluralText(s.soldCount, plural::soldCards()) + QStringLiteral(" صافي"),
                                       AppStatusTone::success, QStringLiteral("point_of_sale")));
        // The presence test must come before the count, since the correction data may be absent.
        if (entry.saleCorrections && entry.saleCorrections->reversedCount > 0)
            top->addWidget(
                new StatusBadge(pluralText(entry.saleCorrections->reversedCount,
                                           {QStringLiteral("بيع معكوس واحد"), QStringLiteral("بيعان معكوسان"),
                                            QStringLiteral("%1 بيوع معكوسة"), QStringLiteral("%1 بيع معكوس")}),
                                AppStatusTone::danger, QStringLiteral("undo")));
        top->addStretch(1);
        card->body()->addLayout(top);
        // A list grown step by step, because several tiles are conditional and must land between
        // fixed ones.
        QList<AccountingReportMetricData> metrics;
        // The fields are label, value, caption, icon and tone, in that order. Tiles that leave the
        // tone out take the default of AccountingReportMetricData.
        metrics.append({QStringLiteral("الموزع في الفترة"), money(s.allocatedValue),
                        pluralText(s.allocatedCount, plural::cards()), QStringLiteral("inventory_2")});
        // Total income comes from the entry, not from the summary `s`: it covers sales at the
        // points together with VIP invoices, as the caption says, while the net sales tile after
        // it covers sales alone.
        metrics.append({QStringLiteral("الدخل الإجمالي"), money(entry.totalIncome),
                        QStringLiteral("نقاط البيع + فواتير VIP"), QStringLiteral("account_balance_wallet"),
                        AppStatusTone::success});
        metrics.append({QStringLiteral("صافي المبيعات"), money(s.grossAmount),
                        pluralText(s.soldCount, plural::cards()) + QStringLiteral(" بعد العكس"),
                        QStringLiteral("point_of_sale"), AppStatusTone::success});
        // Binds and tests in one step. The tile of sales before reversal appears whenever
        // correction data exists, even with nothing reversed, while the reversed tile further down
        // also needs a count above zero.
        if (const auto &sale = entry.saleCorrections)
            metrics.append(
                {QStringLiteral("المبيعات قبل العكس"), money(sale->recordedGrossAmount),
                 pluralText(sale->recordedCount, {QStringLiteral("عملية واحدة مسجلة"),
                                                  QStringLiteral("عمليتان مسجلتان"), QStringLiteral("%1 عمليات مسجلة"),
                                                  QStringLiteral("%1 عملية مسجلة"), QStringLiteral("لا عمليات مسجلة")}),
                 QStringLiteral("receipt_long")});
        metrics.append({QStringLiteral("فواتير VIP"), money(entry.vipIncome),
                        pluralText(entry.vipCount, {QStringLiteral("فاتورة واحدة"), QStringLiteral("فاتورتان"),
                                                    QStringLiteral("%1 فواتير"), QStringLiteral("%1 فاتورة"),
                                                    QStringLiteral("لا فواتير")}),
                        QStringLiteral("workspace_premium"), AppStatusTone::info});
        // The caption joins two counts. The number returned to stock may be zero while reversals
        // exist, so that text has a zero form: 3 reversed and none returned reads as 3 operations
        // and no cards returned.
        if (entry.saleCorrections && entry.saleCorrections->reversedCount > 0)
            metrics.append(
                {QStringLiteral("المبيعات المعكوسة"), money(entry.saleCorrections->reversedGrossAmount),
                 pluralText(entry.saleCorrections->reversedCount, plural::operations()) + QStringLiteral(" • ") +
                     pluralText(entry.saleCorrections->rearmedCount,
                                {QStringLiteral("كرت واحد أعيد للمخزون"), QStringLiteral("كرتان أعيدا للمخزون"),
                                 QStringLiteral("%1 كروت أعيدت للمخزون"), QStringLiteral("%1 كرت أعيد للمخزون"),
                                 QStringLiteral("لا كروت أعيدت للمخزون")}),
                 QStringLiteral("undo"), AppStatusTone::danger});
        // The empty braces are the caption; MetricTile then leaves that line out.
        metrics.append({QStringLiteral("عمولات النقاط"), money(s.commissionAmount), {}, QStringLiteral("percent")});
        metrics.append({QStringLiteral("صافي الشبكة"), money(s.networkNetAmount), {}, QStringLiteral("hub")});
        // The expense tile and the income after expenses come as a pair and just for a positive
        // sum, because without expenses the second would add nothing to the total income tile. Its
        // caption warns that commissions are still included, so it must not be read as the
        // network's net.
        if (entry.expenses.minorUnits() > 0) {
            metrics.append({QStringLiteral("مصروفات الشبكة"), money(entry.expenses),
                            QStringLiteral("بعد تحويل المصروفات إلى ") + s.currencyCode, QStringLiteral("receipt"),
                            AppStatusTone::danger});
            metrics.append({QStringLiteral("الدخل بعد المصروفات قبل العمولات"), money(entry.incomeAfterExpenses()),
                            QStringLiteral("عمولات النقاط غير مخصومة منه"), QStringLiteral("savings"),
                            AppStatusTone::info});
        }
        metrics.append({QStringLiteral("المخزون الحالي"), money(s.availableValue),
                        pluralText(s.availableCount, plural::remainingCards()), QStringLiteral("style")});
        // The tone follows the number of unsettled operations, not the amount: none is a success,
        // one or more a warning.
        metrics.append({QStringLiteral("غير مصفى من مبيعات الفترة"), money(s.unsettledNetAmount),
                        pluralText(s.unsettledCount, plural::operations()), QStringLiteral("pending_actions"),
                        s.unsettledCount > 0 ? AppStatusTone::warning : AppStatusTone::success});
        if (includesSettlements) {
            metrics.append({QStringLiteral("المستلم بالتسويات"), money(s.receivedAmount),
                            pluralText(s.settlementCount, plural::settlements()), QStringLiteral("task_alt")});
            // Here the tone follows the amount, so a negative remainder is a warning as well as a
            // positive one.
            metrics.append({QStringLiteral("متبقي التسويات"),
                            money(s.outstandingAmount),
                            {},
                            QStringLiteral("hourglass_bottom"),
                            s.outstandingAmount.minorUnits() != 0 ? AppStatusTone::warning : AppStatusTone::success});
        }
        card->body()->addWidget(new AccountingReportMetricsGrid(metrics));
        columnOf(box)->addWidget(card);
    }
    // Without this note the missing settlement tiles would go unexplained under a profile filter.
    // It stands once, after the last card, since it holds for the currencies above it alike.
    if (!includesSettlements) {
        auto *note =
            new AppLabel(QStringLiteral("ملاحظة: التسويات تُسجل على مستوى نقطة البيع كاملة، لذلك لا يتم نسب قيم "
                                        "التسويات إلى باقة منفردة عند تفعيل فلتر الباقة."),
                         TextStyle::BodySmall, TextTone::Secondary);
        note->setObjectName(QStringLiteral("settlementsNote"));
        note->setWordWrap(true);
        columnOf(box)->addWidget(note);
    }
    return box;
}

// Shows the total, the sums by currency and then a row per expense, in the order given. The
// expenses must already be cut to the period, because nothing is filtered here.
QWidget *AccountingReportSections::networkExpenses(const QList<NetworkExpense> &periodExpenses)
{
    auto *card = new AppCard;
    card->setObjectName(QStringLiteral("expenseReport"));
    card->body()->setSpacing(10);
    auto *title = new AppLabel(QStringLiteral("مصروفات الشبكة"), TextStyle::TitleSmall, TextTone::Main, card);
    title->setWeight(QFont::Bold);
    card->body()->addWidget(title);
    // The card keeps its title and object name when empty, so the section does not vanish from the
    // report.
    if (periodExpenses.isEmpty()) {
        card->body()->addWidget(new AppLabel(QStringLiteral("لا توجد مصروفات ضمن الفترة المحددة."), TextStyle::Body,
                                             TextTone::Secondary, card));
        return card;
    }
    // The single total is optional: when rialTotal gives no value the line is left out, and the
    // chips below still show the sums.
    if (const auto total = AccountingReportPanels::rialTotal(periodExpenses)) {
        auto *line = new AppLabel(QStringLiteral("إجمالي الخصم من دخل الشبكة: ") + leftToRightRun(money(*total)),
                                  TextStyle::Body, TextTone::Main, card);
        line->setObjectName(QStringLiteral("expenseRialTotal"));
        line->setWeight(QFont::Bold);
        card->body()->addWidget(line);
    }
    QList<StatusBadge *> chips;
    // One chip per currency total, so expenses in two currencies give two chips and are not
    // merged.
    for (const Money &total : AccountingReportPanels::totalsByCurrency(periodExpenses)) {
        auto *chip = new StatusBadge(leftToRightRun(money(total)), AppStatusTone::neutral);
        chip->setObjectName(QStringLiteral("expenseChip"));
        chips.append(chip);
    }
    card->body()->addWidget(badgeRow(chips));
    for (const NetworkExpense &expense : periodExpenses) {
        auto *row = new QWidget(card);
        row->setObjectName(QStringLiteral("expenseRow"));
        row->setAccessibleName(expense.title);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(10);
        auto *mark = new QLabel(row);
        // The icon is asked for at the size it is drawn, and it stays at the top of the row when
        // the texts beside it wrap.
        mark->setPixmap(materialIcon(QStringLiteral("receipt"), red, 18).pixmap(18, 18));
        line->addWidget(mark, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        // Title and amount share one wrapping label, so a long title runs on to a second line and
        // does not squeeze the amount into a column of its own.
        auto *head =
            new AppLabel(displayText(expense.title) + QStringLiteral(" • ") + leftToRightRun(money(expense.amount)),
                         TextStyle::Body, TextTone::Main, row);
        head->setWeight(QFont::Bold);
        head->setWordWrap(true);
        texts->addWidget(head);
        auto *detail = new AppLabel(displayText(expense.payee) + QStringLiteral(" • ") + displayText(expense.reason),
                                    TextStyle::BodySmall, TextTone::Secondary, row);
        detail->setWordWrap(true);
        texts->addWidget(detail);
        // The texts take the remaining width, which their word wrap depends on.
        line->addLayout(texts, 1);
        card->body()->addWidget(row);
    }
    return card;
}

// Returns null when there are no summaries, so the caller must test the result before adding it to
// a layout. Otherwise it makes one card per currency, with the recorded, net and reversed sums
// side by side. They are shown as handed in; nothing is subtracted here.
QWidget *
AccountingReportSections::financialCorrections(const QList<AccountingFinancialCorrectionCurrencySummary> &summaries)
{
    if (summaries.isEmpty())
        return nullptr;
    QWidget *box =
        section(QStringLiteral("تصحيحات التحصيل والتسويات"),
                QStringLiteral("العمليات الأصلية تبقى محفوظة للتدقيق، بينما الصافي يستبعد الدفعات والتسويات المعكوسة."),
                QStringLiteral("↩️"));
    box->setObjectName(QStringLiteral("financialCorrectionsSection"));
    for (const AccountingFinancialCorrectionCurrencySummary &s : summaries) {
        auto *card = new AppCard;
        card->setObjectName(QStringLiteral("financialCorrection"));
        card->setAccessibleName(s.currencyCode);
        card->setAccent(amber);
        card->body()->setSpacing(12);
        auto *top = new QHBoxLayout;
        top->setSpacing(10);
        top->addWidget(heading(leftToRightRun(s.currencyCode), TextStyle::Title, card));
        // A currency may have one kind of reversal without the other, so the two badges are tested
        // separately.
        if (s.reversedPaymentCount > 0)
            top->addWidget(new StatusBadge(pluralText(s.reversedPaymentCount, plural::reversedPaymentRecords()),
                                           AppStatusTone::danger, QStringLiteral("undo")));
        if (s.reversedSettlementCount > 0)
            top->addWidget(new StatusBadge(pluralText(s.reversedSettlementCount, plural::reversedSettlements()),
                                           AppStatusTone::warning, QStringLiteral("history")));
        top->addStretch(1);
        card->body()->addLayout(top);
        // These two tiles are on every card, so recorded and net payments can be compared even
        // when nothing was reversed.
        QList<AccountingReportMetricData> metrics = {
            {QStringLiteral("دفعات السداد المسجلة"), money(s.recordedPaymentAmount),
             pluralText(s.recordedPaymentCount, plural::payments()), QStringLiteral("payments")},
            {QStringLiteral("دفعات السداد الصافية"), money(s.netPaymentAmount),
             pluralText(s.netPaymentCount, plural::payments()) + QStringLiteral(" بعد استبعاد العكس"),
             QStringLiteral("task_alt"), AppStatusTone::success},
        };
        // The guard matches the one on the badge above, so the badge and the tile appear together,
        // and it rules out zero, which has no plural form here.
        if (s.reversedPaymentCount > 0)
            metrics.append(
                {QStringLiteral("سداد معكوس"), money(s.reversedPaymentAmount),
                 pluralText(s.reversedPaymentCount,
                            {QStringLiteral("دفعة واحدة محفوظة للتدقيق"), QStringLiteral("دفعتان محفوظتان للتدقيق"),
                             QStringLiteral("%1 دفعات محفوظة للتدقيق"), QStringLiteral("%1 دفعة محفوظة للتدقيق")}),
                 QStringLiteral("undo"), AppStatusTone::danger});
        // The amount is the net due of the reversed settlements, not money received. The caption
        // tells the reader that their sales are open again and can be settled anew.
        if (s.reversedSettlementCount > 0)
            metrics.append({QStringLiteral("تسويات معكوسة"), money(s.reversedSettlementNetDue),
                            pluralText(s.reversedSettlementCount, {QStringLiteral("تسوية واحدة أعيد فتح مبيعاتها"),
                                                                   QStringLiteral("تسويتان أعيد فتح مبيعاتهما"),
                                                                   QStringLiteral("%1 تسويات أعيد فتح مبيعاتها"),
                                                                   QStringLiteral("%1 تسوية أعيد فتح مبيعاتها")}),
                            QStringLiteral("history"), AppStatusTone::warning});
        card->body()->addWidget(new AccountingReportMetricsGrid(metrics));
        columnOf(box)->addWidget(card);
    }
    return box;
}

// Returns null when there are no cards, as financialCorrections does, so the caller must test the
// result. `includesSettlements` is passed through and decides whether a card ends with the balance
// bar.
QWidget *AccountingReportSections::visualAnalytics(const QList<AccountingVisualCard> &cards, bool includesSettlements)
{
    if (cards.isEmpty())
        return nullptr;
    QWidget *box =
        section(QStringLiteral("التحليل المرئي"),
                QStringLiteral("قراءة صافية بعد العكس، مع إبقاء المبيعات المعكوسة وإعادة المخزون ظاهرة للتدقيق."),
                QStringLiteral("📈"));
    box->setObjectName(QStringLiteral("visualAnalyticsSection"));
    for (const AccountingVisualCard &card : cards)
        columnOf(box)->addWidget(visualCard(card, includesSettlements));
    return box;
}

// Without rows the result is still a section, with its header and a line of text, so the caller
// need not test for null. With rows it makes one full-width card per point, in the order given.
QWidget *AccountingReportSections::pointReport(const QList<AccountingReportPointRow> &rows)
{
    QWidget *box =
        section(QStringLiteral("حسب نقطة البيع"),
                QStringLiteral("صافي المبيعات بعد التصحيحات والعمولات والمخزون الحالي لكل نقطة"), QStringLiteral("🏪"));
    box->setObjectName(QStringLiteral("pointReportSection"));
    if (rows.isEmpty()) {
        columnOf(box)->addWidget(textCard(QStringLiteral("لا توجد نقطة بيع لها حركة أو مخزون ضمن الفلاتر الحالية.")));
        return box;
    }
    for (const AccountingReportPointRow &row : rows) {
        // Decides the accent and the first badge together, so a stopped point is amber in both
        // places.
        const bool enabled = row.point.enabled;
        auto *card = new AppCard;
        card->setObjectName(QStringLiteral("pointRow"));
        card->setAccessibleName(row.point.name);
        card->setAccent(enabled ? green : amber);
        card->body()->setSpacing(12);
        auto *top = new QHBoxLayout;
        top->setSpacing(10);
        top->addWidget(heading(displayText(row.point.name), TextStyle::TitleSmall, card));
        top->addWidget(
            enabled ? new StatusBadge(QStringLiteral("نشطة"), AppStatusTone::success, QStringLiteral("check"))
                    : new StatusBadge(QStringLiteral("موقوفة"), AppStatusTone::warning, QStringLiteral("pause")));
        // Unlike the badges of the other sections, this one is present at zero too: 3 unsettled
        // operations give a warning with the number, none gives a success badge saying so. The
        // plural text is built just in the first case and so needs no zero form.
        top->addWidget(row.unsettledCount > 0
                           ? new StatusBadge(pluralText(row.unsettledCount, {QStringLiteral("عملية واحدة غير مصفاة"),
                                                                             QStringLiteral("عمليتان غير مصفاتين"),
                                                                             QStringLiteral("%1 عمليات غير مصفاة"),
                                                                             QStringLiteral("%1 عملية غير مصفاة")}),
                                             AppStatusTone::warning, QStringLiteral("pending"))
                           : new StatusBadge(QStringLiteral("لا يوجد غير مصفى"), AppStatusTone::success,
                                             QStringLiteral("pending")));
        top->addStretch(1);
        card->body()->addLayout(top);
        // Six fixed tiles, so points can be compared place by place even where a figure is zero.
        // The list is a temporary, which the grid copies from while it is being built.
        card->body()->addWidget(new AccountingReportMetricsGrid({
            {QStringLiteral("الموزع"), money(row.allocatedValue), pluralText(row.allocatedCount, plural::cards()),
             QStringLiteral("inventory_2")},
            {QStringLiteral("صافي المباع"), money(row.grossAmount), pluralText(row.soldCount, plural::cards()),
             QStringLiteral("point_of_sale")},
            {QStringLiteral("ربح النقطة"), money(row.commissionAmount), {}, QStringLiteral("percent")},
            {QStringLiteral("صافي الشبكة"), money(row.networkNetAmount), {}, QStringLiteral("hub")},
            {QStringLiteral("المخزون الحالي"), money(row.availableValue),
             pluralText(row.availableCount, plural::cards()), QStringLiteral("style")},
            {QStringLiteral("غير مصفى من الفترة"), money(row.unsettledNetAmount),
             pluralText(row.unsettledCount, plural::operations()), QStringLiteral("pending_actions"),
             row.unsettledCount > 0 ? AppStatusTone::warning : AppStatusTone::success},
        }));
        columnOf(box)->addWidget(card);
    }
    return box;
}

// Makes one compact card per row, using plain lines in place of metric tiles, because two cards
// may stand side by side. As in pointReport, empty input still gives a section with a text card
// rather than null.
QWidget *AccountingReportSections::profileReport(const QList<AccountingReportProfileRow> &rows)
{
    QWidget *box = section(QStringLiteral("حسب الباقة"), QStringLiteral("مقارنة حركة كل باقة مع مخزونها الحالي"),
                           QStringLiteral("🎫"));
    box->setObjectName(QStringLiteral("profileReportSection"));
    if (rows.isEmpty()) {
        columnOf(box)->addWidget(textCard(QStringLiteral("لا توجد باقات لها حركة أو مخزون ضمن الفلاتر الحالية.")));
        return box;
    }
    // Two columns from a width of 900, one at 899 and below. The grid has no parent until it joins
    // the section at the end, which is when the section becomes the owner of the cards.
    auto *grid = new AccountingGrid([](int width) { return width >= 900 ? 2 : 1; }, 12);
    grid->setObjectName(QStringLiteral("profileGrid"));
    for (const AccountingReportProfileRow &row : rows) {
        auto *card = new AppCard;
        card->setObjectName(QStringLiteral("profileRow"));
        card->setAccessibleName(row.profileName);
        card->setAccent(violet);
        card->body()->setSpacing(6);
        auto *top = new QHBoxLayout;
        top->setSpacing(8);
        auto *name = new AppLabel(displayText(row.profileName), TextStyle::Body, TextTone::Main, card);
        name->setWeight(QFont::Bold);
        name->setWordWrap(true);
        name->setMaxLines(2);
        top->addWidget(name, 1);
        // Each row has its own currency, and rows of different currencies can share this grid, so
        // the code is printed on the card.
        top->addWidget(new AppLabel(leftToRightRun(row.currencyCode), TextStyle::BodySmall, TextTone::Secondary, card));
        card->body()->addLayout(top);
        // Six lines in a fixed order. The count texts carry their unit, cards or operations, while
        // commission and network net pass an empty string to leave the count out.
        card->body()->addWidget(compactLine(QStringLiteral("الموزع في الفترة"),
                                            pluralText(row.allocatedCount, plural::cards()), row.allocatedValue, card));
        card->body()->addWidget(compactLine(QStringLiteral("صافي المباع في الفترة"),
                                            pluralText(row.soldCount, plural::cards()), row.grossAmount, card));
        card->body()->addWidget(compactLine(QStringLiteral("عمولة النقطة"), QString(), row.commissionAmount, card));
        card->body()->addWidget(compactLine(QStringLiteral("صافي الشبكة"), QString(), row.networkNetAmount, card));
        card->body()->addWidget(compactLine(QStringLiteral("المخزون الحالي"),
                                            pluralText(row.availableCount, plural::cards()), row.availableValue, card));
        card->body()->addWidget(compactLine(QStringLiteral("غير مصفى"),
                                            pluralText(row.unsettledCount, plural::operations()),
                                            row.unsettledNetAmount, card));
        grid->addItem(card);
    }
    // Added after the loop; the empty case has already returned, so a grid without cards is not
    // shown.
    columnOf(box)->addWidget(grid);
    return box;
}

} // namespace corvane
