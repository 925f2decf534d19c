#include "core/pdf/pdf_flow_layout.h"

#include <QPainter>

#include <algorithm>

namespace corvane {

namespace {

// Rounding of measured heights must not push a block that fits to the next page.
constexpr double kSlack = 0.01;
// A paragraph broken between pages keeps at least this many lines together
// where it begins, and where it ends when the block after it is kept with it.
constexpr int kLinesTogether = 2;

} // namespace

PdfFlowLayout::PdfFlowLayout(QMarginsF margins, double footerHeight, FooterFactory footer)
    : m_margins(margins)
    , m_footerHeight(footerHeight)
    , m_footer(std::move(footer))
{}

void PdfFlowLayout::add(PdfBlockPtr block, double gapAfter, bool keepWithNext)
{
    m_body.add(std::move(block), gapAfter);
    m_keepWithNext.append(keepWithNext);
    m_breakable.append(false);
}

void PdfFlowLayout::addBreakable(PdfBlockPtr block, double gapAfter, bool keepWithNext)
{
    m_body.add(std::move(block), gapAfter);
    m_keepWithNext.append(keepWithNext);
    m_breakable.append(true);
}

void PdfFlowLayout::gap(double height)
{
    m_body.gap(height);
}

void PdfFlowLayout::keepLastWithNext()
{
    if (!m_keepWithNext.isEmpty())
        m_keepWithNext.last() = true;
}

void PdfFlowLayout::setContinuationHeader(PdfBlockPtr header, double gapAfter)
{
    m_continuation = std::move(header);
    m_continuationGap = gapAfter;
}

double PdfFlowLayout::firstPieceHeight(PdfBlock *block, double width, bool breakable) const
{
    const double height = block->measure(m_device, width);
    if (!breakable && height <= pageRoom() + kSlack)
        return height;
    // A block taller than a page is broken between its children (a
    // paragraph between its lines): its first child starts it.
    if (auto *text = dynamic_cast<PdfTextBlock *>(block)) {
        const QList<PdfBlockPtr> lines = text->lines(m_device, width);
        double lead = 0;
        for (qsizetype i = 0; i < lines.size() && i < (breakable ? kLinesTogether : 1); ++i)
            lead += lines[i]->measure(m_device, width);
        return lines.isEmpty() ? height : std::min(height, lead);
    }
    auto *stack = dynamic_cast<PdfStackBlock *>(block);
    if (!stack || stack->children().isEmpty())
        return height;
    const PdfBoxStyle &box = stack->box();
    // Of a stack broken anywhere, only a paragraph is broken between its
    // lines: any other child stands whole.
    PdfBlock *first = stack->children().first().block.get();
    return std::min(height, box.paddingY + firstPieceHeight(first, std::max(0.0, width - 2 * box.paddingX),
                                                            breakable && dynamic_cast<PdfTextBlock *>(first)));
}

double PdfFlowLayout::chainHeight(qsizetype first, double width) const
{
    const QList<PdfStackBlock::Child> &children = m_body.children();
    double need = 0;
    qsizetype i = first;
    // A block that may be broken anywhere ends the chain: what follows it
    // goes with its last lines, not its first.
    for (; i + 1 < children.size() && m_keepWithNext.value(i) && !m_breakable.value(i); ++i)
        need += children[i].block->measure(m_device, width) + children[i].gapAfter;
    return need + firstPieceHeight(children[i].block.get(), width, m_breakable.value(i));
}

void PdfFlowLayout::newPage()
{
    ++m_page;
    m_pageTop = m_laterTop;
    m_cursor = m_pageTop;
}

void PdfFlowLayout::place(PdfBlock *block, double x, double width, double height)
{
    m_placements.append({m_page, QRectF(x, m_cursor, width, height), block, nullptr});
    m_cursor += height;
}

void PdfFlowLayout::flow(PdfBlock *block, double x, double width, bool breakable, double reserve)
{
    const double height = block->measure(m_device, width);
    if (m_cursor + height + (breakable ? reserve : 0) <= m_bottom + kSlack) {
        place(block, x, width, height);
        return;
    }
    const bool atTop = m_cursor <= m_pageTop + kSlack;
    if (breakable && (dynamic_cast<PdfStackBlock *>(block) || dynamic_cast<PdfTextBlock *>(block))) {
        // Begun here when its first lines fit, else on the next page.
        if (!atTop && m_cursor + firstPieceHeight(block, width, true) > m_bottom + kSlack)
            newPage();
        if (auto *stack = dynamic_cast<PdfStackBlock *>(block); stack && !stack->children().isEmpty())
            split(stack, x, width, true, reserve);
        else if (auto *text = dynamic_cast<PdfTextBlock *>(block))
            split(nullptr, {{std::make_shared<PdfTextBlock>(*text), 0, 0}}, x, width, true, reserve);
        else
            place(block, x, width, height);
        return;
    }
    if (m_cursor + height <= m_bottom + kSlack) {
        place(block, x, width, height);
        return;
    }
    if (height <= pageRoom() + kSlack) {
        if (!atTop)
            newPage();
        place(block, x, width, height);
        return;
    }
    if (auto *stack = dynamic_cast<PdfStackBlock *>(block); stack && !stack->children().isEmpty()) {
        split(stack, x, width);
        return;
    }
    if (auto *text = dynamic_cast<PdfTextBlock *>(block)) {
        for (const PdfBlockPtr &line : text->lines(m_device, width)) {
            m_pieces.append(line);
            flow(line.get(), x, width);
        }
        return;
    }
    if (!atTop)
        newPage();
    place(block, x, width, height);
}

void PdfFlowLayout::split(PdfStackBlock *stack, double x, double width, bool breakable, double reserve)
{
    split(stack, stack->children(), x, width, breakable, reserve);
}

void PdfFlowLayout::split(const PdfStackBlock *stack, const QList<PdfStackBlock::Child> &given, double x, double width,
                          bool breakable, double reserve)
{
    const PdfBoxStyle box = stack ? stack->box() : PdfBoxStyle();
    const double innerX = x + box.paddingX;
    const double innerWidth = std::max(0.0, width - 2 * box.paddingX);
    qsizetype fragment = -1;
    double fragmentTop = 0;
    const auto openFragment = [&] {
        fragmentTop = m_cursor;
        if (stack) {
            fragment = m_placements.size();
            m_placements.append({m_page, {}, nullptr, stack});
        }
        m_cursor += box.paddingY;
    };
    const auto closeFragment = [&](double bottom) {
        if (stack)
            m_placements[fragment].rect = QRectF(x, fragmentTop, width, bottom - fragmentTop);
    };
    openFragment();
    // The children, a paragraph taller than a page (any paragraph, when
    // the block may be broken anywhere) as its lines.
    QList<PdfStackBlock::Child> children;
    for (const PdfStackBlock::Child &child : given) {
        auto *text = dynamic_cast<PdfTextBlock *>(child.block.get());
        if (!text ||
            (!breakable && child.block->measure(m_device, innerWidth) <= pageRoom() - 2 * box.paddingY + kSlack)) {
            children.append(child);
            continue;
        }
        const QList<PdfBlockPtr> lines = text->lines(m_device, innerWidth);
        for (const PdfBlockPtr &line : lines) {
            m_pieces.append(line);
            children.append({line, 0, 0});
        }
        if (!lines.isEmpty())
            children.last().gapAfter = child.gapAfter;
    }
    // From each child to the end: the rest of the block and what must
    // follow it on its last page.
    const qsizetype n = children.size();
    QList<double> heights(n);
    QList<double> tails(n + 1);
    tails[n] = box.paddingY + reserve;
    for (qsizetype k = n - 1; k >= 0; --k) {
        heights[k] = children[k].block->measure(m_device, innerWidth);
        tails[k] = tails[k + 1] + heights[k] + children[k].gapAfter;
    }
    for (qsizetype k = 0; k < n; ++k) {
        const PdfStackBlock::Child &child = children[k];
        const double height = heights[k];
        // A part that already starts at the top of a page with nothing in it
        // takes the child anyway (cut at the page's end if it must be).
        const bool fresh = m_cursor <= fragmentTop + box.paddingY + kSlack && fragmentTop <= m_pageTop + kSlack;
        // The last lines go to the next page with what is kept with them
        // when it would not fit under them here.
        const bool tail = reserve > 0 && k >= n - kLinesTogether && m_cursor + tails[k] > m_bottom + kSlack &&
                          m_cursor > fragmentTop + box.paddingY + kSlack;
        if ((m_cursor + height > m_bottom + kSlack || tail) && !fresh) {
            closeFragment(std::min(m_bottom, m_cursor + box.paddingY));
            newPage();
            openFragment();
        }
        place(child.block.get(), innerX, innerWidth, height);
        m_cursor += child.gapAfter;
    }
    m_cursor += box.paddingY;
    closeFragment(m_cursor);
}

int PdfFlowLayout::render(PdfDocument &document)
{
    QPainter &painter = document.painter();
    m_device = painter.device();
    const QSizeF size = document.page().sizePt;
    m_top = m_margins.top();
    m_bottom = size.height() - m_margins.bottom() - m_footerHeight;
    const double x = m_margins.left();
    const double width = size.width() - m_margins.left() - m_margins.right();
    const double continuationHeight = m_continuation ? m_continuation->measure(m_device, width) : 0;
    m_laterTop = m_continuation ? m_top + continuationHeight + m_continuationGap : m_top;
    m_pageTop = m_top;
    m_cursor = m_top;
    m_page = 0;
    m_placements.clear();
    const QList<PdfStackBlock::Child> &children = m_body.children();
    for (qsizetype i = 0; i < children.size(); ++i) {
        const PdfStackBlock::Child &child = children[i];
        if (m_keepWithNext.value(i) && (i == 0 || !m_keepWithNext.value(i - 1)) && m_cursor > m_pageTop + kSlack) {
            // A chain of blocks kept with the next one starts on the page
            // where the block it leads to starts: when the chain and that
            // block's first piece do not fit in what is left, it moves to a
            // new page (unless it could not fit on a whole page either).
            const double need = chainHeight(i, width);
            if (m_cursor + need > m_bottom + kSlack && need <= pageRoom() + kSlack)
                newPage();
        }
        const bool breakable = m_breakable.value(i);
        // What is kept with a block that may be broken goes with its last lines.
        const double reserve = breakable && m_keepWithNext.value(i) && i + 1 < children.size()
                                   ? child.gapAfter + chainHeight(i + 1, width)
                                   : 0;
        flow(child.block.get(), x, width, breakable, reserve);
        m_cursor += child.gapAfter;
    }
    const int pages = m_page + 1;

    const QRectF pageRect(QPointF(0, 0), size);
    const QRectF content(x, m_top, width, m_bottom - m_top);
    qsizetype next = 0;
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            document.newPage();
        painter.save();
        painter.setClipRect(content.adjusted(-2, -2, 2, 2));
        if (page > 0 && m_continuation)
            m_continuation->paint(painter, QRectF(x, m_top, width, continuationHeight));
        for (; next < m_placements.size() && m_placements[next].page == page; ++next) {
            const Placement &p = m_placements[next];
            if (p.boxOnly)
                p.boxOnly->paintBox(painter, p.rect);
            else
                p.block->paint(painter, p.rect);
        }
        painter.restore();
        if (m_footer) {
            const PdfBlockPtr footer = m_footer(page + 1, pages);
            const double height = footer->measure(m_device, width);
            painter.save();
            painter.setClipRect(pageRect);
            footer->paint(painter, QRectF(x, size.height() - m_margins.bottom() - height, width, height));
            painter.restore();
        }
    }
    m_placements.clear();
    m_pieces.clear();
    return pages;
}

} // namespace corvane
