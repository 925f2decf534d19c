#include "core/pdf/pdf_image.h"

#include <QPainter>

#include <algorithm>

namespace corvane {

QRectF PdfImage::placement(const QRectF &box, const QSizeF &imageSize, PdfImageFit fit)
{
    if (fit == PdfImageFit::stretch || imageSize.width() <= 0 || imageSize.height() <= 0)
        return box;
    const double sx = box.width() / imageSize.width();
    const double sy = box.height() / imageSize.height();
    const double s = fit == PdfImageFit::cover ? std::max(sx, sy) : std::min(sx, sy);
    const QSizeF size(imageSize.width() * s, imageSize.height() * s);
    return QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                  size.height());
}

void PdfImage::draw(QPainter &painter, const QRectF &box, const QImage &image, PdfImageFit fit)
{
    if (image.isNull() || box.isEmpty())
        return;
    const QRectF target = placement(box, image.size(), fit);
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, image);
    painter.restore();
}

} // namespace corvane
