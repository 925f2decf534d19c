#pragma once

#include "core/sync/supabase_sync_settings.h"

#include <QCoroTask>

#include <memory>

namespace corvane::platform {
class SecureKeyValueStore;
}

namespace corvane {

// Keeps the cloud account settings in secure storage as one JSON entry.
class SyncSettingsStore
{
public:
    static inline const QString storageKey = QStringLiteral("corvane_supabase_sync_v1");

    explicit SyncSettingsStore(std::shared_ptr<platform::SecureKeyValueStore> store);

    // The stored record; the default record when nothing usable is stored.
    // A failure of the secure store itself reaches the caller.
    QCoro::Task<SupabaseSyncSettings> load();
    QCoro::Task<void> save(SupabaseSyncSettings settings);
    QCoro::Task<void> clear();

private:
    std::shared_ptr<platform::SecureKeyValueStore> m_store;
};

} // namespace corvane
