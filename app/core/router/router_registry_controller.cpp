/*
 * Holds the router list and the active router's id in memory, backed by the local database for
 * records and the secure store for passwords and the active id. The list is assigned in reload
 * alone: upsert and remove write to the stores, announce the change and then await reload to
 * rebuild it. Password and active-router keys both depend on scope(), so what is read and written
 * follows the current workspace. Once dispose has ended m_scope, notifyChanged stays silent.
 */
#include "core/detached_task.h"
#include "core/router/router_registry_controller.h"

#include "core/auth/router_secret_keys.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "platform/secure_key_value_store.h"

#include <algorithm>

namespace corvane {

namespace {

// Most recently connected first; never-connected routers (and equal times) by name.
bool listedBefore(const ManagedRouter &a, const ManagedRouter &b)
{
    const auto &aTime = a.lastConnectedAt();
    const auto &bTime = b.lastConnectedAt();
    // Exactly one of the two has connected, and it goes first. Past this check both times are set
    // or both are missing, so testing aTime alone is enough before dereferencing bTime.
    if (aTime.has_value() != bTime.has_value())
        return aTime.has_value();
    if (aTime && *aTime != *bTime)
        return *aTime > *bTime;
    // Reached for equal times or two never-connected routers; case is ignored, so "Alpha" comes
    // before "beta".
    return a.name().toLower() < b.name().toLower();
}

// Turns an id that yields no key into an exception for the operations that store a password.
// passwordFor treats the same id as having no password instead.
QString requirePasswordKey(const QString &scope, const QString &routerId)
{
    const auto key = RouterSecretKeys::password(scope, routerId);
    if (!key)
        throw ArgumentError(QStringLiteral("معرّف الراوتر غير صالح."));
    return *key;
}

} // namespace

RouterRegistryController::RouterRegistryController(DatabaseAccess database,
                                                   std::shared_ptr<platform::SecureKeyValueStore> secureStore,
                                                   AppDataEvents *events, WorkspaceId workspaceId,
                                                   std::shared_ptr<const Clock> clock, QObject *parent)
    : QObject(parent)
    , m_database(std::move(database))
    , m_secureStore(std::move(secureStore))
    , m_events(events)
    , m_workspaceId(std::move(workspaceId))
    , m_clock(std::move(clock))
{
    Q_ASSERT(m_clock);
    // The events object is optional. The connection is kept so that dispose can cut it.
    if (m_events)
        m_changesConnection = connect(m_events, &AppDataEvents::changes, this, [this] { runDetached(reload()); });
    runDetached(reload());
}

RouterRegistryController::~RouterRegistryController()
{
    dispose();
}

QString RouterRegistryController::scope() const
{
    return RouterSecretKeys::scope(m_workspaceId ? m_workspaceId() : QString());
}

void RouterRegistryController::dispose()
{
    // Cut before the scope ends, so a later data change cannot start another reload.
    QObject::disconnect(m_changesConnection);
    m_scope.end();
}

void RouterRegistryController::notifyChanged()
{
    if (!m_scope.ended())
        Q_EMIT changed();
}

QCoro::Task<void> RouterRegistryController::reload()
{
    // The whole load is one attempt: a failure inside it is held in `loaded` and turned into
    // m_lastError below, instead of being thrown to the caller.
    const Attempt<void> loaded = co_await m_scope.attempt([this]() -> QCoro::Task<void> {
        const auto database = co_await m_scope.step([this] { return m_database(); });
        // Read once, so the workspace filter and the active-router key agree even if the workspace
        // changes during a later await.
        const QString scope = this->scope();
        // Built apart from m_routers, so a failure while reading the rows leaves the shown list as
        // it was.
        QList<ManagedRouter> routers;
        const Timestamp now = m_clock->now();
        // The routers' rows alone: the workspace's other rows are many.
        for (const SyncEntity &entity : database->entitiesOfTypeById(entityType)) {
            if (entity.deleted)
                continue;
            auto router = ManagedRouter::fromSyncPayload(entity.payload, now);
            if (router.host().trimmed().isEmpty())
                continue;
            // A router with no workspace is listed in every scope. With scope "local", an empty
            // workspace id is kept and "ws1" is skipped.
            if (!router.workspaceId().isEmpty() && router.workspaceId() != scope)
                continue;
            routers.append(std::move(router));
        }
        // Stable, so routers equal in both time and name keep the order the database gave them.
        std::stable_sort(routers.begin(), routers.end(), listedBefore);
        m_routers = std::move(routers);

        const QString activeKey = RouterSecretKeys::activeRouter(scope);
        const auto active = co_await m_scope.step([&] { return m_secureStore->read(activeKey); });
        const bool listed = active && std::any_of(m_routers.cbegin(), m_routers.cend(),
                                                  [&](const ManagedRouter &r) { return r.id() == *active; });
        // The stored id names a router that is no longer listed, for example "r2" when only "r1"
        // and "r3" remain. It is forgotten in memory and in the store, so the next load does not
        // find it again.
        if (active && !listed) {
            m_activeRouterId.reset();
            co_await m_scope.step([&] { return m_secureStore->remove(activeKey); });
        } else {
            // Also taken when nothing is stored, which leaves no active router.
            m_activeRouterId = active;
        }
        m_lastError.reset();
    });
    if (!loaded)
        m_lastError = loaded.failureText();
    // Cleared after a failure too, so loading() cannot stay true once an attempt has ended.
    m_loading = false;
    notifyChanged();
}

QCoro::Task<void> RouterRegistryController::upsert(ManagedRouter router, std::optional<QString> password)
{
    const QString scope = this->scope();
    // A router carrying another workspace id would be filtered out by the reload below, so it is
    // moved to the current scope first.
    if (router.workspaceId() != scope)
        router = router.copyWith({.workspaceId = scope}, m_clock->now());
    // An empty password counts as none given and leaves a stored one untouched.
    const bool withPassword = password && !password->isEmpty();
    // Worked out before anything is written: when a password is given, an unusable id throws here
    // and no record is saved.
    const QString passwordKey = withPassword ? requirePasswordKey(scope, router.id()) : QString();

    // The record and its password are both kept, whatever becomes of the list meanwhile.
    co_await m_scope.step([&, database = m_database, store = m_secureStore]() -> QCoro::Task<void> {
        const auto db = co_await database();
        co_await db->captureEntity(entityType, router.id(), router.toSyncPayload());
        if (withPassword)
            co_await store->write(passwordKey, *password);
    });
    // Must come before reload, which replaces m_activeRouterId with whatever id the store holds.
    co_await m_scope.step([&] { return setActive(router.id()); });
    if (m_events)
        m_events->notifyLocalChanged();
    co_await reload();
}

QCoro::Task<void> RouterRegistryController::remove(ManagedRouter router)
{
    const QString scope = this->scope();
    co_await m_scope.step([&, database = m_database, store = m_secureStore]() -> QCoro::Task<void> {
        const auto db = co_await database();
        co_await db->captureEntity(entityType, router.id(), router.toSyncPayload(), std::nullopt, true);
        // An id that yields no key cannot have a stored password, so there is nothing to delete
        // and no error.
        if (const auto passwordKey = RouterSecretKeys::password(scope, router.id()))
            co_await store->remove(*passwordKey);
    });
    if (m_activeRouterId == router.id()) {
        m_activeRouterId.reset();
        co_await m_scope.step([&] { return m_secureStore->remove(RouterSecretKeys::activeRouter(scope)); });
    }
    if (m_events)
        m_events->notifyLocalChanged();
    co_await reload();
}

QCoro::Task<void> RouterRegistryController::setActive(QString routerId)
{
    // Set ahead of the write, so readers see the new choice at once; the changed signal waits
    // until the write has finished.
    m_activeRouterId = routerId;
    co_await m_scope.step([&] { return m_secureStore->write(RouterSecretKeys::activeRouter(scope()), routerId); });
    notifyChanged();
}

QCoro::Task<void> RouterRegistryController::markConnected(ManagedRouter router)
{
    const Timestamp now = m_clock->now();
    ManagedRouter::Changes changes;
    changes.lastConnectedAt = now;
    const ManagedRouter connected = router.copyWith(changes, now);
    // Passing no password keeps the stored one. Through upsert the router also becomes the active
    // one, and its new time moves it up the list.
    co_await upsert(connected);
}

QCoro::Task<void> RouterRegistryController::savePassword(QString routerId, QString password)
{
    if (password.isEmpty())
        co_return;
    co_await m_secureStore->write(requirePasswordKey(scope(), routerId), password);
}

QCoro::Task<std::optional<QString>> RouterRegistryController::passwordFor(QString routerId)
{
    const auto key = RouterSecretKeys::password(scope(), routerId);
    if (!key)
        co_return std::nullopt;
    co_return co_await m_secureStore->read(*key);
}

QCoro::Task<bool> RouterRegistryController::hasPassword(QString routerId)
{
    const auto password = co_await passwordFor(std::move(routerId));
    co_return password && !password->isEmpty();
}

} // namespace corvane
