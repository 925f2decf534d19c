#pragma once

#include "testbed/routeros/router_menu_store.h"

#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QTcpServer>

namespace corvane::testbed {

// A fault the simulated REST router plays on matching requests (an empty
// method or path matches any).
struct RestFault
{
    QByteArray method;
    QString path; // the URL path, e.g. "/rest/user-manager/user/print"
    int status = 500;
    QByteArray body = R"({"error":500,"message":"Internal Server Error"})";
    QByteArray contentType = "application/json";
    int delayMs = 0;
    bool silence = false;         // never answer
    bool closeConnection = false; // close without an answer
    int count = 1;                // -1: every matching request
    // Answer the request as the router would, but close the connection
    // halfway through the body: framed by its full Content-Length, as
    // chunks (without the closing chunk), or by the connection's close.
    enum class Cut { none, byLength, chunked, byClose };
    Cut cut = Cut::none;
    // Answer 200 with a chunked JSON array of user rows that never ends,
    // only as fast as the peer reads, until the connection closes.
    bool flood = false;
    // Answer as the router would, the head at once and the body in twenty
    // pieces, one every trickleMs; with trickleStalls, nothing more after
    // half of them, the connection left open.
    int trickleMs = 0;
    bool trickleStalls = false;
    // Only requests whose body holds these bytes match (none: any body).
    QByteArray bodyContains = {};
};

// How the router takes a query word that orders a field by a value
// (">ended=2025-11-01 17:02:10"): comparing the texts (numbers as numbers);
// refusing the request with 400 "invalid value for argument ended", as a
// router that types the field and cannot read the value does; or passing
// every row, as one that ignores the word.
enum class OrderingQuery { comparesText, refuses, ignores };

// One request as the router received it.
struct RestRequest
{
    QByteArray method;
    QString path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// A RouterOS v7 router speaking the REST interface on 127.0.0.1 (our own
// HTTP/1.1 server with keep-alive): /rest/user-manager/... and
// /rest/system/resource, Basic authentication, print with .proplist and
// .query, PUT / PATCH / DELETE, commands, values as JSON strings, and
// RouterOS's error bodies: the reason in "detail" beside the HTTP reason
// phrase, 400 "no such command or directory (...)" for an unknown path and a
// bare 404 for a missing item.
class SimulatedRestRouter : public QObject
{
    Q_OBJECT
public:
    explicit SimulatedRestRouter(QObject *parent = nullptr);
    ~SimulatedRestRouter() override;

    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const;
    QString baseUrl() const;
    QString errorString() const { return m_server.errorString(); }

    RouterMenuStore &store() { return m_store; }
    void setUserCount(int users) { m_store.seed(users); }
    void setCredentials(const QString &user, const QString &password);
    QString username() const { return m_user; }
    QString password() const { return m_password; }
    void addFault(const RestFault &fault) { m_faults.append(fault); }
    void clearFaults() { m_faults.clear(); }
    void setOrderingQuery(OrderingQuery how) { m_orderingQuery = how; }

    const QList<RestRequest> &received() const { return m_received; }
    void clearReceived() { m_received.clear(); }
    int connectionCount() const { return m_connectionCount; }

private:
    class Session;
    friend class Session;
    struct Response
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };
    Response handle(const RestRequest &request);
    std::optional<RestFault> takeFault(const RestRequest &request);

    QTcpServer m_server;
    RouterMenuStore m_store;
    QString m_user = QStringLiteral("admin");
    QString m_password = QStringLiteral("admin-pass");
    QList<RestFault> m_faults;
    QList<RestRequest> m_received;
    int m_connectionCount = 0;
    OrderingQuery m_orderingQuery = OrderingQuery::comparesText;
};

} // namespace corvane::testbed
