#include "core/pdf/pdf_flow_layout.h"

#include <QPainter>

#include <algorithm>

namespace corvane {

namespace {

// Rounding of measured heights must not push a block that fits to the next page.
constexpr double kSlack = 0.01;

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
}

void PdfFlowLayout::gap(double height)
{
    m_body.gap(height);
}

double PdfFlowLayout::firstPieceHeight(PdfBlock *block, double width) const
{
    const double height = block->measure(m_device, width);
    if (height <= m_bottom - m_top + kSlack)
        return height;
    // A block taller than a page is broken between its children (a
    // paragraph between its lines): its first child starts it.
    if (auto *text = dynamic_cast<PdfTextBlock *>(block)) {
        const QList<PdfBlockPtr> lines = text->lines(m_device, width);
        return lines.isEmpty() ? height : lines.first()->measure(m_device, width);
    }
    auto *stack = dynamic_cast<PdfStackBlock *>(block);
    if (!stack || stack->children().isEmpty())
        return height;
    const PdfBoxStyle &box = stack->box();
    return box.paddingY +
           firstPieceHeight(stack->children().first().block.get(), std::max(0.0, width - 2 * box.paddingX));
}

double PdfFlowLayout::chainHeight(qsizetype first, double width) const
{
    const QList<PdfStackBlock::Child> &children = m_body.children();
    double need = 0;
    qsizetype i = first;
    for (; i + 1 < children.size() && m_keepWithNext.value(i); ++i)
        need += children[i].block->measure(m_device, width) + children[i].gapAfter;
    return need + firstPieceHeight(children[i].block.get(), width);
}

void PdfFlowLayout::newPage()
{
    ++m_page;
    m_cursor = m_top;
}

void PdfFlowLayout::place(PdfBlock *block, double x, double width, double height)
{
    m_placements.append({m_page, QRectF(x, m_cursor, width, height), block, nullptr});
    m_cursor += height;
}

void PdfFlowLayout::flow(PdfBlock *block, double x, double width)
{
    const double height = block->measure(m_device, width);
    if (m_cursor + height <= m_bottom + kSlack) {
        place(block, x, width, height);
        return;
    }
    const bool atTop = m_cursor <= m_top + kSlack;
    if (height <= m_bottom - m_top + kSlack) {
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

void PdfFlowLayout::split(PdfStackBlock *stack, double x, double width)
{
    const PdfBoxStyle &box = stack->box();
    const double innerX = x + box.paddingX;
    const double innerWidth = std::max(0.0, width - 2 * box.paddingX);
    qsizetype fragment = m_placements.size();
    double fragmentTop = m_cursor;
    m_placements.append({m_page, {}, nullptr, stack});
    m_cursor += box.paddingY;
    const auto closeFragment = [&](double bottom) {
        m_placements[fragment].rect = QRectF(x, fragmentTop, width, bottom - fragmentTop);
    };
    // The children, a paragraph taller than a page as its lines.
    QList<PdfStackBlock::Child> children;
    for (const PdfStackBlock::Child &child : stack->children()) {
        auto *text = dynamic_cast<PdfTextBlock *>(child.block.get());
        if (!text || child.block->measure(m_device, innerWidth) <= m_bottom - m_top - 2 * box.paddingY + kSlack) {
            children.append(child);
            continue;
        }
        for (const PdfBlockPtr &line : text->lines(m_device, innerWidth)) {
            m_pieces.append(line);
            children.append({line, 0, 0});
        }
        if (!children.isEmpty())
            children.last().gapAfter = child.gapAfter;
    }
    for (const PdfStackBlock::Child &child : std::as_const(children)) {
        const double height = child.block->measure(m_device, innerWidth);
        // A part that already starts at the top of a page with nothing in it
        // takes the child anyway (cut at the page's end if it must be).
        const bool fresh = m_cursor <= fragmentTop + box.paddingY + kSlack && fragmentTop <= m_top + kSlack;
        if (m_cursor + height > m_bottom + kSlack && !fresh) {
            closeFragment(std::min(m_bottom, m_cursor + box.paddingY));
            newPage();
            fragment = m_placements.size();
            fragmentTop = m_cursor;
            m_placements.append({m_page, {}, nullptr, stack});
            m_cursor += box.paddingY;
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
    m_cursor = m_top;
    m_page = 0;
    m_placements.clear();
    const double x = m_margins.left();
    const double width = size.width() - m_margins.left() - m_margins.right();
    const QList<PdfStackBlock::Child> &children = m_body.children();
    for (qsizetype i = 0; i < children.size(); ++i) {
        const PdfStackBlock::Child &child = children[i];
        if (m_keepWithNext.value(i) && (i == 0 || !m_keepWithNext.value(i - 1)) && m_cursor > m_top + kSlack) {
            // A chain of blocks kept with the next one starts on the page
            // where the block it leads to starts: when the chain and that
            // block's first piece do not fit in what is left, it moves to a
            // new page (unless it could not fit on a whole page either).
            const double need = chainHeight(i, width);
            if (m_cursor + need > m_bottom + kSlack && need <= m_bottom - m_top + kSlack)
                newPage();
        }
        flow(child.block.get(), x, width);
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
