/*
 * Keeps one set of relay capabilities in memory, keyed by router, for a single workspace and
 * session at a time. Lookups go through a freshness test and, when it fails, a refresh that runs
 * the injected loader, checks the reply and replaces the whole set. Concurrent refreshes for the
 * same workspace and session share one load. A generation counter, raised whenever the set is
 * cleared, makes a load that was started earlier drop its result. Since the cache can be destroyed
 * while a coroutine is suspended, a lifetime token is checked before members are touched again.
 */
#include "core/api/router_relay_capability_cache.h"

#include "core/errors.h"
#include "core/json_text.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace corvane {

bool isRouterRelayCapability(const QString &text)
{
    // The two forms differ by one 36-character field: v1 carries three of them, v2 four.
    static const QRegularExpression v1(
        QStringLiteral("^v1\\.\\d{1,20}\\.[0-9a-fA-F-]{36}\\.[0-9a-fA-F-]{36}\\.[0-9a-fA-F-]{36}\\.[0-9a-f]{64}$"));
    static const QRegularExpression v2(QStringLiteral(
        "^v2\\.\\d{1,20}\\.[0-9a-fA-F-]{36}\\.[0-9a-fA-F-]{36}\\.[0-9a-fA-F-]{36}\\.[0-9a-fA-F-]{36}\\.[0-9a-f]{64}$"));
    // \d would also take other scripts' digits; the forms mean ASCII digits only.
    for (const QChar c : text)
        if (c.unicode() > 0x7f)
            return false;
    return v1.match(text).hasMatch() || v2.match(text).hasMatch();
}

RouterRelayCapabilityCache::RouterRelayCapabilityCache(Loader loader, std::shared_ptr<const Clock> clock,
                                                       int refreshMarginSeconds)
    : m_loader(std::move(loader))
    , m_clock(std::move(clock))
    , m_refreshMarginSeconds(refreshMarginSeconds)
{
    Q_ASSERT(m_clock);
}

// The expiry must lie strictly beyond now plus the margin. With a margin of 60 seconds, a set
// expiring at 12:10:00 is fresh at 12:08:59 and stale from 12:09:00 on.
bool RouterRelayCapabilityCache::freshFor(const QString &workspaceId, const QString &sessionId) const
{
    return m_workspaceId == workspaceId && m_sessionId == sessionId && m_expiresAt &&
           *m_expiresAt > m_clock->now().addSeconds(m_refreshMarginSeconds);
}

QCoro::Task<std::optional<QString>> RouterRelayCapabilityCache::capabilityFor(QString routerId, QString sessionId,
                                                                              QString workspaceId)
{
    routerId = routerId.trimmed();
    workspaceId = workspaceId.trimmed();
    sessionId = sessionId.trimmed().toLower();
    if (workspaceId.isEmpty() || routerId.isEmpty())
        co_return std::nullopt;
    // The refresh is not forced, so for a router missing from a fresh set it returns without
    // loading and the answer is none.
    if (!freshFor(workspaceId, sessionId) || !m_capabilities.contains(routerId)) {
        const LifetimeScope::Token alive = m_scope.token();
        try {
            co_await refresh(workspaceId, sessionId);
        } catch (...) {
            // A failed load is reported as none; the error text does not reach the caller.
            co_return std::nullopt;
        }
        if (alive.ownerGone())
            co_return std::nullopt;
    }
    // Tested again because a finished refresh does not promise a usable set: another call may have
    // switched workspace or session meanwhile, or the new expiry may already fall within the
    // margin.
    if (!freshFor(workspaceId, sessionId))
        co_return std::nullopt;
    const auto it = m_capabilities.constFind(routerId);
    if (it == m_capabilities.cend())
        co_return std::nullopt;
    co_return QString(*it); // a copy: the map keeps its entry
}

QCoro::Task<std::optional<QString>> RouterRelayCapabilityCache::replaceRefused(QString routerId, QString sessionId,
                                                                               QString workspaceId, QString refused)
{
    routerId = routerId.trimmed();
    workspaceId = workspaceId.trimmed();
    sessionId = sessionId.trimmed().toLower();
    refused = refused.trimmed();
    if (workspaceId.isEmpty() || routerId.isEmpty())
        co_return std::nullopt;
    if (m_workspaceId == workspaceId && m_sessionId == sessionId) {
        const auto held = m_capabilities.constFind(routerId);
        if (held != m_capabilities.cend() && *held == refused) {
            // Stale from now on: callers wait for the new set instead of
            // being handed what the relay refuses.
            m_capabilities.remove(routerId);
            // Without an expiry the whole set counts as stale, other routers' entries included, so
            // the refresh below really loads.
            m_expiresAt.reset();
        } else if (held != m_capabilities.cend() && freshFor(workspaceId, sessionId)) {
            co_return QString(*held); // replaced already, for a connection refused before
        }
    }
    const LifetimeScope::Token alive = m_scope.token();
    try {
        // Not forced: a set loaded since the refusal (fresh, without the
        // refused capability) is not loaded once more.
        co_await refresh(workspaceId, sessionId);
    } catch (...) {
        co_return std::nullopt;
    }
    if (alive.ownerGone() || !freshFor(workspaceId, sessionId))
        co_return std::nullopt;
    const auto it = m_capabilities.constFind(routerId);
    // A reload can bring back the very capability that was refused; handing it out again would
    // only repeat the refusal.
    if (it == m_capabilities.cend() || *it == refused)
        co_return std::nullopt;
    co_return QString(*it);
}

QCoro::Task<void> RouterRelayCapabilityCache::refresh(QString workspaceId, QString sessionId, bool force)
{
    workspaceId = workspaceId.trimmed();
    sessionId = sessionId.trimmed().toLower();
    if (workspaceId.isEmpty()) {
        clear();
        co_return;
    }
    // Changing workspace or session empties the set first, so entries of the previous one cannot
    // be served while the new load runs or after it fails.
    if (workspaceId != m_workspaceId || sessionId != m_sessionId) {
        clear();
        m_workspaceId = workspaceId;
        m_sessionId = sessionId;
    }
    if (!force && freshFor(workspaceId, sessionId))
        co_return;
    // Joins the load already running, even when forced. The local shared pointer keeps the task
    // alive if the pending record is reset during the wait, and a failure of that load is thrown
    // here too.
    if (m_pending && m_pending->workspaceId == workspaceId && m_pending->sessionId == sessionId) {
        const auto shared = m_pending->task;
        co_await *shared;
        co_return;
    }
    const auto task = std::make_shared<QCoro::Task<void>>(load(workspaceId, sessionId, m_generation));
    m_pending = PendingLoad{workspaceId, sessionId, task};
    const LifetimeScope::Token alive = m_scope.token();
    auto forget = [this, task, alive] {
        // Comparing the task matters: after a clear, a newer load may be recorded here, and an
        // older one finishing late must not erase it.
        if (!alive.ownerGone() && m_pending && m_pending->task == task)
            m_pending.reset();
    };
    try {
        co_await *task;
    } catch (...) {
        forget();
        throw;
    }
    forget();
}

void RouterRelayCapabilityCache::clear()
{
    // Loads in flight hold the old number, so their results are discarded on arrival.
    ++m_generation;
    m_workspaceId.clear();
    m_sessionId.clear();
    m_expiresAt.reset();
    m_capabilities.clear();
    m_pending.reset();
}

QCoro::Task<void> RouterRelayCapabilityCache::load(QString workspaceId, QString sessionId, quint64 generation)
{
    const LifetimeScope::Token alive = m_scope.token();
    const QJsonValue result = co_await m_loader(workspaceId);
    // The lifetime check comes first because reading the generation already touches the object. An
    // outdated result ends quietly, not as an error.
    if (alive.ownerGone() || generation != m_generation)
        co_return;
    if (!result.isObject())
        throw StateError(QStringLiteral("تعذر تحميل صلاحيات Relay للحساب."));
    const QJsonObject reply = result.toObject();

    const QString replyWorkspace = jsonScalarText(reply.value(QStringLiteral("workspace_id"))).trimmed();
    // A reply that names no workspace is accepted; only a different name is rejected. Every throw
    // here happens before members are written, so the previous set stays as it was.
    if (!replyWorkspace.isEmpty() && replyWorkspace != workspaceId)
        throw StateError(QStringLiteral("مساحة عمل Relay لا تطابق الحساب الحالي."));

    const auto expiresAt = Timestamp::parse(jsonScalarText(reply.value(QStringLiteral("expires_at"))));
    // The margin is not applied here: with a margin of 60 seconds, a reply expiring in 30 is
    // stored but does not count as fresh.
    if (!expiresAt || *expiresAt <= m_clock->now())
        throw StateError(QStringLiteral("صلاحيات Relay منتهية أو غير صالحة."));

    QHash<QString, QString> capabilities;
    const QJsonValue list = reply.value(QStringLiteral("capabilities"));
    if (list.isArray()) {
        for (const QJsonValue &element : list.toArray()) {
            if (!element.isObject())
                continue;
            const QJsonObject entry = element.toObject();
            const QString routerId = jsonScalarText(entry.value(QStringLiteral("router_id"))).trimmed();
            const QString capability = jsonScalarText(entry.value(QStringLiteral("capability"))).trimmed();
            // Bad entries are skipped one by one, so a single malformed one does not cost the
            // other routers theirs.
            if (routerId.isEmpty() || !isRouterRelayCapability(capability))
                continue;
            // Counting from zero, part 3 of "v2.<digits>.<A>.<B>..." is B, which must equal the
            // lower-cased session. Entries in the v1 form are kept without this test.
            if (capability.startsWith(QLatin1String("v2.")) &&
                (sessionId.isEmpty() || capability.section(QLatin1Char('.'), 3, 3).toLower() != sessionId))
                continue;
            // If a router is listed twice, the last accepted entry wins.
            capabilities.insert(routerId, capability);
        }
    }
    if (generation != m_generation)
        co_return;
    m_workspaceId = workspaceId;
    m_sessionId = sessionId;
    m_expiresAt = expiresAt->toUtc();
    m_capabilities = std::move(capabilities);
}

} // namespace corvane
