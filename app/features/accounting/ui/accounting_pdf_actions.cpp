/*
 * Opens a sales point's statement, payment receipt and settlement closeout as PDF preview pages.
 * The openers work alike: they fix the page title and file name at once, put the data the document
 * needs into a builder lambda, and pass all of it to push, which shows the preview in the
 * navigator around the calling widget. The builder runs later and again on a rebuild, so whatever
 * it reads inside its body is fresh, while whatever it captures stays as it was on opening. The
 * captured shared pointer keeps the books alive for as long as a preview holds its builder.
 */
#include "features/accounting/ui/accounting_pdf_actions.h"

#include "core/corrected_clock.h"
#include "core/errors.h"
#include "core/providers/router_providers.h"
#include "core/timestamp.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/pdf/accounting_pdf_service.h"
#include "features/accounting/ui/accounting_pdf_preview_screen.h"
#include "widgets/ui/page_navigator.h"

namespace corvane {

namespace {

// Does nothing when no navigator is found for `from`: no page is created and the builder is
// dropped.
void push(QWidget *from, ProviderContainer &container, const QString &title, const QString &fileName,
          AccountingPdfPreviewScreen::Builder builder)
{
    if (PageNavigator *navigator = PageNavigator::of(from))
        navigator->push(new AccountingPdfPreviewScreen(container, title, fileName, std::move(builder)));
}

} // namespace

// Settlements and payments are narrowed to the point, but both reversal lists are passed whole, so
// a reader of the input has to match them to the rows itself.
SalesPointStatementPdfInput salesPointStatementSnapshot(const AccountingController &books, const QString &salesPointId,
                                                        Timestamp generatedAt)
{
    return SalesPointStatementPdfInput{
        .summary = books.accountSummaryForPoint(salesPointId),
        .settlements = books.settlementsForPoint(salesPointId),
        .payments = books.paymentsForPoint(salesPointId),
        .settlementReversals = books.settlementReversals(),
        .paymentReversals = books.paymentReversals(),
        .generatedAt = generatedAt,
    };
}

void openSalesPointStatementPdf(QWidget *from, ProviderContainer &container,
                                std::shared_ptr<AccountingController> books, const SalesPoint &point)
{
    // The builder gets a copy of the id because `point` is the caller's reference and may be gone
    // when a later rebuild runs.
    const QString id = point.id;
    // The clock is looked up once here, but now() is called inside the builder, so a rebuilt
    // statement carries the time of its rebuild.
    push(from, container, QStringLiteral("كشف حساب ") + point.name, AccountingPdfService::statementFileName(point),
         [books, id, clock = container.read(clockProvider)] {
             return AccountingPdfService::buildSalesPointStatement(
                 salesPointStatementSnapshot(*books, id, clock->now()));
         });
}

void openPaymentReceiptPdf(QWidget *from, ProviderContainer &container, std::shared_ptr<AccountingController> books,
                           const SalesPoint &point, const SalesPointPayment &payment,
                           const SalesPointSettlement &settlement)
{
    // Worked out before the page opens and captured, so the receipt's balance stays the same over
    // rebuilds; the payment's reversal is looked up at build time.
    const SalesPointSettlementBalance after = SalesPointLedgerCalculator::receiptBalanceAfterPayment(
        payment, books->paymentsForPoint(point.id), books->paymentReversals(), settlement);
    push(from, container, QStringLiteral("إيصال قبض ") + point.name,
         AccountingPdfService::paymentReceiptFileName(point, payment),
         [books, after, payment, point, clock = container.read(clockProvider)] {
             return AccountingPdfService::buildPaymentReceipt(PaymentReceiptPdfInput{
                 .balanceAfterPayment = after,
                 .payment = payment,
                 .point = point,
                 .reversal = books->reversalForSalesPointPayment(payment.id),
                 .generatedAt = clock->now(),
             });
         });
}

// The point, settlement and payments are copied into the builder, as the references end with this
// call. The sales, their reversals and the stock rearms are whole lists from the books, not
// narrowed to this settlement.
void openSettlementCloseoutPdf(QWidget *from, ProviderContainer &container, std::shared_ptr<AccountingController> books,
                               const SalesPoint &point, const SalesPointSettlement &settlement,
                               const QList<SalesPointPayment> &payments)
{
    const std::optional<SalesPointSettlementReversal> reversal = books->reversalForSalesPointSettlement(settlement.id);
    push(from, container, QStringLiteral("محضر إقفال ") + point.name,
         AccountingPdfService::settlementCloseoutFileName(point, settlement),
         [books, point, settlement, payments, reversal, clock = container.read(clockProvider)] {
             return AccountingPdfService::buildSettlementCloseout(SettlementCloseoutPdfInput{
                 .paymentReversals = books->paymentReversals(),
                 .payments = payments,
                 .point = point,
                 .reversal = reversal,
                 .saleReversals = books->voucherSaleReversals(),
                 .sales = books->voucherSales(),
                 .settlement = settlement,
                 .stockRearms = books->voucherStockRearms(),
                 .generatedAt = clock->now(),
             });
         });
}

} // namespace corvane
