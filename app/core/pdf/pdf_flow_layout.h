#pragma once

#include "core/pdf/pdf_blocks.h"
#include "core/pdf/pdf_document.h"

#include <QMarginsF>

#include <functional>

namespace corvane {

// Lays a body of blocks out over as many pages as it needs, between the
// page margins and above a footer that is built for every page from its
// number and the page count. A block that does not fit in what is left of a
// page starts the next page; a stack taller than a whole page is broken
// between its children, its box drawn around each page's part, and a
// paragraph taller than a whole page between its lines; any other block
// taller than a page is cut at the page's end.
class PdfFlowLayout
{
public:
    using FooterFactory = std::function<PdfBlockPtr(int pageNumber, int pageCount)>;

    PdfFlowLayout(QMarginsF margins, double footerHeight, FooterFactory footer);

    // Adds a top-level block and the space under it. A block kept with the
    // next one (a heading, or what the signatures close) starts on the page
    // where the next one starts: rather than stand alone at the foot of a
    // page, it goes to the next page with it. Blocks kept one after another
    // move as one chain.
    void add(PdfBlockPtr block, double gapAfter = 0, bool keepWithNext = false);
    // Adds a block that may be broken between its lines wherever a page
    // ends (a long note): it begins where it is reached when its first
    // lines fit there. Kept with the next block, its last lines go with it.
    void addBreakable(PdfBlockPtr block, double gapAfter = 0, bool keepWithNext = false);
    // Adds space under the last block.
    void gap(double height);
    // Keeps the last block added with the next one.
    void keepLastWithNext();
    // A block that stands at the top of every page after the first, `gapAfter`
    // above the body there: what a reader of a loose page needs to know which
    // document it belongs to. The body's blocks never share its place.
    void setContinuationHeader(PdfBlockPtr header, double gapAfter);

    // Lays the body out on the document's pages (the first page is the
    // document's current one) and paints it; gives the number of pages.
    int render(PdfDocument &document);

private:
    struct Placement
    {
        int page = 0;
        QRectF rect;
        PdfBlock *block = nullptr;
        const PdfStackBlock *boxOnly = nullptr;
    };
    // `reserve`: what must still fit under the block's last piece on its
    // page (the block kept with it).
    void flow(PdfBlock *block, double x, double width, bool breakable = false, double reserve = 0);
    void split(PdfStackBlock *stack, double x, double width, bool breakable = false, double reserve = 0);
    // `stack` null: the children stand on the page with no box.
    void split(const PdfStackBlock *stack, const QList<PdfStackBlock::Child> &children, double x, double width,
               bool breakable, double reserve);
    void newPage();
    // The height the body has on a page after the first (under the
    // continuation header): what a block must fit in to stand on a fresh page.
    double pageRoom() const { return m_bottom - m_laterTop; }
    // The height a block takes on the page it starts on: all of it, or for
    // a stack that will be broken, its first child; for a block that may
    // be broken anywhere, its first lines.
    double firstPieceHeight(PdfBlock *block, double width, bool breakable = false) const;
    // The blocks from `first` kept with their next one, their gaps, and
    // the first piece of the block the chain leads to.
    double chainHeight(qsizetype first, double width) const;
    void place(PdfBlock *block, double x, double width, double height);

    QMarginsF m_margins;
    double m_footerHeight;
    FooterFactory m_footer;
    PdfStackBlock m_body;
    PdfBlockPtr m_continuation;
    double m_continuationGap = 0;
    QList<bool> m_keepWithNext;
    QList<bool> m_breakable;

    // Layout state.
    const QPaintDevice *m_device = nullptr;
    double m_top = 0;      // the body's top on the first page
    double m_laterTop = 0; // on every later page: under the continuation header
    double m_pageTop = 0;  // on the page being filled
    double m_bottom = 0;
    double m_cursor = 0;
    int m_page = 0;
    QList<Placement> m_placements;
    // The lines paragraphs taller than a page were broken into, while placed.
    QList<PdfBlockPtr> m_pieces;
};

} // namespace corvane
