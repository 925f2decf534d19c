#include "platform/since_boot_clock.h"

#include <chrono>
#include <time.h>

namespace corvane::platform {

qint64 millisecondsSinceBoot()
{
    // CLOCK_MONOTONIC (the steady clock) stops while the computer sleeps;
    // CLOCK_BOOTTIME does not.
    timespec since{};
    if (clock_gettime(CLOCK_BOOTTIME, &since) == 0)
        return qint64(since.tv_sec) * 1000 + since.tv_nsec / 1'000'000;
    const auto steady = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(steady).count();
}

} // namespace corvane::platform
