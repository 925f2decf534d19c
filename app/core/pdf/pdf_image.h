#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>

#include <optional>

class QPainter;

namespace corvane {

// How an image fills a box.
enum class PdfImageFit {
    stretch, // the box, proportions not kept
    cover,   // proportions kept, the box filled, the overflow cut off
    contain, // proportions kept, the whole image shown
};

// Images on a page. The image is always drawn whole (full source rectangle)
// into a computed rectangle under a clip, so a PDF embeds one image once
// however many cards show it.
class PdfImage
{
public:
    // `lossless`: a PDF stores the image losslessly rather than as a JPEG
    // of the writer's own quality.
    static void draw(QPainter &painter, const QRectF &box, const QImage &image, PdfImageFit fit, bool lossless = false);
    // The rectangle the whole image is drawn into for `fit`.
    static QRectF placement(const QRectF &box, const QSizeF &imageSize, PdfImageFit fit);
    // The image made no larger than `ppi` pixels per inch where it is drawn
    // into `box` (points) with `fit`: a picture far finer than print needs
    // is scaled down once, before it is drawn on every card.
    static QImage atMostPpi(const QImage &image, const QSizeF &box, PdfImageFit fit, double ppi = 300);

    // What a JPEG file holds, read from its frame header: its size and the
    // number of colour components; none when the bytes are not a baseline,
    // extended or progressive JPEG of 8-bit samples.
    struct JpegFrame
    {
        QSize size;
        int components = 0;
    };
    static std::optional<JpegFrame> jpegFrame(const QByteArray &bytes);
};

} // namespace corvane
