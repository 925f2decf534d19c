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

QByteArray gifImage(QSize size)
{
    const auto le16 = [](QByteArray &out, int value) {
        out.append(char(value & 0xFF));
        out.append(char((value >> 8) & 0xFF));
    };
    QByteArray gif("GIF89a");
    le16(gif, size.width());
    le16(gif, size.height());
    gif.append(char(0x91)); // a global palette of 4 colours
    gif.append(char(0));
    gif.append(char(0));
    gif.append(QByteArrayLiteral("\xEE\xAA\x22\x33\x66\x99\x00\x00\x00\xFF\xFF\xFF"));
    gif.append(char(0x2C));
    le16(gif, 0);
    le16(gif, 0);
    le16(gif, size.width());
    le16(gif, size.height());
    gif.append(char(0));
    gif.append(char(2)); // LZW minimum code size: clear 4, end 5, codes of 3 bits
    // A clear code before every two pixels keeps the table from growing to
    // where the codes would widen.
    QByteArray data;
    quint32 bits = 0;
    int held = 0;
    const auto put = [&](int code) {
        bits |= quint32(code) << held;
        held += 3;
        while (held >= 8) {
            data.append(char(bits & 0xFF));
            bits >>= 8;
            held -= 8;
        }
    };
    int pixel = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x, ++pixel) {
            if (pixel % 2 == 0)
                put(4);
            put(x % 40 < 12 ? 0 : 1);
        }
    }
    put(5);
    if (held > 0)
        data.append(char(bits & 0xFF));
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        gif.append(char(block.size()));
        gif.append(block);
    }
    gif.append(char(0));
    gif.append(char(0x3B));
    return gif;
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
