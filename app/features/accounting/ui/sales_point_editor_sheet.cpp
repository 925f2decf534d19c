/*
 * Edits an existing sales point or collects a new one in the same sheet; whether a point was
 * passed in decides the titles, the initial values and whether the enabled switch exists.
 * Commission is shown as a percentage but handled in basis points, so it is turned into text when
 * the sheet opens and parsed back in submit(). submit() emits the result before finishing as
 * accepted, and showSalesPointEditorSheet() relies on that to return it. Nothing is stored here.
 */
#include "features/accounting/ui/sales_point_editor_sheet.h"

#include "core/theme/app_theme.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/ui/accounting_sheet_parts.h"
#include "widgets/ui/app_switch.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/material_icon.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace corvane {

namespace {

// Code first, label second. The constructor works on a copy, so adding a point's own code there
// never changes this list.
const QList<std::pair<QString, QString>> currencies = {
    {QStringLiteral("AED"), QStringLiteral("AED — درهم إماراتي")},
    {QStringLiteral("OMR"), QStringLiteral("OMR — ريال عماني")},
    {QStringLiteral("SAR"), QStringLiteral("SAR — ريال سعودي")},
    {QStringLiteral("USD"), QStringLiteral("USD — دولار أمريكي")},
    {QStringLiteral("YER"), QStringLiteral("YER — ريال يمني")},
};

} // namespace

// Writes basis points (100 to one percent) with no more decimals than needed: 500 gives "5", 250
// gives "2.5" and 1225 gives "12.25". The division by 100.0 matters in the last two cases, as
// integer division would drop the fraction.
QString SalesPointEditorSheet::commissionInputText(int basisPoints)
{
    if (basisPoints % 100 == 0)
        return QString::number(basisPoints / 100);
    if (basisPoints % 10 == 0)
        return QString::number(basisPoints / 100.0, 'f', 1);
    return QString::number(basisPoints / 100.0, 'f', 2);
}

// `point` is copied into m_point because submit() needs its digit count later. The enabled switch
// is created only when a point is given, and submit() allows for its absence.
SalesPointEditorSheet::SalesPointEditorSheet(QWidget *over, const std::optional<SalesPoint> &point)
    : ModalSheet(over)
    , m_point(point)
    , m_name(new FormField(QStringLiteral("اسم نقطة البيع")))
    , m_phone(new FormField(QStringLiteral("الهاتف / واتساب")))
    , m_location(new FormField(QStringLiteral("الموقع")))
    , m_currency(new QComboBox)
    , m_commission(new FormField(QStringLiteral("عمولة نقطة البيع %")))
    , m_notes(new FormField(QStringLiteral("ملاحظات"), {}, FormField::Kind::multiLine))
{
    setObjectName(QStringLiteral("salesPointEditorSheet"));
    setPanelWidth(640);
    auto *scroll = new AccountingSheetScroll(panel());
    QVBoxLayout *column = scroll->column();
    auto *header =
        new AccountingSheetHeader(QStringLiteral("storefront"), QColor::fromRgba(0xFF22C55E),
                                  point ? QStringLiteral("تعديل نقطة البيع") : QStringLiteral("إضافة نقطة بيع"),
                                  QStringLiteral("الاسم والتواصل والعمولة الافتراضية للدفعات القادمة."));
    column->addWidget(header);
    m_name->setObjectName(QStringLiteral("pointName"));
    m_phone->setObjectName(QStringLiteral("pointPhone"));
    m_phone->setLeftToRight(true);
    m_location->setObjectName(QStringLiteral("pointLocation"));
    m_commission->setObjectName(QStringLiteral("pointCommission"));
    m_commission->setLeftToRight(true);
    m_notes->setObjectName(QStringLiteral("pointNotes"));
    // The notes box is sized from its own font, between two and four lines plus 16 for the space
    // around them: with a line spacing of 20 that is 56 to 96.
    const int line = m_notes->textEdit()->fontMetrics().lineSpacing();
    m_notes->textEdit()->setMinimumHeight(2 * line + 16);
    m_notes->textEdit()->setMaximumHeight(4 * line + 16);
    column->addWidget(m_name);
    column->addWidget(m_phone);
    column->addWidget(m_location);

    // Currency and commission side by side on a wide sheet.
    auto *pair = new QWidget;
    // The direction is chosen once, from the panel's width at this moment, so setPanelWidth() has
    // to come first.
    auto *pairRow = new QBoxLayout(panel()->width() >= 620 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, pair);
    pairRow->setContentsMargins(0, 0, 0, 0);
    pairRow->setSpacing(12);
    auto *currencyColumn = new QVBoxLayout;
    currencyColumn->setSpacing(6);
    currencyColumn->addWidget(new AppLabel(QStringLiteral("العملة"), TextStyle::Label, TextTone::Main));
    m_currency->setObjectName(QStringLiteral("pointCurrency"));
    m_currency->setMinimumHeight(40);
    currencyColumn->addWidget(m_currency);
    // Keeps the currency box directly under its caption when the commission field beside it is
    // taller.
    currencyColumn->addStretch(1);
    pairRow->addLayout(currencyColumn, 1);
    pairRow->addWidget(m_commission, 1);
    column->addWidget(pair);
    column->addWidget(m_notes);

    // A new point starts with OMR and a commission of 0; an existing one replaces both with its
    // own values.
    QString code = QStringLiteral("OMR");
    if (point) {
        m_name->setText(point->name);
        m_phone->setText(point->phone);
        m_location->setText(point->location);
        m_notes->setText(point->notes);
        code = point->currencyCode;
    }
    m_commission->setText(commissionInputText(point ? point->defaultCommissionBasisPoints : 0));
    // The five codes, and a point's own older code so it stays selectable.
    QList<std::pair<QString, QString>> choices = currencies;
    bool known = false;
    for (const auto &choice : std::as_const(choices))
        known = known || choice.first == code;
    // A code outside the list serves as its own label, having no other. It is appended before the
    // sort, so it lands in alphabetical place: KWD would stand between AED and OMR.
    if (!known)
        choices.append({code, code});
    std::sort(choices.begin(), choices.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[value, label] : std::as_const(choices))
        m_currency->addItem(label, value);
    // The lookup finds an entry because the code was either in the list already or has just been
    // added. It goes by the stored code, so the sort does not affect it.
    m_currency->setCurrentIndex(m_currency->findData(code));

    if (point) {
        auto *switchRow = new QHBoxLayout;
        switchRow->setSpacing(12);
        auto *mark = new QLabel;
        auto *texts = new QVBoxLayout;
        texts->addWidget(new AppLabel(QStringLiteral("نقطة البيع مفعلة"), TextStyle::Body, TextTone::Main));
        auto *hint = new AppLabel(QStringLiteral("إيقافها يخفيها من الاختيارات الجديدة دون حذف سجلها."),
                                  TextStyle::BodySmall, TextTone::Secondary);
        hint->setWordWrap(true);
        texts->addWidget(hint);
        m_enabled = new AppSwitch;
        m_enabled->setObjectName(QStringLiteral("pointEnabled"));
        m_enabled->setChecked(point->enabled);
        const auto paintMark = [mark](bool on) {
            mark->setPixmap(materialIcon(on ? QStringLiteral("check_circle") : QStringLiteral("pause_circle"),
                                         QColor::fromRgba(on ? 0xFF22C55E : 0xFFF59E0B), 24)
                                .pixmap(24, 24));
        };
        // Painted once by hand, because the switch got its state before the connection below
        // existed. Later changes arrive through the signal, with `mark` as context so the
        // connection ends with the label.
        paintMark(point->enabled);
        connect(m_enabled, &AppSwitch::toggled, mark, paintMark);
        switchRow->addWidget(mark, 0, Qt::AlignTop);
        switchRow->addLayout(texts, 1);
        switchRow->addWidget(m_enabled, 0, Qt::AlignVCenter);
        column->addLayout(switchRow);
    }
    body()->addWidget(scroll, 1);

    addAction(QStringLiteral("إلغاء"), ActionRole::cancel)
        ->setIcon(materialIcon(QStringLiteral("close"), AppTheme::current().mainText, 18));
    m_submit = addAction(point ? QStringLiteral("حفظ التعديل") : QStringLiteral("إضافة النقطة"), ActionRole::other);
    m_submit->setObjectName(QStringLiteral("submitPoint"));
    m_submit->setProperty("variant", QStringLiteral("filled"));
    m_submit->setDefault(true);
    m_submit->setIcon(materialIcon(QStringLiteral("save"), AppTheme::current().onPrimaryText, 18));
    connect(m_submit, &QPushButton::clicked, this, &SalesPointEditorSheet::submit);

    // Only the name and the commission get a validator here; phone, location and notes may stay
    // empty.
    m_name->setValidator([](const QString &text) -> std::optional<QString> {
        if (text.trimmed().isEmpty())
            return QStringLiteral("أدخل اسم نقطة البيع.");
        return std::nullopt;
    });
    // Uses the same parser as submit(), so text that passes here can also be converted there.
    m_commission->setValidator([](const QString &text) -> std::optional<QString> {
        if (!commissionBasisPointsFromText(text))
            return QStringLiteral("اكتب نسبة من 0 إلى 100.");
        return std::nullopt;
    });
}

// Gathers the fields into one result once they pass validation. Texts are trimmed here, so spaces
// around them do not reach the receiver.
void SalesPointEditorSheet::submit()
{
    if (!validateAll({m_name, m_commission, m_notes}))
        return;
    // Parsed again because the validator yields only a message, not the number. The check below
    // keeps an empty value from being read.
    const std::optional<int> basisPoints = commissionBasisPointsFromText(m_commission->text());
    if (!basisPoints)
        return;
    SalesPointEditorResult result;
    result.name = m_name->text().trimmed();
    result.phone = m_phone->text().trimmed();
    result.location = m_location->text().trimmed();
    result.notes = m_notes->text().trimmed();
    // No switch means a new point, which starts out enabled.
    result.enabled = m_enabled ? m_enabled->isChecked() : true;
    result.defaultCommissionBasisPoints = *basisPoints;
    result.currencyCode = m_currency->currentData().toString();
    // The digit count is worked out from the currency chosen now, which may differ from the
    // point's earlier one. The point's own count goes along as the second argument, or 2 for a new
    // point.
    result.decimalDigits = accountingCurrencyDecimalDigits(result.currencyCode, m_point ? m_point->decimalDigits : 2);
    // Comes before finish(), so the waiting coroutine has its result by the time the sheet closes.
    Q_EMIT submitted(result);
    finish(accepted);
}

// An empty `point` opens the sheet for adding, a filled one for editing. The result is empty when
// `over` is null or the sheet was not accepted.
QCoro::Task<std::optional<SalesPointEditorResult>> showSalesPointEditorSheet(QWidget *over,
                                                                             std::optional<SalesPoint> point)
{
    if (!over)
        co_return std::nullopt;
    auto *sheet = new SalesPointEditorSheet(over, point);
    // Both the coroutine and the connection own this storage, so the slot never writes into a
    // finished coroutine's frame.
    auto result = std::make_shared<std::optional<SalesPointEditorResult>>();
    QObject::connect(sheet, &SalesPointEditorSheet::submitted, sheet,
                     [result](const SalesPointEditorResult &value) { *result = value; });
    if (co_await ModalSheet::run(sheet) != ModalSheet::accepted)
        co_return std::nullopt;
    co_return *result;
}

} // namespace corvane
