#pragma once

#include "core/sync/cloud_client.h"
#include "testbed/cloud/simulated_cloud.h"

#include <memory>

namespace corvane::test {

// The simulated cloud on a loopback port, with clients that reconnect quickly.
struct CloudFixture
{
    explicit CloudFixture(testbed::SimulatedCloud::Options options = {});

    std::unique_ptr<CloudClient> client() const;
    // A user with a workspace of his own; gives the user id.
    QString seedUser(const QString &email, const QString &password, QString *workspaceId = nullptr);

    testbed::SimulatedCloud cloud;
    bool started = false;
};

} // namespace corvane::test
