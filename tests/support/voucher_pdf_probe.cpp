/*
 * Opens a PDF from memory and answers questions about it through QPdfDocument. The QR check
 * computes where the card's square lies with the service's and painter's own geometry, renders
 * that page, and compares the pixel at each module's centre with a freshly encoded symbol.
 */
#include "support/voucher_pdf_probe.h"

#include "core/pdf/qr_code.h"
#include "features/vouchers/voucher_card_painter.h"

#include <QBuffer>
#include <QPdfDocument>

namespace corvane::test {

struct VoucherPdfProbe::Data
{
    // Members are destroyed in reverse order: the document goes before the buffer it reads from,
    // and the buffer before the bytes it points to.
    QByteArray bytes;
    QBuffer buffer;
    QPdfDocument document;
};

VoucherPdfProbe::VoucherPdfProbe(QByteArray pdf)
    : m_data(new Data)
{
    m_data->bytes = std::move(pdf);
    // The buffer refers to these bytes without copying them, so they must stay in place as long as
    // the document is in use.
    m_data->buffer.setBuffer(&m_data->bytes);
    m_data->buffer.open(QIODevice::ReadOnly);
    m_data->document.load(&m_data->buffer);
}

VoucherPdfProbe::~VoucherPdfProbe()
{
    delete m_data;
}

bool VoucherPdfProbe::isReady() const
{
    return m_data->document.status() == QPdfDocument::Status::Ready;
}

int VoucherPdfProbe::pageCount() const
{
    return m_data->document.pageCount();
}

QString VoucherPdfProbe::text() const
{
    QString out;
    for (int page = 0; page < pageCount(); ++page)
        out += m_data->document.getAllText(page).text() + QLatin1Char('\n');
    return out;
}

VoucherPdfProbe::QrSample VoucherPdfProbe::sampleQr(const VoucherPdfRequest &request, int cardIndex) const
{
    QrSample sample;
    const VoucherPageLayout layout = request.tpl.pageLayout.clamped();
    const auto places = VoucherPdfService::placements(layout, int(request.vouchers.size()), request.serialStart);
    // Copies of a voucher take consecutive placements, so this is the card's first copy: with 2
    // copies each, card 3 is placement 6.
    const VoucherCellPlacement place = places.at(cardIndex * layout.copiesPerVoucher);
    const QRectF card = VoucherPdfService::cardRect(layout, request.tpl.aspectRatio, place.column, place.row);
    const QRectF square =
        VoucherCardPainter::fieldBox(request.tpl.field(VoucherFieldKey::qr), card).adjusted(2, 2, -2, -2);
    // Pixels per PDF point: a centre at 10.5 points is read at pixel 63.
    const double scale = 6;
    const QSizeF pageSize = m_data->document.pagePointSize(place.page);
    const QImage image = m_data->document.render(place.page, (pageSize * scale).toSize());
    if (image.isNull()) {
        sample.mismatches = -1;
        return sample;
    }
    const VoucherCredential &c = request.vouchers.at(place.voucherIndex);
    const QrCode expected =
        QrCode::encode(VoucherCardPainter::qrContent(request.loginUrl, c.username, c.password).toUtf8());
    const double module = square.width() / expected.size();
    double r = 0, g = 0, b = 0;
    int dark = 0;
    for (int y = 0; y < expected.size(); ++y) {
        for (int x = 0; x < expected.size(); ++x) {
            // The half module steps from a corner to the centre, away from blurred edges.
            const QPointF centre = square.topLeft() + QPointF((x + 0.5) * module, (y + 0.5) * module);
            const QRgb pixel = image.pixel((centre * scale).toPoint());
            const bool isDark = qGray(pixel) < 128;
            sample.mismatches += isDark != expected.isDark(x, y);
            // Colour is gathered where the symbol should be dark, so a wrongly light module also
            // shifts the mean.
            if (expected.isDark(x, y)) {
                r += qRed(pixel);
                g += qGreen(pixel);
                b += qBlue(pixel);
                ++dark;
            }
        }
    }
    if (dark > 0)
        sample.darkColour = QColor(qRound(r / dark), qRound(g / dark), qRound(b / dark));
    return sample;
}

int VoucherPdfProbe::qrMismatches(const VoucherPdfRequest &request, int cardIndex) const
{
    return sampleQr(request, cardIndex).mismatches;
}

} // namespace corvane::test
