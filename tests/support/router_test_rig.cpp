/*
 * Puts a loopback bridge in front of a simulated or real router and makes the profile and clients
 * that reach it. The constructor settles host, port and credentials first, because the bridge
 * takes its target when it is built. The profile and both client makers then read the bridge's
 * port and secret, so they rely on a bridge that is listening; a failed listen ends the process
 * through qFatal.
 */
#include "support/router_test_rig.h"

#include <QUrl>

namespace corvane::test {

RouterTestRig::RouterTestRig(Kind kind, int routerPort)
    : m_kind(kind)
    , m_routerPort(routerPort)
{
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    const QByteArray target = qgetenv(kind == Kind::Api ? "CORVANE_TEST_ROUTEROS_API" : "CORVANE_TEST_ROUTEROS_REST");
    if (!target.isEmpty()) {
        // No simulator is made on this path, so apiRouter() and restRouter() have nothing to
        // dereference; check isReal() before calling them.
        m_real = true;
        if (kind == Kind::Api) {
            const qsizetype colon = target.lastIndexOf(':');
            host = QString::fromUtf8(target.left(colon));
            port = target.mid(colon + 1).toUShort();
        } else {
            const QUrl url(QString::fromUtf8(target));
            host = url.host();
            port = quint16(url.port(80));
        }
        m_user = qEnvironmentVariable("CORVANE_TEST_ROUTEROS_USER", QStringLiteral("admin"));
        m_password = qEnvironmentVariable("CORVANE_TEST_ROUTEROS_PASSWORD");
    } else if (kind == Kind::Api) {
        m_api = std::make_unique<testbed::SimulatedApiRouter>();
        if (!m_api->listen())
            qFatal("simulated API router: %s", qPrintable(m_api->errorString()));
        port = m_api->port();
        m_user = m_api->username();
        m_password = m_api->password();
    } else {
        m_rest = std::make_unique<testbed::SimulatedRestRouter>();
        if (!m_rest->listen())
            qFatal("simulated REST router: %s", qPrintable(m_rest->errorString()));
        port = m_rest->port();
        m_user = m_rest->username();
        m_password = m_rest->password();
    }
    m_bridge = std::make_unique<LoopbackTestBridge>(
        kind == Kind::Api ? LoopbackTestBridge::Form::Api : LoopbackTestBridge::Form::Http, host, port);
    if (!m_bridge->listen())
        qFatal("loopback test bridge cannot listen");
}

ConnectionProfile RouterTestRig::loopbackProfile() const
{
    const bool api = m_kind == Kind::Api;
    // The address is the bridge's, not the router's; the router's own port reaches the clients
    // separately, as m_routerPort.
    return ConnectionProfile(QStringLiteral("127.0.0.1"), m_bridge->port(), m_user, m_password,
                             QStringLiteral("router-1"), api ? RouterOsGeneration::v6 : RouterOsGeneration::v7,
                             api ? RouterOsTransport::api : RouterOsTransport::rest, false, false, {},
                             QStringLiteral("admin"), true);
}

std::unique_ptr<ApiRouterOsClient> RouterTestRig::apiClient(const RouterApiTimeouts &timeouts) const
{
    auto client = std::make_unique<ApiRouterOsClient>(loopbackProfile(), m_bridge->secret(), m_routerPort);
    client->engine()->setTimeouts(timeouts);
    return client;
}

std::unique_ptr<RestRouterOsClient> RouterTestRig::restClient(const RestClientTimeouts &timeouts) const
{
    auto client = std::make_unique<RestRouterOsClient>(loopbackProfile(), m_bridge->secret(), m_routerPort);
    client->setTimeouts(timeouts);
    return client;
}

} // namespace corvane::test
