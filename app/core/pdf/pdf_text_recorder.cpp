/*
 * Collects the glyph runs and lines drawn on the current page and turns them into a deflated
 * content stream when the page ends. Drawing code looks the recorder up by paint device in a
 * registry shared by all threads, gets a face index for its font and adds runs against it. Faces
 * and codes live as long as the recorder and are numbered across pages, while the page's runs and
 * lines are emptied after each endPage().
 */
#include "core/pdf/pdf_text_recorder.h"

#include "core/pdf/pdf_text_layer_writer.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <cmath>

namespace corvane {

namespace {

// Documents are built on worker threads, several at a time.
QMutex g_lock;
QHash<const QPaintDevice *, PdfTextRecorder *> g_recorders;

} // namespace

PdfTextRecorder::PdfTextRecorder() = default;

PdfTextRecorder::~PdfTextRecorder()
{
    detach();
}

void PdfTextRecorder::attach(const QPaintDevice *device)
{
    // Leaves the former device first, so a recorder is registered under one device at a time. This
    // has to come before the lock is taken: detach() locks the same non-recursive mutex and would
    // deadlock.
    detach();
    const QMutexLocker locker(&g_lock);
    m_device = device;
    g_recorders.insert(device, this);
}

void PdfTextRecorder::detach()
{
    if (!m_device)
        return;
    const QMutexLocker locker(&g_lock);
    g_recorders.remove(m_device);
    m_device = nullptr;
}

PdfTextRecorder *PdfTextRecorder::of(const QPaintDevice *device)
{
    const QMutexLocker locker(&g_lock);
    return g_recorders.value(device, nullptr);
}

void PdfTextRecorder::add(PdfRecordedRun run, PdfDrawnRun drawn)
{
    if (run.isEmpty())
        return;
    // The two lists grow together, so one index names a run's texts and its drawn glyphs.
    m_page.runs.append(std::move(run));
    m_page.drawn.append(std::move(drawn));
}

void PdfTextRecorder::endPage(double unitsPerPoint, double heightPt)
{
    m_content.resize(0);
    PdfTextLayerWriter::writePage(m_page, *this, unitsPerPoint, heightPt, m_content);
    if (!m_content.isEmpty()) {
        if (!m_deflater)
            m_deflater = std::make_unique<PdfDeflater>();
        m_pages.last().content = m_deflater->deflate(m_content);
        // Runs with nothing to show are not written.
        QList<int> &faces = m_pages.last().faces;
        for (const PdfDrawnRun &run : std::as_const(m_page.drawn)) {
            if (!run.glyphs.isEmpty() && run.pixelSize > 0 && !faces.contains(run.face))
                faces.append(run.face);
        }
    }
    m_page.runs.clear();
    m_page.lines.clear();
    m_page.drawn.clear();
}

int PdfTextRecorder::face(const QRawFont &font)
{
    for (const auto &[known, index] : std::as_const(m_recentFaces)) {
        if (known == font)
            return index;
    }
    // Size is not part of the key, so one face at several sizes shares an index and its codes. The
    // separator keeps neighbouring parts from running together.
    const QString key = font.familyName() + QChar(0x1F) + font.styleName() + QChar(0x1F) +
                        QString::number(font.weight()) + QChar(0x1F) + QString::number(int(font.style()));
    int index = m_faceByKey.value(key, -1);
    if (index < 0) {
        PdfTextFace face;
        face.font = font;
        // Above every glyph of the face ("maxp" holds their number).
        const QByteArray maxp = font.fontTable("maxp");
        // The count is big-endian: bytes 1 and 2 give 258, so codes start at 259.
        face.firstCode = maxp.size() >= 6 ? (uchar(maxp[4]) << 8 | uchar(maxp[5])) + 1 : 0x8000;
        index = int(m_faces.size());
        m_faces.append(face);
        m_faceByKey.insert(key, index);
    }
    if (m_recentFaces.size() >= 32)
        m_recentFaces.removeFirst();
    m_recentFaces.append({font, index});
    return index;
}

int PdfTextRecorder::code(int face, quint32 glyph, const QString &text, std::optional<int> width)
{
    PdfTextFace &f = m_faces[face];
    if (const auto last = f.lastCode.constFind(glyph); last != f.lastCode.cend()) {
        const qsizetype i = *last - f.firstCode;
        // Compares the width as asked for: no width and a width equal to the advance get separate
        // codes.
        if (f.widthAskedOf[i] == width && f.textOf[i] == text)
            return *last;
    }
    const PdfTextFace::Key key{glyph, text, width};
    const auto known = f.codes.constFind(key);
    if (known != f.codes.cend()) {
        f.lastCode.insert(glyph, *known);
        return *known;
    }
    auto advance = f.widths.constFind(glyph);
    if (advance == f.widths.cend()) {
        const double size = f.font.pixelSize();
        const QList<QPointF> advances = f.font.advancesForGlyphIndexes(QList<quint32>{glyph});
        // An advance of 6 at pixel size 12 gives 500.
        const int w = size > 0 ? int(std::lround(advances.value(0).x() * 1000 / size)) : 0;
        advance = f.widths.insert(glyph, w);
        f.glyphs.append(glyph);
    }
    // The four lists below are indexed by code - firstCode and must each grow by one here. With
    // firstCode 259 and three codes given, the next is 262.
    const int code = f.firstCode + int(f.glyphOf.size());
    f.glyphOf.append(glyph);
    f.widthOf.append(width.value_or(*advance));
    f.textOf.append(text);
    f.widthAskedOf.append(width);
    f.codes.insert(key, code);
    f.lastCode.insert(glyph, code);
    return code;
}

void PdfTextRecorder::addLine(PdfRecordedLine line)
{
    if (line.runCount > 0 && !line.text.isEmpty())
        m_page.lines.append(std::move(line));
}

} // namespace corvane
