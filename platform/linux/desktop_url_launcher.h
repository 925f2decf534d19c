/*
 * Declares the launcher that passes links on to the desktop's default handler.
 */
#pragma once

#include "platform/url_launcher.h"

namespace corvane::platform {

class DesktopUrlLauncher : public UrlLauncher
{
public:
    bool canLaunch(const QUrl &url) const override;
    bool launch(const QUrl &url) override;
};

} // namespace corvane::platform
