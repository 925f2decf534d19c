#include "support/hostile_images.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

namespace corvane::test {

QByteArray encodedImage(QSize size, const char *format, bool progressive)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = x % 40 < 12 ? qRgb(0xEE, 0xAA, 0x22) : qRgb(0x33, 0x66, 0x99);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.setQuality(90);
    if (!writer.write(image))
        qWarning("cannot write a %s image: %s", format, qPrintable(writer.errorString()));
    return bytes;
}

QByteArray manyScanJpeg(int scans, QSize size)
{
    const QByteArray jpeg = encodedImage(size, "jpeg", true);
    // Inside scan data a 0xFF byte is always followed by a zero or a restart
    // marker, so the last FF DA is the last scan's start.
    const qsizetype last = jpeg.lastIndexOf(QByteArrayLiteral("\xFF\xDA"));
    const QByteArray scan = jpeg.mid(last, jpeg.size() - 2 - last);
    QByteArray out = jpeg.left(jpeg.size() - 2);
    for (int n = int(jpeg.count(QByteArrayLiteral("\xFF\xDA"))); n < scans; ++n)
        out += scan;
    return out + QByteArrayLiteral("\xFF\xD9");
}

} // namespace corvane::test
