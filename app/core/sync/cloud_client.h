#pragma once

#include "core/clock.h"
#include "core/corrected_clock.h"
#include "core/errors.h"
#include "core/lifetime_scope.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace corvane {

class CloudClient;
class RealtimeSocket;

// The signed-in user as the authentication service describes him.
struct CloudUser
{
    QString id;
    QString email;
    QJsonObject userMetadata;

    static std::optional<CloudUser> fromJson(const QJsonObject &json);
};

// One authentication session. Lives in memory only.
struct CloudSession
{
    QString accessToken;
    QString refreshToken;
    qint64 expiresAt = 0; // seconds since the epoch, on the cloud's clock (0: not known)
    // When the access token ends, on this computer's monotonic clock: the
    // time it was received plus its lifetime (this computer's own clock may
    // be hours off the cloud's, and may be set meanwhile).
    QDeadlineTimer ends{QDeadlineTimer::Forever};
    CloudUser user;
};

struct CloudAuthResult
{
    std::optional<CloudSession> session;
    std::optional<CloudUser> user;
};

enum class CloudAuthEvent { SignedIn, TokenRefreshed, UserUpdated, SignedOut };

// A table query: columns, equality filters, order and a window of rows.
struct CloudQuery
{
    QString columns = QStringLiteral("*");
    QList<QPair<QString, QString>> filters; // column, PostgREST operator expression ("eq.x")
    QStringList order;                      // "column.desc.nullslast", ...
    qint64 rangeFrom = -1;                  // with rangeTo: the rows from..to (inclusive)
    qint64 rangeTo = -1;
    bool countExact = false;

    CloudQuery &select(QString list)
    {
        columns = std::move(list);
        return *this;
    }
    CloudQuery &eq(const QString &column, const QString &value)
    {
        filters.append({column, QStringLiteral("eq.") + value});
        return *this;
    }
    CloudQuery &orderBy(const QString &column, bool ascending = true, bool nullsFirst = false)
    {
        order << column + (ascending ? QStringLiteral(".asc") : QStringLiteral(".desc")) +
                     (nullsFirst ? QStringLiteral(".nullsfirst") : QStringLiteral(".nullslast"));
        return *this;
    }
    CloudQuery &range(qint64 from, qint64 to)
    {
        rangeFrom = from;
        rangeTo = to;
        return *this;
    }
};

// One answer of a table query: its rows and, when asked for, the number of
// rows that match in all (-1 when unknown).
struct CloudPage
{
    QJsonArray rows;
    qint64 total = -1;
};

struct CloudUploadOptions
{
    QString cacheControl = QStringLiteral("3600");
    bool upsert = false;
    QString contentType = QStringLiteral("application/octet-stream");
};

// What a storage download must match to count as complete: its size in
// bytes (-1: unknown) and the lower-case SHA-256 hex of its bytes (empty:
// unknown). A download that does not match fails.
struct CloudDownloadCheck
{
    qint64 size = -1;
    QString sha256{};
};

// The wait before the try `attempt` (0: the first after a loss) to reach the
// realtime service again: `quickMs` in turn, then the last of them doubled at
// each try up to `maxMs`, that doubled wait moved by up to a fifth either way
// by `jitter` (0 to 1: from a fifth less to a fifth more). With `maxMs` no
// longer than the last quick wait, that wait is repeated as it is.
int realtimeReconnectDelayMs(int attempt, const QList<int> &quickMs, int maxMs, double jitter);

// A realtime channel of a client: joined over the client's one WebSocket and
// joined again by itself after the connection comes back.
class CloudRealtimeChannel : public QObject
{
    Q_OBJECT
public:
    enum class State { Closed, Joining, Joined, Errored };

    const QString &name() const { return m_name; }
    QString topic() const { return QStringLiteral("realtime:") + m_name; }
    State state() const { return m_state; }

    // Listens to database changes: `event` is "*", "INSERT", "UPDATE" or "DELETE".
    CloudRealtimeChannel &onPostgresChanges(const QString &event, const QString &schema, const QString &table,
                                            const QString &filter = {});
    // Joins the channel (now, or as soon as the connection is up).
    void subscribe();

Q_SIGNALS:
    // A database change: {"eventType", "schema", "table", "commit_timestamp", "new", "old"}.
    void postgresChange(const QJsonObject &change);
    void stateChanged(corvane::CloudRealtimeChannel::State state);

private:
    friend class CloudClient;
    CloudRealtimeChannel(CloudClient *client, QString name);
    void setState(State state);

    CloudClient *m_client;
    QString m_name;
    QJsonArray m_postgresChanges;
    State m_state = State::Closed;
    bool m_wanted = false;
    bool m_rejoinScheduled = false;
    QString m_joinRef;
};

// The application's client of the cloud project: authentication, tables, RPCs,
// storage buckets and realtime channels of one project URL with its
// publishable key. The session lives in memory only. Every failure (network,
// HTTP error, malformed answer) is raised as CloudException.
class CloudClient : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // The first waits before each try to reach the realtime service
        // again: short, so that a dropped connection is back within seconds.
        // After them the wait doubles up to about `reconnectMaxDelayMs`, each
        // moved by chance a little, so that a long outage costs a try every
        // half minute or so, not one a second, and the computers of an office
        // do not all come back at the same instant. A successful request or a
        // change of network tries again at once.
        QList<int> reconnectDelaysMs{250, 500, 1000};
        int reconnectMaxDelayMs = 30000;
        // The timers of those waits; none: the event loop's own.
        std::shared_ptr<TimerFactory> timers{};
        int heartbeatMs = 25000;
        // The heartbeat's timer, apart from the waits' (simulated waits need
        // not pass for heartbeats); none: the event loop's own.
        std::shared_ptr<TimerFactory> heartbeatTimers{};
        // A transfer that stands still this long fails.
        int requestTimeoutMs = 30000;
        // No request takes longer than this in all, however steadily it moves;
        // a request with a large body (sent, or expected back) gets the time
        // that body takes at the slowest rate below on top.
        int requestDeadlineMs = 120000;
        qint64 minTransferBytesPerSecond = 32 * 1024;
        // The largest JSON answer taken, and the largest storage object whose
        // size is not known beforehand; larger answers fail.
        qint64 maxAnswerBytes = 64ll * 1024 * 1024;
        qint64 maxDownloadBytes = 512ll * 1024 * 1024;
        int refreshMarginSeconds = 60; // refresh the access token this long before it ends
    };

    CloudClient(QString baseUrl, QString publishableKey, QObject *parent = nullptr);
    CloudClient(QString baseUrl, QString publishableKey, Options options, QObject *parent = nullptr);
    ~CloudClient() override;

    const QString &baseUrl() const { return m_baseUrl; }
    const QString &publishableKey() const { return m_key; }

    // ---- authentication
    QCoro::Task<CloudAuthResult> signUp(QString email, QString password, QJsonObject userMetadata = {});
    QCoro::Task<CloudAuthResult> signInWithPassword(QString email, QString password);
    // Exchanges a refresh token for a new session (the token rotates).
    QCoro::Task<CloudAuthResult> restoreSession(QString refreshToken);
    // Asks for an e-mail one-time code; `createUser` false: an unknown address gets no account.
    QCoro::Task<void> sendEmailOtp(QString email, bool createUser);
    QCoro::Task<CloudAuthResult> verifyEmailOtp(QString email, QString code, QString type = QStringLiteral("email"));
    QCoro::Task<void> sendPasswordRecovery(QString email);
    QCoro::Task<CloudUser> fetchUser();
    // Changes the user: {"data": {...metadata}}, {"email": ...} or {"password": ...}.
    QCoro::Task<CloudUser> updateUser(QJsonObject attributes);
    QCoro::Task<CloudSession> refreshSession();
    // Ends a session on the server by its access token ("local": that session only).
    QCoro::Task<void> revokeSession(QString accessToken, QString scope = QStringLiteral("local"));
    // Forgets the session here without asking the server.
    void signOutLocally();
    std::optional<CloudSession> currentSession() const { return m_session; }
    std::optional<CloudUser> currentUser() const;

    // ---- tables and RPCs
    QCoro::Task<CloudPage> select(QString table, CloudQuery query);
    // Zero or one row; more than one is an error.
    QCoro::Task<std::optional<QJsonObject>> selectMaybeSingle(QString table, CloudQuery query);
    // Upserts rows (merging on the conflict columns); the written rows when asked.
    QCoro::Task<QJsonArray> upsert(QString table, QJsonArray rows, QStringList onConflict, bool returnRows = false);
    QCoro::Task<QJsonObject> upsertSingle(QString table, QJsonObject row, QStringList onConflict);
    QCoro::Task<void> deleteRows(QString table, QList<QPair<QString, QString>> equals);
    QCoro::Task<QJsonValue> rpc(QString name, QJsonObject params = {});

    // ---- storage
    QCoro::Task<void> upload(QString bucket, QString path, QByteArray bytes, CloudUploadOptions options);
    // The whole object or a failure: a cut or stalled transfer is never a shorter download.
    QCoro::Task<QByteArray> download(QString bucket, QString path, CloudDownloadCheck check = {});
    QCoro::Task<QJsonArray> remove(QString bucket, QStringList paths);
    QCoro::Task<QJsonArray> list(QString bucket, QString prefix, int limit = 100, int offset = 0);

    // ---- realtime
    // A new channel owned by the client (not yet joined).
    CloudRealtimeChannel *channel(const QString &name);
    QCoro::Task<void> removeChannel(CloudRealtimeChannel *channel);
    bool realtimeConnected() const;
    // The computer's network changed: a realtime connection that waits to be
    // tried again is tried at once, with the quick waits after it. (The
    // system's reports of reachability call it; so may its owner.)
    void networkChanged();

    // The program's clock: every answer's Date header tells it the cloud's
    // time (the middle of the second it names).
    void setClock(std::shared_ptr<CorrectedClock> clock) { m_clock = std::move(clock); }
    // One light request, for the time its answer tells (whatever its status).
    QCoro::Task<void> askTime();

    // Aborts what runs, closes the realtime connection and forgets the session.
    void dispose();
    // Disposes a client and deletes it once control is back in the event loop
    // (the caller may be running inside one of its replies).
    static void discard(std::unique_ptr<CloudClient> client);
    bool isDisposed() const { return m_scope.ended(); }

    // The failure an HTTP error answer describes: the service's message with
    // its code and status, classified by the status and the body's code fields.
    static CloudException answerError(int status, const QByteArray &body);

Q_SIGNALS:
    void authStateChanged(corvane::CloudAuthEvent event);
    // An automatic session refresh failed without ending the session (network).
    void authError(const QString &message);
    // A session refresh ended (well or not); waiting callers look again.
    void sessionRefreshSettled();

public:
    // One HTTP answer as it arrived.
    struct Response
    {
        int status = 0;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray header(const QByteArray &name) const;
    };

private:
    friend class CloudRealtimeChannel;
    enum class Auth { Key, Session };
    // The size bounds of one answer: the most it may hold (0: a JSON answer's
    // bound) and the size it is expected to have, which earns it time.
    struct AnswerSize
    {
        qint64 max;
        qint64 expected;
    };

    QCoro::Task<Response> send(QByteArray method, QString path, QByteArray query, QByteArray body,
                               QList<QPair<QByteArray, QByteArray>> headers, Auth auth, AnswerSize size = {0, 0});
    QCoro::Task<Response> sendOk(QByteArray method, QString path, QByteArray query, QByteArray body,
                                 QList<QPair<QByteArray, QByteArray>> headers, Auth auth, AnswerSize size = {0, 0});
    QCoro::Task<void> ensureFreshSession();
    QCoro::Task<CloudAuthResult> authRequest(QString path, QByteArray query, QJsonObject body);
    CloudAuthResult takeAuthAnswer(const Response &response, bool signedIn);
    void takeRefreshAnswer(const Response &response);
    void setSession(std::optional<CloudSession> session, CloudAuthEvent event);
    static QByteArray queryString(const CloudQuery &query);
    static QString objectPath(const QString &bucket, const QString &path);

    // realtime
    void ensureRealtime();
    void onRealtimeConnected();
    void onRealtimeDisconnected();
    void onRealtimeMessage(const QString &text);
    void takeRealtimeFrames();
    void takeRealtimeFrame(const QJsonDocument &document);
    void sendJoin(CloudRealtimeChannel *channel);
    void sendRealtime(const QString &topic, const QString &event, const QJsonObject &payload,
                      const QString &joinRef = {});
    void scheduleReconnect();
    // The cloud answered: a realtime connection that waits is tried now.
    void reconnectNow();
    void followNetwork();
    // Joins a channel again after the back-off wait (once, however often asked).
    void scheduleRejoin(CloudRealtimeChannel *channel);
    void sendHeartbeat();
    QString nextRef();

    QString m_baseUrl;
    QString m_key;
    Options m_options;
    QNetworkAccessManager *m_nam;
    QSslConfiguration m_ssl;
    bool m_useSsl = false;
    std::optional<CloudSession> m_session;
    bool m_refreshRunning = false;
    QSet<QNetworkReply *> m_replies;
    std::shared_ptr<CorrectedClock> m_clock;

    RealtimeSocket *m_socket = nullptr;
    bool m_socketOpen = false;
    std::unique_ptr<AppTimer> m_heartbeat;
    std::unique_ptr<AppTimer> m_reconnect;
    int m_reconnectAttempt = 0;
    QString m_pendingHeartbeat;
    bool m_heardSinceHeartbeat = false; // a frame came in since the last heartbeat was sent
    // A heartbeat found unanswered, judged once what came has been read
    // (0: none waits); each connection and each judgement takes a new number.
    quint64 m_silenceJudged = 0;
    quint64 m_silenceRound = 0;
    QStringList m_realtimeFrames; // frames not yet taken, in order
    bool m_parsingFrame = false;  // a long frame is parsed on a worker
    qint64 m_ref = 0;
    QList<CloudRealtimeChannel *> m_channels;
    // Last: a request of a client that goes ends first. `dispose()` ends it
    // for good: nothing is sent after it.
    LifetimeScope m_scope;
};

} // namespace corvane
