#pragma once

#include "testbed/relay/relay_grants.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace corvane::testbed {

class SimulatedCloud;
class RelayServer;
class SimulatedApiRouter;
class SimulatedRestRouter;
class SimulatedVpnGateway;
class SimulatedCustomers;

// The simulated peers together: what `corvane-testbed` runs and what an
// end-to-end test starts in-process. Each peer listens on 127.0.0.1.
class Testbed : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString host = QStringLiteral("127.0.0.1");
        // The relay service's TLS port (0: any free port).
        quint16 relayPort = 9443;
        // Extra relay routes "routerId[@workspaceId]:targetPort=host:port",
        // e.g. to reach a real router through the simulated relay.
        QStringList relayRoutes;
        // Users seeded on each simulated router.
        int routerUsers = 300;
        // Customers logging in on each simulated router, on average, a minute
        // (0: none); their choices follow from the seed.
        double customersPerMinute = 0;
        quint32 seed = 1;
    };

    explicit Testbed(Options options, QObject *parent = nullptr);
    explicit Testbed(QObject *parent = nullptr)
        : Testbed(Options{}, parent)
    {}
    ~Testbed() override;

    // Starts every peer; false (with `errorString`) when one cannot listen.
    bool start();
    void stop();
    QString errorString() const { return m_error; }

    // One line per peer: its name and where it listens; then what a person
    // needs to use it (accounts, codes, routers).
    QStringList describe() const;
    // The environment that points the application at these peers.
    QStringList environment() const;

    SimulatedCloud *cloud() const { return m_cloud; }
    // The relay credentials the cloud issues and the relay checks.
    RelayGrants &relayGrants() { return m_grants; }
    // The relay service (TLS, CVRELAY/1) in front of the routers.
    RelayServer *relay() const { return m_relay; }
    // The simulated RouterOS v6 (API) and v7 (REST) routers; the relay routes
    // router ids "testbed-v6" (port 8728) and "testbed-v7" (port 80) to them.
    SimulatedApiRouter *apiRouter() const { return m_apiRouter.get(); }
    SimulatedRestRouter *restRouter() const { return m_restRouter.get(); }
    // The VPN management gateway (HTTPS, certificate of the relay's authority).
    SimulatedVpnGateway *vpnGateway() const { return m_vpnGateway.get(); }
    // The customers of the v6 and v7 routers (none when the rate is 0).
    SimulatedCustomers *apiCustomers() const { return m_apiCustomers.get(); }
    SimulatedCustomers *restCustomers() const { return m_restCustomers.get(); }

    // The demo account seeded into the cloud.
    static constexpr const char *demoEmail = "demo@corvane.test";
    static constexpr const char *demoPassword = "corvane-demo";

Q_SIGNALS:
    // Something a person at the console should see now (an e-mailed code).
    void notice(const QString &line);

private:
    Options m_options;
    QString m_error;
    bool m_running = false;
    RelayGrants m_grants;
    SimulatedCloud *m_cloud = nullptr;
    RelayServer *m_relay = nullptr;
    std::unique_ptr<SimulatedApiRouter> m_apiRouter;
    std::unique_ptr<SimulatedRestRouter> m_restRouter;
    std::unique_ptr<SimulatedVpnGateway> m_vpnGateway;
    std::unique_ptr<SimulatedCustomers> m_apiCustomers;
    std::unique_ptr<SimulatedCustomers> m_restCustomers;
    QTimer *m_customerReport = nullptr;

    bool startVpnGateway();
    void startCustomers();
};

} // namespace corvane::testbed
