/*
 * Keeps the sync settings as one compact JSON text under a single key, with coroutines that await
 * the secure store. Loading gives default settings for a missing, empty or malformed entry, so a
 * caller cannot tell these cases from a first start.
 */
#include "core/sync/sync_settings_store.h"

#include "platform/secure_key_value_store.h"

#include <QJsonDocument>

namespace corvane {

SyncSettingsStore::SyncSettingsStore(std::shared_ptr<platform::SecureKeyValueStore> store)
    : m_store(std::move(store))
{}

QCoro::Task<SupabaseSyncSettings> SyncSettingsStore::load()
{
    const std::optional<QString> text = co_await m_store->read(storageKey);
    if (!text || text->isEmpty())
        co_return SupabaseSyncSettings{};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        co_return SupabaseSyncSettings{};
    co_return SupabaseSyncSettings::fromJson(document.object());
}

// By value, so the settings live in the coroutine frame and not in the caller's.
QCoro::Task<void> SyncSettingsStore::save(SupabaseSyncSettings settings)
{
    const QByteArray json = QJsonDocument(settings.toJson()).toJson(QJsonDocument::Compact);
    co_await m_store->write(storageKey, QString::fromUtf8(json));
}

QCoro::Task<void> SyncSettingsStore::clear()
{
    co_await m_store->remove(storageKey);
}

} // namespace corvane
