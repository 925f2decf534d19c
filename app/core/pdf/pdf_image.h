#pragma once

#include <QImage>
#include <QRectF>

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
    static void draw(QPainter &painter, const QRectF &box, const QImage &image, PdfImageFit fit);
    // The rectangle the whole image is drawn into for `fit`.
    static QRectF placement(const QRectF &box, const QSizeF &imageSize, PdfImageFit fit);
};

} // namespace corvane
