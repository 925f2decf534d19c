/*
 * Builds a device entry from one JSON row, field by field; a gap in the row never stops it, so the
 * caller always gets an entry back.
 */
#include "core/sync/cloud_device_entry.h"

#include "core/json_text.h"

namespace corvane {

CloudDeviceEntry CloudDeviceEntry::fromJson(const QJsonObject &row)
{
    CloudDeviceEntry entry;
    entry.deviceId = jsonText(row.value(QLatin1String("device_id")));
    const QJsonValue name = row.value(QLatin1String("name"));
    // An empty string is neither null nor undefined, so it goes through jsonText.
    entry.name = name.isNull() || name.isUndefined() ? QStringLiteral("Device") : jsonText(name);
    entry.platform = jsonText(row.value(QLatin1String("platform")));
    const auto seen = Timestamp::parse(jsonText(row.value(QLatin1String("last_seen_at"))));
    entry.lastSeenAt = (seen ? *seen : Timestamp()).toLocal();
    return entry;
}

} // namespace corvane
