#pragma once

#include "core/sync/cloud_client.h"
#include "core/sync/supabase_sync_service.h"
#include "testbed/cloud/simulated_cloud.h"

#include <memory>

namespace corvane::test {

class ManualTime;

// The simulated cloud on a loopback port, with clients that reconnect quickly.
struct CloudFixture
{
    explicit CloudFixture(testbed::SimulatedCloud::Options options = {});

    // The options of the fixture's clients: quick reconnects and heartbeats.
    static CloudClient::Options clientOptions();
    std::unique_ptr<CloudClient> client() const;
    std::unique_ptr<CloudClient> client(CloudClient::Options options) const;
    CloudClientFactory factory() const;
    // Settings of this project for an account.
    SupabaseSyncSettings settingsFor(const QString &email) const;
    // A cloud service over this project; counts the session-lost calls. The
    // service reads the time from `clock` when one is given.
    std::unique_ptr<SupabaseSyncService> service(int *sessionLost = nullptr,
                                                 std::shared_ptr<Clock> clock = nullptr) const;
    // The cloud tells the time of `time` in its answers (by default it tells
    // none: the installations of most tests run on a test clock far from it).
    void tellTime(std::shared_ptr<ManualTime> time);
    // A user with a workspace of his own; gives the user id.
    QString seedUser(const QString &email, const QString &password, QString *workspaceId = nullptr);

    testbed::SimulatedCloud cloud;
    bool started = false;
    // The options of the clients `factory()` and `service()` make from now on.
    CloudClient::Options options = clientOptions();
};

} // namespace corvane::test
