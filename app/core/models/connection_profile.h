#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace corvane {

// The RouterOS major version: v6 keeps the user database under
// /tool/user-manager, v7 under /user-manager.
enum class RouterOsGeneration { v6, v7 };
// The router service an inner client speaks: the binary API or REST over HTTP.
enum class RouterOsTransport { api, rest };
// Transport and TLS together: the four RouterOS IP services. Never stored.
enum class RouterOsConnectionMode { restHttp, restHttps, api, apiSsl };

QString routerOsGenerationName(RouterOsGeneration generation);
QString routerOsTransportName(RouterOsTransport transport);
QString routerOsConnectionModeName(RouterOsConnectionMode mode);

// How to reach one router. An immutable value; `copyWith` and the setters of
// a copy give changed versions.
class ConnectionProfile
{
public:
    ConnectionProfile() = default;
    ConnectionProfile(QString host, int port, QString username, QString password, std::optional<QString> routerId,
                      RouterOsGeneration generation, RouterOsTransport transport, bool useTls = false,
                      bool allowSelfSigned = false, QString certificateSha256 = {},
                      QString legacyCustomer = QStringLiteral("admin"), bool controlModeConfirmed = false);

    const QString &host() const { return m_host; }
    int port() const { return m_port; }
    const QString &username() const { return m_username; }
    const QString &password() const { return m_password; }
    const std::optional<QString> &routerId() const { return m_routerId; }
    RouterOsGeneration generation() const { return m_generation; }
    RouterOsTransport transport() const { return m_transport; }
    bool useTls() const { return m_useTls; }
    bool allowSelfSigned() const { return m_allowSelfSigned; }
    const QString &certificateSha256() const { return m_certificateSha256; }
    const QString &legacyCustomer() const { return m_legacyCustomer; }
    bool controlModeConfirmed() const { return m_controlModeConfirmed; }

    RouterOsConnectionMode connectionMode() const;
    // "www", "www-ssl", "api" or "api-ssl".
    QString serviceName() const;
    // Only REST over plain HTTP for v7 and the plain API for v6, explicitly confirmed.
    bool isSupportedControlMode() const;
    // The host, with ":port" unless the port is the scheme's default (443 / 80).
    QString authority() const;
    QString endpoint() const;
    QString baseUrl() const;
    QString webBaseUrl() const;
    QString voucherLoginUrl() const;

    // The plain-TCP variant at another address: TLS, self-signed and the pin are dropped.
    ConnectionProfile copyWith(const QString &host, int port) const;

    ConnectionProfile withHost(QString host) const;
    ConnectionProfile withPort(int port) const;
    ConnectionProfile withCredentials(QString username, QString password) const;
    ConnectionProfile withRouterId(std::optional<QString> routerId) const;
    ConnectionProfile withGeneration(RouterOsGeneration generation) const;
    ConnectionProfile withTransport(RouterOsTransport transport) const;
    ConnectionProfile withUseTls(bool useTls) const;
    ConnectionProfile withLegacyCustomer(QString legacyCustomer) const;
    ConnectionProfile withControlModeConfirmed(bool confirmed) const;

    QJsonObject toJsonObject() const;
    QVariantMap toMap() const;
    QString toJson() const;
    // Reads the stored JSON text leniently (older and partial forms included).
    // Throws ArgumentError when the text is no JSON object or a value has a
    // kind that cannot be read (a non-boolean allowSelfSigned).
    static ConnectionProfile fromJson(const QString &text);
    static ConnectionProfile fromJsonObject(const QJsonObject &object);

    bool operator==(const ConnectionProfile &other) const = default;

private:
    QString m_host;
    int m_port = 80;
    QString m_username;
    QString m_password;
    std::optional<QString> m_routerId;
    RouterOsGeneration m_generation = RouterOsGeneration::v7;
    RouterOsTransport m_transport = RouterOsTransport::rest;
    bool m_useTls = false;
    bool m_allowSelfSigned = false;
    QString m_certificateSha256;
    QString m_legacyCustomer = QStringLiteral("admin");
    bool m_controlModeConfirmed = false;
};

// True when a stored object names generation, transport, port and TLS
// explicitly and does not carry a stored `controlModeConfirmed` other than true.
bool hasExplicitRouterOsControlMode(const QJsonObject &object);
bool hasExplicitRouterOsControlMode(const QVariantMap &map);

// The transport of an older record: its own value first, then the port, then the generation.
RouterOsTransport inferRouterOsTransport(RouterOsGeneration generation, int port, const QJsonValue &value);

} // namespace corvane
