#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

#include <optional>

class QPaintDevice;

namespace corvane {

// One glyph as the text layer should read it.
struct PdfRecordedGlyph
{
    // What the glyph stands for; with `own`, in place of what the font's
    // character map says (a glyph the font reaches only through its
    // substitution tables has no entry there, and one glyph may stand for
    // different letters in different places).
    QString text;
    bool own = false;
    // The glyph's width as the text layer states it, in thousandths of the
    // font size, where it differs from the font's: a blank that bridges a
    // jump between the runs of a mixed line (PdfGlyphText) spans the jump,
    // so readers that gather glyphs into lines by their boxes keep the line
    // whole. Negative for a box that reaches to the left of the glyph.
    std::optional<int> width;
};

// The glyphs of one text object (one glyph run drawn), in drawing order.
using PdfRecordedRun = QList<PdfRecordedGlyph>;

// One line of text as drawn: the text objects of its glyphs (consecutive
// runs of its page) and what it says in reading order, with where it stands
// so the lines that readers join into one can be found.
struct PdfRecordedLine
{
    QString text; // the line's characters in logical order, controls left out
    qsizetype firstRun = 0;
    qsizetype runCount = 0;
    double baseline = 0; // on the page, in device units
    double size = 0;     // the font size, in device units
    // Glyphs drawn out of reading order, standing for the letters of their
    // place in it: readers that order by position need the line's text.
    bool drawnOutOfOrder = false;
    // Set in a right-to-left paragraph: a row that starts with it at the
    // right reads from the right, whatever its letters.
    bool rightToLeft = false;
};

// What was drawn on one page.
struct PdfRecordedPage
{
    QList<PdfRecordedRun> runs;
    QList<PdfRecordedLine> lines;
};

// What the text drawn on each page of a PDF stands for, run by run in the
// order the runs were drawn, so the finished file's text layer can be
// written from it. A document records while it is drawn; the drawing code
// finds the recorder of the device it paints on.
class PdfTextRecorder
{
public:
    PdfTextRecorder() = default;
    ~PdfTextRecorder() { detach(); }
    PdfTextRecorder(const PdfTextRecorder &) = delete;
    PdfTextRecorder &operator=(const PdfTextRecorder &) = delete;

    // Makes the recorder the one of `device` until detach().
    void attach(const QPaintDevice *device);
    void detach();
    // The recorder of a device; null on screens and foreign PDF devices.
    static PdfTextRecorder *of(const QPaintDevice *device);

    void newPage() { m_pages.append(PdfRecordedPage()); }
    void add(PdfRecordedRun run);
    // Runs added on the current page so far.
    qsizetype runCount() const { return m_pages.last().runs.size(); }
    void addLine(PdfRecordedLine line);
    // Text drawn by other means on this document: the record no longer
    // tells what every text object is, and the layer is left as written.
    void markIncomplete() { m_complete = false; }

    bool isComplete() const { return m_complete; }
    const QList<PdfRecordedPage> &pages() const { return m_pages; }

    // The bytes of a JPEG file an image drawn on the document was decoded
    // from (with no turn asked by the file): the finished file stores them
    // as they are rather than the writer's own JPEG of the pixels.
    struct Jpeg
    {
        QSize size;
        int components = 0;
        QByteArray bytes;
    };
    void addJpeg(Jpeg jpeg) { m_jpegs.append(std::move(jpeg)); }
    const QList<Jpeg> &jpegs() const { return m_jpegs; }

private:
    const QPaintDevice *m_device = nullptr;
    QList<PdfRecordedPage> m_pages{{}};
    bool m_complete = true;
    QList<Jpeg> m_jpegs;
};

} // namespace corvane
