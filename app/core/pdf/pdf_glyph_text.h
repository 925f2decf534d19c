#pragma once

#include "core/pdf/pdf_text_recorder.h"

#include <QGlyphRun>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <memory>

class QColor;
class QFont;
class QPaintDevice;
class QPainter;
class QTextLayout;
class QTextLine;

namespace corvane {

// Draws laid-out lines of text. On screens a line is drawn as Qt draws it.
// On a PDF page that records its text (PdfTextRecorder) each line is drawn
// glyph run by glyph run in reading order (the logical order of the text,
// so readers that take text in the order it was written read it as typed),
// and every glyph is recorded with the letters it stands for: a contextual
// form or a dot the font reaches only through its substitution tables, a
// lam-alef, a letter with its marks. The line as a whole is recorded too
// (its text and where it stands), so the text layer can tell the readers
// that order what they copy by where the glyphs stand what the line says.
class PdfGlyphText
{
public:
    // Draws `line` of `layout` with the layout's origin at `origin`.
    static void drawLine(QPainter &painter, const QTextLayout &layout, const QTextLine &line, const QPointF &origin);

    // A line as a recording PDF page draws it, ready to be drawn anywhere
    // (the same value on many cards is laid out once).
    struct Plan
    {
        struct Run
        {
            QGlyphRun glyphs; // positions from the layout's origin
            PdfRecordedRun record;
        };
        QList<Run> runs;
        QList<QPainterPath> outlines; // from the layout's origin
        QString text;
        bool drawnOutOfOrder = false;
        bool rightToLeft = false; // the paragraph's direction
        double baseline = 0;      // from the layout's origin
        double pixelSize = 0;
    };
    static Plan plan(const QTextLayout &layout, const QTextLine &line);
    // Draws a plan on a recording PDF page with the layout's origin at `origin`.
    static void draw(QPainter &painter, const Plan &plan, const QPointF &origin);
    // The same, with `origin` in the painter's units divided by `scale` and
    // the glyphs in `color`; the painter's state is left as it is (on a PDF
    // page every change of state is written out).
    static void draw(QPainter &painter, const Plan &plan, const QPointF &origin, double scale, const QColor &color);

    // `text` in `font` on one line set from the left in `direction`, as a
    // recording PDF page on `device` draws it: shaped and planned once for
    // the document however often it is measured and drawn (`key` names the
    // text and the font). Null on other devices.
    static std::shared_ptr<const PdfShapedLine> shaped(const QPaintDevice *device, const QString &key,
                                                       const QString &text, const QFont &font,
                                                       Qt::LayoutDirection direction);
};

// A line shaped once (PdfGlyphText::shaped), in the font's units.
struct PdfShapedLine
{
    double advance = 0;    // the text's advance
    double height = 0;     // the line's height
    double fontHeight = 0; // the font's height (QFontMetricsF::height)
    PdfGlyphText::Plan plan;
};

} // namespace corvane
