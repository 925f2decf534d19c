#include "features/accounting/ui/voucher_sale_reversal_sheet.h"

#include "core/presentation/widgets/ui/app_text.h"
#include "core/presentation/widgets/ui/form_field.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/ui/accounting_sheet_parts.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/material_icon.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace corvane {

namespace {

void addIdRow(QVBoxLayout *column, const QString &label, const QString &value)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new AppLabel(label, TextStyle::BodySmall, TextTone::Secondary));
    auto *text = new AppLabel(leftToRightRun(value), TextStyle::Body, TextTone::Main);
    text->setWeight(QFont::Bold);
    text->setElided(true);
    row->addWidget(text, 1);
    column->addLayout(row);
}

} // namespace

VoucherSaleReversalSheet::VoucherSaleReversalSheet(QWidget *over, const VoucherSale &sale, const QString &pointName)
    : ModalSheet(over)
    , m_reason(new FormField(QStringLiteral("سبب عكس بيع الكرت"),
                             QStringLiteral("مثال: تم احتساب البيع بالخطأ أو يحتاج الكرت إلى تصحيح مالي"),
                             FormField::Kind::multiLine))
    , m_confirm(new QPushButton(QStringLiteral("تأكيد عكس البيع")))
    , m_cancel(new QPushButton(QStringLiteral("إلغاء")))
{
    setObjectName(QStringLiteral("voucherSaleReversalSheet"));
    setPanelWidth(680);
    const QColor red = accountingDangerColor();
    m_scroll = new AccountingSheetScroll(panel());
    QVBoxLayout *column = m_scroll->column();
    column->addWidget(
        new AccountingSheetHeader(QStringLiteral("undo"), red, QStringLiteral("عكس بيع الكرت"), pointName));
    column->addWidget(new AccountingTintedNote(
        red, QStringLiteral("info"),
        QStringLiteral("لن يُحذف سجل البيع الأصلي. سيُنشأ سجل عكس مستقل ويُستبعد البيع من الإجماليات المالية. إعادة الكرت "
                       "للمخزون خطوة منفصلة لا تتم إلا بعد تحقق RouterOS من عدم وجود استخدام يمنع الاسترجاع.")));
    auto *details = new QWidget;
    auto *flow = new FlowLayout(details, 10, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    const auto tile = [&](const QString &label, const QString &value, bool leftToRight) {
        auto *t = new AccountingDetailTile(label, value, leftToRight, 2, details);
        t->setMinimumWidth(150);
        t->setMaximumWidth(280);
        flow->addWidget(t);
    };
    tile(QStringLiteral("اسم المستخدم"), sale.username, true);
    tile(QStringLiteral("الباقة"), sale.profileName, false);
    tile(QStringLiteral("تاريخ البيع"), accountingDateTimeText(sale.soldAt.toDateTime()), true);
    tile(QStringLiteral("إجمالي البيع"), accountingMoneyText(sale.grossAmount), true);
    tile(QStringLiteral("العمولة"), accountingMoneyText(sale.commissionAmount), true);
    tile(QStringLiteral("صافي الشبكة"), accountingMoneyText(sale.networkNetAmount), true);
    column->addWidget(details);
    addIdRow(column, QStringLiteral("Sale ID"), sale.id);
    addIdRow(column, QStringLiteral("Voucher ID"), sale.voucherId);
    m_reason->setObjectName(QStringLiteral("reversalReason"));
    const int line = m_reason->textEdit()->fontMetrics().lineSpacing();
    m_reason->textEdit()->setMinimumHeight(3 * line + 16);
    m_reason->textEdit()->setMaximumHeight(5 * line + 16);
    connect(m_reason->textEdit(), &QPlainTextEdit::textChanged, this, [this] {
        if (!m_reason->error().isEmpty())
            m_reason->setError({});
    });
    column->addWidget(m_reason);
    body()->addWidget(m_scroll, 1);
    m_confirm->setObjectName(QStringLiteral("confirmReversal"));
    m_confirm->setProperty("variant", QStringLiteral("danger"));
    m_confirm->setIcon(materialIcon(QStringLiteral("undo"), QColor(Qt::white), 18));
    connect(m_confirm, &QPushButton::clicked, this, &VoucherSaleReversalSheet::submit);
    connect(m_cancel, &QPushButton::clicked, this, [this] { dismiss(); });
    body()->addWidget(new AccountingButtonPair(m_confirm, m_cancel));
}

void VoucherSaleReversalSheet::submit()
{
    const QString reason = m_reason->text().trimmed();
    if (reason.isEmpty()) {
        m_reason->setError(QStringLiteral("سبب عكس بيع الكرت مطلوب."));
        m_scroll->ensureWidgetVisible(m_reason);
        return;
    }
    Q_EMIT submitted(VoucherSaleReversalRequest{reason});
    finish(accepted);
}

QCoro::Task<std::optional<VoucherSaleReversalRequest>> showVoucherSaleReversalSheet(QWidget *over, VoucherSale sale,
                                                                                    QString pointName)
{
    if (!over)
        co_return std::nullopt;
    auto *sheet = new VoucherSaleReversalSheet(over, sale, pointName);
    auto request = std::make_shared<std::optional<VoucherSaleReversalRequest>>();
    QObject::connect(sheet, &VoucherSaleReversalSheet::submitted, sheet,
                     [request](const VoucherSaleReversalRequest &value) { *request = value; });
    if (co_await ModalSheet::run(sheet) != ModalSheet::accepted)
        co_return std::nullopt;
    co_return *request;
}

} // namespace corvane
