#include "support/layout_probe.h"

#include <QAbstractScrollArea>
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

} // namespace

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
    QRect r = widget->rect();
    for (const QWidget *w = widget; !w->isWindow(); w = w->parentWidget()) {
        r.translate(w->pos());
        if (!w->parentWidget()->rect().contains(r))
            return false;
    }
    return true;
}

} // namespace corvane::test
