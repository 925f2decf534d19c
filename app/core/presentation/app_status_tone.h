#pragma once

#include <QColor>
#include <QString>

namespace corvane {

// The five tones of status badges and status tiles. A tone colours text and
// icons at full strength and fills and borders with the same colour faintly.
enum class AppStatusTone { neutral, info, success, warning, danger };

inline QColor toneColor(AppStatusTone tone)
{
    switch (tone) {
    case AppStatusTone::neutral: return QColor::fromRgba(0xFF5B8CFF);
    case AppStatusTone::info: return QColor::fromRgba(0xFF06B6D4);
    case AppStatusTone::success: return QColor::fromRgba(0xFF22C55E);
    case AppStatusTone::warning: return QColor::fromRgba(0xFFF59E0B);
    case AppStatusTone::danger: return QColor::fromRgba(0xFFEF4444);
    }
    return QColor::fromRgba(0xFF5B8CFF);
}

inline QString toneName(AppStatusTone tone)
{
    switch (tone) {
    case AppStatusTone::neutral: return QStringLiteral("neutral");
    case AppStatusTone::info: return QStringLiteral("info");
    case AppStatusTone::success: return QStringLiteral("success");
    case AppStatusTone::warning: return QStringLiteral("warning");
    case AppStatusTone::danger: return QStringLiteral("danger");
    }
    return {};
}

// "AppStatusTone.<name>"
inline QString toString(AppStatusTone tone)
{
    return QStringLiteral("AppStatusTone.") + toneName(tone);
}

} // namespace corvane
