/*
 * Lays out the printed receipt of one sales point payment and names its file. The build step
 * passes a title, a page format and a callback to the shared frame, and the callback adds the
 * blocks from top to bottom, so the order of the calls is the order on paper. The amount comes
 * from the payment itself, while the state after it comes from the balance the caller supplies; no
 * figure is calculated here. A reversal adds a notice but changes none of the printed figures.
 */
#include "features/accounting/pdf/payment_receipt_pdf.h"

#include "core/presentation/display_text.h"
#include "core/presentation/record_number.h"
#include "core/pdf/pdf_flow_layout.h"
#include "features/accounting/pdf/accounting_pdf_frame.h"
#include "features/accounting/pdf/accounting_pdf_texts.h"

namespace corvane {

namespace {

using Frame = AccountingPdfFrame;
using Texts = AccountingPdfTexts;

PdfBlockPtr receiptAmount(const Money &amount)
{
    auto box = Frame::box(QColor(0xED, 0xF9, 0xF2), QColor(0xBC, 0xE2, 0xCA), 10);
    box->add(
        Frame::text(QStringLiteral("المبلغ المقبوض"), 10, false, QColor(0x4E, 0x7A, 0x62), false, Qt::AlignHCenter), 6);
    box->add(Frame::text(Texts::amount(amount), 22, true, QColor(0x14, 0x6B, 0x3A), true, Qt::AlignHCenter));
    return box;
}

// One line over every page after the first (a note that runs over), so that
// a page read on its own still says whose receipt it is: "إيصال قبض - رقم
// <receipt number> - <amount>" at the start side, the point's name at the end
// side, a thin rule under them.
PdfBlockPtr continuationHeader(const SalesPointPayment &payment, const SalesPoint &point)
{
    // The number and the amount are embedded as left-to-right runs, since in a right-to-left
    // sentence their digits and separators could otherwise be shown in the wrong order. The
    // point's name below is isolated for a similar reason: it may be written in either direction.
    const QString title = QStringLiteral("إيصال قبض - رقم ") + leftToRightEmbedded(recordNumberText(payment.id)) +
                          QStringLiteral(" - ") + leftToRightEmbedded(Texts::amount(payment.amount));
    auto header = std::make_shared<PdfStackBlock>();
    auto row = std::make_shared<PdfRowBlock>(8);
    row->flex(Frame::text(title, 9, true, Frame::darkBlue, false, Qt::AlignRight, 1));
    row->content(Frame::text(Frame::isolated(point.name), 8, false, Frame::grey, false, Qt::AlignLeft, 1));
    header->add(row, 4);
    header->add(std::make_shared<PdfShapeBlock>(PdfShapeBlock::Shape::rule, 0.6, QColor(0xC9, 0xCF, 0xD8)));
    return header;
}

} // namespace

// No time goes into the name, so printing the same payment again gives the same file name as long
// as the point's name is unchanged.
QString PaymentReceiptPdf::fileName(const SalesPoint &point, const SalesPointPayment &payment)
{
    return Texts::paymentReceiptFileName(point.name, payment.id);
}

QByteArray PaymentReceiptPdf::build(const PaymentReceiptPdfInput &in)
{
    // Converted once and used for both the frame and the document header, so the two show the same
    // local time.
    const Timestamp generatedAt = in.generatedAt.toLocal();
    const SalesPointSettlementBalance &balance = in.balanceAfterPayment;
    const SalesPointSettlement &settlement = balance.settlement;
    // One A5 page, signatures included: the blocks take the tight rhythm,
    // and the amount and the settlement's state after it stand side by side.
    const Frame::TightRhythm tight;
    // The callback captures by reference, and balance and settlement are themselves references
    // into the input, so it has to run before build returns.
    return Frame::render(
        QStringLiteral("إيصال قبض - ") + in.point.name, Frame::a5Receipt(), generatedAt, [&](PdfFlowLayout &body) {
            // Set before the first block is added, so it is in place whenever the body runs over
            // to a second page.
            body.setContinuationHeader(continuationHeader(in.payment, in.point), 10);
            body.add(Frame::documentHeader(QStringLiteral("إيصال قبض"), in.point.name, generatedAt, true), 12);
            body.add(Frame::pointIdentity(in.point), 14);
            // The weights 3 and 2 divide the row between the two boxes: of 500 units to share, the
            // amount takes 300 and the state 200.
            auto amountAndState = std::make_shared<PdfRowBlock>(12, Qt::RightToLeft, Qt::AlignJustify);
            amountAndState->flex(receiptAmount(in.payment.amount), 3);
            amountAndState->flex(Frame::balanceVisualBlock(balance.outstanding, balance.received,
                                                           QStringLiteral("حالة التسوية بعد السداد")),
                                 2);
            // The gap shrinks from 14 to 10 when a reversal notice follows; the notice then brings
            // its own gap of 14 before the rows.
            body.add(amountAndState, in.reversal ? 10 : 14);
            if (in.reversal)
                body.add(Frame::reversalNotice(
                             QStringLiteral("تم عكس هذا السداد لاحقًا"),
                             QStringLiteral("هذا هو إيصال السداد الأصلي ويحتفظ بالمبلغ والحالة كما كانت مباشرة بعد "
                                            "تسجيله. عملية العكس لا تحذف السجل التاريخي ولا تغيّر مبلغ الإيصال الأصلي."),
                             in.reversal->reason, in.reversal->reversedAt, 8),
                         14);
            // The last field of a row is true for dates, numbers and amounts, and false for values
            // that are Arabic words, such as the method and the status. A new row should follow
            // the same split.
            body.add(Frame::keyValueRows({
                         {QStringLiteral("طريقة الدفع"), Texts::paymentMethodLabel(in.payment.method), false},
                         {QStringLiteral("تاريخ السداد"), Texts::dateTimeText(in.payment.paidAt), true},
                         {QStringLiteral("رقم الإيصال"), recordNumberText(in.payment.id), true},
                         {QStringLiteral("رقم التسوية"), recordNumberText(in.payment.settlementId), true},
                         {QStringLiteral("فترة التسوية"),
                          Texts::dateOnly(settlement.periodStart) + QStringLiteral(" - ") +
                              Texts::dateOnly(settlement.periodEnd),
                          true},
                         {QStringLiteral("إجمالي مستحق التسوية"), Texts::amount(settlement.networkNetDue), true},
                         {QStringLiteral("إجمالي المستلم بعد هذا السداد"), Texts::amount(balance.received), true},
                         {QStringLiteral("الرصيد بعد هذا السداد"), Texts::amount(balance.outstanding), true},
                         {QStringLiteral("الحالة بعد هذا السداد"), Texts::settlementStatusLabel(balance.status), false},
                     }),
                     0, true);
            // The signatures close what stands above them: the last block
            // is kept with them, so they never stand alone on a page.
            const QString note = in.payment.note.trimmed();
            // A note of nothing but spaces is empty after trimming and prints neither title nor
            // box. The note is the one block added as breakable, because its length has no limit
            // here.
            if (!note.isEmpty()) {
                body.gap(12);
                body.add(Frame::sectionTitle(QStringLiteral("ملاحظة")), 6, true);
                body.addBreakable(Frame::textBox(Frame::isolated(note)), 0, true);
            }
            // Both possible blocks above, the rows and the note, are added with no gap of their
            // own, so this is the whole distance to the signatures.
            body.gap(26);
            body.add(Frame::signatureRows());
        });
}

} // namespace corvane
