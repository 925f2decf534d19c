#pragma once

#include "platform/platform_export.h"

#include <QtGlobal>

namespace corvane::platform {

// Milliseconds since this computer started, counting the time it slept. No
// one sets this clock, and unlike a steady clock it runs on while the
// computer sleeps: beside the system clock it tells a clock that was set from
// a computer that slept. Only differences of its readings mean anything.
CORVANE_PLATFORM_EXPORT qint64 millisecondsSinceBoot();

} // namespace corvane::platform
