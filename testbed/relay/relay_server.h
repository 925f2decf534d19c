#pragma once

#include "testbed/relay/relay_grants.h"
#include "testbed/relay/test_certificate_authority.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

#include <deque>

class QTcpServer;

namespace corvane::testbed {

// The simulated relay service: a TLS endpoint (certificate from a test
// authority made at start) that speaks the CVRELAY/1 handshake
//
//   CVRELAY/1 CONNECT
//   Ticket: <ticket>            or   Capability: <capability>
//   Target-Port: <router port>
//   <empty line>
//
// checks the credential against what `RelayGrants` handed out, finds where the
// router's port is reachable (a simulated router, or any host:port given by
// configuration) and, after "CVRELAY/1 200 OK", pipes bytes both ways.
//
// Answers: 400 for a malformed request, 403 for a refused credential or a
// router of another workspace, 502 when the router or its port cannot be
// reached. Tests can script other answers for the next connections.
class RelayServer : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 defaultPort = 9443;
    static constexpr int maxHeadBytes = 16384;

    // What the relay answers instead of its own verdict.
    struct ScriptedAnswer
    {
        enum class Then {
            Close, // write the bytes, then close
            Hold,  // write the bytes and keep the connection open
            Pipe   // check and route as usual, but answer with these bytes in place of the 200 head
        };
        QByteArray bytes;
        Then then = Then::Close;

        static ScriptedAnswer status(int code); // "CVRELAY/1 <code> <REASON>", then close
        static ScriptedAnswer malformedStatusLine();
        static ScriptedAnswer closeBeforeAnswer();
        static ScriptedAnswer oversizedHead(); // more than 16 KiB without an end of head
        static ScriptedAnswer okWithRouterBytes(const QByteArray &routerBytes);
    };

    // One handshake as the relay saw it.
    struct Handshake
    {
        QString ticket;
        QString capability;
        int targetPort = 0;
        int status = 0; // 0 when a scripted answer other than a status was given
        QString reason; // why it was refused
        QString workspaceId;
        QString routerId;
    };

    explicit RelayServer(RelayGrants &grants, QObject *parent = nullptr);
    // A relay whose certificates are valid from `certificateValidFromSeconds`
    // until `certificateValidUntilSeconds` from now (see
    // TestCertificateAuthority).
    RelayServer(RelayGrants &grants, long certificateValidFromSeconds,
                long certificateValidUntilSeconds = TestCertificateAuthority::defaultValidUntilSeconds,
                QObject *parent = nullptr);
    ~RelayServer() override;

    // Listens on `address` (loopback by default); port 0 lets the system choose.
    bool listen(quint16 port = defaultPort, const QHostAddress &address = QHostAddress::LocalHost);
    void close();
    bool isListening() const;
    quint16 port() const;
    QString errorString() const { return m_error; }

    const TestCertificateAuthority &authority() const { return m_authority; }
    // The PEM file with the authority's certificate (CORVANE_EXTRA_CA_FILE).
    QString caBundlePath() const { return m_caBundlePath; }

    // Where a router's port is reachable. A router with a workspace id only
    // accepts credentials of that workspace.
    void addRoute(const QString &routerId, int targetPort, const QString &host, quint16 port,
                  const QString &workspaceId = {});
    void removeRoutes(const QString &routerId);
    // Reads routes "routerId[@workspaceId]:targetPort=host:port", separated by
    // commas or blanks; false (nothing added) when one does not parse.
    bool addRoutesFromText(const QString &text);

    // The next connections get these answers, one each, in order.
    void scriptAnswer(ScriptedAnswer answer) { m_script.push_back(std::move(answer)); }
    void clearScript() { m_script.clear(); }

    const QList<Handshake> &handshakes() const { return m_handshakes; }
    void clearHandshakes() { m_handshakes.clear(); }
    int openConnections() const { return static_cast<int>(m_connections.size()); }
    int pipesEstablished() const { return m_pipesEstablished; }

Q_SIGNALS:
    void handshakeFinished();

private:
    friend class RelayConnection;
    struct Route
    {
        QString workspaceId;
        QString host;
        quint16 port = 0;
    };

    void accept(qintptr descriptor);
    void forget(class RelayConnection *connection);

    RelayGrants &m_grants;
    TestCertificateAuthority m_authority;
    QTemporaryDir m_files;
    QString m_caBundlePath;
    QTcpServer *m_server = nullptr;
    QString m_error;
    QHash<QString, QHash<int, Route>> m_routes;
    std::deque<ScriptedAnswer> m_script;
    QList<Handshake> m_handshakes;
    QSet<class RelayConnection *> m_connections;
    int m_pipesEstablished = 0;
};

} // namespace corvane::testbed
