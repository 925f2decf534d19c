#include "core/pdf/qr_code.h"

#include "core/errors.h"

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
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char *>(data.constData()), 0, rec),
        &QRcode_free);
    if (!code)
        throw ArgumentError(QStringLiteral("تعذر إنشاء رمز QR لهذه البيانات."));
    QrCode out;
    out.m_size = code->width;
    out.m_modules.resize(code->width * code->width);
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

void QrCode::draw(QPainter &painter, const QRectF &square, const QColor &dark, double padding,
                  const QColor &light) const
{
    painter.save();
    painter.fillRect(square, light);
    const QRectF inner = square.adjusted(padding, padding, -padding, -padding);
    if (inner.width() > 0 && inner.height() > 0 && m_size > 0) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(inner, toImage(dark, light));
    }
    painter.restore();
}

} // namespace corvane
