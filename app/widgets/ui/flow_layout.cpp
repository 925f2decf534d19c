/*
 * Wraps items into lines with a single pass, arrange(), that serves two callers: heightForWidth()
 * runs it without moving anything to learn the height, and setGeometry() runs it again to place
 * the items. Sharing the pass keeps the announced height in step with the real placement. Empty
 * items, such as hidden widgets, take no room in it.
 */
#include "widgets/ui/flow_layout.h"

#include <QGuiApplication>
#include <QWidget>

namespace corvane {

FlowLayout::FlowLayout(QWidget *parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent)
    , m_hSpacing(horizontalSpacing)
    , m_vSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items until takeAt() hands one over to the caller.
    qDeleteAll(m_items);
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    // Laid out again even when the area keeps its size: the new item gets its place.
    invalidate();
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    invalidate();
    return m_items.takeAt(index);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        // The preferred width is that of one unwrapped line: three items of 40 with spacing 8 give
        // 3 * 48 - 8 = 136.
        width += item->sizeHint().width() + m_hSpacing;
        height = std::max(height, item->sizeHint().height());
    }
    return {std::max(0, width - m_hSpacing), height};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const bool rtl = parentWidget() ? parentWidget()->layoutDirection() == Qt::RightToLeft
                                    : QGuiApplication::layoutDirection() == Qt::RightToLeft;
    int x = 0;
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        QSize hint = item->sizeHint();
        hint.setWidth(std::min(hint.width(), std::max(1, area.width())));
        // With width 100, spacing 8 and items of 40, the third would end at 96 + 40 = 136 and
        // wraps. The x > 0 test keeps the first item of a line from wrapping.
        if (x > 0 && x + hint.width() > area.width()) {
            x = 0;
            y += lineHeight + m_vSpacing;
            lineHeight = 0;
        }
        if (apply) {
            // x counts from the start side. In a right-to-left area from 0 to 99, a first item 30
            // wide lands at 99 + 1 - 0 - 30 = 70.
            const int left = rtl ? area.right() + 1 - x - hint.width() : area.x() + x;
            item->setGeometry(QRect(QPoint(left, y), hint));
        }
        x += hint.width() + m_hSpacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    const QMargins m = contentsMargins();
    // y already includes the top margin and the rect's own offset, so only the offset is taken off
    // and the bottom margin added.
    return y + lineHeight - rect.y() + m.bottom();
}

} // namespace corvane
