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

} // namespace corvane::test
