/*
 * Places the visible items in rows of equal columns. arrange() does both the measuring and the
 * placing, so heightForWidth() and setGeometry() walk the same rows and agree on the height. The
 * column count comes from the width and the widest minimum among the shown items. The layout owns
 * its items until takeAt() hands one out.
 */
#include "widgets/ui/columns_layout.h"

#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace corvane {

ColumnsLayout::ColumnsLayout(QWidget *parent, int minimumColumnWidth, int spacing)
    : QLayout(parent)
    , m_minimumColumnWidth(minimumColumnWidth)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

ColumnsLayout::~ColumnsLayout()
{
    // takeAt() returns null once the list is empty, which ends the loop. Deleting a widget's item
    // does not delete the widget.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void ColumnsLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *ColumnsLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

// An item whose widget is hidden counts as empty, so it takes no cell and the others close up.
QList<QLayoutItem *> ColumnsLayout::visibleItems() const
{
    QList<QLayoutItem *> shown;
    for (QLayoutItem *item : m_items)
        if (!item->isEmpty())
            shown.append(item);
    return shown;
}

int ColumnsLayout::columnsFor(int width) const
{
    const QList<QLayoutItem *> shown = visibleItems();
    if (shown.isEmpty())
        return 1;
    int column = m_minimumColumnWidth;
    for (const QLayoutItem *item : shown)
        column = std::max(column, item->minimumSize().width());
    // The last column has no gap after it, so one spacing is added to the width: 700 with columns
    // of 220 and a spacing of 12 gives 712 / 232, three columns.
    const int fits = (width + m_spacing) / (column + m_spacing);
    // The empty case has returned above, so the upper bound is at least 1, as std::clamp needs.
    return int(std::clamp<qsizetype>(fits, 1, shown.size()));
}

QSize ColumnsLayout::minimumSize() const
{
    // One column: the widest item's minimum, and the items' minimums stacked.
    QSize size(0, -m_spacing);
    for (const QLayoutItem *item : visibleItems()) {
        const QSize min = item->minimumSize();
        size.setWidth(std::max(size.width(), min.width()));
        // Each item brings one gap; the negative start takes back the one too many.
        size.rheight() += min.height() + m_spacing;
    }
    size.setHeight(std::max(0, size.height()));
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize ColumnsLayout::sizeHint() const
{
    const QList<QLayoutItem *> shown = visibleItems();
    int width = 0;
    for (const QLayoutItem *item : shown)
        width = std::max(width, item->sizeHint().width());
    // All shown items side by side: three with a widest hint of 200 and a spacing of 12 ask for 3
    // * 212 - 12 = 624.
    width = int(shown.size()) * (width + m_spacing) - m_spacing;
    const QMargins m = contentsMargins();
    width = std::max(0, width) + m.left() + m.right();
    return {width, heightForWidth(width)};
}

int ColumnsLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

void ColumnsLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Returns the height the rows take at the width of `rect`, margins included, and moves the items
// only when `apply` is set. The height of `rect` is not used, so measuring can pass 0.
int ColumnsLayout::arrange(const QRect &rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    const QList<QLayoutItem *> shown = visibleItems();
    const int columns = columnsFor(area.width());
    // Pixels left over by the division stay free at the end side: 700 in three columns gives 676 /
    // 3 = 225, with 1 to spare.
    const int columnWidth = std::max(1, (area.width() - (columns - 1) * m_spacing) / columns);
    const Qt::LayoutDirection direction = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
    const auto heightOf = [columnWidth](const QLayoutItem *item) {
        const int wanted = item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
        return std::max(wanted, item->minimumSize().height());
    };
    int y = area.y();
    for (qsizetype first = 0; first < shown.size(); first += columns) {
        const qsizetype end = std::min<qsizetype>(first + columns, shown.size());
        int rowHeight = 0;
        for (qsizetype i = first; i < end; ++i)
            rowHeight = std::max(rowHeight, heightOf(shown.at(i)));
        if (apply) {
            for (qsizetype i = first; i < end; ++i) {
                // Each item at the top of its cell, mirrored for a right-to-left layout.
                const QRect cell(area.x() + int(i - first) * (columnWidth + m_spacing), y, columnWidth,
                                 heightOf(shown.at(i)));
                shown.at(i)->setGeometry(QStyle::visualRect(direction, area, cell));
            }
        }
        y += rowHeight + m_spacing;
    }
    if (!shown.isEmpty())
        y -= m_spacing;
    return y - rect.y() + m.bottom();
}

} // namespace corvane
