#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace corvane::testbed {

struct HttpRequest
{
    QByteArray method;
    QString path; // decoded, without the query
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

struct HttpResponse
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // What the peer gets instead of a proper answer (to test a client's handling of faults).
    // Drop and Garbage replace the answer; the others deliver the real answer
    // badly: its first 10 bytes and then the connection closed (with the whole
    // length declared, or chunked), its first 10 bytes and then silence, or the
    // whole answer one byte every 100 ms.
    enum class Fault { None, Drop, Garbage, Truncate, TruncateChunked, Stall, Trickle };
    bool deliversBadly() const { return fault >= Fault::Truncate; }
    Fault fault = Fault::None;

    static HttpResponse json(int status, const QByteArray &body);
    HttpResponse &withHeader(QByteArray name, QByteArray value)
    {
        headers.append({std::move(name), std::move(value)});
        return *this;
    }
};

// A small HTTP/1.1 server (Content-Length bodies, keep-alive) for the simulated
// peers. A request that asks for a WebSocket upgrade is handed over untouched
// to the upgrade handler.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;
    using UpgradeHandler = std::function<void(QTcpSocket *)>;

    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    bool listen(const QHostAddress &address, quint16 port = 0);
    void close();
    quint16 port() const;
    QString errorString() const;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void setUpgradeHandler(UpgradeHandler handler) { m_upgrade = std::move(handler); }

    // Largest request body accepted; larger requests get 413.
    void setMaxBodyBytes(qint64 bytes) { m_maxBody = bytes; }

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    // A HEAD request gets the answer's head alone, its Content-Length included.
    void send(QTcpSocket *socket, const HttpResponse &response, bool keepAlive, bool headOnly = false);
    void sendBadly(QTcpSocket *socket, const HttpResponse &response);

    QTcpServer *m_server;
    Handler m_handler;
    UpgradeHandler m_upgrade;
    qint64 m_maxBody = 64ll * 1024 * 1024;
    QMap<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace corvane::testbed
