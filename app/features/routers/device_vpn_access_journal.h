#pragma once

#include "features/routers/router_device_reply_access.h"

#include <QList>
#include <QString>

#include <memory>

namespace corvane::platform {
class PreferencesStore;
}

namespace corvane {

// What device VPN preparation added to one router from this computer (peer
// and service addresses; routes and rules carry their own comment), kept in
// the device's preferences so that a withdrawal takes back exactly that.
class DeviceVpnAccessJournal
{
public:
    DeviceVpnAccessJournal(std::shared_ptr<platform::PreferencesStore> preferences, QString workspaceId,
                           QString routerId);

    QList<DeviceVpnAddition> additions() const;
    QList<DeviceVpnAddition> additions(DeviceVpnAddition::Kind kind) const;
    void record(const DeviceVpnAddition &addition);
    void forget(const QList<DeviceVpnAddition> &removed);

    QString key() const;

private:
    void store(const QList<DeviceVpnAddition> &additions);

    std::shared_ptr<platform::PreferencesStore> m_preferences;
    QString m_workspaceId;
    QString m_routerId;
};

} // namespace corvane
