#pragma once

#include "core/api/router_relay_config.h"
#include "core/lifetime_scope.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>

class QThread;

namespace corvane {

class AppDiagnostics;
class TimerFactory;
class AppTimer;

// Checks the first bytes of a loopback connection (the prelude) against the
// bridge secret. API form: the line "CVBRIDGE/1 <secret>" CR LF. HTTP form:
// a request head with exactly one `X-CV-Bridge-Secret: <secret>` header.
// Gives none while more bytes are needed, else the bytes to forward to the
// relay (the API words after the line, or the head without the secret header
// and what follows it). Throws StateError when the prelude is not valid.
std::optional<QByteArray> validatedRouterRelayLocalPrelude(const QByteArray &buffered, bool apiTransport,
                                                           const QString &secret);

// What the bridge tells the inner client before it closes a connection: one
// `!fatal` API sentence with the message and code, or an HTTP 502 reply with
// the JSON body {"message", "code"}.
QByteArray routerRelayApiFailureReply(const QString &message, const QString &code);
QByteArray routerRelayHttpFailureReply(const QString &message, const QString &code);

// Reads the requests that a REST client sends on one kept-alive loopback
// connection: every request head is checked for the bridge secret and passed
// on without it; bodies (Content-Length or chunked) pass unchanged.
class LoopbackHttpRequestStream
{
public:
    explicit LoopbackHttpRequestStream(QString secret)
        : m_secret(std::move(secret))
    {}
    // Takes the next bytes of the connection; gives what to forward to the
    // relay (possibly nothing yet). Throws StateError on a bad head or framing.
    QByteArray feed(const QByteArray &bytes);
    int headsPassed() const { return m_heads; }

private:
    enum class Phase { head, body, chunkSize, chunkData, chunkDataEnd, trailer };
    void startBody(const QByteArray &head);

    QString m_secret;
    Phase m_phase = Phase::head;
    QByteArray m_pending; // bytes of an unfinished head or chunk line
    qint64 m_left = 0;    // bytes left of the body or chunk
    int m_heads = 0;
};

// The loopback side of a relay client: a listener on 127.0.0.1 with a port
// that the system chooses. Every connection that the inner client opens gets
// its own bridge: the prelude is checked, a capability or ticket is fetched,
// TLS is opened to the relay service, the CVRELAY/1 CONNECT request is sent
// and, after the relay's 200, bytes flow both ways.
//
// The listener, the connections, TLS and the forwarding run on a thread of
// the bridge's own, so that a listing's decryption and copying never hold
// the GUI thread. This object stays on the thread that made it: there it
// records diagnostics, runs the prelude timers and fetches capabilities and
// tickets (the cloud's side), which the bridge's thread asks of it.
class RouterRelayBridge : public QObject
{
    Q_OBJECT
public:
    struct Settings
    {
        RouterRelayConfig config;
        bool apiTransport = false;
        QString secret;
        int routerPort = 0; // the router's own port: sent as Target-Port
    };

    static constexpr int preludeTimeoutMs = 5000;
    // Loopback connections that have not sent their prelude yet, at most; the
    // oldest are closed at once to keep to it.
    static constexpr int maxConnectionsAwaitingPrelude = 64;
    static constexpr int maxRelayHeadBytes = 16384;
    // The relay's bytes go to the inner client a piece at a time: the TLS
    // socket decrypts at most this much ahead, and no more is taken from it
    // while the loopback socket has a piece left to send.
    static constexpr qint64 forwardPieceBytes = 64 * 1024;
    // After a refused loopback connection is recorded, the next ones within
    // this window are counted and recorded as one entry when it ends.
    static constexpr int refusalWindowMs = 60000;

    RouterRelayBridge(Settings settings, AppDiagnostics &diagnostics, std::shared_ptr<TimerFactory> timers,
                      QObject *parent = nullptr);
    ~RouterRelayBridge() override;

    // Starts the bridge's thread listening on 127.0.0.1; gives the port.
    // Throws StateError when it cannot.
    quint16 listen();
    quint16 port() const;
    // Stops listening and destroys every socket of every bridge (waiting for
    // the bridge's thread to have done so), then ends that thread.
    void close();

    // The accepted loopback sockets and the TLS sockets to the relay that are still open.
    int openSocketCount() const;
    // For tests and diagnostics: each of those sockets, and the listener's address.
    struct OpenSocket
    {
        bool tls = false;
        QAbstractSocket::SocketState state = QAbstractSocket::UnconnectedState;
        bool lowDelay = false;
        // Bytes held for the socket: read from it and not yet taken, or
        // written to it and not yet sent (both sides of TLS counted).
        qint64 heldBytes = 0;
    };
    QList<OpenSocket> openSockets() const;
    QHostAddress listenAddress() const;

private:
    friend class RouterRelayBridgeCore;
    friend class RouterRelayBridgeConnection;
    // What the bridge's thread asks of this side, by connection.
    void startPreludeTimer(quint64 id);
    void stopPreludeTimer(quint64 id);
    // The capability or ticket for a connection; after the relay refused
    // the capability `refused`, the one that replaces it.
    QCoro::Task<void> fetchCredential(quint64 id, std::optional<QString> refused = std::nullopt);
    void recordRefusal(const QString &errorType, const QString &relay);
    void flushRefusals();

    Settings m_settings;
    AppDiagnostics &m_diagnostics;
    std::shared_ptr<TimerFactory> m_timers;
    std::unique_ptr<QThread> m_thread;
    class RouterRelayBridgeCore *m_core = nullptr; // lives on m_thread
    quint16 m_port = 0;
    std::unordered_map<quint64, std::unique_ptr<AppTimer>> m_preludeTimers;
    std::unique_ptr<AppTimer> m_refusalWindow;
    int m_refusalsHeld = 0;
    // Ended by `close()`: a credential fetched after it goes nowhere, and the
    // bridge does not listen again.
    LifetimeScope m_scope;
};

// The 64 lower-case hexadecimal digits of 32 bytes from the secure random source.
QString newRouterRelayLoopbackSecret();

} // namespace corvane
