#pragma once

#include "core/timestamp.h"

#include <QJsonObject>
#include <QString>

namespace corvane {

// A row of the cloud table `devices`.
struct CloudDeviceEntry
{
    QString deviceId{};
    QString name{};
    QString platform{};     // "windows", "linux", "android", ...; empty when the row has none
    Timestamp lastSeenAt{}; // local time

    // Lenient: a missing name is "Device", a missing or bad time the epoch.
    static CloudDeviceEntry fromJson(const QJsonObject &row);

    bool operator==(const CloudDeviceEntry &other) const = default;
};

} // namespace corvane
