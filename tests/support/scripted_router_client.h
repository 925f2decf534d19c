/*
 * Stands in for a router client without any network: answers come from public fields that a test
 * sets, and listings, commands, connection tests and closes are recorded for it to check. Nothing
 * links the calls to one another, so a create or remove leaves the next listing as it was. The
 * connection state changes only when the test calls emitState() or sets the field.
 */
#pragma once

#include "core/api/routeros_client.h"

#include <exception>
#include <functional>

namespace corvane::test {

// A router client whose connection test answers as the test says, for the
// screens and controllers that only hold a client.
class ScriptedRouterClient : public RouterOsClient
{
    Q_OBJECT
public:
    explicit ScriptedRouterClient(ConnectionProfile profile, QVariantMap routerInfo = {})
        : info(std::move(routerInfo))
        , m_profile(std::move(profile))
    {}

    ConnectionProfile profile() const override { return m_profile; }
    RouterApiConnectionSnapshot connectionState() const override { return state; }
    QCoro::Task<QList<RouterRow>> list(QString path, QVariantMap query, QStringList) override
    {
        listed.append({path, query});
        // Every path and query gets the same rows; a test that needs different ones changes
        // listRows between calls.
        co_return RouterRow::fromMaps(listRows);
    }
    QCoro::Task<QVariantMap> getOne(QString) override { co_return {}; }
    // Create and update echo the given fields without storing or recording them.
    QCoro::Task<QVariantMap> create(QString, QVariantMap fields) override { co_return fields; }
    QCoro::Task<QVariantMap> update(QString, QString, QVariantMap fields) override { co_return fields; }
    QCoro::Task<void> remove(QString, QString) override { co_return; }
    QCoro::Task<QVariant> command(QString path, QVariantMap params) override
    {
        commands.append({path, params});
        co_return {};
    }
    std::unique_ptr<RouterWatch> watch(QString, int, QStringList, QVariantMap) override
    {
        return std::make_unique<RouterWatch>();
    }
    QCoro::Task<QVariantMap> testConnection() override
    {
        // Counted before the failure is thrown, so failed attempts are included in the total.
        ++tests;
        if (testFailure)
            std::rethrow_exception(testFailure);
        co_return info;
    }
    QCoro::Task<void> close() override
    {
        ++closes;
        co_return;
    }

    void emitState(const RouterApiConnectionSnapshot &snapshot)
    {
        // Stored before the signal, so a slot that calls connectionState() already sees the new
        // snapshot.
        state = snapshot;
        Q_EMIT connectionStateChanged(snapshot);
    }

    QVariantMap info;
    // What every listing answers, and what was listed and commanded.
    QList<QVariantMap> listRows;
    QList<QPair<QString, QVariantMap>> listed;
    QList<QPair<QString, QVariantMap>> commands;
    // Null means the test succeeds and returns info; once set, every later testConnection() throws
    // it until it is cleared.
    std::exception_ptr testFailure;
    RouterApiConnectionSnapshot state{RouterApiConnectionState::ready, {}, {}};
    int tests = 0;
    int closes = 0;

private:
    ConnectionProfile m_profile;
};

// A v7 (REST) or v6 (API) profile whose control mode is confirmed.
inline ConnectionProfile confirmedProfile(const QString &host, RouterOsGeneration generation = RouterOsGeneration::v7,
                                          const QString &routerId = {})
{
    // The generation picks port and transport together: v7 gives 80 with REST, v6 gives 8728 with
    // the API. An empty router id is passed on as no id at all.
    const bool v7 = generation == RouterOsGeneration::v7;
    return ConnectionProfile(host, v7 ? 80 : 8728, QStringLiteral("admin"), QStringLiteral("secret"),
                             routerId.isEmpty() ? std::nullopt : std::optional<QString>(routerId), generation,
                             v7 ? RouterOsTransport::rest : RouterOsTransport::api, false, false, {},
                             QStringLiteral("admin"), true);
}

} // namespace corvane::test
