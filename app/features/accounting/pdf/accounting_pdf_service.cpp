/*
 * Runs the four document builders away from the calling thread and gives each document's bytes as
 * an awaitable task. The builds share one helper, which prepares the fonts before any worker
 * starts; the file names are worked out directly on the caller's thread.
 */
#include "features/accounting/pdf/accounting_pdf_service.h"

#include "features/accounting/pdf/accounting_pdf_frame.h"

#include <QCoroFuture>
#include <QtConcurrent>

namespace corvane {

namespace {

template<typename Input, typename Build>
QCoro::Task<QByteArray> offThread(Input input, Build build)
{
    // Registering application fonts belongs to the GUI thread; laying out and
    // writing the PDF does not.
    AccountingPdfFrame::ensureFonts();
    // The worker owns its input by move, so the caller's data may change or go away meanwhile. An
    // exception from the builder is held in the future and thrown again at the await below.
    auto future = QtConcurrent::run([input = std::move(input), build] { return build(input); });
    co_return co_await future;
}

} // namespace

QCoro::Task<QByteArray> AccountingPdfService::buildSalesPointStatement(SalesPointStatementPdfInput input)
{
    return offThread(std::move(input), &SalesPointStatementPdf::build);
}

QCoro::Task<QByteArray> AccountingPdfService::buildPaymentReceipt(PaymentReceiptPdfInput input)
{
    return offThread(std::move(input), &PaymentReceiptPdf::build);
}

QCoro::Task<QByteArray> AccountingPdfService::buildFinancialReport(FinancialReportPdfInput input)
{
    return offThread(std::move(input), &FinancialReportPdf::build);
}

QCoro::Task<QByteArray> AccountingPdfService::buildSettlementCloseout(SettlementCloseoutPdfInput input)
{
    return offThread(std::move(input), &SettlementCloseoutPdf::build);
}

QString AccountingPdfService::statementFileName(const SalesPoint &point)
{
    // The time is read at this call, not taken from the document; receipt and close-out names are
    // given only their records.
    return SalesPointStatementPdf::fileName(point, Timestamp::nowLocal());
}

QString AccountingPdfService::paymentReceiptFileName(const SalesPoint &point, const SalesPointPayment &payment)
{
    return PaymentReceiptPdf::fileName(point, payment);
}

QString AccountingPdfService::reportFileName(const QString &rangeLabel)
{
    return FinancialReportPdf::fileName(rangeLabel, Timestamp::nowLocal());
}

QString AccountingPdfService::settlementCloseoutFileName(const SalesPoint &point,
                                                         const SalesPointSettlement &settlement)
{
    return SettlementCloseoutPdf::fileName(point, settlement);
}

} // namespace corvane
