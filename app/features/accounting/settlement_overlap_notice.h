#pragma once

#include "features/accounting/sales_point_ledger_calculator.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace corvane {

// How a settlement of an overlapping pair is named, given the other one of
// the pair: by what the place that shows the warning prints of it.
using SettlementOverlapNamer =
    std::function<QString(const SalesPointSettlement &settlement, const SalesPointSettlement &other)>;

// The screens' name: "دورة <day of its period end>", as the statement's
// cards title it; when the other settlement ends the same day, the time of
// day the card shows too, and the id when that is the same minute.
QString settlementOverlapScreenName(const SalesPointSettlement &settlement, const SalesPointSettlement &other);

// The warning shown (on the statement, the workspace and the statement's PDF)
// for settlements that closed the same sales twice: which two, how many sales,
// and what puts it right (reversing the newer one). One line per pair.
QStringList settlementOverlapNotices(const QList<SalesPointSettlementOverlap> &overlaps,
                                     const SettlementOverlapNamer &name = settlementOverlapScreenName);
// The heading above them.
QString settlementOverlapTitle();

} // namespace corvane
