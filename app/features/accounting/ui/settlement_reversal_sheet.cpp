#include "features/accounting/ui/settlement_reversal_sheet.h"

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

SettlementReversalSheet::SettlementReversalSheet(QWidget *over, const QString &pointName,
                                                 const SalesPointSettlement &settlement)
    : ModalSheet(over)
    , m_reason(new FormField(QStringLiteral("سبب عكس التسوية"),
                             QStringLiteral("مثال: تم إقفال الدورة بالخطأ أو تحتاج إعادة احتسابها"),
                             FormField::Kind::multiLine))
    , m_confirm(new QPushButton(QStringLiteral("تأكيد عكس التسوية")))
    , m_cancel(new QPushButton(QStringLiteral("إلغاء")))
    , m_buttons(new AccountingButtonPair(m_confirm, m_cancel))
{
    setObjectName(QStringLiteral("settlementReversalSheet"));
    setPanelWidth(680);
    const QColor red = accountingDangerColor();
    m_scroll = new AccountingSheetScroll(panel());
    QVBoxLayout *column = m_scroll->column();
    column->addWidget(
        new AccountingSheetHeader(QStringLiteral("undo"), red, QStringLiteral("عكس تسوية نقطة البيع"), pointName));
    column->addWidget(new AccountingTintedNote(
        red, QStringLiteral("info"),
        QStringLiteral("لن تُحذف التسوية الأصلية. سيُنشأ سجل عكس مستقل، وستعود مبيعات هذه الدورة إلى الحساب الجاري "
                       "ويعاد احتساب المخزون والرصيد من آخر تسوية فعالة سابقة.")));
    auto *details = new QWidget;
    auto *flow = new FlowLayout(details, 12, 12);
    flow->setContentsMargins(0, 0, 0, 0);
    const auto addTile = [&](const QString &label, const QString &value) {
        auto *tile = new AccountingDetailTile(label, value, true, 3, details);
        tile->setMinimumWidth(150);
        tile->setMaximumWidth(300);
        flow->addWidget(tile);
    };
    addTile(QStringLiteral("الفترة"), accountingDateTimeText(settlement.periodStart.toDateTime()) +
                                          QStringLiteral(" -> ") +
                                          accountingDateTimeText(settlement.periodEnd.toDateTime()));
    addTile(QStringLiteral("عدد المبيعات"), QString::number(settlement.saleIds.size()));
    addTile(QStringLiteral("إجمالي المبيعات"), accountingMoneyText(settlement.grossSales));
    addTile(QStringLiteral("عمولة نقطة البيع"), accountingMoneyText(settlement.commissionAmount));
    addTile(QStringLiteral("صافي مستحق الشبكة"), accountingMoneyText(settlement.networkNetDue));
    addTile(QStringLiteral("المستلم عند الإقفال"), accountingMoneyText(settlement.receivedAmount));
    addTile(QStringLiteral("المتبقي عند الإقفال"), accountingMoneyText(settlement.outstandingAmount));
    addTile(QStringLiteral("قيمة المخزون عند الإقفال"), accountingMoneyText(settlement.inventoryValueAtClose));
    column->addWidget(details);

    auto *idRow = new QHBoxLayout;
    idRow->setSpacing(8);
    idRow->addWidget(new AppLabel(QStringLiteral("Settlement ID"), TextStyle::BodySmall, TextTone::Secondary));
    auto *idValue = new AppLabel(leftToRightRun(settlement.id), TextStyle::Body, TextTone::Main);
    idValue->setWeight(QFont::Bold);
    idValue->setLeftToRight(true);
    idValue->setElided(true);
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
    body()->addWidget(m_scroll, 1);

    m_confirm->setObjectName(QStringLiteral("confirmReversal"));
    m_confirm->setProperty("variant", QStringLiteral("danger"));
    m_confirm->setIcon(materialIcon(QStringLiteral("undo"), QColor(Qt::white), 18));
    m_cancel->setObjectName(QStringLiteral("cancelReversal"));
    connect(m_confirm, &QPushButton::clicked, this, &SettlementReversalSheet::submit);
    connect(m_cancel, &QPushButton::clicked, this, [this] { dismiss(); });
    body()->addWidget(m_buttons);
}

QString SettlementReversalSheet::detailValue(const QString &label) const
{
    const auto tiles = findChildren<AccountingDetailTile *>();
    for (const AccountingDetailTile *tile : tiles)
        if (tile->label() == label)
            return tile->value();
    return {};
}

void SettlementReversalSheet::submit()
{
    const QString reason = m_reason->text().trimmed();
    if (reason.isEmpty()) {
        m_reason->setError(QStringLiteral("سبب عكس التسوية مطلوب."));
        m_scroll->ensureWidgetVisible(m_reason);
        return;
    }
    Q_EMIT submitted(SettlementReversalRequest{reason});
    finish(accepted);
}

QCoro::Task<std::optional<SettlementReversalRequest>> showSettlementReversalSheet(QWidget *over, QString pointName,
                                                                                  SalesPointSettlement settlement)
{
    if (!over)
        co_return std::nullopt;
    auto *sheet = new SettlementReversalSheet(over, pointName, settlement);
    auto request = std::make_shared<std::optional<SettlementReversalRequest>>();
    QObject::connect(sheet, &SettlementReversalSheet::submitted, sheet,
                     [request](const SettlementReversalRequest &value) { *request = value; });
    if (co_await ModalSheet::run(sheet) != ModalSheet::accepted)
        co_return std::nullopt;
    co_return *request;
}

} // namespace corvane
