#pragma once

#include "features/accounting/ui/accounting_reason_sheet.h"
#include "features/accounting/voucher_sale.h"

#include <QCoroTask>

#include <optional>

namespace corvane {

// Why a voucher sale is reversed (trimmed, never empty).
struct VoucherSaleReversalRequest
{
    QString reason;
};

// Confirms the reversal of one voucher sale and asks for its reason. Writes nothing.
class VoucherSaleReversalSheet : public AccountingReasonSheet
{
    Q_OBJECT
public:
    VoucherSaleReversalSheet(QWidget *over, const VoucherSale &sale, const QString &pointName);
};

QCoro::Task<std::optional<VoucherSaleReversalRequest>> showVoucherSaleReversalSheet(QWidget *over, VoucherSale sale,
                                                                                    QString pointName);

} // namespace corvane
