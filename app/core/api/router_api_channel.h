#pragma once

#include "core/api/routeros_api_codec.h"
#include "core/api/routeros_client.h"
#include "core/errors.h"
#include "core/lifetime_scope.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

// Time limits of the RouterOS API engine; tests shorten them.
struct RouterApiTimeouts
{
    int commandMs = 30000;
    int sessionListMs = 120000;
    int loginMs = 15000;
    int connectMs = 15000;
    int cancelMs = 3000;
    int listenCancelMs = 8000;
    // A failed listen is retried after unit * 2^min(n, 5), at most 30 units.
    int listenRetryUnitMs = 1000;
    // Replies that belong to no request are counted over this window and
    // noted once for it.
    int untaggedWindowMs = 10000;
};

// The most one request's answer may hold before it is refused: in bytes on
// the wire and in rows. Far above a real user database (200,000 users are
// about 100 MB in some 200,000 rows), so that only a broken or hostile peer
// streaming without end meets them; tests lower them.
struct RouterApiLimits
{
    qint64 maxReplyBytes = 512LL * 1024 * 1024;
    qsizetype maxReplyRows = 2'000'000;
    // What the decoded rows may take in memory: each row's own size (see
    // RouterRow::memoryBytes) and the old-encoding texts remembered from it.
    // Rows take more than their size on the wire, so this, not the wire
    // size, bounds the memory an endless answer can take.
    qint64 maxDecodedBytes = 640LL * 1024 * 1024;
};

// The answer to one request: the `!re` rows, the attributes of the closing
// `!done` / `!empty`, and the attributes of a `!trap` when one came.
struct RouterApiReply
{
    QList<RouterRow> rows;
    QVariantMap attributes;
    std::optional<QVariantMap> trap;
};

// Something that finishes once, with or without an error; awaitable with a time limit.
class RouterApiSettle : public QObject
{
    Q_OBJECT
public:
    bool isDone() const { return m_done; }
    std::exception_ptr error() const { return m_error; }
    void settle(std::exception_ptr error = nullptr)
    {
        if (m_done)
            return;
        m_done = true;
        m_error = error;
        Q_EMIT settled();
    }
    // True when it finished within `timeoutMs` (-1: no limit).
    static QCoro::Task<bool> wait(std::shared_ptr<RouterApiSettle> settle, int timeoutMs);

Q_SIGNALS:
    void settled();

private:
    bool m_done = false;
    std::exception_ptr m_error;
};

class RouterApiChannel;

// The rows of a long-running request (/listen). Destroying it cancels the
// request on the router. `failed` and `ended` close the stream.
class RouterApiListenStream : public QObject
{
    Q_OBJECT
public:
    ~RouterApiListenStream() override;
    bool isClosed() const { return m_closed; }

Q_SIGNALS:
    void row(const QVariantMap &row);
    void failed(std::exception_ptr error);
    void ended();

private:
    friend class RouterApiChannel;
    explicit RouterApiListenStream(RouterApiChannel *channel, QStringList words);
    void pushRow(const QVariantMap &r)
    {
        if (!m_closed)
            Q_EMIT row(r);
    }
    void pushError(std::exception_ptr error)
    {
        if (!m_closed)
            Q_EMIT failed(error);
    }
    void close()
    {
        if (m_closed)
            return;
        m_closed = true;
        Q_EMIT ended();
    }

    QPointer<RouterApiChannel> m_channel;
    QStringList m_words;
    QString m_tag;
    bool m_closed = false;
};

// One API connection to the loopback bridge ("command" or "monitor"): opens
// and logs in on first use, multiplexes concurrent requests by tag, and opens
// again on the next request after the connection was dropped.
class RouterApiChannel : public QObject
{
    Q_OBJECT
public:
    RouterApiChannel(ConnectionProfile profile, QString bridgeSecret, QString name, RouterApiTimeouts timeouts,
                     QObject *parent = nullptr);
    ~RouterApiChannel() override;

    const QString &name() const { return m_name; }
    void setTimeouts(const RouterApiTimeouts &timeouts) { m_timeouts = timeouts; }
    void setLimits(const RouterApiLimits &limits) { m_limits = limits; }
    // The texts read through the Windows-1256 fallback; the engine's two
    // channels share one, so a text read on either is written back as it came.
    const std::shared_ptr<routerapi::LegacyTexts> &legacyTexts() const { return m_legacy; }
    void shareLegacyTexts(std::shared_ptr<routerapi::LegacyTexts> legacy) { m_legacy = std::move(legacy); }

    // Rows that came for requests already given up, dropped (for tests and diagnostics).
    qint64 droppedLateRows() const { return m_droppedLateRows; }

    QCoro::Task<RouterApiReply> execute(QStringList words, int timeoutMs);
    // Starts on the next turn of the event loop.
    std::unique_ptr<RouterApiListenStream> listen(QStringList words);
    void close();

Q_SIGNALS:
    void stateChanged(const corvane::RouterApiConnectionSnapshot &snapshot);

private:
    friend class RouterApiListenStream;
    struct Pending
    {
        QString tag;
        // The rows in chunks of a bounded size, so that a listing of many
        // rows never grows one list here; they are joined once the answer is
        // whole (a long listing on a worker).
        std::vector<QList<RouterRow>> fullChunks;
        QList<RouterRow> rows; // the chunk being filled
        qsizetype rowCount = 0;
        std::optional<QVariantMap> trap;
        QVariantMap attributes;
        qint64 replyBytes = 0;
        qint64 decodedBytes = 0;
        // The old-encoding fields of the rows, kept once the reply is whole.
        QList<std::pair<QString, QList<routerapi::LegacyText>>> legacy;
        std::shared_ptr<RouterApiSettle> settle = std::make_shared<RouterApiSettle>();
        QPointer<RouterApiListenStream> stream;
    };

    // A connection's replies are framed and parsed on a decoding thread, a
    // piece of the received bytes at a time, in order; the sentences of each
    // piece come back here and are dispatched in one go. So a long listing
    // never holds this thread for longer than one piece's dispatch.
    struct DecodeState
    {
        routerapi::SentenceDecoder decoder;
    };
    struct DecodedPiece
    {
        std::vector<std::pair<routerapi::ApiSentence, qsizetype>> sentences; // with their size on the wire
        std::exception_ptr failure;                                          // a framing failure that ended them
    };
    static DecodedPiece decodePiece(const std::shared_ptr<DecodeState> &state, const QByteArray &bytes);
    // A whole answer's rows in one list, taken from `request`: joined on a
    // worker when there are many.
    static QCoro::Task<QList<RouterRow>> takeRows(std::shared_ptr<Pending> request);
    // Takes what the socket holds, as far as the decoding queue has room (or all).
    void takeReceived(bool all = false);
    // Starts decoding the next piece, or ends the connection once all is
    // decoded when it ended meanwhile.
    void decodeNext();
    // Dispatches a piece's sentences, taking their rows; false when this
    // channel went meanwhile.
    bool deliver(DecodedPiece piece);
    void resetDecoding();

    QCoro::Task<void> ensureOpen();
    QCoro::Task<void> openChannel();
    // Opens the channel, then settles `opening` with the outcome for everyone waiting on it.
    QCoro::Task<void> openAndSettle(std::shared_ptr<RouterApiSettle> opening);
    QCoro::Task<void> login();
    // Announces `authenticationFailed` and throws API-AUTH with the trap.
    [[noreturn]] void refuseLogin(const QVariantMap &trap);
    QCoro::Task<RouterApiReply> executeDuringOpen(QStringList words);
    void writeSentence(const QStringList &words);
    QString nextTag();
    std::shared_ptr<Pending> addPending(const QString &tag);
    void removePending(const QString &tag);
    void onReadyRead(QTcpSocket *socket);
    void onSocketEnded(QTcpSocket *socket, const QString &error);
    // A row of `sentence` is moved into its request, not copied.
    void dispatch(routerapi::ApiSentence &sentence, qsizetype sentenceBytes);
    void refuseOversizedReply(const std::shared_ptr<Pending> &request, const QString &what);
    void invalidate(const RouterApiFailure &failure);
    // A reply that belongs to no request: late rows of a cancelled request
    // are dropped quietly, others counted into one diagnostics entry per window.
    void noteUnmatched(const routerapi::ApiSentence &sentence);
    void flushUnmatched();
    void markCancelled(const QString &tag);
    void dropSocket();
    void emitState(RouterApiConnectionState state, std::optional<QString> message, std::optional<QString> code = {});
    QCoro::Task<void> cancelTimedOut(QString tag);
    QCoro::Task<void> startListen(QPointer<RouterApiListenStream> stream);
    void listenerCancelled(const QString &tag);

    ConnectionProfile m_profile;
    QString m_secret;
    QString m_name;
    RouterApiTimeouts m_timeouts;
    RouterApiLimits m_limits;
    QTcpSocket *m_socket = nullptr;
    std::shared_ptr<DecodeState> m_decodeState = std::make_shared<DecodeState>();
    QList<QByteArray> m_undecoded; // received, in order, not yet decoded
    qsizetype m_undecodedBytes = 0;
    QFutureWatcher<DecodedPiece> *m_decoding = nullptr;
    std::shared_ptr<DecodeState> m_decodingState; // what the piece in decoding belongs to
    bool m_decodeBusy = false;
    // The connection ended (with this error) while bytes were still being decoded.
    std::optional<QString> m_endAfterDecoding;
    std::shared_ptr<routerapi::LegacyTexts> m_legacy = std::make_shared<routerapi::LegacyTexts>();
    std::shared_ptr<RouterApiSettle> m_opening;
    QHash<QString, std::shared_ptr<Pending>> m_pending;
    QStringList m_pendingOrder;
    QSet<QString> m_closedByEmpty;
    // Requests given up (timed out, listeners cancelled) whose answers may still come.
    QSet<QString> m_cancelled;
    QStringList m_cancelledOrder;
    QHash<QString, qint64> m_cancelledRows;
    qint64 m_droppedLateRows = 0;
    // Unmatched replies of the current window.
    QTimer *m_unmatchedWindow = nullptr;
    qint64 m_unmatched = 0;
    QString m_unmatchedType;
    QString m_unmatchedTag;
    qint64 m_tagCounter = 0;
    bool m_hasBeenReady = false;
    bool m_ready = false;
    // Last: a task of a channel that goes ends first. Ended by `close()`:
    // a closed channel opens no more.
    LifetimeScope m_scope;
};

} // namespace corvane
