/*
 * Measures widgets that are already laid out and shown, and reports what overlaps, sticks out or
 * is cut off as lines of text for a test to print. Most of the work is walking up the parents,
 * moving a rectangle from one widget's coordinates to the next until the window is reached. Hidden
 * widgets are passed over, so a page has to be visible before it is probed. The label check looks
 * at drawn pixels instead of geometry.
 */
#include "support/layout_probe.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QWidget>

namespace corvane::test {

namespace {

QString describe(const QWidget *widget)
{
    return QStringLiteral("%1 %2 (%3,%4 %5x%6)")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName())
        .arg(widget->x())
        .arg(widget->y())
        .arg(widget->width())
        .arg(widget->height());
}

// The part of `widget` its ancestors show, in the coordinates of its window.
QRect shownRect(const QWidget *widget)
{
    // Each turn moves the rectangle into the parent's coordinates and clips it there. A widget 100
    // wide at x = 80 in a parent 120 wide keeps 80 to 119, so 40 pixels remain.
    QRect r = widget->rect();
    for (const QWidget *w = widget; !w->isWindow(); w = w->parentWidget()) {
        r.translate(w->pos());
        r &= w->parentWidget()->rect();
        // The null rectangle intersects nothing, so a widget scrolled fully out of sight never
        // counts as covered.
        if (r.isEmpty())
            return {};
    }
    return r;
}

bool inViewport(const QWidget *widget)
{
    // Starts at the parent, so a viewport does not count as lying in itself, and the scroll bars,
    // which are not children of the viewport, are left out.
    for (const QWidget *w = widget->parentWidget(); w; w = w->parentWidget())
        if (const auto *area = qobject_cast<const QAbstractScrollArea *>(w->parentWidget());
            area && area->viewport() == w)
            return true;
    return false;
}

bool isControl(const QWidget *widget)
{
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QComboBox *>(widget) ||
           qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

} // namespace

QStringList coveredByFloatingButtons(const QWidget *root)
{
    QStringList found;
    // findChildren() goes through all levels but leaves out `root`, so that is added by hand.
    QList<const QWidget *> widgets{root};
    for (const QWidget *child : root->findChildren<QWidget *>())
        widgets.append(child);
    QList<const QWidget *> buttons;
    // A floating button is known by its dynamic property "dockedAction"; a widget without it reads
    // as false.
    for (const QWidget *widget : std::as_const(widgets))
        if (widget->isVisible() && widget->property("dockedAction").toBool())
            buttons.append(widget);
    for (const QWidget *button : std::as_const(buttons)) {
        const QRect at = shownRect(button);
        // Ancestors and children of the button overlap it by nature and are skipped, as is
        // anything that is neither a control nor scrolled content.
        for (const QWidget *widget : std::as_const(widgets)) {
            // A scroll area is judged by what its viewport shows, not by its own frame.
            if (!widget->isVisible() || widget->isWindow() || widget == button || widget->isAncestorOf(button) ||
                button->isAncestorOf(widget) || qobject_cast<const QAbstractScrollArea *>(widget) ||
                !(inViewport(widget) || isControl(widget)))
                continue;
            if (shownRect(widget).intersects(at))
                found.append(describe(button) + QStringLiteral(" over ") + describe(widget));
        }
    }
    return found;
}

QStringList sidewaysOverflow(const QWidget *root)
{
    QStringList found;
    QList<const QWidget *> widgets{root};
    for (const QWidget *child : root->findChildren<QWidget *>())
        widgets.append(child);
    for (const QWidget *widget : std::as_const(widgets)) {
        if (!widget->isVisible() || widget->isWindow())
            continue;
        if (const auto *area = qobject_cast<const QAbstractScrollArea *>(widget);
            area && area->horizontalScrollBar()->isVisible())
            found.append(describe(widget) + QStringLiteral(" scrolls sideways"));
        // right() is x + width - 1, so in a parent 100 wide a child at 0 may be 101 wide (right
        // 100) but not 102. The root is not held against its own parent, which lies outside the
        // tree being probed.
        const QWidget *parent = widget->parentWidget();
        // One pixel either way for rounding.
        if (parent && widget != root && (widget->x() < -1 || widget->geometry().right() > parent->width()))
            found.append(describe(widget) + QStringLiteral(" in ") + QString::number(parent->width()));
    }
    return found;
}

bool wholeShown(const QWidget *widget)
{
    if (!widget->isVisible())
        return false;
    // Moved but never clipped, unlike in shownRect(): clipping would hide the very part that is
    // lost.
    QRect r = widget->rect();
    for (const QWidget *w = widget; !w->isWindow(); w = w->parentWidget()) {
        r.translate(w->pos());
        if (!w->parentWidget()->rect().contains(r))
            return false;
    }
    return true;
}

QStringList labelsCutAtEdge(const QWidget *root)
{
    QStringList found;
    QList<const QLabel *> labels;
    if (const auto *own = qobject_cast<const QLabel *>(root))
        labels.append(own);
    labels.append(root->findChildren<const QLabel *>());
    for (const QLabel *label : std::as_const(labels)) {
        if (!label->isVisible() || label->text().trimmed().isEmpty() || label->height() < 4)
            continue;
        // The label's own drawing on a clear ground: only its ink is opaque.
        QImage ink(label->size(), QImage::Format_ARGB32_Premultiplied);
        ink.fill(Qt::transparent);
        // Leaving out DrawWindowBackground keeps the ground transparent; with it, the whole label
        // could count as ink.
        const_cast<QLabel *>(label)->render(&ink, QPoint(), QRegion(), QWidget::DrawChildren);
        const auto inked = [&ink](int y) {
            for (int x = 0; x < ink.width(); ++x)
                if (qAlpha(ink.pixel(x, y)) > 96)
                    return true;
            return false;
        };
        // A label filled with a colour of its own (a pill) is ink everywhere.
        const int middle = ink.height() / 2;
        // Opaque at both ends of the middle row means a filled label, whose top and bottom rows
        // say nothing about its text.
        if (qAlpha(ink.pixel(0, middle)) > 96 && qAlpha(ink.pixel(ink.width() - 1, middle)) > 96)
            continue;
        if (inked(0) || inked(ink.height() - 1))
            found.append(label->text() + QStringLiteral(" ") + QString::number(label->height()));
    }
    return found;
}

} // namespace corvane::test
