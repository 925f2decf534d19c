#pragma once

#include "core/api/routeros_client.h"
#include "core/errors.h"
#include "core/lifetime_scope.h"

#include <QNetworkAccessManager>
#include <QSet>
#include <QTimer>

namespace corvane {

// Time limits of the REST client; tests shorten them. The head of an answer
// must come within connectMs + transferMs of the request; after it, at most
// transferMs may pass between two reads of the answer, however long it runs.
struct RestClientTimeouts
{
    int connectMs = 15000;
    int transferMs = 45000;
};

// The most a REST reply may hold. A success body above maxReplyBytes fails
// the request (far above a real user database: 200,000 users are some 60 MB
// of JSON and some 400 MB once read); of an error body only the first
// maxErrorBodyBytes are read.
struct RestClientLimits
{
    qint64 maxReplyBytes = 256LL * 1024 * 1024;
    qint64 maxErrorBodyBytes = 64 * 1024;
    // What a listing's rows may take in memory once read (estimated per
    // row): the body and its rows together stay well under 1 GB.
    qint64 maxDecodedBytes = 512LL * 1024 * 1024;
};

// RouterOsClient over the RouterOS v7 REST interface (/rest/..., JSON, Basic
// authentication), sent to the loopback bridge with the bridge secret header.
// Its connection state is always "ready"; it never emits state changes.
class RestRouterOsClient : public RouterOsClient
{
    Q_OBJECT
public:
    RestRouterOsClient(ConnectionProfile profile, QString bridgeSecret, int routerPort, QObject *parent = nullptr);
    ~RestRouterOsClient() override;

    ConnectionProfile profile() const override { return m_profile; }
    RouterApiConnectionSnapshot connectionState() const override;

    QCoro::Task<QList<RouterRow>> list(QString path, QVariantMap query = {}, QStringList properties = {}) override;
    QCoro::Task<QVariantMap> getOne(QString path) override;
    QCoro::Task<QVariantMap> create(QString path, QVariantMap fields) override;
    QCoro::Task<QVariantMap> update(QString path, QString id, QVariantMap fields) override;
    QCoro::Task<void> remove(QString path, QString id) override;
    QCoro::Task<QVariant> command(QString path, QVariantMap params = {}) override;
    std::unique_ptr<RouterWatch> watch(QString path, int intervalMs, QStringList properties = {},
                                       QVariantMap query = {}) override;
    QCoro::Task<QVariantMap> testConnection() override;
    QCoro::Task<void> close() override;

    void setTimeouts(const RestClientTimeouts &timeouts) { m_timeouts = timeouts; }
    void setLimits(const RestClientLimits &limits) { m_limits = limits; }

    // Body readers, public for tests and the fuzz target.
    static QList<QVariantMap> asList(const QVariant &body);
    static QVariantMap asMap(const QVariant &body);
    // Decodes a response body: JSON when it parses as JSON, else its text.
    static QVariant decodeBody(const QByteArray &bytes, const QByteArray &contentType);
    static QString extractMessage(const QVariant &body);
    static QString canonicalPath(const QString &path);

private:
    // A success reply as it came; listings read its rows straight from the bytes.
    struct Response
    {
        int status = 0;
        QByteArray bytes;
        QByteArray contentType;
        // Filled when a listing had to read its rows already.
        std::optional<QList<RouterRow>> parsed;
    };
    class Watch;
    struct HttpError
    {
        bool timedOut = false;
        bool connectionFailed = false;
        std::optional<int> status;
        QVariant body;
        QString clientMessage;
        bool tooLarge = false;
        // A success reply that cannot be taken as the router's answer: its
        // body ended before it was whole, or it is no JSON.
        bool cut = false;
        bool unreadable = false;
        bool decodedTooLarge = false;
    };

    // What a request addressed: a menu (or a command in it), or one item of a menu by its id.
    enum class Target { menu, item };

    QCoro::Task<Response> send(QByteArray method, QString suffix, std::optional<QVariantMap> body);
    // The reply that `list` reads its rows from.
    QCoro::Task<Response> listReply(QString path, QVariantMap query, QStringList properties);
    RouterOsException mapHttpError(const HttpError &error, Target target = Target::menu) const;
    // The rows of a listing reply, the decoded body of any other success
    // reply; both throw RouterOsException for a body that is no JSON.
    QList<RouterRow> rowsOf(const Response &response) const;
    // The same, read on a worker thread when the body is large (a listing of
    // many users), so that this thread keeps turning meanwhile.
    QCoro::Task<QList<RouterRow>> readRows(Response response) const;
    QVariant bodyOf(const Response &response) const;
    // The router has no such menu or command (an unknown path, or a package that is not installed).
    static bool isMissingPath(const HttpError &error, Target target);
    // The item addressed by its id is not on the router (any more).
    static bool isMissingItem(const HttpError &error, Target target);
    QVariantMap normalizeOutbound(const QString &path, const QVariantMap &fields) const;

    ConnectionProfile m_profile;
    QString m_secret;
    int m_routerPort;
    QByteArray m_authorization;
    RestClientTimeouts m_timeouts;
    RestClientLimits m_limits;
    QNetworkAccessManager *m_http;
    QSet<QNetworkReply *> m_inFlight;
    // Last: ended by close(), when no request starts any more.
    LifetimeScope m_scope;
};

} // namespace corvane
