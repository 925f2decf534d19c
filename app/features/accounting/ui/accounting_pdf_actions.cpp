#include "features/accounting/ui/accounting_pdf_actions.h"

#include "core/errors.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/ui/accounting_pdf_preview_screen.h"
#include "widgets/ui/page_navigator.h"

namespace corvane {

namespace {

void push(QWidget *from, ProviderContainer &container, const QString &title, const QString &fileName,
          AccountingPdfPreviewScreen::Builder builder)
{
    if (PageNavigator *navigator = PageNavigator::of(from))
        navigator->push(new AccountingPdfPreviewScreen(container, title, fileName, std::move(builder)));
}

QCoro::Task<QByteArray> notYetBuilt()
{
    throw StateError(QStringLiteral("مستندات المحاسبة غير متاحة بعد."));
    co_return QByteArray();
}

} // namespace

void openSalesPointStatementPdf(QWidget *from, ProviderContainer &container, std::shared_ptr<AccountingController>,
                                const SalesPoint &point)
{
    push(from, container, QStringLiteral("كشف حساب ") + point.name, QStringLiteral("statement.pdf"), notYetBuilt);
}

void openPaymentReceiptPdf(QWidget *from, ProviderContainer &container, std::shared_ptr<AccountingController>,
                           const SalesPoint &point, const SalesPointPayment &, const SalesPointSettlement &)
{
    push(from, container, QStringLiteral("إيصال قبض ") + point.name, QStringLiteral("receipt.pdf"), notYetBuilt);
}

void openSettlementCloseoutPdf(QWidget *from, ProviderContainer &container, std::shared_ptr<AccountingController>,
                               const SalesPoint &point, const SalesPointSettlement &, const QList<SalesPointPayment> &)
{
    push(from, container, QStringLiteral("محضر إقفال ") + point.name, QStringLiteral("closeout.pdf"), notYetBuilt);
}

} // namespace corvane
