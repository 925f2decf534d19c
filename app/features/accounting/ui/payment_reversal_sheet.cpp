#include "features/accounting/ui/payment_reversal_sheet.h"

#include "core/presentation/widgets/ui/app_text.h"
#include "core/presentation/widgets/ui/form_field.h"
#include "core/theme/app_theme.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/ui/accounting_sheet_parts.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/material_icon.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace corvane {

namespace {

const QString reasonRequired = QStringLiteral("سبب عكس السداد مطلوب.");

} // namespace

PaymentReversalSheet::PaymentReversalSheet(QWidget *over, const PaymentReversalSubject &subject)
    : ModalSheet(over)
    , m_reason(new FormField(QStringLiteral("سبب عكس السداد"),
                             QStringLiteral("مثال: سداد مكرر أو تم تسجيله على الحساب الخطأ"),
                             FormField::Kind::multiLine))
    , m_confirm(new QPushButton(QStringLiteral("تأكيد عكس السداد")))
    , m_cancel(new QPushButton(QStringLiteral("إلغاء")))
    , m_buttons(new AccountingButtonPair(m_confirm, m_cancel))
{
    setObjectName(QStringLiteral("paymentReversalSheet"));
    setPanelWidth(620);
    const QColor red = accountingDangerColor();
    auto *scroll = m_scroll = new AccountingSheetScroll(panel());
    QVBoxLayout *column = scroll->column();
    column->addWidget(new AccountingSheetHeader(QStringLiteral("undo"), red, subject.title, subject.partyName));
    column->addWidget(
        new AccountingTintedNote(red, QStringLiteral("info"),
                                 QStringLiteral("لن يتم حذف السداد الأصلي. سيُنشأ سجل عكس مستقل ويُعاد حساب "
                                                "الرصيد مع الاحتفاظ بالتاريخ المالي كاملًا.")));
    auto *details = new QWidget;
    auto *flow = new FlowLayout(details, 10, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    const auto addTile = [&](const QString &label, const QString &value, bool leftToRight) {
        auto *tile = new AccountingDetailTile(label, value, leftToRight, 2, details);
        tile->setMinimumWidth(150);
        tile->setMaximumWidth(280);
        flow->addWidget(tile);
    };
    addTile(QStringLiteral("المبلغ"), accountingMoneyText(subject.amount), true);
    addTile(QStringLiteral("طريقة السداد"), subject.methodLabel, false);
    addTile(QStringLiteral("تاريخ السداد"), accountingDateTimeText(subject.paidAt), true);
    const QString reference = subject.reference.trimmed();
    if (!reference.isEmpty())
        addTile(QStringLiteral("المرجع"), reference, true);
    column->addWidget(details);

    auto *idRow = new QHBoxLayout;
    idRow->setSpacing(8);
    auto *idLabel = new AppLabel(QStringLiteral("Payment ID"), TextStyle::BodySmall, TextTone::Secondary);
    auto *idValue = new AppLabel(leftToRightRun(subject.paymentId), TextStyle::Body, TextTone::Main);
    idValue->setObjectName(QStringLiteral("paymentId"));
    idValue->setWeight(QFont::Bold);
    idValue->setLeftToRight(true);
    idValue->setElided(true);
    idRow->addWidget(idLabel);
    idRow->addWidget(idValue, 1);
    column->addLayout(idRow);

    m_reason->setObjectName(QStringLiteral("reversalReason"));
    const int line = m_reason->textEdit()->fontMetrics().lineSpacing();
    m_reason->textEdit()->setMinimumHeight(3 * line + 16);
    m_reason->textEdit()->setMaximumHeight(5 * line + 16);
    connect(m_reason->textEdit(), &QPlainTextEdit::textChanged, this, [this] {
        if (!m_reason->error().isEmpty())
            m_reason->setError({});
    });
    column->addWidget(m_reason);
    body()->addWidget(scroll, 1);

    m_confirm->setObjectName(QStringLiteral("confirmReversal"));
    m_confirm->setProperty("variant", QStringLiteral("danger"));
    m_confirm->setIcon(materialIcon(QStringLiteral("undo"), QColor(Qt::white), 18));
    m_confirm->setCursor(Qt::PointingHandCursor);
    m_cancel->setObjectName(QStringLiteral("cancelReversal"));
    m_cancel->setProperty("variant", QStringLiteral("outlined"));
    m_cancel->setCursor(Qt::PointingHandCursor);
    connect(m_confirm, &QPushButton::clicked, this, &PaymentReversalSheet::submit);
    connect(m_cancel, &QPushButton::clicked, this, [this] { dismiss(); });
    body()->addWidget(m_buttons);
}

QString PaymentReversalSheet::detailValue(const QString &label) const
{
    const auto tiles = findChildren<AccountingDetailTile *>();
    for (const AccountingDetailTile *tile : tiles)
        if (tile->label() == label)
            return tile->value();
    return {};
}

void PaymentReversalSheet::submit()
{
    const QString reason = m_reason->text().trimmed();
    if (reason.isEmpty()) {
        m_reason->setError(reasonRequired);
        m_scroll->ensureWidgetVisible(m_reason);
        return;
    }
    Q_EMIT submitted(PaymentReversalRequest{reason});
    finish(accepted);
}

QCoro::Task<std::optional<PaymentReversalRequest>> showPaymentReversalSheet(QWidget *over,
                                                                            PaymentReversalSubject subject)
{
    if (!over)
        co_return std::nullopt;
    auto *sheet = new PaymentReversalSheet(over, subject);
    auto request = std::make_shared<std::optional<PaymentReversalRequest>>();
    QObject::connect(sheet, &PaymentReversalSheet::submitted, sheet,
                     [request](const PaymentReversalRequest &value) { *request = value; });
    const int result = co_await ModalSheet::run(sheet);
    if (result != ModalSheet::accepted)
        co_return std::nullopt;
    co_return *request;
}

} // namespace corvane
