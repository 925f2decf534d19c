#pragma once

#include "core/pdf/pdf_image.h"
#include "core/pdf/pdf_text_box.h"
#include "features/vouchers/voucher_models.h"
#include "features/vouchers/voucher_template_models.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <memory>

class QPainter;

namespace corvane {

// What one card shows.
struct VoucherCardContent
{
    VoucherCredential voucher;
    QString routerHost;
    qint64 serial = 1;
    QString loginUrl;
};

// Paints one card: the background with the layout's image fit, then the
// enabled fields in the template's order (text boxes fitted and aligned, the
// QR code square), then corner marks. The PDF pages and the on-screen previews
// both paint through here, so a preview is what prints.
class VoucherCardPainter
{
public:
    enum class Target {
        pdf,    // white under the card, #F2F7FB without an image, opaque colours, fonts at least 1 pt
        screen, // #F3F7FB without an image, colours with their alpha, extra-bold weight
    };

    VoucherCardPainter(const VoucherTemplate &tpl, const VoucherPrintOptions &options, const QImage &background,
                       Target target);

    // Paints the card into `card` (painter units); the caller has clipped or
    // not as it needs. Content is clipped to the card.
    void paint(QPainter &painter, const QRectF &card, const VoucherCardContent &content) const;

    // The field's box inside a card (before rotation), by the PDF rules.
    static QRectF fieldBox(const VoucherFieldLayout &field, const QRectF &card);
    // The printed value of a field ("" for qr).
    static QString fieldValue(VoucherFieldKey key, const VoucherCardContent &content);
    // What the QR code of a card encodes.
    static QString qrContent(const QString &loginUrl, const QString &username, const QString &password);
    // "#" + the serial padded with zeros to four characters.
    static QString serialText(qint64 serial);
    // The background of a template: its file (when it resolves inside the
    // template folder under `documentsDir`), else its built-in asset, else a
    // null image.
    static QImage loadBackground(const VoucherTemplate &tpl, const QString &documentsDir);
    // The background decoded once, with the stored bytes it was decoded from
    // (empty when none): a PDF keeps a JPEG's own bytes.
    struct Background
    {
        QByteArray bytes;
        QImage image;
    };
    static Background readBackground(const VoucherTemplate &tpl, const QString &documentsDir);
    // How a PDF page draws the layout's image fit.
    static PdfImageFit pdfImageFit(VoucherImageFit fit);
    // On a PDF, the background is stored losslessly (a PNG or WebP one,
    // already scaled to what print needs) rather than as the writer's JPEG.
    void setLosslessBackground(bool lossless) { m_losslessBackground = lossless; }

private:
    void paintField(QPainter &painter, const QRectF &card, const VoucherFieldLayout &field,
                    const VoucherCardContent &content) const;

    const VoucherTemplate &m_template;
    const VoucherPrintOptions &m_options;
    QImage m_background;
    Target m_target;
    bool m_losslessBackground = false;
    // The values every card of a run repeats are laid out once.
    std::unique_ptr<PdfTextBoxCache> m_texts = std::make_unique<PdfTextBoxCache>();
};

} // namespace corvane
