#pragma once

#include "core/single_flight.h"
#include "features/dashboard/notification_settings.h"
#include "features/dashboard/ordered_operations.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace corvane::platform {
class PreferencesStore;
}

namespace corvane {

class AppDataEvents;
class LocalAppDatabase;

// Owner of the notification settings of one router scope. They are one sync
// entity ("notification_settings", id the safe scope) and, as JSON text, the
// preference "cv_notification_settings_v1_<safe scope>"; the preference
// rebuilds the entity whenever that is missing or deleted. Reloads on every
// data-changed event, not on its own saves. Saves and reloads run in the order
// they were asked: a reload that began before a save never puts the old
// values back.
class NotificationSettingsController : public QObject
{
    Q_OBJECT
public:
    using DatabaseFuture = std::function<QCoro::Task<std::shared_ptr<LocalAppDatabase>>()>;

    static inline const QString entityType = QStringLiteral("notification_settings");
    static inline const QString keyPrefix = QStringLiteral("cv_notification_settings_v1_");

    NotificationSettingsController(DatabaseFuture database, std::shared_ptr<platform::PreferencesStore> preferences,
                                   AppDataEvents *events, QString scope, QObject *parent = nullptr);
    ~NotificationSettingsController() override;

    // The scope with every character outside [a-zA-Z0-9_-] as "_".
    static QString safeScope(const QString &scope);

    const QString &scope() const { return m_routerScope; }
    QString entityId() const { return safeScope(m_routerScope); }
    QString preferenceKey() const { return keyPrefix + safeScope(m_routerScope); }
    bool loading() const { return m_loading; }
    const NotificationSettings &settings() const { return m_settings; }
    // The text of the last failed reload; none after a successful one.
    const std::optional<QString> &loadError() const { return m_loadError; }

    // Single-flight: a call while a reload runs joins it.
    QCoro::Task<void> reload();
    // Takes the settings at once and stores them; a failure of the
    // preferences or the database reaches the caller (nothing is notified).
    QCoro::Task<void> save(NotificationSettings settings);
    // Ends the reloads and saves under way and every one asked for later.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    struct Loaded
    {
        NotificationSettings settings;
        bool rebuiltFromMirror = false;
    };
    QCoro::Task<Loaded> readStored();
    QCoro::Task<void> runReload();
    void notify();

    DatabaseFuture m_database;
    std::shared_ptr<platform::PreferencesStore> m_preferences;
    QPointer<AppDataEvents> m_events;
    QString m_routerScope;
    QMetaObject::Connection m_subscription;
    SingleFlight m_reloads;
    OrderedOperations m_order;
    bool m_loading = true;
    NotificationSettings m_settings;
    std::optional<QString> m_loadError;
    // Ends the reloads and saves under way when the controller goes or is
    // disposed.
    LifetimeScope m_scope;
};

} // namespace corvane
