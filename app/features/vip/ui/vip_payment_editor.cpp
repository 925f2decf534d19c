/*
 * Builds the sheet that takes one payment against an open invoice and hands the entry back to its
 * caller, storing nothing itself. The constructor lays out the fields and selects the first
 * invoice; selecting an invoice fills the amount with all that is outstanding on it. The selected
 * index ties the drop-down, the typing format and the final check to the same invoice. Saving
 * checks the entry, keeps it as the result and then closes the sheet, and the static coroutine
 * copies that result out when the sheet reports that it has finished.
 */
#include "features/vip/ui/vip_payment_editor.h"

#include "widgets/ui/app_text.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/sheet_scroll.h"
#include "features/accounting/accounting_amount_text.h"
#include "widgets/ui/toast.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The stored amount in full, grouped, at `digits` fraction digits.
QString fullAmountText(const Money &money, int digits)
{
    // Works on the integer minor units and places the decimal point as text, so no floating-point
    // rounding can creep in. The sign is dropped.
    const Money exact(money.minorUnits(), money.currencyCode(), money.decimalDigits());
    QString plain = QString::number(qAbs(exact.minorUnits()));
    if (exact.decimalDigits() > 0) {
        // Padding to one character more than the fraction guarantees a digit before the point: 5
        // units at three digits become "0005", then "0.005".
        plain = plain.rightJustified(exact.decimalDigits() + 1, QLatin1Char('0'));
        plain.insert(plain.size() - exact.decimalDigits(), QLatin1Char('.'));
    }
    return accountingAmountEditingText(plain, digits, true);
}

} // namespace

int VipPaymentEditor::typingDigits(const Money &money)
{
    // Stored with three digits but displayed with two gives three, so the last stored digit can
    // still be typed.
    return std::max(money.decimalDigits(), accountingCurrencyDisplayDecimalDigits(money.currencyCode()));
}

VipPaymentEditor::VipPaymentEditor(QWidget *over, QList<VipInvoiceBalance> invoices)
    : ModalSheet(over, QStringLiteral("تسجيل سداد"))
    , m_invoices(std::move(invoices))
{
    setObjectName(QStringLiteral("vipPaymentEditor"));
    setIcon(QStringLiteral("payments"));
    setPanelWidth(520);
    // The fields keep their height and the sheet scrolls on a short window.
    auto *scroll = new SheetScroll(this);
    scroll->setObjectName(QStringLiteral("vipPaymentScroll"));
    body()->addWidget(scroll, 1);
    QVBoxLayout *form = scroll->column();
    form->addWidget(new AppLabel(QStringLiteral("الفاتورة"), TextStyle::BodySmall, TextTone::Secondary, this));
    m_invoiceBox = new QComboBox(this);
    m_invoiceBox->setObjectName(QStringLiteral("vipPaymentInvoice"));
    // Rows are added in the order of m_invoices, so a row number is also the index that
    // selectInvoice expects.
    for (const VipInvoiceBalance &balance : std::as_const(m_invoices))
        m_invoiceBox->addItem(balance.invoice.invoiceNumber + QStringLiteral(" — ") +
                                  accountingMoneyText(balance.outstanding),
                              balance.invoice.id);
    // activated reports picks by the operator, not setCurrentIndex, so selectInvoice can move the
    // box without calling itself. Picking the same row again refills its full amount.
    connect(m_invoiceBox, qOverload<int>(&QComboBox::activated), this, [this](int i) { selectInvoice(i); });
    form->addWidget(m_invoiceBox);
    m_amount = new FormField(QStringLiteral("المبلغ"), {}, FormField::Kind::text, this);
    m_amount->setObjectName(QStringLiteral("vipPaymentAmount"));
    m_amount->setLeftToRight();
    m_amount->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Regroups the amount while it is typed. textEdited does not fire for setText, so the rewrite
    // below does not loop.
    connect(m_amount->edit(), &QLineEdit::textEdited, this, [this](const QString &text) {
        // With no invoices there is no selected balance to take the digits from.
        if (m_invoices.isEmpty())
            return;
        const QString formatted = accountingAmountEditingText(text, typingDigits(m_invoices[m_selected].outstanding));
        // Text that is already well formed is left untouched, which keeps the cursor in place; a
        // rewrite moves it to the end.
        if (formatted != text) {
            m_amount->edit()->setText(formatted);
            m_amount->edit()->setCursorPosition(int(formatted.size()));
        }
    });
    form->addWidget(m_amount);
    form->addWidget(new AppLabel(QStringLiteral("طريقة السداد"), TextStyle::BodySmall, TextTone::Secondary, this));
    m_methodBox = new QComboBox(this);
    m_methodBox->setObjectName(QStringLiteral("vipPaymentMethod"));
    // The enum value travels as the row's integer data, and submit casts it back.
    for (VipPaymentMethod method : {VipPaymentMethod::cash, VipPaymentMethod::bankTransfer,
                                    VipPaymentMethod::electronic, VipPaymentMethod::other})
        m_methodBox->addItem(vipPaymentMethodLabel(method), int(method));
    form->addWidget(m_methodBox);
    m_reference = new FormField(QStringLiteral("مرجع السداد (اختياري)"), {}, FormField::Kind::text, this);
    m_reference->setObjectName(QStringLiteral("vipPaymentReference"));
    m_reference->setLeftToRight();
    form->addWidget(m_reference);
    m_note = new FormField(QStringLiteral("ملاحظة"), {}, FormField::Kind::multiLine, this);
    form->addWidget(m_note);
    addAction(QStringLiteral("إلغاء"), ActionRole::cancel);
    m_save = addAction(QStringLiteral("حفظ السداد"), ActionRole::other);
    m_save->setObjectName(QStringLiteral("vipPaymentSave"));
    m_save->setProperty("variant", QStringLiteral("filled"));
    connect(m_save, &QPushButton::clicked, this, [this] { submit(); });
    // Comes after the invoice box and the amount field exist, because selecting writes to both. An
    // empty list makes it return without filling anything.
    selectInvoice(0);
}

// Makes one invoice current and overwrites the typed amount with its full balance, since a figure
// entered for another invoice would not apply. An index outside the list, including -1, leaves the
// former selection as it was.
void VipPaymentEditor::selectInvoice(int index)
{
    if (index < 0 || index >= m_invoices.size())
        return;
    m_selected = index;
    m_invoiceBox->setCurrentIndex(index);
    const Money &outstanding = m_invoices[index].outstanding;
    m_amount->setText(fullAmountText(outstanding, typingDigits(outstanding)));
    m_amount->setHelper(outstanding.currencyCode());
}

// Returns true after closing with a result; on refusal it returns false and the sheet stays open
// with its entries intact.
bool VipPaymentEditor::submit()
{
    if (!m_note->validate())
        return false;
    const VipInvoiceBalance &balance = m_invoices.at(m_selected);
    // Parsed at the stored digits, not the typing digits, so the number is in the same units as
    // the outstanding balance it is compared with.
    const std::optional<qint64> minor =
        accountingMinorUnitsFromText(m_amount->text(), balance.outstanding.decimalDigits());
    // The missing value is tested first because the other tests dereference it. With 12500 units
    // outstanding, 1 to 12500 pass, while 0 and 12501 are refused.
    if (!minor || *minor <= 0 || *minor > balance.outstanding.minorUnits()) {
        const QString text = QStringLiteral("أدخل مبلغًا صحيحًا لا يتجاوز المتبقي.");
        Toast::show(this, text);
        Q_EMIT noticeShown(text);
        return false;
    }
    // Must be set before finish, because run copies it when the sheet signals that it has
    // finished.
    m_result = VipPaymentInput{balance.invoice, balance.outstanding.withMinorUnits(*minor),
                               VipPaymentMethod(m_methodBox->currentData().toInt()), m_reference->text().trimmed(),
                               m_note->text().trimmed()};
    finish(accepted);
    return true;
}

QCoro::Task<std::optional<VipPaymentInput>> VipPaymentEditor::run(QWidget *over, QList<VipInvoiceBalance> invoices)
{
    auto *sheet = new VipPaymentEditor(over, std::move(invoices));
    std::optional<VipPaymentInput> result;
    // The local lives in the coroutine's frame across the wait, so the code after co_await reads
    // this copy and not the sheet.
    connect(sheet, &ModalSheet::finished, sheet, [sheet, &result](int) { result = sheet->result(); });
    const int answer = co_await ModalSheet::run(sheet);
    // A cancelled or otherwise dismissed sheet yields no payment.
    if (answer != accepted)
        co_return std::nullopt;
    co_return result;
}

} // namespace corvane
