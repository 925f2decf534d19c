#pragma once

#include "core/clock.h"
#include "core/lifetime_scope.h"
#include "core/timestamp.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// True when `text` has the v1 or the v2 form of a relay capability.
bool isRouterRelayCapability(const QString &text);

// The relay capabilities of one workspace and cloud session, fetched for all
// routers in one cloud call and kept until shortly before they expire. A
// capability lets the loopback bridge reach a router without asking the cloud
// for a one-time ticket on every connection.
class RouterRelayCapabilityCache
{
public:
    // Runs the cloud RPC `issue_router_relay_capabilities` for a workspace id
    // and gives its raw result.
    using Loader = std::function<QCoro::Task<QJsonValue>(const QString &workspaceId)>;

    static constexpr int defaultRefreshMarginSeconds = 300;

    explicit RouterRelayCapabilityCache(Loader loader, std::shared_ptr<const Clock> clock,
                                        int refreshMarginSeconds = defaultRefreshMarginSeconds);

    // The capability of a router for this session and workspace, loading the
    // set when it is stale or lacks the router. Never fails: none means "use a
    // ticket".
    QCoro::Task<std::optional<QString>> capabilityFor(QString routerId, QString sessionId, QString workspaceId);

    // The relay refused `refused`, the router's capability. The relay judges
    // expiry by its own clock, which this computer's may be far from: the set
    // is taken as stale and loaded again (one load for every connection
    // refused together). Gives the router's new capability; none when the
    // cloud has no other for it (the same one again included) or the load
    // fails, so that the bridge uses a ticket. Never fails.
    QCoro::Task<std::optional<QString>> replaceRefused(QString routerId, QString sessionId, QString workspaceId,
                                                       QString refused);

    // Loads the set when it is not fresh (always with `force`). Concurrent
    // calls for one workspace and session share one load; its error reaches
    // each of them.
    QCoro::Task<void> refresh(QString workspaceId, QString sessionId, bool force = false);

    // Forgets everything; a load still running stores nothing.
    void clear();

    const QString &workspaceId() const { return m_workspaceId; }
    const QString &sessionId() const { return m_sessionId; }
    std::optional<Timestamp> expiresAt() const { return m_expiresAt; }
    const QHash<QString, QString> &capabilities() const { return m_capabilities; }

private:
    struct PendingLoad
    {
        QString workspaceId;
        QString sessionId;
        std::shared_ptr<QCoro::Task<void>> task;
    };

    bool freshFor(const QString &workspaceId, const QString &sessionId) const;
    QCoro::Task<void> load(QString workspaceId, QString sessionId, quint64 generation);

    Loader m_loader;
    std::shared_ptr<const Clock> m_clock;
    qint64 m_refreshMarginSeconds;
    QString m_workspaceId;
    QString m_sessionId;
    std::optional<Timestamp> m_expiresAt;
    QHash<QString, QString> m_capabilities;
    std::optional<PendingLoad> m_pending;
    quint64 m_generation = 0;
    // Coroutines that outlive the cache see their owner gone and stop.
    LifetimeScope m_scope;
};

} // namespace corvane
