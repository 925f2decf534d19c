#include "platform/since_boot_clock.h"

#include <windows.h>

#include <realtimeapiset.h>

namespace corvane::platform {

qint64 millisecondsSinceBoot()
{
    // The interrupt time counts the time the computer slept (the unbiased
    // one does not); it is told in units of 100 ns.
    ULONGLONG since = 0;
    QueryInterruptTime(&since);
    return qint64(since / 10'000);
}

} // namespace corvane::platform
