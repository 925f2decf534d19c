/*
 * Shows a form for one network expense and hands the entry back without storing it. The
 * constructor builds the fields, an inline date picker and the checks; currencyChanged() and
 * showRateReading() keep the exchange rate field in step with the currency and the typed text.
 * submit() checks everything, emits submitted() and only then finishes the sheet as accepted.
 * showNetworkExpenseSheet() depends on that order: it stores the emitted value and returns it once
 * the sheet reports acceptance.
 */
#include "features/accounting/ui/network_expense_sheet.h"

#include "core/theme/app_theme.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/exchange_rate_text.h"
#include "features/accounting/ui/accounting_screen.h"
#include "features/accounting/ui/accounting_sheet_parts.h"
#include "widgets/ui/app_switch.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/material_icon.h"
#include "widgets/ui/notice.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace corvane {

namespace {

// Puts a caption above a control that has none of its own, here the two combo boxes. The layout
// makes the caption and `field` children of the new box, and the box gets its own parent when the
// caller adds it to a layout.
QWidget *labelledBox(const QString &label, QWidget *field)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new AppLabel(label, TextStyle::Label, TextTone::Main));
    field->setMinimumHeight(40);
    column->addWidget(field);
    return box;
}

} // namespace

// The calendar and the confirm button are created as children of m_datePanel, so the class has to
// declare m_datePanel before them: members are initialised in the order of declaration, not in the
// order of this list.
NetworkExpenseSheet::NetworkExpenseSheet(QWidget *over)
    : ModalSheet(over)
    , m_title(new FormField(QStringLiteral("اسم المصروف"), QStringLiteral("Starlink أو صيانة الراوتر")))
    , m_rate(new FormField(QStringLiteral("سعر شراء 1 دولار بالريال اليمني (YER / USD)"), QStringLiteral("مثال: 1500")))
    , m_payee(new FormField(QStringLiteral("المستفيد / الجهة"), QStringLiteral("Starlink أو اسم الشخص")))
    , m_reason(new FormField(QStringLiteral("سبب الصرف")))
    , m_amount(new FormField(QStringLiteral("المبلغ")))
    , m_currency(new QComboBox)
    , m_dateButton(new QPushButton)
    , m_datePanel(new QWidget)
    , m_calendar(new QCalendarWidget(m_datePanel))
    , m_confirmDate(new QPushButton(QStringLiteral("تأكيد التاريخ"), m_datePanel))
    , m_category(new QComboBox)
    , m_monthly(new AppSwitch)
    , m_note(new FormField(QStringLiteral("ملاحظة (اختياري)")))
    , m_notice(new Notice)
{
    setObjectName(QStringLiteral("networkExpenseSheet"));
    setPanelWidth(620);
    auto *scroll = new AccountingSheetScroll(panel());
    QVBoxLayout *column = scroll->column();
    column->addWidget(new AccountingSheetHeader(QStringLiteral("receipt_long"), QColor::fromRgba(0xFFF59E0B),
                                                QStringLiteral("إضافة مصروف شبكة"), QString()));
    m_title->setObjectName(QStringLiteral("expenseTitle"));
    m_rate->setObjectName(QStringLiteral("expenseRate"));
    m_rate->setLeftToRight(true);
    m_payee->setObjectName(QStringLiteral("expensePayee"));
    m_reason->setObjectName(QStringLiteral("expenseReason"));
    m_amount->setObjectName(QStringLiteral("expenseAmount"));
    m_amount->setLeftToRight(true);
    m_note->setObjectName(QStringLiteral("expenseNote"));
    column->addWidget(m_title);
    column->addWidget(m_rate);
    column->addWidget(m_payee);
    column->addWidget(m_reason);
    // The amount and its currency side by side while the sheet is wide; one
    // under the other on a narrow window, where side by side both are cramped.
    auto *pair = new AccountingReflowRow(500, 12);
    pair->setObjectName(QStringLiteral("amountRow"));
    pair->addItem(m_amount, 1, true);
    m_currency->setObjectName(QStringLiteral("expenseCurrency"));
    // The code is stored as the item's data and the label is only shown. currencyChanged() and
    // submit() read the data, so labels can be reworded freely while the codes cannot.
    const QList<std::pair<QString, QString>> currencies = {
        {QStringLiteral("OMR"), QStringLiteral("OMR — ريال عماني")},
        {QStringLiteral("SAR"), QStringLiteral("SAR — ريال سعودي")},
        {QStringLiteral("AED"), QStringLiteral("AED — درهم إماراتي")},
        {QStringLiteral("YER"), QStringLiteral("YER — ريال يمني")},
        {QStringLiteral("USD"), QStringLiteral("USD — دولار أمريكي")},
    };
    for (const auto &[code, label] : currencies)
        m_currency->addItem(label, code);
    m_currency->setCurrentIndex(m_currency->findData(QStringLiteral("YER")));
    pair->addItem(labelledBox(QStringLiteral("العملة"), m_currency), 1, true);
    column->addWidget(pair);
    m_dateButton->setObjectName(QStringLiteral("expenseDate"));
    m_dateButton->setIcon(materialIcon(QStringLiteral("calendar_month"), AppTheme::current().mainText, 18));
    column->addWidget(m_dateButton, 0, Qt::AlignLeading);
    // The picker opens inside the sheet under its button: a click picks a day,
    // "تأكيد التاريخ" (or a double-click, or Enter) takes it, "إلغاء" keeps the
    // date as it was.
    m_datePanel->setObjectName(QStringLiteral("expenseDatePicker"));
    auto *pickerColumn = new QVBoxLayout(m_datePanel);
    pickerColumn->setContentsMargins(0, 0, 0, 0);
    // Limits the days that can be picked, both ends included. setExpenseDate() itself checks no
    // range.
    m_calendar->setMinimumDate(QDate(2020, 1, 1));
    m_calendar->setMaximumDate(QDate(2100, 1, 1));
    m_calendar->setGridVisible(false);
    pickerColumn->addWidget(m_calendar);
    auto *pickerButtons = new QHBoxLayout;
    m_confirmDate->setObjectName(QStringLiteral("confirmExpenseDate"));
    m_confirmDate->setProperty("variant", QStringLiteral("filled"));
    m_confirmDate->setIcon(materialIcon(QStringLiteral("check"), AppTheme::current().onPrimaryText, 18));
    auto *cancelDate = new QPushButton(QStringLiteral("إلغاء"), m_datePanel);
    cancelDate->setObjectName(QStringLiteral("cancelExpenseDate"));
    pickerButtons->addWidget(m_confirmDate);
    pickerButtons->addWidget(cancelDate);
    pickerButtons->addStretch(1);
    pickerColumn->addLayout(pickerButtons);
    // Hidden explicitly, so that showing the sheet does not show the panel along with it.
    m_datePanel->hide();
    column->addWidget(m_datePanel);
    // The button works as a toggle. Clicking it while the picker is open closes it and leaves
    // m_date alone, just as cancelling does.
    connect(m_dateButton, &QPushButton::clicked, this, [this, scroll] {
        if (m_datePanel->isVisible()) {
            m_datePanel->hide();
            return;
        }
        // Each opening starts from the date in force, so a day that was clicked but never
        // confirmed last time is not still selected.
        m_calendar->setSelectedDate(m_date.date());
        m_datePanel->show();
        m_calendar->setFocus();
        // The month opens whole, its days and buttons in view.
        revealWhenLaidOut(scroll, m_datePanel);
    });
    // Closing the picker gives the focus back to its button: the panel took
    // it, and left to itself it would pass on to the next field (the category).
    const auto closePicker = [this] {
        // The focus moves before the panel is hidden, because hiding the focused widget is what
        // makes Qt pass the focus on.
        m_dateButton->setFocus(Qt::OtherFocusReason);
        m_datePanel->hide();
    };
    const auto confirm = [this, closePicker] {
        // A confirmed day is stored at midnight, whereas the initial date carries the time at
        // which the sheet was opened.
        setExpenseDate(QDateTime(m_calendar->selectedDate(), QTime(0, 0)));
        closePicker();
    };
    connect(m_confirmDate, &QPushButton::clicked, this, confirm);
    connect(m_calendar, &QCalendarWidget::activated, this, confirm);
    connect(cancelDate, &QPushButton::clicked, this, closePicker);
    // Escape closes the open picker as its "إلغاء" does, before the sheet.
    setInnerClose([this, closePicker] {
        // The result tells whether there was an open picker to close: true when this call closed
        // it, false when there was nothing to do here.
        if (!m_datePanel->isVisible())
            return false;
        closePicker();
        return true;
    });
    m_category->setObjectName(QStringLiteral("expenseCategory"));
    // The enum value travels as an int in the item's data, and submit() casts it back. A new
    // category has to be added here to be selectable.
    const QList<std::pair<NetworkExpenseCategory, QString>> categories = {
        {NetworkExpenseCategory::internet, QStringLiteral("إنترنت وخدمات")},
        {NetworkExpenseCategory::equipment, QStringLiteral("أجهزة ومعدات")},
        {NetworkExpenseCategory::maintenance, QStringLiteral("صيانة")},
        {NetworkExpenseCategory::salaries, QStringLiteral("رواتب ومكافآت")},
        {NetworkExpenseCategory::other, QStringLiteral("أخرى")},
    };
    for (const auto &[value, label] : categories)
        m_category->addItem(label, int(value));
    m_category->setCurrentIndex(m_category->findData(int(NetworkExpenseCategory::other)));
    column->addWidget(labelledBox(QStringLiteral("التصنيف"), m_category));
    auto *monthlyRow = new QHBoxLayout;
    auto *monthlyTexts = new QVBoxLayout;
    monthlyTexts->addWidget(new AppLabel(QStringLiteral("مصروف شهري متكرر"), TextStyle::Body, TextTone::Main));
    monthlyTexts->addWidget(
        new AppLabel(QStringLiteral("مثل فاتورة Starlink الشهرية"), TextStyle::BodySmall, TextTone::Secondary));
    monthlyRow->addLayout(monthlyTexts, 1);
    m_monthly->setObjectName(QStringLiteral("expenseMonthly"));
    monthlyRow->addWidget(m_monthly);
    column->addLayout(monthlyRow);
    column->addWidget(m_note);
    m_notice->setObjectName(QStringLiteral("expenseNotice"));
    column->addWidget(m_notice);
    body()->addWidget(scroll, 1);
    m_cancel = addAction(QStringLiteral("إلغاء"), ActionRole::cancel);
    m_cancel->setObjectName(QStringLiteral("cancelExpense"));
    m_cancel->setIcon(materialIcon(QStringLiteral("close"), AppTheme::current().mainText, 18));
    m_save = addAction(QStringLiteral("حفظ المصروف"), ActionRole::other);
    m_save->setObjectName(QStringLiteral("saveExpense"));
    m_save->setProperty("variant", QStringLiteral("filled"));
    m_save->setDefault(true);
    m_save->setIcon(materialIcon(QStringLiteral("save"), AppTheme::current().onPrimaryText, 18));
    // The click leads to submit(), which calls finish() itself, and only after every check has
    // passed.
    connect(m_save, &QPushButton::clicked, this, &NetworkExpenseSheet::submit);

    // Title, payee and reason are required, and text made only of spaces counts as empty. Amount
    // and rate get no validator here; submit() checks them and reports through the notice, since
    // how they are read depends on the currency.
    m_title->setValidator([](const QString &text) -> std::optional<QString> {
        if (text.trimmed().isEmpty())
            return QStringLiteral("أدخل اسم المصروف.");
        return std::nullopt;
    });
    m_payee->setValidator([](const QString &text) -> std::optional<QString> {
        if (text.trimmed().isEmpty())
            return QStringLiteral("أدخل اسم المستفيد.");
        return std::nullopt;
    });
    m_reason->setValidator([](const QString &text) -> std::optional<QString> {
        if (text.trimmed().isEmpty())
            return QStringLiteral("أدخل سبب الصرف.");
        return std::nullopt;
    });
    // Connected after the default currency was selected, so that first selection does not reach
    // the slot. The direct call to currencyChanged() below sets the rate field's visibility for
    // the opening state.
    connect(m_currency, &QComboBox::currentIndexChanged, this, &NetworkExpenseSheet::currencyChanged);
    connect(m_rate, &FormField::textEdited, this, &NetworkExpenseSheet::showRateReading);
    // textChanged also fires when the text is set by code, not only when it is typed. Two calls
    // for one keystroke do no harm, because the reading is worked out from the current text alone.
    if (m_rate->edit())
        connect(m_rate->edit(), &QLineEdit::textChanged, this, &NetworkExpenseSheet::showRateReading);
    // Has to come before the edited check is installed, since that check captures m_date as the
    // value to compare with.
    setExpenseDate(QDateTime::currentDateTime());
    currencyChanged();
    // The date is kept beside its button, not in a field.
    setEditedCheck([this, opened = m_date] { return fieldsEdited() || m_date != opened; });
}

QString NetworkExpenseSheet::noticeText() const
{
    return m_notice->message();
}

// Sets the date and the button's text together, so that the button shows the date submit() will
// send; changing m_date directly would leave the old text standing. The date is wrapped as a
// left-to-right run because it follows Arabic text.
void NetworkExpenseSheet::setExpenseDate(const QDateTime &date)
{
    m_date = date;
    m_dateButton->setText(QStringLiteral("تاريخ المصروف: ") + leftToRightRun(accountingDateText(date)));
}

void NetworkExpenseSheet::currencyChanged()
{
    // The typed rate stays while hidden; it is read only for USD.
    m_rate->setVisible(m_currency->currentData().toString() == QLatin1String("USD"));
}

// Uses the same parser as submit(), so a rate that reads well here is also accepted on saving. An
// empty field clears the helper instead of complaining before anything is typed, and unreadable
// text is reported at once.
void NetworkExpenseSheet::showRateReading()
{
    // What will be stored, shown while typing, so "1,500" is seen as 1500 before saving.
    const QString text = m_rate->text();
    if (text.trimmed().isEmpty()) {
        m_rate->setHelper({});
        return;
    }
    const std::optional<ExactDecimal> rate = exchangeRateFromText(text);
    m_rate->setHelper(rate ? QStringLiteral("سيُحفظ: 1 USD = ") + leftToRightRun(exchangeRateText(*rate) + " YER")
                           : QStringLiteral("لا يمكن قراءة السعر."));
}

// The checks run in order and the first failure ends the attempt: required texts, then the amount,
// then the rate for USD. Nothing is emitted until all have passed.
void NetworkExpenseSheet::submit()
{
    // Clears the message of an earlier attempt first, so it cannot linger after its cause was
    // corrected or stand beside a field's own error.
    m_notice->setMessage({});
    if (!validateAll({m_title, m_payee, m_reason}))
        return;
    const QString code = m_currency->currentData().toString();
    // The same digit count is used to read the amount and to build the Money below. With two
    // digits 12.50 is 1250 minor units; a different count in one of the two places would shift the
    // amount by a power of ten.
    const int digits = accountingCurrencyDecimalDigits(code);
    const std::optional<qint64> minor = accountingMinorUnitsFromText(m_amount->text(), digits);
    // Unreadable text and amounts of zero or less get the same message. The empty case is tested
    // first, so the value is never read when there is none.
    if (!minor || *minor <= 0) {
        m_notice->setMessage(QStringLiteral("أدخل مبلغًا صحيحًا أكبر من صفر."), Notice::Kind::error);
        return;
    }
    // Filled only for USD. For other currencies it stays empty, even if a rate was typed before
    // the currency was switched.
    std::optional<ExactDecimal> rate;
    if (code == QLatin1String("USD")) {
        rate = exchangeRateFromText(m_rate->text());
        if (!rate) {
            m_notice->setMessage(QStringLiteral("أدخل سعر شراء الدولار بالريال اليمني."), Notice::Kind::error);
            return;
        }
    }
    NetworkExpenseInput input{
        .amount = Money(*minor, code, digits),
        .category = NetworkExpenseCategory(m_category->currentData().toInt()),
        .exchangeRateToYer = rate,
        .expenseDate = Timestamp::fromDateTime(m_date),
        .note = m_note->text().trimmed(),
        .payee = m_payee->text().trimmed(),
        .reason = m_reason->text().trimmed(),
        .recurrence = m_monthly->isChecked() ? NetworkExpenseRecurrence::monthly : NetworkExpenseRecurrence::none,
        .title = m_title->text().trimmed(),
    };
    // Emitted before finish(), so a listener already has the value when the sheet closes as
    // accepted.
    Q_EMIT submitted(input);
    finish(accepted);
}

// Opens the sheet and waits for it. The result is empty when `over` is null or the sheet ends in
// any way but accepted.
QCoro::Task<std::optional<NetworkExpenseInput>> showNetworkExpenseSheet(QWidget *over)
{
    if (!over)
        co_return std::nullopt;
    auto *sheet = new NetworkExpenseSheet(over);
    // Shared between this coroutine and the connection below, so the storage lasts as long as
    // either of them still needs it.
    auto input = std::make_shared<std::optional<NetworkExpenseInput>>();
    QObject::connect(sheet, &NetworkExpenseSheet::submitted, sheet,
                     [input](const NetworkExpenseInput &value) { *input = value; });
    if (co_await ModalSheet::run(sheet) != ModalSheet::accepted)
        co_return std::nullopt;
    // Holds a value here, because submit() emits the input before it finishes the sheet as
    // accepted.
    co_return *input;
}

} // namespace corvane
