#pragma once

#include "core/theme/app_theme.h"

#include <QPalette>
#include <QString>

namespace corvane {

// The theme as Qt sees it: a palette and an application style sheet.
QPalette paletteFor(const AppTheme &theme);
QString styleSheetFor(const AppTheme &theme);

// Makes `theme` the application's current theme: palette, style sheet and
// AppTheme::current(). Every widget repaints.
void applyTheme(const AppTheme &theme);

} // namespace corvane
