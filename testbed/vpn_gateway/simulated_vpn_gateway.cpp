#include "testbed/vpn_gateway/simulated_vpn_gateway.h"

#include "testbed/routeros/router_network_menus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>

namespace corvane::testbed {

SimulatedVpnGateway::SimulatedVpnGateway(const TestCertificateAuthority *authority, QObject *parent)
    : QObject(parent)
    , m_authority(authority)
    , m_body(defaultAnswer())
{
    if (!m_authority) {
        m_ownAuthority = std::make_unique<TestCertificateAuthority>();
        m_authority = m_ownAuthority.get();
        if (m_files.isValid()) {
            m_caBundlePath = m_files.filePath(QStringLiteral("vpn-gateway-ca.pem"));
            if (!m_authority->writeCaBundle(m_caBundlePath))
                m_caBundlePath.clear();
        }
    }
}

SimulatedVpnGateway::~SimulatedVpnGateway()
{
    close();
}

QByteArray SimulatedVpnGateway::defaultAnswer()
{
    const QJsonObject answer{{"public_key", "WB8WZsvzHpO0GiufJ7ofy4MU4XiF09EWz1tFCvcfQwQ="},
                             {"endpoint", "vpn.corvane.test"},
                             {"port", 51820},
                             {"router_pools", QJsonArray{"10.250.0.0/16"}},
                             {"router_pool", "10.250.0.0/16"},
                             {"device_pool", "10.248.0.0/13"},
                             {"router_public_key", QString::fromLatin1(testbedGatewayRouterKey)}};
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

void SimulatedVpnGateway::setAnswer(int status, const QByteArray &body)
{
    m_status = status;
    m_body = body;
}

bool SimulatedVpnGateway::listen(const QHostAddress &address, quint16 port)
{
    close();
    if (!m_authority->isValid()) {
        m_error = QStringLiteral("could not make the test certificate authority");
        return false;
    }
    m_server = new QSslServer(this);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(m_authority->serverCertificate());
    tls.setPrivateKey(m_authority->serverKey());
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server->setSslConfiguration(tls);
    m_server->setHandshakeTimeout(10000);
    connect(m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            serve(static_cast<QSslSocket *>(socket));
    });
    if (!m_server->listen(address, port)) {
        m_error = QStringLiteral("VPN gateway cannot listen: ") + m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    return true;
}

void SimulatedVpnGateway::close()
{
    if (!m_server)
        return;
    m_server->close();
    delete m_server;
    m_server = nullptr;
}

quint16 SimulatedVpnGateway::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QString SimulatedVpnGateway::url() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(port());
}

void SimulatedVpnGateway::serve(QSslSocket *socket)
{
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
        QByteArray head = socket->property("head").toByteArray() + socket->readAll();
        socket->setProperty("head", head);
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0) {
            if (head.size() > 16 * 1024)
                socket->abort();
            return;
        }
        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        ++m_requests;
        int status = m_status;
        QByteArray body = m_body;
        if (requestLine.value(0) != "GET" || requestLine.value(1).split('?').value(0) != "/v1/management/gateway") {
            status = 404;
            body = R"({"error":"not found"})";
        }
        const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Error";
        socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                      "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    });
}

} // namespace corvane::testbed
