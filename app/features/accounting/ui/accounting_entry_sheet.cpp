/*
 * Builds the two entry sheets, one for closing a sales point's cycle and one for paying a
 * settlement, on a shared base with a full or partial choice, amount, method and note. The base
 * lays out the form and tracks the choice; each sheet fills the overview and has its own submit().
 * That method checks the input, and either shows an error and leaves the sheet open, or emits the
 * entry and then finishes. The show functions run a sheet as a coroutine and return the emitted
 * entry, or nothing when it was not accepted.
 */
#include "features/accounting/ui/accounting_entry_sheet.h"

#include "core/presentation/app_status_tone.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/ui/accounting_sheet_parts.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/notice.h"
#include "widgets/ui/status_badge.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace corvane {

namespace {

// The order of the method box. The first entry, cash, is what the box starts on.
const QList<SalesPointPaymentMethod> methods = {SalesPointPaymentMethod::cash, SalesPointPaymentMethod::bankTransfer,
                                                SalesPointPaymentMethod::electronic, SalesPointPaymentMethod::other};

// A figure of the sheet's overview; the highlighted one is tinted blue.
QWidget *amountCard(const QString &label, const Money &amount, bool highlighted)
{
    auto *tile = new AccountingDetailTile(label, accountingMoneyText(amount), true, 1);
    // Highlighting changes nothing but the object name here, so styles and lookups depend on these
    // two names.
    tile->setObjectName(highlighted ? QStringLiteral("highlightedAmount") : QStringLiteral("amount"));
    tile->setMinimumWidth(180);
    tile->setMaximumWidth(310);
    return tile;
}

} // namespace

// Lays out everything the two sheets share. The overview layout is placed here but left empty: the
// derived constructors run afterwards and fill it through overview().
AccountingEntrySheet::AccountingEntrySheet(QWidget *over, const Texts &texts)
    : ModalSheet(over)
    , m_scroll(new AccountingSheetScroll(panel()))
    , m_overview(new QVBoxLayout)
    , m_fullTile(new AccountingChoiceTile(QStringLiteral("task_alt"), texts.fullTitle, texts.fullText))
    , m_partialTile(new AccountingChoiceTile(QStringLiteral("edit_note"), texts.partialTitle, texts.partialText))
    , m_amount(new FormField(texts.amountLabel, QStringLiteral("0")))
    , m_method(new QComboBox)
    , m_note(new FormField(QStringLiteral("ملاحظة"), texts.noteHint, FormField::Kind::multiLine))
    , m_error(new Notice)
    , m_submit(new QPushButton(texts.submitText))
{
    setPanelWidth(texts.width);
    QVBoxLayout *column = m_scroll->column();
    column->addWidget(new AccountingSheetHeader(texts.icon, texts.accent, texts.title, texts.subtitle));
    m_overview->setSpacing(10);
    column->addLayout(m_overview);
    auto *section = new AppLabel(texts.choiceTitle, TextStyle::TitleSmall, TextTone::Main);
    section->setWeight(QFont::Black);
    column->addWidget(section);
    auto *sectionText = new AppLabel(texts.choiceText, TextStyle::BodySmall, TextTone::Secondary);
    sectionText->setWordWrap(true);
    column->addWidget(sectionText);
    m_fullTile->setObjectName(QStringLiteral("fullChoice"));
    m_partialTile->setObjectName(QStringLiteral("partialChoice"));
    column->addWidget(m_fullTile);
    column->addWidget(m_partialTile);
    connect(m_fullTile, &AccountingChoiceTile::clicked, this, [this] { choose(true); });
    connect(m_partialTile, &AccountingChoiceTile::clicked, this, [this] { choose(false); });

    m_amount->setObjectName(QStringLiteral("amountField"));
    m_amount->setLeftToRight(true);
    m_amount->setHelper(texts.amountHelper);
    column->addWidget(m_amount);

    auto *methodLabel = new AppLabel(QStringLiteral("طريقة الدفع"), TextStyle::Label, TextTone::Main);
    column->addWidget(methodLabel);
    m_method->setObjectName(QStringLiteral("methodBox"));
    // Each item carries the enum value as its data, so method() does not depend on the label or
    // the row.
    for (SalesPointPaymentMethod method : methods)
        m_method->addItem(paymentMethodLabel(method), int(method));
    m_method->setMinimumHeight(40);
    column->addWidget(m_method);

    m_note->setObjectName(QStringLiteral("noteField"));
    // Keeps the note between two and four text lines high, plus 16 pixels: with a line spacing of
    // 20 that is 56 to 96 pixels.
    const int line = m_note->textEdit()->fontMetrics().lineSpacing();
    m_note->textEdit()->setMinimumHeight(2 * line + 16);
    m_note->textEdit()->setMaximumHeight(4 * line + 16);
    column->addWidget(m_note);
    m_error->setObjectName(QStringLiteral("sheetError"));
    column->addWidget(m_error);
    // The scroll area takes the spare height, and the button is added to the body below it, so it
    // stays in place while the form scrolls.
    body()->addWidget(m_scroll, 1);

    m_submit->setObjectName(QStringLiteral("submitEntry"));
    m_submit->setProperty("variant", QStringLiteral("filled"));
    m_submit->setMinimumHeight(52);
    m_submit->setCursor(Qt::PointingHandCursor);
    // Goes through a lambda so that submit() is called at the click, when the derived sheet is
    // complete.
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
    body()->addWidget(m_submit);
    // Comes last because choose() touches both tiles, the amount field and the error box. The
    // sheet opens on the full choice with the amount hidden.
    choose(true);
}

// Keeps the flag, the two tiles and the amount field in step; submit() reads this choice to decide
// whether the typed amount counts.
void AccountingEntrySheet::choose(bool full)
{
    m_full = full;
    m_fullTile->setSelected(full);
    m_partialTile->setSelected(!full);
    // The typed amount stays while the full choice hides the field.
    m_amount->setVisible(!full);
    // Errors from an earlier attempt belong to the previous choice, so both places are cleared.
    m_amount->setError({});
    m_error->setMessage({});
}

QString AccountingEntrySheet::errorText() const
{
    return m_error->message();
}

// Turns the integer stored with the selected item back into the enum value.
SalesPointPaymentMethod AccountingEntrySheet::method() const
{
    return SalesPointPaymentMethod(m_method->currentData().toInt());
}

// Appends to the current label, so a second call would add a second suffix. Each derived
// constructor calls it once.
void AccountingEntrySheet::setCurrencySuffix(const QString &code)
{
    m_amount->setLabel(m_amount->label() + QStringLiteral(" (") + code + QStringLiteral(")"));
}

void AccountingEntrySheet::showError(const QString &text)
{
    // Every refusal is about the amount: it shows under the amount field, where
    // the operator typed, and in the box above the button; the sheet scrolls
    // to the field once the new lines are laid out.
    m_error->setMessage(text, Notice::Kind::error);
    // With the full choice the field is hidden; it then gets an empty error and no focus, and the
    // message appears in the box alone.
    m_amount->setError(m_amount->isVisible() ? text : QString());
    if (m_amount->isVisible())
        m_amount->setFocus();
    // Scrolls to the field when it can be seen, otherwise to the error box.
    QWidget *target = m_amount->isVisible() ? static_cast<QWidget *>(m_amount) : m_error;
    // The message has just changed the heights. Activating the layout now lets the first scroll
    // work with the new sizes.
    if (QWidget *inner = m_scroll->widget(); inner && inner->layout())
        inner->layout()->activate();
    m_scroll->ensureWidgetVisible(target);
    // Scrolls again on the next pass of the event loop, after pending layout work. The sheet may
    // be closed by then, hence the guarded pointers and the sheet as the timer's context.
    QTimer::singleShot(0, this, [scroll = QPointer<QScrollArea>(m_scroll), target = QPointer<QWidget>(target)] {
        if (scroll && target)
            scroll->ensureWidgetVisible(target);
    });
}

// Passes the texts by position, so their order must follow the fields of Texts. Keeps the summary
// because submit() later needs its net due, currency and decimal digits.
SalesPointSettlementSheet::SalesPointSettlementSheet(QWidget *over, const AccountingPointSummary &summary)
    : AccountingEntrySheet(
          over,
          Texts{QStringLiteral("lock_clock"), QStringLiteral("إقفال دورة ") + summary.point.name,
                QStringLiteral("ثبّت دورة المبيعات الحالية، واحفظ الرصيد المرحل، وسجّل القبض الأول في نفس العملية."),
                QStringLiteral("طريقة التحصيل"), QStringLiteral("اختر هل تم استلام المستحق كاملًا الآن أم لاحقًا."),
                QStringLiteral("استلام كامل المستحق الآن"), QStringLiteral("سيتم تسجيل القبض بكامل صافي مستحق الشبكة."),
                QStringLiteral("قبض جزئي أو بدون قبض الآن"),
                QStringLiteral("يمكن إدخال مبلغ جزئي أو تركه فارغًا ليبقى الرصيد مستحقًا."),
                QStringLiteral("المبلغ المستلم الآن"), QStringLiteral("اترك الحقل فارغًا إذا لم يتم استلام مبلغ الآن."),
                QStringLiteral("اختياري"), QStringLiteral("إقفال الدورة وحفظ التسوية"), QColor::fromRgba(0xFF5B8CFF),
                680})
    , m_summary(summary)
{
    setObjectName(QStringLiteral("settlementEntrySheet"));
    setCurrencySuffix(summary.point.currencyCode);
    overview()->addWidget(new StatusBadge(summary.point.currencyCode, AppStatusTone::info), 0, Qt::AlignLeading);
    auto *cards = new QWidget;
    // The cards sit in a flow layout, which wraps them onto further rows when the sheet is narrow.
    auto *flow = new FlowLayout(cards, 10, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(amountCard(QStringLiteral("إجمالي المبيعات"), summary.grossSales, false));
    flow->addWidget(amountCard(QStringLiteral("عمولة النقطة"), summary.commissionAmount, false));
    // The net due is the highlighted figure because it is what the full choice collects and the
    // upper limit for a typed amount.
    flow->addWidget(amountCard(QStringLiteral("صافي مستحق الشبكة"), summary.networkNetDue, true));
    flow->addWidget(amountCard(QStringLiteral("المخزون المتبقي"), summary.inventoryValue, false));
    overview()->addWidget(cards);
}

// Settles on an optional amount: none means that the cycle closes with nothing received now. Each
// refusal returns before the signal, so the sheet stays open with the input intact.
void SalesPointSettlementSheet::submit()
{
    if (!noteField()->validate())
        return;
    const Money netDue = m_summary.networkNetDue;
    std::optional<Money> amount;
    if (fullChoice()) {
        // With a net due of zero or below there is nothing to collect, so even the full choice
        // leaves the amount empty.
        if (netDue.minorUnits() >= 1)
            amount = netDue;
    } else if (!amountField()->text().trimmed().isEmpty()) {
        const std::optional<qint64> minor =
            accountingMinorUnitsFromText(amountField()->text(), m_summary.point.decimalDigits);
        // Text that gives no number and negative amounts are refused; zero passes this check.
        if (!minor || *minor < 0) {
            showError(QStringLiteral("أدخل مبلغًا صحيحًا أو اتركه فارغًا."));
            return;
        }
        // The limit is inclusive and compared in minor units: with a net due of 5000, 5000 is
        // accepted and 5001 refused.
        if (*minor > netDue.minorUnits()) {
            showError(QStringLiteral("المبلغ لا يمكن أن يتجاوز صافي مستحق الشبكة."));
            return;
        }
        // A typed zero ends up like a blank field, with no amount, so an amount in the entry is
        // above zero on either path.
        if (*minor > 0)
            amount = Money(*minor, m_summary.point.currencyCode, m_summary.point.decimalDigits);
    }
    // The signal must come before finish(): the waiting coroutine reads the entry once the sheet
    // has finished, and the slot has to have stored it by then.
    Q_EMIT submitted(SalesPointSettlementEntry{amount, method(), noteField()->text().trimmed()});
    finish(accepted);
}

// Differs from the closing sheet in its texts, its status badge and the green button. The amount
// has no helper text, and the kept balance gives submit() its limit.
SalesPointPaymentSheet::SalesPointPaymentSheet(QWidget *over, const SalesPointSettlementBalance &balance)
    : AccountingEntrySheet(
          over,
          Texts{QStringLiteral("payments"), QStringLiteral("تسجيل سداد"),
                QStringLiteral("سجّل السداد على هذه التسوية فقط. الرصيد المتبقي محسوب مسبقًا ولا يمكن تجاوز المستحق."),
                QStringLiteral("مبلغ السداد"), QStringLiteral("اختر السداد الكامل أو أدخل دفعة جزئية."),
                QStringLiteral("سداد كامل للرصيد"), QStringLiteral("تسجيل كامل الرصيد المتبقي وإغلاق التسوية ماليًا."),
                QStringLiteral("سداد جزئي"), QStringLiteral("أدخل مبلغًا أكبر من صفر ولا يتجاوز الرصيد."),
                QStringLiteral("مبلغ السداد"), QString(), QStringLiteral("رقم التحويل أو أي ملاحظة اختيارية"),
                QStringLiteral("حفظ السداد"), QColor::fromRgba(0xFF22C55E), 620})
    , m_balance(balance)
{
    setObjectName(QStringLiteral("paymentEntrySheet"));
    setCurrencySuffix(balance.outstanding.currencyCode());
    // Starts from the due label in the danger tone; only paid and partial replace it, so any other
    // status shows as due.
    QString label = QStringLiteral("مستحق");
    AppStatusTone tone = AppStatusTone::danger;
    if (balance.status == SalesPointSettlementStatus::paid) {
        label = QStringLiteral("مسدد");
        tone = AppStatusTone::success;
    } else if (balance.status == SalesPointSettlementStatus::partial) {
        label = QStringLiteral("سداد جزئي");
        tone = AppStatusTone::warning;
    }
    overview()->addWidget(new StatusBadge(label, tone), 0, Qt::AlignLeading);
    auto *cards = new QWidget;
    auto *flow = new FlowLayout(cards, 10, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    // Here the outstanding balance is highlighted, as the amount that the full choice pays; the
    // settlement's whole net due is shown beside it for comparison.
    flow->addWidget(amountCard(QStringLiteral("المستحق"), balance.outstanding, true));
    flow->addWidget(amountCard(QStringLiteral("المستلم سابقًا"), balance.received, false));
    flow->addWidget(amountCard(QStringLiteral("مستحق هذه التسوية"), balance.settlement.networkNetDue, false));
    overview()->addWidget(cards);
    submitButton()->setStyleSheet(QStringLiteral("QPushButton { background: #22C55E; color: white; border: none; }"));
}

// Works like the closing sheet's submit(), except that the partial choice needs an amount above
// zero.
void SalesPointPaymentSheet::submit()
{
    if (!noteField()->validate())
        return;
    const Money outstanding = m_balance.outstanding;
    // The full choice sends the outstanding balance as it is; the range checks below apply to a
    // typed amount.
    Money amount = outstanding;
    if (!fullChoice()) {
        const std::optional<qint64> minor =
            accountingMinorUnitsFromText(amountField()->text(), outstanding.decimalDigits());
        // A typed zero is refused here, while the closing sheet takes it as nothing received.
        if (!minor || *minor <= 0) {
            showError(QStringLiteral("أدخل مبلغ سداد أكبر من صفر."));
            return;
        }
        // With 3000 minor units outstanding, 3000 still passes and 3001 is refused.
        if (*minor > outstanding.minorUnits()) {
            showError(QStringLiteral("مبلغ السداد أكبر من الرصيد المتبقي."));
            return;
        }
        // Derived from the outstanding money rather than built anew, so the payment starts from
        // the balance's own currency and digits.
        amount = outstanding.withMinorUnits(*minor);
    }
    Q_EMIT submitted(SalesPointPaymentEntry{amount, method(), noteField()->text().trimmed()});
    finish(accepted);
}

// Takes the summary by value because a coroutine keeps its own copy of such a parameter while
// suspended; a reference could outlive the caller's object. Without a parent widget it returns
// nothing and opens no sheet.
QCoro::Task<std::optional<SalesPointSettlementEntry>> showSalesPointSettlementSheet(QWidget *over,
                                                                                    AccountingPointSummary summary)
{
    if (!over)
        co_return std::nullopt;
    auto *sheet = new SalesPointSettlementSheet(over, summary);
    // Shared between this coroutine and the slot, so the entry stays readable after the sheet has
    // finished, whatever becomes of the sheet.
    auto entry = std::make_shared<std::optional<SalesPointSettlementEntry>>();
    // The sheet is also the context object, so the connection ends with it.
    QObject::connect(sheet, &SalesPointSettlementSheet::submitted, sheet,
                     [entry](const SalesPointSettlementEntry &value) { *entry = value; });
    // Any result other than accepted, such as a dismissed sheet, gives no entry.
    if (co_await ModalSheet::run(sheet) != ModalSheet::accepted)
        co_return std::nullopt;
    co_return *entry;
}

// Follows the same steps as the settlement version, with the balance held by value for the same
// reason.
QCoro::Task<std::optional<SalesPointPaymentEntry>> showSalesPointPaymentSheet(QWidget *over,
                                                                              SalesPointSettlementBalance balance)
{
    if (!over)
        co_return std::nullopt;
    auto *sheet = new SalesPointPaymentSheet(over, balance);
    auto entry = std::make_shared<std::optional<SalesPointPaymentEntry>>();
    // Connected before the sheet runs, so the one signal sent by submit() is not missed.
    QObject::connect(sheet, &SalesPointPaymentSheet::submitted, sheet,
                     [entry](const SalesPointPaymentEntry &value) { *entry = value; });
    if (co_await ModalSheet::run(sheet) != ModalSheet::accepted)
        co_return std::nullopt;
    // The caller gets the entry only; this function stores no payment itself.
    co_return *entry;
}

} // namespace corvane
