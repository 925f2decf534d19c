#pragma once

#include <QString>
#include <QWidget>

class QComboBox;

namespace corvane::test {

// One notch of the mouse wheel down over the middle of `target`, given to its
// window the way the window system gives a mouse's: the turn then takes the
// real road (focus by the widgets' policies, handed from a child up to its
// parents), which an event sent straight to a widget does not.
void turnWheelOver(QWidget *target);

// Opens `combo` with a click and clicks the entry at `index` in its list, as
// the operator picks one: the drop-down keeps the focus. False when the list
// did not open or the entry was not taken.
bool chooseWithTheMouse(QComboBox *combo, int index);

// Turns the wheel over the drop-down `combo` inside the open sheet, first as
// it opens, then focused with an entry just chosen with the mouse, and tells
// what went wrong: the drop-down held the focus as the sheet opened, its
// choice changed, or the page that could scroll did not. Empty when the
// choice stayed.
QString wheelChangesChoice(QWidget *combo);

} // namespace corvane::test
