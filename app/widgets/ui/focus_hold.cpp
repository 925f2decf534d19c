/*
 * Keeps keyboard focus from wandering when a control is disabled for a while. Disabling parks the
 * focus on the nearest enabled ancestor and records both widgets on the control; enabling reads
 * that record once and hands the focus back.
 */
#include "widgets/ui/focus_hold.h"

#include <QPointer>
#include <QWidget>

namespace corvane {

namespace {

// Where a disabled control's focus waits, and what had it: kept on the control.
struct HeldFocus
{
    QPointer<QWidget> holder;
    QPointer<QWidget> focused;
};

constexpr char heldFocusKey[] = "corvaneHeldFocus";

} // namespace

void setEnabledKeepingFocus(QWidget *control, bool enabled)
{
    if (!control)
        return;
    QWidget *focused = control->window()->focusWidget();
    // Must run before setEnabled(false), which makes Qt move the focus itself. A second disable
    // skips this, so the first record survives.
    if (!enabled && control->isEnabled() && focused && (focused == control || control->isAncestorOf(focused))) {
        QWidget *holder = control->parentWidget();
        while (holder && !holder->isEnabled())
            holder = holder->parentWidget();
        if (holder) {
            holder->setFocus(Qt::OtherFocusReason);
            control->setProperty(heldFocusKey, QVariant::fromValue(HeldFocus{holder, focused}));
        }
    }
    control->setEnabled(enabled);
    if (!enabled)
        return;
    const QVariant held = control->property(heldFocusKey);
    if (!held.isValid())
        return;
    control->setProperty(heldFocusKey, QVariant());
    const HeldFocus focus = held.value<HeldFocus>();
    // Focus returns only if it still rests on the holder; had the user moved on, taking it back
    // would interrupt them.
    if (focus.holder && focus.focused && control->window()->focusWidget() == focus.holder &&
        focus.focused->isVisible() && focus.focused->isEnabled())
        focus.focused->setFocus(Qt::OtherFocusReason);
}

} // namespace corvane
