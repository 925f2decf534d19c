#pragma once

#include <QStringList>

class QWidget;

namespace corvane::test {

// The shown widgets under `root` (itself included) that do not fit their
// parent's width: ones that stick out at a side of their parent, and scroll
// areas that scroll sideways. One line each ("<class> <name> <geometry> in
// <parent width>"); empty when everything fits.
QStringList sidewaysOverflow(const QWidget *root);

// Whether the whole of `widget` lies within what each of its ancestors up to
// its window shows (a scroll area's viewport included).
bool wholeShown(const QWidget *widget);

// The shown labels under `root` (itself included) whose text, drawn alone,
// leaves ink on the label's top or bottom row: the label is lower than the
// text it shows, and the marks above or below the letters (the dots of "ي",
// a hamza) are cut off. One line each ("<text> <height>"); empty when none is.
QStringList labelsCutAtEdge(const QWidget *root);

// What the floating buttons of the pages under `root` cover, as the pages
// rest now: every shown widget that lies in a scroll area's viewport, and
// every control anywhere (a button, a drop-down, a field), whose shown part
// (clipped by its ancestors) meets a floating button's. One line each
// ("<button> over <widget>"); empty when nothing is covered.
QStringList coveredByFloatingButtons(const QWidget *root);

} // namespace corvane::test
