#include "core/image_content.h"

#include "core/errors.h"

#include <QBuffer>
#include <QImageReader>

#include <mutex>

namespace corvane {

namespace {

QString notAnImage(ImageContent::Accepted accepted)
{
    return accepted == ImageContent::Accepted::pictures
               ? QStringLiteral("الملف ليس صورة صالحة. استخدم PNG أو JPG أو WEBP أو GIF أو BMP.")
               : QStringLiteral("الملف ليس صورة صالحة. استخدم PNG أو JPG أو WEBP.");
}

// A Windows bitmap: "BM", then (at 14) the size of the header that
// describes it, one of the sizes its versions have.
bool isBitmap(const QByteArray &bytes)
{
    if (bytes.size() < 26 || !bytes.startsWith("BM"))
        return false;
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const quint32 header = data[14] | (data[15] << 8) | (data[16] << 16) | (quint32(data[17]) << 24);
    return header == 12 || header == 40 || header == 52 || header == 56 || header == 64 || header == 108 ||
           header == 124;
}

[[noreturn]] void refuse(const QString &message)
{
    throw ArgumentError(message, FailureKind::unknown, QStringLiteral("image-refused"));
}

// Qt refuses by default to allocate more than 128 MiB for one image, so
// images from about 33.5 megapixels were refused as unreadable. The largest
// image allowed here, 40 megapixels at four bytes each, needs about 153 MiB:
// the limit is raised to twice that (room for a decoder's wider pixels), and
// never lowered.
void allowTheStatedPixels()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const int needed = int((ImageContent::maxPixels * 4 * 2) / (1024 * 1024)) + 1;
        if (QImageReader::allocationLimit() < needed)
            QImageReader::setAllocationLimit(needed);
    });
}

} // namespace

std::optional<ImageContent::Format> ImageContent::formatOf(const QByteArray &bytes)
{
    if (bytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return Format::png;
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF)
        return Format::jpeg;
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return Format::webp;
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return Format::gif;
    if (isBitmap(bytes))
        return Format::bmp;
    return std::nullopt;
}

bool ImageContent::accepts(Accepted accepted, Format format)
{
    return accepted == Accepted::pictures || format == Format::png || format == Format::jpeg || format == Format::webp;
}

QByteArray ImageContent::formatName(Format format)
{
    switch (format) {
    case Format::png: return QByteArrayLiteral("png");
    case Format::jpeg: return QByteArrayLiteral("jpeg");
    case Format::webp: return QByteArrayLiteral("webp");
    case Format::gif: return QByteArrayLiteral("gif");
    case Format::bmp: return QByteArrayLiteral("bmp");
    }
    return {};
}

QString ImageContent::extension(Format format)
{
    switch (format) {
    case Format::png: return QStringLiteral(".png");
    case Format::jpeg: return QStringLiteral(".jpg");
    case Format::webp: return QStringLiteral(".webp");
    case Format::gif: return QStringLiteral(".gif");
    case Format::bmp: return QStringLiteral(".bmp");
    }
    return {};
}

QString ImageContent::contentType(Format format)
{
    switch (format) {
    case Format::png: return QStringLiteral("image/png");
    case Format::jpeg: return QStringLiteral("image/jpeg");
    case Format::webp: return QStringLiteral("image/webp");
    case Format::gif: return QStringLiteral("image/gif");
    case Format::bmp: return QStringLiteral("image/bmp");
    }
    return {};
}

int ImageContent::jpegScanCount(const QByteArray &bytes, int limit)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    int scans = 0;
    qsizetype i = 2; // after the start-of-image marker
    while (i < size && scans <= limit) {
        // Between segments, and inside a scan's entropy-coded data, only a
        // 0xFF starts a marker.
        if (data[i] != 0xFF) {
            ++i;
            continue;
        }
        while (i < size && data[i] == 0xFF)
            ++i; // fill bytes
        if (i >= size)
            break;
        const unsigned char marker = data[i++];
        // A stuffed zero, the restart markers and TEM carry no length.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0xD8)
            continue;
        if (marker == 0xD9)
            break; // end of image
        if (i + 1 >= size)
            break;
        const int length = (data[i] << 8) | data[i + 1];
        if (marker == 0xDA)
            ++scans;
        // The segment is skipped whole (an embedded thumbnail's markers are
        // not counted); a scan's data follows its header.
        i += length;
    }
    return scans;
}

ImageContent::Checked ImageContent::decode(const QByteArray &bytes, bool autoTransform, Accepted accepted)
{
    if (bytes.isEmpty())
        refuse(QStringLiteral("ملف الصورة فارغ."));
    if (bytes.size() > maxBytes)
        refuse(QStringLiteral("حجم الصورة كبير جدًا (الحد الأقصى 15 ميغابايت)."));
    const auto format = formatOf(bytes);
    if (!format || !accepts(accepted, *format))
        refuse(notAnImage(accepted));
    if (*format == Format::jpeg && jpegScanCount(bytes) > maxJpegScans)
        refuse(QStringLiteral("صورة JPEG هذه مقسّمة إلى مراحل كثيرة جدًا (أكثر من %1). احفظها من جديد بصيغة JPEG "
                              "عادية أو PNG.")
                   .arg(maxJpegScans));
    allowTheStatedPixels();

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The format is the one the signature named: no other reader is tried.
    QImageReader reader(&buffer, formatName(*format));
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(autoTransform);
    if (!QImageReader::supportedImageFormats().contains(formatName(*format)))
        refuse(QStringLiteral("لا يدعم هذا الجهاز قراءة صور %1. استخدم PNG أو JPG.")
                   .arg(QString::fromLatin1(formatName(*format)).toUpper()));
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        refuse(QStringLiteral("تعذر قراءة الصورة: الملف تالف."));
    if (qint64(size.width()) * size.height() > maxPixels)
        refuse(QStringLiteral("أبعاد الصورة كبيرة جدًا (الحد الأقصى 40 ميغابكسل)."));
    Checked checked;
    checked.format = *format;
    checked.size = size;
    checked.image = reader.read();
    if (checked.image.isNull()) {
        if (reader.error() == QImageReader::InvalidDataError || reader.error() == QImageReader::UnknownError)
            refuse(QStringLiteral("تعذر قراءة الصورة: الملف تالف."));
        refuse(QStringLiteral("تعذر قراءة الصورة: %1").arg(reader.errorString()));
    }
    return checked;
}

QImage ImageContent::tryDecode(const QByteArray &bytes, bool autoTransform, Accepted accepted)
{
    try {
        return decode(bytes, autoTransform, accepted).image;
    } catch (const ArgumentError &) {
        return {};
    }
}

} // namespace corvane
