/*
 * Runs a simulated cloud and makes the clients, settings and sync services that talk to it. The
 * constructor starts the cloud, and everything made afterwards takes its address and key from that
 * instance. Clients use the fixture's short delays, so a reconnect takes a fraction of a second.
 */
#include "core/clock.h"
#include "support/cloud_fixture.h"

#include "support/manual_time.h"

namespace corvane::test {

CloudFixture::CloudFixture(testbed::SimulatedCloud::Options options)
    : cloud(std::move(options))
{
    cloud.setToldTime({});
    // A failed start is only recorded, so a test checks `started` before it uses the cloud.
    started = cloud.start();
}

void CloudFixture::tellTime(std::shared_ptr<ManualTime> time)
{
    // The function shares ownership of `time` and reads it on each call, so moving the test clock
    // changes later answers too.
    cloud.setToldTime([time] { return QDateTime::fromMSecsSinceEpoch(time->now().millisecondsSinceEpoch(), Qt::UTC); });
}

CloudClient::Options CloudFixture::clientOptions()
{
    CloudClient::Options options;
    options.reconnectDelaysMs = {50, 100, 200};
    options.reconnectMaxDelayMs = 200;
    options.heartbeatMs = 1000;
    return options;
}

std::unique_ptr<CloudClient> CloudFixture::client() const
{
    return client(clientOptions());
}

std::unique_ptr<CloudClient> CloudFixture::client(CloudClient::Options given) const
{
    return std::make_unique<CloudClient>(cloud.url(), cloud.publishableKey(), std::move(given));
}

CloudClientFactory CloudFixture::factory() const
{
    // The options are copied when the factory is made; changing them later affects only factories
    // made after that.
    return [options = options](const QString &url, const QString &key) {
        return std::make_unique<CloudClient>(url, key, options);
    };
}

SupabaseSyncSettings CloudFixture::settingsFor(const QString &email) const
{
    SupabaseSyncSettings settings;
    settings.url = cloud.url() + QStringLiteral("/");
    settings.publishableKey = cloud.publishableKey();
    settings.email = email;
    return settings;
}

std::unique_ptr<SupabaseSyncService> CloudFixture::service(int *sessionLost, std::shared_ptr<Clock> clock) const
{
    // The counter is held as a bare pointer, so it must outlive the service. Null means the calls
    // are not counted.
    auto lost = [sessionLost]() -> QCoro::Task<void> {
        if (sessionLost)
            ++*sessionLost;
        co_return;
    };
    // An installation's own clock is the one it is given, already corrected
    // or made so here.
    auto corrected = std::dynamic_pointer_cast<CorrectedClock>(clock);
    // A clock that is already corrected is passed on as it is, so the caller and the service share
    // one object. Any other clock is wrapped, and without one the system clock is used.
    if (!corrected)
        corrected = std::make_shared<CorrectedClock>(clock ? std::move(clock) : std::make_shared<SystemClock>());
    return std::make_unique<SupabaseSyncService>(
        lost, [](std::exception_ptr) {}, factory(), std::move(corrected));
}

QString CloudFixture::seedUser(const QString &email, const QString &password, QString *workspaceId)
{
    const QString id = cloud.createUser(email, password);
    const QString workspace = cloud.createWorkspace(id, QStringLiteral("Workspace of ") + email);
    if (workspaceId)
        *workspaceId = workspace;
    return id;
}

} // namespace corvane::test
