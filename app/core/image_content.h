#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace corvane {

// Images that the app stores, shows and prints, told apart by their first
// bytes whatever the file is called. Backgrounds (voucher templates, what the
// PDFs embed) are PNG, JPEG or WebP only; an account's pictures may also be
// GIF (its first frame) or BMP. Every other format Qt may read (SVG, TIFF,
// XPM, ...) is refused, so that no picture of a hostile file can make a
// preview or a PDF slow.
class ImageContent
{
public:
    enum class Format { png, jpeg, webp, gif, bmp };
    // The formats a caller takes.
    enum class Accepted {
        backgrounds, // PNG, JPEG, WebP
        pictures,    // those and GIF, BMP
    };

    static constexpr qint64 maxBytes = 15 * 1024 * 1024;
    static constexpr qint64 maxPixels = 40'000'000;
    // A progressive JPEG is decoded once per scan: the encoders people use
    // write about ten, a hostile file thousands (half a minute of decoding).
    static constexpr int maxJpegScans = 64;

    struct Checked
    {
        Format format = Format::png;
        QSize size{}; // as stored, before any rotation the file asks for
        QImage image{};
    };

    // The format of the content, by its signature; none for anything else.
    static std::optional<Format> formatOf(const QByteArray &bytes);
    static bool accepts(Accepted accepted, Format format);
    static QByteArray formatName(Format format);
    static QString extension(Format format); // ".png", ".jpg", ".webp", ".gif", ".bmp"
    static QString contentType(Format format);

    // The scans (start-of-scan segments) of JPEG bytes, read from the markers
    // without decoding; counting stops once past `limit`.
    static int jpegScanCount(const QByteArray &bytes, int limit = maxJpegScans + 1);

    // Checks and decodes `bytes` (to be called off the GUI thread for
    // anything big); throws ArgumentError with the reason: empty, too large,
    // not one of the accepted formats, a JPEG of too many scans, too many
    // pixels, not readable here, or damaged.
    static Checked decode(const QByteArray &bytes, bool autoTransform = true,
                          Accepted accepted = Accepted::backgrounds);
    // The same, giving a null image instead of throwing.
    static QImage tryDecode(const QByteArray &bytes, bool autoTransform = true,
                            Accepted accepted = Accepted::backgrounds);
};

} // namespace corvane
