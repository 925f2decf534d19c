#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

namespace corvane::test {

// Shows `widget` offscreen at `size`, lets it lay out and paint, and returns
// its picture. When CORVANE_RENDER_DIR is set the picture is also saved there
// as `<name>.png`, to be looked at.
QImage renderScreen(QWidget &widget, const QSize &size, const QString &name);

// The rows of a screen's renders test: columns "dark" (bool) and "size"
// (QSize), one row for each theme at the wide window (1280x720) and at `narrow`.
void addThemeSizeRows(const QSize &narrow = QSize(480, 800));

// Applies the light or dark theme with the default accent and radius.
void useTheme(bool dark, quint32 seed = 0xFF246BFD, double radius = 20);

} // namespace corvane::test
