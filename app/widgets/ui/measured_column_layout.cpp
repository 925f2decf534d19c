/*
 * Stacks layout items top to bottom and serves Qt's height queries and the final placement from
 * one set of cached measurements. Height questions go through columnHeight() and heightOf() to
 * measure(), which refreshes an entry only when its cached values can't be reused. setGeometry()
 * uses the same heights and records the width it was given, which sizeHint() then reports. An
 * event filter on the item widgets marks entries stale, and the next query does the measuring.
 */
#include "widgets/ui/measured_column_layout.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace corvane {

MeasuredColumnLayout::MeasuredColumnLayout(QWidget *parent, int spacing)
    : QLayout(parent)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, so each is taken out and deleted; an item's widget isn't deleted
// here.
MeasuredColumnLayout::~MeasuredColumnLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void MeasuredColumnLayout::setSpacing(int spacing)
{
    m_spacing = spacing;
    // Cached item heights stay valid, since spacing is added only in columnHeight() and
    // setGeometry().
    invalidate();
}

void MeasuredColumnLayout::addItem(QLayoutItem *item)
{
    watch(item);
    Entry entry;
    entry.item = item;
    m_entries.append(entry);
    invalidate();
}

// Doesn't go through addItem(), which can only append. An index out of range is clamped: -1 puts
// the widget first, not last.
void MeasuredColumnLayout::insertWidget(int index, QWidget *widget)
{
    addChildWidget(widget);
    auto *item = new QWidgetItem(widget);
    watch(item);
    Entry entry;
    entry.item = item;
    m_entries.insert(std::clamp<qsizetype>(index, 0, m_entries.size()), entry);
    invalidate();
}

void MeasuredColumnLayout::watch(QLayoutItem *item)
{
    if (QWidget *widget = item->widget())
        widget->installEventFilter(this);
}

QLayoutItem *MeasuredColumnLayout::itemAt(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).item : nullptr;
}

// Ownership of the item passes to the caller. An index out of range gives null, which is what ends
// the destructor's loop.
QLayoutItem *MeasuredColumnLayout::takeAt(int index)
{
    if (index < 0 || index >= m_entries.size())
        return nullptr;
    QLayoutItem *item = m_entries.takeAt(index).item;
    invalidate();
    return item;
}

bool MeasuredColumnLayout::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::LayoutRequest:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::Polish:
    case QEvent::ContentsRectChange:
        // Only the flag is cleared here; the event still goes on to the widget.
        for (Entry &entry : m_entries)
            if (entry.item->widget() == watched)
                entry.measured = false;
        break;
    default: break;
    }
    return QLayout::eventFilter(watched, event);
}

void MeasuredColumnLayout::measure(Entry &entry) const
{
    const QWidget *widget = entry.item->widget();
    if (entry.measured && widget && widget->layout())
        return;
    entry.heightForWidth = entry.item->hasHeightForWidth();
    // Must come before hintOf() below, or the height would be worked out from the old hint.
    entry.hint.reset();
    if (widget && entry.heightForWidth) {
        // The item's own minimum would ask the widget's size hint.
        entry.minimumWidth = std::max(widget->minimumWidth(), widget->minimumSizeHint().width());
    } else {
        const QSize minimum = entry.item->minimumSize();
        const QSize maximum = entry.item->maximumSize();
        entry.minimumWidth = minimum.width();
        // The upper limit is raised to the minimum because std::clamp needs ordered bounds:
        // minimum 40, maximum 30 and hint 50 give 40.
        entry.fixedHeight =
            std::clamp(hintOf(entry).height(), minimum.height(), std::max(minimum.height(), maximum.height()));
    }
    // Width -1 marks a free slot; a zeroed slot would pass for a known height of 0 at width 0.
    entry.heights.fill({-1, 0});
    entry.nextSlot = 0;
    entry.measured = true;
}

QSize MeasuredColumnLayout::hintOf(Entry &entry) const
{
    if (!entry.hint)
        entry.hint = entry.item->sizeHint();
    return *entry.hint;
}

int MeasuredColumnLayout::heightOf(Entry &entry, int width) const
{
    measure(entry);
    if (!entry.heightForWidth)
        return entry.fixedHeight;
    for (const auto &[w, h] : entry.heights)
        if (w == width)
            return h;
    const int height = std::max(0, entry.item->heightForWidth(width));
    // Slots are reused in turn: after widths 300, 400 and 500, a height for 600 overwrites the one
    // for 300.
    entry.heights[entry.nextSlot] = {width, height};
    entry.nextSlot = (entry.nextSlot + 1) % int(entry.heights.size());
    return height;
}

int MeasuredColumnLayout::columnHeight(int width) const
{
    const QMargins m = contentsMargins();
    const int inner = std::max(0, width - m.left() - m.right());
    int height = 0;
    int shown = 0;
    for (Entry &entry : m_entries) {
        if (entry.item->isEmpty())
            continue;
        height += heightOf(entry, inner);
        ++shown;
    }
    // Gaps lie only between shown items: heights 40, 60 and 50 with spacing 12 and no margins give
    // 150 + 24 = 174. With nothing shown, just the margins remain.
    return height + std::max(0, shown - 1) * m_spacing + m.top() + m.bottom();
}

int MeasuredColumnLayout::heightForWidth(int width) const
{
    return columnHeight(width);
}

QSize MeasuredColumnLayout::minimumSize() const
{
    int width = 0;
    for (Entry &entry : m_entries) {
        if (entry.item->isEmpty())
            continue;
        measure(entry);
        width = std::max(width, entry.minimumWidth);
    }
    const QMargins m = contentsMargins();
    // The height is left at 0 because it depends on the width; minimumHeightForWidth() answers
    // that.
    return {width + m.left() + m.right(), 0};
}

QSize MeasuredColumnLayout::sizeHint() const
{
    // Once laid out, the column asks for the width it has: a hint of another
    // width would have every item measured at that width as well.
    int width = m_laidWidth;
    if (width <= 0) {
        for (Entry &entry : m_entries)
            if (!entry.item->isEmpty())
                width = std::max(width, hintOf(entry).width());
        const QMargins m = contentsMargins();
        width += m.left() + m.right();
    }
    return {width, columnHeight(width)};
}

void MeasuredColumnLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    // Kept with the margins included, as columnHeight() subtracts them itself.
    m_laidWidth = rect.width();
    const QRect area = rect.marginsRemoved(contentsMargins());
    int y = area.top();
    for (Entry &entry : m_entries) {
        if (entry.item->isEmpty())
            continue;
        const QRect place(area.left(), y, area.width(), heightOf(entry, area.width()));
        // A widget is placed directly: its item would ask the widget's size
        // hint again, and with it every wrapped text inside.
        if (QWidget *widget = entry.item->widget())
            widget->setGeometry(place);
        else
            entry.item->setGeometry(place);
        y += place.height() + m_spacing;
    }
}

} // namespace corvane
