#pragma once

#include "features/accounting/sales_point_ledger_calculator.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// What a sales point statement prints. The lists may hold records of other
// points; only the summary's point's are used.
struct SalesPointStatementPdfInput
{
    SalesPointAccountSummary summary; // AccountingController::accountSummaryForPoint
    QList<SalesPointSettlement> settlements;
    QList<SalesPointPayment> payments;
    QList<SalesPointSettlementReversal> settlementReversals;
    QList<SalesPointPaymentReversal> paymentReversals;
    Timestamp generatedAt; // the program's time of printing
};

// The account statement of one sales point: identity, the account's
// figures, their charts, and the history of every settlement cycle (newest
// first) with its payments and reversals.
class SalesPointStatementPdf
{
public:
    static QByteArray build(const SalesPointStatementPdfInput &input);
    // "CV_Statement_<point>_<stamp>.pdf".
    static QString fileName(const SalesPoint &point, const Timestamp &now);

    // The first reversal of the point that names the settlement and still
    // describes it; none otherwise.
    static std::optional<SalesPointSettlementReversal>
    matchingSettlementReversal(const SalesPointSettlement &settlement,
                               const QList<SalesPointSettlementReversal> &reversals);
    // Later periodEnd first, then later createdAt, then the greater id.
    static bool newerFirst(const SalesPointSettlement &a, const SalesPointSettlement &b);
};

} // namespace corvane
