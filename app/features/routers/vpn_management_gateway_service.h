#pragma once

#include <QCoroTask>
#include <QJsonValue>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <optional>

class QNetworkAccessManager;

namespace corvane {

// What the system keeps of the VPN management gateway's description: the
// gateway's public key for routers (the key the managed WireGuard peer of a
// RouterOS v7 router must carry).
struct VpnManagementGateway
{
    std::optional<QString> routerPublicKey;

    // The key when it is the standard base64 form of a 32-byte key (43
    // characters of A-Z, a-z, 0-9, "+", "/" and one "="); a state error
    // "Verified router gateway public key required." otherwise.
    QString requireRouterPublicKey() const;

    // Reads a decoded gateway answer. A value that is not a JSON object is
    // "VPN management gateway returned invalid data."; an answer without a
    // public key, an endpoint, a port from 1 to 65535 (number or decimal text)
    // or at least one router pool is "VPN management gateway returned
    // incomplete data." Pools come from `router_pools` (array, blanks and
    // nulls skipped) then `router_pool`, without repeats.
    static VpnManagementGateway fromAnswer(const QJsonValue &answer);
    // The pools of an answer in the order above (for the checks and tests).
    static QStringList poolsOf(const QJsonObject &answer);
};

// Reads the gateway's description from its HTTPS API (GET
// /v1/management/gateway). The base URL must be HTTPS; certificates are
// always checked, against the system's authorities and the extra bundle of
// the build settings. 10 s to connect and 10 s for the answer; the answer is
// at most 64 KiB. Nothing is retried or cached.
class VpnManagementGatewayService : public QObject
{
    Q_OBJECT
public:
    static constexpr int timeoutMs = 10000;
    static constexpr qint64 maxAnswerBytes = 64 * 1024;

    // The built-in (or overridden: CORVANE_VPN_GATEWAY_URL) base URL.
    explicit VpnManagementGatewayService(QObject *parent = nullptr);
    VpnManagementGatewayService(QString baseUrl, QSslConfiguration tls, QObject *parent = nullptr);
    ~VpnManagementGatewayService() override;

    QCoro::Task<VpnManagementGateway> fetch();

    const QString &baseUrl() const { return m_baseUrl; }
    // The certificate checks of the build: the system's authorities plus
    // CORVANE_EXTRA_CA_FILE's bundle, peers always verified.
    static QSslConfiguration defaultTls();

private:
    QString m_baseUrl;
    QSslConfiguration m_tls;
    QNetworkAccessManager *m_nam;
};

} // namespace corvane
