#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>

class QPainter;
class QPaintDevice;

namespace corvane {

struct PdfShapedLine;

// The parts a flowing PDF document is made of (PdfFlowLayout places them on
// pages). A block is measured at a width first, then painted into a
// rectangle of that width and the measured height. Sizes are PDF points.
// Horizontal placement follows the block's direction: in a right-to-left
// row the first child stands at the right.
class PdfBlock
{
public:
    virtual ~PdfBlock() = default;
    // The height at `width`; the device gives the font metrics.
    virtual double measure(const QPaintDevice *device, double width) = 0;
    virtual void paint(QPainter &painter, const QRectF &rect) = 0;
    // The width the content wants on one line (rows use it for their
    // content-sized cells); 0 when it takes what it is given.
    virtual double naturalWidth(const QPaintDevice *device) { return (void)device, 0; }
};

using PdfBlockPtr = std::shared_ptr<PdfBlock>;

// How a paragraph is set.
struct PdfParagraphStyle
{
    QString family;
    // Families tried, in order, for characters `family` does not have.
    QStringList fallbacks;
    double size = 10;
    bool bold = false;
    QColor color = Qt::black;
    // The paragraph's direction: Arabic is set right to left, amounts,
    // dates and identifiers left to right.
    Qt::LayoutDirection direction = Qt::RightToLeft;
    // Absolute: Qt::AlignLeft, Qt::AlignRight or Qt::AlignHCenter.
    Qt::Alignment alignment = Qt::AlignRight;
    // Wraps at word boundaries (or anywhere in a long word); otherwise one
    // line cut at the box.
    bool wrap = true;
    // At most this many lines (0: any); the last kept line ends where the box does.
    int maxLines = 0;
    // Lines stand this many font sizes apart: the Arabic faces' own line
    // height (ascent and descent of their tallest marks) is far looser.
    double lineHeight = 1.45;
};

// A paragraph of text, shaped by Qt (Arabic joined, runs of the other
// direction ordered inside the paragraph).
class PdfTextBlock : public PdfBlock
{
public:
    PdfTextBlock(QString text, PdfParagraphStyle style);
    double measure(const QPaintDevice *device, double width) override;
    void paint(QPainter &painter, const QRectF &rect) override;
    double naturalWidth(const QPaintDevice *device) override;

    const QString &text() const { return m_text; }
    // The paragraph as laid out at `width`, one block per line, in order:
    // what a page breaks it into when it is taller than a page.
    QList<PdfBlockPtr> lines(const QPaintDevice *device, double width) const;
    // The font of a style on a device whose painter unit is the point, in
    // the device's text units (PdfFonts::textScale): a paragraph is set with
    // the painter scaled by 1 / textScale, so its size is kept exact.
    static QFont fontFor(const PdfParagraphStyle &style, const QPaintDevice *device);

private:
    QString m_text;
    PdfParagraphStyle m_style;
    const QPaintDevice *m_device = nullptr;
    double m_width = -1;
    double m_height = 0;
    double m_advance = -1; // of the text on one line, in text units; -1 when not one line
    bool m_oneLine = true;
    // The text's advance on one line on a device, measured once: rows ask
    // for it each time they are measured.
    const QPaintDevice *m_naturalDevice = nullptr;
    double m_natural = 0;
    // The text on one line as a PDF page draws it (null on other devices).
    std::shared_ptr<const PdfShapedLine> m_shaped;
    // The advance on one line, shaped once on a PDF page.
    double natural(const QPaintDevice *device, const QFont &font);
};

// Empty space of a fixed height.
class PdfSpacerBlock : public PdfBlock
{
public:
    explicit PdfSpacerBlock(double height)
        : m_height(height)
    {}
    double measure(const QPaintDevice *, double) override { return m_height; }
    void paint(QPainter &, const QRectF &) override {}

private:
    double m_height;
};

// A filled shape of a fixed size: a rule across the width, a dot, a bar.
class PdfShapeBlock : public PdfBlock
{
public:
    enum class Shape { rule, dot };
    PdfShapeBlock(Shape shape, double height, QColor color, double width = 0);
    double measure(const QPaintDevice *, double) override { return m_height; }
    void paint(QPainter &painter, const QRectF &rect) override;
    double naturalWidth(const QPaintDevice *) override { return m_width; }

private:
    Shape m_shape;
    double m_height;
    QColor m_color;
    double m_width;
};

// A horizontal bar: a track filled from the start side by segments in
// proportion to their parts.
class PdfBarBlock : public PdfBlock
{
public:
    struct Segment
    {
        int parts = 0;
        QColor color;
    };
    // `totalParts` is the whole track (a share bar fills `parts` of it);
    // 0 means the segments' own sum fills the whole track.
    PdfBarBlock(QList<Segment> segments, double height, QColor track, int totalParts,
                Qt::LayoutDirection direction = Qt::RightToLeft);
    double measure(const QPaintDevice *, double) override { return m_height; }
    void paint(QPainter &painter, const QRectF &rect) override;

private:
    QList<Segment> m_segments;
    double m_height;
    QColor m_track;
    int m_totalParts;
    Qt::LayoutDirection m_direction;
};

// The look of a box around blocks.
struct PdfBoxStyle
{
    QColor fill = Qt::transparent;
    QColor border = Qt::transparent;
    double borderWidth = 0.8;
    double radius = 0;
    double paddingX = 0;
    double paddingY = 0;
};

// Blocks one under the other, each followed by its gap, inside an optional
// box. The layout can break a stack between its children when it does not
// fit on one page; the box is then drawn on each page around its part.
class PdfStackBlock : public PdfBlock
{
public:
    explicit PdfStackBlock(PdfBoxStyle box = {});
    // Adds a child and the gap under it.
    PdfStackBlock &add(PdfBlockPtr block, double gapAfter = 0);
    // Adds space under the last child.
    PdfStackBlock &gap(double height);
    bool isEmpty() const { return m_children.isEmpty(); }

    double measure(const QPaintDevice *device, double width) override;
    void paint(QPainter &painter, const QRectF &rect) override;
    double naturalWidth(const QPaintDevice *device) override;

    struct Child
    {
        PdfBlockPtr block;
        double gapAfter = 0;
        double height = 0; // at the last measured width
    };
    const QList<Child> &children() const { return m_children; }
    const PdfBoxStyle &box() const { return m_box; }
    // Paints only the box (fill and border) into `rect`.
    void paintBox(QPainter &painter, const QRectF &rect) const;

private:
    PdfBoxStyle m_box;
    QList<Child> m_children;
};

// Blocks side by side, from the start side of `direction`, `spacing` apart.
// A cell is fixed-width, content-sized (its block's natural width) or takes
// a share of what is left (flex weight). Cells sit at the top, the centre or
// the bottom of the row, or with Qt::AlignJustify take its whole height.
class PdfRowBlock : public PdfBlock
{
public:
    explicit PdfRowBlock(double spacing = 0, Qt::LayoutDirection direction = Qt::RightToLeft,
                         Qt::Alignment vertical = Qt::AlignVCenter);
    PdfRowBlock &fixed(PdfBlockPtr block, double width);
    PdfRowBlock &content(PdfBlockPtr block);
    PdfRowBlock &flex(PdfBlockPtr block, double weight = 1);

    double measure(const QPaintDevice *device, double width) override;
    void paint(QPainter &painter, const QRectF &rect) override;
    double naturalWidth(const QPaintDevice *device) override;

private:
    enum class Kind { fixed, content, flex };
    struct Cell
    {
        PdfBlockPtr block;
        Kind kind;
        double value;
        double width = 0;
        double height = 0;
    };
    void widths(const QPaintDevice *device, double width);
    double m_spacing;
    Qt::LayoutDirection m_direction;
    Qt::Alignment m_vertical;
    QList<Cell> m_cells;
    const QPaintDevice *m_device = nullptr;
};

} // namespace corvane
