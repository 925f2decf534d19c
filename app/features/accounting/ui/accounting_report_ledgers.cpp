/*
 * Turns accounting data that is already worked out into two audit ledgers of cards, one for single
 * voucher sales and one for settlements. For sales, salesLedger passes a sale through saleRow,
 * which settles what is shown and which correction is allowed, and VoucherSaleLedgerCard then
 * draws that row. For settlements, settlementLedger finds the balance and point name and fills an
 * AccountingLedgerCard through the two settlement helpers. Cards are filled top to bottom:
 * details, figures, notices, then the button. Nothing is kept between calls, so changed data or a
 * changed width means building the ledger again.
 */
#include "features/accounting/ui/accounting_report_ledgers.h"

#include "core/presentation/plural_text.h"
#include "core/presentation/display_text.h"
#include "core/presentation/record_number.h"
#include "core/presentation/app_status_tone.h"
#include "core/theme/app_theme.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/ui/accounting_sheet_parts.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/section_header.h"
#include "widgets/ui/status_badge.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Worked out once, when the program's statics are initialised, and not again afterwards. The
// accents and the button tint below reuse these values.
const QColor green = toneColor(AppStatusTone::success);
const QColor amber = toneColor(AppStatusTone::warning);
const QColor red = toneColor(AppStatusTone::danger);

// Looks up with constFind, so a missing id inserts nothing. It yields a fixed Arabic text saying
// the point does not exist, which lets a sale or settlement whose point is not in the map still
// get its card.
QString nameOf(const QHash<QString, QString> &names, const QString &id)
{
    const auto found = names.constFind(id);
    return found != names.cend() ? *found : QStringLiteral("نقطة غير موجودة");
}

QString timeText(const Timestamp &time)
{
    return accountingDateTimeText(time.toDateTime());
}

QString periodText(const Timestamp &start, const Timestamp &end)
{
    return rangeText(timeText(start), timeText(end));
}

// Returns a note without a parent; addNotice puts it in a card's layout, which gives it an owner.
// The detail is set even when empty, and AccountingLedgerCard::notices() tests for that before
// adding a second line.
AccountingTintedNote *notice(AppStatusTone tone, const QString &icon, const QString &text,
                             const QString &detail = QString())
{
    auto *note = new AccountingTintedNote(toneColor(tone), icon, text);
    note->setDetail(detail);
    return note;
}

// A small label above a bold left-to-right value, drawn in one widget: a
// ledger draws a few hundred of them on every change.
class LedgerAmount : public QWidget
{
public:
    // Text and fonts are fixed here and the size is measured from them once, so a new value needs
    // a new widget. With a label 40 wide and 14 high over a value 62 wide and 18 high, the size is
    // 64 by 34: the wider text plus 2, and both heights plus the gap.
    LedgerAmount(const QString &label, const QString &value, QWidget *parent)
        : QWidget(parent)
        , m_label(label)
        , m_value(value)
        , m_labelFont(fontFor(TextStyle::BodySmall))
        , m_valueFont(fontFor(TextStyle::Body, QFont::Bold))
    {
        setObjectName(QStringLiteral("ledgerAmount"));
        // The texts are painted rather than held in child labels, so the accessible name and
        // description are what assistive tools can read.
        setAccessibleName(label);
        setAccessibleDescription(value);
        const QFontMetrics small(m_labelFont);
        const QFontMetrics big(m_valueFont);
        m_size = QSize(std::max(small.horizontalAdvance(label), big.horizontalAdvance(value)) + 2,
                       small.height() + gap + big.height());
        // Fixed both ways because paintEvent neither wraps nor elides; a narrower widget would cut
        // the figure off.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Read at paint time, so a repaint picks up the colours of the current theme, while the
        // fonts stay as measured in the constructor.
        const AppTheme &theme = AppTheme::current();
        QPainter painter(this);
        const int labelHeight = QFontMetrics(m_labelFont).height();
        // Both start at the start edge (the right in a right-to-left page);
        // the value is drawn left to right.
        const Qt::Alignment start =
            Qt::AlignVCenter | Qt::AlignAbsolute | (isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft);
        painter.setFont(m_labelFont);
        painter.setPen(theme.secondaryText);
        painter.drawText(QRect(0, 0, width(), labelHeight), start, m_label);
        painter.setFont(m_valueFont);
        painter.setPen(theme.mainText);
        // Set after the label is drawn, so the label keeps the page's direction and just the value
        // is laid out left to right. AlignAbsolute in `start` stops Qt from mirroring left and
        // right, so this switch does not move the value to the other edge.
        painter.setLayoutDirection(Qt::LeftToRight);
        painter.drawText(QRect(0, labelHeight + gap, width(), height() - labelHeight - gap), start, m_value);
    }

private:
    static constexpr int gap = 2;
    QString m_label;
    QString m_value;
    QFont m_labelFont;
    QFont m_valueFont;
    // Both size hints return this, so a layout finds no smaller size to shrink the widget to.
    QSize m_size;
};

// A card with only a line of text: the empty ledger, the hidden one.
QWidget *textCard(const QString &name, const QString &text, std::optional<QColor> accent = std::nullopt)
{
    auto *card = new AppCard(nullptr, QMargins(16, 14, 16, 14));
    card->setObjectName(name);
    // Without a colour the card is told to have no accent; the hidden settlement ledger passes
    // amber.
    card->setAccent(accent);
    auto *label = new AppLabel(text, TextStyle::Body, TextTone::Secondary, card);
    label->setWordWrap(true);
    card->body()->addWidget(label);
    return card;
}

// Stacks the widgets in list order, 10 apart. Adding them to the layout makes `box` their parent,
// so deleting the returned widget deletes the whole ledger. The caller owns the result, and the
// list must hold no null pointers.
QWidget *column(const QList<QWidget *> &items)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (QWidget *item : items)
        layout->addWidget(item);
    return box;
}

// Builds the card of a settlement that stands. The status, the received sum and the outstanding
// sum come from `balance`, while sales and commission come from the settlement record itself.
// Reversed payments add a figure and a badge without changing the other amounts here.
AccountingLedgerCard *settlementCard(const SalesPointSettlement &settlement, const SalesPointSettlementBalance &balance,
                                     const QString &pointName,
                                     const QList<AccountingPaymentCorrectionRecord> &paymentCorrections, bool wide)
{
    // Picks label, tone, icon and accent together so they cannot disagree. `unpaid` leaves the
    // switch and takes the last return, as would a value outside the enum. With no default branch,
    // compilers can warn when a new status is added and not handled here.
    const auto [label, tone, icon, accent] = [&]() -> std::tuple<QString, AppStatusTone, QString, QColor> {
        switch (balance.status) {
        case SalesPointSettlementStatus::paid:
            return {QStringLiteral("مسدد"), AppStatusTone::success, QStringLiteral("lock"), green};
        case SalesPointSettlementStatus::partial:
            return {QStringLiteral("سداد جزئي"), AppStatusTone::warning, QStringLiteral("schedule"), amber};
        case SalesPointSettlementStatus::unpaid: break;
        }
        return {QStringLiteral("مستحق"), AppStatusTone::danger, QStringLiteral("warning"), red};
    }();
    auto *card = new AccountingLedgerCard(accent, wide);
    card->setObjectName(QStringLiteral("settlementRow"));
    // The raw settlement id goes in the accessible name; this card does not print it, unlike the
    // reversed one.
    card->setAccessibleName(settlement.id);
    auto *point = new AppLabel(displayText(pointName), TextStyle::Body, TextTone::Main, card);
    point->setWeight(QFont::Bold);
    point->setWordWrap(true);
    card->details()->addWidget(point);
    auto *period = new AppLabel(periodText(settlement.periodStart, settlement.periodEnd), TextStyle::BodySmall,
                                TextTone::Secondary);
    period->setLeftToRight(true);
    card->details()->addWidget(period);
    card->addAmount(QStringLiteral("المبيعات"), accountingMoneyText(settlement.grossSales));
    card->addAmount(QStringLiteral("العمولة"), accountingMoneyText(settlement.commissionAmount));
    // Taken from the balance, not from settlement.receivedAmount, which the reversed card shows as
    // the sum received at closing.
    card->addAmount(QStringLiteral("المستلم"), accountingMoneyText(balance.received));
    card->addAmount(QStringLiteral("المتبقي"), accountingMoneyText(balance.outstanding));
    if (!paymentCorrections.isEmpty()) {
        // Counted in the settlement's own currency; a payment in another one
        // cannot belong to it and is left out rather than summed across currencies.
        Money reversed = settlement.networkNetDue.withMinorUnits(0);
        // isCompatible is tested before adding, so the sum stays in one currency. Reversed
        // payments of 500 and 300 in the settlement's currency and one of 20 in another give 800.
        for (const AccountingPaymentCorrectionRecord &record : paymentCorrections)
            if (record.payment.amount.isCompatible(reversed))
                reversed = reversed + record.payment.amount;
        card->addAmount(QStringLiteral("سداد معكوس"), accountingMoneyText(reversed));
        // Counts the correction records handed in, whatever their currency, while the figure above
        // sums just the compatible ones.
        card->addBadge(new StatusBadge(pluralText(paymentCorrections.size(), plural::reversedPaymentRecords()),
                                       AppStatusTone::danger, QStringLiteral("undo")));
    }
    card->addBadge(new StatusBadge(label, tone, icon));
    return card;
}

// Builds the card of a reversed settlement from the correction record alone: no balance is looked
// up and the accent is fixed to red. Its texts cover the reason, the time of reversal and the
// record number, so the entry can be traced.
AccountingLedgerCard *reversedSettlementCard(const AccountingSettlementCorrectionRecord &record,
                                             const QString &pointName, bool wide)
{
    const SalesPointSettlement &settlement = record.settlement;
    auto *card = new AccountingLedgerCard(red, wide);
    card->setObjectName(QStringLiteral("reversedSettlementRow"));
    card->setAccessibleName(settlement.id);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    auto *point = new AppLabel(displayText(pointName), TextStyle::Body, TextTone::Main, card);
    point->setWeight(QFont::Bold);
    point->setWordWrap(true);
    top->addWidget(point);
    card->details()->addLayout(top);
    // Passing `top` puts the badge beside the point name instead of among the figures; badges()
    // still lists it. `top` is already part of the card's details here, so the badge gets its
    // parent on being added.
    card->addBadge(new StatusBadge(QStringLiteral("تسوية معكوسة"), AppStatusTone::danger, QStringLiteral("undo")), top);
    // The stretch comes last so that the name and badge stay together at the start edge instead of
    // spreading over the row.
    top->addStretch(1);
    auto *period = new AppLabel(periodText(settlement.periodStart, settlement.periodEnd), TextStyle::BodySmall,
                                TextTone::Secondary);
    period->setLeftToRight(true);
    card->details()->addWidget(period);
    auto *reason = new AppLabel(QStringLiteral("سبب العكس: ") + displayText(record.reversal.reason), TextStyle::Body,
                                TextTone::Main, card);
    reason->setObjectName(QStringLiteral("reversalReason"));
    reason->setWeight(QFont::Bold);
    reason->setWordWrap(true);
    card->details()->addWidget(reason);
    // The record number is wrapped as a left-to-right run so that its characters keep their order
    // inside the Arabic sentence.
    auto *ids = new AppLabel(QStringLiteral("عُكست في ") + accountingWhenText(record.reversal.reversedAt.toDateTime()) +
                                 QStringLiteral(" • رقم التسوية: ") + leftToRightRun(recordNumberText(settlement.id)),
                             TextStyle::BodySmall, TextTone::Secondary, card);
    ids->setObjectName(QStringLiteral("reversalIds"));
    ids->setWordWrap(true);
    card->details()->addWidget(ids);
    card->addAmount(QStringLiteral("المبيعات"), accountingMoneyText(settlement.grossSales));
    card->addAmount(QStringLiteral("المستحق"), accountingMoneyText(settlement.networkNetDue));
    // The received sum stored in the settlement record, labelled as received at closing; no later
    // payment is worked in here.
    card->addAmount(QStringLiteral("المستلم وقت الإقفال"), accountingMoneyText(settlement.receivedAmount));
    return card;
}

} // namespace

// Sets up the frame that the add methods fill. Fields are initialised in the order of their
// declaration, and m_figures needs m_card while m_figureFlow needs m_figures, so the fields must
// keep that order. `wide` fixes direction, spacing and alignment for the card's lifetime. m_split
// and m_details start without a parent and get one through the addLayout calls.
AccountingLedgerCard::AccountingLedgerCard(const QColor &accent, bool wide, QWidget *parent)
    : QWidget(parent)
    , m_wide(wide)
    , m_card(new AppCard(this, QMargins(16, 12, 16, 12)))
    , m_split(new QBoxLayout(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom))
    , m_details(new QVBoxLayout)
    , m_figures(new QWidget(m_card))
    , m_figureFlow(new FlowLayout(m_figures, 10, 8))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_card);
    m_card->setAccent(accent);
    m_card->body()->setSpacing(10);
    m_details->setContentsMargins(0, 0, 0, 0);
    m_details->setSpacing(4);
    m_details->setAlignment(Qt::AlignTop);
    m_figureFlow->setContentsMargins(0, 0, 0, 0);
    m_split->setContentsMargins(0, 0, 0, 0);
    m_split->setSpacing(wide ? 16 : 10);
    // The stretch of 1 against 0 below gives the details the spare width, while the figures ask
    // for what they need.
    m_split->addLayout(m_details, 1);
    // AlignTrailing follows the layout direction, so it means the left edge in a right-to-left
    // page. On a narrow card there is no alignment, which lets the figures widget fill the full
    // width and gives its flow layout room to wrap.
    m_split->addWidget(m_figures, 0, wide ? Qt::AlignTrailing | Qt::AlignVCenter : Qt::Alignment());
    m_card->body()->addLayout(m_split);
}

// Shows the figure and also stores the plain text pair, since LedgerAmount has no accessors for
// amounts() to read. Figures and badges share one flow, so the order of calls is the order on the
// card.
void AccountingLedgerCard::addAmount(const QString &label, const QString &value)
{
    auto *amount = new LedgerAmount(label, value, m_figures);
    m_figureFlow->addWidget(amount);
    m_amounts.append({label, value});
}

// `into`, when given, should be a layout inside this card, so that the badge is owned by it. In
// both cases the pointer is recorded for badges(), and the widget tree keeps the ownership.
void AccountingLedgerCard::addBadge(StatusBadge *badge, QBoxLayout *into)
{
    if (into) {
        into->addWidget(badge, 0, Qt::AlignTop);
    } else {
        // Gives the badge its owner directly, as addAmount does by passing m_figures to the
        // constructor.
        badge->setParent(m_figures);
        m_figureFlow->addWidget(badge);
    }
    m_badges.append(badge);
}

// Appends below the details and figures. Call it before setButton, or the notice lands under the
// button.
void AccountingLedgerCard::addNotice(AccountingTintedNote *notice)
{
    m_card->body()->addWidget(notice);
    m_notices.append(notice);
}

// Call at most once, after the notices, so that the button is the last row. The assertion catches
// a second call in builds that keep assertions on.
void AccountingLedgerCard::setButton(QPushButton *button)
{
    Q_ASSERT(!m_button);
    m_button = button;
    // The horizontal Expanding policy takes effect on a narrow card, where the row sets no
    // alignment and the button spans it. On a wide card AlignTrailing holds it at its hinted size
    // at the end edge.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_buttonRow = new QHBoxLayout;
    m_buttonRow->addWidget(button, 0, m_wide ? Qt::AlignTrailing : Qt::Alignment());
    m_card->body()->addLayout(m_buttonRow);
}

// An invalid QColor stands for a card without an accent; the constructor sets one from its
// argument.
QColor AccountingLedgerCard::accent() const
{
    return m_card->accent().value_or(QColor());
}

QStringList AccountingLedgerCard::amounts() const
{
    QStringList out;
    for (const auto &[label, value] : m_amounts)
        out.append(label + QStringLiteral(": ") + value);
    return out;
}

QStringList AccountingLedgerCard::badges() const
{
    QStringList out;
    for (const StatusBadge *badge : m_badges)
        out.append(badge->label());
    return out;
}

QStringList AccountingLedgerCard::notices() const
{
    QStringList out;
    for (const AccountingTintedNote *note : m_notices)
        out.append(note->detail().isEmpty() ? note->text() : note->text() + QLatin1Char('\n') + note->detail());
    return out;
}

// Draws a row prepared by saleRow and makes no decision about what is allowed beyond what the row
// holds. The accent tests run from the latest state back: a sale reversed and returned to stock is
// green, one just reversed is red, a settled one is green and an open one is amber. Testing
// `reversal` first would paint returned cards red.
VoucherSaleLedgerCard::VoucherSaleLedgerCard(const VoucherSaleLedgerRow &row, bool wide, QWidget *parent)
    : AccountingLedgerCard(row.rearm      ? green
                           : row.reversal ? red
                           : row.settled  ? green
                                          : amber,
                           wide, parent)
{
    const VoucherSale &sale = row.sale;
    setObjectName(QStringLiteral("saleRow"));
    setAccessibleName(sale.username);

    auto *user = new AppLabel(displayText(sale.username), TextStyle::Body, TextTone::Main);
    user->setObjectName(QStringLiteral("saleUser"));
    user->setWeight(QFont::Bold);
    user->setLeftToRight(true);
    // A long username is cut to one line rather than widening the card.
    user->setElided(true);
    details()->addWidget(user);
    auto *where = new AppLabel(displayText(row.pointName) + QStringLiteral(" • ") + displayText(sale.profileName),
                               TextStyle::BodySmall, TextTone::Secondary);
    where->setMaxLines(2);
    details()->addWidget(where);
    auto *when = new AppLabel(leftToRightRun(timeText(sale.soldAt)), TextStyle::BodySmall, TextTone::Secondary);
    when->setLeftToRight(true);
    details()->addWidget(when);

    addAmount(QStringLiteral("البيع"), accountingMoneyText(sale.grossAmount));
    addAmount(QStringLiteral("العمولة"), accountingMoneyText(sale.commissionAmount));
    addAmount(QStringLiteral("الصافي"), accountingMoneyText(sale.networkNetAmount));
    // Exactly one of these three badges is added, and a reversal hides the settled state.
    if (row.reversal)
        addBadge(new StatusBadge(QStringLiteral("معكوس"), AppStatusTone::danger, QStringLiteral("undo")));
    else if (row.settled)
        addBadge(new StatusBadge(QStringLiteral("مصفى"), AppStatusTone::success, QStringLiteral("done")));
    else
        addBadge(new StatusBadge(QStringLiteral("غير مصفى"), AppStatusTone::warning, QStringLiteral("pending")));
    // Stock is mentioned just for a returned or a reversed sale, so an ordinary sale carries a
    // single badge.
    if (row.rearm)
        addBadge(
            new StatusBadge(QStringLiteral("أعيد للمخزون"), AppStatusTone::success, QStringLiteral("inventory_2")));
    else if (row.reversal)
        addBadge(
            new StatusBadge(QStringLiteral("المخزون لم يُعد"), AppStatusTone::warning, QStringLiteral("inventory_2")));

    // Explains why such a sale has no button: its settlement has to be reversed before the sale
    // can be corrected.
    if (!row.reversal && row.settled)
        addNotice(notice(AppStatusTone::warning, QStringLiteral("lock"),
                         QStringLiteral("عملية البيع ضمن تسوية فعالة. اعكس التسوية من كشف حساب نقطة البيع أولًا قبل "
                                        "تصحيح هذا البيع.")));
    if (row.reversal)
        addNotice(notice(AppStatusTone::danger, QStringLiteral("history"),
                         QStringLiteral("سبب العكس: ") + displayText(row.reversal->reason) +
                             QStringLiteral("\nعُكس في ") + accountingWhenText(row.reversal->reversedAt.toDateTime()) +
                             QStringLiteral(". سجل البيع الأصلي محفوظ للتدقيق."),
                         QStringLiteral("رقم البيع: ") + leftToRightRun(recordNumberText(sale.id))));
    // A finished return replaces the hint about returning. While the return is still open, the
    // hint takes the info tone if an action came with the row and the warning tone if not.
    if (row.rearm)
        addNotice(notice(AppStatusTone::success, QStringLiteral("verified"),
                         QStringLiteral("تم التحقق من RouterOS وإعادة الكرت للمخزون في ") +
                             accountingWhenText(row.rearm->rearmedAt.toDateTime()) + QStringLiteral("."),
                         row.rearm->verificationText()));
    else if (row.reversal && row.restoreHint)
        addNotice(row.restore ? notice(AppStatusTone::info, QStringLiteral("shield"), *row.restoreHint)
                              : notice(AppStatusTone::warning, QStringLiteral("info"), *row.restoreHint));

    // At most one correction; it runs the action handed in, if any.
    const auto correction = [&](const QString &icon, const QColor &tint, const QString &text, const char *name,
                                const QString &variant, const VoucherSaleAction &action) {
        auto *button = new QPushButton(materialIcon(icon, tint, 18), text);
        button->setObjectName(QLatin1String(name));
        button->setProperty("variant", variant);
        // Without an action, or while busy, the button stays visible but disabled, so the user
        // still sees that this correction exists.
        button->setEnabled(!row.busy && bool(action));
        // Both captures are copies, though `action` and `sale` are references here: the row is a
        // temporary in salesLedger and is gone by the time of a click. With `this` as context, the
        // connection ends with the card.
        connect(button, &QPushButton::clicked, this, [action, sale] {
            // Calling an empty std::function would throw, so it is tested again before the call.
            if (action)
                action(sale);
        });
        setButton(button);
    };
    // The branches exclude each other, which keeps setButton to one call. An open sale offers
    // reversal and a reversed one offers the return to stock; a settled sale, or one already
    // returned, offers nothing.
    if (!row.reversal && !row.settled)
        correction(QStringLiteral("undo"), red, QStringLiteral("عكس البيع"), "reverseSale",
                   QStringLiteral("dangerOutlined"), row.reverse);
    else if (row.reversal && !row.rearm)
        correction(QStringLiteral("shield"), toneColor(AppStatusTone::neutral),
                   QStringLiteral("فحص RouterOS وإعادة للمخزون"), "restoreSale", QStringLiteral("tonal"), row.restore);
}

// Gathers what a sale's card shows and hands over an action just where its correction is allowed.
// `busy` is passed on untouched; the card uses it to disable the button.
VoucherSaleLedgerRow AccountingReportLedgers::saleRow(const Sales &input, const VoucherSale &sale)
{
    VoucherSaleLedgerRow row{.sale = sale};
    row.pointName = nameOf(input.pointNames, sale.salesPointId);
    row.settled = input.settledSaleIds.contains(sale.id);
    // Lookups that were not supplied count as finding nothing, because calling an empty
    // std::function throws.
    row.reversal = input.reversalFor ? input.reversalFor(sale.id) : std::nullopt;
    row.rearm = input.rearmFor ? input.rearmFor(sale.id) : std::nullopt;
    row.busy = input.busy;
    const QString active = input.activeRouterId.value_or(QString()).trimmed();
    // Ids are compared trimmed, so " r1 " matches "r1". An empty active id matches nothing, not
    // even a sale whose own router id is empty.
    const bool sameRouter = input.clientActive && !active.isEmpty() && active == sale.routerId.trimmed();
    // A hint is needed just between reversal and return to stock. No active client asks for a
    // connection, another router asks to open the right one, and the matching router announces the
    // check that runs on pressing the button.
    if (row.reversal && !row.rearm) {
        row.restoreHint =
            !input.clientActive
                ? QStringLiteral(
                      "اتصل بالراوتر المرتبط بالكرت أولًا حتى يتمكن التطبيق من التحقق من Corvane قبل إعادة المخزون.")
            : sameRouter
                ? QStringLiteral(
                      "سيتم فحص RouterOS/Corvane عند التنفيذ، ولن يعاد الكرت إذا وُجد دليل استخدام أو تعذر التحقق.")
                : QStringLiteral(
                      "الراوتر النشط مختلف عن الراوتر الذي خرج منه هذا الكرت. افتح الراوتر الصحيح ثم أعد المحاولة.");
        // Withheld for a wrong or missing router, which leaves the button disabled and turns the
        // hint into a warning.
        if (sameRouter)
            row.restore = input.restore;
    }
    // The same test as for the reversal button in VoucherSaleLedgerCard; change both together.
    if (!row.reversal && !row.settled)
        row.reverse = input.reverse;
    return row;
}

// `count` is the full number of sales, not the number of cards. 100 sales read as being within the
// filters, while 101 read as the latest 100 of 101. The 100 is spelled out in the text, so it must
// change together with maxSaleCards.
QString AccountingReportLedgers::salesSubtitle(qsizetype count)
{
    const QString tail = QStringLiteral(" عمليات البيع المعكوسة تبقى ظاهرة للتدقيق ولا تدخل في الإجماليات المالية.");
    return count <= maxSaleCards
               ? pluralText(count, plural::operations()) + QStringLiteral(" ضمن الفلاتر الحالية.") + tail
               : QStringLiteral("يعرض أحدث 100 من ") + pluralText(count, plural::operations()) + QStringLiteral(".") +
                     tail;
}

// Any reversed settlement switches to the form giving both counts: 60 listed and 2 reversed read
// as 60 active and 2 reversed. With none reversed, 50 listed read as within the period and 60 as
// the latest 50 of 60. That 50 is written in the text and must follow maxSettlementCards.
QString AccountingReportLedgers::settlementsSubtitle(qsizetype listed, qsizetype reversed)
{
    if (reversed >= 1)
        return pluralText(listed, {QStringLiteral("تسوية واحدة فعالة"), QStringLiteral("تسويتان فعالتان"),
                                   QStringLiteral("%1 تسويات فعالة"), QStringLiteral("%1 تسوية فعالة"),
                                   QStringLiteral("لا تسويات فعالة")}) +
               QStringLiteral(" • ") + pluralText(reversed, plural::reversedSettlements()) + QStringLiteral(".");
    if (listed <= maxSettlementCards)
        return pluralText(listed, plural::settlements()) + QStringLiteral(" ضمن الفترة.");
    return QStringLiteral("يعرض أحدث 50 من ") + pluralText(listed, plural::settlements()) + QStringLiteral(".");
}

// Returns a widget without a parent, which the caller has to place. The header gets the full count
// and the cards stop at the cap.
QWidget *AccountingReportLedgers::salesLedger(const Sales &input)
{
    QList<QWidget *> items;
    auto *header = new SectionHeader(QStringLiteral("سجل المبيعات والتصحيحات"), salesSubtitle(input.sales.size()),
                                     QStringLiteral("🧾"));
    header->setObjectName(QStringLiteral("salesLedgerHeader"));
    items.append(header);
    if (input.sales.isEmpty())
        items.append(
            textCard(QStringLiteral("noSales"), QStringLiteral("لا توجد عمليات بيع ضمن الفترة والفلاتر الحالية.")));
    // Takes the first entries, so the newest are shown as long as the input keeps later sales
    // first. The explicit template type is needed because size() and the cap have different
    // integer types.
    for (qsizetype i = 0; i < std::min<qsizetype>(input.sales.size(), maxSaleCards); ++i)
        items.append(
            new VoucherSaleLedgerCard(saleRow(input, input.sales[i]), input.width >= AccountingLedgerCard::wideFrom));
    QWidget *ledger = column(items);
    ledger->setObjectName(QStringLiteral("salesLedger"));
    return ledger;
}

QWidget *AccountingReportLedgers::settlementLedger(const Settlements &input)
{
    // Under a profile filter a single card takes the place of the whole ledger, header included,
    // since a settlement closes a point's account as a whole.
    if (!input.included) {
        QWidget *card = textCard(QStringLiteral("settlementLedgerHidden"),
                                 QStringLiteral("سجل التسويات مخفي أثناء فلترة باقة منفردة، لأن التصفية تُغلق حساب نقطة "
                                                "البيع كاملة ولا تُقسم التسوية على الباقات."),
                                 amber);
        return card;
    }
    const QList<AccountingSettlementCorrectionRecord> &reversed = input.corrections.settlementCorrections;
    const bool wide = input.width >= AccountingLedgerCard::wideFrom;
    QList<QWidget *> items;
    auto *header =
        new SectionHeader(QStringLiteral("سجل التسويات"),
                          settlementsSubtitle(input.settlements.size(), reversed.size()), QStringLiteral("✅"));
    header->setObjectName(QStringLiteral("settlementLedgerHeader"));
    items.append(header);
    // Speaks of standing settlements alone, so reversed ones can still follow this card.
    if (input.settlements.isEmpty())
        items.append(textCard(QStringLiteral("noSettlements"),
                              QStringLiteral("لا توجد تسويات فعالة ضمن الفترة والفلاتر الحالية.")));
    for (qsizetype i = 0; i < std::min<qsizetype>(input.settlements.size(), maxSettlementCards); ++i) {
        const SalesPointSettlement &settlement = input.settlements[i];
        const auto found = input.balances.constFind(settlement.id);
        // A settlement missing from the map gets a balance worked out from its own record and
        // nothing else, so it still has a status and figures.
        const SalesPointSettlementBalance balance =
            found != input.balances.cend() ? *found : SalesPointLedgerCalculator::settlementBalance({}, settlement);
        items.append(settlementCard(settlement, balance, nameOf(input.pointNames, settlement.salesPointId),
                                    input.corrections.paymentCorrectionsForSettlement(settlement.id), wide));
    }
    if (!reversed.isEmpty()) {
        auto *heading = new AppLabel(QStringLiteral("التسويات المعكوسة"), TextStyle::Title, TextTone::Main);
        heading->setObjectName(QStringLiteral("reversedSettlementsHeading"));
        heading->setWeight(QFont::Bold);
        items.append(heading);
        // The reversed list has its own cap, so up to 50 of these cards can follow up to 50
        // standing ones.
        for (qsizetype i = 0; i < std::min<qsizetype>(reversed.size(), maxSettlementCards); ++i)
            items.append(reversedSettlementCard(reversed[i],
                                                nameOf(input.pointNames, reversed[i].settlement.salesPointId), wide));
    }
    QWidget *ledger = column(items);
    ledger->setObjectName(QStringLiteral("settlementLedger"));
    return ledger;
}

} // namespace corvane
