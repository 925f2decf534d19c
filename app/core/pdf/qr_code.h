#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QVector>

class QPainter;

namespace corvane {

// A QR code symbol made by libqrencode (8-bit mode, the smallest version that
// holds the data, error correction level L unless asked otherwise).
class QrCode
{
public:
    enum class Level { L, M, Q, H };

    // Fails with an argument error when the data cannot be encoded.
    static QrCode encode(const QByteArray &data, Level level = Level::L);

    int size() const { return m_size; }
    bool isDark(int x, int y) const { return m_modules.at(y * m_size + x); }
    const QVector<bool> &modules() const { return m_modules; }

    // One pixel per module, `dark` on `light`.
    QImage toImage(const QColor &dark, const QColor &light = Qt::white) const;
    // One bit per module: dark modules 0 (black), light ones 1 (white).
    QImage toBitmap() const;
    // Fills `square` with `light`, then the symbol inside it, `padding` in
    // from every side, without smoothing. On a PDF page the symbol is a
    // one-bit image painted in `dark` (see PdfFileFinisher), so it stays
    // crisp at any printer resolution.
    void draw(QPainter &painter, const QRectF &square, const QColor &dark, double padding,
              const QColor &light = Qt::white) const;

private:
    int m_size = 0;
    QVector<bool> m_modules;
};

} // namespace corvane
