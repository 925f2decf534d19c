#pragma once

#include "core/models/connection_profile.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace corvane::platform {
class SecureKeyValueStore;
}

namespace corvane {

// Keeps the connection profile of the last router the application connected
// to, password included, in the secure key-value store. Also reads the keys
// of earlier versions and, once, migrates the profile of the older form of
// the application.
class SecureConnectionStore
{
public:
    explicit SecureConnectionStore(std::shared_ptr<platform::SecureKeyValueStore> secureStore);

    // The stored profile; none when nothing (readable) is stored. Never throws.
    QCoro::Task<std::optional<ConnectionProfile>> load();
    // Only a supported control mode is stored (StateError otherwise).
    QCoro::Task<void> save(ConnectionProfile profile);
    // Forgets the current and every earlier stored profile.
    QCoro::Task<void> clear();

private:
    QCoro::Task<std::optional<ConnectionProfile>> migrateCurrentApplicationProfile();

    std::shared_ptr<platform::SecureKeyValueStore> m_secureStore;
};

} // namespace corvane
