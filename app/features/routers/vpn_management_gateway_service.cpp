/*
 * Asks the VPN management gateway for its description over HTTPS and reduces the answer to the one
 * value that is kept, the key for routers. fetch() checks the address, sends one request under a
 * size and a time limit, and sorts failures into certificate, time-out, connection, HTTP status
 * and bad data. The decoded JSON then goes to fromAnswer(), which insists on a complete
 * description. The form of the router key is checked later, when requireRouterPublicKey() is
 * called.
 */
#include "features/routers/vpn_management_gateway_service.h"

#include "core/api/router_relay_config.h"
#include "core/build_settings.h"
#include "core/errors.h"
#include "core/json_text.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace corvane {

namespace {

const QString invalidData = QStringLiteral("VPN management gateway returned invalid data.");
const QString incompleteData = QStringLiteral("VPN management gateway returned incomplete data.");

// Keeps a missing or null field (no value) apart from a blank one (an empty string). fromAnswer()
// refuses both for the fields it requires.
std::optional<QString> trimmedText(const QJsonObject &object, const QString &name)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return jsonText(value).trimmed();
}

// The overall deadline ends the request with abort(), which Qt reports as a cancelled operation,
// so that code counts as a time-out too.
bool isTimeout(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError;
}

} // namespace

QString VpnManagementGateway::requireRouterPublicKey() const
{
    // 32 bytes are 256 bits; at 6 bits a character they need 43 characters, and one "=" pads the
    // text to 44.
    static const QRegularExpression key(QStringLiteral("^[A-Za-z0-9+/]{43}=$"));
    if (!routerPublicKey || !key.match(*routerPublicKey).hasMatch())
        throw StateError(QStringLiteral("Verified router gateway public key required."));
    return *routerPublicKey;
}

QStringList VpnManagementGateway::poolsOf(const QJsonObject &answer)
{
    QStringList pools;
    // Both sources go through this one step, so the repeat check spans them: a list of " a ", null
    // and "a" followed by the single pool "b" gives a, b.
    const auto take = [&pools](const QJsonValue &value) {
        if (value.isUndefined() || value.isNull())
            return;
        const QString pool = jsonText(value).trimmed();
        if (!pool.isEmpty() && !pools.contains(pool))
            pools.append(pool);
    };
    const QJsonValue list = answer.value(QStringLiteral("router_pools"));
    if (list.isArray())
        for (const QJsonValue &entry : list.toArray())
            take(entry);
    take(answer.value(QStringLiteral("router_pool")));
    return pools;
}

VpnManagementGateway VpnManagementGateway::fromAnswer(const QJsonValue &answer)
{
    if (!answer.isObject())
        throw StateError(invalidData);
    const QJsonObject object = answer.toObject();
    const std::optional<QString> publicKey = trimmedText(object, QStringLiteral("public_key"));
    const std::optional<QString> endpoint = trimmedText(object, QStringLiteral("endpoint"));
    std::optional<qint64> port;
    const QJsonValue portValue = object.value(QStringLiteral("port"));
    // Only a number or a string is tried as a port. Another type, such as true, leaves the port
    // unset and the answer counts as incomplete.
    if (portValue.isDouble() || portValue.isString())
        port = jsonInteger(portValue.isString() ? QJsonValue(portValue.toString().trimmed()) : portValue);
    // These fields prove that the answer is whole but are not stored. The test for a port comes
    // before its range check, because an empty optional must not be dereferenced.
    const bool complete = publicKey && !publicKey->isEmpty() && endpoint && !endpoint->isEmpty() && port &&
                          *port >= 1 && *port <= 65535 && !poolsOf(object).isEmpty();
    if (!complete)
        throw StateError(incompleteData);
    VpnManagementGateway gateway;
    const QJsonValue key = object.value(QStringLiteral("router_public_key"));
    // A missing router key does not fail the read. The member stays empty, and the error comes
    // from requireRouterPublicKey() if the key is needed.
    if (key.isString())
        gateway.routerPublicKey = key.toString().trimmed();
    return gateway;
}

VpnManagementGatewayService::VpnManagementGatewayService(QObject *parent)
    : VpnManagementGatewayService(BuildSettings::current().vpnGatewayUrl, defaultTls(), parent)
{}

VpnManagementGatewayService::VpnManagementGatewayService(QString baseUrl, QSslConfiguration tls, QObject *parent)
    : QObject(parent)
    , m_baseUrl(std::move(baseUrl))
    , m_tls(std::move(tls))
    , m_nam(new QNetworkAccessManager(this))
{
    // Whatever configuration was given, the peer is verified.
    m_tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_nam->setStrictTransportSecurityEnabled(true);
}

VpnManagementGatewayService::~VpnManagementGatewayService() = default;

QSslConfiguration VpnManagementGatewayService::defaultTls()
{
    return RouterRelayConfig::routerRelayTlsConfiguration();
}

QCoro::Task<VpnManagementGateway> VpnManagementGatewayService::fetch()
{
    QUrl base(m_baseUrl.trimmed());
    if (!base.isValid() || base.scheme().toLower() != QLatin1String("https") || base.host().isEmpty())
        throw StateError(QStringLiteral("VPN management gateway address must be an HTTPS URL."));
    QString path = base.path();
    // Trailing slashes go first so that the joined path has no double slash: "/api//" becomes
    // "/api/v1/management/gateway".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    base.setPath(path + QStringLiteral("/v1/management/gateway"));
    QNetworkRequest request(base);
    request.setSslConfiguration(m_tls);
    request.setTransferTimeout(timeoutMs);
    // A redirect could lead away from HTTPS or from the checked host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    QNetworkReply *reply = m_nam->get(request);
    // Frees the reply on each way out, including the throws. deleteLater() is used because this
    // code can resume from inside one of the reply's own signals, where deleting it directly would
    // destroy the sender.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    // Shared rather than a plain local: the lambda lives as long as the reply, which can outlast
    // this coroutine's frame.
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 received, qint64) {
        if (received > maxAnswerBytes && !*tooLarge) {
            *tooLarge = true;
            reply->abort();
        }
    });
    // The transfer time-out counts only silence; the whole exchange gets twice
    // the time (connect, then answer).
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(2 * timeoutMs);
    co_await reply;
    // Must come before the error is looked at. The size limit also ends in abort(), so an
    // oversized answer would otherwise be reported as a time-out.
    if (*tooLarge)
        throw StateError(invalidData);
    const QNetworkReply::NetworkError error = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt numbers its connection and proxy errors below ContentAccessDenied and the HTTP-level ones
    // from there on. A 404 therefore passes on to the status check, while a connection lost after
    // a 200 header is still caught here.
    if (status == 0 || (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)) {
        if (error == QNetworkReply::SslHandshakeFailedError)
            throw CorvaneError(QStringLiteral("VPN management gateway certificate was not trusted."),
                               FailureKind::unreachable, QStringLiteral("vpn_gateway_certificate"));
        if (isTimeout(error))
            throw CorvaneError(QStringLiteral("VPN management gateway did not answer in time."), FailureKind::timedOut,
                               QStringLiteral("vpn_gateway_timeout"));
        throw CorvaneError(QStringLiteral("VPN management gateway could not be reached: ") + reply->errorString(),
                           FailureKind::unreachable, QStringLiteral("vpn_gateway_unreachable"));
    }
    // Redirects are not followed, so a 302 ends here as well and is reported with its number.
    if (status < 200 || status > 299)
        throw CorvaneError(QStringLiteral("VPN management gateway answered HTTP %1.").arg(status), FailureKind::unknown,
                           QStringLiteral("vpn_gateway_status"));
    const QByteArray body = reply->readAll();
    // Checks the size actually read, whatever the progress signals reported: 65536 bytes pass,
    // 65537 do not.
    if (body.size() > maxAnswerBytes)
        throw StateError(invalidData);
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError)
        throw StateError(invalidData);
    // An array is handed on as an array, so that fromAnswer() refuses it by the same rule as any
    // other non-object.
    co_return VpnManagementGateway::fromAnswer(document.isObject() ? QJsonValue(document.object())
                                                                   : QJsonValue(document.array()));
}

} // namespace corvane
