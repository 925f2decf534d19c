/*
 * Accepts TLS clients, reads one handshake from each and joins the accepted ones to a router's TCP
 * port. Listener hands a raw descriptor to RelayServer::accept, which creates a RelayConnection.
 * That object moves from Head to Routing to Piping, or ends in Answered when it refuses or plays a
 * script. Connections work directly on the server's routes, script, grants and handshake list
 * through a reference, so they must not outlive it. RelayServer tracks them in m_connections, and
 * a connection leaves that set through forget() or when close() empties it.
 */
#include "testbed/relay/relay_server.h"

#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

namespace corvane::testbed {

namespace {

constexpr int upstreamConnectTimeoutMs = 5000;
constexpr int tlsHandshakeTimeoutMs = 10000;
// Serves as the read buffer size of the router's socket, the largest normal read and the limit on
// the client's unsent bytes, which together bound what one connection holds.
constexpr qint64 pipePieceBytes = 64 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "BAD REQUEST";
    case 403: return "FORBIDDEN";
    case 500: return "INTERNAL SERVER ERROR";
    case 502: return "BAD GATEWAY";
    default: return "ERROR";
    }
}

QByteArray statusHead(int status)
{
    return "CVRELAY/1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n\r\n";
}

// Passes on the bare descriptor in place of the base class's ready-made QTcpSocket, because the
// connection has to adopt it with a QSslSocket to speak TLS.
class Listener : public QTcpServer
{
public:
    explicit Listener(std::function<void(qintptr)> onIncoming, QObject *parent)
        : QTcpServer(parent)
        , m_onIncoming(std::move(onIncoming))
    {}

protected:
    void incomingConnection(qintptr descriptor) override { m_onIncoming(descriptor); }

private:
    std::function<void(qintptr)> m_onIncoming;
};

} // namespace

// One client of the relay: its TLS socket, the handshake and then the pipe to the router.
class RelayConnection : public QObject
{
public:
    RelayConnection(RelayServer &server, qintptr descriptor)
        : QObject(&server)
        , m_server(server)
        , m_client(new QSslSocket(this))
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(server.m_authority.serverCertificate());
        tls.setPrivateKey(server.m_authority.serverKey());
        // The client is not asked for a certificate; it proves its rights with the ticket or
        // capability in the handshake.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_client->setSslConfiguration(tls);
        connect(m_client, &QSslSocket::readyRead, this, &RelayConnection::onClientBytes);
        connect(m_client, &QSslSocket::disconnected, this, &RelayConnection::onClientGone);
        connect(m_client, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            // When the remote side closes while the socket still counts as connected, the cleanup
            // is left to the disconnected signal that follows. Other errors end the connection
            // here.
            if (error != QAbstractSocket::RemoteHostClosedError || m_client->state() != QAbstractSocket::ConnectedState)
                onClientGone();
        });
        // Drops a client that connects but does not finish TLS, which would otherwise stay open.
        // With `this` as context the timer does nothing once the connection is deleted.
        QTimer::singleShot(tlsHandshakeTimeoutMs, this, [this] {
            if (!m_client->isEncrypted())
                m_client->abort();
        });
        if (!m_client->setSocketDescriptor(descriptor)) {
            // Put off to the event loop because accept() inserts this object after the constructor
            // returns. Calling onClientGone now would forget it first and then leave a dying
            // object in m_connections.
            QTimer::singleShot(0, this, &RelayConnection::onClientGone);
            return;
        }
        m_client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_client->startServerEncryption();
    }

    void shutdown()
    {
        // Set before the aborts, since these can emit disconnected and lead back into
        // onClientGone. close() has already cleared the set and deletes the object itself.
        m_done = true;
        if (m_upstream)
            m_upstream->abort();
        m_client->abort();
    }

private:
    // Head collects the request, Routing waits for the router's socket, Piping copies bytes, and
    // Answered means that a final or scripted answer was sent and further input is ignored.
    enum class State { Head, Routing, Piping, Answered };

    void onClientBytes()
    {
        if (m_state == State::Piping) {
            m_upstream->write(m_client->readAll());
            return;
        }
        m_buffer += m_client->readAll();
        // Bytes that arrive while the router is being reached stay in m_buffer, and
        // onUpstreamConnected sends them on.
        if (m_state != State::Head)
            return;
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            // Limits a head that has no end yet. The second check below is still needed for a long
            // head whose end arrives in the same read.
            if (m_buffer.size() > RelayServer::maxHeadBytes)
                refuse(400, QStringLiteral("request head too long"), {});
            return;
        }
        if (end > RelayServer::maxHeadBytes) {
            refuse(400, QStringLiteral("request head too long"), {});
            return;
        }
        const QByteArray head = m_buffer.left(end);
        // Removes the head and its 4-byte terminator. What remains was sent early by the client
        // and belongs to the router.
        m_buffer.remove(0, end + 4);
        handleHead(head);
    }

    void handleHead(const QByteArray &head)
    {
        RelayServer::Handshake seen;
        const QList<QByteArray> lines = head.split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            const qsizetype colon = line.indexOf(':');
            // Skips lines without a colon or with an empty name, such as ":x".
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QString value = QString::fromUtf8(line.mid(colon + 1).trimmed());
            if (name == "ticket")
                seen.ticket = value;
            else if (name == "capability")
                seen.capability = value;
            else if (name == "target-port")
                seen.targetPort = value.toInt();
        }

        // One scripted answer is spent per complete head, before the request is checked, so a
        // malformed request uses one up too. Answers other than Pipe leave the grants untouched,
        // so the ticket stays unspent.
        if (!m_server.m_script.empty()) {
            const RelayServer::ScriptedAnswer answer = m_server.m_script.front();
            m_server.m_script.pop_front();
            if (answer.then != RelayServer::ScriptedAnswer::Then::Pipe) {
                static const QRegularExpression statusLine(QStringLiteral("^CVRELAY/1 (\\d{3}) [A-Z ]+\r\n"));
                const auto match = statusLine.match(QString::fromLatin1(answer.bytes.left(100)));
                // Reads the status back from the scripted bytes for the record. statusHead(403)
                // gives 403, while "CVRELAY/1 200 ok" gives 0 because the pattern wants a reason
                // in capitals.
                seen.status = match.hasMatch() ? match.captured(1).toInt() : 0;
                seen.reason = QStringLiteral("scripted");
                record(seen);
                m_state = State::Answered;
                m_client->write(answer.bytes);
                if (answer.then == RelayServer::ScriptedAnswer::Then::Close)
                    m_client->disconnectFromHost();
                return;
            }
            m_okHead = answer.bytes;
        }

        const QByteArray requestLine = lines.value(0).endsWith('\r') ? lines.value(0).chopped(1) : lines.value(0);
        if (requestLine != "CVRELAY/1 CONNECT")
            return refuse(400, QStringLiteral("malformed request line"), seen);
        // Equal results mean that both credentials are present or both are missing.
        if (seen.ticket.isEmpty() == seen.capability.isEmpty())
            return refuse(400, QStringLiteral("exactly one of Ticket and Capability is needed"), seen);
        if (seen.targetPort < 1 || seen.targetPort > 65535)
            return refuse(400, QStringLiteral("bad Target-Port"), seen);

        // Comes after the format checks because redeeming uses a ticket up: a request with a bad
        // port leaves its ticket usable. A failure to route further down does cost the ticket.
        const RelayGrants::Grant grant = seen.ticket.isEmpty() ? m_server.m_grants.checkCapability(seen.capability)
                                                               : m_server.m_grants.redeemTicket(seen.ticket);
        seen.workspaceId = grant.workspaceId;
        seen.routerId = grant.routerId;
        if (!grant.valid)
            return refuse(403, grant.reason, seen);
        const auto router = m_server.m_routes.constFind(grant.routerId);
        if (router == m_server.m_routes.cend())
            return refuse(502, QStringLiteral("router not connected to the relay"), seen);
        const auto route = router->constFind(seen.targetPort);
        if (route == router->cend())
            return refuse(502, QStringLiteral("router port not reachable"), seen);
        // A route without a workspace takes a grant of any workspace. Ids are compared without
        // regard to case here, whereas the router id lookup above is exact.
        if (!route->workspaceId.isEmpty() && route->workspaceId.compare(grant.workspaceId, Qt::CaseInsensitive) != 0)
            return refuse(403, QStringLiteral("router belongs to another workspace"), seen);

        // Set before connecting, because the error handler and the timeout act on Routing to
        // choose between a 502 answer and the end of a pipe.
        m_state = State::Routing;
        m_seen = seen;
        m_upstream = new QTcpSocket(this);
        connect(m_upstream, &QTcpSocket::connected, this, &RelayConnection::onUpstreamConnected);
        // The router's bytes are read and sent on a piece at a time, as a relay
        // between two networks does: no reply is held whole, and a client that
        // reads slowly holds the router back.
        m_upstream->setReadBufferSize(pipePieceBytes);
        connect(m_upstream, &QTcpSocket::readyRead, this, [this] { forwardUpstream(); });
        // Resumes the copying when the client's socket has drained. Without it, bytes held back by
        // the limit would wait for the router's next readyRead, which may not come while its
        // buffer is full.
        connect(m_client, &QSslSocket::encryptedBytesWritten, this, [this] {
            if (m_state == State::Piping)
                forwardUpstream();
        });
        connect(m_upstream, &QTcpSocket::disconnected, this, &RelayConnection::onUpstreamGone);
        connect(m_upstream, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            if (m_state == State::Routing)
                refuse(502, QStringLiteral("router did not answer: ") + m_upstream->errorString(), m_seen);
            else
                onUpstreamGone();
        });
        QTimer::singleShot(upstreamConnectTimeoutMs, this, [this] {
            if (m_state == State::Routing)
                refuse(502, QStringLiteral("router did not answer in time"), m_seen);
        });
        m_upstream->connectToHost(route->host, route->port);
    }

    void onUpstreamConnected()
    {
        if (m_state != State::Routing)
            return;
        m_state = State::Piping;
        m_upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_seen.status = 200;
        record(m_seen);
        ++m_server.m_pipesEstablished;
        // The answer head must be queued before any router bytes, or the client would read them as
        // part of the head. A scripted Pipe answer replaces it here.
        m_client->write(m_okHead.isEmpty() ? statusHead(200) : m_okHead);
        // Sends the early client bytes first and empties the buffer, so they reach the router
        // ahead of anything read later.
        if (!m_buffer.isEmpty())
            m_upstream->write(std::exchange(m_buffer, {}));
        if (m_client->bytesAvailable() > 0)
            onClientBytes();
    }

    void refuse(int status, const QString &reason, RelayServer::Handshake seen)
    {
        // Keeps the answer and its record to one per connection when several failures arrive, such
        // as a socket error followed by the timeout.
        if (m_state == State::Answered)
            return;
        m_state = State::Answered;
        if (m_upstream) {
            // Unhooks the signals first, so that abort() cannot call back into the handlers of a
            // request that is already answered.
            m_upstream->disconnect(this);
            m_upstream->abort();
        }
        seen.status = status;
        seen.reason = reason;
        record(seen);
        m_client->write(statusHead(status));
        // Closes after the queued answer has been written, where abort() would throw it away.
        m_client->disconnectFromHost();
    }

    void record(const RelayServer::Handshake &seen)
    {
        // Appended before the signal, so a slot connected directly finds this handshake at the end
        // of the list.
        m_server.m_handshakes.append(seen);
        Q_EMIT m_server.handshakeFinished();
    }

    // Sends the router's bytes on while the client's socket has less than a
    // piece left to send; `all` sends everything (the router has closed).
    void forwardUpstream(bool all = false)
    {
        // The limit is tested before each read, so the queue can pass it by up to one piece: with
        // 40 KiB waiting, another 64 KiB may be added, and then the loop stops until the client
        // drains.
        while (m_upstream->bytesAvailable() > 0 &&
               (all || m_client->bytesToWrite() + m_client->encryptedBytesToWrite() < pipePieceBytes)) {
            const qint64 available = m_upstream->bytesAvailable();
            m_client->write(m_upstream->read(all ? available : qMin(available, pipePieceBytes)));
        }
    }

    void onUpstreamGone()
    {
        if (m_state != State::Piping || m_client->state() != QAbstractSocket::ConnectedState)
            return;
        // The router's socket may still hold bytes that the limit kept back. They are all queued
        // now, as no later signal would fetch them, and the client is closed after they are sent.
        forwardUpstream(/*all=*/true);
        m_client->disconnectFromHost();
    }

    void onClientGone()
    {
        // Several signals can report the same end, such as errorOccurred and then disconnected, so
        // the cleanup runs once.
        if (m_done)
            return;
        m_done = true;
        if (m_upstream && m_upstream->state() != QAbstractSocket::UnconnectedState)
            m_upstream->disconnectFromHost();
        m_server.forget(this);
        // Deletion waits for the event loop because this usually runs inside a signal of m_client,
        // a child of this object.
        deleteLater();
    }

    RelayServer &m_server;
    QSslSocket *m_client;
    QTcpSocket *m_upstream = nullptr;
    QByteArray m_buffer;
    QByteArray m_okHead;
    RelayServer::Handshake m_seen;
    State m_state = State::Head;
    bool m_done = false;
};

RelayServer::ScriptedAnswer RelayServer::ScriptedAnswer::status(int code)
{
    return {statusHead(code), Then::Close};
}

RelayServer::ScriptedAnswer RelayServer::ScriptedAnswer::malformedStatusLine()
{
    // The lower-case reason is the malformed part; statusHead(200) would write "OK".
    return {"CVRELAY/1 200 ok\r\n\r\n", Then::Close};
}

RelayServer::ScriptedAnswer RelayServer::ScriptedAnswer::closeBeforeAnswer()
{
    return {{}, Then::Close};
}

RelayServer::ScriptedAnswer RelayServer::ScriptedAnswer::oversizedHead()
{
    // Sends 16384 + 64 = 16448 padding bytes with no empty line after them, and holds the
    // connection so that the reader meets the size limit and not a close.
    return {"CVRELAY/1 200 OK\r\nX-Padding: " + QByteArray(maxHeadBytes + 64, 'x'), Then::Hold};
}

RelayServer::ScriptedAnswer RelayServer::ScriptedAnswer::okWithRouterBytes(const QByteArray &routerBytes)
{
    // Head and router bytes go out in one write, so a client has to keep what follows the empty
    // line.
    return {statusHead(200) + routerBytes, Then::Pipe};
}

// The certificates count as valid from one hour (3600 seconds) before now.
RelayServer::RelayServer(RelayGrants &grants, QObject *parent)
    : RelayServer(grants, -3600, TestCertificateAuthority::defaultValidUntilSeconds, parent)
{}

RelayServer::RelayServer(RelayGrants &grants, long certificateValidFromSeconds, long certificateValidUntilSeconds,
                         QObject *parent)
    : QObject(parent)
    , m_grants(grants)
    , m_authority({QStringLiteral("localhost"), QStringLiteral("127.0.0.1")}, certificateValidFromSeconds,
                  certificateValidUntilSeconds)
{
    if (m_files.isValid()) {
        m_caBundlePath = m_files.filePath(QStringLiteral("relay-ca.pem"));
        // An empty path tells callers that no bundle could be written, whether the directory or
        // the file failed.
        if (!m_authority.writeCaBundle(m_caBundlePath))
            m_caBundlePath.clear();
    }
}

RelayServer::~RelayServer()
{
    // Ends the connections while the members they refer to still exist. As child objects they
    // would otherwise be destroyed by QObject, after those members are gone.
    close();
}

bool RelayServer::listen(quint16 port, const QHostAddress &address)
{
    if (!m_authority.isValid()) {
        m_error = QStringLiteral("could not make the test certificate authority");
        return false;
    }
    // Listening again replaces the old listener and drops its connections, which also frees the
    // port for reuse. A failed attempt therefore leaves the relay closed.
    close();
    m_server = new Listener([this](qintptr descriptor) { accept(descriptor); }, this);
    if (!m_server->listen(address, port)) {
        m_error = QStringLiteral("relay cannot listen on %1:%2: %3")
                      .arg(address.toString())
                      .arg(port)
                      .arg(m_server->errorString());
        delete m_server;
        m_server = nullptr;
        return false;
    }
    return true;
}

void RelayServer::close()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    // Works on a copy with the member already empty, so the loop does not depend on a set that
    // forget() can change.
    const auto connections = m_connections;
    m_connections.clear();
    for (RelayConnection *connection : connections) {
        connection->shutdown();
        connection->deleteLater();
    }
}

bool RelayServer::isListening() const
{
    return m_server && m_server->isListening();
}

quint16 RelayServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void RelayServer::accept(qintptr descriptor)
{
    m_connections.insert(new RelayConnection(*this, descriptor));
}

void RelayServer::forget(RelayConnection *connection)
{
    m_connections.remove(connection);
}

void RelayServer::addRoute(const QString &routerId, int targetPort, const QString &host, quint16 port,
                           const QString &workspaceId)
{
    // Adding the same router and target port again replaces the earlier route. The router id is
    // trimmed but keeps its case.
    m_routes[routerId.trimmed()].insert(targetPort, Route{workspaceId.trimmed(), host, port});
}

void RelayServer::removeRoutes(const QString &routerId)
{
    m_routes.remove(routerId.trimmed());
}

bool RelayServer::addRoutesFromText(const QString &text)
{
    // For example, "r1@w1:80=[::1]:8080" gives router r1, workspace w1, target port 80, host
    // "[::1]" and port 8080. The brackets let an IPv6 host contain colons.
    static const QRegularExpression pattern(
        QStringLiteral("^([^@:=\\s]+)(?:@([^:=\\s]+))?:(\\d{1,5})=(\\[[^\\]]+\\]|[^:=\\s]+):(\\d{1,5})$"));
    struct Parsed
    {
        QString router, workspace, host;
        int targetPort;
        quint16 port;
    };
    QList<Parsed> parsed;
    for (const QString &item : text.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts)) {
        const auto match = pattern.match(item);
        const int targetPort = match.captured(3).toInt();
        const int port = match.captured(5).toInt();
        // Five digits allow up to 99999, so the range is checked as well, before the port is
        // narrowed to 16 bits.
        if (!match.hasMatch() || targetPort < 1 || targetPort > 65535 || port < 1 || port > 65535)
            return false;
        QString host = match.captured(4);
        if (host.startsWith(QLatin1Char('[')))
            host = host.mid(1, host.size() - 2);
        parsed.append({match.captured(1), match.captured(2), host, targetPort, static_cast<quint16>(port)});
    }
    // Routes are added after the whole text has parsed, so a bad last item leaves the table
    // unchanged. A text without items adds nothing and counts as success.
    for (const Parsed &p : parsed)
        addRoute(p.router, p.targetPort, p.host, p.port, p.workspace);
    return true;
}

} // namespace corvane::testbed
