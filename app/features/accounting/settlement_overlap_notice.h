#pragma once

#include "features/accounting/sales_point_ledger_calculator.h"

#include <QString>
#include <QStringList>

namespace corvane {

// The warning shown (on the statement, the workspace and the statement's PDF)
// for settlements that closed the same sales twice: which two, how many sales,
// and what puts it right (reversing the newer one). One line per pair.
QStringList settlementOverlapNotices(const QList<SalesPointSettlementOverlap> &overlaps);
// The heading above them.
QString settlementOverlapTitle();

} // namespace corvane
