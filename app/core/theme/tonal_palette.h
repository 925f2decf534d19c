#pragma once

#include <QColor>

namespace corvane {

// A colour's tones at constant hue and colourfulness, as the Material colour
// system uses them: tone 0 is black, 100 white, and tone T has the perceptual
// lightness L* = T. Hue and chroma are taken in CIE LCh(ab); a chroma that
// does not fit into sRGB at a tone is reduced until it does.
class TonalPalette
{
public:
    TonalPalette(double hue, double chroma)
        : m_hue(hue)
        , m_chroma(chroma)
    {}
    static TonalPalette fromColor(const QColor &color);

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }
    QColor tone(double tone) const;

    // CIE LCh(ab) of an sRGB colour: {L*, C, h in degrees}.
    struct Lch
    {
        double lightness;
        double chroma;
        double hue;
    };
    static Lch lchOf(const QColor &color);

private:
    double m_hue;
    double m_chroma;
};

} // namespace corvane
