#include "core/pdf/pdf_fonts.h"

#include <QFontDatabase>

namespace corvane {

bool PdfFonts::ensureRegistered()
{
    static int loaded = -1;
    if (loaded >= 0)
        return loaded == 1;
    bool all = true;
    for (const char *file : {":/fonts/NotoKufiArabic-Regular.ttf", ":/fonts/NotoKufiArabic-Bold.ttf",
                             ":/fonts/NotoNaskhArabic-Regular.ttf", ":/fonts/NotoNaskhArabic-Bold.ttf",
                             ":/fonts/NotoSansArabic-Regular.ttf", ":/fonts/NotoSansArabic-Bold.ttf"}) {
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
    }
    return QStringLiteral("Noto Sans Arabic");
}

} // namespace corvane
