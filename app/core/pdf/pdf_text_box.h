#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>

class QPainter;
class QPaintDevice;

namespace corvane {

// How one line of text sits in its box. Sizes are in the painter's units
// (points on a PDF page, logical pixels on screen).
struct PdfTextStyle
{
    QString family;
    // Families tried, in order, for characters `family` does not have.
    QStringList fallbacks;
    double size = 12;
    bool bold = false;
    // Extra weight for screens that want more than bold.
    QFont::Weight boldWeight = QFont::Bold;
    QColor color = Qt::black;
    double letterSpacing = 0;
    // Where the line sits in the box; always taken as absolute (left is left).
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // Scale the text down (never up) until it fits the box's width and height.
    bool autoFit = true;
    // The paragraph direction; auto follows the first strong character, so an
    // Arabic value is shaped and ordered right to left.
    Qt::LayoutDirection direction = Qt::LayoutDirectionAuto;
};

class PdfTextBoxCache;

// One line of text in a box, shaped by Qt (Arabic joined, bidirectional runs
// ordered), clipped to the box. The same code paints PDF pages and screens.
// A line break in the text stands as a blank between the words it parts.
//
// Text is set in the device's text units (PdfFonts::textScale): a size is
// kept to a hundredth of a point on a PDF page. A fitted text is measured at
// exactly the size it is drawn at, so it never reaches past its box.
class PdfTextBox
{
public:
    // With a cache, a text drawn again at the same style and box size on a
    // recording PDF page is not fitted and laid out again.
    static void draw(QPainter &painter, const QRectF &box, const QString &text, const PdfTextStyle &style,
                     PdfTextBoxCache *cache = nullptr);
    // The size, in painter units, `draw` sets the text at: the style's size,
    // or with `autoFit` the largest size not above it (in steps of the
    // device's text unit) at which the text fits the box's width and height.
    static double fittedSize(const QPaintDevice *device, const QRectF &box, const QString &text,
                             const PdfTextStyle &style);
    // The font `draw` uses for the style at `size` painter units, in the
    // device's text units (draw with the painter scaled by 1 / textScale).
    static QFont font(const QPaintDevice *device, const PdfTextStyle &style, double size);
    // The advance width of the text at `size`, in painter units.
    static double width(const QPaintDevice *device, const QString &text, const PdfTextStyle &style, double size);

private:
    // fittedSize, and whether the text fits the box at that size.
    static double fitted(const QPaintDevice *device, const QRectF &box, const QString &text, const PdfTextStyle &style,
                         bool &fits);
};

// The lines PdfTextBox laid out on a recording PDF page, by text, style and
// box size: a value printed on every card of a batch is laid out once.
class PdfTextBoxCache
{
public:
    PdfTextBoxCache();
    ~PdfTextBoxCache();
    PdfTextBoxCache(const PdfTextBoxCache &) = delete;
    PdfTextBoxCache &operator=(const PdfTextBoxCache &) = delete;

private:
    friend class PdfTextBox;
    struct Entry;
    QHash<QString, std::shared_ptr<const Entry>> m_entries;
};

} // namespace corvane
