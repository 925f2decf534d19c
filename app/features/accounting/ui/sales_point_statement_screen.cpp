#include "features/accounting/ui/sales_point_statement_screen.h"
#include "features/accounting/sales_point_books_workflow.h"

#include "core/presentation/router_value_text.h"
#include "core/presentation/display_text.h"
#include "core/detached_task.h"
#include "core/presentation/app_status_tone.h"
#include "core/theme/app_theme.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/ui/accounting_entry_sheet.h"
#include "features/accounting/ui/accounting_pdf_actions.h"
#include "features/accounting/ui/accounting_sheet_parts.h"
#include "features/accounting/ui/payment_reversal_sheet.h"
#include "features/accounting/ui/settlement_reversal_sheet.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/empty_state_widget.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/section_header.h"
#include "widgets/ui/status_badge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// The reason a reversal sheet collected; none when the operator closed it.
template<typename Request>
QCoro::Task<std::optional<QString>> reasonOf(QCoro::Task<std::optional<Request>> asking)
{
    const std::optional<Request> request = co_await asking;
    if (!request)
        co_return std::nullopt;
    co_return request->reason;
}

const QColor amber = QColor::fromRgba(0xFFF59E0B);
const QColor green = QColor::fromRgba(0xFF22C55E);
const QColor red = QColor::fromRgba(0xFFEF4444);
const QColor cyan = QColor::fromRgba(0xFF06B6D4);

QWidget *amountTile(const QString &label, const QString &value, const QColor &color = {}, bool highlight = false)
{
    auto *tile = new AccountingDetailTile(label, value, true, 1);
    tile->setObjectName(highlight ? QStringLiteral("highlightedAmount") : QStringLiteral("amountTile"));
    if (color.isValid()) {
        if (const auto labels = tile->findChildren<AppLabel *>(); labels.size() > 1) {
            labels[1]->setTone(TextTone::Fixed);
            labels[1]->setFixedColor(color);
        }
    }
    return tile;
}

AccountingGrid *tileGrid(int four, int two)
{
    return new AccountingGrid(
        [four, two](int width) {
            if (width >= four)
                return 4;
            return width >= two ? 2 : 1;
        },
        12);
}

} // namespace

SalesPointStatementScreen::SalesPointStatementScreen(ProviderContainer &container, QString salesPointId,
                                                     QWidget *parent)
    : AccountingScreen(container, parent)
    , m_salesPointId(std::move(salesPointId))
{
    setObjectName(QStringLiteral("SalesPointStatementScreen"));
    const SalesPoint *point = controller().salesPoint(m_salesPointId);
    m_pdf = makeAction(QStringLiteral("picture_as_pdf"), QStringLiteral("معاينة وطباعة الكشف"),
                       [this] { openStatementPdf(); });
    m_pdf->setObjectName(QStringLiteral("statementPdf"));
    setUpShell({.title = QStringLiteral("كشف حساب نقطة البيع"),
                .subtitle = point ? displayText(point->name) : QStringLiteral("نقطة البيع"),
                .leading = AppShell::leadingIcon(QStringLiteral("receipt_long")),
                .actions = {m_pdf, makeRefreshAction()},
                .padding = QMargins(24, 16, 24, 0),
                .maxWidth = 1180});
    refreshNow();
}

bool SalesPointStatementScreen::newerSettlement(const SalesPointSettlement &a, const SalesPointSettlement &b)
{
    return SalesPointLedgerCalculator::newerFirst(a, b);
}

void SalesPointStatementScreen::refresh()
{
    clearContent();
    AccountingController &books = controller();
    const SalesPoint *found = controller().salesPoint(m_salesPointId);
    m_pdf->setEnabled(!books.loading() && found);
    if (books.loading()) {
        content()->addWidget(accountingLoadingCard());
        content()->addStretch(1);
        return;
    }
    if (!found) {
        content()->addWidget(new EmptyStateWidget(QStringLiteral("نقطة البيع غير موجودة"),
                                                  QStringLiteral("قد تكون النقطة حذفت أو تغيرت أثناء فتح الشاشة."),
                                                  QStringLiteral("✨"), QStringLiteral("storefront")));
        content()->addStretch(1);
        return;
    }
    const SalesPoint point = *found;
    const SalesPointAccountSummary account = books.accountSummaryForPoint(point.id);
    QHash<QString, SalesPointSettlementBalance> balances;
    for (const SalesPointSettlementBalance &balance : account.settlements)
        balances.insert(balance.settlement.id, balance);
    QList<SalesPointSettlement> settlements = books.settlementsForPoint(point.id);
    std::stable_sort(settlements.begin(), settlements.end(), newerSettlement);
    QList<SalesPointSettlement> active = books.activeSettlementsForPoint(point.id);
    std::stable_sort(active.begin(), active.end(), newerSettlement);
    const QString latestActive = active.isEmpty() ? QString() : active.first().id;
    const QList<SalesPointPayment> payments = books.paymentsForPoint(point.id);
    const int width = contentWidth();

    // Hero: identity and the balance due now.
    const bool open = account.totalOutstanding.minorUnits() > 0;
    const QColor balanceColor = open ? amber : green;
    auto *hero = new AppCard;
    hero->setObjectName(QStringLiteral("statementHero"));
    hero->setAccent(balanceColor);
    auto *heroRow = new QBoxLayout(width >= 680 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    heroRow->setSpacing(16);
    auto *identity = new QVBoxLayout;
    identity->setSpacing(8);
    auto *name = new AppLabel(displayText(point.name), TextStyle::TitleLarge, TextTone::Main, hero);
    name->setWeight(QFont::Black);
    name->setElided(true);
    identity->addWidget(name);
    auto *badges = new QHBoxLayout;
    badges->addWidget(point.enabled ? new StatusBadge(QStringLiteral("نشطة"), AppStatusTone::success)
                                    : new StatusBadge(QStringLiteral("موقوفة"), AppStatusTone::neutral));
    badges->addWidget(new StatusBadge(point.currencyCode, AppStatusTone::info));
    badges->addStretch(1);
    identity->addLayout(badges);
    identity->addStretch(1);
    heroRow->addLayout(identity, 1);
    auto *balanceBox = new QWidget(hero);
    balanceBox->setObjectName(QStringLiteral("balanceBox"));
    if (width >= 680)
        balanceBox->setFixedWidth(300);
    balanceBox->setAutoFillBackground(true);
    QPalette palette = balanceBox->palette();
    palette.setColor(QPalette::Window, withOpacity(balanceColor, 0.12));
    balanceBox->setPalette(palette);
    auto *balanceColumn = new QVBoxLayout(balanceBox);
    balanceColumn->setContentsMargins(14, 12, 14, 12);
    balanceColumn->addWidget(
        new AppLabel(QStringLiteral("الرصيد المستحق الآن"), TextStyle::BodySmall, TextTone::Secondary));
    auto *figure = new AppLabel(leftToRightRun(accountingMoneyText(account.totalOutstanding)), TextStyle::Headline,
                                TextTone::Fixed, balanceBox);
    figure->setObjectName(QStringLiteral("outstandingNow"));
    figure->setFixedColor(balanceColor);
    figure->setWeight(QFont::Black);
    balanceColumn->addWidget(figure);
    auto *follow = new AppLabel(
        open ? pluralText(account.openSettlementCount,
                          {QStringLiteral("تسوية واحدة تحتاج متابعة."), QStringLiteral("تسويتان تحتاجان متابعة."),
                           QStringLiteral("%1 تسويات تحتاج متابعة."), QStringLiteral("%1 تسوية تحتاج متابعة.")})
             : QStringLiteral("لا يوجد رصيد مفتوح حاليًا."),
        TextStyle::BodySmall, TextTone::Secondary, balanceBox);
    follow->setObjectName(QStringLiteral("followUp"));
    balanceColumn->addWidget(follow);
    heroRow->addWidget(balanceBox);
    hero->body()->addLayout(heroRow);
    content()->addWidget(hero);
    if (QWidget *overlap = settlementOverlapNotice(account.overlaps))
        content()->addWidget(overlap);

    // Account metrics.
    auto *metrics = tileGrid(900, 560);
    metrics->setObjectName(QStringLiteral("accountMetrics"));
    metrics->addItem(amountTile(QStringLiteral("إجمالي المستحق"), accountingMoneyText(account.totalNetDue), amber));
    metrics->addItem(amountTile(QStringLiteral("إجمالي المستلم"), accountingMoneyText(account.totalReceived), green));
    metrics->addItem(amountTile(QStringLiteral("الرصيد المتبقي"), accountingMoneyText(account.totalOutstanding),
                                account.totalOutstanding.minorUnits() < 1 ? green : amber));
    auto *operations = new AccountingDetailTile(
        QStringLiteral("العمليات"),
        pluralText(account.paymentCount, {QStringLiteral("دفعة واحدة"), QStringLiteral("دفعتان"),
                                          QStringLiteral("%1 دفعات"), QStringLiteral("%1 دفعة")}) +
            QStringLiteral(" • ") +
            pluralText(account.settlements.size(), {QStringLiteral("تسوية واحدة"), QStringLiteral("تسويتان"),
                                                    QStringLiteral("%1 تسويات"), QStringLiteral("%1 تسوية")}),
        false, 1);
    operations->setObjectName(QStringLiteral("operationsTile"));
    if (const auto labels = operations->findChildren<AppLabel *>(); labels.size() > 1) {
        labels[1]->setTone(TextTone::Fixed);
        labels[1]->setFixedColor(QColor::fromRgba(0xFF06B6D4));
    }
    metrics->addItem(operations);
    content()->addWidget(metrics);

    content()->addWidget(
        new SectionHeader(QStringLiteral("كشف الدورات والتسويات"),
                          QStringLiteral("التسوية الأحدث تظهر أولًا، والدفعات مرتبطة بالدورة التي سُجلت عليها."), {},
                          QStringLiteral("receipt_long")));
    if (settlements.isEmpty()) {
        content()->addWidget(new EmptyStateWidget(
            QStringLiteral("لا توجد تسويات حتى الآن"),
            QStringLiteral("بعد إقفال أول دورة مبيعات ستظهر هنا قيمة المستحق والسداد والرصيد المرحل."),
            QStringLiteral("✨"), QStringLiteral("receipt_long")));
    }
    for (const SalesPointSettlement &settlement : std::as_const(settlements)) {
        QList<SalesPointPayment> linked;
        for (const SalesPointPayment &payment : payments)
            if (payment.settlementId == settlement.id)
                linked.append(payment);
        const auto known = balances.constFind(settlement.id);
        const SalesPointSettlementBalance balance =
            known != balances.constEnd()
                ? *known
                : SalesPointLedgerCalculator::settlementBalance(linked, settlement, books.paymentReversals());
        const bool reversed = books.isSalesPointSettlementReversed(settlement.id);
        const bool allowed =
            !reversed && settlement.id == latestActive && known != balances.constEnd() && known->payments.isEmpty();
        content()->addWidget(settlementCard(point, settlement, balance, linked, allowed));
    }
    content()->addStretch(1);
}

QWidget *SalesPointStatementScreen::settlementCard(const SalesPoint &, const SalesPointSettlement &settlement,
                                                   const SalesPointSettlementBalance &balance,
                                                   const QList<SalesPointPayment> &linked, bool reversalAllowed)
{
    AccountingController &books = controller();
    const std::optional<SalesPointSettlementReversal> reversal = books.reversalForSalesPointSettlement(settlement.id);
    const int width = contentWidth();
    QColor color = red;
    QString label = QStringLiteral("معكوسة");
    AppStatusTone tone = AppStatusTone::danger;
    if (!reversal) {
        switch (balance.status) {
        case SalesPointSettlementStatus::paid:
            color = green;
            label = QStringLiteral("مسدد");
            tone = AppStatusTone::success;
            break;
        case SalesPointSettlementStatus::partial:
            color = amber;
            label = QStringLiteral("سداد جزئي");
            tone = AppStatusTone::warning;
            break;
        case SalesPointSettlementStatus::unpaid: label = QStringLiteral("مستحق"); break;
        }
    }
    auto *card = new AppCard;
    card->setObjectName(QStringLiteral("settlementCard"));
    card->setProperty("settlementId", settlement.id);
    card->setAccent(color);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *tile = new IconTile(40, card);
    tile->setIcon(reversal ? QStringLiteral("history") : QStringLiteral("calendar_month"), color);
    tile->setFill(withOpacity(color, 0.13));
    header->addWidget(tile);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title =
        new AppLabel(QStringLiteral("دورة ") + leftToRightRun(accountingDateText(settlement.periodEnd.toDateTime())),
                     TextStyle::TitleSmall, TextTone::Main, card);
    title->setWeight(QFont::Bold);
    titles->addWidget(title);
    auto *period =
        new AppLabel(rangeText(accountingDateTimeText(settlement.periodStart.toDateTime()),
                               accountingDateTimeText(settlement.periodEnd.toDateTime()), QStringLiteral("  →  ")),
                     TextStyle::BodySmall, TextTone::Secondary, card);
    period->setObjectName(QStringLiteral("settlementPeriod"));
    titles->addWidget(period);
    header->addLayout(titles, 1);
    auto *badge = new StatusBadge(label, tone);
    badge->setObjectName(QStringLiteral("settlementStatus"));
    header->addWidget(badge);
    card->body()->addLayout(header);

    auto *amounts = tileGrid(900, 620);
    if (reversal) {
        amounts->addItem(amountTile(QStringLiteral("المستحق الأصلي"), accountingMoneyText(settlement.networkNetDue)));
        amounts->addItem(
            amountTile(QStringLiteral("المستلم عند الإقفال"), accountingMoneyText(settlement.receivedAmount)));
        amounts->addItem(
            amountTile(QStringLiteral("المتبقي عند الإقفال"), accountingMoneyText(settlement.outstandingAmount)));
    } else {
        amounts->addItem(amountTile(QStringLiteral("المستحق"), accountingMoneyText(settlement.networkNetDue)));
        amounts->addItem(amountTile(QStringLiteral("المستلم"), accountingMoneyText(balance.received)));
        const bool due = balance.outstanding.minorUnits() > 0;
        amounts->addItem(amountTile(QStringLiteral("الرصيد المتبقي"), accountingMoneyText(balance.outstanding),
                                    due ? amber : QColor(), due));
    }
    amounts->addItem(amountTile(QStringLiteral("إجمالي المبيعات"), accountingMoneyText(settlement.grossSales)));
    card->body()->addWidget(amounts);

    if (!settlement.note.trimmed().isEmpty())
        card->body()->addWidget(new AccountingTintedNote(AppTheme::current().secondaryText, QStringLiteral("notes"),
                                                         displayText(settlement.note)));
    if (reversal) {
        auto *notice =
            new AccountingTintedNote(red, QStringLiteral("undo"),
                                     QStringLiteral("هذه التسوية معكوسة ولا تدخل في الرصيد الحالي.\nسبب العكس: ") +
                                         displayText(reversal->reason) + QStringLiteral("\nعكس في ") +
                                         accountingWhenText(reversal->reversedAt.toDateTime()));
        notice->setObjectName(QStringLiteral("reversalNotice"));
        card->body()->addWidget(notice);
    }

    // Actions.
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    if (width >= 620) {
        actions->addWidget(new AppLabel(
            reversal ? QStringLiteral("التسوية معكوسة للتدقيق")
                     : pluralText(linked.size(), {QStringLiteral("دفعة واحدة مسجلة"), QStringLiteral("دفعتان مسجلتان"),
                                                  QStringLiteral("%1 دفعات مسجلة"), QStringLiteral("%1 دفعة مسجلة"),
                                                  QStringLiteral("لا دفعات مسجلة")}),
            TextStyle::BodySmall, TextTone::Secondary));
    }
    actions->addStretch(1);
    auto *closeout = new QPushButton(QStringLiteral("محضر الإقفال"));
    closeout->setObjectName(QStringLiteral("closeoutPdf"));
    closeout->setIcon(materialIcon(QStringLiteral("picture_as_pdf"), AppTheme::current().mainText, 18));
    closeout->setEnabled(!books.busy());
    connect(closeout, &QPushButton::clicked, this, [this, settlement, linked] { openCloseoutPdf(settlement, linked); });
    actions->addWidget(closeout);
    if (!reversal && balance.status != SalesPointSettlementStatus::paid) {
        auto *pay = new QPushButton(QStringLiteral("تسجيل سداد"));
        pay->setObjectName(QStringLiteral("recordPayment"));
        pay->setProperty("variant", QStringLiteral("filled"));
        pay->setEnabled(!books.busy());
        connect(pay, &QPushButton::clicked, this, [this, balance] { runDetached(recordPayment(balance)); });
        actions->addWidget(pay);
    }
    if (reversalAllowed) {
        auto *reverse = new QPushButton(QStringLiteral("عكس التسوية"));
        reverse->setObjectName(QStringLiteral("reverseSettlement"));
        reverse->setStyleSheet(QStringLiteral("QPushButton { color: #EF4444; border: 1px solid #EF4444; }"));
        reverse->setEnabled(!books.busy());
        connect(reverse, &QPushButton::clicked, this,
                [this, settlement] { runDetached(reverseSettlement(settlement)); });
        actions->addWidget(reverse);
    }
    card->body()->addLayout(actions);

    if (!linked.isEmpty()) {
        auto *heading = new AppLabel(QStringLiteral("الدفعات المرتبطة (%1)").arg(linked.size()), TextStyle::TitleSmall,
                                     TextTone::Main);
        heading->setWeight(QFont::Bold);
        card->body()->addWidget(heading);
    }
    for (const SalesPointPayment &payment : linked) {
        const std::optional<SalesPointPaymentReversal> paymentReversal = books.reversalForSalesPointPayment(payment.id);
        auto *row = new QWidget(card);
        row->setObjectName(QStringLiteral("paymentRow"));
        row->setProperty("paymentId", payment.id);
        row->setProperty("reversed", paymentReversal.has_value());
        if (paymentReversal) {
            row->setAutoFillBackground(true);
            QPalette tint = row->palette();
            tint.setColor(QPalette::Window, withOpacity(red, 0.08));
            row->setPalette(tint);
        }
        auto *line = new QBoxLayout(width >= 540 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, row);
        line->setContentsMargins(10, 8, 10, 8);
        auto *details = new QVBoxLayout;
        details->setSpacing(2);
        auto *methodRow = new QHBoxLayout;
        auto *method = new AppLabel(paymentMethodLabel(payment.method), TextStyle::Body, TextTone::Main);
        method->setWeight(QFont::Bold);
        methodRow->addWidget(method);
        if (paymentReversal)
            methodRow->addWidget(new StatusBadge(QStringLiteral("معكوس"), AppStatusTone::danger));
        methodRow->addStretch(1);
        details->addLayout(methodRow);
        details->addWidget(new AppLabel(leftToRightRun(accountingDateTimeText(payment.paidAt.toDateTime())),
                                        TextStyle::BodySmall, TextTone::Secondary));
        if (!payment.note.trimmed().isEmpty()) {
            auto *note = new AppLabel(displayText(payment.note), TextStyle::BodySmall, TextTone::Secondary);
            note->setMaxLines(2);
            details->addWidget(note);
        }
        if (paymentReversal) {
            auto *why = new AppLabel(QStringLiteral("سبب العكس: ") + paymentReversal->reason, TextStyle::BodySmall,
                                     TextTone::Fixed);
            why->setFixedColor(red);
            why->setMaxLines(2);
            details->addWidget(why);
            auto *reversedAt =
                new AppLabel(QStringLiteral("عكس في ") + accountingWhenText(paymentReversal->reversedAt.toDateTime()),
                             TextStyle::BodySmall, TextTone::Secondary);
            reversedAt->setObjectName(QStringLiteral("paymentReversedAt"));
            details->addWidget(reversedAt);
        }
        line->addLayout(details, 1);
        auto *amount = new AppLabel(leftToRightRun(accountingMoneyText(payment.amount)), TextStyle::Body,
                                    paymentReversal ? TextTone::Fixed : TextTone::Main);
        amount->setObjectName(QStringLiteral("paymentAmount"));
        amount->setWeight(QFont::Bold);
        if (paymentReversal)
            amount->setFixedColor(red);
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(amount);
        auto *receipt = new QToolButton;
        receipt->setObjectName(QStringLiteral("paymentReceipt"));
        receipt->setIcon(materialIcon(QStringLiteral("receipt"), AppTheme::current().mainText, 20));
        receipt->setToolTip(paymentReversal ? QStringLiteral("معاينة الإيصال الأصلي")
                                            : QStringLiteral("معاينة الإيصال"));
        receipt->setAutoRaise(true);
        connect(receipt, &QToolButton::clicked, this,
                [this, payment, settlement] { openPaymentReceipt(payment, settlement); });
        buttons->addWidget(receipt);
        if (!paymentReversal) {
            auto *undo = new QToolButton;
            undo->setObjectName(QStringLiteral("reversePayment"));
            undo->setIcon(materialIcon(QStringLiteral("undo"), red, 20));
            undo->setToolTip(QStringLiteral("عكس السداد"));
            undo->setAutoRaise(true);
            undo->setEnabled(!books.busy());
            connect(undo, &QToolButton::clicked, this, [this, payment] { runDetached(reversePayment(payment)); });
            buttons->addWidget(undo);
        }
        line->addLayout(buttons);
        card->body()->addWidget(row);
    }
    return card;
}

QCoro::Task<void> SalesPointStatementScreen::recordPayment(SalesPointSettlementBalance balance)
{
    report(co_await m_scope.step([&] {
        return booksWorkflow().recordPayment(balance.settlement,
                                             [this, balance] { return showSalesPointPaymentSheet(this, balance); });
    }));
}

QCoro::Task<void> SalesPointStatementScreen::reverseSettlement(SalesPointSettlement settlement)
{
    const SalesPoint *point = controller().salesPoint(m_salesPointId);
    const QString name = point ? point->name : QString();
    report(co_await m_scope.step([&] {
        return booksWorkflow().reverseSettlement(settlement, [this, name, settlement] {
            return reasonOf(showSettlementReversalSheet(this, name, settlement));
        });
    }));
}

QCoro::Task<void> SalesPointStatementScreen::reversePayment(SalesPointPayment payment)
{
    const SalesPoint *point = controller().salesPoint(m_salesPointId);
    PaymentReversalSubject subject;
    subject.title = QStringLiteral("عكس سداد نقطة البيع");
    subject.partyName = point ? point->name : QString();
    subject.amount = payment.amount;
    subject.methodLabel = paymentMethodLabel(payment.method);
    subject.paidAt = payment.paidAt.toDateTime();
    subject.paymentId = payment.id;
    report(co_await m_scope.step([&] {
        return booksWorkflow().reversePayment(
            payment, [this, subject] { return reasonOf(showPaymentReversalSheet(this, subject)); });
    }));
}

void SalesPointStatementScreen::openStatementPdf()
{
    const SalesPoint *point = controller().salesPoint(m_salesPointId);
    if (!point)
        return;
    openSalesPointStatementPdf(this, container(), controllerHandle(), *point);
}

void SalesPointStatementScreen::openPaymentReceipt(const SalesPointPayment &payment,
                                                   const SalesPointSettlement &settlement)
{
    const SalesPoint *point = controller().salesPoint(m_salesPointId);
    if (!point)
        return;
    openPaymentReceiptPdf(this, container(), controllerHandle(), *point, payment, settlement);
}

void SalesPointStatementScreen::openCloseoutPdf(const SalesPointSettlement &settlement,
                                                const QList<SalesPointPayment> &payments)
{
    const SalesPoint *point = controller().salesPoint(m_salesPointId);
    if (!point)
        return;
    openSettlementCloseoutPdf(this, container(), controllerHandle(), *point, settlement, payments);
}

} // namespace corvane
