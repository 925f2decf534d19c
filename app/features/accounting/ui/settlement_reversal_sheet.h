#pragma once

#include "features/accounting/ui/accounting_reason_sheet.h"
#include "features/accounting/sales_point_settlement.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace corvane {

// Why a closed settlement is reversed (trimmed, never empty).
struct SettlementReversalRequest
{
    QString reason;
};

// Confirms the reversal of one closed settlement of a sales point: shows the
// figures fixed at close and asks for the reason. It writes nothing.
class SettlementReversalSheet : public AccountingReasonSheet
{
    Q_OBJECT
public:
    SettlementReversalSheet(QWidget *over, const QString &pointName, const SalesPointSettlement &settlement);
};

QCoro::Task<std::optional<SettlementReversalRequest>> showSettlementReversalSheet(QWidget *over, QString pointName,
                                                                                  SalesPointSettlement settlement);

} // namespace corvane
