/*
 * Turns bytes into a QR symbol and paints it. encode() copies libqrencode's result into a square,
 * row-by-row grid of modules, and the drawing methods read that grid through isDark(). draw()
 * picks the rendering by paint engine: a one-bit bitmap for PDF, an image with the colours baked
 * in for the rest.
 */
#include "core/pdf/qr_code.h"

#include "core/errors.h"

#include <QPaintEngine>
#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace corvane {

QrCode QrCode::encode(const QByteArray &data, Level level)
{
    QRecLevel rec = QR_ECLEVEL_L;
    switch (level) {
    case Level::L: rec = QR_ECLEVEL_L; break;
    case Level::M: rec = QR_ECLEVEL_M; break;
    case Level::Q: rec = QR_ECLEVEL_Q; break;
    case Level::H: rec = QR_ECLEVEL_H; break;
    }
    // The deleter frees libqrencode's symbol on each way out, the throw below included.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char *>(data.constData()), 0, rec),
        &QRcode_free);
    if (!code)
        throw ArgumentError(QStringLiteral("تعذر إنشاء رمز QR لهذه البيانات."));
    QrCode out;
    out.m_size = code->width;
    out.m_modules.resize(code->width * code->width);
    // The lowest bit of each byte is the module's colour; the mask drops the flags above it. The
    // row-by-row order is the one isDark() relies on: in a 21-wide symbol, column 3 of row 2 is
    // index 45.
    for (int i = 0; i < code->width * code->width; ++i)
        out.m_modules[i] = (code->data[i] & 1) != 0;
    return out;
}

QImage QrCode::toImage(const QColor &dark, const QColor &light) const
{
    QImage image(m_size, m_size, QImage::Format_RGB32);
    const QRgb d = dark.rgb();
    const QRgb l = light.rgb();
    for (int y = 0; y < m_size; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < m_size; ++x)
            line[x] = isDark(x, y) ? d : l;
    }
    return image;
}

QImage QrCode::toBitmap() const
{
    // Index 0 black and 1 white: the table the PDF writer stores as one bit
    // per pixel.
    QImage image(m_size, m_size, QImage::Format_Mono);
    image.setColorCount(2);
    image.setColor(0, qRgb(0, 0, 0));
    image.setColor(1, qRgb(255, 255, 255));
    for (int y = 0; y < m_size; ++y) {
        // For a one-bit image setPixel() takes an index into the colour table, not a colour.
        for (int x = 0; x < m_size; ++x)
            image.setPixel(x, y, isDark(x, y) ? 0 : 1);
    }
    return image;
}

void QrCode::draw(QPainter &painter, const QRectF &square, const QColor &dark, double padding,
                  const QColor &light) const
{
    painter.save();
    // On a PDF page `light` comes only from this fill, as toBitmap() takes no colours.
    painter.fillRect(square, light);
    // A square 100 wide with a padding of 8 leaves 84 for the symbol; with 50 nothing is left and
    // only the background is painted.
    const QRectF inner = square.adjusted(padding, padding, -padding, -padding);
    if (inner.width() > 0 && inner.height() > 0 && m_size > 0) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        const QPaintEngine *engine = painter.paintEngine();
        if (engine && engine->type() == QPaintEngine::Pdf) {
            // One bit per module, losslessly: the document turns it into a
            // stencil painted in the current colour.
            painter.setPen(dark);
            painter.setBrush(dark);
            painter.setRenderHint(QPainter::LosslessImageRendering, true);
            painter.drawImage(inner, toBitmap());
        } else {
            painter.drawImage(inner, toImage(dark, light));
        }
    }
    painter.restore();
}

} // namespace corvane
