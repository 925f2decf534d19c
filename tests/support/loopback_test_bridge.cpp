/*
 * Listens on the loopback interface, checks that a connection opens with the bridge's random
 * secret, strips the secret and relays the rest to the target host. Each connection gets a pipe
 * that buffers the client's bytes until the check accepts or rejects them, then copies in both
 * directions. The secret comes as a first line or as an HTTP header, depending on the bridge's
 * form. Pipes write their counts and the heads they saw into the bridge, so they must not outlive
 * it.
 */
#include "support/loopback_test_bridge.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpSocket>

namespace corvane::test {

namespace {

// Writes a word behind its length: one byte below 0x80, otherwise two with the top bit set. 200
// bytes give 0x80 0xC8. Words must stay under 0x4000 bytes, as the two-byte form has 14 bits for
// the length.
void putWord(QByteArray &out, const QByteArray &word)
{
    const quint32 n = quint32(word.size());
    if (n < 0x80)
        out.append(char(n));
    else
        out.append(char((n >> 8) | 0x80)).append(char(n));
    out.append(word);
}

} // namespace

class LoopbackTestBridge::Pipe : public QObject
{
public:
    Pipe(LoopbackTestBridge *bridge, QTcpSocket *local)
        : QObject(bridge)
        , m_bridge(bridge)
        , m_local(local)
    {
        ++m_bridge->m_openPipes;
        // The pipe takes the socket over from the server, so both go together.
        local->setParent(this);
        connect(local, &QTcpSocket::readyRead, this, &Pipe::onLocal);
        connect(local, &QTcpSocket::disconnected, this, &Pipe::closeBoth);
    }
    ~Pipe() override { --m_bridge->m_openPipes; }

private:
    void onLocal()
    {
        const QByteArray chunk = m_local->readAll();
        if (m_remote) {
            m_remote->write(chunk);
            return;
        }
        m_buffer += chunk;
        // An empty result means two things: rejected if m_failed is set, otherwise more bytes are
        // needed. That is why m_failed is tested first.
        std::optional<QByteArray> remainder = m_bridge->m_form == Form::Api ? checkApi() : checkHttp();
        if (m_failed) {
            ++m_bridge->m_rejected;
            closeBoth();
            return;
        }
        if (!remainder)
            return;
        // Counts a matching secret, so a connection that is then refused is included.
        ++m_bridge->m_accepted;
        if (!m_bridge->m_refusalCode.isEmpty()) {
            refuse();
            return;
        }
        m_remote = new QTcpSocket(this);
        m_remote->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_local->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(m_remote, &QTcpSocket::readyRead, this, [this] { m_local->write(m_remote->readAll()); });
        connect(m_remote, &QTcpSocket::disconnected, this, &Pipe::remoteEnded);
        // A connection attempt that fails reports only an error, never a disconnect, so both
        // signals are needed.
        connect(m_remote, &QTcpSocket::errorOccurred, this, &Pipe::remoteEnded);
        m_remote->connectToHost(m_bridge->m_targetHost, m_bridge->m_targetPort);
        m_remote->write(*remainder); // buffered until connected
    }

    std::optional<QByteArray> checkApi()
    {
        const qsizetype cr = m_buffer.indexOf('\r');
        if (cr < 0) {
            // A CR may stand at index 96 at the latest; 97 bytes without one rule that out. The
            // expected line has its CR at 75: 11 characters of prefix and 64 of secret.
            m_failed = m_buffer.size() >= 97;
            return std::nullopt;
        }
        if (cr > 96) {
            m_failed = true;
            return std::nullopt;
        }
        // The CR came last in this chunk; the LF has to arrive before the line can be judged.
        if (cr == m_buffer.size() - 1)
            return std::nullopt;
        if (m_buffer[cr + 1] != '\n' || m_buffer.left(cr) != "CVBRIDGE/1 " + m_bridge->m_secret.toUtf8()) {
            m_failed = true;
            return std::nullopt;
        }
        return m_buffer.mid(cr + 2);
    }

    std::optional<QByteArray> checkHttp()
    {
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0 || end > 16384) {
            // Covers both cases: an end beyond the limit implies a buffer beyond it, while a short
            // buffer without an end just waits.
            m_failed = m_buffer.size() > 16384;
            return std::nullopt;
        }
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        if (!lines.value(0).contains(" HTTP/1.")) {
            m_failed = true;
            return std::nullopt;
        }
        QByteArray head = lines.value(0).trimmed() + "\r\n";
        int secrets = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Header names are matched in any case; the matching line is left out of the head
            // passed on.
            if (colon > 0 && line.left(colon).toLower() == "x-cv-bridge-secret") {
                if (line.mid(colon + 1).trimmed() != m_bridge->m_secret.toUtf8()) {
                    m_failed = true;
                    return std::nullopt;
                }
                ++secrets;
                continue;
            }
            head += line + "\r\n";
        }
        // Rejects a request without the secret header and one that repeats it.
        if (secrets != 1) {
            m_failed = true;
            return std::nullopt;
        }
        // Recorded without the secret and the closing blank line.
        m_bridge->m_heads.append(head);
        return head + "\r\n" + m_buffer.mid(end + 4);
    }

    void refuse()
    {
        QByteArray reply;
        if (m_bridge->m_form == Form::Api) {
            putWord(reply, "!fatal");
            putWord(reply, "=message=" + m_bridge->m_refusalMessage.toUtf8());
            putWord(reply, "=code=" + m_bridge->m_refusalCode.toUtf8());
            // A zero length byte, the empty word, ends the reply.
            reply.append('\0');
        } else {
            const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("message"), m_bridge->m_refusalMessage},
                                                              {QStringLiteral("code"), m_bridge->m_refusalCode}})
                                        .toJson(QJsonDocument::Compact);
            reply = "HTTP/1.1 502 Bad Gateway\r\nContent-Type: application/json; charset=utf-8\r\n"
                    "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body;
        }
        m_local->write(reply);
        m_local->flush();
        // Closes only after the pending bytes are written; the disconnected signal then leads to
        // closeBoth().
        m_local->disconnectFromHost();
    }

    // The router's last bytes still reach the client before its side closes.
    void remoteEnded()
    {
        if (m_closed)
            return;
        m_local->write(m_remote->readAll());
        m_local->flush();
        m_local->disconnectFromHost();
        m_remote->abort();
    }

    void closeBoth()
    {
        if (m_closed)
            return;
        // Set before the aborts, because they can emit disconnected and lead back here or into
        // remoteEnded().
        m_closed = true;
        if (m_remote)
            m_remote->abort();
        m_local->abort();
        // Deferred, since this can run inside a signal of one of the pipe's own sockets, with
        // callers that still use its members.
        deleteLater();
    }

    LoopbackTestBridge *m_bridge;
    QTcpSocket *m_local;
    // Null until the check has passed; once set, onLocal() forwards without looking at the bytes.
    QTcpSocket *m_remote = nullptr;
    QByteArray m_buffer;
    bool m_failed = false;
    bool m_closed = false;
};

LoopbackTestBridge::LoopbackTestBridge(Form form, QString targetHost, quint16 targetPort, QObject *parent)
    : QObject(parent)
    , m_form(form)
    , m_targetHost(std::move(targetHost))
    , m_targetPort(targetPort)
    , m_secret(randomSecret())
{
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackTestBridge::onNewConnection);
}

LoopbackTestBridge::~LoopbackTestBridge()
{
    // A pipe's destructor counts m_openPipes down, so the pipes have to go while the bridge's
    // members still exist, before QObject would delete its children.
    qDeleteAll(findChildren<Pipe *>(Qt::FindDirectChildrenOnly));
}

bool LoopbackTestBridge::listen()
{
    // Port 0 lets the system pick a free port, so parallel tests do not collide.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void LoopbackTestBridge::setRefusal(const QString &code, const QString &message)
{
    // An empty code means no refusal, whatever the message. It is read when a connection passes
    // the check, so pipes already relaying are not affected.
    m_refusalCode = code;
    m_refusalMessage = message;
}

void LoopbackTestBridge::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection())
        new Pipe(this, socket);
}

QString LoopbackTestBridge::randomSecret()
{
    // 32 random bytes become 64 hex digits, which hold no space or line break that could upset the
    // first line or the header.
    QByteArray bytes(32, '\0');
    for (char &c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(bytes.toHex());
}

} // namespace corvane::test
