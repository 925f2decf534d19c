#pragma once

#include <QColor>

namespace corvane {

// The colour roles of one theme (Material 3 names).
struct AppColorScheme
{
    bool dark = false;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, onSurfaceVariant;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh, surfaceContainerHighest;
    QColor outline, outlineVariant;
    QColor inverseSurface, onInverseSurface, inversePrimary, shadow, scrim;

    // The standard scheme generated from a seed colour, before the
    // application's overrides.
    static AppColorScheme fromSeed(const QColor &seed, bool dark);
};

// The colours every component shares, by brightness.
struct SharedColors
{
    QColor pageBackground;
    QColor cardSurface;
    QColor outline;
    QColor mutedPanel;
    QColor secondaryText;
    QColor faintText;
    QColor brandBlue;
    static SharedColors forBrightness(bool dark);
};

inline QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// One application theme (light or dark) built from the accent colour and the
// card radius of the appearance settings.
struct AppTheme
{
    static constexpr double minRadius = 12;
    static constexpr double maxRadius = 34;

    AppColorScheme scheme;
    double radius = 20; // cards
    QColor pageBackground;
    QColor inputFill; // also dialogs, sheets, toasts
    QColor chipBackground;
    QColor mainText;
    QColor secondaryText;
    QColor faintText;
    QColor cardBorder;
    QColor divider;
    QColor chipSelected;
    // A readable text colour on the primary colour (the seed may be light or dark).
    QColor onPrimaryText;

    bool dark() const { return scheme.dark; }
    double inputRadius() const { return radius * 0.78; }
    double dialogRadius() const { return radius + 4; }
    double buttonRadius() const { return radius * 0.72; }
    SharedColors shared() const { return SharedColors::forBrightness(dark()); }

    static AppTheme build(bool dark, const QColor &seed, double cardRadius);

    // The theme the application shows now; screens paint with it.
    static const AppTheme &current();
    static void setCurrent(const AppTheme &theme);
};

// WCAG contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const QColor &a, const QColor &b);

// `color` with each channel scaled toward black by `black` (0 to 1); the hue stays.
QColor darkened(const QColor &color, double black);

// `fill`, darkened only as far as needed (toward black, its hue kept) for
// `text` drawn on it to reach `ratio`.
QColor readableFill(const QColor &fill, const QColor &text = Qt::white, double ratio = 4.5);

} // namespace corvane
