#include "widgets/ui/floating_action_dock.h"

#include <QAbstractButton>
#include <QEvent>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace corvane {

FloatingActionDock::FloatingActionDock(QWidget *page, QScrollArea *scroll, Placement placement)
    : QObject(page)
    , m_page(page)
    , m_scroll(scroll)
    , m_placement(placement)
{
    page->installEventFilter(this);
    // The band follows the scroll area where the page lays it out.
    if (scroll)
        scroll->installEventFilter(this);
}

void FloatingActionDock::addButton(QAbstractButton *button)
{
    // A widget given a parent, or made after its parent showed, waits for
    // show(); one not hidden on purpose shows with the page.
    const bool hidden =
        button->testAttribute(Qt::WA_WState_ExplicitShowHide) && button->testAttribute(Qt::WA_WState_Hidden);
    if (button->parentWidget() != m_page)
        button->setParent(m_page);
    button->setVisible(!hidden);
    // Over the page's content; raised once, so a sheet opened over the page stays above it.
    button->raise();
    button->installEventFilter(this);
    button->setProperty("dockedAction", true);
    m_buttons.append(button);
    place();
}

void FloatingActionDock::place()
{
    if (!m_page || m_placing)
        return;
    const QScopedValueRollback<bool> placing(m_placing, true);
    // On a narrow page an end-corner button shows its icon alone (its text in
    // the tooltip): it floats over the controls of a one-column page, and a
    // wide label would hide theirs.
    const bool compact = m_placement == Placement::end && m_page->width() < compactBelow;
    for (const QPointer<QAbstractButton> &button : std::as_const(m_buttons)) {
        if (!button || button->icon().isNull())
            continue;
        const QVariant kept = button->property("dockText");
        if (compact && !button->text().isEmpty()) {
            button->setProperty("dockText", button->text());
            if (button->toolTip().isEmpty())
                button->setToolTip(button->text());
            button->setText(QString());
        } else if (!compact && kept.isValid() && button->text().isEmpty()) {
            button->setText(kept.toString());
        }
    }
    QList<QAbstractButton *> shown;
    QList<QSize> sizes;
    for (const QPointer<QAbstractButton> &button : std::as_const(m_buttons)) {
        if (!button || button->isHidden())
            continue;
        shown.append(button);
        sizes.append(button->sizeHint().expandedTo(button->minimumSize()).boundedTo(button->maximumSize()));
    }
    if (shown.isEmpty()) {
        giveRoom(0);
        return;
    }
    const QRect page = m_page->rect();
    const int available = std::max(0, page.width() - 2 * margin);
    int rowWidth = -spacing;
    int rowHeight = 0;
    for (const QSize &size : std::as_const(sizes)) {
        rowWidth += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    const bool oneRow = rowWidth <= available;
    int height = rowHeight;
    if (!oneRow) {
        height = -spacing;
        for (const QSize &size : std::as_const(sizes))
            height += size.height() + spacing;
    }
    // Laid out left to right from the start edge, then mirrored for a
    // right-to-left page.
    const int bottom = page.bottom() + 1 - margin;
    const auto left = [&](int width) {
        const int free = std::max(0, page.width() - width);
        return m_placement == Placement::centre ? free / 2 : std::max(margin, page.width() - margin - width);
    };
    int x = left(rowWidth);
    int y = bottom - height;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QSize size = sizes.at(i);
        size.setWidth(std::min(size.width(), std::max(1, available)));
        QRect logical;
        if (oneRow) {
            logical = QRect(x, bottom - rowHeight + (rowHeight - size.height()) / 2, size.width(), size.height());
            x += size.width() + spacing;
        } else {
            logical = QRect(left(size.width()), y, size.width(), size.height());
            y += size.height() + spacing;
        }
        shown.at(i)->setGeometry(QStyle::visualRect(m_page->layoutDirection(), page, logical));
    }
    giveRoom(height + margin);
}

namespace {

// The scroll area's own way to keep a band of it out of its viewport.
struct ViewportMargins : QScrollArea
{
    using QAbstractScrollArea::setViewportMargins;
    using QAbstractScrollArea::viewportMargins;
};

} // namespace

void FloatingActionDock::giveRoom(int room)
{
    if (!m_scroll) {
        m_room = room;
        return;
    }
    // The viewport ends above the buttons' band: the page ends there at
    // whatever place it is scrolled to, so no button ever floats over what
    // the page shows, and its last item rests just above them.
    void (QAbstractScrollArea::*setMargins)(const QMargins &) = &ViewportMargins::setViewportMargins;
    QMargins (QAbstractScrollArea::*margins)() const = &ViewportMargins::viewportMargins;
    m_room = room;
    // A scroll area that stops short of the page's bottom needs less of a band.
    int below = 0;
    if (room > 0 && m_page && m_page->isAncestorOf(m_scroll))
        below = std::max(0, m_page->height() - m_scroll->mapTo(m_page, QPoint(0, m_scroll->height())).y());
    const int bottom = std::max(0, room - below);
    QMargins kept = (m_scroll->*margins)();
    kept.setBottom(bottom);
    if ((m_scroll->*margins)() != kept)
        (m_scroll->*setMargins)(kept);
}

bool FloatingActionDock::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::LayoutDirectionChange:
    case QEvent::LayoutRequest:
        if (watched == m_page)
            place();
        else if (watched == m_scroll && event->type() == QEvent::Resize)
            giveRoom(m_room);
        break;
    case QEvent::Move:
        if (watched == m_scroll)
            giveRoom(m_room);
        break;
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        if (watched != m_page && watched != m_scroll)
            place();
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
