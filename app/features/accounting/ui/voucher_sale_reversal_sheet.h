#pragma once

#include "core/presentation/widgets/ui/modal_sheet.h"
#include "features/accounting/voucher_sale.h"

#include <QCoroTask>

#include <optional>

class QPushButton;

namespace corvane {

class AccountingButtonPair;
class AccountingSheetScroll;
class FormField;

// Why a voucher sale is reversed (trimmed, never empty).
struct VoucherSaleReversalRequest
{
    QString reason;
};

// Confirms the reversal of one voucher sale and asks for its reason. Writes nothing.
class VoucherSaleReversalSheet : public ModalSheet
{
    Q_OBJECT
public:
    VoucherSaleReversalSheet(QWidget *over, const VoucherSale &sale, const QString &pointName);
    FormField *reasonField() const { return m_reason; }
    QPushButton *confirmButton() const { return m_confirm; }
    void submit();

Q_SIGNALS:
    void submitted(const VoucherSaleReversalRequest &request);

private:
    AccountingSheetScroll *m_scroll = nullptr;
    FormField *m_reason;
    QPushButton *m_confirm;
    QPushButton *m_cancel;
};

QCoro::Task<std::optional<VoucherSaleReversalRequest>> showVoucherSaleReversalSheet(QWidget *over, VoucherSale sale,
                                                                                    QString pointName);

} // namespace corvane
