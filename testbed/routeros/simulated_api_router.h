#pragma once

#include "testbed/routeros/router_menu_store.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace corvane::testbed {

// A fault the simulated API router plays on the next request(s) whose command
// word matches (an empty match means any command after login).
struct ApiFault
{
    enum class Kind {
        Delay,         // answer after delayMs
        Silence,       // never answer
        Fatal,         // "!fatal" with the message as its reason word, then close
        CloseMidReply, // send half of the answer, then close
        BadLengthByte, // send a word length that begins with 0xF8
        Untagged,      // answer without ".tag"
        Trap,          // "!trap" with the message, then "!done"
        Hang,          // from this request on, the connection answers nothing, /cancel included (half-open)
        Flood,         // "!re" rows for the request without end, until the connection closes
    };
    Kind kind = Kind::Delay;
    QString command;
    int delayMs = 0;
    QString message;
    int count = 1; // how many requests it applies to (-1: all)
};

// A RouterOS v6 router speaking the binary API on 127.0.0.1: the
// /tool/user-manager menus and /system/resource, plain and MD5-challenge
// login, tags echoed on every reply, RouterOS's query words, "!empty" for an
// empty print from version 7.18 on, /listen pushing changes until /cancel (in
// RouterOS's order: the cancelled tag's "!trap" of category 2, the /cancel's
// "!done", the cancelled tag's "!done"), /quit, and scripted faults.
class SimulatedApiRouter : public QObject
{
    Q_OBJECT
public:
    explicit SimulatedApiRouter(QObject *parent = nullptr);
    ~SimulatedApiRouter() override;

    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const;
    QString errorString() const { return m_server.errorString(); }

    RouterMenuStore &store() { return m_store; }
    void setUserCount(int users) { m_store.seed(users); }
    void setCredentials(const QString &user, const QString &password);
    QString username() const { return m_user; }
    QString password() const { return m_password; }
    // Older RouterOS: /login answers with a challenge ("ret") to be hashed.
    void setChallengeLogin(bool challenge) { m_challenge = challenge; }
    // The RouterOS version the router reports (default "6.49.10"). From 7.18
    // on, RouterOS answers an empty print with "!empty" (then "!done");
    // earlier versions with "!done" alone.
    void setVersion(const QString &version);
    void setEmptyReplies(bool empty) { m_emptyReplies = empty; }
    // Expect the loopback bridge's prelude line with this secret on every
    // connection (so an inner API client can reach the router directly);
    // a wrong or missing prelude drops the connection.
    void setBridgeSecret(const QString &secret) { m_bridgeSecret = secret; }
    void addFault(const ApiFault &fault) { m_faults.append(fault); }
    void clearFaults() { m_faults.clear(); }
    // Closes every open connection at once.
    void dropConnections();

    // Every sentence received, words without the tag, in order.
    const QList<QStringList> &received() const { return m_received; }
    void clearReceived() { m_received.clear(); }
    int connectionCount() const { return m_connectionCount; }
    int openConnections() const;

private:
    class Session;
    void onNewConnection();

    QTcpServer m_server;
    RouterMenuStore m_store;
    QString m_user = QStringLiteral("admin");
    QString m_password = QStringLiteral("admin-pass");
    bool m_challenge = false;
    bool m_emptyReplies = false;
    QString m_bridgeSecret;
    QList<ApiFault> m_faults;
    QList<QStringList> m_received;
    QList<QPointer<QObject>> m_sessions;
    int m_connectionCount = 0;
};

} // namespace corvane::testbed
