#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTransform>

#include <memory>
#include <optional>

class QPaintDevice;

namespace corvane {

struct PdfShapedLine;
class PdfDeflater;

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

// Where the glyphs of one run stand and how they are drawn: the page's
// text is written from it when the page ends (PdfTextLayerWriter).
struct PdfDrawnRun
{
    int face = -1;            // PdfTextRecorder::faces()
    double pixelSize = 0;     // in the painter's units
    QTransform transform;     // the painter's units to device units
    QList<quint32> glyphs;    // in drawing order, one record glyph each
    QList<QPointF> positions; // from `origin`
    QPointF origin;
    QColor color;
    std::optional<QRectF> clip; // in device units
};

// What was drawn on one page.
struct PdfRecordedPage
{
    QList<PdfRecordedRun> runs;
    QList<PdfRecordedLine> lines;
    // The runs' glyphs, until the page ends and its text is written.
    QList<PdfDrawnRun> drawn;
    // The page's text as it goes into the file (deflated), written when the
    // page ends; empty when nothing was drawn.
    QByteArray content;
    // The faces that text is written in, each once.
    QList<int> faces;
};

// A font face the text is drawn in, and the character codes its glyphs
// are written with: every glyph gets a code for each text it stands for.
// The codes start above every glyph of the face, so they never meet the
// codes the PDF writer gives the glyphs it draws itself.
struct PdfTextFace
{
    QRawFont font; // at the size it was first drawn at
    int firstCode = 0;
    QList<quint32> glyphOf; // code - firstCode -> glyph
    QList<int> widthOf;     // code - firstCode -> width, thousandths of the size
    QList<QString> textOf;  // code - firstCode -> what the code stands for
    // A code's glyph, text and the width the layer states for it where
    // that is not the glyph's advance (PdfRecordedGlyph::width).
    struct Key
    {
        quint32 glyph = 0;
        QString text;
        std::optional<int> width;
        bool operator==(const Key &) const = default;
        friend size_t qHash(const Key &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.glyph, key.text, key.width.has_value(), key.width.value_or(0));
        }
    };
    QHash<Key, int> codes;
    // The code last given to each glyph, and the width each code was asked
    // with: most glyphs stand for one text at one width, found without
    // hashing the text.
    QHash<quint32, int> lastCode;
    QList<std::optional<int>> widthAskedOf; // code - firstCode
    QList<quint32> glyphs;                  // every glyph drawn, in order
    QHash<quint32, int> widths;
};

// What the text drawn on each page of a PDF stands for, run by run in the
// order the runs were drawn, so the finished file's text layer can be
// written from it. A document records while it is drawn; the drawing code
// finds the recorder of the device it paints on.
class PdfTextRecorder
{
public:
    PdfTextRecorder();
    ~PdfTextRecorder();
    PdfTextRecorder(const PdfTextRecorder &) = delete;
    PdfTextRecorder &operator=(const PdfTextRecorder &) = delete;

    // Makes the recorder the one of `device` until detach().
    void attach(const QPaintDevice *device);
    void detach();
    // The recorder of a device; null on screens and foreign PDF devices.
    static PdfTextRecorder *of(const QPaintDevice *device);

    void newPage() { m_pages.append(PdfRecordedPage()); }
    // Writes the current page's text (`unitsPerPoint` device units make a
    // point; the page is `heightPt` high) and lets what was drawn go.
    void endPage(double unitsPerPoint, double heightPt);
    void add(PdfRecordedRun run, PdfDrawnRun drawn);
    // Runs added on the current page so far.
    qsizetype runCount() const { return m_page.runs.size(); }
    void addLine(PdfRecordedLine line);
    // Text drawn by other means on this document: the record no longer
    // tells what every text object is, and the layer is left as written.
    void markIncomplete() { m_complete = false; }

    bool isComplete() const { return m_complete; }
    // The pages: of those ended, the content only.
    const QList<PdfRecordedPage> &pages() const { return m_pages; }

    // The face of a font, added on first use.
    int face(const QRawFont &font);
    const QList<PdfTextFace> &faces() const { return m_faces; }
    // The code of `glyph` of face `face` standing for `text`, whose width
    // is `width` where given (thousandths of the size) and the glyph's
    // advance otherwise.
    int code(int face, quint32 glyph, const QString &text, std::optional<int> width = std::nullopt);
    // A line shaped for this document (PdfGlyphText::shaped), by its text
    // and font; null when not shaped yet.
    std::shared_ptr<const PdfShapedLine> shapedLine(const QString &key) const { return m_shaped.value(key); }
    void addShapedLine(const QString &key, std::shared_ptr<const PdfShapedLine> line)
    {
        m_shaped.insert(key, std::move(line));
    }
    // A font made for this document's device, by a key naming what it was
    // made of; none when not made yet. Qt looks the engines of every new
    // font object up again, and a document sets its paragraphs in a handful
    // of fonts thousands of times.
    std::optional<QFont> font(const QString &key) const
    {
        const auto it = m_fonts.constFind(key);
        return it == m_fonts.cend() ? std::nullopt : std::optional<QFont>(*it);
    }
    void addFont(const QString &key, const QFont &font) { m_fonts.insert(key, font); }
    // The width of a code, in thousandths of the size.
    int width(int face, int code) const { return m_faces[face].widthOf.value(code - m_faces[face].firstCode); }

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
    // What is drawn on the current page, until it ends; kept between
    // pages with its room, as is the buffer its text is written in.
    PdfRecordedPage m_page;
    QByteArray m_content;
    std::unique_ptr<PdfDeflater> m_deflater;
    bool m_complete = true;
    QList<Jpeg> m_jpegs;
    QList<PdfTextFace> m_faces;
    QHash<QString, int> m_faceByKey;
    QList<QPair<QRawFont, int>> m_recentFaces;
    QHash<QString, std::shared_ptr<const PdfShapedLine>> m_shaped;
    QHash<QString, QFont> m_fonts;
};

} // namespace corvane
