#pragma once

#include "features/accounting/sales_point.h"
#include "features/accounting/sales_point_payment.h"
#include "features/accounting/pdf/sales_point_statement_pdf.h"
#include "features/accounting/sales_point_settlement.h"

#include <QList>
#include <memory>

class QWidget;

namespace corvane {

class AccountingController;
class ProviderContainer;

// What a point's statement prints, read from the books at one moment
// (`generatedAt`, the program's time): the summary and the rows come from the
// same lists, so the totals printed are the sums of the rows printed.
SalesPointStatementPdfInput salesPointStatementSnapshot(const AccountingController &books, const QString &salesPointId,
                                                        Timestamp generatedAt);

// The documents of a sales point's statement, each pushed as a preview page
// whose builder reads the books when it builds.
void openSalesPointStatementPdf(QWidget *from, ProviderContainer &container,
                                std::shared_ptr<AccountingController> books, const SalesPoint &point);
void openPaymentReceiptPdf(QWidget *from, ProviderContainer &container, std::shared_ptr<AccountingController> books,
                           const SalesPoint &point, const SalesPointPayment &payment,
                           const SalesPointSettlement &settlement);
void openSettlementCloseoutPdf(QWidget *from, ProviderContainer &container, std::shared_ptr<AccountingController> books,
                               const SalesPoint &point, const SalesPointSettlement &settlement,
                               const QList<SalesPointPayment> &payments);

} // namespace corvane
