/*
 * Brings up a complete local backend as one unit and takes it down again: two simulated routers, a
 * relay, a VPN gateway, a cloud and, if a rate is set, customers on both routers. start() builds
 * the parts in the order they depend on each other; when one fails to come up it records m_error,
 * calls stop() and returns false. stop() copes with a half-built set, so failure, shutdown and
 * destruction share it. describe() and environment() report whichever parts exist, one for people
 * to read and the other as NAME=value lines.
 */
#include "testbed/testbed.h"

#include "testbed/cloud/simulated_cloud.h"
#include "testbed/relay/relay_server.h"
#include "testbed/routeros/simulated_api_router.h"
#include "testbed/routeros/simulated_customers.h"
#include "testbed/routeros/simulated_rest_router.h"
#include "testbed/vpn_gateway/simulated_vpn_gateway.h"

namespace corvane::testbed {

Testbed::Testbed(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{}

// Stopping here matters: the relay and cloud are child objects and would otherwise be deleted by
// the QObject base, after m_grants, which both were given, is already gone.
Testbed::~Testbed()
{
    stop();
}

bool Testbed::start()
{
    // A second call while running changes nothing. After a failed start m_running is still false,
    // so start() may be called again.
    if (m_running)
        return true;
    const QHostAddress routerAddress(m_options.host);
    m_apiRouter = std::make_unique<SimulatedApiRouter>();
    // Filled before listening, so the first client already finds the users.
    m_apiRouter->setUserCount(m_options.routerUsers);
    m_restRouter = std::make_unique<SimulatedRestRouter>();
    m_restRouter->setUserCount(m_options.routerUsers);
    if (!m_apiRouter->listen(routerAddress) || !m_restRouter->listen(routerAddress)) {
        m_error = QStringLiteral("RouterOS routers: ") + m_apiRouter->errorString() + m_restRouter->errorString();
        stop();
        return false;
    }
    m_relay = new RelayServer(m_grants, this);
    // A client asks the relay for "testbed-v6" port 8728 and reaches whatever port the simulated
    // router really has. That port is known only once the router listens, so the routes come after
    // the routers.
    m_relay->addRoute(QStringLiteral("testbed-v6"), 8728, m_options.host, m_apiRouter->port());
    m_relay->addRoute(QStringLiteral("testbed-v7"), 80, m_options.host, m_restRouter->port());
    QHostAddress relayAddress(m_options.host);
    if (!m_relay->addRoutesFromText(m_options.relayRoutes.join(QLatin1Char(',')))) {
        m_error = QStringLiteral("relay: a route does not read as routerId[@workspaceId]:targetPort=host:port");
        stop();
        return false;
    }
    // A host that does not parse as a numeric address leaves relayAddress null, and the relay then
    // listens on loopback.
    if (!m_relay->listen(m_options.relayPort,
                         relayAddress.isNull() ? QHostAddress(QHostAddress::LocalHost) : relayAddress)) {
        m_error = QStringLiteral("relay: ") + m_relay->errorString();
        stop();
        return false;
    }
    if (!startVpnGateway()) {
        stop();
        return false;
    }
    SimulatedCloud::Options cloudOptions;
    cloudOptions.host = m_options.host;
    // The cloud gets the same grants object the relay was built with, so both work from one set.
    cloudOptions.relayGrants = &m_grants;
    m_cloud = new SimulatedCloud(cloudOptions, this);
    if (!m_cloud->start()) {
        m_error = QStringLiteral("cloud: ") + m_cloud->errorString();
        stop();
        return false;
    }
    // This passes on the one-time codes that describe() says are printed.
    connect(m_cloud, &SimulatedCloud::codeSent, this,
            [this](const QString &email, const QString &code, const QString &kind) {
                Q_EMIT notice(QStringLiteral("cloud: %1 code for %2: %3").arg(kind, email, code));
            });
    // A router whose pairing script the cloud made joins the relay at once, as
    // if the operator had pasted the script: the relay routes it to the
    // simulated router of its generation and the cloud reports it online.
    connect(m_cloud, &SimulatedCloud::routerRegistered, this,
            [this](const QString &workspaceId, const QString &routerId, int routerOsMajor, int controlPort) {
                // The built-in routers got their routes above; going on would remove those and put
                // others in their place.
                if (routerId.startsWith(QLatin1String("testbed-")))
                    return;
                const quint16 target = routerOsMajor == 6 ? m_apiRouter->port() : m_restRouter->port();
                // Old routes go first, so a router registered again with another control port does
                // not keep its former one. The router is reported online only after its new route
                // exists.
                m_relay->removeRoutes(routerId);
                m_relay->addRoute(routerId, controlPort, m_options.host, target, workspaceId);
                m_cloud->setRouterOnline(workspaceId, routerId, true);
            });
    const QString demo = m_cloud->createUser(QString::fromLatin1(demoEmail), QString::fromLatin1(demoPassword),
                                             QStringLiteral("Corvane Demo"));
    const QString demoWorkspace = m_cloud->createWorkspace(demo, QStringLiteral("Corvane Demo"));
    // The demo workspace has one managed VPN device, so device VPN access can be tried.
    m_cloud->addVpnDevice(demoWorkspace, QStringLiteral("Demo laptop"), QStringLiteral("10.248.0.7"));
    startCustomers();
    m_running = true;
    return true;
}

// Needs m_relay, whose authority the gateway is given by pointer; the gateway must therefore be
// destroyed before the relay.
bool Testbed::startVpnGateway()
{
    m_vpnGateway = std::make_unique<SimulatedVpnGateway>(&m_relay->authority());
    if (!m_vpnGateway->listen(QHostAddress(m_options.host))) {
        m_error = QStringLiteral("VPN gateway: ") + m_vpnGateway->errorString();
        return false;
    }
    return true;
}

// Without a positive rate the customer pointers stay null, which stop() and describe() allow for.
// Each simulation keeps a reference to its router's store, so it must not outlive the router.
void Testbed::startCustomers()
{
    if (m_options.customersPerMinute <= 0)
        return;
    SimulatedCustomers::Options options;
    options.perMinute = m_options.customersPerMinute;
    options.seed = m_options.seed;
    m_apiCustomers = std::make_unique<SimulatedCustomers>(m_apiRouter->store(), options);
    // A different seed keeps the two routers' customers from making the same random choices: with
    // seed 7 they run on 7 and 8.
    options.seed = m_options.seed + 1;
    m_restCustomers = std::make_unique<SimulatedCustomers>(m_restRouter->store(), options);
    m_apiCustomers->start();
    m_restCustomers->start();
    // One line a minute: what the customers did in it.
    m_customerReport = new QTimer(this);
    connect(m_customerReport, &QTimer::timeout, this,
            [this, before = std::make_shared<std::pair<SimulatedCustomers::Tally, SimulatedCustomers::Tally>>()] {
                const auto line = [](const SimulatedCustomers::Tally &now, const SimulatedCustomers::Tally &was) {
                    return QStringLiteral("%1 sessions started, %2 ended, %3 cards used, %4 used up")
                        .arg(now.sessionsStarted - was.sessionsStarted)
                        .arg(now.sessionsEnded - was.sessionsEnded)
                        .arg(now.cardsUsed - was.cardsUsed)
                        .arg(now.cardsUsedUp - was.cardsUsedUp);
                };
                const SimulatedCustomers::Tally v6 = m_apiCustomers->tally(), v7 = m_restCustomers->tally();
                Q_EMIT notice(
                    QStringLiteral("customers: v6 %1; v7 %2").arg(line(v6, before->first), line(v7, before->second)));
                *before = {v6, v7};
            });
    m_customerReport->start(60000);
}

// The order runs from users to what they use: the report timer reads the customers, the customers
// write to the routers' stores, and the gateway uses the relay's authority. Pointers are nulled or
// reset, so a repeated call does nothing. m_error is left alone, so the reason for a failed start
// can still be read afterwards.
void Testbed::stop()
{
    delete m_customerReport;
    m_customerReport = nullptr;
    m_apiCustomers.reset();
    m_restCustomers.reset();
    m_vpnGateway.reset();
    if (m_relay) {
        m_relay->close();
        delete m_relay;
        m_relay = nullptr;
    }
    if (m_cloud) {
        m_cloud->stop();
        delete m_cloud;
        m_cloud = nullptr;
    }
    m_apiRouter.reset();
    m_restRouter.reset();
    m_running = false;
}

// Before start() and after stop() no part exists, and the result is just the heading and "(not
// running)".
QStringList Testbed::describe() const
{
    QStringList lines;
    lines << QStringLiteral("corvane-testbed on %1").arg(m_options.host);
    if (!m_running)
        lines << QStringLiteral("(not running)");
    const auto router = [this](const char *kind, quint16 port, const QString &user, const QString &password,
                               int users) {
        return QStringLiteral("RouterOS %1 on %2:%3, user %4 / %5, %6 users")
            .arg(QLatin1String(kind), m_options.host)
            .arg(port)
            .arg(user, password)
            .arg(users);
    };
    if (m_apiRouter)
        lines << router("v6 router (API)", m_apiRouter->port(), m_apiRouter->username(), m_apiRouter->password(),
                        m_apiRouter->store().userCount());
    if (m_restRouter)
        lines << router("v7 router (REST)", m_restRouter->port(), m_restRouter->username(), m_restRouter->password(),
                        m_restRouter->store().userCount());
    if (!m_running)
        return lines;
    if (m_cloud) {
        lines << QStringLiteral("cloud: %1 (publishable key %2)").arg(m_cloud->url(), m_cloud->publishableKey());
        lines << QStringLiteral("cloud: demo account %1 / %2 (one-time codes are printed here)")
                     .arg(QString::fromLatin1(demoEmail), QString::fromLatin1(demoPassword));
    }
    if (m_vpnGateway)
        lines << QStringLiteral("VPN management gateway: %1 (same trust as the relay)").arg(m_vpnGateway->url());
    // Both customer simulations are created together, so checking one is enough.
    if (m_apiCustomers)
        lines << QStringLiteral("customers: about %1 a minute log in on each router with its unused cards (seed %2)")
                     .arg(m_options.customersPerMinute)
                     .arg(m_options.seed);
    if (m_relay)
        lines << QStringLiteral("relay: TLS on %1:%2, trust %3")
                     .arg(m_options.host)
                     .arg(m_relay->port())
                     .arg(m_relay->caBundlePath());
    return lines;
}

// Gives the settings a client process needs to reach this testbed. A part that does not exist adds
// no line, so a stopped testbed gives an empty list. Ports are the ones actually in use and may
// differ after a restart, so read them again after each start().
QStringList Testbed::environment() const
{
    QStringList lines;
    if (m_cloud) {
        lines << QStringLiteral("CORVANE_CLOUD_URL=") + m_cloud->url();
        lines << QStringLiteral("CORVANE_PUBLISHABLE_KEY=") + m_cloud->publishableKey();
    }
    if (m_relay) {
        lines << QStringLiteral("CORVANE_RELAY_HOST=") + m_options.host;
        lines << QStringLiteral("CORVANE_RELAY_PORT=") + QString::number(m_relay->port());
        lines << QStringLiteral("CORVANE_EXTRA_CA_FILE=") + m_relay->caBundlePath();
    }
    if (m_vpnGateway)
        lines << QStringLiteral("CORVANE_VPN_GATEWAY_URL=") + m_vpnGateway->url();
    if (m_apiRouter)
        lines << QStringLiteral("CORVANE_TESTBED_ROUTEROS_API_PORT=") + QString::number(m_apiRouter->port());
    if (m_restRouter)
        lines << QStringLiteral("CORVANE_TESTBED_ROUTEROS_REST_PORT=") + QString::number(m_restRouter->port());
    return lines;
}

} // namespace corvane::testbed
