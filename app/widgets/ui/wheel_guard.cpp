#include "widgets/ui/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

namespace corvane {

namespace {

// A control whose value a wheel turn changes. Scroll bars are not: turning
// the wheel over them is scrolling.
bool takesValueFromWheel(const QObject *object)
{
    if (qobject_cast<const QScrollBar *>(object))
        return false;
    return qobject_cast<const QComboBox *>(object) || qobject_cast<const QAbstractSpinBox *>(object) ||
           qobject_cast<const QAbstractSlider *>(object) || qobject_cast<const QCalendarWidget *>(object);
}

// The value control a turn over `widget` would change: the widget itself, or
// the month calendar it is part of (its grid turns the month). None inside a
// pop-up (an open list or calendar) or outside any value control.
QWidget *valueControlAt(QWidget *widget)
{
    if (takesValueFromWheel(widget))
        return widget->window()->windowType() == Qt::Popup && !widget->isWindow() ? nullptr : widget;
    for (QWidget *w = widget->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        if (qobject_cast<QCalendarWidget *>(w))
            return w->window()->windowType() == Qt::Popup ? nullptr : w;
    }
    return nullptr;
}

// Hands the turn to the nearest enclosing scroll area that can still move in
// its direction. True when one took it.
bool scrollEnclosingArea(QWidget *control, const QWheelEvent &turn)
{
    const bool sideways = qAbs(turn.angleDelta().x()) > qAbs(turn.angleDelta().y());
    for (QWidget *w = control->parentWidget(); w; w = w->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(w);
        if (!area)
            continue;
        QScrollBar *bar = sideways ? area->horizontalScrollBar() : area->verticalScrollBar();
        if (!bar || bar->minimum() == bar->maximum())
            continue;
        const int before = bar->value();
        const QPointF at = bar->mapFromGlobal(turn.globalPosition());
        QWheelEvent copy(at, turn.globalPosition(), turn.pixelDelta(), turn.angleDelta(), turn.buttons(),
                         turn.modifiers(), turn.phase(), turn.inverted(), turn.source(), turn.pointingDevice());
        QCoreApplication::sendEvent(bar, &copy);
        if (bar->value() != before)
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

} // namespace

void WheelGuard::install()
{
    static QObject *installed = nullptr;
    if (installed || !qApp)
        return;
    installed = new WheelGuard(qApp);
    qApp->installEventFilter(installed);
    // Controls polished before the guard came lose the wheel focus now.
    for (QWidget *widget : QApplication::allWidgets())
        if (takesValueFromWheel(widget) && widget->focusPolicy() == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Polish && takesValueFromWheel(watched)) {
        auto *control = static_cast<QWidget *>(watched);
        if (control->focusPolicy() == Qt::WheelFocus)
            control->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (event->type() != QEvent::Wheel || !watched->isWidgetType())
        return false;
    QWidget *control = valueControlAt(static_cast<QWidget *>(watched));
    if (!control)
        return false;
    // The value stays, focused or not; the page scrolls when there is one to
    // scroll. Either way the control never sees the turn.
    scrollEnclosingArea(control, *static_cast<QWheelEvent *>(event));
    event->accept();
    return true;
}

} // namespace corvane
