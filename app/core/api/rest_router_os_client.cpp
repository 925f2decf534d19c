#include "core/api/rest_router_os_client.h"

#include "core/api/rest_body_reader.h"
#include "core/api/router_query_words.h"
#include "core/api/router_text.h"
#include "core/api/user_manager_capabilities.h"
#include "core/errors.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QJsonObject>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace corvane {

namespace {

// How far the network thread may read a reply ahead of this thread.
constexpr qint64 readAheadBytes = 4 * 1024 * 1024;

QString queryValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

} // namespace

// Polls the listing every interval and delivers its rows when the reply
// changed. The reply's bytes are compared, so an unchanged listing is never
// read into rows.
class RestRouterOsClient::Watch : public RouterWatch
{
public:
    Watch(RestRouterOsClient *client, QString path, int intervalMs, QStringList properties, QVariantMap query)
        : m_client(client)
        , m_path(std::move(path))
        , m_properties(std::move(properties))
        , m_query(std::move(query))
    {
        m_timer.setInterval(std::max(1, intervalMs));
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        QTimer::singleShot(0, this, [this] {
            poll();
            m_timer.start();
        });
    }

private:
    QCoro::Task<void> poll()
    {
        // A tick that comes while a poll runs is skipped: results arrive in order.
        if (m_running || !m_client)
            co_return;
        m_running = true;
        QPointer<Watch> self(this);
        try {
            const Response reply = co_await m_client->listReply(m_path, m_query, m_properties);
            if (!self)
                co_return;
            m_running = false;
            if (m_last && *m_last == reply.bytes)
                co_return;
            const QList<RouterRow> rows = m_client->rowsOf(reply);
            m_last = reply.bytes;
            for (const RouterRow &row : rows) {
                if (!self || isClosed())
                    break;
                deliver(RouterApiLiveEvent{m_path, row.toMap(), true});
            }
        } catch (...) {
            if (self) {
                m_running = false;
                deliverError(std::current_exception());
            }
        }
    }

    QPointer<RestRouterOsClient> m_client;
    QString m_path;
    QStringList m_properties;
    QVariantMap m_query;
    QTimer m_timer;
    std::optional<QByteArray> m_last;
    bool m_running = false;
};

RestRouterOsClient::RestRouterOsClient(ConnectionProfile profile, QString bridgeSecret, int routerPort, QObject *parent)
    : RouterOsClient(parent)
    , m_profile(std::move(profile))
    , m_secret(std::move(bridgeSecret))
    , m_routerPort(routerPort)
    , m_http(new QNetworkAccessManager(this))
{
    requireLoopbackRelayAuthorization(m_profile, m_secret);
    m_authorization = "Basic " + (m_profile.username() + QLatin1Char(':') + m_profile.password()).toUtf8().toBase64();
    m_http->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

RestRouterOsClient::~RestRouterOsClient()
{
    // Aborting resumes the requests' coroutines at once; closed first, so none
    // of them starts another request on a client that is going away.
    m_scope.end();
    const auto inFlight = m_inFlight;
    for (QNetworkReply *reply : inFlight)
        reply->abort();
}

RouterApiConnectionSnapshot RestRouterOsClient::connectionState() const
{
    return {RouterApiConnectionState::ready, QStringLiteral("REST متصل عند الطلب."), std::nullopt};
}

QString RestRouterOsClient::canonicalPath(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

QList<QVariantMap> RestRouterOsClient::asList(const QVariant &body)
{
    return RestBodyReader::asList(body);
}

QList<RouterRow> RestRouterOsClient::rowsOf(const Response &response) const
{
    if (response.parsed)
        return *response.parsed;
    bool tooLarge = false;
    std::optional<QList<RouterRow>> rows =
        RestBodyReader::readListStrict(response.bytes, m_limits.maxDecodedBytes, &tooLarge);
    if (!rows) {
        HttpError error{false, false, response.status, {}, {}};
        error.unreadable = !tooLarge;
        error.decodedTooLarge = tooLarge;
        throw mapHttpError(error);
    }
    return *std::move(rows);
}

QCoro::Task<QList<RouterRow>> RestRouterOsClient::readRows(Response response) const
{
    // Below this a body is read at once: the round to a worker would cost more.
    constexpr qsizetype offThreadBytes = 64 * 1024;
    if (response.parsed || response.bytes.size() < offThreadBytes)
        co_return rowsOf(response);
    // The failures are made here: the client may be gone when the rows are read.
    HttpError unreadable{false, false, response.status, {}, {}};
    unreadable.unreadable = true;
    HttpError tooLarge{false, false, response.status, {}, {}};
    tooLarge.decodedTooLarge = true;
    const RouterOsException unreadableError = mapHttpError(unreadable);
    const RouterOsException tooLargeError = mapHttpError(tooLarge);
    struct Read
    {
        std::optional<QList<RouterRow>> rows;
        bool tooLarge = false;
    };
    Read read = co_await QtConcurrent::run([bytes = std::move(response.bytes), max = m_limits.maxDecodedBytes] {
        Read r;
        r.rows = RestBodyReader::readListStrict(bytes, max, &r.tooLarge);
        return r;
    });
    if (!read.rows)
        throw read.tooLarge ? tooLargeError : unreadableError;
    co_return *std::move(read.rows);
}

QVariant RestRouterOsClient::bodyOf(const Response &response) const
{
    std::optional<QVariant> body = RestBodyReader::decodeStrict(response.bytes, response.contentType);
    if (!body) {
        HttpError error{false, false, response.status, {}, {}};
        error.unreadable = true;
        throw mapHttpError(error);
    }
    return *std::move(body);
}

QVariantMap RestRouterOsClient::asMap(const QVariant &body)
{
    return RestBodyReader::asMap(body);
}

QVariant RestRouterOsClient::decodeBody(const QByteArray &bytes, const QByteArray &contentType)
{
    return RestBodyReader::decode(bytes, contentType);
}

QString RestRouterOsClient::extractMessage(const QVariant &body)
{
    return RestBodyReader::extractMessage(body);
}

bool RestRouterOsClient::isMissingPath(const HttpError &error, Target target)
{
    if (error.status == 404)
        return target == Target::menu;
    if (error.status != 400)
        return false;
    // RouterOS answers an unknown menu, command or package with 400 and this reason.
    const QString reason = RestBodyReader::detailOf(error.body).trimmed();
    return reason.startsWith(QLatin1String("no such command or directory")) ||
           reason == QLatin1String("no such command") || reason == QLatin1String("no such command prefix");
}

bool RestRouterOsClient::isMissingItem(const HttpError &error, Target target)
{
    if (error.status == 404)
        return target == Target::item;
    return error.status == 400 && RestBodyReader::detailOf(error.body).trimmed() == QLatin1String("no such item");
}

RouterOsException RestRouterOsClient::mapHttpError(const HttpError &error, Target target) const
{
    const QString service = m_profile.serviceName();
    const QString port = QString::number(m_routerPort);
    QString message;
    QString code;
    // The router refused in its own words (a body without a code of its own).
    bool routerWords = false;
    if (error.decodedTooLarge) {
        return RouterOsException(
            QStringLiteral("صفوف رد الراوتر تحتاج ذاكرة أكبر من الحد المسموح (%1 بايت)؛ أوقف التطبيق قراءته.")
                .arg(m_limits.maxDecodedBytes),
            QVariantMap{{QStringLiteral("code"), QStringLiteral("REST-REPLY-TOO-LARGE")},
                        {QStringLiteral("maxDecodedBytes"), m_limits.maxDecodedBytes}});
    }
    if (error.tooLarge) {
        return RouterOsException(QStringLiteral("رد الراوتر أكبر من الحد المسموح (%1 بايت)؛ أوقف التطبيق قراءته.")
                                     .arg(m_limits.maxReplyBytes),
                                 QVariantMap{{QStringLiteral("code"), QStringLiteral("REST-REPLY-TOO-LARGE")},
                                             {QStringLiteral("maxReplyBytes"), m_limits.maxReplyBytes}});
    }
    if (error.cut || error.unreadable) {
        // Nothing of such a reply is taken as the router's answer: a listing
        // cut short is not "fewer rows".
        return RouterOsException(
            error.cut ? QStringLiteral("انقطع رد الراوتر قبل أن يكتمل، فلم يُعتمد منه شيء. أعد المحاولة.")
                      : QStringLiteral("وصل من الراوتر رد لا يمكن قراءته (ليس JSON صالحًا)، فلم يُعتمد منه شيء."),
            QVariantMap{{QStringLiteral("code"),
                         error.cut ? QStringLiteral("REST-REPLY-CUT") : QStringLiteral("REST-BAD-BODY")},
                        {QStringLiteral("status"), error.status.value_or(0)},
                        {QStringLiteral("reason"), clippedRouterText(error.clientMessage)}});
    }
    if (error.timedOut) {
        message = QStringLiteral("انتهت مهلة REST عبر خدمة ") + service + QStringLiteral(" على المنفذ ") + port +
                  QStringLiteral(". تأكد من منفذ خدمة www المسجل.");
    } else if (error.connectionFailed) {
        message = QStringLiteral("تعذر الوصول إلى REST عبر خدمة ") + service + QStringLiteral(" على المنفذ ") + port +
                  QStringLiteral(". تحقق من النفق وخدمة www.");
    } else if (error.status == 401) {
        message = QStringLiteral("بيانات الدخول غير صحيحة أو صلاحية REST API غير متاحة للحساب.");
    } else if (error.status == 403) {
        message = QStringLiteral("الحساب لا يملك الصلاحية المطلوبة لتنفيذ العملية.");
    } else if (isMissingItem(error, target)) {
        message = QStringLiteral("العنصر غير موجود على الراوتر؛ ربما حُذف منه. حدّث القائمة ثم أعد المحاولة.");
        code = QStringLiteral("REST-NO-SUCH-ITEM");
    } else if (isMissingPath(error, target)) {
        message = QStringLiteral("المسار غير متوفر. تحقق من إصدار RouterOS وتثبيت حزمة Corvane.");
        code = QStringLiteral("REST-NO-SUCH-PATH");
    } else {
        message = extractMessage(error.body);
        routerWords = !message.isEmpty();
        if (message.isEmpty())
            message = error.clientMessage;
        if (message.isEmpty())
            message = QStringLiteral("حدث خطأ غير معروف.");
    }
    if (!error.status)
        return RouterOsException(message, QVariant(), std::nullopt);
    QVariant data = RestBodyReader::clippedErrorBody(error.body);
    if (routerWords && !(data.typeId() == QMetaType::QVariantMap && data.toMap().contains(QStringLiteral("code"))))
        code = QStringLiteral("REST-TRAP");
    if (!code.isEmpty()) {
        // The body as the router sent it, with the classification beside it.
        QVariantMap map = data.typeId() == QMetaType::QVariantMap ? data.toMap() : QVariantMap();
        if (data.isValid() && data.typeId() != QMetaType::QVariantMap)
            map.insert(QStringLiteral("body"), data);
        map.insert(QStringLiteral("code"), code);
        data = map;
    }
    return RouterOsException(message, data, error.status);
}

QVariantMap RestRouterOsClient::normalizeOutbound(const QString &path, const QVariantMap &fields) const
{
    const QSet<QString> supported = UserManagerCapabilities::supportedFields(m_profile, path);
    QVariantMap out;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (!supported.isEmpty() && !supported.contains(it.key()))
            continue;
        if (it.value().typeId() == QMetaType::Bool)
            out.insert(it.key(), it.value().toBool() ? QStringLiteral("yes") : QStringLiteral("no"));
        else
            out.insert(it.key(), it.value());
    }
    return out;
}

QCoro::Task<RestRouterOsClient::Response> RestRouterOsClient::send(QByteArray method, QString suffix,
                                                                   std::optional<QVariantMap> body)
{
    if (m_scope.ended())
        throw HttpError{false, true, std::nullopt, {}, QStringLiteral("HTTP client closed")};
    QNetworkRequest request(QUrl(m_profile.baseUrl() + suffix));
    request.setRawHeader("Authorization", m_authorization);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("X-CV-Bridge-Secret", m_secret.toLatin1());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const QByteArray payload =
        body ? QJsonDocument(QJsonObject::fromVariantMap(*body)).toJson(QJsonDocument::Compact) : QByteArray();
    QNetworkReply *reply =
        body ? m_http->sendCustomRequest(request, method, payload) : m_http->sendCustomRequest(request, method);
    m_inFlight.insert(reply);
    QPointer<RestRouterOsClient> self(this);
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    // Until the head of the answer arrives: the time to reach the router
    // through the relay and for the router to answer. From then on the answer
    // only has to keep coming: each read starts the transfer limit again, so a
    // long listing over a slow path ends when its bytes stop, not at a fixed time.
    timer.start(m_timeouts.connectMs + m_timeouts.transferMs);
    const int idleMs = m_timeouts.transferMs;
    const auto stillComing = [&timer, idleMs] { timer.start(idleMs); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &timer, stillComing);
    QObject::connect(reply, &QNetworkReply::readyRead, &timer, stillComing);
    QObject::connect(&timer, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    // The body is read as it arrives and held to the limits: a success body
    // beyond maxReplyBytes ends the request, an error body is cut to its
    // first maxErrorBodyBytes. The connections end with `timer`.
    const RestClientLimits limits = m_limits;
    QByteArray bytes;
    bool tooLarge = false;
    bool bodyCut = false;
    int status = 0;
    const auto take = [reply, limits, &bytes, &tooLarge, &bodyCut, &status] {
        if (tooLarge || bodyCut)
            return;
        const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        status = statusAttr.isValid() ? statusAttr.toInt() : 0;
        const bool success = status >= 200 && status <= 299;
        const qint64 cap = success ? limits.maxReplyBytes : limits.maxErrorBodyBytes;
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (success && announced.isValid() && announced.toLongLong() > cap) {
            tooLarge = true;
        } else if (reply->isOpen()) {
            // Only what has arrived: read(n) sizes its buffer for n bytes first,
            // and the cap is far above any real reply.
            const qint64 wanted = std::min<qint64>(cap + 1 - bytes.size(), reply->bytesAvailable());
            if (wanted > 0)
                bytes += reply->read(wanted);
            if (bytes.size() > cap) {
                if (success) {
                    tooLarge = true;
                    bytes.clear();
                } else {
                    bodyCut = true;
                    bytes.truncate(cap);
                }
            }
        }
        if (tooLarge || bodyCut)
            reply->abort();
    };
    // The network thread reads the socket only as far ahead of this thread as
    // the reply's read buffer. The limit reaches the connection once the
    // request is under way, so it is given again when the head has arrived:
    // without it, a router that sends faster than the body is taken in here
    // piles its bytes up in the network thread, unbounded by maxReplyBytes.
    reply->setReadBufferSize(readAheadBytes);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &timer,
                     [reply] { reply->setReadBufferSize(readAheadBytes); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &timer, take);
    QObject::connect(reply, &QNetworkReply::readyRead, &timer, take);
    // Resumed straight from the reply's `finished`, so that an abort from the
    // destructor ends the request before the reply goes with the client.
    co_await reply;
    timer.stop();
    if (self)
        m_inFlight.remove(reply);
    reply->deleteLater();
    // What arrived with the end of the reply (an aborted reply is closed: nothing more to read).
    take();
    if (tooLarge)
        throw HttpError{false, false, std::nullopt, {}, reply->errorString(), true};
    const QByteArray contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    if (timedOut)
        throw HttpError{true, false, std::nullopt, {}, reply->errorString()};
    if (status == 0)
        throw HttpError{false, true, std::nullopt, {}, reply->errorString()};
    if (status < 200 || status > 299)
        throw HttpError{false, false, status, decodeBody(bytes, contentType), reply->errorString()};
    // The status came, then the body ended before its stated length, its
    // last chunk, or with the connection lost mid-transfer.
    if (reply->error() != QNetworkReply::NoError) {
        HttpError cut{false, false, status, {}, reply->errorString()};
        cut.cut = true;
        throw cut;
    }
    co_return Response{status, std::move(bytes), contentType, std::nullopt};
}

QCoro::Task<RestRouterOsClient::Response> RestRouterOsClient::listReply(QString path, QVariantMap query,
                                                                        QStringList properties)
{
    const QString canonical = canonicalPath(path);
    QVariantMap body;
    if (!properties.isEmpty())
        body.insert(QStringLiteral(".proplist"), properties);
    if (!query.isEmpty()) {
        const QStringList words = routerQueryWords(query, &queryValue);
        body.insert(QStringLiteral(".query"), words);
    }
    std::optional<HttpError> postError;
    try {
        Response response = co_await send("POST", canonical + QStringLiteral("/print"), body);
        if (!query.isEmpty() || !properties.isEmpty())
            co_return response;
        response.parsed = co_await readRows(response);
        if (!response.parsed->isEmpty())
            co_return response;
        // Some menus answer the print form with nothing: read them plainly.
        try {
            co_return co_await send("GET", canonical, std::nullopt);
        } catch (const HttpError &error) {
            if (error.tooLarge || error.cut)
                throw mapHttpError(error);
            co_return response;
        }
    } catch (const HttpError &error) {
        postError = error;
    }
    // A menu that does not take the print command is read plainly.
    if (isMissingPath(*postError, Target::menu) && query.isEmpty()) {
        try {
            co_return co_await send("GET", canonical, std::nullopt);
        } catch (const HttpError &error) {
            throw mapHttpError(error);
        }
    }
    throw mapHttpError(*postError);
}

QCoro::Task<QList<RouterRow>> RestRouterOsClient::list(QString path, QVariantMap query, QStringList properties)
{
    Response reply = co_await listReply(std::move(path), std::move(query), std::move(properties));
    co_return co_await readRows(std::move(reply));
}

QCoro::Task<QVariantMap> RestRouterOsClient::getOne(QString path)
{
    const auto rows = co_await list(std::move(path));
    co_return rows.isEmpty() ? QVariantMap() : rows.first().toMap();
}

QCoro::Task<QVariantMap> RestRouterOsClient::create(QString path, QVariantMap fields)
{
    try {
        const Response r = co_await send("PUT", canonicalPath(path), normalizeOutbound(path, fields));
        co_return asMap(bodyOf(r));
    } catch (const HttpError &error) {
        throw mapHttpError(error);
    }
}

QCoro::Task<QVariantMap> RestRouterOsClient::update(QString path, QString id, QVariantMap fields)
{
    try {
        const Response r = co_await send("PATCH",
                                         canonicalPath(path) + QLatin1Char('/') +
                                             QString::fromLatin1(QUrl::toPercentEncoding(id, "!~*'()")),
                                         normalizeOutbound(path, fields));
        co_return asMap(bodyOf(r));
    } catch (const HttpError &error) {
        throw mapHttpError(error, Target::item);
    }
}

QCoro::Task<void> RestRouterOsClient::remove(QString path, QString id)
{
    try {
        co_await send("DELETE",
                      canonicalPath(path) + QLatin1Char('/') +
                          QString::fromLatin1(QUrl::toPercentEncoding(id, "!~*'()")),
                      std::nullopt);
    } catch (const HttpError &error) {
        throw mapHttpError(error, Target::item);
    }
}

QCoro::Task<QVariant> RestRouterOsClient::command(QString path, QVariantMap params)
{
    try {
        const Response r = co_await send("POST", canonicalPath(path), normalizeOutbound(path, params));
        co_return bodyOf(r);
    } catch (const HttpError &error) {
        throw mapHttpError(error);
    }
}

std::unique_ptr<RouterWatch> RestRouterOsClient::watch(QString path, int intervalMs, QStringList properties,
                                                       QVariantMap query)
{
    return std::make_unique<Watch>(this, std::move(path), intervalMs, std::move(properties), std::move(query));
}

QCoro::Task<QVariantMap> RestRouterOsClient::testConnection()
{
    co_return co_await getOne(QStringLiteral("/system/resource"));
}

QCoro::Task<void> RestRouterOsClient::close()
{
    m_scope.end();
    const auto inFlight = m_inFlight;
    for (QNetworkReply *reply : inFlight)
        reply->abort();
    co_return;
}

} // namespace corvane
