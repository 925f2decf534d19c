/*
 * Runs a real relay on the loopback address and talks to it over TLS as a client would, with an
 * echo server in the router's place. A test gets a credential from the shared grants, sends a
 * request head through `exchange`, and compares the status line and the reason the relay recorded.
 * Where the relay accepts, bytes written afterwards must come back from the echo server, which
 * proves the pipe in both directions.
 */
#include "support/echo_server.h"
#include "testbed/relay/relay_server.h"

#include <QSslSocket>
#include <QtTest>

using namespace corvane::testbed;
using corvane::test::EchoServer;

namespace {
const QString workspace = QStringLiteral("5b0e4c1e-8f5a-4d7e-9a51-0c2f3b6d7e81");
const QString router = QStringLiteral("9d7c1a2b-3e4f-4a5b-8c6d-7e8f9a0b1c2d");
const QString session = QStringLiteral("1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d");
} // namespace

class TestRelayServer : public QObject
{
    Q_OBJECT

    RelayGrants m_grants;
    // Both are made anew for each test and each data row, while the grants live as long as the
    // test object.
    RelayServer *m_relay = nullptr;
    EchoServer *m_router = nullptr;

    // Opens TLS to the relay trusting only the test authority, sends `request`
    // and gives what came back once the relay closed or `until` arrived.
    QByteArray exchange(const QByteArray &request, const QByteArray &until = "\r\n\r\n", QSslSocket **keep = nullptr)
    {
        auto *socket = new QSslSocket(this);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Replaces the system's authorities, so the handshake succeeds only if the relay's
        // certificate was signed by its own authority.
        tls.setCaCertificates({m_relay->authority().caCertificate()});
        socket->setSslConfiguration(tls);
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_relay->port());
        // The error text is returned as the answer, so a failed handshake shows up in the caller's
        // comparison.
        if (!QTest::qWaitFor([&] { return socket->isEncrypted(); }, 5000))
            return "not encrypted: " + socket->errorString().toUtf8();
        socket->write(request);
        QByteArray answer;
        (void)QTest::qWaitFor(
            [&] {
                // Bytes arrive in pieces, so each poll adds to what came before; a close also ends
                // the wait, for answers that lack `until`.
                answer += socket->readAll();
                return answer.contains(until) || socket->state() == QAbstractSocket::UnconnectedState;
            },
            5000);
        answer += socket->readAll();
        // With `keep` the open socket passes to the caller, who deletes it; otherwise it is
        // dropped here.
        if (keep)
            *keep = socket;
        else
            socket->deleteLater();
        return answer;
    }

    static bool readUntil(QSslSocket *socket, const QByteArray &expected)
    {
        // The whole input must equal `expected`: surplus bytes never match and the wait ends false
        // after 5 seconds.
        QByteArray got;
        return QTest::qWaitFor([&] { return (got += socket->readAll()) == expected; }, 5000);
    }

    // `credentialLine` is a full header line without its line end. The port is an int so that a
    // test can send one beyond 65535.
    static QByteArray connectRequest(const QByteArray &credentialLine, int port = 8728)
    {
        return "CVRELAY/1 CONNECT\r\n" + credentialLine + "\r\nTarget-Port: " + QByteArray::number(port) + "\r\n\r\n";
    }

private Q_SLOTS:
    void init()
    {
        // Port 0 lets the system pick a free one, which `exchange` reads back from the relay. The
        // echo server must exist before the route, since the route needs its port.
        m_relay = new RelayServer(m_grants, this);
        QVERIFY2(m_relay->listen(0), qPrintable(m_relay->errorString()));
        m_router = new EchoServer({}, this);
        m_relay->addRoute(router, 8728, QStringLiteral("127.0.0.1"), m_router->serverPort(), workspace);
    }
    void cleanup()
    {
        // Deleted here although the test object is their parent, which would otherwise keep every
        // relay and server until the end of the run.
        delete m_relay;
        delete m_router;
    }

    void writesItsAuthority()
    {
        QFile bundle(m_relay->caBundlePath());
        QVERIFY(bundle.open(QIODevice::ReadOnly));
        // Exactly one certificate is expected, the authority's own, because clients load this file
        // as their trust list.
        const auto certificates = QSslCertificate::fromData(bundle.readAll());
        QCOMPARE(certificates.size(), 1);
        QCOMPARE(certificates[0], m_relay->authority().caCertificate());
        // It signed the server certificate, which names the loopback host (the
        // other tests connect with only this authority trusted).
        const QSslCertificate server = m_relay->authority().serverCertificate();
        QCOMPARE(server.issuerDisplayName(), certificates[0].subjectDisplayName());
        QVERIFY(server.subjectAlternativeNames().values(QSsl::IpAddressEntry).contains(QStringLiteral("127.0.0.1")));
        QVERIFY(server.subjectAlternativeNames().values(QSsl::DnsEntry).contains(QStringLiteral("localhost")));
    }

    void pipesAfterAValidTicket()
    {
        const QString ticket = m_grants.issueTicket(workspace, router);
        QSslSocket *socket = nullptr;
        // The socket is kept open because the connection that carried the request becomes the pipe
        // to the router.
        const QByteArray answer = exchange(connectRequest("Ticket: " + ticket.toLatin1()), "\r\n\r\n", &socket);
        QCOMPARE(answer, QByteArray("CVRELAY/1 200 OK\r\n\r\n"));
        socket->write("ping");
        QVERIFY(readUntil(socket, "ping"));
        QCOMPARE(m_relay->handshakes().last().routerId, router);
        QCOMPARE(m_relay->handshakes().last().targetPort, 8728);
        delete socket;
        // Single use.
        QVERIFY(exchange(connectRequest("Ticket: " + ticket.toLatin1())).startsWith("CVRELAY/1 403 FORBIDDEN"));
        QCOMPARE(m_relay->handshakes().last().reason, QStringLiteral("ticket already used"));
    }

    void pipesAfterAValidCapability()
    {
        // The expiry is taken from the real time, since the grants here have no manual clock. The
        // V2 form ties the capability to a session that can be ended below.
        const QString capability = m_grants.issueCapability(
            workspace, router, session, QDateTime::currentDateTimeUtc().addSecs(60), RelayGrants::CapabilityForm::V2);
        // Two connections with the same capability both succeed, unlike a ticket.
        for (int i = 0; i < 2; ++i) {
            QSslSocket *socket = nullptr;
            QCOMPARE(exchange(connectRequest("Capability: " + capability.toLatin1()), "\r\n\r\n", &socket),
                     QByteArray("CVRELAY/1 200 OK\r\n\r\n"));
            delete socket;
        }
        m_grants.endSession(session);
        // The lower-case name and the extra space are deliberate: the header must still be
        // recognised, so that the refusal comes from the ended session.
        QVERIFY(exchange(connectRequest("capability:  " + capability.toLatin1())).startsWith("CVRELAY/1 403"));
    }

    void refuses_data()
    {
        // Qt Test calls this once, before `init` runs for the first row, so rows may use the
        // grants but not the relay or the router.
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("reason");

        // Gives a genuine ticket, so that the rows using it fail for the port, workspace or route
        // and not for the credential.
        auto ticketFor = [this](const QString &ws, const QString &r) {
            return "Ticket: " + m_grants.issueTicket(ws, r).toLatin1();
        };
        QTest::newRow("request line") << QByteArray("CVRELAY/2 CONNECT\r\nTicket: x\r\nTarget-Port: 1\r\n\r\n")
                                      << QByteArray("400 BAD REQUEST") << QStringLiteral("malformed request line");
        QTest::newRow("no credential") << QByteArray("CVRELAY/1 CONNECT\r\nTarget-Port: 8728\r\n\r\n")
                                       << QByteArray("400 BAD REQUEST")
                                       << QStringLiteral("exactly one of Ticket and Capability is needed");
        // 70000 does not fit into a 16-bit port.
        QTest::newRow("bad port") << connectRequest(ticketFor(workspace, router), 70000)
                                  << QByteArray("400 BAD REQUEST") << QStringLiteral("bad Target-Port");
        QTest::newRow("unknown ticket") << connectRequest("Ticket: " + QByteArray(64, 'a'))
                                        << QByteArray("403 FORBIDDEN") << QStringLiteral("unknown ticket");
        // The parts have the lengths of a real v1 capability, so the request gets as far as the
        // signature check.
        QTest::newRow("forged capability")
            << connectRequest("Capability: v1.1." + QByteArray(36, 'a') + '.' + QByteArray(36, 'b') + '.' +
                              QByteArray(36, 'c') + '.' + QByteArray(64, 'd'))
            << QByteArray("403 FORBIDDEN") << QStringLiteral("capability not signed by this relay");
        // The ticket itself is good, but the route made in `init` belongs to `workspace`.
        QTest::newRow("other workspace") << connectRequest(ticketFor(
                                                QStringLiteral("00000000-0000-4000-8000-000000000000"), router))
                                         << QByteArray("403 FORBIDDEN")
                                         << QStringLiteral("router belongs to another workspace");
        QTest::newRow("router not paired")
            << connectRequest(ticketFor(workspace, QStringLiteral("other-router"))) << QByteArray("502 BAD GATEWAY")
            << QStringLiteral("router not connected to the relay");
        // The router is known, but its only route is for port 8728.
        QTest::newRow("port not reachable")
            << connectRequest(ticketFor(workspace, router), 80) << QByteArray("502 BAD GATEWAY")
            << QStringLiteral("router port not reachable");
    }

    void refuses()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        QFETCH(QString, reason);
        QCOMPARE(exchange(request), "CVRELAY/1 " + status + "\r\n\r\n");
        QCOMPARE(m_relay->handshakes().last().reason, reason);
        // No refusal may touch the router: its echo server must have seen no connection.
        QCOMPARE(m_router->accepted(), 0);
    }

    void refusesWhenTheRouterDoesNotAnswer()
    {
        // Listening briefly and closing again finds a port that nothing answers on, so the route
        // exists but its connection fails.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 deadPort = closed.serverPort();
        closed.close();
        m_relay->addRoute(router, 80, QStringLiteral("127.0.0.1"), deadPort);
        QCOMPARE(exchange(connectRequest("Ticket: " + m_grants.issueTicket(workspace, router).toLatin1(), 80)),
                 QByteArray("CVRELAY/1 502 BAD GATEWAY\r\n\r\n"));
    }

    void refusesAnOversizedRequestHead()
    {
        // No blank line ends this head, so the relay has to refuse on size alone instead of
        // waiting for the rest.
        QVERIFY(exchange("CVRELAY/1 CONNECT\r\nX: " + QByteArray(RelayServer::maxHeadBytes + 10, 'x'))
                    .startsWith("CVRELAY/1 400"));
    }

    void playsScriptedAnswers()
    {
        // Scripted answers are used up in this order, one for each connection, which is why the
        // same request can be sent four times.
        m_relay->scriptAnswer(RelayServer::ScriptedAnswer::status(500));
        m_relay->scriptAnswer(RelayServer::ScriptedAnswer::malformedStatusLine());
        m_relay->scriptAnswer(RelayServer::ScriptedAnswer::closeBeforeAnswer());
        m_relay->scriptAnswer(RelayServer::ScriptedAnswer::okWithRouterBytes("hello"));
        const QByteArray request = connectRequest("Ticket: " + m_grants.issueTicket(workspace, router).toLatin1());
        QCOMPARE(exchange(request), QByteArray("CVRELAY/1 500 INTERNAL SERVER ERROR\r\n\r\n"));
        QCOMPARE(exchange(request), QByteArray("CVRELAY/1 200 ok\r\n\r\n"));
        // Nothing is sent before the close, so `exchange` ends on the disconnect with an empty
        // answer.
        QCOMPARE(exchange(request), QByteArray());
        QSslSocket *socket = nullptr;
        // The scripted 200 still checks the credential: the ticket was not used by the scripted answers.
        QCOMPARE(exchange(request, "hello", &socket), QByteArray("CVRELAY/1 200 OK\r\n\r\nhello"));
        socket->write("x");
        QVERIFY(readUntil(socket, "x"));
        delete socket;
    }

    void readsRoutesFromText()
    {
        // Routes are separated by commas, with an optional workspace after "@" and brackets around
        // an IPv6 address.
        QVERIFY(m_relay->addRoutesFromText(QStringLiteral("r1:8728=10.0.0.1:8728, r2@ws:80=[::1]:8080")));
        // Refused because the target has no port; the next line is refused for router port 0.
        QVERIFY(!m_relay->addRoutesFromText(QStringLiteral("r3:8728=host")));
        QVERIFY(!m_relay->addRoutesFromText(QStringLiteral("r3:0=host:1")));
    }
};

// Sockets need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestRelayServer)
#include "tst_relay_server.moc"
