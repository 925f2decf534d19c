#pragma once

#include <QPointF>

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
// lam-alef, a letter with its marks. A glyph that stands for more than one
// right-to-left letter is also marked with its letters in the order the
// readers that lay text out by position expect (right to left, as the
// glyphs stand).
class PdfGlyphText
{
public:
    // Draws `line` of `layout` with the layout's origin at `origin`.
    static void drawLine(QPainter &painter, const QTextLayout &layout, const QTextLine &line, const QPointF &origin);
};

} // namespace corvane
