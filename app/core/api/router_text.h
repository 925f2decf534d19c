#pragma once

#include <QString>

namespace corvane {

// Texts taken from a router (trap and error messages, error bodies) are cut to
// this many characters before they reach a message or the diagnostics: a
// broken or hostile peer could otherwise send megabytes as "the reason".
inline constexpr qsizetype kRouterTextLimit = 2000;

inline QString clippedRouterText(const QString &text)
{
    if (text.size() <= kRouterTextLimit)
        return text;
    return text.left(kRouterTextLimit) + QStringLiteral("… (%1 more characters)").arg(text.size() - kRouterTextLimit);
}

} // namespace corvane
