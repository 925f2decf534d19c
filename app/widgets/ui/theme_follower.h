#pragma once

#include <functional>

class QWidget;

namespace corvane {

// Runs `apply` now and again each time the application's theme changes (light
// and dark, accent), for as long as `owner` lives: for the colours a widget
// takes from the theme once, into a style sheet or an icon.
void followTheme(QWidget *owner, std::function<void()> apply);

} // namespace corvane
