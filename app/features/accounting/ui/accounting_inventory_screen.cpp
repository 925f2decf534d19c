/*
 * Builds the stock-taking page: network totals by currency, then a card for each sales point with
 * its stock gauges, cycle figures and recent settlements. refresh() throws the old widgets away
 * and reads the controller again, so the cards keep no state of their own and their buttons carry
 * copies of the data they act on. The free helpers and InventoryRing turn single values into
 * widgets, while the figures arrive already calculated in the summaries. Two paths lead out of a
 * point's card: openStatement() pushes another page, and confirmSettlement() runs a coroutine that
 * passes the settlement sheet to the books workflow as a callback.
 */
#include "features/accounting/ui/accounting_inventory_screen.h"
#include "core/presentation/plural_text.h"
#include "features/accounting/sales_point_books_workflow.h"

#include "core/presentation/display_text.h"
#include "core/detached_task.h"
#include "core/presentation/app_status_tone.h"
#include "core/theme/app_theme.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/ui/accounting_entry_sheet.h"
#include "features/accounting/ui/accounting_sheet_parts.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/empty_state_widget.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/screen_registry.h"
#include "widgets/ui/section_header.h"
#include "widgets/ui/status_badge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Stacks a small label above a bold value. Amounts are wrapped as a left-to-right run so that
// digits and currency keep their order on a right-to-left page; pass false when the value is
// itself Arabic wording, which the wrapping would reorder. The box has no parent here, so the
// caller must put it in a layout that adopts it.
QWidget *moneyMetric(const QString &label, const QString &value, bool leftToRight = true)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("moneyMetric"));
    box->setMinimumWidth(150);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new AppLabel(label, TextStyle::BodySmall, TextTone::Secondary));
    auto *text = new AppLabel(leftToRight ? leftToRightRun(value) : value, TextStyle::Body, TextTone::Main);
    text->setObjectName(QStringLiteral("metricValue"));
    text->setWeight(QFont::Bold);
    column->addWidget(text);
    return box;
}

// The chip colour is read from the theme once and baked into the style sheet, so a pill shows a
// changed theme only after it is built again.
QLabel *pill(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("pill"));
    const QColor faint = AppTheme::current().chipBackground;
    // HexArgb keeps the colour's alpha in the text; the default form of name() would drop it and
    // turn a translucent background opaque.
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 10px; padding: 3px 10px; }")
                             .arg(faint.name(QColor::HexArgb)));
    return label;
}

// Maps a settlement's status to its wording and tone. The switch has no default, which lets the
// compiler warn when a new status is added without a badge. A value outside the listed ones falls
// through to the last return and is shown as still due, the same as unpaid.
StatusBadge *statusBadge(SalesPointSettlementStatus status)
{
    switch (status) {
    case SalesPointSettlementStatus::paid: return new StatusBadge(QStringLiteral("مسدد"), AppStatusTone::success);
    case SalesPointSettlementStatus::partial:
        return new StatusBadge(QStringLiteral("سداد جزئي"), AppStatusTone::warning);
    case SalesPointSettlementStatus::unpaid: return new StatusBadge(QStringLiteral("مستحق"), AppStatusTone::danger);
    }
    return new StatusBadge(QStringLiteral("مستحق"), AppStatusTone::danger);
}

} // namespace

// The size is fixed in both directions, so a layout cannot stretch the ring into an ellipse. There
// is no setter for the percentage: a new figure needs a new ring, which is what rebuilding the
// page provides.
InventoryRing::InventoryRing(std::optional<double> percent, int size, QWidget *parent)
    : QWidget(parent)
    , m_percent(percent)
    , m_size(size)
{
    setObjectName(QStringLiteral("inventoryRing"));
    setFixedSize(size, size);
}

// Formats the percentage as given, without the clamping used for the arc. A value of 120 would
// therefore be passed on as 120 while the arc stops at a full circle. paintEvent() draws this same
// text, so the two cannot drift apart.
QString InventoryRing::text() const
{
    return accountingRatioText(m_percent);
}

// Paints from back to front: the full track, the green share over it, then the text in the centre.
// Theme colours are looked up on each paint, so a repaint is enough to pick up a changed theme.
void InventoryRing::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = AppTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke follows the ring's size: the 84 and 72 pixel rings of the point cards get 7
    // pixels, the 64 pixel rings of the profile tiles get 6.
    const int stroke = m_size >= 70 ? 7 : 6;
    // A pen is centred on the outline it draws, so half the stroke would fall outside the widget
    // and be cut off. Insetting by half the stroke prevents that: a ring of 84 with a stroke of 7
    // loses 3.5 on each side and is drawn in a square of 77.
    const QRectF box = QRectF(rect()).adjusted(stroke / 2.0, stroke / 2.0, -stroke / 2.0, -stroke / 2.0);
    painter.setPen(QPen(theme.dark() ? QColor(0x1E, 0x2A, 0x4A) : QColor(0xE2, 0xE8, 0xF0), stroke));
    painter.drawEllipse(box);
    // Without a percentage only the track is drawn, which keeps "no base" apart from a measured
    // share.
    if (m_percent) {
        const double share = std::clamp(*m_percent / 100.0, 0.0, 1.0);
        painter.setPen(QPen(QColor::fromRgba(0xFF22C55E), stroke, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arcs in sixteenths of a degree, from three o'clock and counter-clockwise.
        // Starting at 90 * 16 puts the beginning at twelve o'clock, and the negative span runs
        // clockwise. A share of 25% gives -0.25 * 360 * 16 = -1440, a quarter turn to three
        // o'clock.
        painter.drawArc(box, 90 * 16, int(-share * 360 * 16));
    }
    painter.setPen(theme.mainText);
    QFont font = fontFor(TextStyle::BodySmall, QFont::Bold);
    painter.setFont(font);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// The first refresh is asked for here and not left to the base constructor, because a virtual call
// made while the base is being constructed would not reach this class's refresh().
AccountingInventoryScreen::AccountingInventoryScreen(ProviderContainer &container, QWidget *parent)
    : AccountingScreen(container, parent)
{
    setObjectName(QStringLiteral("AccountingInventoryScreen"));
    setUpShell({.title = QStringLiteral("الجرد والتسويات"),
                .subtitle = QStringLiteral("المخزون والمبيعات والعمولات وصافي مستحق الشبكة"),
                .leading = AppShell::leadingIcon(QStringLiteral("inventory_2")),
                .actions = {makeRefreshAction()},
                .padding = QMargins(24, 16, 24, 0),
                .maxWidth = 1280});
    refreshNow();
}

// Each exit, including the two early ones for loading and for no points, adds a stretch last so
// that the cards stay at the top instead of spreading over the height.
void AccountingInventoryScreen::refresh()
{
    // Must come first: the code below only appends, so without it a second run would put another
    // copy of the page under the old one.
    clearContent();
    AccountingController &books = controller();
    // Sampled once per rebuild. The rings of the point cards keep the size chosen from it until
    // the next refresh.
    const int width = contentWidth();
    AppCard *hero = accountingHeroCard(
        QStringLiteral("savings"), QStringLiteral("دورة مالية واضحة لكل نقطة 💰"),
        QStringLiteral("المباع والمخزون والعمولة وصافي الشبكة تُحسب من سجل الكروت الفعلي. التصفية تحفظ التاريخ ثم تجعل "
                       "المخزون المتبقي افتتاحًا جديدًا بنسبة 100%."));
    auto *ledgerBadge = new StatusBadge(QStringLiteral("Ledger بدون حذف التاريخ"), AppStatusTone::success);
    ledgerBadge->setOnColour(true);
    hero->body()->addWidget(ledgerBadge, 0, Qt::AlignLeading);
    content()->addWidget(hero);
    // Leaving before the summaries are read keeps unfinished data from being taken for an account
    // without sales points.
    if (books.loading()) {
        content()->addWidget(accountingLoadingCard());
        content()->addStretch(1);
        return;
    }
    const QList<AccountingPointSummary> summaries = books.pointSummaries();
    // With no points the network totals are left out as well, since this return comes before both
    // sections.
    if (summaries.isEmpty()) {
        content()->addWidget(new EmptyStateWidget(
            QStringLiteral("لا توجد نقاط بيع"),
            QStringLiteral("أنشئ نقطة بيع أولًا ثم اربط دفعات الكروت بها ليبدأ الجرد المالي تلقائيًا."),
            QStringLiteral("🏪"), QStringLiteral("storefront")));
        content()->addStretch(1);
        return;
    }
    content()->addWidget(new SectionHeader(
        QStringLiteral("إجمالي الشبكة"),
        QStringLiteral("يتم فصل الإجماليات حسب العملة حتى لا تختلط قيم مالية غير متوافقة."), QStringLiteral("🌐")));
    // Amounts in different currencies are never added together here; each currency gets its own
    // card.
    for (const AccountingCurrencySummary &currency : books.networkCurrencySummaries()) {
        auto *card = new AppCard;
        card->setObjectName(QStringLiteral("currencyCard"));
        card->setAccessibleName(currency.currencyCode);
        auto *code = new AppLabel(currency.currencyCode, TextStyle::Title, TextTone::Main, card);
        code->setWeight(QFont::Black);
        code->setLeftToRight(true);
        card->body()->addWidget(code);
        auto *metrics = new QWidget(card);
        auto *flow = new FlowLayout(metrics, 16, 10);
        flow->setContentsMargins(0, 0, 0, 0);
        flow->addWidget(moneyMetric(QStringLiteral("المبيعات"), accountingMoneyText(currency.grossSales)));
        flow->addWidget(moneyMetric(QStringLiteral("عمولات النقاط"), accountingMoneyText(currency.commissionAmount)));
        flow->addWidget(moneyMetric(QStringLiteral("صافي الشبكة"), accountingMoneyText(currency.networkNetDue)));
        flow->addWidget(moneyMetric(QStringLiteral("قيمة المتبقي"), accountingMoneyText(currency.inventoryValue)));
        // This value joins two Arabic phrases with a bullet, so it is passed with leftToRight set
        // to false, unlike the amounts before it.
        flow->addWidget(moneyMetric(QStringLiteral("الكروت"),
                                    pluralText(currency.availableCount, plural::remainingCards()) +
                                        QStringLiteral(" • ") + pluralText(currency.soldCount, plural::soldCards()),
                                    false));
        card->body()->addWidget(metrics);
        content()->addWidget(card);
    }
    content()->addWidget(new SectionHeader(
        QStringLiteral("جرد نقاط البيع"),
        QStringLiteral("كل نسبة تبدأ من 100% عند بداية الدورة وتنخفض مع استخدام الكروت."), QStringLiteral("📊")));
    for (const AccountingPointSummary &summary : summaries) {
        const SalesPoint &point = summary.point;
        // Green marks an enabled point and amber a suspended one. The badge beside the name says
        // the same in words, so the state does not depend on colour alone.
        const QColor accent = QColor::fromRgba(point.enabled ? 0xFF22C55E : 0xFFF59E0B);
        auto *card = new AppCard;
        card->setObjectName(QStringLiteral("pointInventoryCard"));
        card->setAccessibleName(point.name);
        card->setAccent(accent);
        auto *top = new QHBoxLayout;
        top->setSpacing(14);
        // Both sizes stay above the 70 pixel limit in paintEvent(), so the ring keeps its thicker
        // stroke on narrow pages too.
        top->addWidget(new InventoryRing(summary.remainingPercent, width >= 700 ? 84 : 72, card));
        auto *names = new QVBoxLayout;
        names->setSpacing(6);
        auto *nameRow = new QHBoxLayout;
        auto *name = new AppLabel(displayText(point.name), TextStyle::Title, TextTone::Main, card);
        name->setWeight(QFont::Bold);
        nameRow->addWidget(name);
        nameRow->addWidget(point.enabled ? new StatusBadge(QStringLiteral("نشطة"), AppStatusTone::success)
                                         : new StatusBadge(QStringLiteral("موقوفة"), AppStatusTone::warning));
        nameRow->addStretch(1);
        names->addLayout(nameRow);
        auto *pills = new QHBoxLayout;
        pills->addWidget(pill(pluralText(summary.availableCount, plural::remainingCards())));
        pills->addWidget(pill(pluralText(summary.soldCount, plural::soldCards()) + QStringLiteral(" بالدورة")));
        pills->addStretch(1);
        names->addLayout(pills);
        top->addLayout(names, 1);
        card->body()->addLayout(top);
        auto *metrics = new QWidget(card);
        auto *flow = new FlowLayout(metrics, 16, 10);
        flow->setContentsMargins(0, 0, 0, 0);
        // What the page calls the point's profit is its commission, and the network's net is the
        // amount due to the network. These are the current cycle's figures, shown as the summary
        // holds them.
        flow->addWidget(moneyMetric(QStringLiteral("إجمالي المبيعات"), accountingMoneyText(summary.grossSales)));
        flow->addWidget(moneyMetric(QStringLiteral("ربح نقطة البيع"), accountingMoneyText(summary.commissionAmount)));
        flow->addWidget(moneyMetric(QStringLiteral("صافي الشبكة"), accountingMoneyText(summary.networkNetDue)));
        flow->addWidget(moneyMetric(QStringLiteral("قيمة المخزون"), accountingMoneyText(summary.inventoryValue)));
        card->body()->addWidget(metrics);
        card->body()->addWidget(new SectionHeader(QStringLiteral("المخزون حسب الباقة"),
                                                  QStringLiteral("افتتاح + إضافات الدورة مقابل المتبقي الحالي"),
                                                  QStringLiteral("🎫")));
        if (summary.profileCycles.isEmpty()) {
            card->body()->addWidget(new AppLabel(QStringLiteral("لا يوجد مخزون مرتبط بهذه النقطة بعد."),
                                                 TextStyle::Body, TextTone::Secondary));
        } else {
            // The grid gets its column count from this function: two from a width of 560, one
            // below it.
            auto *profiles = new AccountingGrid([](int w) { return w >= 560 ? 2 : 1; }, 12);
            for (const ProfileInventoryCycle &cycle : summary.profileCycles) {
                auto *tile = new QWidget;
                tile->setObjectName(QStringLiteral("profileCard"));
                tile->setAccessibleName(cycle.profileName);
                auto *row = new QHBoxLayout(tile);
                row->setContentsMargins(8, 8, 8, 8);
                row->setSpacing(12);
                // Each profile has its own percentage, so a point with a healthy overall ring can
                // still show one profile that has nearly run out.
                row->addWidget(new InventoryRing(cycle.remainingPercent, 64, tile));
                auto *lines = new QVBoxLayout;
                lines->setSpacing(2);
                auto *profileName = new AppLabel(displayText(cycle.profileName), TextStyle::Body, TextTone::Main);
                profileName->setWeight(QFont::Bold);
                profileName->setMaxLines(2);
                lines->addWidget(profileName);
                lines->addWidget(new AppLabel(
                    QStringLiteral("افتتاح %1 • إضافات %2").arg(cycle.openingQuantity).arg(cycle.addedQuantity),
                    TextStyle::BodySmall, TextTone::Secondary));
                lines->addWidget(new AppLabel(
                    QStringLiteral("متبقي %1 • مباع %2").arg(cycle.availableQuantity).arg(cycle.soldQuantity),
                    TextStyle::BodySmall, TextTone::Secondary));
                // The word is English here, so it goes inside the left-to-right run together with
                // the amount; wrapping the amount alone would leave the two in right-to-left
                // order.
                auto *value = new AppLabel(
                    leftToRightRun(QStringLiteral("Remaining ") + accountingMoneyText(cycle.remainingValue)),
                    TextStyle::BodySmall, TextTone::Main);
                value->setWeight(QFont::Bold);
                lines->addWidget(value);
                row->addLayout(lines, 1);
                profiles->addItem(tile);
            }
            card->body()->addWidget(profiles);
        }
        // The code below relies on this list being ordered newest first: the first entry is shown
        // as the last settlement, and the first three form the history.
        const QList<SalesPointSettlement> settlements = books.settlementsForPoint(point.id);
        auto *footer = new QHBoxLayout;
        footer->setSpacing(10);
        // The empty test also guards first(), which must not be called on an empty list.
        auto *last =
            new AppLabel(settlements.isEmpty()
                             ? QStringLiteral("لم تتم تصفية هذه النقطة بعد.")
                             : QStringLiteral("آخر تصفية: ") +
                                   leftToRightRun(accountingDateTimeText(settlements.first().periodEnd.toDateTime())),
                         TextStyle::BodySmall, TextTone::Secondary);
        last->setObjectName(QStringLiteral("lastSettlement"));
        footer->addWidget(last, 1);
        auto *statement = new QPushButton(QStringLiteral("كشف الحساب"));
        statement->setObjectName(QStringLiteral("openStatement"));
        statement->setIcon(materialIcon(QStringLiteral("receipt_long"), AppTheme::current().mainText, 18));
        // The id is copied because point refers into the local list of summaries, which is gone by
        // the time the button is clicked. Passing this as the context ends the connection when the
        // screen is destroyed.
        connect(statement, &QPushButton::clicked, this, [this, id = point.id] { openStatement(id); });
        footer->addWidget(statement);
        auto *close = new QPushButton(QStringLiteral("إقفال الدورة"));
        close->setObjectName(QStringLiteral("closeCycle"));
        close->setProperty("variant", QStringLiteral("filled"));
        close->setIcon(materialIcon(QStringLiteral("task_alt"), AppTheme::current().onPrimaryText, 18));
        // Read when the card is built, so a change in the busy state reaches the button only
        // through another refresh.
        close->setEnabled(!books.busy());
        // The whole summary is copied into the handler, so the sheet opens with the figures that
        // were on the card when it was drawn. A click handler cannot await, hence the detached
        // run.
        connect(close, &QPushButton::clicked, this, [this, summary] { runDetached(confirmSettlement(summary)); });
        footer->addWidget(close);
        card->body()->addLayout(footer);
        if (!settlements.isEmpty()) {
            auto *history = new AppLabel(QStringLiteral("آخر التسويات"), TextStyle::TitleSmall, TextTone::Main);
            history->setWeight(QFont::Bold);
            card->body()->addWidget(history);
            // size() is wider than int, so std::min needs its type spelled out. Two settlements
            // give two rows, five give the first three.
            for (int i = 0; i < std::min<int>(3, settlements.size()); ++i) {
                // The badge and the outstanding amount come from one balance object, so they
                // describe the same state of the settlement.
                const SalesPointSettlementBalance balance = books.settlementBalance(settlements[i]);
                auto *row = new QHBoxLayout;
                auto *icon = new QLabel;
                icon->setPixmap(
                    materialIcon(QStringLiteral("receipt"), AppTheme::current().secondaryText, 18).pixmap(18, 18));
                row->addWidget(icon);
                row->addWidget(
                    new AppLabel(leftToRightRun(accountingDateTimeText(settlements[i].periodEnd.toDateTime())),
                                 TextStyle::BodySmall, TextTone::Main),
                    1);
                row->addWidget(statusBadge(balance.status));
                row->addWidget(new AppLabel(leftToRightRun(accountingMoneyText(balance.outstanding)),
                                            TextStyle::BodySmall, TextTone::Main));
                card->body()->addLayout(row);
            }
        }
        content()->addWidget(card);
    }
    content()->addStretch(1);
}

// Only the id is handed over, not the figures on the card. If this screen does not sit under a
// navigator, the call does nothing.
void AccountingInventoryScreen::openStatement(const QString &salesPointId)
{
    if (PageNavigator *navigator = PageNavigator::of(this))
        navigator->push(ScreenRegistry::make(QStringLiteral("SalesPointStatementScreen"), container(),
                                             QStringLiteral("كشف حساب نقطة البيع"), {{"salesPointId", salesPointId}}));
}

// The summary is taken by value so that it lives in the coroutine's own frame; a reference could
// dangle once the co_await suspends. The outer lambda may capture by reference because that frame
// stays alive while the step is awaited, whereas the inner one, handed to the workflow, keeps its
// own copy. The sheet only collects an entry, so saving it is left to the workflow, and the
// outcome goes to report().
QCoro::Task<void> AccountingInventoryScreen::confirmSettlement(AccountingPointSummary summary)
{
    report(co_await m_scope.step([&] {
        return booksWorkflow().closeSettlement(
            summary.point.id, [this, summary] { return showSalesPointSettlementSheet(this, summary); });
    }));
}

} // namespace corvane
