#pragma once

#include "core/pdf/pdf_blocks.h"
#include "core/pdf/pdf_document.h"
#include "core/timestamp.h"
#include "features/accounting/money.h"
#include "features/accounting/pdf/accounting_pdf_visuals_calculator.h"
#include "features/accounting/sales_point.h"
#include "features/accounting/sales_point_payment.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QMarginsF>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

class PdfFlowLayout;

// One figure of a metric grid.
struct AccountingPdfMetric
{
    QString label;
    QString value;
};

// One part of a segmented bar card.
struct AccountingPdfSegment
{
    QString label;
    qint64 value = 0;  // a count, or an amount in minor units
    QString valueText; // the count's digits or the amount text
    QColor color;
};

// One line of key-value rows; `leftToRight` for amounts, dates, periods,
// identifiers, phone numbers and currency codes.
struct AccountingPdfKeyValue
{
    QString label;
    QString value;
    bool leftToRight = false;
};

// What every accounting document shares: the embedded fonts, the page
// frame (header, footer on every page), and the building blocks (identity
// rows, key-value rows, metric cards, boxes, pills, bar cards, rankings,
// payment audit lines). Everything is built for one document; nothing is kept.
class AccountingPdfFrame
{
public:
    // The meaningful colours.
    static const QColor green, amber, red, blue, rankBlue, darkBlue, grey, lightBorder;

    // Makes sure the embedded faces are registered; fails (state error) with
    // "تعذر تجهيز الخط العربي لملف PDF. التفاصيل: ..." when they are not.
    // The documents are set in Noto Sans Arabic (Noto Sans for text set left
    // to right), not Kufi: at the documents' small sizes (7 to 9 pt: labels,
    // legends, dense rows) the Sans face's open counters and plain joins
    // read far better than Kufi's geometric forms, which suit the large type
    // of voucher cards.
    static void ensureFonts();

    // The page format of one document and its body.
    struct Page
    {
        PdfPageSetup setup;
        QMarginsF margins;
        bool compactFooter = false;
    };
    // Lays `body` out (header first, footer on every page) and gives the PDF
    // bytes. Properties: the title, author and creator "Corvane", subject
    // "Accounting".
    static QByteArray render(const QString &title, const Page &page, const Timestamp &generatedAt,
                             const std::function<void(PdfFlowLayout &)> &body);
    static Page a4(double left, double top, double right, double bottom);
    static Page a5Receipt();

    // A router's or an operator's text (a name, a profile, a reason, a note)
    // as one isolated run of its own direction, line by line: "1-Day" reads
    // "1-Day" in an Arabic line. Every such text in a document goes through
    // here, as on the screens.
    static QString isolated(const QString &text);

    // Text in the documents' font; right to left unless told.
    static PdfBlockPtr text(const QString &text, double size, bool bold = false, const QColor &color = Qt::black,
                            bool leftToRight = false, Qt::Alignment alignment = Qt::AlignRight, int maxLines = 0);

    static PdfBlockPtr documentHeader(const QString &title, const QString &subtitle, const Timestamp &generatedAt,
                                      bool compact = false);
    static PdfBlockPtr footer(int pageNumber, int pageCount, const Timestamp &generatedAt, bool compact = false);
    static QList<AccountingPdfKeyValue> pointIdentityRows(const SalesPoint &point);
    static PdfBlockPtr pointIdentity(const SalesPoint &point);
    static PdfBlockPtr sectionTitle(const QString &text);
    static PdfBlockPtr metricGrid(const QList<AccountingPdfMetric> &metrics);
    static PdfBlockPtr metricCard(const AccountingPdfMetric &metric);
    static PdfBlockPtr keyValueRows(const QList<AccountingPdfKeyValue> &rows, bool dense = false);
    static PdfBlockPtr textBox(const QString &text);
    static PdfBlockPtr statusPill(const QString &text);
    static PdfBlockPtr emptyBox(const QString &text);
    // The amber note of the financial report and the close-out.
    static PdfBlockPtr noteBox(const QString &text);
    static PdfBlockPtr visualSubTitle(const QString &text);
    static PdfBlockPtr visualBarCard(const QList<AccountingPdfSegment> &segments, const QString &title);
    static PdfBlockPtr balanceVisualBlock(const Money &outstanding, const Money &received, const QString &title);
    static AccountingPdfSegment amountSegment(const QString &label, const Money &amount, const QColor &color);
    static AccountingPdfSegment countSegment(const QString &label, qint64 count, const QColor &color);
    static PdfBlockPtr moneyRankingBars(const QList<AccountingPdfMoneyRankDatum> &data);
    static PdfBlockPtr paymentAuditLine(const SalesPointPayment &payment,
                                        const std::optional<SalesPointPaymentReversal> &reversal);
    // The first reversal of the same payment, point and settlement with an
    // equal amount; none otherwise.
    static std::optional<SalesPointPaymentReversal>
    matchingPaymentReversal(const SalesPointPayment &payment, const QList<SalesPointPaymentReversal> &reversals);
    // The red notice of a document whose record was reversed after it was
    // made: `title`, what the document still shows (`explanation`), then the
    // reversal's reason and time; `padding` inside its border.
    static PdfBlockPtr reversalNotice(const QString &title, const QString &explanation, const QString &reason,
                                      const Timestamp &reversedAt, double padding);
    // The two places to sign ("المستلم / التوقيع", "المحاسب / التوقيع").
    static PdfBlockPtr signatureRows();
    // A bordered box around blocks.
    static std::shared_ptr<PdfStackBlock> box(const QColor &fill, const QColor &border, double padding = 10);

    // While one lives, the blocks built on its thread take the tighter
    // rhythm of a one-page document: lines 1.06 font sizes apart (1.45
    // otherwise), key-value rows 0.6 pt above and below (2.5 otherwise; dense
    // ones 0.8, 1.2 otherwise), chart cards 7 pt in from their border (9
    // otherwise) and a compact header 9 pt (12 otherwise). Type sizes and the
    // gaps between blocks stay as they are.
    class TightRhythm
    {
    public:
        TightRhythm();
        ~TightRhythm();
        TightRhythm(const TightRhythm &) = delete;
        TightRhythm &operator=(const TightRhythm &) = delete;

    private:
        bool m_previous;
    };
};

} // namespace corvane
