#pragma once

#include "core/clock.h"
#include "core/lifetime_scope.h"
#include "core/models/managed_router.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace corvane::platform {
class SecureKeyValueStore;
}

namespace corvane {

class AppDataEvents;
class LocalAppDatabase;

// The operator's routers in the current workspace, the active router and the
// router passwords kept on this device. Routers are `router_profile` sync
// entities, so the list travels with the sync; passwords stay in the secure
// store (other devices get them only through the credential vault).
class RouterRegistryController : public QObject
{
    Q_OBJECT
public:
    static inline const QString entityType = QStringLiteral("router_profile");

    // Gives the local database once it is open (awaited by every operation).
    using DatabaseAccess = std::function<QCoro::Task<std::shared_ptr<LocalAppDatabase>>()>;
    // The signed-in workspace id, empty when none.
    using WorkspaceId = std::function<QString()>;

    // `clock`: the program's, which stamps the routers it stores.
    RouterRegistryController(DatabaseAccess database, std::shared_ptr<platform::SecureKeyValueStore> secureStore,
                             AppDataEvents *events, WorkspaceId workspaceId, std::shared_ptr<const Clock> clock,
                             QObject *parent = nullptr);
    ~RouterRegistryController() override;

    // True until the first reload has ended.
    bool loading() const { return m_loading; }
    // Most recently connected first, then by name.
    const QList<ManagedRouter> &routers() const { return m_routers; }
    const std::optional<QString> &activeRouterId() const { return m_activeRouterId; }
    // The failure of the last reload.
    const std::optional<QString> &lastError() const { return m_lastError; }
    // The workspace id, or "local" while none is signed in.
    QString scope() const;

    // Never throws: a failure shows in lastError and keeps the previous state.
    QCoro::Task<void> reload();
    // Stores the router in the current workspace and makes it the active one;
    // a non-empty password is kept for it.
    QCoro::Task<void> upsert(ManagedRouter router, std::optional<QString> password = std::nullopt);
    QCoro::Task<void> remove(ManagedRouter router);
    QCoro::Task<void> setActive(QString routerId);
    QCoro::Task<void> markConnected(ManagedRouter router);
    // An empty password is ignored.
    QCoro::Task<void> savePassword(QString routerId, QString password);
    QCoro::Task<std::optional<QString>> passwordFor(QString routerId);
    QCoro::Task<bool> hasPassword(QString routerId);

    // Stops listening to data changes; no further notifications.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void notifyChanged();

    DatabaseAccess m_database;
    std::shared_ptr<platform::SecureKeyValueStore> m_secureStore;
    QPointer<AppDataEvents> m_events;
    WorkspaceId m_workspaceId;
    std::shared_ptr<const Clock> m_clock;
    QMetaObject::Connection m_changesConnection;

    bool m_loading = true;
    QList<ManagedRouter> m_routers;
    std::optional<QString> m_activeRouterId;
    std::optional<QString> m_lastError;
    // Last: ends the tasks of a list that goes first.
    LifetimeScope m_scope;
};

} // namespace corvane
