/*
 * Builds the sheet that collects a package renewal for one customer: package, price, currency,
 * whether it is paid now and by which method, and a note. It starts from the customer's current
 * package and currency, and the package rows supply a suggested price. The chosen package and
 * currency are kept in members that the drop-downs mirror, and both the price formatting and the
 * final check read them from there. Saving turns the fields into a renewal record and closes the
 * sheet; the static coroutine returns that record and carries out no renewal itself.
 */
#include "features/vip/ui/vip_renewal_editor.h"

#include "core/presentation/display_text.h"
#include "widgets/ui/app_switch.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/sheet_scroll.h"
#include "features/accounting/accounting_amount_text.h"
#include "widgets/ui/toast.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

// Pairs of currency code and label. The code becomes the row's data and is what chooseCurrency
// receives; the label is just for reading.
QList<std::pair<QString, QString>> vipSupportedCurrencies()
{
    return {{QStringLiteral("OMR"), QStringLiteral("OMR — ريال عماني")},
            {QStringLiteral("SAR"), QStringLiteral("SAR — ريال سعودي")},
            {QStringLiteral("AED"), QStringLiteral("AED — درهم إماراتي")},
            {QStringLiteral("YER"), QStringLiteral("YER — ريال يمني")},
            {QStringLiteral("USD"), QStringLiteral("USD — دولار أمريكي")}};
}

// The package and currency are taken from the customer in the initializer list because the body
// already needs them for the selected rows, the first price and its digits.
VipRenewalEditor::VipRenewalEditor(QWidget *over, const VipCustomer &customer, QList<QVariantMap> profiles)
    : ModalSheet(over, QStringLiteral("تجديد باقة VIP"))
    , m_profiles(std::move(profiles))
    , m_profile(customer.profile)
    , m_currencyCode(customer.currencyCode)
{
    setObjectName(QStringLiteral("vipRenewalEditor"));
    setIcon(QStringLiteral("autorenew"));
    setPanelWidth(560);
    // The fields keep their height and the sheet scrolls on a short window.
    auto *scroll = new SheetScroll(this);
    scroll->setObjectName(QStringLiteral("vipRenewalScroll"));
    body()->addWidget(scroll, 1);
    QVBoxLayout *form = scroll->column();
    form->addWidget(new AppLabel(QStringLiteral("الباقة"), TextStyle::BodySmall, TextTone::Secondary, this));
    m_profileBox = new QComboBox(this);
    m_profileBox->setObjectName(QStringLiteral("vipRenewalProfile"));
    // Names are trimmed, and blanks and repeats are skipped: "gold", " gold " and "" give the
    // single entry "gold".
    QStringList names;
    for (const QVariantMap &row : std::as_const(m_profiles)) {
        const QString name = row.value(QStringLiteral("name")).toString().trimmed();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    names.sort();
    // A current package that is missing from the rows is put ahead of the sorted names, so the
    // customer's present choice can still be shown and kept.
    if (!m_profile.isEmpty() && !names.contains(m_profile))
        names.prepend(m_profile);
    // The row shows the display form but carries the plain name as data, which is what later
    // lookups and the result use.
    for (const QString &name : std::as_const(names))
        m_profileBox->addItem(displayText(name), name);
    // With no current package indexOf gives -1, so the box opens with nothing selected and submit
    // asks for a choice.
    m_profileBox->setCurrentIndex(int(names.indexOf(m_profile)));
    // activated comes from the operator's picks, so setCurrentIndex inside chooseProfile does not
    // call it again.
    connect(m_profileBox, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { chooseProfile(m_profileBox->itemData(i).toString()); });
    form->addWidget(m_profileBox);

    auto *priceRow = new QHBoxLayout;
    const int displayDigits = accountingCurrencyDisplayDecimalDigits(m_currencyCode);
    m_price = new FormField(QStringLiteral("سعر التجديد"),
                            displayDigits > 0 ? QStringLiteral("15,000.00") : QStringLiteral("15,000"),
                            FormField::Kind::text, this);
    m_price->setObjectName(QStringLiteral("vipRenewalPrice"));
    m_price->setLeftToRight();
    m_price->setText(accountingAmountEditingText(priceOf(m_profile), displayDigits, !priceOf(m_profile).isEmpty()));
    // The digits are looked up from m_currencyCode on each edit instead of capturing
    // displayDigits, because the currency can change while the sheet is open.
    connect(m_price->edit(), &QLineEdit::textEdited, this, [this](const QString &text) {
        const QString formatted =
            accountingAmountEditingText(text, accountingCurrencyDisplayDecimalDigits(m_currencyCode));
        if (formatted != text) {
            m_price->edit()->setText(formatted);
            m_price->edit()->setCursorPosition(int(formatted.size()));
        }
    });
    priceRow->addWidget(m_price, 2);
    // The currency reads like the price beside it: its label in the same type
    // and at the same distance above the drop-down, which stands as tall as
    // the price's box and level with it.
    auto *currencyColumn = new QVBoxLayout;
    // Spacing, label weight and box height are read from the price field, so that field has to be
    // built before this column.
    currencyColumn->setSpacing(m_price->layout()->spacing());
    auto *currencyLabel = new AppLabel(QStringLiteral("العملة"), TextStyle::BodySmall, TextTone::Secondary, this);
    currencyLabel->setWeight(m_price->labelWidget()->font().weight());
    currencyColumn->addWidget(currencyLabel);
    m_currencyBox = new QComboBox(this);
    m_currencyBox->setMinimumHeight(m_price->edit()->minimumHeight());
    m_currencyBox->setObjectName(QStringLiteral("vipRenewalCurrency"));
    for (const auto &[code, labelText] : vipSupportedCurrencies())
        m_currencyBox->addItem(labelText, code);
    // A customer currency that is not in the list gives -1 and an empty-looking box, while
    // m_currencyCode keeps the code; submit reads the member, not the box.
    m_currencyBox->setCurrentIndex(m_currencyBox->findData(m_currencyCode));
    connect(m_currencyBox, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { chooseCurrency(m_currencyBox->itemData(i).toString()); });
    currencyColumn->addWidget(m_currencyBox);
    // Takes up the spare height, so the label and box stay at the top of the column.
    currencyColumn->addStretch(1);
    priceRow->addLayout(currencyColumn, 1);
    form->addLayout(priceRow);

    auto *paidRow = new QHBoxLayout;
    auto *paidTexts = new QVBoxLayout;
    paidTexts->addWidget(new AppLabel(QStringLiteral("تم السداد الآن"), TextStyle::Body, TextTone::Main, this));
    auto *hint = new AppLabel(QStringLiteral("عند التفعيل ستنشأ الفاتورة وسداد كامل بنفس العملية."),
                              TextStyle::BodySmall, TextTone::Secondary, this);
    hint->setWordWrap(true);
    paidTexts->addWidget(hint);
    paidRow->addLayout(paidTexts, 1);
    m_paidSwitch = new AppSwitch(this);
    m_paidSwitch->setObjectName(QStringLiteral("vipRenewalPaid"));
    m_paidSwitch->setCheckable(true);
    paidRow->addWidget(m_paidSwitch);
    form->addLayout(paidRow);
    // The label and drop-down share one container so that the paid switch can show or hide them
    // together.
    m_methodRow = new QWidget(this);
    auto *methodColumn = new QVBoxLayout(m_methodRow);
    methodColumn->setContentsMargins(0, 0, 0, 0);
    methodColumn->addWidget(
        new AppLabel(QStringLiteral("طريقة السداد"), TextStyle::BodySmall, TextTone::Secondary, m_methodRow));
    m_methodBox = new QComboBox(m_methodRow);
    m_methodBox->setObjectName(QStringLiteral("vipRenewalMethod"));
    for (VipPaymentMethod method : {VipPaymentMethod::cash, VipPaymentMethod::bankTransfer,
                                    VipPaymentMethod::electronic, VipPaymentMethod::other})
        m_methodBox->addItem(vipPaymentMethodLabel(method), int(method));
    methodColumn->addWidget(m_methodBox);
    // Hidden from the start to match the unchecked switch, since toggled fires only on a change.
    m_methodRow->setVisible(false);
    connect(m_paidSwitch, &AppSwitch::toggled, m_methodRow, &QWidget::setVisible);
    form->addWidget(m_methodRow);
    m_note = new FormField(QStringLiteral("ملاحظة"), {}, FormField::Kind::multiLine, this);
    form->addWidget(m_note);
    auto *explain =
        new AppLabel(QStringLiteral("لن تُنشأ فاتورة إذا فشل أمر التجديد على RouterOS. في v7 يضاف User Profile "
                                    "جديد، وفي v6 يستخدم مسار التفعيل legacy الحالي."),
                     TextStyle::BodySmall, TextTone::Secondary, this);
    explain->setWordWrap(true);
    addAction(QStringLiteral("إلغاء"), ActionRole::cancel);
    m_save = addAction(QStringLiteral("تجديد وإنشاء الفاتورة"), ActionRole::other);
    m_save->setObjectName(QStringLiteral("vipRenewalSave"));
    m_save->setProperty("variant", QStringLiteral("filled"));
    connect(m_save, &QPushButton::clicked, this, [this] { submit(); });
    form->addWidget(explain);
}

// Scans the rows and stops at the first one with this name, even if its price is blank. An unknown
// package and one without a price both give an empty string, which chooseProfile treats as no
// suggestion.
QString VipRenewalEditor::priceOf(const QString &profile) const
{
    for (const QVariantMap &row : m_profiles) {
        if (row.value(QStringLiteral("name")).toString() == profile)
            return row.value(QStringLiteral("price")).toString().trimmed();
    }
    return {};
}

// Switches the package and suggests its price. A package without a price leaves the field alone,
// so a figure typed by hand or taken from the previous package remains.
void VipRenewalEditor::chooseProfile(const QString &name)
{
    m_profile = name;
    // Keeps the box in step when the method is called from code and not through a pick in the box.
    m_profileBox->setCurrentIndex(m_profileBox->findData(name));
    const QString price = priceOf(name);
    if (!price.isEmpty())
        m_price->setText(
            accountingAmountEditingText(price, accountingCurrencyDisplayDecimalDigits(m_currencyCode), true));
}

// Changes the currency and lays the price out again with that currency's display digits. The
// amount is not exchanged: no rate is applied, so the operator has to correct the figure if it
// should differ.
void VipRenewalEditor::chooseCurrency(const QString &code)
{
    m_currencyBox->setCurrentIndex(m_currencyBox->findData(code));
    // Choosing the current currency again leaves the typed price unformatted and untouched.
    if (code == m_currencyCode)
        return;
    m_currencyCode = code;
    if (!m_price->text().isEmpty())
        m_price->setText(
            accountingAmountEditingText(m_price->text(), accountingCurrencyDisplayDecimalDigits(code), true));
}

// Checks the entry and closes with the record. When something is refused it returns false, and the
// sheet stays open as it was.
bool VipRenewalEditor::submit()
{
    if (!m_note->validate())
        return false;
    // These are the currency's accounting digits, not the display digits used while typing. The
    // same count serves for parsing and for the Money built below, so units and scale agree: at
    // three digits, 15000 units mean 15.
    const int digits = accountingCurrencyDecimalDigits(m_currencyCode);
    const std::optional<qint64> minor = accountingMinorUnitsFromText(m_price->text(), digits);
    // Holds one message at most, with the package checked before the price. Zero is accepted as a
    // price, so a free renewal goes through, while unreadable text or a negative amount is
    // refused.
    QString refusal;
    if (m_profile.trimmed().isEmpty())
        refusal = QStringLiteral("اختر الباقة.");
    else if (m_currencyCode.isEmpty() || !minor || *minor < 0)
        refusal = QStringLiteral("أدخل سعر تجديد وعملة صحيحة.");
    if (!refusal.isEmpty()) {
        Toast::show(this, refusal);
        Q_EMIT noticeShown(refusal);
        return false;
    }
    // The method is read from the box even when the switch is off and the row is hidden, so it has
    // meaning only together with the paid flag before it.
    m_result = VipRenewalInput{m_profile.trimmed(), Money(*minor, m_currencyCode, digits), m_paidSwitch->isChecked(),
                               VipPaymentMethod(m_methodBox->currentData().toInt()), m_note->text().trimmed()};
    // Follows the assignment because run's handler copies the result as the sheet finishes.
    finish(accepted);
    return true;
}

// The customer is taken by value, so the coroutine owns its copy and does not depend on the
// caller's object.
QCoro::Task<std::optional<VipRenewalInput>> VipRenewalEditor::run(QWidget *over, VipCustomer customer,
                                                                  QList<QVariantMap> profiles)
{
    auto *sheet = new VipRenewalEditor(over, customer, std::move(profiles));
    std::optional<VipRenewalInput> result;
    // The sheet is also the connection's context, so the handler that refers to the local is
    // dropped along with the sheet.
    connect(sheet, &ModalSheet::finished, sheet, [sheet, &result](int) { result = sheet->result(); });
    const int answer = co_await ModalSheet::run(sheet);
    // Anything but acceptance means no renewal was requested.
    if (answer != accepted)
        co_return std::nullopt;
    co_return result;
}

} // namespace corvane
