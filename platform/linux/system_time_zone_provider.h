/*
 * Declares the provider that answers with the time zone set on this system.
 */
#pragma once

#include "platform/time_zone_provider.h"

namespace corvane::platform {

class SystemTimeZoneProvider : public TimeZoneProvider
{
public:
    QString localTimeZoneName() const override;
    QTimeZone localTimeZone() const override;
};

} // namespace corvane::platform
