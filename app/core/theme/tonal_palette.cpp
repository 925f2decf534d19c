/*
 * Converts between sRGB and CIE LCh(ab) and makes a palette's tones. A colour goes from sRGB
 * through linear light, XYZ and Lab to LCh in lchOf(); rgbFromLch() runs the same path backwards
 * and may leave the sRGB range. tone() tests for that and lowers the chroma until the colour fits.
 */
#include "core/theme/tonal_palette.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane {

namespace {

// D65 white point.
constexpr double whiteX = 95.047;
constexpr double whiteY = 100.0;
constexpr double whiteZ = 108.883;

double linearise(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double delinearise(double linear)
{
    // Negative input takes the linear branch and stays negative, so inGamut() can see it; a power
    // of it would be NaN.
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

double labF(double t)
{
    constexpr double e = 216.0 / 24389.0;
    constexpr double k = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (k * t + 16.0) / 116.0;
}

double labInvF(double ft)
{
    constexpr double e = 216.0 / 24389.0;
    constexpr double k = 24389.0 / 27.0;
    const double cube = ft * ft * ft;
    // Inverse of labF(): testing the cube against the same e picks the same branch as there.
    return cube > e ? cube : (116.0 * ft - 16.0) / k;
}

struct Rgb
{
    double r, g, b;
    bool inGamut() const
    {
        // Lets rounding errors pass: white may come out slightly above 1.
        constexpr double slack = 1e-4;
        return r >= -slack && r <= 1 + slack && g >= -slack && g <= 1 + slack && b >= -slack && b <= 1 + slack;
    }
};

Rgb rgbFromLch(double lightness, double chroma, double hueDegrees)
{
    const double h = hueDegrees * std::numbers::pi / 180.0;
    const double a = chroma * std::cos(h);
    const double bb = chroma * std::sin(h);
    const double fy = (lightness + 16.0) / 116.0;
    const double fx = fy + a / 500.0;
    const double fz = fy - bb / 200.0;
    const double x = labInvF(fx) * whiteX / 100.0;
    const double y = labInvF(fy) * whiteY / 100.0;
    const double z = labInvF(fz) * whiteZ / 100.0;
    const double rl = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
    const double gl = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
    const double bl = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
    return {delinearise(rl), delinearise(gl), delinearise(bl)};
}

} // namespace

TonalPalette::Lch TonalPalette::lchOf(const QColor &color)
{
    const double r = linearise(color.redF());
    const double g = linearise(color.greenF());
    const double b = linearise(color.blueF());
    // Dividing by the white point brings white to about 1, 1, 1, which gives L* = 100 and almost
    // no chroma.
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) * 100.0 / whiteX;
    const double y = (0.2126729 * r + 0.7151522 * g + 0.0721750 * b) * 100.0 / whiteY;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) * 100.0 / whiteZ;
    const double lightness = 116.0 * labF(y) - 16.0;
    const double a = 500.0 * (labF(x) - labF(y));
    const double bb = 200.0 * (labF(y) - labF(z));
    double hue = std::atan2(bb, a) * 180.0 / std::numbers::pi;
    // atan2 gives -180 to 180 degrees; -90 becomes 270.
    if (hue < 0)
        hue += 360.0;
    return {lightness, std::hypot(a, bb), hue};
}

TonalPalette TonalPalette::fromColor(const QColor &color)
{
    const Lch lch = lchOf(color);
    return {lch.hue, lch.chroma};
}

QColor TonalPalette::tone(double tone) const
{
    tone = std::clamp(tone, 0.0, 100.0);
    if (tone <= 0.0)
        return QColor(0, 0, 0);
    if (tone >= 100.0)
        return QColor(255, 255, 255);
    Rgb rgb = rgbFromLch(tone, m_chroma, m_hue);
    if (!rgb.inGamut()) {
        // Keep lightness and hue, give up colourfulness until the colour fits.
        double low = 0.0;
        double high = m_chroma;
        // `low` fits and `high` does not, so `low` is the result. Each pass halves the gap: 24
        // passes shrink a chroma range of 80 to about 0.000005.
        for (int i = 0; i < 24; ++i) {
            const double mid = (low + high) / 2.0;
            if (rgbFromLch(tone, mid, m_hue).inGamut())
                low = mid;
            else
                high = mid;
        }
        rgb = rgbFromLch(tone, low, m_hue);
    }
    // Clamped because the gamut test lets values slightly outside 0 to 1 through.
    const auto channel = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return QColor(channel(rgb.r), channel(rgb.g), channel(rgb.b));
}

} // namespace corvane
