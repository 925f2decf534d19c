#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>

namespace corvane::test {

// A plain TCP peer on 127.0.0.1 that sends back what it receives, optionally
// after a greeting. It stands in for a router behind the relay.
class EchoServer : public QTcpServer
{
public:
    explicit EchoServer(QByteArray greeting = {}, QObject *parent = nullptr)
        : QTcpServer(parent)
        , m_greeting(std::move(greeting))
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                ++m_accepted;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray bytes = socket->readAll();
                    m_received += bytes;
                    socket->write(bytes);
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                if (!m_greeting.isEmpty())
                    socket->write(m_greeting);
            }
        });
    }

    int accepted() const { return m_accepted; }
    // Everything received on every connection, in arrival order.
    const QByteArray &received() const { return m_received; }

private:
    QByteArray m_greeting;
    QByteArray m_received;
    int m_accepted = 0;
};

} // namespace corvane::test
