/*
 * Reports the system's time zone through QTimeZone, as an id or as a zone object.
 */
#include "platform/linux/system_time_zone_provider.h"

namespace corvane::platform {

QString SystemTimeZoneProvider::localTimeZoneName() const
{
    const QByteArray id = QTimeZone::systemTimeZoneId();
    // An undetermined zone is named UTC.
    return id.isEmpty() ? QStringLiteral("UTC") : QString::fromUtf8(id);
}

QTimeZone SystemTimeZoneProvider::localTimeZone() const
{
    return QTimeZone::systemTimeZone();
}

} // namespace corvane::platform
