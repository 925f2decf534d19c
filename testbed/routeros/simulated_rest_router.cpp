/*
 * Answers HTTP/1.1 requests over TCP in the manner of the RouterOS REST interface, with rows from
 * a RouterMenuStore. Each accepted connection gets a Session that buffers bytes, cuts them into
 * requests and hands each to serve(), which logs it, lets takeFault() replace or distort the
 * answer, and otherwise sends what handle() returns. handle() checks credentials and path, then
 * turns the HTTP method into store calls. The sessions share the router's log, fault list and
 * store, so a fault used up on one connection is gone for the others. Within a connection m_busy
 * holds back the next request while an answer is still pending.
 */
#include "testbed/routeros/simulated_rest_router.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace corvane::testbed {

namespace {

// A status without an entry still gets a phrase: a fault with status 503 goes out as "HTTP/1.1 503
// Status".
QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

QJsonObject toJson(const RouterMenuStore::Row &row)
{
    QJsonObject o;
    for (auto it = row.begin(); it != row.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// An empty detail leaves the key out instead of sending "", so a client can tell a bare error from
// one that carries a reason.
QByteArray errorBody(int status, const QString &message, const QString &detail = {})
{
    QJsonObject o{{QStringLiteral("error"), status}, {QStringLiteral("message"), message}};
    if (!detail.isEmpty())
        o.insert(QStringLiteral("detail"), detail);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Flattens a JSON value to the text a store row holds: true becomes "true", the number 5 becomes
// "5" and null becomes an empty text.
QString text(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return v.toVariant().toString();
}

} // namespace

// One client connection. The router is its parent and it is the socket's, so it goes when the peer
// disconnects or together with the router. Its timers have it as parent or context, so none of
// their callbacks runs after it is gone.
class SimulatedRestRouter::Session : public QObject
{
public:
    Session(SimulatedRestRouter *router, QTcpSocket *socket)
        : QObject(router)
        , m_router(router)
        , m_socket(socket)
    {
        // The server hands out sockets as its own children; taking the socket over ties its life
        // to the session's.
        socket->setParent(this);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, &Session::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    }

private:
    // One readyRead may bring part of a request or several of them: a partial one stays in
    // m_buffer for the next signal, and the loop serves the complete ones in order. While m_busy
    // is set, bytes are only collected. They raise no second signal, so whatever clears m_busy
    // must call this method again.
    void onReadyRead()
    {
        m_buffer += m_socket->readAll();
        while (!m_busy) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = m_buffer.left(end).split('\n');
            RestRequest request;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            // The target is decoded as a whole, so "%2A1" arrives as "*1", and fault paths and the
            // request log hold decoded paths. A query string would stay part of the path.
            request.path = QString::fromUtf8(QByteArray::fromPercentEncoding(first.value(1)));
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            }
            // A request without Content-Length has no body. With the blank line found at byte 100
            // and a length of 20, 124 bytes must be there, 4 of them the separator. Until then
            // nothing is removed, and the headers are simply parsed again next time.
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            if (m_buffer.size() < end + 4 + length)
                return;
            request.body = m_buffer.mid(end + 4, length);
            m_buffer.remove(0, end + 4 + length);
            serve(request);
        }
    }

    // The request is logged before any fault applies, so received() also shows those that got no
    // answer. A fault with several settings plays the first that applies, in the order tested
    // here; delayMs therefore counts only for a fault that sends its own status and body.
    void serve(const RestRequest &request)
    {
        m_router->m_received.append(request);
        const bool close = request.headers.value("connection").toLower() == "close";
        if (auto fault = m_router->takeFault(request)) {
            // m_busy is never cleared after this, so later requests on the connection pile up in
            // the buffer, neither answered nor logged.
            if (fault->silence) {
                m_busy = true;
                return;
            }
            if (fault->closeConnection) {
                m_socket->disconnectFromHost();
                return;
            }
            if (fault->flood) {
                flood();
                return;
            }
            // A trickled or cut answer comes from handle(), so the request takes effect in the
            // store even though the client gets its answer slowly or in part. The other faults
            // leave the store untouched.
            if (fault->trickleMs > 0) {
                trickle(m_router->handle(request), fault->trickleMs, fault->trickleStalls);
                return;
            }
            if (fault->cut != RestFault::Cut::none) {
                writeCut(m_router->handle(request), fault->cut);
                return;
            }
            const QByteArray bytes = format(Response{fault->status, fault->body, fault->contentType}, close);
            if (fault->delayMs > 0) {
                m_busy = true;
                QTimer::singleShot(fault->delayMs, this, [this, bytes, close] {
                    // Cleared before onReadyRead(), whose loop would otherwise not run and would
                    // leave requests that came in during the delay waiting.
                    m_busy = false;
                    write(bytes, close);
                    onReadyRead();
                });
                return;
            }
            write(bytes, close);
            return;
        }
        write(format(m_router->handle(request), close), close);
    }

    // Content-Length is sent even for an empty body, since on a kept connection it is what tells
    // the peer where the answer ends. Only an empty 204 goes without a Content-Type.
    static QByteArray format(const SimulatedRestRouter::Response &response, bool close)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
        if (!response.body.isEmpty() || response.status != 204)
            head += "Content-Type: " + response.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
        return head + "\r\n" + response.body;
    }

    // Opens a JSON array and then repeats one chunk of 500 rows, each followed by a comma, so the
    // array is never closed. The same ids, "*1" to "*1f4", come again in each chunk. m_busy stays
    // set for the rest of the connection.
    void flood()
    {
        m_busy = true;
        m_socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                        "1\r\n[\r\n");
        QByteArray rows;
        for (int i = 0; i < 500; ++i)
            rows += QStringLiteral(R"({".id":"*%1","name":"flood-%2","customer":"admin"},)")
                        .arg(i + 1, 0, 16)
                        .arg(i)
                        .toUtf8();
        const QByteArray chunk = QByteArray::number(rows.size(), 16) + "\r\n" + rows + "\r\n";
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, chunk, timer] {
            if (m_socket->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            // A chunk is added only while fewer than four chunks' bytes are unsent, which keeps
            // memory bounded when the peer reads slowly or not at all.
            if (m_socket->bytesToWrite() < 4 * chunk.size())
                m_socket->write(chunk);
        });
        timer->start(0);
    }

    void trickle(const SimulatedRestRouter::Response &response, int everyMs, bool stalls)
    {
        m_busy = true;
        const QByteArray bytes = format(response, false);
        const qsizetype bodyStart = bytes.size() - response.body.size();
        m_socket->write(bytes.left(bodyStart));
        constexpr int pieces = 20;
        // Rounded up, so twenty ticks are always enough: 1000 bytes go out 50 at a time, and 45
        // bytes go 3 at a time in 15 ticks. The minimum of 1 lets an empty body finish on its
        // first tick.
        const qsizetype piece = std::max<qsizetype>(1, (response.body.size() + pieces - 1) / pieces);
        auto *timer = new QTimer(this);
        auto sent = std::make_shared<qsizetype>(bodyStart);
        auto count = std::make_shared<int>(0);
        connect(timer, &QTimer::timeout, this, [this, timer, bytes, piece, sent, count, stalls] {
            // The eleventh tick stops the timer, after ten pieces: 30 bytes of a 45-byte body. A
            // body of ten bytes or fewer is complete by then and does not stall. After a stall
            // m_busy stays set, so the connection serves nothing more.
            if (stalls && ++*count > pieces / 2) {
                timer->stop();
                return;
            }
            m_socket->write(bytes.mid(*sent, piece));
            *sent += piece;
            if (*sent >= bytes.size()) {
                timer->stop();
                timer->deleteLater();
                m_busy = false;
                onReadyRead();
            }
        });
        timer->start(everyMs);
    }

    // Sends half the body, rounded down, and closes. Of 100 bytes, byLength announces 100 and
    // sends 50; chunked sends one chunk of size "32" (hex for 50) without the final zero chunk.
    // byClose gives no framing, so the close looks like a normal end and only the broken JSON
    // shows the loss.
    void writeCut(const SimulatedRestRouter::Response &response, RestFault::Cut cut)
    {
        const QByteArray half = response.body.left(response.body.size() / 2);
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) +
                          "\r\nContent-Type: " + response.contentType + "\r\n";
        QByteArray body = half;
        if (cut == RestFault::Cut::byLength) {
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        } else if (cut == RestFault::Cut::chunked) {
            head += "Transfer-Encoding: chunked\r\n";
            body = QByteArray::number(half.size(), 16) + "\r\n" + half + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        m_socket->write(head + body);
        m_socket->flush();
        m_socket->disconnectFromHost();
    }

    void write(const QByteArray &bytes, bool close)
    {
        m_socket->write(bytes);
        if (close)
            m_socket->disconnectFromHost();
    }

    SimulatedRestRouter *m_router;
    QTcpSocket *m_socket;
    QByteArray m_buffer;
    bool m_busy = false;
};

SimulatedRestRouter::SimulatedRestRouter(QObject *parent)
    : QObject(parent)
    , m_store(false)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal may stand for several waiting connections, so the queue is
        // emptied each time.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connectionCount;
            new Session(this, socket);
        }
    });
}

SimulatedRestRouter::~SimulatedRestRouter() = default;

bool SimulatedRestRouter::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

quint16 SimulatedRestRouter::port() const
{
    return m_server.serverPort();
}

QString SimulatedRestRouter::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/rest").arg(port());
}

void SimulatedRestRouter::setCredentials(const QString &user, const QString &password)
{
    m_user = user;
    m_password = password;
}

// The first matching fault in the order added wins. One with count 2 is played twice and then
// removed; a count of 0 or below is never counted down and stays until clearFaults().
std::optional<RestFault> SimulatedRestRouter::takeFault(const RestRequest &request)
{
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        RestFault &f = m_faults[i];
        if ((!f.method.isEmpty() && f.method != request.method) || (!f.path.isEmpty() && f.path != request.path) ||
            (!f.bodyContains.isEmpty() && !request.body.contains(f.bodyContains)))
            continue;
        // Copied before the removal below, which would leave the reference f dangling.
        const RestFault taken = f;
        if (f.count > 0 && --f.count == 0)
            m_faults.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

// Credentials are checked first, so a wrong password gives 401 even for a path that does not
// exist. An empty request body counts as an object without fields; any other body must be a JSON
// object.
SimulatedRestRouter::Response SimulatedRestRouter::handle(const RestRequest &request)
{
    const QByteArray expected = "Basic " + (m_user + QLatin1Char(':') + m_password).toUtf8().toBase64();
    if (request.headers.value("authorization") != expected)
        return {401, errorBody(401, QStringLiteral("Unauthorized"))};
    if (!request.path.startsWith(QLatin1String("/rest/")))
        return {404, errorBody(404, QStringLiteral("Not Found"))};
    const QString path = request.path.mid(5);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString parent = path.left(slash);
    const QString last = path.mid(slash + 1);
    // A missing item is a bare 404; every other failure carries its reason in "detail".
    auto fail = [](const RouterMenuStore::Error &e) {
        return Response{e.status, errorBody(e.status, e.message, e.status == 404 ? QString() : e.detail)};
    };
    auto noSuchCommand = [this](const QString &at) {
        return Response{400, errorBody(400, QStringLiteral("Bad Request"), m_store.noSuchCommandText(at))};
    };
    QJsonObject body;
    if (!request.body.isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return {400, errorBody(400, QStringLiteral("Bad Request"), QStringLiteral("JSON parsing error"))};
        body = doc.object();
    }
    auto fields = [&body] {
        RouterMenuStore::Row row;
        for (auto it = body.begin(); it != body.end(); ++it)
            row.insert(it.key(), text(it.value()));
        return row;
    };
    auto rowsJson = [](const QList<RouterMenuStore::Row> &rows) {
        QJsonArray array;
        for (const auto &row : rows)
            array.append(toJson(row));
        return QJsonDocument(array).toJson(QJsonDocument::Compact);
    };

    if (request.method == "GET") {
        if (m_store.hasMenu(path))
            return {200, rowsJson(m_store.printWhere(path, {}, {}))};
        // A singleton menu has no items to address, so a path below it is an unknown command (400)
        // and not a missing item (404).
        if (m_store.hasMenu(parent) && !m_store.isSingleton(parent)) {
            if (auto row = m_store.find(parent, last))
                return {200, QJsonDocument(toJson(*row)).toJson(QJsonDocument::Compact)};
            return {404, errorBody(404, QStringLiteral("Not Found"))};
        }
        return noSuchCommand(path);
    }
    if (request.method == "POST") {
        if (last == QLatin1String("print") && m_store.hasMenu(parent)) {
            QStringList properties;
            const QJsonValue proplist = body.value(QStringLiteral(".proplist"));
            // The property list may be a JSON array or one comma-separated string.
            if (proplist.isArray()) {
                for (const QJsonValue &p : proplist.toArray())
                    properties.append(p.toString());
            } else if (proplist.isString()) {
                properties = proplist.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
            }
            QStringList queryWords;
            for (const QJsonValue &q : body.value(QStringLiteral(".query")).toArray()) {
                const QString word = q.toString();
                const qsizetype eq = word.indexOf(QLatin1Char('='));
                // The "=" must leave room for a field name: in ">ended=5" it is at index 6 and the
                // field is "ended", while ">=5" is passed on as it is.
                const bool ordering =
                    (word.startsWith(QLatin1Char('<')) || word.startsWith(QLatin1Char('>'))) && eq > 1;
                if (!ordering || m_orderingQuery == OrderingQuery::comparesText) {
                    queryWords.append(word);
                    continue;
                }
                // An ignored word is replaced, not dropped: the words below leave one true result
                // on the query stack, where the original would have left one too, so later
                // operators such as "#&" still find their operands.
                const QString field = word.mid(1, eq - 1);
                if (m_orderingQuery == OrderingQuery::refuses)
                    return {400, errorBody(400, QStringLiteral("Bad Request"),
                                           QStringLiteral("invalid value for argument ") + field)};
                // Every row lacks the field or has it.
                queryWords << QLatin1Char('-') + field << field << QStringLiteral("#|");
            }
            return {200, rowsJson(m_store.printWhere(parent, properties, queryWords))};
        }
        if (m_store.isCommand(path)) {
            QList<RouterMenuStore::Row> rows;
            if (auto error = m_store.command(path, fields(), &rows))
                return fail(*error);
            // Only a batch of exactly one row is sent as a bare object in this mode; two or more
            // rows remain an array.
            if (path.endsWith(QLatin1String("/add-batch-users")) &&
                m_store.batchReply() == RouterMenuStore::BatchReply::singleMap && rows.size() == 1)
                return {200, QJsonDocument(toJson(rows.first())).toJson(QJsonDocument::Compact)};
            return {200, rowsJson(rows)};
        }
        return noSuchCommand(path);
    }
    if (request.method == "PUT") {
        QString id;
        if (auto error = m_store.add(path, fields(), &id))
            return fail(*error);
        // The row is read back under its new id, so the client sees it as stored and not just the
        // fields it sent. This relies on add() setting id whenever it reports no error.
        return {201, QJsonDocument(toJson(*m_store.find(path, id))).toJson(QJsonDocument::Compact)};
    }
    // Checked ahead of the store calls, so an unknown menu is reported as an unknown command and
    // not as a missing item.
    if ((request.method == "PATCH" || request.method == "DELETE") && !m_store.hasMenu(parent))
        return noSuchCommand(path);
    if (request.method == "PATCH") {
        RouterMenuStore::Row updated;
        if (auto error = m_store.set(parent, last, fields(), &updated))
            return fail(*error);
        return {200, QJsonDocument(toJson(updated)).toJson(QJsonDocument::Compact)};
    }
    if (request.method == "DELETE") {
        if (auto error = m_store.remove(parent, last))
            return fail(*error);
        return {204, {}};
    }
    return {400, errorBody(400, QStringLiteral("Bad Request"), QStringLiteral("unsupported method"))};
}

} // namespace corvane::testbed
