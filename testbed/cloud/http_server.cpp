/*
 * Serves HTTP/1.x over TCP: bytes gather per socket until a request is whole, the handler answers
 * it, and the response is written back, properly or with the fault it asks for. m_buffers holds
 * the unread bytes and also marks the sockets this server still looks after. A socket is taken out
 * of it before the server closes it or hands it over, and its signals to the server are cut, so
 * whoever takes it over must also see to its deletion.
 */
#include "testbed/cloud/http_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace corvane::testbed {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 406: return "Not Acceptable";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Bounds both the peek for a handshake and the bytes buffered while a header has no end yet.
constexpr qint64 maxHeaderBytes = 64 * 1024;

} // namespace

HttpResponse HttpResponse::json(int status, const QByteArray &body)
{
    HttpResponse response;
    response.status = status;
    response.body = body;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    return response;
}

HttpServer::HttpServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
}

HttpServer::~HttpServer()
{
    close();
}

bool HttpServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server->listen(address, port);
}

void HttpServer::close()
{
    m_server->close();
    // The keys are copied and the map emptied first, and each socket is disconnected from this
    // object before abort(), so that its disconnected signal does not come back into the server
    // during the loop.
    const auto sockets = m_buffers.keys();
    m_buffers.clear();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

// After listening on port 0 this is the port the system chose; it is 0 while the server does not
// listen.
quint16 HttpServer::port() const
{
    return m_server->serverPort();
}

QString HttpServer::errorString() const
{
    return m_server->errorString();
}

void HttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Deletes the socket only if it was still in the map; one that was taken out has its
            // deletion arranged elsewhere.
            if (m_buffers.remove(socket))
                socket->deleteLater();
        });
    }
}

void HttpServer::onReadyRead(QTcpSocket *socket)
{
    if (!m_buffers.contains(socket))
        return;
    QByteArray &buffer = m_buffers[socket];
    // Checked only at the start of a request, when nothing is buffered. Peeking leaves the bytes
    // in the socket, since the WebSocket server has to read the handshake itself; an ordinary
    // request is then read below as usual.
    if (buffer.isEmpty() && m_upgrade) {
        // A WebSocket handshake is left in the socket for the WebSocket server.
        const QByteArray head = socket->peek(maxHeaderBytes);
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0 && head.size() < maxHeaderBytes)
            return; // wait for the whole header
        if (end >= 0 && head.startsWith("GET ") && head.left(end).toLower().contains("upgrade: websocket")) {
            m_buffers.remove(socket);
            socket->disconnect(this);
            m_upgrade(socket);
            return;
        }
    }
    buffer += socket->readAll();
    // One read may bring several requests or part of one. Each pass takes one whole request off
    // the front, and an incomplete one stays buffered and is parsed again from its start when more
    // bytes arrive.
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (buffer.size() > maxHeaderBytes) {
                send(socket, HttpResponse::json(400, R"({"message":"header too large"})"), false);
            }
            return;
        }
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            send(socket, HttpResponse::json(400, R"({"message":"malformed request line"})"), false);
            return;
        }
        HttpRequest request;
        request.method = requestLine[0];
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Skips lines with no colon or no name before it. Names are stored in lower case, so
            // lookups must use lower case too.
            if (colon <= 0)
                continue;
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        bool lengthOk = true;
        const QByteArray lengthText = request.header("content-length");
        const qint64 length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&lengthOk);
        if (!lengthOk || length < 0) {
            send(socket, HttpResponse::json(400, R"({"message":"bad content length"})"), false);
            return;
        }
        // Judged by the announced length, so an oversized body is refused without waiting for it
        // to arrive.
        if (length > m_maxBody) {
            send(
                socket,
                HttpResponse::json(
                    413,
                    R"({"statusCode":"413","error":"Payload too large","message":"The object exceeded the maximum allowed size"})"),
                false);
            return;
        }
        // The 4 is the blank line's "\r\n\r\n". With headerEnd at 50 and a length of 20, the
        // request is whole at 74 bytes, and anything after those belongs to the next one.
        if (buffer.size() < headerEnd + 4 + length)
            return; // wait for the body
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);

        const QUrl url(QString::fromLatin1(requestLine[1]));
        request.path = url.path(QUrl::FullyDecoded);
        // The query stays encoded until it is split into items, so that "%26" inside a value is
        // not taken for a separator: "q=a%26b" is one item.
        request.query = QUrlQuery(url.query(QUrl::FullyEncoded));
        const bool keepAlive = request.header("connection").toLower() != "close";
        const HttpResponse response = m_handler ? m_handler(request) : HttpResponse::json(404, "{}");
        // The handler has already run, so whatever it did stands while the client sees the
        // connection break without a reply.
        if (response.fault == HttpResponse::Fault::Drop) {
            m_buffers.remove(socket);
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
            return;
        }
        if (response.fault == HttpResponse::Fault::Garbage) {
            // Sound HTTP with broken JSON: the length of 9 matches the body exactly, so the client
            // fails in parsing and not in transfer, and the connection goes on.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 9\r\n\r\n{\"rows\":[");
            socket->flush();
            continue;
        }
        if (response.deliversBadly()) {
            sendBadly(socket, response);
            return;
        }
        send(socket, response, keepAlive, request.method == "HEAD");
        // `buffer` refers to the socket's entry in the map, so the loop must not go round once
        // that entry is gone.
        if (!keepAlive || !m_buffers.contains(socket))
            return;
    }
}

void HttpServer::sendBadly(QTcpSocket *socket, const HttpResponse &response)
{
    // The socket serves no further requests.
    m_buffers.remove(socket);
    socket->disconnect(this);
    // Needed because the line above also cut the handler that would have deleted the socket.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    const bool chunked = response.fault == HttpResponse::Fault::TruncateChunked;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                    : "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (response.fault == HttpResponse::Fault::Trickle)
        head += "Connection: close\r\n"; // the client asks anew on a connection of its own
    head += "\r\n";
    // The head announces the full length but only this much is sent at first: a body of 25 bytes
    // promises 25 and delivers 10. Chunked, the part goes out as a chunk of size "a" (10 in hex),
    // and the closing zero chunk never follows.
    const QByteArray part = response.body.left(10);
    switch (response.fault) {
    case HttpResponse::Fault::Truncate:
    case HttpResponse::Fault::TruncateChunked:
        socket->write(head + (chunked ? QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n" : part));
        connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
            if (socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        });
        break;
    // Leaves the connection open with the rest owed, so the client waits until it gives up.
    case HttpResponse::Fault::Stall: socket->write(head + part); break;
    case HttpResponse::Fault::Trickle: {
        socket->write(head);
        // A child of the socket, so it ends with it if the client leaves early. One byte goes out
        // per 100 ms: 25 bytes take 2.5 seconds, and the tick after them closes the connection.
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = response.body] {
            if (*sent >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid((*sent)++, 1));
        });
        timer->start(100);
        break;
    }
    default: break;
    }
}

void HttpServer::send(QTcpSocket *socket, const HttpResponse &response, bool keepAlive, bool headOnly)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (!keepAlive)
        out += "Connection: close\r\n";
    out += "\r\n";
    // A reply to HEAD still announces the length the body would have, but leaves the body out.
    if (!headOnly)
        out += response.body;
    socket->write(out);
    if (!keepAlive) {
        m_buffers.remove(socket);
        socket->disconnect(this);
        // Closes once the last byte has left the write buffer. The check further down covers a
        // buffer that is already empty, for which no further signal would come.
        connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
            if (socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    }
}

} // namespace corvane::testbed
