#pragma once

#include "platform/platform_export.h"

#include <QUrl>

namespace corvane::platform {

// Opens a link in the system's browser or handler.
class CORVANE_PLATFORM_EXPORT UrlLauncher
{
public:
    static constexpr const char *pluginName = "url_launcher";
    virtual ~UrlLauncher() = default;
    virtual bool canLaunch(const QUrl &url) const = 0;
    // False when the URL is invalid or nothing handled it.
    virtual bool launch(const QUrl &url) = 0;
};

} // namespace corvane::platform
