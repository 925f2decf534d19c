#pragma once

#include "features/accounting/network_expense.h"
#include "features/accounting/sales_point.h"
#include "features/accounting/sales_point_payment.h"
#include "features/accounting/sales_point_settlement.h"
#include "features/accounting/voucher_sale.h"
#include "features/accounting/voucher_stock_item.h"

#include <QList>
#include <QString>

namespace corvane::test {

// Builders of checked accounting records with the fields a test names and
// plausible values for the rest, and a small workspace of books.
namespace books {

Money yer(qint64 minor);
Money omr(qint64 minor);
Timestamp at(const QString &isoUtc); // "2024-05-01T10:00:00Z"

SalesPoint point(const QString &id, const QString &name, const QString &currencyCode = QStringLiteral("YER"),
                 int decimalDigits = 0);
VoucherStockItem card(const QString &username, const QString &pointId, const QString &profile, const Money &price,
                      const Timestamp &allocatedAt, VoucherStockState state = VoucherStockState::available,
                      int commissionBasisPoints = 1000);
// A sale of the card at its price and commission.
VoucherSale saleOf(const VoucherStockItem &card, const Timestamp &soldAt);
VoucherSaleReversal reversalOf(const VoucherSale &sale, const Timestamp &reversedAt,
                               const QString &reason = QStringLiteral("بيع خاطئ"));
VoucherStockRearm rearmOf(const VoucherSaleReversal &reversal, const VoucherSale &sale, const Timestamp &rearmedAt);
// A settlement of the given sales: their sums, `received` at close.
SalesPointSettlement settlementOf(const QString &id, const QString &pointId, const Timestamp &start,
                                  const Timestamp &end, const QList<VoucherSale> &sales, qint64 received = 0,
                                  const Money &currency = yer(0));
SalesPointSettlementReversal reversalOf(const SalesPointSettlement &settlement, const Timestamp &reversedAt,
                                        const QString &reason = QStringLiteral("تسوية مكررة"));
SalesPointPayment payment(const QString &id, const SalesPointSettlement &settlement, qint64 amount,
                          const Timestamp &paidAt, SalesPointPaymentMethod method = SalesPointPaymentMethod::cash);
SalesPointPaymentReversal reversalOf(const SalesPointPayment &payment, const Timestamp &reversedAt,
                                     const QString &reason = QStringLiteral("دفعة مكررة"));
NetworkExpense expense(const QString &id, const Money &amount, const Timestamp &date,
                       std::optional<ExactDecimal> rate = std::nullopt);

} // namespace books

// A workspace of two sales points (rials and rials-priced point with an
// Omani card), a dozen sales over March 2026 with reversals and a re-arm, two
// settlements (one reversed), payments (one reversed) and expenses.
struct AccountingBooks
{
    QList<SalesPoint> points;
    QList<VoucherStockItem> stock;
    QList<VoucherSale> sales;
    QList<VoucherSaleReversal> saleReversals;
    QList<VoucherStockRearm> rearms;
    QList<SalesPointSettlement> settlements;
    QList<SalesPointSettlementReversal> settlementReversals;
    QList<SalesPointPayment> payments;
    QList<SalesPointPaymentReversal> paymentReversals;
    QList<NetworkExpense> expenses;

    static AccountingBooks sample();
};

} // namespace corvane::test
