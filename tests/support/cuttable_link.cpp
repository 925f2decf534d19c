/*
 * Forwards bytes both ways between local clients and a target port, pairing each accepted client
 * with an upstream socket of its own. Cutting aborts both sockets of every pair, and restoring
 * lets only new connections through.
 */
#include "support/cuttable_link.h"

namespace corvane::test {

CuttableLink::CuttableLink(quint16 targetPort, QObject *parent)
    : QObject(parent)
    , m_target(targetPort)
{
    // Port 0 lets the system pick a free port, which port() then reports.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &CuttableLink::accept);
}

CuttableLink::~CuttableLink()
{
    cut();
}

void CuttableLink::cut()
{
    m_cut = true;
    // abort() can run the disconnect handlers at once, so the loop works on a list already taken
    // out of the member. Sockets deleted earlier show up as null.
    const auto sockets = std::exchange(m_sockets, {});
    for (const QPointer<QTcpSocket> &socket : sockets) {
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
    }
}

void CuttableLink::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        // The server goes on listening while cut, so a client may connect for a moment before it
        // is dropped.
        if (m_cut) {
            client->abort();
            client->deleteLater();
            continue;
        }
        auto *upstream = new QTcpSocket(this);
        client->setParent(this);
        m_sockets.append(client);
        m_sockets.append(upstream);
        // Bytes from the client wait until the far side answers the connection.
        connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] {
            if (upstream->state() == QAbstractSocket::ConnectedState)
                upstream->write(client->readAll());
        });
        // Sends what the client wrote before the upstream connection was ready.
        connect(upstream, &QTcpSocket::connected, client, [client, upstream] { upstream->write(client->readAll()); });
        connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
        const auto closeBoth = [client, upstream] {
            // disconnectFromHost() lets pending writes go out first, so the last bytes of one side
            // still reach the other.
            client->disconnectFromHost();
            upstream->disconnectFromHost();
        };
        connect(client, &QTcpSocket::disconnected, upstream, closeBoth);
        connect(upstream, &QTcpSocket::disconnected, client, closeBoth);
        connect(upstream, &QTcpSocket::errorOccurred, client, [client] { client->abort(); });
        upstream->connectToHost(QHostAddress::LocalHost, m_target);
    }
}

} // namespace corvane::test
