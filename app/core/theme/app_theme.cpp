/*
 * Builds the light and dark themes from a seed colour and holds the one in use. AppTheme::build()
 * generates a full tonal scheme, overwrites the accents and surfaces, then derives borders, fills
 * and text colours from the result, so this order matters. Roles it does not overwrite, such as
 * the accent containers, keep their generated tones. The contrast helpers compare a text with its
 * fill or darken the fill.
 */
#include "core/theme/app_theme.h"

#include "core/theme/tonal_palette.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

QColor argb(quint32 value)
{
    return QColor::fromRgba(value);
}

double relativeLuminance(const QColor &color)
{
    // Undoes the sRGB transfer curve, because the luminance weights below hold for linear light
    // only.
    const auto lin = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(color.redF()) + 0.7152 * lin(color.greenF()) + 0.0722 * lin(color.blueF());
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black and
    // white give (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor darkened(const QColor &color, double black)
{
    const float keep = float(1 - black);
    return QColor::fromRgbF(color.redF() * keep, color.greenF() * keep, color.blueF() * keep);
}

QColor readableFill(const QColor &fill, const QColor &text, double ratio)
{
    QColor shade = fill;
    // Each step starts from `fill` again, so the shades are evenly spaced: step 5 keeps 80 % of
    // each channel. A fill that already reaches the ratio returns unchanged, and step 25 is black,
    // where the search ends whatever the ratio.
    for (int step = 1; step <= 25 && contrastRatio(shade, text) < ratio; ++step)
        shade = darkened(fill, 0.04 * step);
    return shade;
}

AppColorScheme AppColorScheme::fromSeed(const QColor &seed, bool dark)
{
    const TonalPalette::Lch lch = TonalPalette::lchOf(seed);
    // Chromas follow the standard tonal-spot variant: a strong primary, muted
    // secondary, a tertiary turned by 60 degrees and near-grey neutrals.
    const TonalPalette primary(lch.hue, std::max(lch.chroma, 48.0));
    const TonalPalette secondary(lch.hue, 16.0);
    // The hue wraps at a full turn: 330 + 60 = 390 becomes 30.
    const TonalPalette tertiary(std::fmod(lch.hue + 60.0, 360.0), 24.0);
    const TonalPalette neutral(lch.hue, 4.0);
    const TonalPalette neutralVariant(lch.hue, 8.0);
    const TonalPalette error(30.0, 80.0);

    AppColorScheme s;
    s.dark = dark;
    // Light themes take the first tone, dark themes the second. An accent and its `on` partner lie
    // far apart in tone, 40 and 100 or 80 and 20, so that text stands out.
    const auto pick = [dark](const TonalPalette &p, double lightTone, double darkTone) {
        return p.tone(dark ? darkTone : lightTone);
    };
    s.primary = pick(primary, 40, 80);
    s.onPrimary = pick(primary, 100, 20);
    s.primaryContainer = pick(primary, 90, 30);
    s.onPrimaryContainer = pick(primary, 10, 90);
    s.secondary = pick(secondary, 40, 80);
    s.onSecondary = pick(secondary, 100, 20);
    s.secondaryContainer = pick(secondary, 90, 30);
    s.onSecondaryContainer = pick(secondary, 10, 90);
    s.tertiary = pick(tertiary, 40, 80);
    s.onTertiary = pick(tertiary, 100, 20);
    s.tertiaryContainer = pick(tertiary, 90, 30);
    s.onTertiaryContainer = pick(tertiary, 10, 90);
    s.error = pick(error, 40, 80);
    s.onError = pick(error, 100, 20);
    s.errorContainer = pick(error, 90, 30);
    s.onErrorContainer = pick(error, 10, 90);
    s.surface = pick(neutral, 98, 6);
    s.onSurface = pick(neutral, 10, 90);
    s.onSurfaceVariant = pick(neutralVariant, 30, 80);
    s.surfaceContainerLowest = pick(neutral, 100, 4);
    s.surfaceContainerLow = pick(neutral, 96, 10);
    s.surfaceContainer = pick(neutral, 94, 12);
    s.surfaceContainerHigh = pick(neutral, 92, 17);
    s.surfaceContainerHighest = pick(neutral, 90, 22);
    s.outline = pick(neutralVariant, 50, 60);
    s.outlineVariant = pick(neutralVariant, 80, 30);
    s.inverseSurface = pick(neutral, 20, 90);
    s.onInverseSurface = pick(neutral, 95, 20);
    s.inversePrimary = pick(primary, 80, 40);
    s.shadow = QColor(0, 0, 0);
    s.scrim = QColor(0, 0, 0);
    return s;
}

SharedColors SharedColors::forBrightness(bool dark)
{
    // The values fill the members by position, so their order must match the struct. The first six
    // equal colours that build() sets; change both together to keep them equal.
    if (dark)
        return {argb(0xFF07111F), argb(0xFF0E1D2E), argb(0xFF28435F), argb(0xFF172D44),
                argb(0xFFB5C5D8), argb(0xFF8095AC), argb(0xFF5B8CFF)};
    return {argb(0xFFF3F7FD), argb(0xFFFFFFFF), argb(0xFFD9E4F2), argb(0xFFEDF3FC),
            argb(0xFF4D627A), argb(0xFF7A8CA1), argb(0xFF5B8CFF)};
}

AppTheme AppTheme::build(bool dark, const QColor &seed, double cardRadius)
{
    AppTheme t;
    t.radius = std::clamp(cardRadius, minRadius, maxRadius);
    t.scheme = AppColorScheme::fromSeed(seed, dark);
    AppColorScheme &s = t.scheme;
    // onPrimary keeps the tone that was paired with the generated primary, not with the raw seed,
    // so the text colour is chosen by contrast at the end.
    s.primary = seed;
    s.secondary = argb(0xFF8B5CF6);
    s.tertiary = argb(0xFF38BDF8);
    s.error = argb(0xFFEF4444);
    if (dark) {
        t.pageBackground = argb(0xFF07111F);
        s.surfaceContainerLowest = t.pageBackground;
        s.surface = s.surfaceContainer = argb(0xFF0E1D2E);
        s.surfaceContainerLow = argb(0xFF0A1626);
        s.surfaceContainerHigh = argb(0xFF13263B);
        s.surfaceContainerHighest = argb(0xFF172D44);
        s.outline = argb(0xFF28435F);
        s.onSurface = argb(0xFFF5F9FF);
        s.onSurfaceVariant = argb(0xFFB5C5D8);
        t.faintText = argb(0xFF8095AC);
    } else {
        t.pageBackground = argb(0xFFF3F7FD);
        s.surfaceContainerLowest = t.pageBackground;
        s.surface = s.surfaceContainer = argb(0xFFFFFFFF);
        s.surfaceContainerLow = argb(0xFFF8FAFE);
        s.surfaceContainerHigh = argb(0xFFF7FAFF);
        s.surfaceContainerHighest = argb(0xFFEDF3FC);
        s.outline = argb(0xFFD9E4F2);
        s.onSurface = argb(0xFF10233B);
        s.onSurfaceVariant = argb(0xFF4D627A);
        t.faintText = argb(0xFF7A8CA1);
    }
    // Needs the outline set above; it replaces the generated variant with a translucent outline.
    s.outlineVariant = withOpacity(s.outline, dark ? 0.48 : 0.72);
    t.inputFill = s.surfaceContainerHigh;
    t.chipBackground = s.surfaceContainerHighest;
    t.mainText = s.onSurface;
    t.secondaryText = s.onSurfaceVariant;
    t.cardBorder = withOpacity(s.outline, dark ? 0.66 : 0.86);
    t.divider = withOpacity(s.outline, 0.7);
    t.chipSelected = withOpacity(s.primary, 0.18);
    const QColor white(255, 255, 255);
    t.onPrimaryText = contrastRatio(white, s.primary) >= contrastRatio(s.onPrimary, s.primary) ? white : s.onPrimary;
    return t;
}

namespace {
AppTheme &currentTheme()
{
    // Built on first use, so it does not depend on the initialisation order of static objects.
    static AppTheme theme = AppTheme::build(false, argb(0xFF246BFD), 20);
    return theme;
}
} // namespace

const AppTheme &AppTheme::current()
{
    return currentTheme();
}

void AppTheme::setCurrent(const AppTheme &theme)
{
    // Assigns into the one object, so references from current() stay valid and see the new theme.
    currentTheme() = theme;
}

} // namespace corvane
