#pragma once

#include "support/cloud_fixture.h"
#include "support/test_support.h"

#include "core/providers/provider_container.h"
#include "core/sync/sync_controller.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace corvane {
class LocalAppDatabase;
namespace platform {
class MemorySecureStore;
}
} // namespace corvane

namespace corvane::test {

// One installation of the application against the simulated cloud: fake
// plug-ins, a real sync controller over the real cloud service and login
// security, in a container the account screens read. `restart()` makes a new
// container and controller over the same stores (the next start).
struct AccountFixture
{
    explicit AccountFixture(testbed::SimulatedCloud::Options options = {});
    ~AccountFixture();

    void restart();
    std::shared_ptr<SyncController> controller() const;
    SupabaseSyncSettings settingsFor(const QString &email) const { return cloud.settingsFor(email); }
    // The texts of the floating notices shown so far (and still alive).
    static QStringList notices();

    CloudFixture cloud;
    FakePlatform platform;
    std::shared_ptr<platform::MemorySecureStore> secureStore;
    std::shared_ptr<LocalAppDatabase> database;
    std::unique_ptr<ProviderContainer> container;
};

} // namespace corvane::test
