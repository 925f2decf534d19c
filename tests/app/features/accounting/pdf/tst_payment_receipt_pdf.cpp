#include "features/accounting/pdf/payment_receipt_pdf.h"
#include "support/accounting_books_fixture.h"
#include "support/pdf_probe.h"

#include <QtTest>

using namespace corvane;
using namespace corvane::test::books;
using corvane::test::AccountingBooks;
using corvane::test::PdfProbe;

class TestPaymentReceiptPdf : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void explore()
    {
        const AccountingBooks b = AccountingBooks::sample();
        const SalesPointSettlement &s = b.settlements[0];
        const SalesPointPayment &p = b.payments[1];
        const auto balance =
            SalesPointLedgerCalculator::receiptBalanceAfterPayment(p, b.payments, b.paymentReversals, s);
        PaymentReceiptPdfInput in{balance, p, b.points[0], b.paymentReversals[0], at("2026-03-20T10:00:00Z")};
        const QByteArray bytes = PaymentReceiptPdf::build(in);
        QFile f(qEnvironmentVariable("CORVANE_PDF_RENDER_DIR", QDir::tempPath()) + "/receipt.pdf");
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        PdfProbe pdf(bytes);
        QVERIFY(pdf.isReady());
        qDebug().noquote() << pdf.pageCount() << pdf.title();
        qDebug().noquote() << pdf.text();
        pdf.savePages(qEnvironmentVariable("CORVANE_PDF_RENDER_DIR", QDir::tempPath()), "receipt");
    }
};

QTEST_MAIN(TestPaymentReceiptPdf)
#include "tst_payment_receipt_pdf.moc"
