#pragma once

#include <QString>
#include <QStringList>

class QPaintDevice;

namespace corvane {

// The fonts every document of the application is written with: the Noto
// Arabic faces and two Latin Noto faces embedded in the application as
// resources (nothing is fetched at run time, and a document prints the same
// on every machine). `ensureRegistered` adds them to the process's font
// database once; it needs a running QGuiApplication.
//
// None of the Arabic faces carries Latin letters, so a text in an Arabic face
// falls back on the Latin face (and the other way round) rather than on
// whatever the system has installed.
class PdfFonts
{
public:
    enum class Face {
        kufi,
        naskh,
        sans,
        // Noto Sans: amounts, dates, identifiers and other Latin text.
        latin,
        // Noto Sans Mono: user names and passwords. Its I, l and 1 and its O
        // and 0 (slashed) differ at a glance, and it has no ligatures, so a
        // credential copies out as it was typed.
        mono,
    };

    // Registers the embedded faces; true when every one loaded.
    static bool ensureRegistered();
    // The family name of a face ("Noto Kufi Arabic", ...).
    static QString family(Face face);
    // The face's family followed by the embedded family that covers the
    // other script (Latin for an Arabic face, `arabic` for a Latin one).
    static QStringList families(Face face, Face arabic = Face::sans);
    // Whether the text holds a letter of the Arabic script.
    static bool hasArabic(const QString &text);

    // How many device units a painter unit holds on `device` for text: a
    // PDF page is drawn in points on a device of a much finer resolution,
    // and text is set in device units there so that a size is kept to a
    // hundredth of a point rather than rounded to a whole one. 1 on screens.
    static double textScale(const QPaintDevice *device);
};

} // namespace corvane
