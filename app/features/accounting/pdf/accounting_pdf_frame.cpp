/*
 * Builds the blocks that accounting documents are made of and turns a finished body into PDF
 * bytes. A document calls render() with a function that fills the layout; that function puts
 * together headers, rows, cards and bars from the helpers here, nearly all of which end in text()
 * and box(). Colours and sizes are fixed here so that the documents look alike. The one piece of
 * shared state is a per-thread flag for tight spacing, read while blocks are being built.
 */
#include "features/accounting/pdf/accounting_pdf_frame.h"

#include "core/presentation/record_number.h"
#include "core/errors.h"
#include "core/presentation/display_text.h"
#include "core/pdf/pdf_flow_layout.h"
#include "core/pdf/pdf_fonts.h"
#include "features/accounting/pdf/accounting_pdf_texts.h"

namespace corvane {

namespace {

const QColor kLabelGrey(0x6B, 0x72, 0x80);
const QColor kShade(0xF4, 0xF6, 0xFA);
const QColor kTrack(0xE9, 0xED, 0xF3);
const QColor kPillFill(0xEC, 0xEF, 0xF4);
const QColor kReversedLineFill(0xFF, 0xF3, 0xF3);
const QColor kReversedLineBorder(0xED, 0xC4, 0xC4);

// Arabic text in Noto Sans Arabic; text set left to right (amounts, dates,
// identifiers) in Noto Sans. Each falls back on the other for the script it
// lacks, so no character comes from a system font.
QStringList families(bool leftToRight)
{
    return PdfFonts::families(leftToRight ? PdfFonts::Face::latin : PdfFonts::Face::sans);
}

// One flag per thread, so a tight document on one worker leaves documents on other threads alone.
// It is read when a block is built, not when it is drawn: a TightRhythm has to live through the
// calls that create the blocks.
thread_local bool t_tight = false;

} // namespace

// Remembers the earlier value instead of assuming false, so an inner scope that ends inside an
// outer one leaves the outer one tight.
AccountingPdfFrame::TightRhythm::TightRhythm()
    : m_previous(t_tight)
{
    t_tight = true;
}

// Must run on the thread that made the object, and nested objects must end in reverse order;
// otherwise the wrong value is put back.
AccountingPdfFrame::TightRhythm::~TightRhythm()
{
    t_tight = m_previous;
}

const QColor AccountingPdfFrame::green(0x24, 0xA7, 0x65);
const QColor AccountingPdfFrame::amber(0xD9, 0x9A, 0x27);
const QColor AccountingPdfFrame::red(0xD9, 0x53, 0x4F);
const QColor AccountingPdfFrame::blue(0x37, 0x79, 0xC8);
const QColor AccountingPdfFrame::rankBlue(0x2D, 0x6B, 0xFF);
const QColor AccountingPdfFrame::darkBlue(0x1E, 0x3A, 0x5F);
const QColor AccountingPdfFrame::grey(0x6B, 0x72, 0x80);
const QColor AccountingPdfFrame::lightBorder(0xD8, 0xDE, 0xE8);

void AccountingPdfFrame::ensureFonts()
{
    // The faces are part of the application's resources: nothing is fetched
    // from the network, so a failure here is a broken build, not a connection.
    if (!PdfFonts::ensureRegistered())
        throw StateError(QStringLiteral("تعذر تجهيز الخط العربي لملف PDF. التفاصيل: ") +
                         QStringLiteral("the embedded Noto faces could not be loaded."));
}

AccountingPdfFrame::Page AccountingPdfFrame::a4(double left, double top, double right, double bottom)
{
    return {PdfPageSetup::a4(false), QMarginsF(left, top, right, bottom), false};
}

// Margins run left, top, right, bottom; the last value picks the compact footer, set at 6.5 pt
// instead of 7.
AccountingPdfFrame::Page AccountingPdfFrame::a5Receipt()
{
    return {PdfPageSetup::a5(), QMarginsF(24, 26, 24, 26), true};
}

// The order matters: fonts first, because measuring the footer already needs them; then the
// footer's height, which the layout must know before it can place the body; then the body; and
// only then the drawing of pages.
QByteArray AccountingPdfFrame::render(const QString &title, const Page &page, const Timestamp &generatedAt,
                                      const std::function<void(PdfFlowLayout &)> &body)
{
    ensureFonts();
    PdfDocument document(page.setup, PdfDocumentInfo{title, QStringLiteral("Corvane"), QStringLiteral("Corvane"),
                                                     QStringLiteral("Accounting")});
    const bool compact = page.compactFooter;
    // The body ends 6 pt above the footer's rule.
    const double width = page.setup.sizePt.width() - page.margins.left() - page.margins.right();
    // Page 1 of 1 serves only for measuring. The footer's texts are single lines that do not wrap,
    // so the height is the same for "1/1" and "12/34".
    const double footerHeight = footer(1, 1, generatedAt, compact)->measure(document.painter().device(), width) + 6;
    PdfFlowLayout layout(page.margins, footerHeight, [generatedAt, compact](int number, int count) {
        return footer(number, count, generatedAt, compact);
    });
    // Only fills the layout; the pages are written by the render call that follows, so the body
    // has to be complete by then.
    body(layout);
    layout.render(document);
    return document.finish();
}

QString AccountingPdfFrame::isolated(const QString &text)
{
    if (!text.contains(QLatin1Char('\n')))
        return displayText(text);
    // An isolate ends at a line break; each line is isolated on its own.
    QStringList lines = text.split(QLatin1Char('\n'));
    // Splitting keeps empty lines, so a note with a blank line between two paragraphs keeps it
    // after the join.
    for (QString &line : lines)
        line = displayText(line);
    return lines.join(QLatin1Char('\n'));
}

// Sets the text as it is given: names, reasons and notes have to pass through isolated() first,
// either at the caller or in a helper such as keyValueRows(). Direction and alignment are
// independent, so an amount can read left to right and still sit at the right edge.
PdfBlockPtr AccountingPdfFrame::text(const QString &text, double size, bool bold, const QColor &color, bool leftToRight,
                                     Qt::Alignment alignment, int maxLines)
{
    PdfParagraphStyle style;
    // The two lists of faces, made once: every value of a long report is a
    // paragraph of its own.
    static const QStringList latinFaces = families(true);
    static const QStringList latinFallbacks = latinFaces.mid(1);
    static const QStringList arabicFaces = families(false);
    static const QStringList arabicFallbacks = arabicFaces.mid(1);
    style.family = leftToRight ? latinFaces.first() : arabicFaces.first();
    style.fallbacks = leftToRight ? latinFallbacks : arabicFallbacks;
    style.size = size;
    style.bold = bold;
    style.color = color;
    style.direction = leftToRight ? Qt::LeftToRight : Qt::RightToLeft;
    style.alignment = alignment;
    // Only a limit of exactly 1 turns wrapping off; the default 0 and larger limits let the text
    // wrap.
    style.wrap = maxLines != 1;
    style.maxLines = maxLines;
    style.lineHeight = t_tight ? 1.06 : 1.45;
    return std::make_shared<PdfTextBlock>(text, style);
}

// The space above and below is 80 % of that at the sides: a padding of 10 gives 10 pt left and
// right and 8 pt top and bottom. The stack is returned still open, for the caller to add its
// blocks.
std::shared_ptr<PdfStackBlock> AccountingPdfFrame::box(const QColor &fill, const QColor &border, double padding)
{
    PdfBoxStyle style;
    style.fill = fill;
    style.border = border;
    style.radius = 6;
    style.paddingX = padding;
    style.paddingY = padding * 0.8;
    return std::make_shared<PdfStackBlock>(style);
}

PdfBlockPtr AccountingPdfFrame::documentHeader(const QString &title, const QString &subtitle,
                                               const Timestamp &generatedAt, bool compact)
{
    // Only the compact header follows the tight rhythm (9 instead of 12); the full one keeps 14
    // either way.
    auto header = box(kShade, lightBorder, compact ? (t_tight ? 9 : 12) : 14);
    auto titles = std::make_shared<PdfStackBlock>();
    titles->add(text(title, compact ? 18 : 21, true, darkBlue), 2);
    // The subtitle is isolated here, so callers pass it raw; the title is set as given.
    titles->add(text(isolated(subtitle), compact ? 9 : 10, false, kLabelGrey));
    auto row = std::make_shared<PdfRowBlock>(10);
    row->flex(titles);
    // The date takes the width of its content on one line and the titles get what remains, so a
    // long title wraps instead of breaking the date.
    row->content(text(AccountingPdfTexts::dateTimeText(generatedAt), 8.5, false, kLabelGrey, true, Qt::AlignLeft, 1));
    header->add(row);
    return header;
}

// Every text here must stay on one line: render() reserves the height once, from a trial footer,
// and a footer that grew on a later page would not fit the space kept for it.
PdfBlockPtr AccountingPdfFrame::footer(int pageNumber, int pageCount, const Timestamp &generatedAt, bool compact)
{
    const double size = compact ? 6.5 : 7;
    auto stack = std::make_shared<PdfStackBlock>();
    stack->add(std::make_shared<PdfShapeBlock>(PdfShapeBlock::Shape::rule, 0.6, QColor(0xC9, 0xCF, 0xD8)), 4);
    auto row = std::make_shared<PdfRowBlock>(8);
    row->content(text(QStringLiteral("Corvane"), size, false, kLabelGrey, true, Qt::AlignRight, 1));
    // An empty flexible block takes up the free width and so pushes the two texts to opposite
    // ends.
    row->flex(std::make_shared<PdfSpacerBlock>(0));
    row->content(text(QString::number(pageNumber) + QLatin1Char('/') + QString::number(pageCount) +
                          QStringLiteral(" • ") + AccountingPdfTexts::dateTimeText(generatedAt),
                      size, false, kLabelGrey, true, Qt::AlignLeft, 1));
    stack->add(row);
    return stack;
}

// Name and currency are always given; phone and location only when something is left after
// trimming, so a point has two to four rows and no label without a value.
QList<AccountingPdfKeyValue> AccountingPdfFrame::pointIdentityRows(const SalesPoint &point)
{
    QList<AccountingPdfKeyValue> rows{{QStringLiteral("نقطة البيع"), point.name, false}};
    if (!point.phone.trimmed().isEmpty())
        rows.append({QStringLiteral("الهاتف"), point.phone.trimmed(), true});
    if (!point.location.trimmed().isEmpty())
        rows.append({QStringLiteral("الموقع"), point.location.trimmed(), false});
    rows.append({QStringLiteral("العملة"), point.currencyCode, true});
    return rows;
}

PdfBlockPtr AccountingPdfFrame::pointIdentity(const SalesPoint &point)
{
    return keyValueRows(pointIdentityRows(point));
}

PdfBlockPtr AccountingPdfFrame::sectionTitle(const QString &title)
{
    return text(title, 11.5, true, darkBlue);
}

// The value is set left to right so that digits, sign and currency keep their order, but aligned
// right to stand under its Arabic label.
PdfBlockPtr AccountingPdfFrame::metricCard(const AccountingPdfMetric &metric)
{
    auto card = box(Qt::white, lightBorder, 9);
    card->add(text(metric.label, 8, false, kLabelGrey), 3);
    card->add(text(metric.value, 11, true, Qt::black, true, Qt::AlignRight));
    return card;
}

// Two cards to a row, the first of each pair on the right. Five metrics give three rows; an empty
// flexible block beside the fifth keeps that card at half width. No metrics give an empty stack.
PdfBlockPtr AccountingPdfFrame::metricGrid(const QList<AccountingPdfMetric> &metrics)
{
    auto grid = std::make_shared<PdfStackBlock>();
    for (qsizetype i = 0; i < metrics.size(); i += 2) {
        auto row = std::make_shared<PdfRowBlock>(8, Qt::RightToLeft, Qt::AlignTop);
        row->flex(metricCard(metrics[i]));
        row->flex(i + 1 < metrics.size() ? metricCard(metrics[i + 1]) : std::make_shared<PdfSpacerBlock>(0));
        // The 8 pt gap goes between rows only, not after the last.
        grid->add(row, i + 2 < metrics.size() ? 8 : 0);
    }
    return grid;
}

// Values are isolated here, so callers pass them raw. The label column has a fixed width (112 pt,
// dense 92) so that the values of different rows line up.
PdfBlockPtr AccountingPdfFrame::keyValueRows(const QList<AccountingPdfKeyValue> &rows, bool dense)
{
    auto stack = std::make_shared<PdfStackBlock>();
    const double pad = dense ? (t_tight ? 0.8 : 1.2) : (t_tight ? 0.6 : 2.5);
    for (const AccountingPdfKeyValue &kv : rows) {
        auto row = std::make_shared<PdfRowBlock>(6, Qt::RightToLeft, Qt::AlignTop);
        row->fixed(text(kv.label, dense ? 7.2 : 8.5, false, kLabelGrey), dense ? 92 : 112);
        row->flex(text(isolated(kv.value), dense ? 7.5 : 8.8, true, Qt::black, kv.leftToRight, Qt::AlignRight));
        // The same space goes above and below each row, so neighbouring rows stand twice that
        // apart: 2.5 gives 5 pt.
        stack->gap(pad);
        stack->add(row, pad);
    }
    return stack;
}

// The body is not isolated here; a caller with operator text does that first.
PdfBlockPtr AccountingPdfFrame::textBox(const QString &body)
{
    auto b = box(kShade, Qt::transparent, 9);
    b->add(text(body, 8, false, QColor(0x33, 0x3A, 0x45)));
    return b;
}

// Styled by hand because box() ties the vertical padding to the horizontal one, and a pill needs 7
// pt at the sides but only 1 above and below.
PdfBlockPtr AccountingPdfFrame::statusPill(const QString &label)
{
    PdfBoxStyle style;
    style.fill = kPillFill;
    style.radius = 7;
    style.paddingX = 7;
    style.paddingY = 1;
    auto pill = std::make_shared<PdfStackBlock>(style);
    pill->add(text(label, 7, true, QColor(0x3A, 0x44, 0x55), false, Qt::AlignHCenter, 1));
    return pill;
}

PdfBlockPtr AccountingPdfFrame::emptyBox(const QString &message)
{
    auto b = box(kShade, lightBorder, 10);
    b->add(text(message, 8.5, false, kLabelGrey));
    return b;
}

PdfBlockPtr AccountingPdfFrame::noteBox(const QString &message)
{
    auto b = box(QColor(0xFF, 0xF7, 0xE8), QColor(0xEE, 0xD4, 0x9B), 9);
    b->add(text(message, 8, false, QColor(0x74, 0x5B, 0x25)));
    return b;
}

// The reason is isolated by keyValueRows(); the title and the explanation are set as given.
PdfBlockPtr AccountingPdfFrame::reversalNotice(const QString &title, const QString &explanation, const QString &reason,
                                               const Timestamp &reversedAt, double padding)
{
    auto b = box(QColor(0xFF, 0xF3, 0xF3), QColor(0xE4, 0xA4, 0xA4), padding);
    b->add(text(title, 10, true, QColor(0xA1, 0x26, 0x26)), 4);
    b->add(text(explanation, 8), 6);
    b->add(keyValueRows({{QStringLiteral("سبب العكس"), reason, false},
                         {QStringLiteral("تاريخ العكس"), AccountingPdfTexts::dateTimeText(reversedAt), true}},
                        true));
    return b;
}

PdfBlockPtr AccountingPdfFrame::visualSubTitle(const QString &title)
{
    return text(title, 8, true, darkBlue);
}

// The minor units size the bar while the text is what the reader sees. Segments of one card must
// share currency and scale, or their parts of the bar cannot be compared.
AccountingPdfSegment AccountingPdfFrame::amountSegment(const QString &label, const Money &amount, const QColor &color)
{
    return {label, amount.minorUnits(), AccountingPdfTexts::amount(amount), color};
}

AccountingPdfSegment AccountingPdfFrame::countSegment(const QString &label, qint64 count, const QColor &color)
{
    return {label, count, QString::number(count), color};
}

PdfBlockPtr AccountingPdfFrame::visualBarCard(const QList<AccountingPdfSegment> &segments, const QString &title)
{
    auto card = box(Qt::white, lightBorder, t_tight ? 7 : 9);
    card->add(visualSubTitle(title), 6);
    // Negative values count as zero, so they cannot shrink the whole. Values 300, -50 and 100 give
    // a total of 400: the first and third get parts measured against 400, the second gets none.
    qint64 total = 0;
    for (const AccountingPdfSegment &s : segments)
        total += std::max<qint64>(s.value, 0);
    QList<PdfBarBlock::Segment> parts;
    // With nothing above zero the list stays empty: visualFlex() is never asked to divide up a
    // zero total, and the bar has no coloured part.
    if (total > 0) {
        for (const AccountingPdfSegment &s : segments) {
            if (s.value > 0)
                parts.append({AccountingPdfVisualsCalculator::visualFlex(s.value, total), s.color});
        }
    }
    card->add(std::make_shared<PdfBarBlock>(parts, 11, kTrack, 0), 6);
    // The legend runs over all segments, including those without a part in the bar, so a zero or
    // negative figure can still be read.
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const AccountingPdfSegment &s = segments[i];
        auto line = std::make_shared<PdfRowBlock>(5);
        line->fixed(std::make_shared<PdfShapeBlock>(PdfShapeBlock::Shape::dot, 7, s.color), 7);
        line->flex(text(s.label, 7.2, false, kLabelGrey, false, Qt::AlignRight, 1));
        line->content(text(s.valueText, 7.4, true, Qt::black, true, Qt::AlignLeft, 1));
        card->add(line, i + 1 < segments.size() ? 2 : 0);
    }
    return card;
}

// If more was received than was due and the outstanding amount is negative, the bar is wholly
// green and the legend still shows the negative figure.
PdfBlockPtr AccountingPdfFrame::balanceVisualBlock(const Money &outstanding, const Money &received,
                                                   const QString &title)
{
    return visualBarCard({amountSegment(QStringLiteral("مستلم"), received, green),
                          amountSegment(QStringLiteral("متبقي"), outstanding, amber)},
                         title);
}

// Takes the first five entries in the order given and does not sort them, so the caller ranks them
// beforehand. Lengths compare minor units, which calls for one currency and scale throughout.
PdfBlockPtr AccountingPdfFrame::moneyRankingBars(const QList<AccountingPdfMoneyRankDatum> &data)
{
    auto stack = std::make_shared<PdfStackBlock>();
    const QList<AccountingPdfMoneyRankDatum> shown = data.mid(0, 5);
    // The largest amount shown sets the scale, not the sum: with 800 and 400 both are measured
    // against 800. Entries past the fifth have no influence, and the scale never falls below 0.
    qint64 scale = 0;
    for (const AccountingPdfMoneyRankDatum &d : shown)
        scale = std::max<qint64>(scale, std::max<qint64>(d.amount.minorUnits(), 0));
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const AccountingPdfMoneyRankDatum &d = shown[i];
        auto line = std::make_shared<PdfRowBlock>(8);
        line->flex(text(isolated(d.label), 7.2, true, Qt::black, false, Qt::AlignRight, 1));
        line->content(text(AccountingPdfTexts::amount(d.amount), 7.2, true, Qt::black, true, Qt::AlignLeft, 1));
        stack->add(line, 2);
        const int share = AccountingPdfVisualsCalculator::rankingShare(d.amount.minorUnits(), scale);
        QList<PdfBarBlock::Segment> fill;
        // A zero share adds no segment, so the entry keeps its label and amount above an unfilled
        // bar.
        if (share > 0)
            fill.append({share, rankBlue});
        stack->add(std::make_shared<PdfBarBlock>(fill, 7, kTrack, 1000), i + 1 < shown.size() ? 6 : 0);
    }
    return stack;
}

std::optional<SalesPointPaymentReversal>
AccountingPdfFrame::matchingPaymentReversal(const SalesPointPayment &payment,
                                            const QList<SalesPointPaymentReversal> &reversals)
{
    for (const SalesPointPaymentReversal &r : reversals) {
        // The payment id alone is not enough: a reversal with the same id but another point,
        // settlement or amount is passed over and the search goes on.
        if (r.paymentId == payment.id && r.salesPointId == payment.salesPointId &&
            r.settlementId == payment.settlementId && r.amount == payment.amount)
            return r;
    }
    return std::nullopt;
}

// Expects the result of matchingPaymentReversal() for the same payment and does not check the pair
// again. The tint, the pill and the two extra rows all depend on that one value, so they appear
// together or not at all.
PdfBlockPtr AccountingPdfFrame::paymentAuditLine(const SalesPointPayment &payment,
                                                 const std::optional<SalesPointPaymentReversal> &reversal)
{
    auto line = reversal ? box(kReversedLineFill, kReversedLineBorder, 7) : box(kShade, Qt::transparent, 7);
    auto head = std::make_shared<PdfRowBlock>(5);
    // The method's label is the flexible part, so the pill and the amount keep their full width
    // when space is short.
    head->flex(
        text(AccountingPdfTexts::paymentMethodLabel(payment.method), 8, true, Qt::black, false, Qt::AlignRight, 1));
    if (reversal)
        head->content(statusPill(QStringLiteral("معكوس")));
    head->content(text(AccountingPdfTexts::amount(payment.amount), 8, true, Qt::black, true, Qt::AlignLeft, 1));
    line->add(head, 3);
    QList<AccountingPdfKeyValue> rows{
        {QStringLiteral("تاريخ السداد"), AccountingPdfTexts::dateTimeText(payment.paidAt), true},
        {QStringLiteral("Payment ID"), recordNumberText(payment.id), true}};
    if (reversal) {
        rows.append({QStringLiteral("سبب العكس"), reversal->reason, false});
        rows.append({QStringLiteral("تاريخ العكس"), AccountingPdfTexts::dateTimeText(reversal->reversedAt), true});
    }
    line->add(keyValueRows(rows, true));
    return line;
}

// Both places share the width equally, with the recipient on the right because the row runs right
// to left.
PdfBlockPtr AccountingPdfFrame::signatureRows()
{
    const auto place = [](const QString &label) {
        auto s = std::make_shared<PdfStackBlock>();
        // Leaves 28 pt of blank paper above the rule for the signature itself.
        s->add(std::make_shared<PdfSpacerBlock>(28));
        s->add(std::make_shared<PdfShapeBlock>(PdfShapeBlock::Shape::rule, 0.7, QColor(0x9A, 0xA3, 0xAF)), 4);
        s->add(text(label, 7.5, false, kLabelGrey, false, Qt::AlignHCenter));
        return s;
    };
    auto row = std::make_shared<PdfRowBlock>(14, Qt::RightToLeft, Qt::AlignTop);
    row->flex(place(QStringLiteral("المستلم / التوقيع")));
    row->flex(place(QStringLiteral("المحاسب / التوقيع")));
    return row;
}

} // namespace corvane
