#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace corvane {

// The Material icon font's family name, as registered from the app's resources.
QString materialIconFamily();

// An icon drawn from the Material icon font by its ligature name ("refresh",
// "error_outline", ...), in one colour.
QIcon materialIcon(const QString &name, const QColor &color, int size = 24);

} // namespace corvane
