#pragma once

#include "platform/app_directories.h"

namespace corvane::platform {

// The user's folders as the desktop defines them (XDG).
class CORVANE_PLATFORM_EXPORT StandardAppDirectories : public AppDirectories
{
public:
    QString applicationSupportDir() const override;
    QString documentsDir() const override;
    QString temporaryDir() const override;
};

} // namespace corvane::platform
