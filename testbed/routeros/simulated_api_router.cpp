/*
 * Speaks the RouterOS API over TCP and answers from an in-memory menu store. Each accepted socket
 * gets a Session, which gathers bytes, cuts them into sentences of length-prefixed words, parses
 * these into a Request and writes the answer. Store, credentials, faults and the log of received
 * sentences belong to the router and are shared by its sessions; login state, listens and delayed
 * or silenced tags belong to one connection. A client must log in before other commands, and send
 * the bridge line first if a secret is set. Faults can silence, delay, cut or distort a reply.
 */
#include "testbed/routeros/simulated_api_router.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRandomGenerator>

namespace corvane::testbed {

namespace {

// Writes n in one to five bytes; the leading one bits of the first byte tell how many follow. 5
// becomes 05, 300 (0x12C) becomes 81 2C and 20000 (0x4E20) becomes C0 4E 20. Zero gives a single
// 00, which a reader takes as the end of the sentence.
void putLength(QByteArray &out, quint32 n)
{
    if (n < 0x80) {
        out.append(char(n));
    } else if (n < 0x4000) {
        out.append(char((n >> 8) | 0x80)).append(char(n));
    } else if (n < 0x200000) {
        out.append(char((n >> 16) | 0xC0)).append(char(n >> 8)).append(char(n));
    } else if (n < 0x10000000) {
        out.append(char((n >> 24) | 0xE0)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    } else {
        out.append(char(0xF0)).append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    }
}

void putWord(QByteArray &out, const QByteArray &word)
{
    putLength(out, quint32(word.size()));
    out.append(word);
}

struct Request
{
    QString command;
    QString tag;
    bool hasTag = false;
    RouterMenuStore::Row attributes; // "=name=value"
    QStringList queryWords;          // without their "?"
    QStringList words;               // without the tag
};

Request parse(const QList<QByteArray> &raw)
{
    Request r;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QString word = RouterMenuStore::textFromBytes(raw[i]);
        if (i == 0) {
            r.command = word;
            r.words.append(word);
            continue;
        }
        // The tag stays out of words, so the router's log shows the same sentence whatever tag a
        // client picks.
        if (word.startsWith(QLatin1String(".tag="))) {
            r.tag = word.mid(5);
            r.hasTag = true;
            continue;
        }
        r.words.append(word);
        if (word.startsWith(QLatin1Char('='))) {
            // The search starts at index 1 to skip the leading sign and stops at the next one, so
            // =comment=a=b gives the key comment with the value a=b. A word without a second sign,
            // such as =disabled, becomes a key with a null value.
            const qsizetype eq = word.indexOf(QLatin1Char('='), 1);
            if (eq < 0)
                r.attributes.insert(word.mid(1), QString());
            else
                r.attributes.insert(word.mid(1, eq - 1), word.mid(eq + 1));
        } else if (word.startsWith(QLatin1Char('?'))) {
            r.queryWords.append(word.mid(1));
        }
    }
    return r;
}

} // namespace

// One client connection.
class SimulatedApiRouter::Session : public QObject
{
public:
    Session(SimulatedApiRouter *router, QTcpSocket *socket)
        : QObject(router)
        , m_router(router)
        , m_socket(socket)
    {
        socket->setParent(this);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, &Session::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        connect(&router->m_store, &RouterMenuStore::rowChanged, this, &Session::onRowChanged);
    }

    // Uses deleteLater, not delete, because takePrelude calls this from inside the session's own
    // readyRead handler, which still runs on this object afterwards.
    void drop()
    {
        m_socket->abort();
        deleteLater();
    }

private:
    struct Reply
    {
        QByteArray bytes;
    };

    void onReadyRead()
    {
        m_buffer += m_socket->readAll();
        if (m_preludePending && !takePrelude())
            return;
        // One read may bring half a sentence or several. Each pass starts at the front of m_buffer
        // and removes bytes only after a full sentence, so an early return loses nothing and the
        // next read starts that sentence again.
        for (;;) {
            qsizetype p = 0;
            QList<QByteArray> words;
            bool complete = false;
            while (p < m_buffer.size()) {
                const auto b = quint8(m_buffer[p]);
                int extra = b < 0x80 ? 0 : b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
                if (p + 1 + extra > m_buffer.size())
                    return;
                // The mask strips the marker bits. For 81 2C there is one extra byte, 0x81 & 0x3F
                // is 1, and 1 shifted by 8 plus 0x2C is 300. With four extra bytes the length lies
                // wholly in those, so n starts at 0.
                quint32 n = extra == 4 ? 0 : (b & (0xFF >> (extra + 1)));
                for (int k = 1; k <= extra; ++k)
                    n = (n << 8) | quint8(m_buffer[p + k]);
                p += 1 + extra;
                if (n == 0) {
                    complete = true;
                    break;
                }
                if (m_buffer.size() - p < qsizetype(n))
                    return;
                words.append(m_buffer.mid(p, n));
                p += n;
            }
            if (!complete)
                return;
            m_buffer.remove(0, p);
            if (!words.isEmpty())
                handle(parse(words));
            // handle may have closed the connection, as /quit does; sentences still in the buffer
            // then go unanswered.
            if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
                return;
        }
    }

    QByteArray sentence(const QString &type, const RouterMenuStore::Row &attributes, const Request &r,
                        bool withTag = true) const
    {
        QByteArray out;
        putWord(out, type.toUtf8());
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
            putWord(out, RouterMenuStore::bytesFromText(QLatin1Char('=') + it.key() + QLatin1Char('=') + it.value()));
        if (withTag && r.hasTag)
            putWord(out, (QStringLiteral(".tag=") + r.tag).toUtf8());
        out.append('\0');
        return out;
    }

    QByteArray trap(const QString &message, const Request &r, bool withTag = true) const
    {
        return sentence(QStringLiteral("!trap"), {{QStringLiteral("message"), message}}, r, withTag) +
               sentence(QStringLiteral("!done"), {}, r, withTag);
    }

    std::optional<ApiFault> takeFault(const Request &r)
    {
        const bool handshake = r.command == QLatin1String("/login") || r.command == QLatin1String("/cancel");
        for (qsizetype i = 0; i < m_router->m_faults.size(); ++i) {
            ApiFault &f = m_router->m_faults[i];
            // A fault without a command never hits /login or /cancel.
            if (f.command.isEmpty() ? handshake : f.command != r.command)
                continue;
            // The first match in list order wins, and it is copied because removeAt invalidates f.
            // A positive count is used up hit by hit, so a fault with count 2 strikes twice; a
            // count of 0 or less never runs out.
            const ApiFault taken = f;
            if (f.count > 0 && --f.count == 0)
                m_router->m_faults.removeAt(i);
            return taken;
        }
        return std::nullopt;
    }

    void handle(const Request &r)
    {
        // Logged ahead of the checks, so sentences that arrive before login or on a hung
        // connection are recorded too.
        m_router->m_received.append(r.words);
        if (m_hung)
            return;
        if (r.command == QLatin1String("/login")) {
            if (const auto fault = takeFault(r); fault && fault->kind == ApiFault::Kind::Silence)
                return;
            login(r);
            return;
        }
        if (!m_loggedIn) {
            m_socket->write(trap(QStringLiteral("not logged in"), r));
            return;
        }
        // Comes before takeFault, so no fault is drawn for /cancel and it can still end a silenced
        // or delayed command.
        if (r.command == QLatin1String("/cancel")) {
            cancel(r);
            return;
        }
        if (r.command == QLatin1String("/quit")) {
            fatal(QStringLiteral("session terminated on request"));
            return;
        }
        const std::optional<ApiFault> fault = takeFault(r);
        bool tagged = true;
        if (fault) {
            switch (fault->kind) {
            case ApiFault::Kind::Silence: m_silenced.insert(r.tag); return;
            case ApiFault::Kind::Fatal: fatal(fault->message); return;
            // The explicit size keeps the zero bytes, at which a plain C string would end.
            // putLength never produces 0xF8 as a first byte.
            case ApiFault::Kind::BadLengthByte: m_socket->write(QByteArray("\xF8\x00\x00\x00\x01x", 6)); return;
            case ApiFault::Kind::Trap: m_socket->write(trap(fault->message, r)); return;
            case ApiFault::Kind::Hang: m_hung = true; return;
            case ApiFault::Kind::Flood: flood(r); return;
            case ApiFault::Kind::Untagged: tagged = false; break;
            default: break;
            }
        }
        // CloseMidReply and Delay act on the finished reply, so the store has already changed by
        // then: an add can take effect although its client never sees the !done.
        const QByteArray reply = answer(r, tagged);
        if (reply.isEmpty())
            return;
        if (fault && fault->kind == ApiFault::Kind::CloseMidReply) {
            m_socket->write(reply.left(std::max<qsizetype>(1, reply.size() / 2)));
            m_socket->flush();
            m_socket->disconnectFromHost();
            return;
        }
        if (fault && fault->kind == ApiFault::Kind::Delay) {
            // The timer is the handle on the pending reply: /cancel finds it by tag and deletes
            // it. As a child of the session it also goes when the session does, so the lambda
            // cannot run after m_socket is gone.
            auto *timer = new QTimer(this);
            timer->setSingleShot(true);
            m_delayed.insert(r.tag, timer);
            connect(timer, &QTimer::timeout, this, [this, reply, tag = r.tag, timer] {
                m_delayed.remove(tag);
                timer->deleteLater();
                m_socket->write(reply);
            });
            timer->start(fault->delayMs);
            return;
        }
        m_socket->write(reply);
    }

    // Rows for the request, a batch on every turn of the event loop, until the connection closes.
    void flood(const Request &r)
    {
        QByteArray batch;
        // Ids run from *1 to *1f4 in hex. The batch is built once and sent again and again, with
        // no !done at any point.
        for (int i = 0; i < 500; ++i)
            batch += sentence(QStringLiteral("!re"),
                              {{QStringLiteral(".id"), QStringLiteral("*%1").arg(i + 1, 0, 16)},
                               {QStringLiteral("username"), QStringLiteral("flood-%1").arg(i)},
                               {QStringLiteral("customer"), QStringLiteral("admin")}},
                              r);
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, batch, timer] {
            if (m_socket->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            // Only as fast as the peer reads, so the router's own memory stays small.
            if (m_socket->bytesToWrite() < 4 * batch.size())
                m_socket->write(batch);
        });
        timer->start(0);
    }

    // "!fatal" and its reason as a bare word, untagged, then the connection closes.
    void fatal(const QString &reason)
    {
        QByteArray out;
        putWord(out, "!fatal");
        putWord(out, reason.toUtf8());
        out.append('\0');
        m_socket->write(out);
        m_socket->flush();
        m_socket->disconnectFromHost();
    }

    void login(const Request &r)
    {
        const QString name = r.attributes.value(QStringLiteral("name"));
        // In challenge mode a login takes two requests. The first, without response, gets 16
        // random bytes as 32 hex digits in ret; the session keeps them to check the second.
        if (m_router->m_challenge && !r.attributes.contains(QStringLiteral("response"))) {
            QByteArray challenge(16, '\0');
            for (char &c : challenge)
                c = char(QRandomGenerator::global()->bounded(256));
            m_challenge = challenge;
            m_socket->write(sentence(QStringLiteral("!done"),
                                     {{QStringLiteral("ret"), QString::fromLatin1(challenge.toHex())}}, r));
            return;
        }
        bool ok = name == m_router->m_user;
        if (m_router->m_challenge) {
            // The hash covers a zero byte, the password and the raw challenge bytes, not their hex
            // form. The expected response is 00 followed by the 32 hex digits of the MD5.
            QByteArray material(1, '\0');
            material += m_router->m_password.toUtf8() + m_challenge;
            ok = ok && r.attributes.value(QStringLiteral("response")) ==
                           QStringLiteral("00") +
                               QString::fromLatin1(QCryptographicHash::hash(material, QCryptographicHash::Md5).toHex());
        } else {
            ok = ok && r.attributes.value(QStringLiteral("password")) == m_router->m_password;
        }
        if (!ok) {
            m_socket->write(trap(QStringLiteral("invalid user name or password (6)"), r));
            return;
        }
        m_loggedIn = true;
        m_socket->write(sentence(QStringLiteral("!done"), {}, r));
    }

    void cancel(const Request &r)
    {
        // The attribute tag names the command to stop, while r.tag is the /cancel's own. The
        // second Request exists so that sentence() can address the stopped command. A target that
        // is not pending yields just the !done of the /cancel.
        const QString target = r.attributes.value(QStringLiteral("tag"));
        Request cancelled;
        cancelled.tag = target;
        cancelled.hasTag = true;
        // RouterOS's order: the cancelled command's "!trap" (category 2,
        // "interrupted"), the /cancel's "!done", then the cancelled command's "!done".
        bool running = m_listens.remove(target) || m_silenced.remove(target);
        if (QTimer *timer = running ? nullptr : m_delayed.take(target)) {
            timer->deleteLater();
            running = true;
        }
        QByteArray out;
        if (running)
            out += sentence(QStringLiteral("!trap"),
                            {{QStringLiteral("category"), QStringLiteral("2")},
                             {QStringLiteral("message"), QStringLiteral("interrupted")}},
                            cancelled);
        out += sentence(QStringLiteral("!done"), {}, r);
        if (running)
            out += sentence(QStringLiteral("!done"), {}, cancelled);
        m_socket->write(out);
    }

    QByteArray answer(const Request &r, bool tagged)
    {
        RouterMenuStore &store = m_router->m_store;
        const qsizetype slash = r.command.lastIndexOf(QLatin1Char('/'));
        const QString menu = r.command.left(slash);
        const QString verb = r.command.mid(slash + 1);
        if (!store.hasMenu(menu) && !store.hasMenu(r.command))
            return trap(QStringLiteral("no such command prefix"), r, tagged);
        if (verb == QLatin1String("print") || verb == QLatin1String("getall")) {
            QStringList properties;
            if (r.attributes.contains(QStringLiteral(".proplist")))
                properties =
                    r.attributes.value(QStringLiteral(".proplist")).split(QLatin1Char(','), Qt::SkipEmptyParts);
            const auto rows = store.printWhere(menu, properties, r.queryWords);
            QByteArray out;
            out.reserve(rows.size() * 256);
            for (const auto &row : rows)
                out += sentence(QStringLiteral("!re"), row, r, tagged);
            if (rows.isEmpty() && m_router->m_emptyReplies)
                out += sentence(QStringLiteral("!empty"), {}, r, tagged);
            out += sentence(QStringLiteral("!done"), {}, r, tagged);
            return out;
        }
        if (verb == QLatin1String("listen")) {
            m_listens.insert(r.tag, menu);
            return {};
        }
        RouterMenuStore::Row fields = r.attributes;
        if (verb == QLatin1String("add")) {
            QString id;
            if (auto error = store.add(menu, fields, &id))
                return trap(error->detail.isEmpty() ? error->message : error->detail, r, tagged);
            return sentence(QStringLiteral("!done"), {{QStringLiteral("ret"), id}}, r, tagged);
        }
        if (verb == QLatin1String("set")) {
            // take() removes .id from the copy, so the store gets it as the row's address and not
            // as a field to write.
            const QString id = fields.take(QStringLiteral(".id"));
            if (auto error = store.set(menu, id, fields))
                return trap(error->detail.isEmpty() ? error->message : error->detail, r, tagged);
            return sentence(QStringLiteral("!done"), {}, r, tagged);
        }
        if (verb == QLatin1String("remove")) {
            if (auto error = store.remove(menu, fields.value(QStringLiteral(".id"))))
                return trap(error->detail.isEmpty() ? error->message : error->detail, r, tagged);
            return sentence(QStringLiteral("!done"), {}, r, tagged);
        }
        QList<RouterMenuStore::Row> rows;
        if (auto error = store.command(r.command, fields, &rows))
            return trap(error->detail.isEmpty() ? error->message : error->detail, r, tagged);
        QByteArray out;
        for (const auto &row : rows)
            out += sentence(QStringLiteral("!re"), row, r, tagged);
        return out + sentence(QStringLiteral("!done"), {}, r, tagged);
    }

    // The store is shared, so a change made through one connection reaches each session that
    // listens on exactly this path. The full row is sent once per listening tag; property lists
    // and queries of the listen request are not applied.
    void onRowChanged(const QString &path, const RouterMenuStore::Row &row)
    {
        for (auto it = m_listens.begin(); it != m_listens.end(); ++it) {
            if (it.value() != path)
                continue;
            Request r;
            r.tag = it.key();
            r.hasTag = true;
            m_socket->write(sentence(QStringLiteral("!re"), row, r));
        }
    }

    // Has to stay declared before m_preludePending, whose initialiser reads through it.
    SimulatedApiRouter *m_router;
    // With a bridge secret set, a connection opens with the loopback
    // bridge's line "CVBRIDGE/1 <secret>" CR LF, as if the bridge sat in front.
    bool takePrelude()
    {
        // Returning false means wait for more bytes or, after drop(), give up. More than 256 bytes
        // without a line end close the connection. Bytes after the CR LF stay in m_buffer, since
        // the first sentence may arrive in the same read.
        const qsizetype end = m_buffer.indexOf("\r\n");
        if (end < 0) {
            if (m_buffer.size() > 256)
                drop();
            return false;
        }
        if (m_buffer.first(end) != "CVBRIDGE/1 " + m_router->m_bridgeSecret.toUtf8()) {
            drop();
            return false;
        }
        m_buffer.remove(0, end + 2);
        m_preludePending = false;
        return true;
    }

    QTcpSocket *m_socket;
    QByteArray m_buffer;
    bool m_preludePending = !m_router->m_bridgeSecret.isEmpty();
    QByteArray m_challenge;
    bool m_loggedIn = false;
    bool m_hung = false;
    QHash<QString, QString> m_listens; // tag -> menu
    QHash<QString, QTimer *> m_delayed;
    QSet<QString> m_silenced;
};

SimulatedApiRouter::SimulatedApiRouter(QObject *parent)
    : QObject(parent)
    , m_store(true)
{
    connect(&m_server, &QTcpServer::newConnection, this, &SimulatedApiRouter::onNewConnection);
}

SimulatedApiRouter::~SimulatedApiRouter() = default;

// Port 0 lets the system choose a free port, which port() then reports. The result is false if the
// server could not listen.
bool SimulatedApiRouter::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

quint16 SimulatedApiRouter::port() const
{
    return m_server.serverPort();
}

void SimulatedApiRouter::setVersion(const QString &version)
{
    m_store.setVersion(version);
    const QStringList parts = version.split(QLatin1Char('.'));
    // Compared as numbers, so 7.9 stays below 7.18: 7.18.2 turns the !empty replies on, 7.9 and
    // 6.49 do not. A missing or non-numeric part counts as 0.
    const int major = parts.value(0).toInt(), minor = parts.value(1).toInt();
    m_emptyReplies = major > 7 || (major == 7 && minor >= 18);
}

void SimulatedApiRouter::setCredentials(const QString &user, const QString &password)
{
    m_user = user;
    m_password = password;
}

void SimulatedApiRouter::onNewConnection()
{
    // Drains the queue, as several connections may be waiting. The list holds guarded pointers
    // that turn null when a session is deleted, so openConnections() can count the live ones while
    // m_connectionCount keeps the total.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connectionCount;
        m_sessions.append(new Session(this, socket));
    }
}

int SimulatedApiRouter::openConnections() const
{
    return int(
        std::count_if(m_sessions.begin(), m_sessions.end(), [](const QPointer<QObject> &s) { return !s.isNull(); }));
}

void SimulatedApiRouter::dropConnections()
{
    for (const QPointer<QObject> &s : std::as_const(m_sessions)) {
        // The entries are typed as QObject; the cast holds because onNewConnection fills the list
        // with sessions. Clearing it afterwards makes openConnections() return 0 at once, before
        // the deferred deletions have run.
        if (s)
            static_cast<Session *>(s.data())->drop();
    }
    m_sessions.clear();
}

} // namespace corvane::testbed
