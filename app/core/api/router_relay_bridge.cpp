/*
 * Carries a local client's API or HTTP connection from a loopback port through a TLS socket to a
 * relay, which opens the way to a router's port. Sockets live on the bridge's own thread;
 * credentials, prelude timers and diagnostics stay with the facade, and the two sides meet through
 * queued calls that name a connection by its id. A connection goes through a fixed order: prelude
 * with the secret, credential, TLS and request, the relay's 200, then forwarding both ways. Once
 * the secret is proven, a failure to open is answered in the client's own protocol; before that
 * the connection is just closed.
 */
#include "core/api/router_relay_bridge.h"

#include "core/api/router_relay_capability_cache.h"
#include "core/clock.h"
#include "core/detached_task.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace corvane {

namespace {

const QString relayCategory = QStringLiteral("router-relay");
// A secret from newRouterRelayLoopbackSecret has 64 characters; with the 11 of "CVBRIDGE/1 " the
// line is 75 long and fits.
constexpr qsizetype maxApiPreludeLine = 96;
constexpr qsizetype maxHttpHead = 16384;
// Bounds an unfinished chunk-size or trailer line that is held over between two reads.
constexpr qsizetype maxChunkLine = 4096;

QString invalidPreludeMessage()
{
    return QStringLiteral("ترويسة Relay المحلية غير صالحة.");
}
QString invalidSecretMessage()
{
    return QStringLiteral("صلاحية Relay المحلية غير صالحة.");
}
QString headTooLongMessage()
{
    return QStringLiteral("تجاوز اتصال Relay المحلي حد الترويسة.");
}
QString invalidRequestMessage()
{
    return QStringLiteral("طلب Relay المحلي غير صالح.");
}

// Compares without an early exit, so the time taken does not tell how much of
// a guess was right.
bool sameSecret(const QByteArray &given, const QByteArray &expected)
{
    return given.size() == expected.size() && CRYPTO_memcmp(given.constData(), expected.constData(), given.size()) == 0;
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end count as an error too. The decoder works when
    // its result is converted to QString, so hasError means something only after the next line.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QByteArray apiWord(const QByteArray &word)
{
    // The messages are far below 16384 bytes: one length byte below 128, two from there on.
    const qsizetype n = qMin<qsizetype>(word.size(), 0x3FFF);
    QByteArray out;
    if (n < 0x80) {
        out.append(static_cast<char>(n));
    } else {
        // The high bit marks the two-byte form: a word of 200 bytes (0xC8) is preceded by 0x80
        // 0xC8.
        out.append(static_cast<char>((n >> 8) | 0x80));
        out.append(static_cast<char>(n & 0xFF));
    }
    out.append(word.left(n));
    return out;
}

// A JSON string literal, quotes included.
QByteArray jsonString(const QString &text)
{
    // Qt does the escaping inside a one-element array, ["text"]; cutting the last and the first
    // byte leaves the quoted string.
    return QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).chopped(1).mid(1);
}

QString errorTypeName(std::exception_ptr error)
{
    // An exception_ptr shows its type only when rethrown. The first clause that matches wins, so
    // the broad ones stay at the end, where they cannot take a more specific error's name.
    try {
        std::rethrow_exception(error);
    } catch (const StateError &) {
        return QStringLiteral("StateError");
    } catch (const ArgumentError &) {
        return QStringLiteral("ArgumentError");
    } catch (const CloudException &) {
        return QStringLiteral("CloudException");
    } catch (const RouterOsException &) {
        return QStringLiteral("RouterOsException");
    } catch (const CorvaneError &) {
        return QStringLiteral("CorvaneError");
    } catch (const std::exception &) {
        return QStringLiteral("Exception");
    } catch (...) {
        return QStringLiteral("Unknown");
    }
}

bool validAt(const QSslCertificate &certificate, const QDateTime &now)
{
    return now >= certificate.effectiveDate() && now <= certificate.expiryDate();
}

// Whether every certificate of the chain is valid at the program's time.
bool chainValidAtProgramTime(const QList<QSslCertificate> &chain, const Clock &clock)
{
    const QDateTime now = clock.now().toDateTime().toUTC();
    // all_of holds for an empty list, so a chain without certificates has to be refused
    // separately.
    return !chain.isEmpty() &&
           std::all_of(chain.begin(), chain.end(), [&now](const QSslCertificate &c) { return validAt(c, now); });
}

// Whether the relay's certificates fail only on time, and are valid at the
// program's time: this computer's clock may run hours behind a certificate
// issued minutes ago (or ahead of one about to be replaced). Every other
// check stands. (An error may name no certificate: one of this computer's
// own authorities.)
bool validAtProgramTime(const QList<QSslError> &errors, const QList<QSslCertificate> &chain, const Clock *clock)
{
    if (!clock || errors.isEmpty())
        return false;
    const QDateTime now = clock->now().toDateTime().toUTC();
    for (const QSslError &error : errors) {
        // One error of another kind refuses the whole list, since the caller ignores either all of
        // the reported errors or none.
        if (error.error() != QSslError::CertificateNotYetValid && error.error() != QSslError::CertificateExpired)
            return false;
        if (!error.certificate().isNull() && !validAt(error.certificate(), now))
            return false;
    }
    return chainValidAtProgramTime(chain, *clock);
}

QString socketErrorTypeName(QAbstractSocket::SocketError error)
{
    // The names go to the diagnostics, but onRelayError also compares the result with
    // "HandshakeException" to choose the TLS message. Renaming that one here changes what the user
    // is told.
    switch (error) {
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError: return QStringLiteral("HandshakeException");
    case QAbstractSocket::SocketTimeoutError: return QStringLiteral("TimeoutException");
    default: return QStringLiteral("SocketException");
    }
}

} // namespace

std::optional<QByteArray> validatedRouterRelayLocalPrelude(const QByteArray &buffered, bool apiTransport,
                                                           const QString &secret)
{
    // Three outcomes: nullopt asks for more bytes, an exception refuses the connection, and a
    // value holds the bytes that may go on, without the secret. The function keeps no state, so
    // the caller passes everything since the start of the prelude each time. An empty value still
    // means acceptance: the API client may have sent nothing after its line.
    if (apiTransport) {
        const qsizetype cr = buffered.indexOf('\r');
        if (cr < 0) {
            // Without a CR, 96 bytes may still become a valid line; the 97th refuses it, so a
            // client cannot make the buffer grow without end.
            if (buffered.size() <= maxApiPreludeLine)
                return std::nullopt;
            throw StateError(invalidPreludeMessage());
        }
        if (cr > maxApiPreludeLine)
            throw StateError(invalidPreludeMessage());
        // The CR is the last byte so far, and its LF may come with the next read.
        if (cr == buffered.size() - 1)
            return std::nullopt;
        if (buffered.at(cr + 1) != '\n' || !sameSecret(buffered.left(cr), "CVBRIDGE/1 " + secret.toUtf8()))
            throw StateError(invalidSecretMessage());
        // Skips the CR and LF; the API client's own bytes start right after them.
        return buffered.mid(cr + 2);
    }

    const qsizetype end = buffered.indexOf("\r\n\r\n");
    // The size is checked while the head is unfinished and again once its end is found, because
    // one large read can bring an overlong head complete with its blank line.
    if (end < 0) {
        if (buffered.size() <= maxHttpHead)
            return std::nullopt;
        throw StateError(headTooLongMessage());
    }
    if (end > maxHttpHead)
        throw StateError(headTooLongMessage());
    // The head is taken apart as text and turned back into UTF-8 below. Bytes that do not decode
    // would come out changed, so they are refused.
    const auto head = strictUtf8(buffered.left(end));
    if (!head)
        throw StateError(invalidRequestMessage());
    const QStringList lines = head->split(QStringLiteral("\r\n"));
    if (!lines.first().contains(QLatin1String(" HTTP/1.")))
        throw StateError(invalidRequestMessage());
    const QByteArray expected = secret.toUtf8();
    QStringList kept{lines.first()};
    int secretHeaders = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon >= 1 && line.left(colon).toLower() == QLatin1String("x-cv-bridge-secret")) {
            if (!sameSecret(line.mid(colon + 1).trimmed().toUtf8(), expected))
                throw StateError(invalidSecretMessage());
            ++secretHeaders;
            // Leaving the line out of kept is what stops the secret from travelling on to the
            // relay and the router.
            continue;
        }
        kept.append(line);
    }
    // Exactly one: a head without the header is refused, and so is one that repeats it, even with
    // the right value both times.
    if (secretHeaders != 1)
        throw StateError(invalidSecretMessage());
    // Only the head is rebuilt. What follows the blank line is copied as bytes, since a body need
    // not be text.
    return kept.join(QStringLiteral("\r\n")).toUtf8() + "\r\n\r\n" + buffered.mid(end + 4);
}

QByteArray routerRelayApiFailureReply(const QString &message, const QString &code)
{
    // One API sentence of three words, closed by a zero-length word, the single 0 byte. "!fatal",
    // for instance, goes out as the length 6 and its six letters.
    return apiWord("!fatal") + apiWord("=message=" + message.toUtf8()) + apiWord("=code=" + code.toUtf8()) +
           QByteArray(1, '\0');
}

QByteArray routerRelayHttpFailureReply(const QString &message, const QString &code)
{
    // Written by hand so that "message" comes before "code".
    const QByteArray body = "{\"message\":" + jsonString(message) + ",\"code\":" + jsonString(code) + '}';
    return "HTTP/1.1 502 Bad Gateway\r\n"
           "Content-Type: application/json; charset=utf-8\r\n"
           "Cache-Control: no-store\r\n"
           "Connection: close\r\n"
           "Content-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QString newRouterRelayLoopbackSecret()
{
    unsigned char bytes[32];
    // A failed generator throws instead of letting unfilled bytes become the secret. The 32 bytes
    // end as 64 hex digits, which fit a prelude line or a header value without escaping.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw StateError(QStringLiteral("تعذر إنشاء سر Relay المحلي."));
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex();
    // Wipes the raw bytes from the stack; a plain memset just before the return could be optimised
    // away.
    OPENSSL_cleanse(bytes, sizeof bytes);
    return QString::fromLatin1(hex);
}

// ---------------------------------------------------------------------------
// Requests on a kept-alive loopback connection

void LoopbackHttpRequestStream::startBody(const QByteArray &head)
{
    // Decides how the bytes after a head are counted, so that feed knows where the next head
    // starts. Chunked wins over a length, a positive length is counted down in m_left, and with
    // neither, or with a length of 0, the next byte belongs to a new head.
    bool chunked = false;
    std::optional<qint64> length;
    for (const QByteArray &rawLine : head.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed().toLower();
        if (name == "transfer-encoding") {
            // The last coding decides: "gzip, chunked" is sent in chunks, while "chunked, gzip"
            // does not count as such here.
            chunked = value.split(',').last().trimmed() == "chunked";
        } else if (name == "content-length") {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            // A repeated length has to agree with the first: 5 and 5 pass, 5 and 6 throw, as do a
            // negative number and text that is no number. Two lengths would leave the end of the
            // body open to two readings.
            if (!ok || n < 0 || (length && *length != n))
                throw StateError(invalidRequestMessage());
            length = n;
        }
    }
    if (chunked) {
        m_phase = Phase::chunkSize;
    } else if (length && *length > 0) {
        m_phase = Phase::body;
        m_left = *length;
    } else {
        m_phase = Phase::head;
    }
}

QByteArray LoopbackHttpRequestStream::feed(const QByteArray &bytes)
{
    QByteArray data;
    // Takes bytes cut at any point and returns those that may go on. Counted data passes straight
    // through, while an unfinished head or line is kept in m_pending and put in front of the next
    // call's bytes. An exception means the stream can no longer be followed, and the callers end
    // the connection.
    if (m_pending.isEmpty()) {
        data = bytes;
    } else {
        // The exchange empties m_pending, so the phases below can fill it again with whatever is
        // still unfinished.
        data = std::exchange(m_pending, {});
        data += bytes;
    }
    QByteArray out;
    qsizetype pos = 0;
    auto takeCounted = [&] {
        // The smaller of what is owed and what is here: with m_left at 10 and 4 bytes left in
        // data, 4 are passed on and m_left becomes 6. The result never exceeds the data's size, so
        // the narrowing cast loses nothing.
        const qsizetype take = static_cast<qsizetype>(qMin<qint64>(m_left, data.size() - pos));
        out += QByteArrayView(data).sliced(pos, take);
        pos += take;
        m_left -= take;
    };
    auto takeLine = [&](QByteArray &line) {
        const qsizetype nl = data.indexOf("\r\n", pos);
        if (nl < 0) {
            // The rest is held back unsent and the position moved to the end; the caller returns
            // at once and reads the line anew when more bytes come.
            m_pending = data.mid(pos);
            if (m_pending.size() > maxChunkLine)
                throw StateError(invalidRequestMessage());
            pos = data.size();
            return false;
        }
        line = data.mid(pos, nl - pos);
        // The line goes on as it came, with its CRLF; the caller gets it without, for reading.
        out += line + "\r\n";
        pos = nl + 2;
        return true;
    };

    while (pos < data.size()) {
        switch (m_phase) {
        case Phase::head: {
            const QByteArray rest = data.mid(pos);
            // Each head on a kept-alive connection passes this check, so every request has to show
            // the secret and loses the header, not just the first.
            const auto rewritten = validatedRouterRelayLocalPrelude(rest, false, m_secret);
            if (!rewritten) {
                m_pending = rest;
                return out;
            }
            // The result also carries body bytes that came along with the head. They are cut off
            // here and go through the phases below, or the end of the body would be missed.
            const QByteArray newHead = rewritten->left(rewritten->indexOf("\r\n\r\n") + 4);
            out += newHead;
            ++m_heads;
            // Moves by the length of the head as received, not as rewritten: with a 64-character
            // secret, the line "X-Cv-Bridge-Secret: ..." alone makes a difference of 86 bytes.
            pos += rest.indexOf("\r\n\r\n") + 4;
            startBody(newHead);
            break;
        }
        case Phase::body:
            takeCounted();
            if (m_left == 0)
                m_phase = Phase::head;
            break;
        case Phase::chunkSize: {
            QByteArray line;
            if (!takeLine(line))
                return out;
            bool ok = false;
            const qsizetype extension = line.indexOf(';');
            // The size is hexadecimal and ends at an optional extension: "1a;x=1" stands for 26
            // bytes. An empty line is no number and throws.
            const qint64 size = (extension < 0 ? line : line.left(extension)).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0)
                throw StateError(invalidRequestMessage());
            m_left = size;
            // A chunk of size 0 has no data and no closing CRLF of its own; trailer lines up to an
            // empty one follow it.
            m_phase = size == 0 ? Phase::trailer : Phase::chunkData;
            break;
        }
        case Phase::chunkData:
            takeCounted();
            if (m_left == 0) {
                m_phase = Phase::chunkDataEnd;
                // The CRLF behind a chunk's data is counted as two more bytes, so it may arrive
                // split over two reads.
                m_left = 2;
            }
            break;
        case Phase::chunkDataEnd:
            takeCounted();
            if (m_left == 0)
                m_phase = Phase::chunkSize;
            break;
        case Phase::trailer: {
            QByteArray line;
            if (!takeLine(line))
                return out;
            // The empty line ends the request, and the next byte starts another head.
            if (line.isEmpty())
                m_phase = Phase::head;
            break;
        }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// One loopback connection

// How opening a bridge failed after its prelude, before the relay answered.
enum class RelayOpenCause { capability, ticket, port, tls, other };

// What the GUI thread found for a bridge: the credential line to send, or why there is none.
struct RelayCredential
{
    QString line;
    QString capability; // the capability the line presents, empty for a ticket
    // When this is set, the line is not sent and the client is told of the cause instead.
    std::optional<RelayOpenCause> cause;
    // The default serves the cases where nothing was thrown, such as a malformed ticket;
    // fetchCredential overwrites it with the type of a caught error.
    QString errorType = QStringLiteral("StateError");
};

// The bridge's own thread: its listener, its connections and their sockets.
// It reaches the GUI thread's side only through queued calls (diagnostics,
// the prelude timers, the capability or ticket), so its sockets and their
// bytes never wait on the window, nor the window on them.
class RouterRelayBridgeCore : public QObject
{
public:
    // Runs on the GUI thread, before the core is moved to its own. The server is therefore created
    // in listen, which already runs on the bridge's thread.
    RouterRelayBridgeCore(RouterRelayBridge *facade, RouterRelayBridge::Settings settings)
        : m_facade(facade)
        , m_settings(std::move(settings))
    {}
    // Has to run on the bridge's thread, because closeAll destroys sockets that belong to it.
    ~RouterRelayBridgeCore() override { closeAll(); }

    quint16 listen(QString *error);
    void closeAll();
    QHostAddress serverAddress() const { return m_server ? m_server->serverAddress() : QHostAddress(); }

    // Calls from the GUI thread's side.
    void preludeTimedOut(quint64 id);
    void credentialReady(quint64 id, const RelayCredential &credential);

    // Runs `work` with the facade on the GUI thread. The facade outlives
    // this core: it deletes it, waiting, before it goes itself.
    template<typename Work>
    void post(Work work)
    {
        // Copied to a local so that the queued work holds the facade and not this core, which may
        // be gone by the time it runs.
        RouterRelayBridge *facade = m_facade;
        QMetaObject::invokeMethod(
            facade, [facade, work = std::move(work)] { work(*facade); }, Qt::QueuedConnection);
    }
    void record(const QString &code, const QString &message, DiagnosticSeverity severity, const QVariantMap &data)
    {
        post([=](RouterRelayBridge &facade) {
            facade.m_diagnostics.record(relayCategory, code, message, {}, severity, data);
        });
    }

    const RouterRelayBridge::Settings &settings() const { return m_settings; }
    // Connections enter and remove themselves. Calls from the other thread carry the id and look
    // it up here, so one that comes late finds nothing instead of a dead pointer.
    QHash<quint64, class RouterRelayBridgeConnection *> m_connections;

private:
    void accept();
    void shedIdleConnections();

    RouterRelayBridge *m_facade;
    RouterRelayBridge::Settings m_settings;
    QTcpServer *m_server = nullptr;
    // Rises with each accepted connection and is not reused, so a lower id is an older connection;
    // shedIdleConnections relies on that.
    quint64 m_nextId = 1;
};

class RouterRelayBridgeConnection : public QObject
{
public:
    RouterRelayBridgeConnection(RouterRelayBridgeCore &core, quint64 id, QTcpSocket *local)
        : QObject(&core)
        , m_core(core)
        , m_settings(core.settings())
        , m_id(id)
        , m_local(local)
    {
        // HTTP needs a stream that lives as long as the connection, since each request's head is
        // checked. The API transport has one prelude line at the start, and the bytes after it
        // pass unread.
        if (!m_settings.apiTransport)
            m_http.emplace(m_settings.secret);
        m_core.m_connections.insert(m_id, this);
    }
    ~RouterRelayBridgeConnection() override { m_core.m_connections.remove(m_id); }

    void start()
    {
        // The accepted socket is connected already: the option takes effect.
        m_local->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(m_local, &QTcpSocket::readyRead, this, [this] { onLocalReadable(); });
        connect(m_local, &QTcpSocket::disconnected, this, [this] { onLocalEnded(); });
        // Resumes a forward that stopped because the loopback socket had a piece waiting. The
        // relay's socket may announce nothing new while its read buffer is full, so the rest would
        // otherwise stay there.
        connect(m_local, &QTcpSocket::bytesWritten, this, [this] {
            if (m_established && m_relay && m_relay->bytesAvailable() > 0)
                scheduleToLocal();
        });
        connect(m_local, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            // A plain close by the client also emits disconnected, which handles it; here it would
            // be recorded as a socket error.
            if (error != QAbstractSocket::RemoteHostClosedError)
                onLocalEnded(socketErrorTypeName(error));
        });
        // Posted before any byte is looked at, so the timer's start is queued ahead of the stop
        // that an accepted prelude posts.
        m_core.post([id = m_id](RouterRelayBridge &facade) { facade.startPreludeTimer(id); });
        // Bytes that came before readyRead was connected are not announced again, so they are
        // picked up here.
        if (m_local->bytesAvailable() > 0)
            onLocalReadable();
    }

    void onPreludeTimeout()
    {
        // The call was queued by the other thread, and the prelude may have been accepted
        // meanwhile; the state is therefore asked again.
        if (!m_finished && !m_preludeAccepted) {
            recordConnectFailure(QStringLiteral("TimeoutException"));
            closeBoth();
        }
    }

    // Closes without a word to either side (the client is being closed).
    void abandon() { m_finished = true; }

    bool waitingForPrelude() const { return !m_finished && !m_preludeAccepted; }
    // Closed at once to make room: too many connections wait for their prelude.
    void shed()
    {
        if (!waitingForPrelude())
            return;
        recordConnectFailure(QStringLiteral("StateError"));
        closeBoth();
    }

    // The capability or ticket line, or why there is none.
    void onCredential(const RelayCredential &credential)
    {
        // The client may have gone while the credential was being fetched.
        if (m_finished)
            return;
        std::optional<RelayOpenCause> cause = credential.cause;
        // A cause found earlier takes precedence. The range covers 1 to 65535, so 0 and 65536 both
        // end with the message about the saved port.
        if (!cause && (m_settings.routerPort < 1 || m_settings.routerPort > 65535))
            cause = RelayOpenCause::port;
        if (cause) {
            failOpening(*cause, credential.errorType);
            return;
        }
        // Remembered so that a 403 can name the refused capability when a new one is asked for; it
        // stays empty for a ticket.
        m_capability = credential.capability;
        connectRelay(credential.line);
    }

private:
    using Cause = RelayOpenCause;

    QString port() const { return QString::number(m_settings.routerPort); }
    QString relayAddress() const
    {
        return m_settings.config.relayHost + QLatin1Char(':') + QString::number(m_settings.config.relayPort);
    }

    QString openingMessage(Cause cause) const
    {
        switch (cause) {
        case Cause::capability:
            return QStringLiteral("صلاحية Relay للراوتر غير صالحة على المنفذ %1. أعد تسجيل الدخول ثم حاول مجددًا.")
                .arg(port());
        case Cause::ticket:
            return QStringLiteral("تعذر إصدار صلاحية Relay للراوتر على المنفذ %1. أعد تسجيل الدخول ثم حاول مجددًا.")
                .arg(port());
        case Cause::port: return QStringLiteral("منفذ الراوتر المحفوظ غير صالح: %1.").arg(port());
        case Cause::tls:
            return QStringLiteral("فشل اتصال TLS بخدمة Relay عند الوصول إلى الراوتر على المنفذ %1.").arg(port());
        case Cause::other: break;
        }
        return QStringLiteral("تعذر فتح Relay للراوتر على المنفذ %1. تحقق من الاتصال بحسابك ثم أعد المحاولة.")
            .arg(port());
    }

    QString relayStatusMessage(int status) const
    {
        switch (status) {
        case 400:
            return QStringLiteral("رفض Relay طلب الاتصال على المنفذ %1. تحقق من منفذ الراوتر المحفوظ.").arg(port());
        case 403:
            return QStringLiteral("رفض Relay الوصول إلى الراوتر على المنفذ %1. تحقق من جلسة حسابك ومن أن الراوتر "
                                  "مربوط بمساحة العمل الحالية ثم حاول مجددًا.")
                .arg(port());
        case 502:
            return QStringLiteral("تعذر وصول Relay إلى الراوتر على المنفذ %1. تحقق من النفق وخدمة الراوتر.")
                .arg(port());
        case 500: return QStringLiteral("تعذر إكمال الاتصال عبر Relay على المنفذ %1 بسبب خطأ في الخادم.").arg(port());
        // Also reached with status 0, which onRelayReadable uses for an answer whose first line
        // does not have the expected form.
        default: return QStringLiteral("استجابة Relay غير صالحة عند الاتصال بالراوتر على المنفذ %1.").arg(port());
        }
    }

    void recordConnectFailure(const QString &errorType)
    {
        // A connection that never showed the secret is anyone's on this
        // machine: those are counted, not each written to the log.
        if (!m_preludeAccepted) {
            // The values are copied into the call, since this connection may be deleted before it
            // runs.
            m_core.post([errorType, relay = relayAddress()](RouterRelayBridge &facade) {
                facade.recordRefusal(errorType, relay);
            });
            return;
        }
        m_core.record(QStringLiteral("RELAY-CONNECT"), QStringLiteral("تعذر فتح جلسة Raw Relay."),
                      DiagnosticSeverity::error,
                      {{QStringLiteral("relay"), relayAddress()},
                       {QStringLiteral("errorType"), errorType},
                       {QStringLiteral("targetPort"), m_settings.routerPort}});
    }

    // Steps after the prelude that fail: recorded, then the inner client is told why.
    void failOpening(Cause cause, const QString &errorType)
    {
        if (m_finished)
            return;
        recordConnectFailure(errorType);
        failLocal(openingMessage(cause), QStringLiteral("RELAY-CONNECT"));
    }

    // -- local side ---------------------------------------------------------

    void onLocalReadable()
    {
        if (m_finished) {
            m_local->readAll();
            return;
        }
        if (!m_preludeAccepted) {
            const QByteArray chunk = m_local->readAll();
            std::optional<QByteArray> remainder;
            try {
                if (m_http) {
                    // The HTTP stream keeps its own unfinished part and takes just the new bytes.
                    // The API check starts from the first byte each time, so its branch collects
                    // them in m_localBuffer. An empty result does not tell whether a head has
                    // passed; headsPassed does.
                    QByteArray out = m_http->feed(chunk);
                    if (m_http->headsPassed() > 0)
                        remainder = std::move(out);
                } else {
                    m_localBuffer += chunk;
                    remainder = validatedRouterRelayLocalPrelude(m_localBuffer, true, m_settings.secret);
                }
            } catch (const StateError &) {
                // A client that has not proven the secret gets no reply, only the close.
                recordConnectFailure(QStringLiteral("StateError"));
                closeBoth();
                return;
            }
            if (!remainder)
                return;
            m_preludeAccepted = true;
            m_localBuffer.clear();
            // Held until the relay answers 200. Bytes the client sends meanwhile stay unread in
            // its socket, so the two are kept in order.
            m_remainder = std::move(*remainder);
            // The capability or ticket comes from the GUI thread's side; onCredential goes on.
            m_core.post([id = m_id](RouterRelayBridge &facade) {
                facade.stopPreludeTimer(id);
                runDetached(facade.fetchCredential(id));
            });
            return;
        }
        if (!m_established)
            return; // paused until the relay has answered
        const QByteArray chunk = m_local->readAll();
        if (!m_http) {
            m_relay->write(chunk);
            return;
        }
        try {
            // Later requests are checked and rewritten like the first. A bad one now gets an HTTP
            // error reply, because this client has already shown the secret.
            m_relay->write(m_http->feed(chunk));
        } catch (const StateError &error) {
            recordConnectFailure(QStringLiteral("StateError"));
            failLocal(error.message(), QStringLiteral("RELAY-CONNECT"));
        }
    }

    void onLocalEnded(const QString &errorType = {})
    {
        if (m_finished)
            return;
        if (!m_preludeAccepted)
            recordConnectFailure(errorType.isEmpty() ? QStringLiteral("StateError") : errorType);
        // Once forwarding has begun, the relay's socket may still hold the client's last bytes, so
        // it is allowed to send them. Before that it has nothing of the client's to deliver.
        closeBoth(/*flushRelay=*/m_established);
    }

    // -- opening ------------------------------------------------------------

    void connectRelay(const QString &credentialLine)
    {
        // A child of the core and not of this connection, so it can outlive the connection while
        // it sends its last bytes, and closeAll still finds it.
        auto *relay = new QSslSocket(&m_core);
        m_relay = relay;
        // Put together now but written after the TLS handshake: it carries the credential, which
        // must not leave before the relay's certificates have been accepted.
        m_request = "CVRELAY/1 CONNECT\r\n" + credentialLine.toUtf8() +
                    "\r\nTarget-Port: " + QByteArray::number(m_settings.routerPort) + "\r\n\r\n";
        relay->setSslConfiguration(m_settings.config.tls);
        relay->setReadBufferSize(RouterRelayBridge::forwardPieceBytes);
        // Socket options given before the connection exists are dropped: set
        // it once the TCP connection is up, before the TLS handshake.
        connect(relay, &QSslSocket::connected, this,
                [relay] { relay->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
        connect(relay, &QSslSocket::sslErrors, this, [this, relay](const QList<QSslError> &errors) {
            // The decision has to be made inside this signal, since the handshake goes on or fails
            // as soon as it returns. On a refusal the flag lets the error that follows be reported
            // as a TLS failure.
            if (validAtProgramTime(errors, relay->peerCertificateChain(), m_settings.config.clock.get()))
                relay->ignoreSslErrors(errors);
            else
                m_tlsRefused = true;
        });
        connect(relay, &QSslSocket::encrypted, this, [this, relay] {
            // A chain this computer's clock finds valid may have expired (or
            // not begun) at the program's time: it is refused all the same.
            const Clock *clock = m_settings.config.clock.get();
            if (clock && !chainValidAtProgramTime(relay->peerCertificateChain(), *clock)) {
                m_tlsRefused = true;
                failOpening(Cause::tls, QStringLiteral("HandshakeException"));
                return;
            }
            // Divides the failures: before this point an error means the relay could not be
            // opened, after it that the relay was lost.
            m_requestSent = true;
            m_relay->write(m_request);
            m_relay->flush();
        });
        connect(relay, &QSslSocket::readyRead, this, [this] { onRelayReadable(); });
        connect(relay, &QSslSocket::disconnected, this, [this] { onRelayEnded(); });
        connect(relay, &QSslSocket::errorOccurred, this,
                [this](QAbstractSocket::SocketError error) { onRelayError(error); });
        relay->connectToHostEncrypted(m_settings.config.relayHost, static_cast<quint16>(m_settings.config.relayPort));
    }

    // -- relay side ---------------------------------------------------------

    // The relay's bytes go on in pieces of forwardPieceBytes. The TLS socket
    // reads and decrypts at most a piece ahead (its read buffer) and
    // announces it 4 KiB at a time; nothing is taken per announcement: the
    // turn's forward takes the piece in one read and hands it to the system
    // in one write, and takes no more while the loopback socket still has a
    // piece to send. So a long reply flows on while the inner client reads
    // what came before; every buffer on the way stays small and is used
    // again, where a whole reply took fresh memory at each step (megabytes
    // of first touches); and an inner client that reads slowly holds the
    // relay back instead of piling the reply up here.
    void scheduleToLocal()
    {
        if (m_toLocalQueued)
            return;
        m_toLocalQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the flush, so bytes announced during it can queue another turn.
                // Until then further announcements add no second call.
                m_toLocalQueued = false;
                if (!m_finished)
                    flushToLocal();
            },
            Qt::QueuedConnection);
    }

    // Moves the relay's bytes to the loopback socket while it has less than
    // a piece left to send; `all` moves everything (the relay has ended).
    void flushToLocal(bool all = false)
    {
        if (!m_local)
            return;
        // Bytes that came with the relay's answer go first.
        if (!m_toLocal.isEmpty())
            m_local->write(std::exchange(m_toLocal, {}));
        const qint64 piece = RouterRelayBridge::forwardPieceBytes;
        // With less than a piece waiting, at most one more is read, so a pass of this loop leaves
        // less than two pieces in the socket. The limit is dropped for `all`, as the relay's
        // socket is about to be released and unread bytes would go with it.
        while (m_relay && m_relay->bytesAvailable() > 0 && (all || m_local->bytesToWrite() < piece)) {
            const qint64 available = m_relay->bytesAvailable();
            m_local->write(m_relay->read(all ? available : qMin(available, piece)));
            m_local->flush();
        }
        m_local->flush();
    }

    void onRelayReadable()
    {
        if (m_finished) {
            m_relay->readAll();
            return;
        }
        if (m_established) {
            scheduleToLocal();
            return;
        }
        m_relayBuffer += m_relay->readAll();
        // The answer may come in several reads, so they are collected until the blank line is
        // found. Going past the limit without one leads to the protocol error below.
        const qsizetype end = m_relayBuffer.indexOf("\r\n\r\n");
        if (end < 0 && m_relayBuffer.size() <= RouterRelayBridge::maxRelayHeadBytes)
            return;
        // fromRawData looks at the buffer without copying it; the decoded text is a string of its
        // own, so the buffer may be changed afterwards.
        const auto head = end < 0 || end > RouterRelayBridge::maxRelayHeadBytes
                              ? std::nullopt
                              : strictUtf8(QByteArray::fromRawData(m_relayBuffer.constData(), end));
        if (!head) {
            failLocal(QStringLiteral("استجابة Relay غير صالحة."), QStringLiteral("RELAY-PROTOCOL"));
            return;
        }
        // Matches the first line from end to end: "CVRELAY/1 200 OK" gives 200, while "CVRELAY/1
        // 200 ok" does not match and counts as status 0. The anchor \z, unlike $, leaves no room
        // for a final line break.
        static const QRegularExpression statusLine(QStringLiteral("^CVRELAY/1 ([0-9]{3}) [A-Z ]{1,64}\\z"));
        const auto match = statusLine.match(head->section(QStringLiteral("\r\n"), 0, 0));
        const int status = match.hasMatch() ? match.captured(1).toInt() : 0;
        if (status == 200) {
            m_established = true;
            m_core.record(QStringLiteral("RELAY-CONNECTED"),
                          QStringLiteral("تم إنشاء Raw Relay للراوتر ") + m_settings.config.routerId + QLatin1Char('.'),
                          DiagnosticSeverity::info,
                          {{QStringLiteral("relay"), relayAddress()},
                           {QStringLiteral("routerId"), m_settings.config.routerId},
                           {QStringLiteral("targetPort"), m_settings.routerPort}});
            // What follows the blank line already belongs to the router's stream. It is kept apart
            // so that flushToLocal can write it before anything newer from the socket.
            m_toLocal = m_relayBuffer.mid(end + 4);
            m_relayBuffer.clear();
            if (!m_toLocal.isEmpty() || m_relay->bytesAvailable() > 0)
                scheduleToLocal();
            // The bytes that came with the prelude are older than those waiting in the local
            // socket, so they go to the relay first.
            if (!m_remainder.isEmpty())
                m_relay->write(std::exchange(m_remainder, {}));
            // These bytes were announced while the connection was paused and may not be announced
            // again, so the reading is started by hand.
            if (m_local->bytesAvailable() > 0)
                onLocalReadable();
            return;
        }
        m_core.record(QStringLiteral("RELAY-DENIED"), QStringLiteral("رفض VPS جلسة RouterOS Relay."),
                      DiagnosticSeverity::warning,
                      {{QStringLiteral("status"), match.hasMatch() ? match.captured(1) : QStringLiteral("invalid")},
                       {QStringLiteral("targetPort"), m_settings.routerPort}});
        if (status == 403 && !m_capability.isEmpty() && !m_capabilityRenewed && m_settings.config.capabilityRefused) {
            // The relay judges a capability by its own clock: one that still
            // looks good here may have run out there. The cloud is asked again
            // and the connection tried once more; a second refusal ends it.
            m_capabilityRenewed = true;
            // m_relay is emptied before the socket is released, so onRelayEnded, if it is what led
            // here, sees that its relay was given up and stops.
            release(std::exchange(m_relay, nullptr), false);
            m_relayBuffer.clear();
            // The next socket goes through the opening from the start, so its failures must count
            // as opening failures again. The accepted prelude and m_remainder stay as they are:
            // the client sees nothing of the second try.
            m_requestSent = false;
            m_tlsRefused = false;
            m_core.post([id = m_id, refused = std::exchange(m_capability, {})](RouterRelayBridge &facade) {
                runDetached(facade.fetchCredential(id, refused));
            });
            return;
        }
        failLocal(relayStatusMessage(status),
                  match.hasMatch() ? QStringLiteral("RELAY-") + match.captured(1) : QStringLiteral("RELAY-PROTOCOL"));
    }

    void onRelayError(QAbstractSocket::SocketError error)
    {
        if (m_finished || error == QAbstractSocket::RemoteHostClosedError)
            return; // an end, handled by onRelayEnded
        if (!m_requestSent) {
            // Refused certificates set the flag, whatever error the socket then reports; other
            // handshake failures are known by their name.
            const bool tls = m_tlsRefused || socketErrorTypeName(error) == QLatin1String("HandshakeException");
            failOpening(tls ? Cause::tls : Cause::other,
                        tls ? QStringLiteral("HandshakeException") : socketErrorTypeName(error));
            return;
        }
        m_core.record(QStringLiteral("RELAY-UPSTREAM"), QStringLiteral("انقطع اتصال TLS الخارجي بخدمة Relay."),
                      DiagnosticSeverity::warning,
                      {{QStringLiteral("errorType"), socketErrorTypeName(error)},
                       {QStringLiteral("targetPort"), m_settings.routerPort}});
        // After the 200 the client is reading the router's own bytes, and a failure reply written
        // now would land in the middle of them. Before it, the reply is the first thing the client
        // receives.
        if (m_established)
            closeBoth();
        else
            failLocal(QStringLiteral("انقطع Relay قبل الوصول إلى الراوتر على المنفذ %1.").arg(port()),
                      QStringLiteral("RELAY-UPSTREAM"));
    }

    void onRelayEnded()
    {
        if (m_finished)
            return;
        // Kept for comparison, because reading the last bytes below may replace or release
        // m_relay.
        QSslSocket *const relay = m_relay;
        // A relay that refuses may answer and close at once. Its answer is read first, so that the
        // client gets the status and not just a lost connection.
        if (relay->bytesAvailable() > 0)
            onRelayReadable();
        if (m_finished || m_relay != relay)
            return; // ended, or given up for another try
        if (!m_requestSent) {
            failOpening(m_tlsRefused ? Cause::tls : Cause::other, QStringLiteral("HandshakeException"));
            return;
        }
        if (m_established)
            closeBoth(/*flushRelay=*/false, /*flushLocal=*/true);
        else
            failLocal(QStringLiteral("أُغلق Relay قبل الوصول إلى الراوتر على المنفذ %1.").arg(port()),
                      QStringLiteral("RELAY-UPSTREAM"));
    }

    // -- ending -------------------------------------------------------------

    // Lets a socket send what it still holds, then closes and deletes it.
    static void release(QAbstractSocket *socket, bool flush)
    {
        // There is no relay socket yet when the opening fails before connectRelay.
        if (!socket)
            return;
        // Cuts the connection object off first, so that aborting or closing does not call back
        // into its handlers.
        socket->disconnect();
        if (!flush || socket->state() != QAbstractSocket::ConnectedState) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        // From here the socket looks after itself: disconnectFromHost sends what is still to be
        // written, and either a close or an error deletes it. Both may happen, as a second
        // deleteLater does no harm.
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
    }

    void finish()
    {
        // Set before anything is released, so handlers that are still called turn back. The object
        // itself goes later through deleteLater and stays in m_connections until then, which is
        // why calls that look it up test this flag.
        m_finished = true;
        if (!m_preludeAccepted)
            m_core.post([id = m_id](RouterRelayBridge &facade) { facade.stopPreludeTimer(id); });
        deleteLater();
    }

    void failLocal(const QString &message, const QString &code)
    {
        if (m_finished)
            return;
        finish();
        release(m_relay, false);
        m_local->disconnect(this);
        m_local->write(m_settings.apiTransport ? routerRelayApiFailureReply(message, code)
                                               : routerRelayHttpFailureReply(message, code));
        // Flushed, so that the reply just written reaches the client before the socket closes.
        release(m_local, true);
    }

    // Ends both legs. A leg that carries the other's last bytes is flushed first.
    void closeBoth(bool flushRelay = false, bool flushLocal = false)
    {
        if (m_finished)
            return;
        // Has to come before the relay is released, since its unread bytes are lost with it.
        if (flushLocal)
            flushToLocal(/*all=*/true);
        finish();
        release(m_relay, flushRelay);
        release(m_local, flushLocal);
    }

    RouterRelayBridgeCore &m_core;
    // Refers to the core's copy, which outlives the connections: the core deletes them in its
    // destructor before its members go.
    const RouterRelayBridge::Settings &m_settings;
    const quint64 m_id;
    // Both sockets belong to the core and may be deleted on their own after a release; QPointer
    // then turns null.
    QPointer<QTcpSocket> m_local;
    QPointer<QSslSocket> m_relay;
    std::optional<LoopbackHttpRequestStream> m_http;
    QByteArray m_localBuffer;
    QByteArray m_remainder;
    QByteArray m_relayBuffer;
    QByteArray m_toLocal; // bytes that came with the relay's answer, written before the socket's buffer
    QByteArray m_request;
    QString m_capability;             // the capability the relay was shown, empty for a ticket
    bool m_capabilityRenewed = false; // a refused capability was replaced once
    bool m_finished = false;          // both legs are released (or abandoned): nothing more is forwarded
    bool m_preludeAccepted = false;
    bool m_requestSent = false;
    bool m_established = false;
    bool m_tlsRefused = false;
    bool m_toLocalQueued = false;
};

// ---------------------------------------------------------------------------

// -- the bridge's thread ----------------------------------------------------

quint16 RouterRelayBridgeCore::listen(QString *error)
{
    // Created here so that the server lives on the bridge's thread. Port 0 lets the system choose
    // a free one, which serverPort then reports; a returned 0 means failure, with the reason in
    // *error.
    m_server = new QTcpServer(this);
    // Loopback only: the bridge must never be reachable from the network.
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        *error = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return 0;
    }
    connect(m_server, &QTcpServer::newConnection, this, &RouterRelayBridgeCore::accept);
    return m_server->serverPort();
}

void RouterRelayBridgeCore::accept()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Pending sockets are children of the server, and closeAll deletes the server first. As
        // children of the core they survive that and are found by its search for direct children.
        socket->setParent(this);
        (new RouterRelayBridgeConnection(*this, m_nextId++, socket))->start();
        // Comes after start, so a connection whose prelude has already arrived is no longer
        // counted as waiting.
        shedIdleConnections();
    }
}

void RouterRelayBridgeCore::shedIdleConnections()
{
    // The oldest waiting connections go first: the program's own client sends
    // its prelude as soon as it is connected, so a flood of idle connections
    // cannot keep it out, nor hold more than a few descriptors.
    QList<quint64> waiting;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (it.value()->waitingForPrelude())
            waiting.append(it.key());
    }
    if (waiting.size() <= RouterRelayBridge::maxConnectionsAwaitingPrelude)
        return;
    // The hash gives its keys in no useful order; sorted ids put the oldest first. With three too
    // many, the three lowest are closed.
    std::sort(waiting.begin(), waiting.end());
    const qsizetype excess = waiting.size() - RouterRelayBridge::maxConnectionsAwaitingPrelude;
    for (qsizetype i = 0; i < excess; ++i) {
        if (RouterRelayBridgeConnection *connection = m_connections.value(waiting.at(i)))
            connection->shed();
    }
}

void RouterRelayBridgeCore::preludeTimedOut(quint64 id)
{
    // The connection may have ended while the call was queued; the lookup then gives null and
    // nothing happens.
    if (RouterRelayBridgeConnection *connection = m_connections.value(id))
        connection->onPreludeTimeout();
}

void RouterRelayBridgeCore::credentialReady(quint64 id, const RelayCredential &credential)
{
    if (RouterRelayBridgeConnection *connection = m_connections.value(id))
        connection->onCredential(credential);
}

void RouterRelayBridgeCore::closeAll()
{
    // The server goes first: nothing is accepted after it.
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    // A copy, because each connection removes itself from m_connections as it is deleted below.
    const auto connections = m_connections.values();
    for (RouterRelayBridgeConnection *connection : connections)
        connection->abandon();
    // Covers the sockets of the connections above and also released ones that are still sending,
    // whose connection object may already be gone.
    for (QAbstractSocket *socket : findChildren<QAbstractSocket *>(Qt::FindDirectChildrenOnly)) {
        // The socket's signals are cut first, so abort cannot start a handler while everything is
        // being torn down.
        socket->disconnect();
        socket->abort();
        delete socket;
    }
    qDeleteAll(connections);
}

// -- the GUI thread's side ---------------------------------------------------

RouterRelayBridge::RouterRelayBridge(Settings settings, AppDiagnostics &diagnostics,
                                     std::shared_ptr<TimerFactory> timers, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_diagnostics(diagnostics)
    , m_timers(timers ? std::move(timers) : std::make_shared<QtTimerFactory>())
{}

RouterRelayBridge::~RouterRelayBridge()
{
    close();
}

quint16 RouterRelayBridge::listen()
{
    // Closing is final: once the scope has ended, the bridge cannot listen again. A second call on
    // an open bridge just returns its port.
    if (m_scope.ended())
        throw StateError(QStringLiteral("تم إغلاق RouterOS Relay."));
    if (m_core)
        return m_port;
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(QStringLiteral("relay-bridge"));
    thread->start();
    // Created without a parent, because Qt does not move an object that has one to another thread.
    auto *core = new RouterRelayBridgeCore(this, m_settings);
    core->moveToThread(thread.get());
    QString error;
    quint16 port = 0;
    // Waits until the port is bound or refused, so the references to port and error stay valid.
    // The thread's event loop is needed to serve the call, which is why it was started first.
    QMetaObject::invokeMethod(
        core, [&] { port = core->listen(&error); }, Qt::BlockingQueuedConnection);
    if (port == 0) {
        // The core is deleted on its own thread while the loop still runs; after quit nothing
        // would serve the blocking call.
        QMetaObject::invokeMethod(
            core, [core] { delete core; }, Qt::BlockingQueuedConnection);
        thread->quit();
        thread->wait();
        throw StateError(QStringLiteral("تعذر فتح منفذ Relay المحلي: ") + error);
    }
    m_thread = std::move(thread);
    m_core = core;
    m_port = port;
    return port;
}

quint16 RouterRelayBridge::port() const
{
    return m_core ? m_port : 0;
}

void RouterRelayBridge::startPreludeTimer(quint64 id)
{
    // A start queued before close may be handled after it, when there is no connection left to
    // time.
    if (!m_core)
        return;
    std::unique_ptr<AppTimer> timer = m_timers->createTimer();
    timer->setSingleShot(true);
    connect(timer.get(), &AppTimer::timeout, this, [this, id] {
        stopPreludeTimer(id);
        // The core is asked for again when the timer fires, as close may have taken it. If it is
        // deleted after this, Qt drops the queued call along with it.
        if (RouterRelayBridgeCore *core = m_core)
            QMetaObject::invokeMethod(
                core, [core, id] { core->preludeTimedOut(id); }, Qt::QueuedConnection);
    });
    timer->start(preludeTimeoutMs);
    m_preludeTimers[id] = std::move(timer);
}

void RouterRelayBridge::stopPreludeTimer(quint64 id)
{
    // Possibly from the timer's own signal: it goes once that has returned.
    const auto it = m_preludeTimers.find(id);
    // Normal when the timer has fired: the timeout removes it, and the connection's finish asks
    // for a stop once more.
    if (it == m_preludeTimers.end())
        return;
    // Moved out before the erase, which would otherwise destroy the timer on the spot.
    std::unique_ptr<AppTimer> timer = std::move(it->second);
    m_preludeTimers.erase(it);
    timer->stop();
    timer.release()->deleteLater();
}

QCoro::Task<void> RouterRelayBridge::fetchCredential(quint64 id, std::optional<QString> refused)
{
    // Stands in for the bridge across the waits: after each one the token is asked before any
    // member is touched, since the bridge may be gone by then.
    const LifetimeScope::Token alive = m_scope.token();
    // Kept in this frame: the bridge may be closed while it waits.
    const RouterRelayConfig config = m_settings.config;
    RelayCredential credential;
    try {
        std::optional<QString> loaded;
        // With a refused capability its replacement is asked for; without one, the capability at
        // hand.
        if (refused)
            loaded = co_await config.capabilityRefused(*refused);
        else
            loaded = co_await config.loadCapability();
        if (alive.ended())
            co_return;
        const QString capability = loaded ? loaded->trimmed() : QString();
        if (!capability.isEmpty()) {
            if (isRouterRelayCapability(capability)) {
                credential.line = QStringLiteral("Capability: ") + capability;
                credential.capability = capability;
            } else {
                // A capability that is present but malformed is an error of its own and does not
                // fall back to a ticket; a ticket is issued only when there is no capability.
                credential.cause = RelayOpenCause::capability;
            }
        } else {
            const QString ticket = (co_await config.issueTicket()).trimmed();
            if (alive.ended())
                co_return;
            static const QRegularExpression ticketForm(QStringLiteral("^[0-9a-f]{64}$"));
            // Exactly 64 lowercase hex digits, so a stray line break or other text cannot slip
            // into the relay request as a further line.
            if (ticketForm.match(ticket).hasMatch())
                credential.line = QStringLiteral("Ticket: ") + ticket;
            else
                credential.cause = RelayOpenCause::ticket;
        }
    } catch (...) {
        credential.cause = RelayOpenCause::other;
        credential.errorType = errorTypeName(std::current_exception());
    }
    // Asked again because a caught error may also come after the bridge was closed. close ends the
    // scope before it clears m_core, so a live token means the core is still there.
    if (alive.ended())
        co_return;
    RouterRelayBridgeCore *core = m_core;
    QMetaObject::invokeMethod(
        core, [core, id, credential] { core->credentialReady(id, credential); }, Qt::QueuedConnection);
}

void RouterRelayBridge::recordRefusal(const QString &errorType, const QString &relay)
{
    // The first refusal of a window is logged in full and the others are only counted. Five within
    // one window give one entry at once and a later one that reports 4.
    if (m_refusalWindow && m_refusalWindow->isActive()) {
        ++m_refusalsHeld;
        return;
    }
    m_diagnostics.record(relayCategory, QStringLiteral("RELAY-CONNECT"), QStringLiteral("تعذر فتح جلسة Raw Relay."), {},
                         DiagnosticSeverity::error,
                         {{QStringLiteral("relay"), relay},
                          {QStringLiteral("errorType"), errorType},
                          {QStringLiteral("targetPort"), m_settings.routerPort}});
    // A call queued before close can still be recorded, but it must not start a timer on a closed
    // bridge.
    if (m_scope.ended())
        return;
    if (!m_refusalWindow) {
        m_refusalWindow = m_timers->createTimer();
        m_refusalWindow->setSingleShot(true);
        connect(m_refusalWindow.get(), &AppTimer::timeout, this, &RouterRelayBridge::flushRefusals);
    }
    m_refusalWindow->start(refusalWindowMs);
}

void RouterRelayBridge::flushRefusals()
{
    if (m_refusalsHeld == 0)
        return;
    // Reads and resets the count in one step, so the next window starts from zero.
    const int held = std::exchange(m_refusalsHeld, 0);
    m_diagnostics.record(relayCategory, QStringLiteral("RELAY-CONNECT-REFUSED"),
                         QStringLiteral("رُفض %1 اتصال محلي آخر بـRelay دون السر الصحيح.").arg(held), {},
                         DiagnosticSeverity::warning,
                         {{QStringLiteral("refused"), held}, {QStringLiteral("windowMs"), refusalWindowMs}});
}

void RouterRelayBridge::close()
{
    // Ended first, so a credential fetch that resumes later stops at its token. Closing twice does
    // no harm, and the destructor does call close again: the steps below find nothing left to do.
    m_scope.end();
    // m_core is emptied before the core is deleted, so the timers and queries on this side find no
    // core from here on.
    if (RouterRelayBridgeCore *core = std::exchange(m_core, nullptr)) {
        // Every socket is destroyed on the bridge's thread before this returns.
        QMetaObject::invokeMethod(
            core, [core] { delete core; }, Qt::BlockingQueuedConnection);
    }
    if (m_thread) {
        // Comes after the core's deletion, which needs the thread's loop to be running.
        m_thread->quit();
        m_thread->wait();
        m_thread.reset();
    }
    m_preludeTimers.clear();
    if (m_refusalWindow)
        m_refusalWindow->stop();
    // Refusals counted in a window that was still open are reported now, as its timer will not
    // fire any more.
    flushRefusals();
}

int RouterRelayBridge::openSocketCount() const
{
    return int(openSockets().size());
}

QList<RouterRelayBridge::OpenSocket> RouterRelayBridge::openSockets() const
{
    RouterRelayBridgeCore *core = m_core;
    QList<OpenSocket> sockets;
    if (!core)
        return sockets;
    // Sockets may be touched only on their own thread, so the list is built there while the caller
    // waits. Called from the bridge's own thread, this would block for good.
    QMetaObject::invokeMethod(
        core,
        [&] {
            for (QAbstractSocket *socket : core->findChildren<QAbstractSocket *>(Qt::FindDirectChildrenOnly)) {
                if (socket->state() == QAbstractSocket::UnconnectedState)
                    continue;
                qint64 held = socket->bytesAvailable() + socket->bytesToWrite();
                auto *tls = qobject_cast<QSslSocket *>(socket);
                // A TLS socket holds bytes in two forms, decrypted and encrypted; both count
                // towards what is kept in memory.
                if (tls)
                    held += tls->encryptedBytesAvailable() + tls->encryptedBytesToWrite();
                sockets.append({tls != nullptr, socket->state(),
                                socket->socketOption(QAbstractSocket::LowDelayOption).toInt() == 1, held});
            }
        },
        Qt::BlockingQueuedConnection);
    return sockets;
}

QHostAddress RouterRelayBridge::listenAddress() const
{
    RouterRelayBridgeCore *core = m_core;
    QHostAddress address;
    // Without a core the address stays null, which is also what the core returns when it has no
    // server.
    if (core)
        QMetaObject::invokeMethod(
            core, [&] { address = core->serverAddress(); }, Qt::BlockingQueuedConnection);
    return address;
}

} // namespace corvane
