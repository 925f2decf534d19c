#include "support/hostile_images.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

namespace corvane::test {

QByteArray encodedImage(QSize size, const char *format, bool progressive)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x33, 0x66, 0x99));
    QPainter painter(&image);
    for (int x = 0; x < size.width(); x += 40)
        painter.fillRect(x, 0, 12, size.height(), QColor(0xEE, 0xAA, 0x22));
    painter.end();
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
