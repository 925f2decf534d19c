#pragma once

#include <QString>

namespace corvane {

// The fonts every document of the application is written with: the Noto
// Arabic faces embedded in the application as resources (nothing is fetched at
// run time). `ensureRegistered` adds them to the process's font database once;
// it needs a running QGuiApplication.
class PdfFonts
{
public:
    enum class Face { kufi, naskh, sans };

    // Registers the embedded faces; true when every one loaded.
    static bool ensureRegistered();
    // The family name of a face ("Noto Kufi Arabic", ...).
    static QString family(Face face);
};

} // namespace corvane
