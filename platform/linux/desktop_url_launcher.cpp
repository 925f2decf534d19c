/*
 * Opens links with the desktop's default handler, refusing invalid links and those without a
 * scheme before the desktop sees them.
 */
#include "platform/linux/desktop_url_launcher.h"

#include <QDesktopServices>

namespace corvane::platform {

bool DesktopUrlLauncher::canLaunch(const QUrl &url) const
{
    return url.isValid() && !url.scheme().isEmpty();
}

bool DesktopUrlLauncher::launch(const QUrl &url)
{
    return canLaunch(url) && QDesktopServices::openUrl(url);
}

} // namespace corvane::platform
