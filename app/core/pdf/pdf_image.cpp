/*
 * Fits images into boxes, scales down those finer than needed, and reads size and component count
 * from JPEG bytes. Drawing and downscaling share one placement calculation, so the pixel limit is
 * worked out from the rectangle the image really covers, including any part the clip cuts off.
 */
#include "core/pdf/pdf_image.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvane {

QRectF PdfImage::placement(const QRectF &box, const QSizeF &imageSize, PdfImageFit fit)
{
    if (fit == PdfImageFit::stretch || imageSize.width() <= 0 || imageSize.height() <= 0)
        return box;
    const double sx = box.width() / imageSize.width();
    const double sy = box.height() / imageSize.height();
    // A 200 by 100 image in a 100 by 100 box has ratios 0.5 and 1: cover takes 1 and overhangs 50
    // on the left and right, contain takes 0.5 and leaves 25 free above and below.
    const double s = fit == PdfImageFit::cover ? std::max(sx, sy) : std::min(sx, sy);
    const QSizeF size(imageSize.width() * s, imageSize.height() * s);
    return QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                  size.height());
}

void PdfImage::draw(QPainter &painter, const QRectF &box, const QImage &image, PdfImageFit fit, bool lossless)
{
    if (image.isNull() || box.isEmpty())
        return;
    const QRectF target = placement(box, image.size(), fit);
    painter.save();
    // Cuts off what cover overhangs; intersecting keeps a clip the caller has already set.
    painter.setClipRect(box, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setRenderHint(QPainter::LosslessImageRendering, lossless);
    painter.drawImage(target, image);
    painter.restore();
}

QImage PdfImage::atMostPpi(const QImage &image, const QSizeF &box, PdfImageFit fit, double ppi)
{
    if (image.isNull() || box.isEmpty())
        return image;
    const QSizeF drawn = placement(QRectF(QPointF(0, 0), box), image.size(), fit).size();
    // Points are 1/72 inch: 72 by 36 points at 300 ppi allow 300 by 150 pixels. Rounding up keeps
    // a tiny drawing from asking for zero pixels.
    const QSize most(int(std::ceil(drawn.width() / 72.0 * ppi)), int(std::ceil(drawn.height() / 72.0 * ppi)));
    if (image.width() <= most.width() && image.height() <= most.height())
        return image;
    return image.scaled(most, fit == PdfImageFit::stretch ? Qt::IgnoreAspectRatio : Qt::KeepAspectRatio,
                        Qt::SmoothTransformation);
}

std::optional<PdfImage::JpegFrame> PdfImage::jpegFrame(const QByteArray &bytes)
{
    // A byte past the end reads as -1, so a frame header cut short gives a negative size or count
    // and is refused below.
    const auto at = [&bytes](qsizetype i) { return i < bytes.size() ? int(uchar(bytes[i])) : -1; };
    if (at(0) != 0xFF || at(1) != 0xD8)
        return std::nullopt;
    qsizetype i = 2;
    while (i + 3 < bytes.size()) {
        if (at(i) != 0xFF)
            return std::nullopt;
        const int marker = at(i + 1);
        // Extra 0xFF bytes may pad a marker, so step one byte and look again.
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        const int length = (at(i + 2) << 8) | at(i + 3);
        if (length < 2)
            return std::nullopt;
        // Baseline, extended and progressive Huffman frames.
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            if (at(i + 4) != 8)
                return std::nullopt;
            const int height = (at(i + 5) << 8) | at(i + 6);
            const int width = (at(i + 7) << 8) | at(i + 8);
            const int components = at(i + 9);
            if (width <= 0 || height <= 0 || components <= 0)
                return std::nullopt;
            return JpegFrame{QSize(width, height), components};
        }
        // Any other frame kind (arithmetic, lossless, 12-bit) is left to the writer.
        if ((marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) ||
            marker == 0xDA || marker == 0xD9)
            return std::nullopt;
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // leads to 20.
        i += 2 + length;
    }
    return std::nullopt;
}

} // namespace corvane
