#pragma once

#include "features/vouchers/voucher_pdf_service.h"

#include <QByteArray>
#include <QColor>
#include <QString>

namespace corvane::test {

// Reads a voucher PDF back with the PDF module: its pages, its text, and the
// QR symbol printed on one card (sampled from the rendered page module by
// module and compared with the symbol of the card's login link).
class VoucherPdfProbe
{
public:
    explicit VoucherPdfProbe(QByteArray pdf);
    ~VoucherPdfProbe();

    bool isReady() const;
    int pageCount() const;
    QString text() const;
    // Modules of the card's QR square that differ from the expected symbol
    // (-1 when the page cannot be rendered).
    int qrMismatches(const VoucherPdfRequest &request, int cardIndex) const;
    struct QrSample
    {
        int mismatches = 0;
        QColor darkColour; // the mean colour at the centres of the dark modules
    };
    QrSample sampleQr(const VoucherPdfRequest &request, int cardIndex) const;

private:
    struct Data;
    Data *m_data;
};

} // namespace corvane::test
