#pragma once

#include "features/accounting/pdf/financial_report_pdf.h"
#include "features/accounting/pdf/payment_receipt_pdf.h"
#include "features/accounting/pdf/sales_point_statement_pdf.h"
#include "features/accounting/pdf/settlement_closeout_pdf.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace corvane {

// The accounting documents for the screens: each build checks the embedded
// fonts on the calling (GUI) thread, lays the document out on a worker thread
// and gives its bytes; a failure (the fonts, the writer) is the task's
// exception. The file names are the ones the screens save under.
class AccountingPdfService
{
public:
    static QCoro::Task<QByteArray> buildSalesPointStatement(SalesPointStatementPdfInput input);
    static QCoro::Task<QByteArray> buildPaymentReceipt(PaymentReceiptPdfInput input);
    static QCoro::Task<QByteArray> buildFinancialReport(FinancialReportPdfInput input);
    static QCoro::Task<QByteArray> buildSettlementCloseout(SettlementCloseoutPdfInput input);

    static QString statementFileName(const SalesPoint &point);
    static QString paymentReceiptFileName(const SalesPoint &point, const SalesPointPayment &payment);
    static QString reportFileName(const QString &rangeLabel);
    static QString settlementCloseoutFileName(const SalesPoint &point, const SalesPointSettlement &settlement);
};

} // namespace corvane
