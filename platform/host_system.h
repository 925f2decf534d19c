#pragma once

#include "platform/platform_export.h"

#include <QString>

namespace corvane::platform {

// The desktop system this program runs on, for the texts that name it. Texts
// written for Windows keep their wording on Windows; elsewhere they name the
// system the program actually runs on.

// True when running on Windows.
CORVANE_PLATFORM_EXPORT bool hostIsWindows();
// The system's short name: "Windows", "Linux", "macOS", or what the system
// calls itself.
CORVANE_PLATFORM_EXPORT QString hostSystemName();
// The system's id in the cloud's device rows: "windows", "linux", "macos",
// or the kernel's own name in lower case.
CORVANE_PLATFORM_EXPORT QString hostPlatformId();
// The name people know a device row's platform by ("linux" reads Linux,
// "windows" Windows); an unknown one as it is, trimmed.
CORVANE_PLATFORM_EXPORT QString platformDisplayName(const QString &platformId);
// Whether a device row's platform names a desktop system.
CORVANE_PLATFORM_EXPORT bool isDesktopPlatform(const QString &platformId);
// The name the system gives this device (its host name), trimmed; empty when
// it has none worth showing.
CORVANE_PLATFORM_EXPORT QString hostDeviceName();
// The name this device gets in an account's device list when the operator
// gave none: "Windows 11-<id>" on Windows, otherwise the system's device name
// (or the system's name) followed by "-<id>".
CORVANE_PLATFORM_EXPORT QString defaultDeviceName(const QString &shortId);

} // namespace corvane::platform
