/*
 * Loads the embedded faces into Qt's font database and gives the family names that select them,
 * along with a script test and a text scale. The names are constants that load nothing, so
 * registration has to come first.
 */
#include "core/pdf/pdf_fonts.h"

#include <QFontDatabase>
#include <QPaintDevice>
#include <QPdfWriter>

#include <algorithm>

namespace corvane {

bool PdfFonts::ensureRegistered()
{
    // -1 is not tried yet, 0 some face failed, 1 all loaded; a failure is remembered too and not
    // retried.
    static int loaded = -1;
    if (loaded >= 0)
        return loaded == 1;
    // One failure does not end the loop, so the remaining faces still register.
    bool all = true;
    for (const char *file :
         {":/fonts/NotoKufiArabic-Regular.ttf", ":/fonts/NotoKufiArabic-Bold.ttf",
          ":/fonts/NotoNaskhArabic-Regular.ttf", ":/fonts/NotoNaskhArabic-Bold.ttf",
          ":/fonts/NotoSansArabic-Regular.ttf", ":/fonts/NotoSansArabic-Bold.ttf", ":/fonts/NotoSans-Regular.ttf",
          ":/fonts/NotoSans-Bold.ttf", ":/fonts/NotoSansMono-Regular.ttf", ":/fonts/NotoSansMono-Bold.ttf"}) {
        // Adding a face that is already registered returns the same id; a
        // failure is -1.
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) < 0)
            all = false;
    }
    loaded = all ? 1 : 0;
    return all;
}

QString PdfFonts::family(Face face)
{
    switch (face) {
    case Face::kufi: return QStringLiteral("Noto Kufi Arabic");
    case Face::naskh: return QStringLiteral("Noto Naskh Arabic");
    case Face::sans: return QStringLiteral("Noto Sans Arabic");
    case Face::latin: return QStringLiteral("Noto Sans");
    case Face::mono: return QStringLiteral("Noto Sans Mono");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("Noto Sans Arabic");
}

QStringList PdfFonts::families(Face face, Face arabic)
{
    const bool latin = face == Face::latin || face == Face::mono;
    // `arabic` matters only for a Latin face: mono with kufi gives "Noto Sans Mono", "Noto Kufi
    // Arabic".
    return {family(face), family(latin ? arabic : Face::latin)};
}

bool PdfFonts::hasArabic(const QString &text)
{
    for (const QChar ch : text) {
        if (ch.script() == QChar::Script_Arabic && ch.isLetter())
            return true;
    }
    return false;
}

double PdfFonts::textScale(const QPaintDevice *device)
{
    // A writer at 1200 dpi gives 1200 / 72, about 16.7; below 72 dpi the scale stays 1.
    if (device && dynamic_cast<const QPdfWriter *>(device))
        return std::max(1.0, device->logicalDpiY() / 72.0);
    return 1.0;
}

} // namespace corvane
