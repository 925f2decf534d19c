#pragma once

#include <QString>
#include <QWidget>

namespace corvane::test {

// One notch of the mouse wheel down over the middle of `target`, given to its
// window the way the window system gives a mouse's: the turn then takes the
// real road (focus by the widgets' policies, handed from a child up to its
// parents), which an event sent straight to a widget does not.
void turnWheelOver(QWidget *target);

// Turns the wheel over the drop-down `combo` inside the open sheet and
// tells what went wrong: the drop-down held the focus, or its choice changed.
// Empty when the choice stayed.
QString wheelChangesChoice(QWidget *combo);

} // namespace corvane::test
