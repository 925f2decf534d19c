#pragma once

#include "features/accounting/money.h"
#include "features/accounting/sales_point.h"
#include "features/accounting/sales_point_payment.h"
#include "features/accounting/sales_point_settlement.h"

#include <QList>
#include <QStringList>

namespace corvane {

enum class SalesPointSettlementStatus { paid, partial, unpaid };

// The state of one settlement: what was received and what is outstanding.
struct SalesPointSettlementBalance
{
    SalesPointSettlement settlement;
    QList<SalesPointPayment> payments; // counted payments, newest paidAt first
    Money received;                    // 0..net due
    Money outstanding;                 // 0..net due
    SalesPointSettlementStatus status = SalesPointSettlementStatus::unpaid;
};

// Two settlements of one point that both closed some of the same sales (two
// devices closed the cycle before they synced): those sales count twice.
// Reversing the newer one (in statement order) puts the books right.
struct SalesPointSettlementOverlap
{
    SalesPointSettlement newer;
    SalesPointSettlement older;
    QStringList saleIds; // the shared sales, in the newer settlement's order
};

// The account of one sales point over its settlements that are not reversed.
struct SalesPointAccountSummary
{
    SalesPoint point;
    QList<SalesPointSettlementBalance> settlements; // newest periodEnd first
    Money totalNetDue;
    Money totalReceived;
    Money totalOutstanding;
    int paymentCount = 0;
    int openSettlementCount = 0;
    // Sales that more than one of those settlements lists (possible only when
    // two devices closed overlapping cycles before they synced): their amounts
    // are in the totals more than once, so the screens warn about them.
    QStringList overlappingSaleIds;
    QList<SalesPointSettlementOverlap> overlaps; // newest pair first
};

// The arithmetic of a sales point's account; pure and static.
class SalesPointLedgerCalculator
{
public:
    static SalesPointSettlementBalance settlementBalance(const QList<SalesPointPayment> &payments,
                                                         const SalesPointSettlement &settlement,
                                                         const QList<SalesPointPaymentReversal> &reversals = {});
    static SalesPointAccountSummary pointSummary(const SalesPoint &point, const QList<SalesPointPayment> &payments,
                                                 const QList<SalesPointPaymentReversal> &paymentReversals,
                                                 const QList<SalesPointSettlementReversal> &settlementReversals,
                                                 const QList<SalesPointSettlement> &settlements);
    // The balance as it stood right after `payment`, for its receipt.
    static SalesPointSettlementBalance receiptBalanceAfterPayment(const SalesPointPayment &payment,
                                                                  const QList<SalesPointPayment> &payments,
                                                                  const QList<SalesPointPaymentReversal> &reversals,
                                                                  const SalesPointSettlement &settlement);
    // The sale ids that more than one of the given active settlements lists, in first-met order.
    static QStringList overlappingSaleIds(const QList<SalesPointSettlement> &activeSettlements);
    // Each pair of the given active settlements that share sales, newest pair first.
    static QList<SalesPointSettlementOverlap> overlaps(const QList<SalesPointSettlement> &activeSettlements);
    // The statement's order: later periodEnd, then later createdAt, then the greater id first.
    static bool newerFirst(const SalesPointSettlement &a, const SalesPointSettlement &b);
};

} // namespace corvane
