#pragma once

#include "core/clock.h"
#include "core/models/connection_profile.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

#include <memory>

namespace corvane {

class AppDataEvents;

namespace platform {
class PreferencesStore;
}

// Per router connection, in the preferences store: the cache of the router's
// profiles and the application's own fields about each router user. Nothing
// is kept in memory; every call reads or writes the store. Reads never fail on
// bad stored data; failing writes reach the caller.
class LocalMetadataStore
{
public:
    // `clock` stamps the profiles cache.
    LocalMetadataStore(std::shared_ptr<platform::PreferencesStore> preferences, AppDataEvents *events,
                       QString workspaceId, std::shared_ptr<const Clock> clock);

    QCoro::Task<QList<QJsonObject>> loadProfilesCache(ConnectionProfile profile);
    // No change event: the cache does not travel to other devices.
    QCoro::Task<void> saveProfilesCache(ConnectionProfile profile, QList<QJsonObject> items);

    QCoro::Task<QMap<QString, QJsonObject>> loadAllUserMetadata(ConnectionProfile profile);
    QCoro::Task<QJsonObject> loadUserMetadata(ConnectionProfile profile, QString userName);
    // Replaces the user's fields; null values and blank texts are left out,
    // and nothing left removes the user's entry.
    QCoro::Task<void> saveUserMetadata(ConnectionProfile profile, QString userName, QJsonObject fields);
    QCoro::Task<void> deleteUserMetadata(ConnectionProfile profile, QString userName);

    // The connection scope: workspace scope, `_`, and the unpadded URL-safe
    // Base64 of "generation|transport|tls|host|port|user".
    QString connectionScope(const ConnectionProfile &profile) const;

    static inline const QString profilesCachePrefix = QStringLiteral("cv_profiles_cache_");
    static inline const QString userMetadataPrefix = QStringLiteral("cv_local_user_metadata_");

private:
    QString readWithMigration(const QString &prefix, const ConnectionProfile &profile);
    QMap<QString, QJsonObject> readAllUserMetadata(const ConnectionProfile &profile);
    void writeUserMetadata(const ConnectionProfile &profile, const QMap<QString, QJsonObject> &all);
    void writeText(const QString &key, const QString &text);

    std::shared_ptr<platform::PreferencesStore> m_preferences;
    QPointer<AppDataEvents> m_events;
    QString m_workspaceId;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace corvane
