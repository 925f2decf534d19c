/*
 * Talks to a Supabase project: account requests, table rows, stored objects and realtime changes.
 * Nearly all requests pass through send(), which renews the session first, bounds time and size
 * and checks that the answer is whole; sendOk() adds the refusal of error statuses. Failures leave
 * as CloudException. Realtime channels share one socket that the first subscription opens; after a
 * lost connection the wanted channels are joined again. Both sides use the same session, so a
 * renewed token is also passed to joined channels. dispose() ends it all, and waiting coroutines
 * find that out from their lifetime token.
 */
#include "core/sync/cloud_client.h"

#include "core/build_settings.h"
#include "core/errors.h"
#include "core/json_text.h"
#include "core/large_work.h"
#include "core/signal_wait.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cctype>
#include <limits>
#include <utility>
#include <memory>

namespace corvane {

namespace {

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), in UTC; none for another form.
std::optional<QDateTime> httpDate(const QByteArray &text)
{
    const QString trimmed = QString::fromLatin1(text).trimmed();
    if (!trimmed.endsWith(QLatin1String(" GMT")))
        return std::nullopt;
    // The C locale reads the English day and month names whatever language the system has. The
    // last four characters, " GMT", are cut off because the format has no place for a zone.
    QDateTime time = QLocale::c().toDateTime(trimmed.chopped(4), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!time.isValid())
        return std::nullopt;
    // The parsed value counts as local time until here. This keeps the digits and only declares
    // them UTC, so 08:49:37 stays 08:49:37.
    time.setTimeSpec(Qt::UTC);
    return time;
}

const char *const disposedText = "أُغلق اتصال Supabase قبل اكتمال الطلب.";

// Status 0 marks a failure that is not an answer of the server, as with the network errors further
// down. refreshSession() drops the session only for a 4xx, so a 0 never signs anyone out.
CloudException disposedError()
{
    return CloudException(QString::fromUtf8(disposedText), 0, QStringLiteral("client_disposed"));
}

CloudException answerTooLarge(int status, qint64 maxBytes)
{
    // The bound is told in units of 1024 * 1024 bytes with one decimal: 1572864 bytes read as 1.5.
    return CloudException(QStringLiteral("رد Supabase أكبر من الحد المسموح (%1 ميغابايت).")
                              .arg(QString::number(double(maxBytes) / (1024 * 1024), 'f', 1)),
                          status, QStringLiteral("response_too_large"));
}

// How a request was ended before its answer was complete, if it was.
enum class Ended { No, Deadline, TooLarge };

// The most of an answer taken out of its reply in one turn of the event loop.
constexpr qint64 answerPieceBytes = 512 * 1024;

CloudException invalidAnswer(int status)
{
    return CloudException(QStringLiteral("رد غير صالح من Supabase (HTTP %1).").arg(status), status,
                          QStringLiteral("invalid_response"));
}

// Anything that is not an array goes through toObject(), so a scalar or null would be written as
// {}. Callers pass arrays and objects only.
QByteArray compact(const QJsonValue &value)
{
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// A message or code given as text or a number; a flag is neither.
QString textOf(const QJsonValue &value)
{
    return value.isBool() ? QString() : jsonScalarText(value);
}

// A text the service sent, cut to a length fit for a message and the log.
QString clippedText(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    // A cut between the halves of a surrogate pair would leave a broken character, so the end
    // moves back by one. With limit 500 and a high surrogate at index 499, 499 units are kept and
    // the ellipsis follows.
    qsizetype end = limit;
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QStringLiteral("…");
}

// Counted in UTF-16 units and without the ellipsis: a clipped message can be 501 units long.
constexpr qsizetype maxErrorMessageChars = 500;
constexpr qsizetype maxErrorCodeChars = 64;

// The error an HTTP answer describes, in the service's own words with its code.
CloudException errorFromAnswer(int status, const QByteArray &body)
{
    // A body that is no JSON object, such as a proxy's HTML page, gives an empty object. The
    // lookups below then find nothing and the general text with the status is used.
    const QJsonObject json = QJsonDocument::fromJson(body).object();
    QString message;
    // The first key with a text that is not blank wins, so {"msg": "", "error": "x"} gives "x".
    for (const char *key : {"msg", "message", "error_description", "error"}) {
        message = textOf(json.value(QLatin1String(key))).trimmed();
        if (!message.isEmpty())
            break;
    }
    QString code = textOf(json.value(QStringLiteral("error_code")));
    if (code.isEmpty())
        code = textOf(json.value(QStringLiteral("code")));
    // "error" is a code only beside a "message" text; alone it has already served as the message.
    // {"error": "not_found", "message": "Object not found"} gives the code not_found, while
    // {"error": "x"} gives the message x and no code.
    if (code.isEmpty() && json.value(QStringLiteral("message")).isString())
        code = textOf(json.value(QStringLiteral("error")));
    // A code that only repeats the HTTP status tells nothing new: "404" on a 404 is dropped.
    if (code == QString::number(status))
        code.clear();
    message = clippedText(message, maxErrorMessageChars);
    code = clippedText(code, maxErrorCodeChars);
    if (message.isEmpty())
        message = QStringLiteral("طلب Supabase فشل");
    const QString text = code.isEmpty() ? QStringLiteral("%1 (status: %2)").arg(message).arg(status)
                                        : QStringLiteral("%1 (code: %2, status: %3)").arg(message, code).arg(status);
    // The project's own functions refuse a step with a reason code as their
    // whole message ("FRESH_VERIFICATION_REQUIRED"): that code classifies it.
    static const QRegularExpression reasonCode(QStringLiteral("^[A-Z][A-Z0-9_]{2,}$"));
    // P0001 is PostgreSQL's code for an exception raised by a function. The expression wants at
    // least three characters, all capitals, digits or underscores, so an ordinary sentence never
    // matches. On a match the reason replaces P0001 as the exception's code, while the text still
    // shows both.
    if (code == QLatin1String("P0001") && reasonCode.match(message).hasMatch())
        return CloudException(text, status, message, FailureKind::cloudRefusal);
    return CloudException(text, status, code);
}

// An empty or blank body is no error and gives a null value; malformed text throws
// invalid_response. Callers that need an object or an array therefore have to check the kind of
// the result themselves.
QJsonValue parseJson(int status, const QByteArray &body)
{
    // (Looked at where it lies: a long answer is not copied.)
    const auto start = std::find_if(body.cbegin(), body.cend(), [](char c) { return !std::isspace(uchar(c)); });
    if (start == body.cend())
        return QJsonValue();
    QJsonParseError error{};
    // An array or an object is parsed as it stands.
    const char first = *start;
    if (first == '[' || first == '{') {
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError)
            throw invalidAnswer(status);
        return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    }
    // Scalars (an RPC answering a text or a boolean) are wrapped to reuse the document parser.
    const QJsonDocument document = QJsonDocument::fromJson("[" + body + "]", &error);
    // Exactly one element must come out. The body true becomes [true] and returns true, whereas
    // 1,2 would parse as the array [1,2] and is refused because of its size.
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        throw invalidAnswer(status);
    return document.array().first();
}

// An answer this large is parsed on a worker: the window goes on meanwhile.
// (A smaller one takes less than a millisecond where it arrives.)
constexpr qsizetype parseBesideBytes = 64 * 1024;

// How long a realtime connection whose heartbeat went unanswered is given to
// show what already came, before it is taken for dead.
constexpr int silenceGraceMs = 250;

// Gives the same result and the same exception as parseJson(), whichever way is taken. The body is
// a value of its own, since it must outlive the wait for the worker.
QCoro::Task<QJsonValue> parseJsonBeside(int status, QByteArray body)
{
    if (body.size() < parseBesideBytes)
        co_return parseJson(status, body);
    // A bad body comes back as nullopt and is thrown on the caller's side. It cannot be mixed up
    // with a JSON null, which arrives as an optional that holds a null value.
    QFuture<std::optional<QJsonValue>> parsing =
        QtConcurrent::run(largeWorkPool(), [status, body]() -> std::optional<QJsonValue> {
            try {
                return parseJson(status, body);
            } catch (const CloudException &) {
                return std::nullopt;
            }
        });
    const std::optional<QJsonValue> value = co_await parsing;
    if (!value)
        throw invalidAnswer(status);
    co_return *value;
}

// A session as an authentication answer gives it. Its lifetime counts from
// now: `expires_in` when given, else `expires_at` less the time the answer
// tells (its Date), or the program's corrected time without one. A client
// that knows no time at all takes the hour an answer without either gets.
std::optional<CloudSession> sessionFromJson(const QJsonObject &json, const QByteArray &dateHeader, const Clock *clock)
{
    const QString access = json.value(QStringLiteral("access_token")).toString();
    const QString refresh = json.value(QStringLiteral("refresh_token")).toString();
    const auto user = CloudUser::fromJson(json.value(QStringLiteral("user")).toObject());
    // A session is of use only with both tokens and a user with an id. The callers decide what an
    // incomplete one means: a refresh treats it as an invalid answer, while a sign-up may rightly
    // have none.
    if (access.isEmpty() || refresh.isEmpty() || !user)
        return std::nullopt;
    CloudSession session;
    session.accessToken = access;
    session.refreshToken = refresh;
    session.user = *user;
    const auto told = httpDate(dateHeader);
    const std::optional<qint64> now = told    ? std::optional<qint64>(told->toSecsSinceEpoch())
                                      : clock ? std::optional<qint64>(clock->now().millisecondsSinceEpoch() / 1000)
                                              : std::nullopt;
    const qint64 expiresIn = json.value(QStringLiteral("expires_in")).toInteger(0);
    session.expiresAt = json.value(QStringLiteral("expires_at")).toInteger(0);
    // An expires_in of 3600 wins whatever expires_at says. Without it, an expires_at of 1700003600
    // in an answer dated 1700000000 gives 3600 as well. Measuring against the answer's own time
    // keeps a wrong clock on this device out of the subtraction.
    qint64 lifetime = expiresIn > 0 ? expiresIn : (session.expiresAt > 0 && now ? session.expiresAt - *now : 3600);
    if (session.expiresAt <= 0 && now)
        session.expiresAt = *now + lifetime;
    // An expires_at already past gives a negative lifetime, which becomes 0, so the next request
    // under the session refreshes it first. The upper bound of 2147483 seconds, nearly 25 days,
    // keeps the milliseconds within an int.
    lifetime = std::clamp<qint64>(lifetime, 0, std::numeric_limits<int>::max() / 1000);
    // The deadline runs on a steady clock: setting the system time neither shortens nor prolongs
    // the session.
    session.ends = QDeadlineTimer(lifetime * 1000, Qt::PreciseTimer);
    return session;
}

using Headers = QList<QPair<QByteArray, QByteArray>>;

Headers withHeader(Headers headers, const QByteArray &name, const QByteArray &value)
{
    headers.append(qMakePair(name, value));
    return headers;
}

Headers jsonHeaders()
{
    return withHeader({}, "Content-Type", "application/json");
}

// After attempt() exactly one of the two is set. Only CloudException is caught there; any other
// exception passes on to the awaiting caller.
template<typename T>
struct Outcome
{
    std::optional<T> value;
    std::optional<CloudException> error;
};

// Awaits a task and hands back its value or its cloud failure, so that the
// caller can clean up before passing the failure on.
template<typename T>
QCoro::Task<Outcome<T>> attempt(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        outcome.value.emplace(co_await task);
    } catch (const CloudException &error) {
        outcome.error = error;
    }
    co_return outcome;
}

// Failures of the connection or the transfer, as opposed to the HTTP
// errors Qt derives from a complete answer's status.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError)
        return false;
    // Qt numbers its errors in groups. Connection and proxy errors lie below ContentAccessDenied,
    // and the errors it derives from a status such as 404 start there, so a 404 is no transport
    // failure. ProtocolFailure has a higher number and is therefore named apart.
    return error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolFailure;
}

// Whether the body is as long as the answer said (when it said, and the
// body was not decoded from a compressed form).
bool isWholeBody(const CloudClient::Response &response)
{
    const QByteArray declared = response.header("Content-Length").trimmed();
    if (declared.isEmpty() || !response.header("Content-Encoding").isEmpty())
        return true;
    bool ok = false;
    const qint64 length = declared.toLongLong(&ok);
    // A declared 1200 with 900 bytes in hand means that the answer was cut. A length that cannot
    // be read as a number proves nothing, and the body passes.
    return !ok || length == response.body.size();
}

// Commas, asterisks and parentheses stay as they are because PostgREST gives them a meaning in its
// query values, as in select=id,name or id=in.(1,2).
QByteArray encode(const QString &value)
{
    return QUrl::toPercentEncoding(value, ",*()");
}

// The extra certificates join the default ones and do not replace them. With no file set, or none
// that yields a certificate, the default configuration is used unchanged.
QSslConfiguration makeSslConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QString extra = BuildSettings::current().extraCaFile;
    if (!extra.isEmpty()) {
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(extra, QSsl::Pem);
        if (!certificates.isEmpty())
            configuration.addCaCertificates(certificates);
    }
    return configuration;
}

} // namespace

// The realtime WebSocket on a thread of its own: a frame is read, unmasked
// and decoded there, however long, and handed over whole. Calls go to that
// thread and its news come back in queued events, each way in the order made.
class RealtimeSocket : public QObject
{
public:
    // All three are called on the client's thread. An empty function is skipped, which is how
    // detach() silences the socket.
    struct Handlers
    {
        std::function<void()> connected;
        std::function<void()> disconnected;
        std::function<void(const QString &)> message;
    };

    // The QWebSocket gets no parent, since an object with a parent cannot be moved to another
    // thread. The destructor therefore has to see to its deletion.
    RealtimeSocket(const std::optional<QSslConfiguration> &ssl, Handlers handlers, QObject *parent)
        : QObject(parent)
        , m_handlers(std::move(handlers))
        , m_socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest))
    {
        if (ssl)
            m_socket->setSslConfiguration(*ssl);
        m_thread.setObjectName(QStringLiteral("cloud-realtime"));
        // The TLS settings are made before this move. From here on the socket belongs to the other
        // thread and is reached through on() only.
        m_socket->moveToThread(&m_thread);
        // (Each with this object, on the client's thread, as its context: queued.)
        connect(m_socket, &QWebSocket::connected, this, [this] {
            if (m_handlers.connected)
                m_handlers.connected();
        });
        // A failed attempt to connect ends in the unconnected state just as a dropped connection
        // does, so both reach the client by the same handler and lead to the same retry.
        connect(m_socket, &QWebSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::UnconnectedState && m_handlers.disconnected)
                m_handlers.disconnected();
        });
        connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            if (m_handlers.message)
                m_handlers.message(text);
        });
        m_thread.start();
    }

    ~RealtimeSocket() override
    {
        // Handlers go first, so that no late event of the socket reaches a client that is letting
        // go of it.
        detach();
        // After what was asked of it before; the thread ends once it is gone.
        on([socket = m_socket] {
            socket->deleteLater();
            QThread::currentThread()->quit();
        });
        // The socket is deleted on its own thread before that thread ends. The wait has to come
        // before the members are destroyed, because destroying a QThread that still runs aborts
        // the program.
        m_thread.wait();
    }

    // Nothing more is told of the socket.
    void detach() { m_handlers = {}; }
    void open(const QUrl &url)
    {
        on([socket = m_socket, url] { socket->open(url); });
    }
    void sendTextMessage(const QString &text)
    {
        on([socket = m_socket, text] { socket->sendTextMessage(text); });
    }
    void close()
    {
        on([socket = m_socket] { socket->close(); });
    }
    void abort()
    {
        on([socket = m_socket] { socket->abort(); });
    }

private:
    // The calls capture the socket pointer and their arguments by value, not this object, so
    // nothing of the client's side is read on the other thread.
    void on(std::function<void()> call) { QMetaObject::invokeMethod(m_socket, std::move(call), Qt::QueuedConnection); }

    // Read and cleared on the client's thread only, so it needs no lock.
    Handlers m_handlers;
    QThread m_thread;
    QWebSocket *m_socket; // lives on m_thread
};

std::optional<CloudUser> CloudUser::fromJson(const QJsonObject &json)
{
    // The id is the one part a user must have; e-mail and metadata may be missing and are then
    // empty.
    const QString id = json.value(QStringLiteral("id")).toString();
    if (id.isEmpty())
        return std::nullopt;
    return CloudUser{id, json.value(QStringLiteral("email")).toString(),
                     json.value(QStringLiteral("user_metadata")).toObject()};
}

CloudException CloudClient::answerError(int status, const QByteArray &body)
{
    return errorFromAnswer(status, body);
}

// Header names do not differ by case in HTTP. The first match wins, and an absent header looks the
// same as an empty one.
QByteArray CloudClient::Response::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// With quick delays of 500 and 2000 and a maximum of 30000, attempts 0 and 1 wait exactly 500 and
// 2000. Attempt 2 waits about 4000, attempt 3 about 8000, and from attempt 5 on about 30000.
int realtimeReconnectDelayMs(int attempt, const QList<int> &quickMs, int maxMs, double jitter)
{
    attempt = std::max(0, attempt);
    if (attempt < quickMs.size())
        return std::max(0, quickMs[attempt]);
    const int last = quickMs.isEmpty() ? 1000 : std::max(1, quickMs.last());
    // With a maximum not above the last quick delay there is nothing to grow into, so that delay
    // is repeated without jitter.
    if (maxMs <= last)
        return last;
    qint64 wait = last;
    // The doubling stops as soon as the maximum is reached, so a very high attempt number neither
    // overflows nor loops for long.
    for (qsizetype step = quickMs.size(); step <= attempt && wait < maxMs; ++step)
        wait *= 2;
    wait = std::min<qint64>(wait, maxMs);
    // The factor runs from 0.8 to 1.2, which keeps clients that were cut off together from all
    // coming back at once. A wait of 4000 becomes 3200 to 4800, and one at a maximum of 30000 can
    // reach 36000.
    return int(std::llround(double(wait) * (0.8 + 0.4 * std::clamp(jitter, 0.0, 1.0))));
}

// ---------------------------------------------------------------- channel

CloudRealtimeChannel::CloudRealtimeChannel(CloudClient *client, QString name)
    : QObject(client)
    , m_client(client)
    , m_name(std::move(name))
{}

// Only collects the wish: the list goes to the server with the next join, so call this before
// subscribe(). Returns the channel itself, so that calls can be chained.
CloudRealtimeChannel &CloudRealtimeChannel::onPostgresChanges(const QString &event, const QString &schema,
                                                              const QString &table, const QString &filter)
{
    QJsonObject entry{{"event", event}, {"schema", schema}, {"table", table}};
    if (!filter.isEmpty())
        entry.insert(QStringLiteral("filter"), filter);
    m_postgresChanges.append(entry);
    return *this;
}

void CloudRealtimeChannel::subscribe()
{
    if (m_wanted || m_client->isDisposed())
        return;
    // Stays set when the connection is lost, and by it the client knows which channels to join
    // again. A second subscribe() does nothing.
    m_wanted = true;
    setState(State::Joining);
    m_client->ensureRealtime();
    // On a socket that is already open the join is sent at once. Otherwise onRealtimeConnected()
    // sends it when the socket stands.
    if (m_client->realtimeConnected())
        m_client->sendJoin(this);
}

void CloudRealtimeChannel::setState(State state)
{
    if (m_state == state)
        return;
    // Stored before the signal, so that a slot asking for the state sees the new one. Setting the
    // same state again is silent.
    m_state = state;
    Q_EMIT stateChanged(state);
}

// ---------------------------------------------------------------- client

CloudClient::CloudClient(QString baseUrl, QString publishableKey, QObject *parent)
    : CloudClient(std::move(baseUrl), std::move(publishableKey), Options{}, parent)
{}

CloudClient::CloudClient(QString baseUrl, QString publishableKey, Options options, QObject *parent)
    : QObject(parent)
    , m_baseUrl(std::move(baseUrl))
    , m_key(std::move(publishableKey))
    , m_options(std::move(options))
    , m_nam(new QNetworkAccessManager(this))
{
    // Every path appended later begins with a slash, so slashes at the end of the base would be
    // doubled.
    while (m_baseUrl.endsWith(QLatin1Char('/')))
        m_baseUrl.chop(1);
    // The scheme decides for both ways: with https the requests and the socket use the same TLS
    // configuration.
    m_useSsl = m_baseUrl.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    if (m_useSsl)
        m_ssl = makeSslConfiguration();
    // Gives an empty list the same single second that realtimeReconnectDelayMs() falls back to.
    if (m_options.reconnectDelaysMs.isEmpty())
        m_options.reconnectDelaysMs = {1000};
}

CloudClient::~CloudClient()
{
    dispose();
}

void CloudClient::dispose()
{
    if (m_scope.ended())
        return;
    // The scope ends before anything else, so that whatever the steps below wake up already finds
    // the client disposed. A second call returns above.
    m_scope.end();
    m_session.reset();
    // Aborting finishes each reply; its waiting coroutine sees the client disposed.
    const auto replies = m_replies;
    // abort() reports the reply as finished before it returns, so waiting code can run inside the
    // loop. The loop walks a copy and does not depend on what happens to the set.
    m_replies.clear();
    for (QNetworkReply *reply : replies)
        reply->abort();
    if (m_heartbeat)
        m_heartbeat->stop();
    if (m_reconnect)
        m_reconnect->stop();
    if (m_socket) {
        // Detached before the abort, since the closing would otherwise be taken for a lost
        // connection and be answered with a new one.
        m_socket->detach();
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_socketOpen = false;
    for (CloudRealtimeChannel *channel : std::as_const(m_channels))
        channel->deleteLater();
    m_channels.clear();
    // Callers that wait for a running refresh sleep until this signal. Without it they would never
    // wake; with it they find the lifetime ended and throw.
    if (m_refreshRunning) {
        m_refreshRunning = false;
        Q_EMIT sessionRefreshSettled();
    }
}

// Ends the client's work now but deletes it from the event loop. The caller may be running inside
// one of the client's own signals or coroutines, which would otherwise lose the object under their
// feet.
void CloudClient::discard(std::unique_ptr<CloudClient> client)
{
    if (!client)
        return;
    client->dispose();
    client.release()->deleteLater();
}

std::optional<CloudUser> CloudClient::currentUser() const
{
    if (!m_session)
        return std::nullopt;
    return m_session->user;
}

void CloudClient::setSession(std::optional<CloudSession> session, CloudAuthEvent event)
{
    // Stored before anything is sent or emitted, so that the channels and the slots of
    // authStateChanged see the new session. When the session is cleared the channels are told
    // nothing.
    m_session = std::move(session);
    if (m_session && m_socketOpen) {
        for (CloudRealtimeChannel *channel : std::as_const(m_channels))
            if (channel->state() == CloudRealtimeChannel::State::Joined)
                sendRealtime(channel->topic(), QStringLiteral("access_token"),
                             {{"access_token", m_session->accessToken}}, channel->m_joinRef);
    }
    Q_EMIT authStateChanged(event);
}

// The answer is dropped because send() has already passed its Date header to the clock. An error
// status is no failure here, as its header tells the time just as well; a failed connection still
// throws.
QCoro::Task<void> CloudClient::askTime()
{
    co_await send(QByteArray("GET"), QStringLiteral("/auth/v1/health"), {}, {}, {}, Auth::Key);
}

// Returns a whole answer of any status and throws for disposal, deadline, excess size and failures
// of the transfer. The arguments are values, since the coroutine may read them after the caller's
// expression has ended. The loop runs at most twice, the second time only after a 401 under the
// session's token.
QCoro::Task<CloudClient::Response> CloudClient::send(QByteArray method, QString path, QByteArray query, QByteArray body,
                                                     QList<QPair<QByteArray, QByteArray>> headers, Auth auth,
                                                     AnswerSize size)
{
    // A bound of 0 means none was given and the general one holds. A download of known size 0 also
    // ends up here and is then measured by download() itself.
    const qint64 maxBytes = size.max > 0 ? size.max : m_options.maxAnswerBytes;
    const qint64 bodyBytes = body.size() + std::max<qint64>(0, size.expected);
    // The deadline grows with what has to be carried both ways. With a base of 60000 ms and a
    // least rate of 10000 bytes a second, 5000000 bytes add 500000 ms. The rate is raised to at
    // least 1 so that the division holds.
    const qint64 deadlineMs =
        m_options.requestDeadlineMs + bodyBytes * 1000 / std::max<qint64>(1, m_options.minTransferBytesPerSecond);
    const LifetimeScope::Token lifetime = m_scope.token();
    // (A turn of the event loop, not a wait: the loop's own timers.)
    QtTimerFactory pieceTurns;
    for (int attempt = 0;; ++attempt) {
        if (lifetime.ended())
            throw disposedError();
        // A refresh that fails throws from here, and the request is then not sent at all.
        if (auth == Auth::Session)
            co_await ensureFreshSession();
        // Asked again because the client may have been disposed during the refresh, and the lines
        // below use its members.
        if (lifetime.ended())
            throw disposedError();
        QByteArray address = (m_baseUrl + path).toUtf8();
        if (!query.isEmpty())
            address += '?' + query;
        QNetworkRequest request(QUrl::fromEncoded(address));
        request.setTransferTimeout(m_options.requestTimeoutMs);
        // A redirect from https down to http is not followed. Qt reports it as an error of the
        // transfer, which ends below as network_error.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        if (m_useSsl)
            request.setSslConfiguration(m_ssl);
        request.setRawHeader("apikey", m_key.toUtf8());
        // Without a session a request under Auth::Session goes out with the publishable key as its
        // bearer.
        const QString bearer = auth == Auth::Session && m_session ? m_session->accessToken : m_key;
        request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
        request.setRawHeader("X-Client-Info", "corvane-desktop");
        // The caller's headers come last, so one of the same name replaces the value set above.
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        QNetworkReply *reply = m_nam->sendCustomRequest(request, method, body);
        // Kept so that dispose() can abort it.
        m_replies.insert(reply);
        // The inactivity timeout alone lets a peer that sends a byte now and
        // then hold a request for ever, and an answer is kept whole in memory:
        // both are bounded here.
        auto ended = std::make_shared<Ended>(Ended::No);
        // A child of the reply, so it goes with it even when the coroutine leaves by an exception.
        auto *deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        // The reason is noted before abort(), which finishes the reply at once: the code after the
        // wait reads it to tell a passed deadline from a failed network.
        connect(deadline, &QTimer::timeout, reply, [reply, ended] {
            *ended = Ended::Deadline;
            reply->abort();
        });
        deadline->start(int(std::min<qint64>(deadlineMs, std::numeric_limits<int>::max())));
        // Does nothing once a reason is noted, so signals that still follow an abort neither abort
        // again nor change the reason.
        const auto bound = [reply, ended, maxBytes](qint64 bytes) {
            if (bytes > maxBytes && *ended == Ended::No) {
                *ended = Ended::TooLarge;
                reply->abort();
            }
        };
        // The answer is taken as it arrives, a piece at a time: copying a large
        // one out of the reply in one go stops the thread that does it (the
        // reply says only once that much arrived when it came in a burst).
        auto received = std::make_shared<QByteArray>();
        // Takes at most one piece and tells whether more is waiting. The buffer is grown by the
        // piece and then cut to what read() really gave, so a failed read, which returns -1, adds
        // nothing.
        const auto take = [reply, received] {
            const qint64 available = std::min(reply->bytesAvailable(), answerPieceBytes);
            if (available > 0) {
                const qsizetype had = received->size();
                received->resize(had + available);
                const qint64 read = reply->read(received->data() + had, available);
                received->resize(had + std::max<qint64>(0, read));
            }
            return reply->bytesAvailable() > 0;
        };
        // The answer's Date tells the time its headers left the cloud: it is
        // taken as they arrive, so a long answer's reading does not move the
        // clock by its length.
        auto dated = std::make_shared<bool>(false);
        const auto takeDate = [reply, dated, clock = m_clock] {
            if (*dated || !clock)
                return;
            if (const auto told = httpDate(reply->rawHeader("Date"))) {
                *dated = true;
                // The header has whole seconds, so the true moment lies somewhere within that
                // second. Adding 500 ms takes its middle, which is wrong by half a second at most.
                clock->takeCloudTime(Timestamp::fromDateTime(told->addMSecs(500)));
            }
        };
        connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, bound, received, maxBytes, takeDate] {
            takeDate();
            bool ok = false;
            const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
            // An answer that announces more than the bound is aborted at its headers, before its
            // body is taken.
            if (ok)
                bound(declared);
            // The room is made once, so the buffer does not have to be copied and enlarged as the
            // pieces come in.
            if (ok && declared > 0 && declared <= maxBytes)
                received->reserve(declared);
        });
        // Catches answers that announced no length, such as chunked ones: what has arrived is held
        // against the bound each time.
        connect(reply, &QNetworkReply::downloadProgress, reply, [bound](qint64 received, qint64) { bound(received); });
        connect(reply, &QIODevice::readyRead, reply, [take] { take(); });
        co_await reply;
        // Stopped before the rest is copied out, so that a transfer already finished cannot still
        // be turned into a timeout.
        deadline->stop();
        // What is left comes a piece a turn of the event loop.
        while (!lifetime.ended() && take())
            co_await sleepFor(pieceTurns, 0);
        // m_replies is left alone on this way: dispose() has emptied it, and no member may be used
        // any more.
        if (lifetime.ended()) {
            reply->deleteLater();
            throw disposedError();
        }
        m_replies.remove(reply);
        reply->deleteLater();
        Response response;
        response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Judged before the reply's own error, where both of our aborts would look like a
        // cancelled operation and be told as an inactivity timeout. The seconds are rounded up:
        // 60500 ms read as 61.
        if (*ended == Ended::Deadline)
            throw CloudException(
                QStringLiteral("لم يكتمل طلب Supabase في مهلته (%1 ثانية).").arg((deadlineMs + 999) / 1000), 0,
                QStringLiteral("request_timeout"));
        if (*ended == Ended::TooLarge)
            throw answerTooLarge(response.status, maxBytes);
        response.body = std::move(*received);
        // Measures what was really taken, whatever the length header and the progress signals
        // said.
        if (response.body.size() > maxBytes)
            throw answerTooLarge(response.status, maxBytes);
        response.headers = reply->rawHeaderPairs();
        // Does nothing if the time was already taken when the headers arrived.
        takeDate();
        // A status line alone proves nothing: the answer may have been cut
        // or timed out after it. Only a whole answer is an answer.
        if (response.status == 0 || isTransportFailure(reply->error())) {
            // Running into the transfer timeout aborts the reply, so it can show as a cancelled
            // operation as well as a timeout. Our own deadline was sorted out above.
            if (reply->error() == QNetworkReply::OperationCanceledError ||
                reply->error() == QNetworkReply::TimeoutError)
                throw CloudException(QStringLiteral("انتهت مهلة انتظار رد Supabase قبل اكتماله."), 0,
                                     QStringLiteral("request_timeout"));
            throw CloudException(QStringLiteral("تعذر الوصول إلى Supabase: %1").arg(reply->errorString()), 0,
                                 QStringLiteral("network_error"));
        }
        // An answer to HEAD tells the object's length but carries no body, so this comparison
        // would call it cut.
        if (method != "HEAD" && !isWholeBody(response))
            throw CloudException(QStringLiteral("وصل رد Supabase ناقصًا (HTTP %1).").arg(response.status), 0,
                                 QStringLiteral("network_error"));
        // An access token the server no longer takes: refresh once and try again.
        if (response.status == 401 && auth == Auth::Session && m_session && attempt == 0) {
            // A refresh that fails throws its own error in place of the 401. After a good one the
            // loop builds the request anew with the new token; a second 401 is returned as it
            // stands.
            co_await refreshSession();
            if (lifetime.ended())
                throw disposedError();
            continue;
        }
        // A good answer shows that the cloud can be reached, so a waiting realtime reconnection
        // need not sit out its delay.
        if (response.status >= 200 && response.status < 300)
            reconnectNow();
        co_return response;
    }
}

// Throws for every status outside 200 to 299 with the service's own message and code, so callers
// can go straight to the body.
QCoro::Task<CloudClient::Response> CloudClient::sendOk(QByteArray method, QString path, QByteArray query,
                                                       QByteArray body, QList<QPair<QByteArray, QByteArray>> headers,
                                                       Auth auth, AnswerSize size)
{
    Response response = co_await send(std::move(method), std::move(path), std::move(query), std::move(body),
                                      std::move(headers), auth, size);
    if (response.status < 200 || response.status >= 300)
        throw errorFromAnswer(response.status, response.body);
    co_return response;
}

QCoro::Task<void> CloudClient::ensureFreshSession()
{
    if (!m_session && !m_refreshRunning)
        co_return;
    // A running refresh is joined even if the token would still do. With a margin of 60 seconds, a
    // session with 45 left is refreshed and one with 90 is not. A timer that never ends has to be
    // asked for apart, since its remainingTime() is -1 and would look expired.
    if (m_refreshRunning || (!m_session->ends.isForever() &&
                             m_session->ends.remainingTime() < qint64(m_options.refreshMarginSeconds) * 1000))
        co_await refreshSession();
}

// Callers that arrive during a refresh do not send their own: they wait for sessionRefreshSettled
// and read the session that it left. If the refresh ended the session, they get session_missing.
QCoro::Task<CloudSession> CloudClient::refreshSession()
{
    const LifetimeScope::Token lifetime = m_scope.token();
    if (m_refreshRunning) {
        // One refresh at a time: a spent refresh token would end the session.
        co_await nextEmission(this, &CloudClient::sessionRefreshSettled);
        if (lifetime.ended())
            throw disposedError();
        if (!m_session)
            throw CloudException(QStringLiteral("Auth session missing! (code: session_missing, status: 401)"), 401,
                                 QStringLiteral("session_missing"));
        co_return CloudSession(*m_session); // a copy: returning the member itself would move it away
    }
    if (!m_session)
        throw CloudException(QStringLiteral("Auth session missing! (code: session_missing, status: 401)"), 401,
                             QStringLiteral("session_missing"));
    // Nothing is awaited between the check above and this line, so a second caller cannot slip in
    // between.
    m_refreshRunning = true;
    const QByteArray body = compact(QJsonObject{{"refresh_token", m_session->refreshToken}});
    const Headers headers = jsonHeaders();
    // Auth::Key is needed here: under Auth::Session send() would first wait for a fresh session,
    // that is, for this very refresh.
    const Outcome<Response> outcome =
        co_await attempt(send(QByteArray("POST"), QStringLiteral("/auth/v1/token"),
                              QByteArray("grant_type=refresh_token"), body, headers, Auth::Key));
    // Once the owner is gone no member may be touched. After a mere dispose() the code goes on, so
    // that the flag is cleared and the waiting callers are woken.
    if (lifetime.ownerGone())
        throw disposedError();
    std::optional<CloudException> failure = outcome.error;
    // A refusal or a malformed answer is caught and goes the same way as a failed transfer: the
    // flag is cleared and the waiting callers are woken before anything is thrown.
    if (!failure && !lifetime.ended()) {
        try {
            takeRefreshAnswer(*outcome.value);
        } catch (const CloudException &error) {
            failure = error;
        }
    }
    m_refreshRunning = false;
    if (lifetime.ended() && !failure)
        failure = disposedError();
    if (failure) {
        // A 400 for the refresh token signs out. A lost connection has status 0, a server fault a
        // 5xx and a malformed answer the 200 it came with, so these keep the session and are only
        // reported.
        if (!lifetime.ended()) {
            // The server refused the token: the session is over. Otherwise (network) it may come back.
            if (failure->statusCode() >= 400 && failure->statusCode() < 500)
                setSession(std::nullopt, CloudAuthEvent::SignedOut);
            else
                Q_EMIT authError(failure->message());
        }
        // Comes after the session was kept or dropped, since the waiting callers read it as soon
        // as they wake.
        Q_EMIT sessionRefreshSettled();
        throw *failure;
    }
    Q_EMIT sessionRefreshSettled();
    co_return CloudSession(*m_session); // a copy: returning the member itself would move it away
}

// Every throw happens before setSession(), so a refused or malformed answer leaves the old session
// in place and refreshSession() decides about it. There is no wait in here, so nobody sees an
// answer half taken.
void CloudClient::takeRefreshAnswer(const Response &response)
{
    if (response.status < 200 || response.status >= 300)
        throw errorFromAnswer(response.status, response.body);
    std::optional<CloudSession> session =
        sessionFromJson(parseJson(response.status, response.body).toObject(), response.header("Date"), m_clock.get());
    if (!session)
        throw invalidAnswer(response.status);
    setSession(std::move(session), CloudAuthEvent::TokenRefreshed);
}

// The common end of sign-up, password, code and refresh-token sign-in. The request goes out with
// the publishable key, so a session that is still there is not refreshed for it.
QCoro::Task<CloudAuthResult> CloudClient::authRequest(QString path, QByteArray query, QJsonObject body)
{
    const Response response =
        co_await sendOk("POST", std::move(path), std::move(query), compact(body), jsonHeaders(), Auth::Key);
    co_return takeAuthAnswer(response, true);
}

// Handles three kinds of answer: a full session is taken over, one with an access token but
// without its other parts is refused, and one without a token only names a user, as a sign-up does
// that still waits for the e-mail to be confirmed.
CloudAuthResult CloudClient::takeAuthAnswer(const Response &response, bool signedIn)
{
    const QJsonValue value = parseJson(response.status, response.body);
    if (!value.isObject())
        throw invalidAnswer(response.status);
    const QJsonObject json = value.toObject();
    CloudAuthResult result;
    result.session = sessionFromJson(json, response.header("Date"), m_clock.get());
    if (result.session) {
        result.user = result.session->user;
        setSession(result.session, signedIn ? CloudAuthEvent::SignedIn : CloudAuthEvent::TokenRefreshed);
    } else if (json.contains(QStringLiteral("access_token"))) {
        throw invalidAnswer(response.status); // a session without its parts
    } else {
        // The user stands under "user" or is the answer itself. If neither has an id, the result
        // has no user.
        result.user = CloudUser::fromJson(
            json.contains(QStringLiteral("user")) ? json.value(QStringLiteral("user")).toObject() : json);
    }
    return result;
}

QCoro::Task<CloudAuthResult> CloudClient::signUp(QString email, QString password, QJsonObject userMetadata)
{
    QJsonObject body{{"email", email}, {"password", password}};
    if (!userMetadata.isEmpty())
        body.insert(QStringLiteral("data"), userMetadata);
    co_return co_await authRequest(QStringLiteral("/auth/v1/signup"), {}, body);
}

QCoro::Task<CloudAuthResult> CloudClient::signInWithPassword(QString email, QString password)
{
    const QJsonObject body{{"email", email}, {"password", password}};
    co_return co_await authRequest(QStringLiteral("/auth/v1/token"), "grant_type=password", body);
}

// The same exchange as a refresh, but starting from a token the caller holds and announced as
// SignedIn. The server may replace the token in doing so: the one to keep is in the returned
// session.
QCoro::Task<CloudAuthResult> CloudClient::restoreSession(QString refreshToken)
{
    const QJsonObject body{{"refresh_token", refreshToken}};
    co_return co_await authRequest(QStringLiteral("/auth/v1/token"), "grant_type=refresh_token", body);
}

QCoro::Task<void> CloudClient::sendEmailOtp(QString email, bool createUser)
{
    const QByteArray body = compact(QJsonObject{{"email", email}, {"create_user", createUser}});
    co_await sendOk("POST", QStringLiteral("/auth/v1/otp"), {}, body, jsonHeaders(), Auth::Key);
}

QCoro::Task<CloudAuthResult> CloudClient::verifyEmailOtp(QString email, QString code, QString type)
{
    const QJsonObject body{{"email", email}, {"token", code}, {"type", type}};
    co_return co_await authRequest(QStringLiteral("/auth/v1/verify"), {}, body);
}

QCoro::Task<void> CloudClient::sendPasswordRecovery(QString email)
{
    const QByteArray body = compact(QJsonObject{{"email", email}});
    co_await sendOk("POST", QStringLiteral("/auth/v1/recover"), {}, body, jsonHeaders(), Auth::Key);
}

QCoro::Task<CloudUser> CloudClient::fetchUser()
{
    const Response response = co_await sendOk("GET", QStringLiteral("/auth/v1/user"), {}, {}, {}, Auth::Session);
    const auto user = CloudUser::fromJson(parseJson(response.status, response.body).toObject());
    if (!user)
        throw invalidAnswer(response.status);
    // The session may have ended or passed to another account while the request ran. Its user is
    // then left alone, and the answer is only returned.
    if (m_session && m_session->user.id == user->id) {
        m_session->user = *user;
        Q_EMIT authStateChanged(CloudAuthEvent::UserUpdated);
    }
    co_return *user;
}

QCoro::Task<CloudUser> CloudClient::updateUser(QJsonObject attributes)
{
    const Response response =
        co_await sendOk("PUT", QStringLiteral("/auth/v1/user"), {}, compact(attributes), jsonHeaders(), Auth::Session);
    const auto user = CloudUser::fromJson(parseJson(response.status, response.body).toObject());
    if (!user)
        throw invalidAnswer(response.status);
    // The id is compared as in fetchUser(), so a late answer never puts one account's data into
    // another's session.
    if (m_session && m_session->user.id == user->id) {
        m_session->user = *user;
        Q_EMIT authStateChanged(CloudAuthEvent::UserUpdated);
    }
    co_return *user;
}

// Works with the token it is given and leaves m_session alone, so a session can still be revoked
// after signOutLocally() dropped it. It does not use send(), which would put in the current
// session's token and refresh it after a 401.
QCoro::Task<void> CloudClient::revokeSession(QString accessToken, QString scope)
{
    const LifetimeScope::Token lifetime = m_scope.token();
    if (lifetime.ended())
        throw disposedError();
    QNetworkRequest request(QUrl(m_baseUrl + QStringLiteral("/auth/v1/logout?scope=") + scope));
    request.setTransferTimeout(m_options.requestTimeoutMs);
    if (m_useSsl)
        request.setSslConfiguration(m_ssl);
    request.setRawHeader("apikey", m_key.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply *reply = m_nam->post(request, QByteArray("{}"));
    m_replies.insert(reply);
    co_await reply;
    // Only marks the reply: it lives until control is back in the event loop, and nothing is
    // awaited below, so status and body can still be read.
    reply->deleteLater();
    if (lifetime.ended())
        throw disposedError();
    m_replies.remove(reply);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0)
        throw CloudException(QStringLiteral("تعذر الوصول إلى Supabase: %1").arg(reply->errorString()), 0,
                             QStringLiteral("network_error"));
    if (status < 200 || status >= 300)
        throw errorFromAnswer(status, reply->readAll());
}

// Tells the server nothing; revokeSession() is the call for that. Without a session no event is
// emitted, so calling it twice signs out once.
void CloudClient::signOutLocally()
{
    if (!m_session)
        return;
    setSession(std::nullopt, CloudAuthEvent::SignedOut);
}

// ---------------------------------------------------------------- tables

QByteArray CloudClient::queryString(const CloudQuery &query)
{
    // Columns id,name with the filter id and eq.5 and the order name.asc give
    // select=id,name&id=eq.5&order=name.asc. Several filters all have to hold.
    QByteArrayList parts;
    parts << "select=" + encode(query.columns);
    for (const auto &[column, expression] : query.filters)
        parts << encode(column) + '=' + encode(expression);
    if (!query.order.isEmpty())
        parts << "order=" + encode(query.order.join(QLatin1Char(',')));
    return parts.join('&');
}

QCoro::Task<CloudPage> CloudClient::select(QString table, CloudQuery query)
{
    Headers headers = withHeader({}, "Accept", "application/json");
    // Both ends count from 0 and belong to the range: 0 to 99 asks for 100 rows. A negative start
    // or an end before the start sends no range.
    if (query.rangeFrom >= 0 && query.rangeTo >= query.rangeFrom) {
        headers = withHeader(headers, "Range-Unit", "items");
        headers =
            withHeader(headers, "Range", QByteArray::number(query.rangeFrom) + '-' + QByteArray::number(query.rangeTo));
    }
    if (query.countExact)
        headers = withHeader(headers, "Prefer", "count=exact");
    const Response response =
        co_await sendOk("GET", QStringLiteral("/rest/v1/") + table, queryString(query), {}, headers, Auth::Session);
    const QJsonValue value = co_await parseJsonBeside(response.status, response.body);
    if (!value.isArray())
        throw invalidAnswer(response.status);
    CloudPage page;
    page.rows = value.toArray();
    const QByteArray range = response.header("Content-Range");
    // "0-24/573" gives a total of 573. Without an exact count an asterisk stands after the slash,
    // which is no number, and the total is left as it was.
    const qsizetype slash = range.indexOf('/');
    if (slash >= 0) {
        bool ok = false;
        const qint64 total = range.mid(slash + 1).toLongLong(&ok);
        if (ok)
            page.total = total;
    }
    co_return page;
}

QCoro::Task<std::optional<QJsonObject>> CloudClient::selectMaybeSingle(QString table, CloudQuery query)
{
    const CloudPage page = co_await select(std::move(table), std::move(query));
    // Two matches are an error and not a choice of the first one; none is a plain nullopt. The
    // code is the one PostgREST itself uses when a single object was asked for.
    if (page.rows.size() > 1)
        throw CloudException(
            QStringLiteral("JSON object requested, multiple (or no) rows returned (code: PGRST116, status: 406)"), 406,
            QStringLiteral("PGRST116"));
    if (page.rows.isEmpty())
        co_return std::nullopt;
    if (!page.rows.first().isObject())
        throw invalidAnswer(200);
    co_return page.rows.first().toObject();
}

QCoro::Task<QJsonArray> CloudClient::upsert(QString table, QJsonArray rows, QStringList onConflict, bool returnRows)
{
    QByteArray query;
    // Names the columns by which an existing row is recognised. Without them PostgREST goes by the
    // primary key.
    if (!onConflict.isEmpty())
        query = "on_conflict=" + encode(onConflict.join(QLatin1Char(',')));
    // merge-duplicates updates a row that already exists where a plain insert would fail. With
    // return=minimal the answer has no rows to read, and an empty array is returned below.
    const QByteArray prefer =
        returnRows ? "resolution=merge-duplicates,return=representation" : "resolution=merge-duplicates,return=minimal";
    // The body is written on a worker: a push of a large record (a workspace's
    // customer list) takes tens of milliseconds to write, which would stop the
    // window. (The rows are shared, not copied, and only read there.)
    const LifetimeScope::Token lifetime = m_scope.token();
    QByteArray body = co_await QtConcurrent::run(largeWorkPool(), [rows = std::move(rows)] { return compact(rows); });
    if (lifetime.ended())
        throw disposedError(); // the client went meanwhile: nothing of it may be touched
    const Response response = co_await sendOk("POST", QStringLiteral("/rest/v1/") + table, query, std::move(body),
                                              withHeader(jsonHeaders(), "Prefer", prefer), Auth::Session);
    if (!returnRows)
        co_return QJsonArray();
    const QJsonValue value = co_await parseJsonBeside(response.status, response.body);
    if (!value.isArray())
        throw invalidAnswer(response.status);
    co_return value.toArray();
}

QCoro::Task<QJsonObject> CloudClient::upsertSingle(QString table, QJsonObject row, QStringList onConflict)
{
    QJsonArray rows;
    rows.append(row);
    const QJsonArray written = co_await upsert(std::move(table), rows, std::move(onConflict), true);
    // One row was sent, so exactly one has to come back; anything else is reported as in
    // selectMaybeSingle().
    if (written.size() != 1 || !written.first().isObject())
        throw CloudException(
            QStringLiteral("JSON object requested, multiple (or no) rows returned (code: PGRST116, status: 406)"), 406,
            QStringLiteral("PGRST116"));
    co_return written.first().toObject();
}

// A row is deleted only if all pairs match. With an empty list the request carries no condition at
// all, so the caller has to give at least one pair.
QCoro::Task<void> CloudClient::deleteRows(QString table, QList<QPair<QString, QString>> equals)
{
    CloudQuery query;
    for (const auto &[column, value] : equals)
        query.eq(column, value);
    QByteArrayList parts;
    for (const auto &[column, expression] : query.filters)
        parts << encode(column) + '=' + encode(expression);
    co_await sendOk("DELETE", QStringLiteral("/rest/v1/") + table, parts.join('&'), {},
                    withHeader({}, "Prefer", "return=minimal"), Auth::Session);
}

// The result may be any JSON value: a function answering true gives a boolean, and one with an
// empty answer gives null.
QCoro::Task<QJsonValue> CloudClient::rpc(QString name, QJsonObject params)
{
    const Response response = co_await sendOk("POST", QStringLiteral("/rest/v1/rpc/") + name, {}, compact(params),
                                              jsonHeaders(), Auth::Session);
    co_return co_await parseJsonBeside(response.status, response.body);
}

// ---------------------------------------------------------------- storage

QString CloudClient::objectPath(const QString &bucket, const QString &path)
{
    // Each segment is encoded by itself, so that the slashes between them remain separators.
    // Bucket backups with path "a b//c.zip" gives backups/a%20b/c.zip, and an empty path leaves
    // just the bucket, which remove() and list() rely on.
    QStringList segments{QString::fromLatin1(encode(bucket))};
    for (const QString &segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        segments << QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return segments.join(QLatin1Char('/'));
}

QCoro::Task<void> CloudClient::upload(QString bucket, QString path, QByteArray bytes, CloudUploadOptions options)
{
    Headers headers = withHeader({}, "Content-Type", options.contentType.toUtf8());
    headers = withHeader(headers, "Cache-Control", "max-age=" + options.cacheControl.toUtf8());
    // With "false" an object already stored at this path makes the upload fail instead of being
    // replaced.
    headers = withHeader(headers, "x-upsert", options.upsert ? "true" : "false");
    co_await sendOk("POST", QStringLiteral("/storage/v1/object/") + objectPath(bucket, path), {}, bytes, headers,
                    Auth::Session);
}

// A negative size means that it is unknown. A known one serves three times: it bounds the answer,
// lengthens the deadline and is compared with what arrived. The hash is checked only when one is
// given.
QCoro::Task<QByteArray> CloudClient::download(QString bucket, QString path, CloudDownloadCheck check)
{
    // An object of known size may not be larger; one of unknown size has the general bound.
    const AnswerSize size{check.size >= 0 ? check.size : m_options.maxDownloadBytes, std::max<qint64>(0, check.size)};
    const QString objectUrl = QStringLiteral("/storage/v1/object/authenticated/") + objectPath(bucket, path);
    const Response response = co_await sendOk("GET", objectUrl, {}, {}, {}, Auth::Session, size);
    if (check.size < 0 && response.header("Content-Length").trimmed().isEmpty() &&
        response.header("Content-Encoding").isEmpty()) {
        // A body sent in chunks and cut before its last chunk can come back from
        // the network stack as a whole answer when the connection closes at the
        // wrong moment. Without a size to hold it against, the object's own
        // head tells how long it is.
        const Response head = co_await sendOk("HEAD", objectUrl, {}, {}, {}, Auth::Session);
        // If the head names no readable length either, there is nothing to compare with and the
        // body is taken as it came.
        bool known = false;
        const qint64 stored = head.header("Content-Length").trimmed().toLongLong(&known);
        if (known && stored != response.body.size())
            throw CloudException(QStringLiteral("وصل رد Supabase ناقصًا (HTTP %1).").arg(response.status), 0,
                                 QStringLiteral("network_error"));
    }
    if (check.size >= 0 && response.body.size() != check.size)
        throw CloudException(
            QStringLiteral("تنزيل غير مكتمل من Supabase: وصل %1 من %2 بايت.").arg(response.body.size()).arg(check.size),
            response.status, QStringLiteral("incomplete_download"));
    // toHex() writes lower-case digits, so the expected text is trimmed and lowered first; a hash
    // in capitals matches too.
    if (!check.sha256.isEmpty() && QCryptographicHash::hash(response.body, QCryptographicHash::Sha256).toHex() !=
                                       check.sha256.trimmed().toLower().toLatin1())
        throw CloudException(QStringLiteral("الملف المنزَّل من Supabase لا يطابق بصمته المسجلة."), response.status,
                             QStringLiteral("checksum_mismatch"));
    co_return response.body;
}

QCoro::Task<QJsonArray> CloudClient::remove(QString bucket, QStringList paths)
{
    QJsonObject request;
    // The paths go into the JSON body as they are. Only parts of an address are percent-encoded.
    request.insert(QStringLiteral("prefixes"), QJsonArray::fromStringList(paths));
    const Response response = co_await sendOk("DELETE", QStringLiteral("/storage/v1/object/") + objectPath(bucket, {}),
                                              {}, compact(request), jsonHeaders(), Auth::Session);
    const QJsonValue value = parseJson(response.status, response.body);
    // An answer that is not an array counts as an empty list and is no error here, unlike in
    // list().
    co_return value.toArray();
}

QCoro::Task<QJsonArray> CloudClient::list(QString bucket, QString prefix, int limit, int offset)
{
    // The fixed order by name makes pages fit together: with a limit of 100, offset 100 goes on
    // where the first page stopped, as long as nothing was added or removed in between.
    const QJsonObject body{{"prefix", prefix},
                           {"limit", limit},
                           {"offset", offset},
                           {"sortBy", QJsonObject{{"column", "name"}, {"order", "asc"}}}};
    const Response response =
        co_await sendOk("POST", QStringLiteral("/storage/v1/object/list/") + objectPath(bucket, {}), {}, compact(body),
                        jsonHeaders(), Auth::Session);
    const QJsonValue value = parseJson(response.status, response.body);
    if (!value.isArray())
        throw invalidAnswer(response.status);
    co_return value.toArray();
}

// ---------------------------------------------------------------- realtime

CloudRealtimeChannel *CloudClient::channel(const QString &name)
{
    auto *channel = new CloudRealtimeChannel(this, name);
    // After dispose() the list has already been cleared and is not filled again. The channel is
    // still a child of the client and is deleted with it.
    if (!m_scope.ended())
        m_channels.append(channel);
    return channel;
}

QCoro::Task<void> CloudClient::removeChannel(CloudRealtimeChannel *channel)
{
    // Only the address is compared, so a pointer to a channel that was already removed is not
    // followed.
    if (!channel || !m_channels.contains(channel))
        co_return;
    m_channels.removeAll(channel);
    if (m_socketOpen && channel->state() == CloudRealtimeChannel::State::Joined)
        sendRealtime(channel->topic(), QStringLiteral("phx_leave"), {}, channel->m_joinRef);
    // A rejoin that is still scheduled finds the channel no longer wanted and does nothing.
    channel->m_wanted = false;
    channel->setState(CloudRealtimeChannel::State::Closed);
    channel->deleteLater();
    if (m_channels.isEmpty() && m_socket) {
        if (m_reconnect)
            m_reconnect->stop();
        if (m_heartbeat)
            m_heartbeat->stop();
        // Detached first, so that this closing is not taken for a lost connection and followed by
        // a reconnection.
        m_socket->detach();
        m_socket->close();
        m_socket->deleteLater();
        m_socket = nullptr;
        m_socketOpen = false;
    }
}

bool CloudClient::realtimeConnected() const
{
    return m_socketOpen;
}

QString CloudClient::nextRef()
{
    return QString::number(++m_ref);
}

// May be called at any time: it opens a socket only if there is none. The timers and the watch on
// the network are made once, at the first call.
void CloudClient::ensureRealtime()
{
    if (m_scope.ended())
        return;
    if (!m_heartbeat) {
        m_heartbeat =
            m_options.heartbeatTimers ? m_options.heartbeatTimers->createTimer() : QtTimerFactory().createTimer();
        connect(m_heartbeat.get(), &AppTimer::timeout, this, &CloudClient::sendHeartbeat);
        m_reconnect = m_options.timers ? m_options.timers->createTimer() : QtTimerFactory().createTimer();
        m_reconnect->setSingleShot(true);
        connect(m_reconnect.get(), &AppTimer::timeout, this, [this] {
            m_socket = nullptr;
            ensureRealtime();
        });
        followNetwork();
    }
    if (m_socket)
        return;
    m_socket = new RealtimeSocket(m_useSsl ? std::optional(m_ssl) : std::nullopt,
                                  {[this] { onRealtimeConnected(); }, [this] { onRealtimeDisconnected(); },
                                   [this](const QString &text) { onRealtimeMessage(text); }},
                                  this);
    QString address = m_baseUrl;
    // Only the text before the first colon is replaced: https becomes wss and http becomes ws,
    // while host and port stay.
    address.replace(0, address.indexOf(QLatin1Char(':')), m_useSsl ? QStringLiteral("wss") : QStringLiteral("ws"));
    // Version 1.0.0 of the Phoenix protocol sends each message as a JSON object with topic, event,
    // payload and ref, the form that sendRealtime() writes and takeRealtimeFrame() reads.
    address += QStringLiteral("/realtime/v1/websocket?apikey=") + QString::fromLatin1(encode(m_key)) +
               QStringLiteral("&vsn=1.0.0");
    m_socket->open(QUrl(address));
}

void CloudClient::onRealtimeConnected()
{
    m_socketOpen = true;
    // The next loss of connection starts again with the first quick delay.
    m_reconnectAttempt = 0;
    m_pendingHeartbeat.clear();
    m_heardSinceHeartbeat = false;
    // Makes a pending silence check void: its round no longer matches, so it cannot abort the new
    // connection for the silence of the old one.
    m_silenceJudged = 0;
    m_heartbeat->start(m_options.heartbeatMs);
    // The server knows nothing of joins made over an earlier socket, so every wanted channel is
    // joined anew.
    for (CloudRealtimeChannel *channel : std::as_const(m_channels))
        if (channel->m_wanted)
            sendJoin(channel);
}

void CloudClient::onRealtimeDisconnected()
{
    if (!m_socket)
        return;
    m_socketOpen = false;
    m_heartbeat->stop();
    RealtimeSocket *socket = m_socket;
    socket->detach();
    // This runs inside a call that the socket object itself makes, so it may be deleted only
    // later.
    socket->deleteLater();
    m_socket = nullptr;
    // Wanted channels go back to Joining and not to Closed, because they will be joined again. If
    // no channel is wanted, no reconnection is scheduled.
    bool wanted = false;
    for (CloudRealtimeChannel *channel : std::as_const(m_channels)) {
        if (!channel->m_wanted)
            continue;
        wanted = true;
        channel->setState(CloudRealtimeChannel::State::Joining);
    }
    if (wanted && !m_scope.ended())
        scheduleReconnect();
}

// Each call counts as an attempt, so the waits grow until a connection stands or the network
// changes.
void CloudClient::scheduleReconnect()
{
    m_reconnect->start(realtimeReconnectDelayMs(m_reconnectAttempt++, m_options.reconnectDelaysMs,
                                                m_options.reconnectMaxDelayMs,
                                                QRandomGenerator::global()->generateDouble()));
}

void CloudClient::reconnectNow()
{
    // A running timer is the sign that a reconnection is due. In any other state there is nothing
    // to hasten, so send() can call this after every good answer.
    if (m_scope.ended() || !m_reconnect || !m_reconnect->isActive())
        return;
    m_reconnect->stop();
    ensureRealtime();
}

void CloudClient::networkChanged()
{
    // Should the attempt made now fail, the waits begin again with the quick delays.
    m_reconnectAttempt = 0;
    reconnectNow();
}

void CloudClient::followNetwork()
{
    // One backend for the process; without one (no network manager on this
    // system) only the requests' answers hasten a reconnection.
    static const bool available =
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation *network = available ? QNetworkInformation::instance() : nullptr;
    if (!network)
        return;
    // A reachability of Local or Site counts too, not just Online, so a server within the local
    // network is also reconnected at once.
    connect(network, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                if (reachability != QNetworkInformation::Reachability::Disconnected &&
                    reachability != QNetworkInformation::Reachability::Unknown)
                    networkChanged();
            });
}

void CloudClient::scheduleRejoin(CloudRealtimeChannel *channel)
{
    // One rejoin at a time for each channel: an error and a close for the same join would
    // otherwise lead to two joins.
    if (channel->m_rejoinScheduled)
        return;
    channel->m_rejoinScheduled = true;
    QPointer<CloudRealtimeChannel> guard(channel);
    // Counts up the same attempts as a reconnection, so refusals one after the other wait longer
    // each time until the maximum is reached.
    const int wait =
        realtimeReconnectDelayMs(m_reconnectAttempt++, m_options.reconnectDelaysMs, m_options.reconnectMaxDelayMs,
                                 QRandomGenerator::global()->generateDouble());
    QTimer::singleShot(wait, this, [this, guard] {
        if (!guard)
            return;
        guard->m_rejoinScheduled = false;
        // All of this may have changed during the wait. If the socket is down the rejoin is not
        // lost, since onRealtimeConnected() joins every wanted channel.
        if (guard->m_wanted && m_socketOpen && m_channels.contains(guard.data()))
            sendJoin(guard);
    });
}

void CloudClient::sendHeartbeat()
{
    if (!m_socketOpen)
        return;
    if (!m_pendingHeartbeat.isEmpty() && !m_heardSinceHeartbeat) {
        // The last heartbeat went unanswered and nothing else came. When this
        // program was held up itself (the beat comes late), the reply may be
        // waiting behind the beat, unread: what came is read first, and only a
        // connection still silent then is dead.
        if (m_silenceJudged != 0)
            return;
        // The round ties the timer below to this one judgement. While it is open, further beats
        // only return and do not start a second one. The grace is 250 ms, or the beat's own
        // interval if that is shorter.
        m_silenceJudged = ++m_silenceRound;
        QTimer::singleShot(std::min(m_options.heartbeatMs, silenceGraceMs), this, [this, round = m_silenceRound] {
            if (m_silenceJudged != round)
                return;
            m_silenceJudged = 0;
            if (!m_socketOpen || !m_socket || m_heardSinceHeartbeat)
                return;
            m_pendingHeartbeat.clear();
            // The abort brings the socket to its unconnected state, and onRealtimeDisconnected()
            // then schedules the reconnection.
            m_socket->abort();
        });
        return;
    }
    // A reply may wait behind a burst of changes; any frame heard shows the peer is there.
    m_heardSinceHeartbeat = false;
    // Replaces the reference of a beat that is still unanswered. A late reply to that one no
    // longer matches, but it still counts as a sign of life.
    m_pendingHeartbeat = nextRef();
    QJsonObject message{
        {"topic", "phoenix"}, {"event", "heartbeat"}, {"payload", QJsonObject()}, {"ref", m_pendingHeartbeat}};
    m_socket->sendTextMessage(QString::fromUtf8(compact(message)));
}

void CloudClient::sendRealtime(const QString &topic, const QString &event, const QJsonObject &payload,
                               const QString &joinRef)
{
    // Without an open socket the message is dropped and not kept for later: after a reconnection
    // the join carries the current token and wishes anyway.
    if (!m_socketOpen || !m_socket)
        return;
    QJsonObject message{{"topic", topic}, {"event", event}, {"payload", payload}, {"ref", nextRef()}};
    // Tells the server which join the message belongs to; null when there is none.
    message.insert(QStringLiteral("join_ref"), joinRef.isEmpty() ? QJsonValue() : QJsonValue(joinRef));
    m_socket->sendTextMessage(QString::fromUtf8(compact(message)));
}

// The socket has to be open, since it is not checked here: each caller makes sure of that first.
// The payload carries everything the server needs, so the same call serves a first join and a
// later one.
void CloudClient::sendJoin(CloudRealtimeChannel *channel)
{
    // A new reference for each join. Only a reply that bears it changes the channel's state, so a
    // late answer to an earlier join is ignored.
    channel->m_joinRef = nextRef();
    channel->setState(CloudRealtimeChannel::State::Joining);
    const QJsonObject config{{"broadcast", QJsonObject{{"ack", false}, {"self", false}}},
                             {"presence", QJsonObject{{"key", ""}}},
                             {"postgres_changes", channel->m_postgresChanges},
                             {"private", false}};
    const QString token = m_session ? m_session->accessToken : m_key;
    QJsonObject message{{"topic", channel->topic()},
                        {"event", "phx_join"},
                        {"payload", QJsonObject{{"config", config}, {"access_token", token}}},
                        {"ref", channel->m_joinRef},
                        {"join_ref", channel->m_joinRef}};
    m_socket->sendTextMessage(QString::fromUtf8(compact(message)));
}

void CloudClient::onRealtimeMessage(const QString &text)
{
    // Set before parsing, so a frame that is malformed or still queued also counts as a sign of
    // life.
    m_heardSinceHeartbeat = true;
    m_realtimeFrames.append(text);
    // While a worker has a long frame, new ones only queue up; the end of that work goes on with
    // them.
    if (!m_parsingFrame)
        takeRealtimeFrames();
}

void CloudClient::takeRealtimeFrames()
{
    // In the order they came. A long frame (a change that carries a large
    // record) is parsed on a worker and the frames after it wait for it.
    // (The frame's text is let go once it is converted: a long one is not
    // held twice while it is parsed.)
    const auto parse = [](QString frame) {
        const QByteArray utf8 = std::exchange(frame, {}).toUtf8();
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
        return error.error == QJsonParseError::NoError ? document : QJsonDocument();
    };
    while (!m_realtimeFrames.isEmpty()) {
        QString frame = m_realtimeFrames.takeFirst();
        if (frame.size() < parseBesideBytes) {
            takeRealtimeFrame(parse(std::move(frame)));
            continue;
        }
        // Set until the worker is done. The function returns meanwhile and leaves the following
        // frames in the queue, which keeps the order. The continuation runs on the client's
        // thread, because the client is its context, and is not run once the client is gone.
        m_parsingFrame = true;
        QtConcurrent::run([parse, frame = std::move(frame)]() mutable {
            return parse(std::move(frame));
        }).then(this, [this](QFuture<QJsonDocument> parsed) {
            m_parsingFrame = false;
            QJsonDocument document = parsed.takeResult();
            takeRealtimeFrame(document);
            // A long frame is let go on a worker: freeing it would stop the
            // window as long as parsing it took the worker.
            QThreadPool::globalInstance()->start([document = std::move(document)] {});
            takeRealtimeFrames();
        });
        return;
    }
}

void CloudClient::takeRealtimeFrame(const QJsonDocument &document)
{
    if (!document.isObject())
        return; // a malformed frame is dropped; the heartbeat notices a dead peer
    const QJsonObject message = document.object();
    const QString topic = message.value(QStringLiteral("topic")).toString();
    const QString event = message.value(QStringLiteral("event")).toString();
    const QJsonObject payload = message.value(QStringLiteral("payload")).toObject();
    const QString ref = message.value(QStringLiteral("ref")).toString();
    // This topic belongs to the connection itself and no channel uses it. Only the reply to the
    // latest heartbeat matters here.
    if (topic == QLatin1String("phoenix")) {
        if (event == QLatin1String("phx_reply") && ref == m_pendingHeartbeat)
            m_pendingHeartbeat.clear();
        return;
    }
    for (CloudRealtimeChannel *channel : std::as_const(m_channels)) {
        if (channel->topic() != topic)
            continue;
        // Replies to other messages, such as a new access token, carry another reference, match no
        // branch and are ignored.
        if (event == QLatin1String("phx_reply") && ref == channel->m_joinRef) {
            if (payload.value(QStringLiteral("status")).toString() == QLatin1String("ok")) {
                channel->setState(CloudRealtimeChannel::State::Joined);
            } else {
                channel->setState(CloudRealtimeChannel::State::Errored);
                scheduleRejoin(channel);
            }
        } else if (event == QLatin1String("phx_error") || event == QLatin1String("phx_close")) {
            // The server ended the channel: join again after the same wait as
            // after a refused join, never at once (a server that closes every
            // join would otherwise be flooded).
            if (channel->m_wanted && m_socketOpen) {
                channel->setState(CloudRealtimeChannel::State::Errored);
                scheduleRejoin(channel);
            }
        } else if (event == QLatin1String("postgres_changes")) {
            // Renames the server's fields for the listeners. A deletion with type DELETE and
            // old_record {"id": 7} arrives as eventType DELETE, old {"id": 7} and an empty object
            // for new, since no record was sent.
            const QJsonObject data = payload.value(QStringLiteral("data")).toObject();
            Q_EMIT channel->postgresChange(
                QJsonObject{{"eventType", data.value(QStringLiteral("type"))},
                            {"schema", data.value(QStringLiteral("schema"))},
                            {"table", data.value(QStringLiteral("table"))},
                            {"commit_timestamp", data.value(QStringLiteral("commit_timestamp"))},
                            {"new", data.value(QStringLiteral("record")).toObject()},
                            {"old", data.value(QStringLiteral("old_record")).toObject()}});
        }
        // The first channel with the topic takes the frame. Leaving the loop here also means that
        // a slot may remove the channel without disturbing the walk over the list.
        return;
    }
}

} // namespace corvane
