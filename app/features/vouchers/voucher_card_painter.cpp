/*
 * Draws one voucher card through a QPainter, for a PDF page or for the screen, with the target
 * switching a few colours, clips and size limits. The paint method lays down the base and the
 * background, hands the enabled fields to paintField in template order, and ends with the corner
 * marks. paintField takes its rectangle from fieldBox and its content from fieldValue or
 * qrContent. Field positions are fractions of the card and font sizes scale with its width, so one
 * template fits cards of different sizes. Loading the background is a separate static step: the
 * constructor takes a decoded image, and painting reads no file.
 */
#include "features/vouchers/voucher_card_painter.h"

#include "core/image_content.h"
#include "core/pdf/pdf_fonts.h"
#include "core/pdf/pdf_image.h"
#include "core/pdf/pdf_text_box.h"
#include "core/pdf/qr_code.h"
#include "core/presentation/router_value_text.h"
#include "features/vouchers/voucher_archive_paths.h"

#include <QFile>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Card width in painter units at which a template's font sizes and letter spacing apply unscaled;
// a card 215 wide halves them.
constexpr double kReferenceWidth = 430.0;

// A missing value and an empty one both become "-", so a field's prefix is not followed by a
// blank.
QString orDash(const std::optional<QString> &value)
{
    return value && !value->isEmpty() ? *value : QStringLiteral("-");
}

// Start and end map to fixed sides, left and right, without looking at the text's direction, and
// justify is set flush left.
Qt::Alignment horizontal(VoucherTextAlign align)
{
    switch (align) {
    case VoucherTextAlign::center: return Qt::AlignHCenter;
    case VoucherTextAlign::right:
    case VoucherTextAlign::end: return Qt::AlignRight;
    case VoucherTextAlign::left:
    case VoucherTextAlign::justify:
    case VoucherTextAlign::start: return Qt::AlignLeft;
    }
    // Reached only when the value is none of the enumerators; with no default in the switch, a
    // compiler can warn about a newly added one.
    return Qt::AlignLeft;
}

Qt::Alignment vertical(VoucherVerticalAlignment align)
{
    switch (align) {
    case VoucherVerticalAlignment::top: return Qt::AlignTop;
    case VoucherVerticalAlignment::bottom: return Qt::AlignBottom;
    case VoucherVerticalAlignment::center: return Qt::AlignVCenter;
    }
    return Qt::AlignVCenter;
}

PdfImageFit imageFit(VoucherImageFit fit)
{
    switch (fit) {
    case VoucherImageFit::stretch: return PdfImageFit::stretch;
    case VoucherImageFit::cover: return PdfImageFit::cover;
    case VoucherImageFit::contain: return PdfImageFit::contain;
    }
    return PdfImageFit::cover;
}

} // namespace

// The template and the options are kept as references, so both must outlive the painter and a
// temporary must not be passed for either. The image is held by value, which is cheap because
// QImage shares its pixels.
VoucherCardPainter::VoucherCardPainter(const VoucherTemplate &tpl, const VoucherPrintOptions &options,
                                       const QImage &background, Target target)
    : m_template(tpl)
    , m_options(options)
    , m_background(background)
    , m_target(target)
{}

// Four digits is a minimum width: 7 gives "#0007", while 12345 gives "#12345" with nothing cut
// off.
QString VoucherCardPainter::serialText(qint64 serial)
{
    return QLatin1Char('#') + QStringLiteral("%1").arg(serial, 4, 10, QLatin1Char('0'));
}

// Without a login URL the code holds the plain "username:password" pair, unencoded. With one, both
// values are percent-encoded so that their own characters cannot split the query: user "a b" with
// password "x&y" ends in "?username=a%20b&password=x%26y". The URL itself is used as given, and
// the "?" is appended to it directly.
QString VoucherCardPainter::qrContent(const QString &loginUrl, const QString &username, const QString &password)
{
    if (loginUrl.isEmpty())
        return username + QLatin1Char(':') + password;
    // The characters a URI component keeps unencoded: letters, digits and - _ . ! ~ * ' ( )
    static const QByteArray keep = "-_.!~*'()";
    const auto component = [](const QString &text) {
        return QString::fromLatin1(QUrl::toPercentEncoding(text, keep, QByteArray()));
    };
    return loginUrl + QStringLiteral("?username=") + component(username) + QStringLiteral("&password=") +
           component(password);
}

// Optional values and an empty password fall back to "-", but the username and the router host are
// returned as they are, even when empty. The QR field has no text here because paintField draws it
// from qrContent.
QString VoucherCardPainter::fieldValue(VoucherFieldKey key, const VoucherCardContent &content)
{
    const VoucherCredential &v = content.voucher;
    switch (key) {
    case VoucherFieldKey::username: return v.username;
    case VoucherFieldKey::password: return v.password.isEmpty() ? QStringLiteral("-") : v.password;
    case VoucherFieldKey::profile: return orDash(v.profile);
    case VoucherFieldKey::price: return orDash(v.price);
    // A router's "4w2d" prints as words a customer reads; typed text stays as typed.
    case VoucherFieldKey::validity:
        return orDash(v.validity ? std::optional<QString>(routerDurationText(*v.validity)) : std::nullopt);
    case VoucherFieldKey::dataLimit: return orDash(v.dataLimit);
    case VoucherFieldKey::speed: return orDash(v.speed);
    case VoucherFieldKey::router: return content.routerHost;
    case VoucherFieldKey::serial: return serialText(content.serial);
    case VoucherFieldKey::customerName: return orDash(v.customerName);
    case VoucherFieldKey::whatsapp: return orDash(v.whatsapp);
    case VoucherFieldKey::qr: return {};
    }
    return {};
}

// Position and size are clamped separately, so a box can still reach past the card: on a card 200
// wide, x 0.9 and width 0.5 span 180 to 280. The minimum of 0.02 keeps a zero or negative size
// from collapsing the box. A QR box takes its height from its width, so width 0.2 on that card
// gives 40 by 40 whatever the stored height.
QRectF VoucherCardPainter::fieldBox(const VoucherFieldLayout &f, const QRectF &card)
{
    const double x = std::clamp(f.x, 0.0, 1.0);
    const double y = std::clamp(f.y, 0.0, 1.0);
    const double w = std::clamp(f.width, 0.02, 1.0);
    const double h = std::clamp(f.height, 0.02, 1.0);
    const double width = w * card.width();
    const double height = f.key == VoucherFieldKey::qr ? width : h * card.height();
    return QRectF(card.left() + x * card.width(), card.top() + y * card.height(), width, height);
}

PdfImageFit VoucherCardPainter::pdfImageFit(VoucherImageFit fit)
{
    return imageFit(fit);
}

VoucherCardPainter::Background VoucherCardPainter::readBackground(const VoucherTemplate &tpl,
                                                                  const QString &documentsDir)
{
    // Asking for one byte over the limit is enough to tell an oversized source from one exactly at
    // the limit, without loading the rest of it. An oversized source yields no bytes at all rather
    // than a truncated image.
    const auto read = [](QIODevice &device) {
        const QByteArray bytes = device.read(ImageContent::maxBytes + 1);
        return bytes.size() > ImageContent::maxBytes ? QByteArray() : bytes;
    };
    // A null image when the bytes are not a PNG, JPEG or WebP image within
    // the bounds (one stored before those held, or tampered with); a one-bit
    // image would be taken for a stencil on the page.
    const auto decoded = [](const QByteArray &bytes) -> Background {
        const QImage image = ImageContent::tryDecode(bytes);
        if (image.isNull())
            return {};
        // The stored bytes are returned untouched even when the image was converted, so the two
        // may differ in pixel format.
        return {bytes, image.depth() == 1 ? image.convertToFormat(QImage::Format_RGB32) : image};
    };
    // Each failure in this block, whether an unresolved path, a file that does not open or one
    // that does not decode, falls through to the built-in asset below instead of ending the
    // search.
    if (tpl.filePath && !tpl.filePath->isEmpty()) {
        if (const auto path = VoucherArchivePaths(documentsDir).resolveTemplateFile(*tpl.filePath)) {
            QFile file(*path);
            if (file.open(QIODevice::ReadOnly)) {
                if (Background background = decoded(read(file)); !background.image.isNull())
                    return background;
            }
        }
    }
    // The asset path is looked up under the ":/" resource root, and one containing ".." is
    // refused.
    if (tpl.assetPath && !tpl.assetPath->isEmpty() && !tpl.assetPath->contains(QStringLiteral(".."))) {
        QFile asset(QStringLiteral(":/") + *tpl.assetPath);
        if (asset.open(QIODevice::ReadOnly))
            return decoded(read(asset));
    }
    return {};
}

QImage VoucherCardPainter::loadBackground(const VoucherTemplate &tpl, const QString &documentsDir)
{
    return readBackground(tpl, documentsDir).image;
}

void VoucherCardPainter::paint(QPainter &painter, const QRectF &card, const VoucherCardContent &content) const
{
    const VoucherPageLayout &layout = m_template.pageLayout;
    const bool pdf = m_target == Target::pdf;
    painter.save();
    if (pdf) {
        painter.fillRect(card, Qt::white);
        // The pen is centred on the card's edge, so half the line lies outside the card. It is
        // drawn before the clip is set, which would cut that half, and before the background,
        // which can cover the inner half.
        if (layout.cutStyle == VoucherCutStyle::border && layout.cutLineWidthPt > 0) {
            QPen pen(QColor(0x75, 0x75, 0x75));
            pen.setWidthF(layout.cutLineWidthPt);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(card);
        }
    }
    // The background keeps to the card by itself; a field that reaches past
    // the card is cut at its edge. On a PDF page a clip is written again at
    // every change of state after it, so it is set only when needed.
    const bool within = std::all_of(m_template.fields.cbegin(), m_template.fields.cend(), [&](const auto &field) {
        // A disabled field paints nothing and so cannot force a clip. A rotated field counts as
        // reaching outside without its corners being worked out, since fieldBox gives only the
        // unrotated box.
        return !m_options.isEnabled(field.key) ||
               (std::abs(field.rotationDegrees) < 0.01 && card.contains(fieldBox(field, card)));
    });
    if (!pdf || !within)
        painter.setClipRect(card, Qt::IntersectClip);
    if (m_background.isNull())
        painter.fillRect(card, pdf ? QColor(0xF2, 0xF7, 0xFB) : QColor(0xF3, 0xF7, 0xFB));
    else
        PdfImage::draw(painter, card, m_background, imageFit(layout.imageFit), pdf && m_losslessBackground);
    for (const VoucherFieldLayout &field : m_template.fields) {
        if (m_options.isEnabled(field.key))
            paintField(painter, card, field, content);
    }
    // Each corner gets a horizontal and a vertical bar, laid inside the card so the clip does not
    // cut them, and painted last so fields do not cover them. Their length is 8% of the shorter
    // side: 8 on a card of 200 by 100.
    if (layout.cutStyle == VoucherCutStyle::cornerMarks && pdf) {
        const double t = layout.cutLineWidthPt;
        const double len = 0.08 * std::min(card.width(), card.height());
        const QColor grey(0x61, 0x61, 0x61);
        const QRectF &c = card;
        const QRectF bars[] = {
            {c.left(), c.top(), len, t},
            {c.left(), c.top(), t, len},
            {c.right() - len, c.top(), len, t},
            {c.right() - t, c.top(), t, len},
            {c.left(), c.bottom() - t, len, t},
            {c.left(), c.bottom() - len, t, len},
            {c.right() - len, c.bottom() - t, len, t},
            {c.right() - t, c.bottom() - len, t, len},
        };
        for (const QRectF &bar : bars)
            painter.fillRect(bar, grey);
    }
    painter.restore();
}

void VoucherCardPainter::paintField(QPainter &painter, const QRectF &card, const VoucherFieldLayout &field,
                                    const VoucherCardContent &content) const
{
    const bool pdf = m_target == Target::pdf;
    const QRectF box = fieldBox(field, card);
    QColor color = QColor::fromRgba(field.colorValue);
    if (pdf)
        color.setAlpha(255);
    if (field.key == VoucherFieldKey::qr) {
        const QString data = qrContent(content.loginUrl, content.voucher.username, content.voucher.password);
        try {
            // The last argument is a constant 2 on a PDF; on screen it follows the card's width,
            // giving 2 at 215 and 4 at 430.
            QrCode::encode(data.toUtf8()).draw(painter, box, color, 2.0 * card.width() / (pdf ? card.width() : 215.0));
        } catch (...) {
            // Data too long for any QR version: the square stays white.
            painter.fillRect(box, Qt::white);
        }
        // The text settings below, prefix and rotation included, have no effect on a QR field.
        return;
    }
    const QString value = fieldValue(field.key, content);
    const QString text = m_options.valueOnly ? value : field.prefix + value;
    const double scale = card.width() / kReferenceWidth;
    PdfTextStyle style;
    // Credentials in the monospaced Latin face (I, l, 1 and O, 0 apart, no
    // ligatures); Arabic text in Kufi; other Latin text in Noto Sans, so a
    // value's letters and digits come from one face.
    const bool credential = field.key == VoucherFieldKey::username || field.key == VoucherFieldKey::password;
    // The test covers the prefix too, so an Arabic prefix puts a Latin value in Kufi unless the
    // options print values only. Credentials stay monospaced even then, with Kufi as the fallback
    // for the prefix.
    const PdfFonts::Face face = credential                  ? PdfFonts::Face::mono
                                : PdfFonts::hasArabic(text) ? PdfFonts::Face::kufi
                                                            : PdfFonts::Face::latin;
    style.family = PdfFonts::family(face);
    style.fallbacks = {PdfFonts::family(face == PdfFonts::Face::kufi ? PdfFonts::Face::latin : PdfFonts::Face::kufi)};
    // On a PDF a small card cannot shrink the font below 1: size 4 on a card 86 wide scales to 0.8
    // and is raised to 1.
    style.size = pdf ? std::max(1.0, field.fontSize * scale) : field.fontSize * scale;
    style.bold = field.bold;
    style.boldWeight = pdf ? QFont::Bold : QFont::ExtraBold;
    style.color = color;
    style.letterSpacing = field.letterSpacing * scale;
    style.alignment = horizontal(field.alignment) | vertical(field.verticalAlignment);
    style.autoFit = field.autoFit;
    // The text is laid out in a box centred on the origin, so it turns about its own middle.
    // QPainter turns clockwise for positive angles, so the negation makes a positive
    // rotationDegrees turn counter-clockwise.
    if (std::abs(field.rotationDegrees) >= 0.01) {
        painter.save();
        painter.translate(box.center());
        painter.rotate(-field.rotationDegrees);
        const QRectF local(-box.width() / 2, -box.height() / 2, box.width(), box.height());
        PdfTextBox::draw(painter, local, text, style, m_texts.get());
        painter.restore();
        return;
    }
    PdfTextBox::draw(painter, box, text, style, m_texts.get());
}

} // namespace corvane
