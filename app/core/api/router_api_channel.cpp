/*
 * Keeps one TCP connection to a RouterOS API endpoint and matches tagged replies to the commands
 * and listeners that wait for them. A command opens the connection if needed, registers a pending
 * request, writes its sentence and suspends. Received bytes go from the socket to a queue, are
 * decoded inline or on a pool, and come back to the channel as sentences that dispatch hands to
 * requests by tag. The socket pointer and the decoding state are replaced on a drop, and work
 * begun for an older connection is recognised by comparing against them. Code that resumes after a
 * suspension first asks its lifetime token whether the channel still exists.
 */
#include "core/detached_task.h"
#include "core/api/router_api_channel.h"

#include "core/api/router_text.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/errors.h"

#include "core/signal_wait.h"
#include <QDateTime>
#include <QThreadPool>
#include <QTimer>
#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace corvane {

namespace {

const QString kCommandCategory = QStringLiteral("router-command");

// The disconnected signal and a RemoteHostClosedError both use this text, so the reason reads the
// same whichever of the two arrives first.
QString closedMessage()
{
    return QStringLiteral("RouterOS API connection closed");
}

// The fallback serves an absent message as well as an empty one, because the value of a missing
// key converts to an empty text.
QString messageOr(const QVariantMap &attributes, const QString &fallback)
{
    const QString m = clippedRouterText(attributes.value(QStringLiteral("message")).toString());
    return m.isEmpty() ? fallback : m;
}

// A trap's attributes as they are kept: every text clipped.
QVariantMap clippedAttributes(QVariantMap attributes)
{
    // The map is this function's own copy, so the caller's attributes stay as they were. Values
    // that are not texts become texts here too.
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        *it = clippedRouterText(it->toString());
    return attributes;
}

// Finds the kind of a stored exception by throwing it again. A RouterApiFailure keeps its code and
// its own details in a map, other standard exceptions leave just their text, so a reader of the
// result must expect either a map or a text.
QVariant errorDetails(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const RouterApiFailure &f) {
        return QVariantMap{{QStringLiteral("code"), f.code()},
                           {QStringLiteral("message"), f.failureMessage()},
                           {QStringLiteral("details"), f.details()}};
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Received bytes are decoded in pieces of at most this size (some hundred
// rows: their dispatch is a fraction of a millisecond), and at most this much
// waits for decoding before the socket is read further. The socket itself
// takes at most socketBytes off the connection at a time, so a peer that
// sends faster waits in TCP. All three are small enough that their buffers
// come back to the allocator and are used again: a fresh block of megabytes
// would cost the window's thread a fault for each of its pages.
constexpr qsizetype pieceBytes = 64 * 1024;
// Tested before a read and not after it, so the queue can pass it by less than one piece: with
// 1,048,575 bytes waiting, another 65,536 may still be added.
constexpr qsizetype maxUndecodedBytes = 1024 * 1024;
// Four pieces' worth, given to the socket as its read buffer size in openChannel.
constexpr qsizetype socketBytes = 256 * 1024;
// A piece this small (a command's answer, a login) is decoded here at once
// when nothing waits before it: a round to the decoding thread would cost more.
constexpr qsizetype inlineBytes = 2 * 1024;
// The rows of an answer are gathered in chunks of this many; more than one
// chunk is joined on a worker.
constexpr qsizetype chunkRows = 2048;

// One pool serves all channels of the process. It does not keep pieces in order by itself: a
// channel has at most one piece here at a time, which m_decodeBusy ensures.
QThreadPool &decodingPool()
{
    static QThreadPool pool;
    return pool;
}

} // namespace

// True means settled, with success or with an error, so a caller still has to look at error();
// false means the time ran out. The pointer is taken by value so that the coroutine keeps the
// settle alive while it is suspended. Any negative time is passed on as -1.
QCoro::Task<bool> RouterApiSettle::wait(std::shared_ptr<RouterApiSettle> settle, int timeoutMs)
{
    // A settle that is already done will not emit again, so waiting for its signal would miss it.
    if (settle->isDone())
        co_return true;
    const bool settled = co_await nextEmission(settle.get(), &RouterApiSettle::settled,
                                               std::chrono::milliseconds(timeoutMs < 0 ? -1 : timeoutMs));
    // The state is read once more, so a settle that finished without this wait seeing the emission
    // still counts as done.
    co_return settled || settle->isDone();
}

RouterApiListenStream::RouterApiListenStream(RouterApiChannel *channel, QStringList words)
    : m_channel(channel)
    , m_words(std::move(words))
{}

// The tag is empty until startListen has registered the request; before that the router knows
// nothing of the listener and there is nothing to cancel.
RouterApiListenStream::~RouterApiListenStream()
{
    m_closed = true;
    if (m_channel && !m_tag.isEmpty())
        m_channel->listenerCancelled(m_tag);
}

// Opens no connection: that is left to the first ensureOpen. The one watcher made here is used
// again for each piece sent to the pool.
RouterApiChannel::RouterApiChannel(ConnectionProfile profile, QString bridgeSecret, QString name,
                                   RouterApiTimeouts timeouts, QObject *parent)
    : QObject(parent)
    , m_profile(std::move(profile))
    , m_secret(std::move(bridgeSecret))
    , m_name(std::move(name))
    , m_timeouts(timeouts)
    , m_decoding(new QFutureWatcher<DecodedPiece>(this))
{
    // Runs on the channel's thread when a pooled piece is ready. When deliver returns false the
    // channel has been destroyed, so the handler must return without touching a member.
    connect(m_decoding, &QFutureWatcher<DecodedPiece>::finished, this, [this] {
        // Cleared first, because decodeNext does nothing while it is set.
        m_decodeBusy = false;
        DecodedPiece piece = m_decoding->future().takeResult();
        // A piece of a connection since dropped is not delivered.
        if (std::exchange(m_decodingState, nullptr) == m_decodeState && !deliver(std::move(piece)))
            return;
        // Reached for a piece of a dropped connection too: the new connection's bytes may have
        // queued up while that piece held the busy flag.
        decodeNext();
    });
}

RouterApiChannel::~RouterApiChannel()
{
    close();
}

void RouterApiChannel::emitState(RouterApiConnectionState state, std::optional<QString> message,
                                 std::optional<QString> code)
{
    Q_EMIT stateChanged(RouterApiConnectionSnapshot{state, std::move(message), std::move(code)});
}

// The counter keeps tags apart when two are made in the same millisecond: for a channel named "a"
// at 1000 ms with the counter at 7 the tag is "a-1000000-7".
QString RouterApiChannel::nextTag()
{
    return m_name + QLatin1Char('-') + QString::number(QDateTime::currentMSecsSinceEpoch() * 1000) + QLatin1Char('-') +
           QString::number(m_tagCounter++);
}

// Called before the sentence is written, so that a reply finds its request. The caller shares
// ownership and can still read rows, attributes and trap after the tag has left the map.
std::shared_ptr<RouterApiChannel::Pending> RouterApiChannel::addPending(const QString &tag)
{
    auto pending = std::make_shared<Pending>();
    pending->tag = tag;
    m_pending.insert(tag, pending);
    m_pendingOrder.append(tag);
    return pending;
}

// Harmless for a tag that is no longer pending, which callers rely on: dispatch or invalidate may
// have removed it while they were suspended.
void RouterApiChannel::removePending(const QString &tag)
{
    if (m_pending.remove(tag))
        m_pendingOrder.removeOne(tag);
}

// Callers that arrive while an attempt is running share it: they wait on the same settle and get
// the same error. The wait has no limit of its own; connecting and logging in each have theirs.
QCoro::Task<void> RouterApiChannel::ensureOpen()
{
    if (m_socket && m_ready)
        co_return;
    if (!m_opening) {
        auto opening = std::make_shared<RouterApiSettle>();
        // Set before openAndSettle is called, since that coroutine runs at once up to its first
        // suspension and writeSentence accepts the login only while m_opening is set.
        m_opening = opening;
        runDetached(openAndSettle(opening));
    }
    // A local copy, because openAndSettle resets the member before it settles and error() is read
    // after that.
    auto opening = m_opening ? m_opening : std::shared_ptr<RouterApiSettle>();
    if (opening) {
        co_await RouterApiSettle::wait(opening, -1);
        if (opening->error())
            std::rethrow_exception(opening->error());
    }
}

// Runs detached, so nothing could catch an exception from it; the error is stored in the settle,
// from where ensureOpen throws it to its callers.
QCoro::Task<void> RouterApiChannel::openAndSettle(std::shared_ptr<RouterApiSettle> opening)
{
    const LifetimeScope::Token lifetime = m_scope.token();
    std::exception_ptr error;
    try {
        co_await openChannel();
    } catch (...) {
        error = std::current_exception();
    }
    // Reset before settling, so that a caller resumed by the settle can start a new attempt at
    // once. The comparison leaves a different attempt's settle alone.
    if (!lifetime.ownerGone() && m_opening == opening)
        m_opening.reset();
    // Uses the coroutine's own pointer, so the waiters are released even if the channel is gone.
    opening->settle(error);
}

// Goes from a clean socket through connecting, the opening line and the login to the ready state,
// and announces the stages with emitState. On a failure it invalidates the connection and throws
// on, so that openAndSettle can pass the error to the waiters.
QCoro::Task<void> RouterApiChannel::openChannel()
{
    const LifetimeScope::Token lifetime = m_scope.token();
    // Also gives the new connection a fresh decoder, so half a sentence left from the old one
    // cannot run into its first bytes.
    dropSocket();
    m_ready = false;
    if (m_hasBeenReady)
        emitState(RouterApiConnectionState::reconnecting,
                  QStringLiteral("جارٍ إعادة الاتصال بقناة ") + m_name + QStringLiteral("..."));
    else
        emitState(RouterApiConnectionState::connecting,
                  QStringLiteral("جارٍ الاتصال بقناة ") + m_name + QStringLiteral("..."));
    try {
        if (m_scope.ended())
            throw RouterApiFailure(QStringLiteral("API-CLOSED"), QStringLiteral("تم إغلاق قناة RouterOS API."));
        auto *socket = new QTcpSocket(this);
        m_socket = socket;
        // At most this much waits in the socket; the rest waits in TCP.
        socket->setReadBufferSize(socketBytes);
        // Wait for the connection or its failure, whichever comes first.
        auto connecting = std::make_shared<RouterApiSettle>();
        // These two handlers serve the connecting phase alone and are taken off after the wait,
        // before the lasting ones are attached. They share ownership of the settle, so it outlives
        // an early return.
        const auto onConnected =
            connect(socket, &QTcpSocket::connected, connecting.get(), [connecting] { connecting->settle(); });
        const auto onError = connect(socket, &QTcpSocket::errorOccurred, connecting.get(), [connecting] {
            connecting->settle(std::make_exception_ptr(std::runtime_error("connect failed")));
        });
        // Only IPv4 is tried, also when the host is a name.
        socket->connectToHost(m_profile.host(), quint16(m_profile.port()), QIODevice::ReadWrite,
                              QAbstractSocket::IPv4Protocol);
        const bool settled = co_await RouterApiSettle::wait(connecting, m_timeouts.connectMs);
        if (!lifetime.ownerGone()) {
            disconnect(onConnected);
            disconnect(onError);
        }
        const bool connected = settled && !connecting->error() && socket->state() == QAbstractSocket::ConnectedState;
        if (lifetime.ownerGone())
            co_return;
        // The second test covers a socket that was dropped or replaced during the wait: it must
        // not go on to log in even if it did connect.
        if (!connected || m_socket != socket) {
            const QString error = socket->errorString();
            throw RouterApiFailure(QStringLiteral("API-CONNECT"),
                                   QStringLiteral("تعذر الوصول إلى ") + m_profile.host() + QLatin1Char(':') +
                                       QString::number(m_profile.port()) + QStringLiteral(": ") + error,
                                   error);
        }
        // Turns off the gathering of small writes, so a short command leaves without waiting for
        // more data.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The lasting handlers carry the socket they belong to, and the slots ignore one that is
        // no longer m_socket.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onSocketEnded(socket, closedMessage()); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
            onSocketEnded(socket,
                          error == QAbstractSocket::RemoteHostClosedError ? closedMessage() : socket->errorString());
        });
        // Must be the first thing sent: a plain text line ended by CR LF, written directly and not
        // through encodeSentence, ahead of the first API sentence.
        socket->write((QStringLiteral("CVBRIDGE/1 ") + m_secret + QStringLiteral("\r\n")).toUtf8());
        socket->flush();
        emitState(RouterApiConnectionState::authenticating, QStringLiteral("جارٍ تسجيل الدخول عبر API..."));
        co_await login();
        if (lifetime.ownerGone())
            co_return;
        // Set only after the login, so until then writeSentence works just because an opening is
        // in progress, and cancelTimedOut sends nothing.
        m_ready = true;
        m_hasBeenReady = true;
        emitState(RouterApiConnectionState::ready, QStringLiteral("اتصال RouterOS API جاهز."));
    } catch (const RouterApiFailure &failure) {
        if (!lifetime.ownerGone())
            invalidate(failure);
        throw;
    } catch (const std::exception &error) {
        // Other standard exceptions, such as the runtime_error that writeSentence throws for a
        // short write, are wrapped here, so those who wait for the opening get a failure with a
        // code.
        RouterApiFailure failure(QStringLiteral("API-OPEN"), QStringLiteral("تعذر فتح قناة RouterOS API."),
                                 QString::fromUtf8(error.what()));
        if (!lifetime.ownerGone())
            invalidate(failure);
        throw failure;
    }
}

// Tries the name and password first. A reply without "ret" means that the login is complete; one
// with it carries a challenge, which a second /login on the same connection answers with a
// response computed from the password.
QCoro::Task<void> RouterApiChannel::login()
{
    QStringList plain{QStringLiteral("/login"), QStringLiteral("=name=") + m_profile.username(),
                      QStringLiteral("=password=") + m_profile.password()};
    const RouterApiReply first = co_await executeDuringOpen(std::move(plain));
    if (first.trap)
        refuseLogin(*first.trap);
    const QString challenge = first.attributes.value(QStringLiteral("ret")).toString();
    if (challenge.isEmpty())
        co_return;
    QStringList response{QStringLiteral("/login"), QStringLiteral("=name=") + m_profile.username(),
                         QStringLiteral("=response=") + routerapi::challengeResponse(m_profile.password(), challenge)};
    const RouterApiReply second = co_await executeDuringOpen(std::move(response));
    // A router that still asks for the challenge login refuses a wrong
    // password at this second step: a refusal all the same.
    if (second.trap)
        refuseLogin(*second.trap);
}

// Does not return normally, so login can use the reply after the call without another test. The
// refusal is announced before the throw; openChannel then invalidates the connection, which
// announces the disconnected state with the same code.
void RouterApiChannel::refuseLogin(const QVariantMap &trap)
{
    emitState(RouterApiConnectionState::authenticationFailed,
              messageOr(trap, QStringLiteral("بيانات دخول RouterOS غير صحيحة.")), QStringLiteral("API-AUTH"));
    throw RouterApiFailure(QStringLiteral("API-AUTH"),
                           messageOr(trap, QStringLiteral("فشل تسجيل الدخول عبر RouterOS API.")), trap);
}

// The counterpart of execute for use inside the opening. It must not call ensureOpen, which would
// wait for the very opening that is waiting for this reply.
QCoro::Task<RouterApiReply> RouterApiChannel::executeDuringOpen(QStringList words)
{
    const QString tag = nextTag();
    auto pending = addPending(tag);
    words.append(routerapi::tagWord(tag));
    const LifetimeScope::Token lifetime = m_scope.token();
    try {
        writeSentence(words);
    } catch (...) {
        removePending(tag);
        throw;
    }
    const bool done = co_await RouterApiSettle::wait(pending->settle, m_timeouts.loginMs);
    // A reply has already removed the tag through dispatch; this matters after a timeout, when the
    // request would otherwise stay pending.
    if (!lifetime.ownerGone())
        removePending(tag);
    if (!done)
        throw RouterApiFailure(QStringLiteral("API-AUTH-TIMEOUT"),
                               QStringLiteral("انتهت مهلة تسجيل الدخول إلى RouterOS API."),
                               QStringLiteral("TimeoutException after %1 ms").arg(m_timeouts.loginMs));
    if (pending->settle->error())
        std::rethrow_exception(pending->settle->error());
    // Braces evaluate from left to right: the rows are taken first, and the attributes and trap
    // are moved out after the join has ended.
    co_return RouterApiReply{co_await takeRows(pending), std::move(pending->attributes), std::move(pending->trap)};
}

// Gives the rows of a finished request as one list and empties the request. 5000 rows, for
// example, lie in two full chunks (4096 rows) and 904 in rows; up to 2048 rows there is no full
// chunk and the list is moved out without a worker.
QCoro::Task<QList<RouterRow>> RouterApiChannel::takeRows(std::shared_ptr<Pending> request)
{
    if (request->fullChunks.empty())
        co_return std::move(request->rows);
    // The closure shares ownership of the request while it runs on the worker. dispatch no longer
    // reaches the request by then, because it leaves the pending map before it is settled.
    const auto join = [request] {
        QList<RouterRow> rows;
        // Room for the total at once, so the appends below do not move earlier rows again.
        rows.reserve(request->rowCount);
        for (QList<RouterRow> &chunk : request->fullChunks) {
            rows.append(std::move(chunk));
            // Lets go of each chunk's block as soon as its rows are moved, and not only after the
            // last one.
            chunk = {};
        }
        rows.append(std::move(request->rows));
        request->fullChunks.clear();
        request->rows = std::move(rows);
    };
    co_await QtConcurrent::run(join);
    co_return std::move(request->rows);
}

// Needs a socket and either a finished login or an opening in progress. A refusal by state throws
// RouterApiFailure, a failed write a runtime_error that the callers turn into a failure with their
// own code.
void RouterApiChannel::writeSentence(const QStringList &words)
{
    if (!m_socket || (!m_ready && !m_opening)) {
        // Tells a connection lost after it once worked from one that has never finished a login;
        // the two get different codes.
        if (m_hasBeenReady)
            throw RouterApiFailure(
                QStringLiteral("API-DISCONNECTED-BEFORE-WRITE"),
                QStringLiteral("انقطع اتصال RouterOS API قبل إرسال الأمر. سيُعاد الاتصال عند المحاولة التالية."));
        throw RouterApiFailure(QStringLiteral("API-CLOSED-DURING-LOGIN"),
                               QStringLiteral("أغلق RouterOS قناة API أثناء المصادقة قبل إرسال الأمر."));
    }
    const QByteArray bytes = routerapi::encodeSentence(words, m_legacy.get());
    // Anything but the full length counts as failure, including the -1 of an error. Bytes accepted
    // here are only buffered; the flush below starts sending them without waiting for the event
    // loop.
    if (m_socket->write(bytes) != bytes.size())
        throw std::runtime_error(m_socket->errorString().toStdString());
    m_socket->flush();
}

// Runs one command from opening to reply. The time limit covers the wait for the answer and not
// the opening before it, while elapsedMs in the diagnostics counts both. A timeout cancels just
// this command, whereas a failed write closes the connection for all requests.
QCoro::Task<RouterApiReply> RouterApiChannel::execute(QStringList words, int timeoutMs)
{
    const QString command = words.isEmpty() ? QStringLiteral("<empty>") : words.first();
    // A copy for the timeout message, which is also built when the channel no longer exists and
    // m_name cannot be read.
    const QString channelName = m_name;
    QElapsedTimer stopwatch;
    stopwatch.start();
    const LifetimeScope::Token lifetime = m_scope.token();
    co_await ensureOpen();
    // The wait for the opening may end because the channel was destroyed; from here on members are
    // used again.
    if (lifetime.ownerGone())
        throw RouterApiFailure(QStringLiteral("API-CLOSED"), QStringLiteral("تم إغلاق قناة RouterOS API."));
    const QString tag = nextTag();
    auto pending = addPending(tag);
    words.append(routerapi::tagWord(tag));
    // Reads m_name, so it may be called only while the channel exists; the calls after a wait are
    // guarded by the token.
    auto data = [&](QVariantMap extra = {}) {
        extra.insert(QStringLiteral("command"), command);
        extra.insert(QStringLiteral("channel"), m_name);
        extra.insert(QStringLiteral("elapsedMs"), stopwatch.elapsed());
        return extra;
    };
    try {
        writeSentence(words);
    } catch (...) {
        // Removed before invalidate, so this request is not settled there as well; its caller gets
        // the failure from the throw.
        removePending(tag);
        std::optional<RouterApiFailure> failure;
        // Throws the current exception once more just to sort it by type. The failure is kept
        // outside the inner try, so recording and invalidating happen in one place for both kinds.
        try {
            throw;
        } catch (const RouterApiFailure &f) {
            failure = f;
        } catch (const std::exception &e) {
            failure.emplace(QStringLiteral("API-WRITE"),
                            QStringLiteral("فشل إرسال أمر RouterOS API على قناة ") + m_name + QLatin1Char('.'),
                            QString::fromUtf8(e.what()));
        }
        AppDiagnostics::instance().record(kCommandCategory, failure->code(),
                                          QStringLiteral("فشل إرسال ") + command + QStringLiteral(" على قناة ") +
                                              m_name + QLatin1Char('.'),
                                          {}, DiagnosticSeverity::error, data());
        // After a failed write part of a sentence may have gone out, and a later sentence would be
        // read as its continuation, so the connection is not used again.
        invalidate(*failure);
        throw *failure;
    }
    const bool done = co_await RouterApiSettle::wait(pending->settle, timeoutMs);
    if (!done) {
        if (!lifetime.ownerGone()) {
            // The order counts: once the tag is no longer pending, late rows go to noteUnmatched,
            // and the mark below lets it recognise them as the rest of an abandoned answer.
            removePending(tag);
            AppDiagnostics::instance().record(
                kCommandCategory, QStringLiteral("API-TIMEOUT"),
                QStringLiteral("انتهت مهلة ") + command + QStringLiteral(" على قناة ") + m_name + QLatin1Char('.'), {},
                DiagnosticSeverity::error, data({{QStringLiteral("timeoutMs"), timeoutMs}}));
            markCancelled(tag);
            // Not awaited: the /cancel is written now and its answer is waited for separately, so
            // the caller gets the timeout without further delay.
            cancelTimedOut(tag);
        }
        throw RouterApiFailure(QStringLiteral("API-TIMEOUT"),
                               QStringLiteral("انتهت مهلة أمر RouterOS API على قناة ") + channelName + QLatin1Char('.'),
                               QStringLiteral("TimeoutException after %1 ms").arg(timeoutMs));
    }
    // An error here means that the request was ended from outside: by a dropped or closed
    // connection, a fatal reply or a reply over the limits.
    if (pending->settle->error())
        std::rethrow_exception(pending->settle->error());
    // A trap alone does not settle the request; it is stored until the closing sentence arrives
    // and is turned into an exception here.
    if (pending->trap) {
        const QString message = messageOr(*pending->trap, QStringLiteral("رفض RouterOS تنفيذ الأمر."));
        if (!lifetime.ownerGone())
            AppDiagnostics::instance().record(
                kCommandCategory, QStringLiteral("API-TRAP"),
                QStringLiteral("رفض RouterOS تنفيذ ") + command + QStringLiteral(": ") + message, {},
                DiagnosticSeverity::warning, data({{QStringLiteral("trap"), *pending->trap}}));
        throw RouterApiFailure(QStringLiteral("API-TRAP"), message, *pending->trap);
    }
    if (!lifetime.ownerGone())
        AppDiagnostics::instance().record(
            kCommandCategory, QStringLiteral("API-COMMAND-OK"),
            QStringLiteral("اكتمل ") + command + QStringLiteral(" على قناة ") + m_name + QLatin1Char('.'), {},
            DiagnosticSeverity::debug, data({{QStringLiteral("rows"), pending->rowCount}}));
    co_return RouterApiReply{co_await takeRows(pending), std::move(pending->attributes), std::move(pending->trap)};
}

// Asks the router to stop a command that ran out of time and uses the answer as a sign of life.
// The connection is kept if an answer comes and closed if the second limit passes as well.
QCoro::Task<void> RouterApiChannel::cancelTimedOut(QString tag)
{
    if (!m_socket || !m_ready || m_scope.ended())
        co_return;
    // Kept for the comparison after the wait: a connection opened in the meantime must not be
    // closed for the silence of this one.
    QTcpSocket *socket = m_socket;
    const QString cancelTag = nextTag();
    auto pending = addPending(cancelTag);
    const LifetimeScope::Token lifetime = m_scope.token();
    // Starts as true so that only a wait that ran out counts as silence; a write that throws
    // leaves it unchanged.
    bool answered = true;
    try {
        // Two tags are in play: the "=tag=" word names the request to stop, the last word is the
        // tag of the /cancel itself.
        writeSentence({QStringLiteral("/cancel"), QStringLiteral("=tag=") + tag, routerapi::tagWord(cancelTag)});
        answered = co_await RouterApiSettle::wait(pending->settle, m_timeouts.cancelMs);
    } catch (...) {
    }
    if (lifetime.ownerGone())
        co_return;
    removePending(cancelTag);
    // A router that answers neither the command nor its /cancel is gone (a
    // half-open connection): close it, so that the next operation opens a
    // new one instead of waiting out its time limit on this one for ever.
    if (!answered && socket == m_socket && !m_scope.ended()) {
        AppDiagnostics::instance().record(
            kCommandCategory, QStringLiteral("API-UNRESPONSIVE"),
            QStringLiteral("لم يرد RouterOS على الأمر ولا على إلغائه على قناة ") + m_name +
                QStringLiteral("؛ أُغلق الاتصال."),
            {}, DiagnosticSeverity::warning,
            {{QStringLiteral("channel"), m_name}, {QStringLiteral("cancelMs"), m_timeouts.cancelMs}});
        invalidate(RouterApiFailure(QStringLiteral("API-UNRESPONSIVE"),
                                    QStringLiteral("لم يرد RouterOS على قناة ") + m_name +
                                        QStringLiteral(" ولا على إلغاء الأمر؛ أُغلق الاتصال وسيُفتح من جديد عند "
                                                       "العملية التالية."),
                                    QStringLiteral("no answer to /cancel within %1 ms").arg(m_timeouts.cancelMs)));
    }
}

void RouterApiChannel::onReadyRead(QTcpSocket *socket)
{
    if (socket != m_socket || m_scope.ended())
        return;
    // Called here as well because decodeNext returns at once while a piece is with the pool; this
    // way the queue still fills up to its limit meanwhile.
    takeReceived();
    decodeNext();
}

// Moves bytes from the socket to the queue in pieces. Normally it stops at the limit and leaves
// the rest in the socket; with `all` it ignores the limit.
void RouterApiChannel::takeReceived(bool all)
{
    while (m_socket && m_socket->bytesAvailable() > 0 && (all || m_undecodedBytes < maxUndecodedBytes)) {
        const QByteArray bytes = m_socket->read(pieceBytes);
        if (bytes.isEmpty())
            break;
        m_undecoded.append(bytes);
        m_undecodedBytes += bytes.size();
    }
}

// May run on a pool thread, so it works on nothing but its arguments. The shared state stays alive
// even if the connection is dropped meanwhile. A sentence cut off by the end of a piece stays in
// the decoder until the next one, so pieces must come one at a time and in order.
RouterApiChannel::DecodedPiece RouterApiChannel::decodePiece(const std::shared_ptr<DecodeState> &state,
                                                             const QByteArray &bytes)
{
    DecodedPiece piece;
    try {
        state->decoder.feed(bytes);
        while (auto words = state->decoder.next())
            piece.sentences.emplace_back(routerapi::parseSentence(*words), state->decoder.lastSentenceBytes());
    } catch (const RouterApiFailure &) {
        // Sentences decoded before the broken place stay in the piece, and deliver hands them out
        // before it acts on the failure.
        piece.failure = std::current_exception();
    }
    return piece;
}

// Works through the queue until it is empty or a piece has gone to the pool, whose finished
// handler calls this again. Replies keep their order because nothing is taken from the queue while
// a piece is being decoded.
void RouterApiChannel::decodeNext()
{
    while (!m_decodeBusy) {
        // Asked for on every round, because bytes left in the socket at the limit cause no new
        // readyRead by themselves.
        takeReceived();
        if (m_undecoded.isEmpty()) {
            // The end of the connection is reported only here, with the queue empty and no piece
            // at work, so a reply that came just before the end still completes its request.
            if (m_endAfterDecoding && m_socket && !m_scope.ended()) {
                // Cleared as it is read, so one end is reported once.
                const QString error = *std::exchange(m_endAfterDecoding, std::nullopt);
                invalidate(RouterApiFailure(
                    QStringLiteral("API-DISCONNECTED"),
                    QStringLiteral("انقطع اتصال RouterOS API على قناة ") + m_name + QLatin1Char('.'), error));
            }
            return;
        }
        const QByteArray bytes = m_undecoded.takeFirst();
        m_undecodedBytes -= bytes.size();
        if (bytes.size() <= inlineBytes) {
            // False means that the channel was destroyed during delivery, and the loop condition
            // itself could no longer be read.
            if (!deliver(decodePiece(m_decodeState, bytes)))
                return;
            continue;
        }
        m_decodeBusy = true;
        // Records which connection's decoder the piece belongs to. If dropSocket replaces
        // m_decodeState before the piece is ready, the two differ and the result is thrown away.
        m_decodingState = m_decodeState;
        m_decoding->setFuture(QtConcurrent::run(&decodingPool(), &RouterApiChannel::decodePiece, m_decodeState, bytes));
    }
}

// Hands the sentences to dispatch one by one. Dispatching can resume waiting code that drops the
// connection or destroys the channel, so both are tested before each sentence. False means only
// that the channel is gone; a dropped connection gives true.
bool RouterApiChannel::deliver(DecodedPiece piece)
{
    const LifetimeScope::Token lifetime = m_scope.token();
    QTcpSocket *socket = m_socket;
    for (auto &[sentence, bytes] : piece.sentences) {
        if (lifetime.ownerGone())
            return false;
        // The remaining sentences belong to a connection that is no longer current. True lets the
        // caller go on with what a new one has received.
        if (socket != m_socket || m_scope.ended())
            return true;
        dispatch(sentence, bytes);
    }
    if (lifetime.ownerGone())
        return false;
    if (piece.failure && socket == m_socket && !m_scope.ended())
        invalidate(RouterApiFailure(QStringLiteral("API-DISCONNECTED"),
                                    QStringLiteral("انقطع اتصال RouterOS API على قناة ") + m_name + QLatin1Char('.'),
                                    errorDetails(piece.failure)));
    return !lifetime.ownerGone();
}

// Makes a new state and does not clear the old one, which a pool thread may still be using.
void RouterApiChannel::resetDecoding()
{
    m_decodeState = std::make_shared<DecodeState>();
    m_undecoded.clear();
    m_undecodedBytes = 0;
    m_endAfterDecoding.reset();
}

// Can be called twice for one end, by errorOccurred and by disconnected. It does not close
// anything itself: it stores the reason and leaves the closing to decodeNext.
void RouterApiChannel::onSocketEnded(QTcpSocket *socket, const QString &error)
{
    if (socket != m_socket || m_scope.ended())
        return;
    // Sentences already received count before the end: all of them are taken
    // now, and the end comes once they are decoded.
    takeReceived(true);
    // The first reason stays; a second signal for the same end does not replace it.
    if (!m_endAfterDecoding)
        m_endAfterDecoding = error;
    decodeNext();
}

// Ends a request whose reply passed one of the limits. That request fails with the limit and the
// counts, while the others get a disconnection whose details name the oversized reply as its
// cause.
void RouterApiChannel::refuseOversizedReply(const std::shared_ptr<Pending> &request, const QString &what)
{
    // The rest of the answer would still arrive on this connection: it is
    // closed, the request fails with the reason and the others are cut off.
    removePending(request->tag);
    const QVariantMap details{{QStringLiteral("rows"), request->rowCount},
                              {QStringLiteral("bytes"), request->replyBytes},
                              {QStringLiteral("decodedBytes"), request->decodedBytes},
                              {QStringLiteral("maxDecodedBytes"), m_limits.maxDecodedBytes},
                              {QStringLiteral("maxReplyRows"), m_limits.maxReplyRows},
                              {QStringLiteral("maxReplyBytes"), m_limits.maxReplyBytes}};
    // The rows gathered so far are given up before the failure is announced, so they do not occupy
    // memory while the waiter handles it.
    request->fullChunks.clear();
    request->rows.clear();
    request->legacy.clear();
    const RouterApiFailure tooLarge(
        QStringLiteral("API-REPLY-TOO-LARGE"),
        QStringLiteral("تجاوز رد RouterOS ") + what + QStringLiteral("؛ أوقف التطبيق القراءة وأغلق الاتصال."), details);
    AppDiagnostics::instance().record(kCommandCategory, tooLarge.code(), tooLarge.failureMessage(), {},
                                      DiagnosticSeverity::error, details);
    request->settle->settle(std::make_exception_ptr(tooLarge));
    if (request->stream) {
        request->stream->pushError(std::make_exception_ptr(tooLarge));
        // The error may lead its receiver to delete the stream, so the pointer is tested again
        // before close.
        if (request->stream)
            request->stream->close();
    }
    invalidate(RouterApiFailure(QStringLiteral("API-DISCONNECTED"),
                                QStringLiteral("انقطع اتصال RouterOS API على قناة ") + m_name + QLatin1Char('.'),
                                QVariantMap{{QStringLiteral("code"), tooLarge.code()},
                                            {QStringLiteral("message"), tooLarge.failureMessage()}}));
}

// Finds the request for a sentence and updates it by type: "!re" adds a row, "!trap" stores the
// error, "!done" and "!empty" complete it, "!fatal" ends the connection. It may move the
// attributes out of the sentence, so the caller must not use them afterwards.
void RouterApiChannel::dispatch(routerapi::ApiSentence &sentence, qsizetype sentenceBytes)
{
    std::shared_ptr<Pending> request;
    // A sentence without a tag is given to the pending request if there is exactly one; with none
    // or several its owner cannot be told and it stays unmatched. A tag that is not pending never
    // falls back to that guess.
    if (!sentence.tag.isEmpty())
        request = m_pending.value(sentence.tag);
    else if (m_pending.size() == 1)
        request = m_pending.begin().value();

    if (sentence.type == QLatin1String("!fatal")) {
        // RouterOS gives the reason as a bare word ("session terminated on
        // request"); a relay refusing the connection sends "=message=".
        QString reason = clippedRouterText(sentence.attributes.value(QStringLiteral("message")).toString());
        if (reason.isEmpty())
            reason = clippedRouterText(sentence.bareWords.join(QLatin1Char(' ')).trimmed());
        if (reason.isEmpty())
            reason = QStringLiteral("أغلق RouterOS اتصال API أثناء المصادقة أو تنفيذ الأمر.");
        QVariantMap details = clippedAttributes(sentence.attributes.toMap());
        if (!sentence.bareWords.isEmpty())
            details.insert(QStringLiteral("reason"), reason);
        RouterApiFailure failure(QStringLiteral("API-FATAL"), reason, details);
        if (request) {
            removePending(request->tag);
            request->settle->settle(std::make_exception_ptr(failure));
        }
        // A fatal reply ends the whole connection, so requests still pending fail with the same
        // reason.
        invalidate(failure);
        return;
    }
    if (!request && sentence.type == QLatin1String("!done") && m_closedByEmpty.remove(sentence.tag))
        return; // the "!done" that follows an "!empty"
    if (!request) {
        noteUnmatched(sentence);
        return;
    }
    if (sentence.type == QLatin1String("!re")) {
        const QString id = sentence.legacyFields.isEmpty() ? QString() : sentence.attributes.text(QLatin1String(".id"));
        // Rows for a listener are passed on at once and not gathered, so the reply limits below do
        // not apply to them.
        if (request->stream) {
            if (!sentence.legacyFields.isEmpty())
                m_legacy->remember(id, sentence.legacyFields);
            request->stream->pushRow(sentence.attributes.toMap());
            return;
        }
        request->replyBytes += sentenceBytes;
        // A reply of exactly the maximum size is still accepted; the first byte past it refuses
        // the reply.
        if (request->replyBytes > m_limits.maxReplyBytes) {
            refuseOversizedReply(request,
                                 QStringLiteral("الحد المسموح لحجم الرد (%1 بايت)").arg(m_limits.maxReplyBytes));
            return;
        }
        request->decodedBytes += sentence.attributes.memoryBytes();
        if (!sentence.legacyFields.isEmpty()) {
            // Kept once the reply is whole (a refused one keeps nothing), and
            // counted against the reply's memory until then.
            const qint64 characters = routerapi::LegacyTexts::charactersFor(id, sentence.legacyFields);
            if (characters > 0) {
                // An estimate: 64 bytes for each field and two for each character, so 3 fields
                // with 100 characters add 64 * 3 + 2 * 100 = 392 bytes.
                request->decodedBytes += 64 * sentence.legacyFields.size() + 2 * characters;
                request->legacy.append({id, std::move(sentence.legacyFields)});
            }
        }
        if (request->decodedBytes > m_limits.maxDecodedBytes) {
            refuseOversizedReply(
                request, QStringLiteral("الحد المسموح لذاكرة الرد المقروء (%1 بايت)").arg(m_limits.maxDecodedBytes));
            return;
        }
        // Tested before the row is counted: with a limit of 1000, the 1000th row is kept and the
        // 1001st refuses the reply.
        if (request->rowCount >= m_limits.maxReplyRows) {
            refuseOversizedReply(request,
                                 QStringLiteral("الحد المسموح لعدد الصفوف (%1 صف)").arg(m_limits.maxReplyRows));
            return;
        }
        // A full chunk is set aside only when a further row arrives, so a reply of exactly 2048
        // rows has no full chunk and takeRows needs no join.
        if (request->rows.size() >= chunkRows) {
            request->fullChunks.push_back(std::exchange(request->rows, {}));
            request->rows.reserve(chunkRows);
        }
        request->rows.append(std::move(sentence.attributes));
        ++request->rowCount;
    } else if (sentence.type == QLatin1String("!trap")) {
        const QVariantMap attributes = sentence.attributes.toMap();
        // Does not settle the request: the closing sentence is still to come and execute reads the
        // trap after it. A second trap replaces the first. A listener is told at once.
        request->trap = clippedAttributes(attributes);
        if (request->stream)
            request->stream->pushError(std::make_exception_ptr(RouterApiFailure(
                QStringLiteral("API-TRAP"), messageOr(attributes, QStringLiteral("رفض RouterOS تنفيذ المستمع.")),
                *request->trap)));
    } else if (sentence.type == QLatin1String("!done") || sentence.type == QLatin1String("!empty")) {
        // Removed before settling, so that code resumed by the settle finds the map without this
        // request.
        removePending(request->tag);
        if (sentence.type == QLatin1String("!empty")) {
            // Newer routers follow "!empty" with "!done" on the same tag.
            if (m_closedByEmpty.size() > 256)
                m_closedByEmpty.clear();
            // Without this the "!done" that follows would look like a reply to an unknown request.
            // Tags whose "!done" does not come stay until the set is cleared, so it holds at most
            // 257.
            m_closedByEmpty.insert(request->tag);
        }
        request->attributes = sentence.attributes.toMap();
        for (const auto &[id, fields] : std::as_const(request->legacy))
            m_legacy->remember(id, fields);
        request->legacy.clear();
        // Comes after the attributes and the legacy texts are stored, since the waiter may read
        // them as soon as it is resumed.
        request->settle->settle();
        if (request->stream)
            request->stream->close();
    }
}

// Remembers a tag whose answer was given up, so that its late sentences are not reported as
// unknown. The list holds the order of age: with 256 tags kept, the next one pushes out the oldest
// along with its count of late rows.
void RouterApiChannel::markCancelled(const QString &tag)
{
    // A bounded memory: a router that never ends its cancelled requests does not grow it.
    if (m_cancelledOrder.size() >= 256) {
        const QString oldest = m_cancelledOrder.takeFirst();
        m_cancelled.remove(oldest);
        m_cancelledRows.remove(oldest);
    }
    m_cancelled.insert(tag);
    m_cancelledOrder.append(tag);
}

// Sorts sentences without a request into two kinds: the rest of a cancelled answer, which is
// counted and dropped, and truly unknown replies, which are gathered over a time window into one
// diagnostic record.
void RouterApiChannel::noteUnmatched(const routerapi::ApiSentence &sentence)
{
    if (!sentence.tag.isEmpty() && m_cancelled.contains(sentence.tag)) {
        // The rest of an answer that was given up: dropped. Its end is noted
        // once, with the rows that came too late.
        if (sentence.type == QLatin1String("!re")) {
            ++m_cancelledRows[sentence.tag];
            ++m_droppedLateRows;
            return;
        }
        // Other sentences, such as a trap, do not end the answer, so the tag stays marked until
        // its closing sentence.
        if (sentence.type != QLatin1String("!done") && sentence.type != QLatin1String("!empty"))
            return;
        // Gives 0 when no row came late, since the count is created by the first such row.
        const qint64 rows = m_cancelledRows.take(sentence.tag);
        m_cancelled.remove(sentence.tag);
        m_cancelledOrder.removeOne(sentence.tag);
        AppDiagnostics::instance().record(QStringLiteral("router-protocol"), QStringLiteral("API-LATE-REPLY-DROPPED"),
                                          QStringLiteral("وصل رد RouterOS متأخرًا لطلب أُلغي؛ تم تجاهله."), {},
                                          DiagnosticSeverity::debug,
                                          {{QStringLiteral("channel"), m_name},
                                           {QStringLiteral("tag"), sentence.tag},
                                           {QStringLiteral("rows"), rows}});
        return;
    }
    // The first unknown reply of a window supplies the type and tag and starts the timer; later
    // ones only raise the count. Forty of them in one window make one record with a count of 40.
    if (m_unmatched++ == 0) {
        m_unmatchedType = sentence.type;
        m_unmatchedTag = sentence.tag;
        if (!m_unmatchedWindow) {
            m_unmatchedWindow = new QTimer(this);
            m_unmatchedWindow->setSingleShot(true);
            connect(m_unmatchedWindow, &QTimer::timeout, this, &RouterApiChannel::flushUnmatched);
        }
        m_unmatchedWindow->start(m_timeouts.untaggedWindowMs);
    }
}

// Called by the timer and by close, which is why the timer is stopped here: after an early flush
// it must not fire for a window that is already reported.
void RouterApiChannel::flushUnmatched()
{
    if (m_unmatched == 0)
        return;
    if (m_unmatchedWindow)
        m_unmatchedWindow->stop();
    const qint64 count = std::exchange(m_unmatched, 0);
    AppDiagnostics::instance().record(QStringLiteral("router-protocol"), QStringLiteral("API-UNTAGGED-REPLY"),
                                      QStringLiteral("تم تجاهل رد RouterOS غير مرتبط بطلب معروف."), {},
                                      DiagnosticSeverity::warning,
                                      {{QStringLiteral("channel"), m_name},
                                       {QStringLiteral("replyType"), m_unmatchedType},
                                       {QStringLiteral("tag"), m_unmatchedTag},
                                       {QStringLiteral("count"), count},
                                       {QStringLiteral("windowMs"), m_timeouts.untaggedWindowMs}});
}

void RouterApiChannel::dropSocket()
{
    // A new connection carries none of the old one's answers.
    m_cancelled.clear();
    m_cancelledOrder.clear();
    m_cancelledRows.clear();
    // Done even when there is no socket, so that openChannel starts with an empty queue and a new
    // decoder in that case too.
    resetDecoding();
    if (!m_socket)
        return;
    QTcpSocket *socket = m_socket;
    // Cleared and disconnected before abort, which can emit signals while it runs; they would
    // otherwise come back into this channel as the end of a current connection. Deletion is put
    // off because the call may come from one of this socket's own signals.
    m_socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

// Drops the connection but leaves the channel usable: the next ensureOpen makes a new one. Pending
// requests and listeners fail with the given failure.
void RouterApiChannel::invalidate(const RouterApiFailure &failure)
{
    dropSocket();
    m_ready = false;
    // The requests are settled from a copy, with the members already empty, because settling can
    // resume code that adds or removes requests and would disturb the loop.
    const auto pending = m_pending;
    m_pending.clear();
    m_pendingOrder.clear();
    const auto error = std::make_exception_ptr(failure);
    for (const auto &request : pending) {
        request->settle->settle(error);
        if (request->stream) {
            request->stream->pushError(error);
            if (request->stream)
                request->stream->close();
        }
    }
    emitState(RouterApiConnectionState::disconnected, failure.failureMessage(), failure.code());
}

// Ends the channel for good, and a second call does nothing. Unlike invalidate it closes the
// listeners without pushing an error to them.
void RouterApiChannel::close()
{
    if (m_scope.ended())
        return;
    flushUnmatched();
    // Ended before the requests are settled, so that code resumed by them already finds the scope
    // ended. The unmatched replies are reported before this, while the channel still counts as
    // open.
    m_scope.end();
    dropSocket();
    m_ready = false;
    const auto pending = m_pending;
    m_pending.clear();
    m_pendingOrder.clear();
    const auto error = std::make_exception_ptr(
        RouterApiFailure(QStringLiteral("API-CLOSED"), QStringLiteral("تم إغلاق قناة RouterOS API.")));
    for (const auto &request : pending) {
        request->settle->settle(error);
        if (request->stream)
            request->stream->close();
    }
    emitState(RouterApiConnectionState::disconnected, QStringLiteral("تم إغلاق قناة ") + m_name + QLatin1Char('.'));
}

// Returns before anything is sent, and the caller owns the stream; destroying it is the way to
// stop listening. The start waits for the event loop, so the caller can connect to the stream
// first, and it is dropped if the stream is deleted before then.
std::unique_ptr<RouterApiListenStream> RouterApiChannel::listen(QStringList words)
{
    std::unique_ptr<RouterApiListenStream> stream(new RouterApiListenStream(this, std::move(words)));
    QPointer<RouterApiListenStream> guard(stream.get());
    QTimer::singleShot(0, stream.get(), [this, guard] { startListen(guard); });
    return stream;
}

// Registers the listener as a pending request without a time limit. The stream is held weakly, as
// its owner may delete it during the opening.
QCoro::Task<void> RouterApiChannel::startListen(QPointer<RouterApiListenStream> stream)
{
    const LifetimeScope::Token lifetime = m_scope.token();
    QString tag;
    try {
        co_await ensureOpen();
        // Nothing has been sent for this listener yet, so it can be left without a cancel.
        if (lifetime.ownerGone() || !stream || stream->isClosed())
            co_return;
        tag = nextTag();
        auto pending = addPending(tag);
        pending->stream = stream;
        // From here on the stream's destructor can find the request and cancel it.
        stream->m_tag = tag;
        QStringList words = stream->m_words;
        words.append(routerapi::tagWord(tag));
        writeSentence(words);
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        if (!lifetime.ownerGone()) {
            // Taken out before invalidate, which would otherwise push the error to this stream as
            // well; it is pushed once, below.
            if (!tag.isEmpty())
                removePending(tag);
            try {
                throw;
            } catch (const RouterApiFailure &failure) {
                invalidate(failure);
            } catch (const std::exception &e) {
                RouterApiFailure failure(QStringLiteral("API-LISTEN-WRITE"),
                                         QStringLiteral("فشل بدء مراقبة RouterOS API على قناة ") + m_name +
                                             QLatin1Char('.'),
                                         QString::fromUtf8(e.what()));
                // The stream gets the same wrapped failure as the other requests and not the bare
                // exception.
                error = std::make_exception_ptr(failure);
                invalidate(failure);
            }
        }
        if (stream && !stream->isClosed()) {
            stream->pushError(error);
            if (stream)
                stream->close();
        }
    }
}

// Called by the destructor of a stream. If its tag is no longer pending, the router has ended the
// listener or the connection was lost, and no cancel is sent.
void RouterApiChannel::listenerCancelled(const QString &tag)
{
    const bool wasPending = m_pending.contains(tag);
    removePending(tag);
    if (!wasPending || m_scope.ended() || !m_socket)
        return;
    // Marked before the /cancel goes out, so rows already on their way count as late and not as
    // unknown.
    markCancelled(tag);
    QStringList words{QStringLiteral("/cancel"), QStringLiteral("=tag=") + tag};
    // The task is passed as a parameter and not captured: a parameter lives in the coroutine's
    // frame, while the closure is a temporary that is gone after this statement.
    runDetached([](QCoro::Task<RouterApiReply> cancelling) -> QCoro::Task<void> {
        try {
            co_await cancelling;
        } catch (...) {
            // The router's answer to the cancel is of no interest.
        }
    }(execute(std::move(words), m_timeouts.listenCancelMs)));
}

} // namespace corvane
