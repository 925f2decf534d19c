/*
 * Keeps the settings for reaching a router and derives its connection mode, service name,
 * addresses and JSON form from them. The transport and the TLS flag together give one of four
 * modes, on which the service name and the check for a supported control mode rest. Changes are
 * made on copies, so the profile they start from stays as it was. Reading from JSON fills gaps by
 * inference, in a fixed order because the transport depends on the generation and port and the TLS
 * fallback on the port. Whether the control mode was confirmed is judged on the raw JSON instead,
 * where a gap counts against it.
 */
#include "core/models/connection_profile.h"

#include "core/errors.h"
#include "core/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <climits>

namespace corvane {

namespace {

// Takes a number or its text alike: 8728 and " 8728 " give the same. A fraction, a word or a value
// beyond 64 bits gives none.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    bool ok = false;
    const qint64 n = jsonText(value).trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

// An explicit null counts as a missing member, so both lead to the same default.
bool isAbsent(const QJsonValue &value)
{
    return value.isNull() || value.isUndefined();
}

} // namespace

QString routerOsGenerationName(RouterOsGeneration generation)
{
    return generation == RouterOsGeneration::v6 ? QStringLiteral("v6") : QStringLiteral("v7");
}

QString routerOsTransportName(RouterOsTransport transport)
{
    return transport == RouterOsTransport::api ? QStringLiteral("api") : QStringLiteral("rest");
}

QString routerOsConnectionModeName(RouterOsConnectionMode mode)
{
    switch (mode) {
    case RouterOsConnectionMode::restHttp: return QStringLiteral("restHttp");
    case RouterOsConnectionMode::restHttps: return QStringLiteral("restHttps");
    case RouterOsConnectionMode::api: return QStringLiteral("api");
    case RouterOsConnectionMode::apiSsl: return QStringLiteral("apiSsl");
    }
    // The switch has no default case, so a compiler can warn about a mode left out of it; a value
    // without a case ends here.
    return {};
}

ConnectionProfile::ConnectionProfile(QString host, int port, QString username, QString password,
                                     std::optional<QString> routerId, RouterOsGeneration generation,
                                     RouterOsTransport transport, bool useTls, bool allowSelfSigned,
                                     QString certificateSha256, QString legacyCustomer, bool controlModeConfirmed)
    : m_host(std::move(host))
    , m_port(port)
    , m_username(std::move(username))
    , m_password(std::move(password))
    , m_routerId(std::move(routerId))
    , m_generation(generation)
    , m_transport(transport)
    , m_useTls(useTls)
    , m_allowSelfSigned(allowSelfSigned)
    , m_certificateSha256(std::move(certificateSha256))
    , m_legacyCustomer(std::move(legacyCustomer))
    , m_controlModeConfirmed(controlModeConfirmed)
{}

// Worked out on each call and not stored, so a copy with another transport or TLS flag cannot
// carry a stale mode.
RouterOsConnectionMode ConnectionProfile::connectionMode() const
{
    if (m_transport == RouterOsTransport::api)
        return m_useTls ? RouterOsConnectionMode::apiSsl : RouterOsConnectionMode::api;
    return m_useTls ? RouterOsConnectionMode::restHttps : RouterOsConnectionMode::restHttp;
}

// These are the names RouterOS itself gives its IP services, so the spelling must stay.
QString ConnectionProfile::serviceName() const
{
    switch (connectionMode()) {
    case RouterOsConnectionMode::restHttp: return QStringLiteral("www");
    case RouterOsConnectionMode::restHttps: return QStringLiteral("www-ssl");
    case RouterOsConnectionMode::api: return QStringLiteral("api");
    case RouterOsConnectionMode::apiSsl: return QStringLiteral("api-ssl");
    }
    return {};
}

// Only the modes without TLS pass: restHttp for v7 and api for v6. An unconfirmed profile fails
// whatever its mode.
bool ConnectionProfile::isSupportedControlMode() const
{
    if (!m_controlModeConfirmed)
        return false;
    const auto mode = connectionMode();
    return m_generation == RouterOsGeneration::v7 ? mode == RouterOsConnectionMode::restHttp
                                                  : mode == RouterOsConnectionMode::api;
}

// The port is left out only when it is the default of the scheme in use: 443 with TLS gives the
// bare host, 443 without TLS gives host:443.
QString ConnectionProfile::authority() const
{
    const int defaultPort = m_useTls ? 443 : 80;
    return m_port == defaultPort ? m_host : m_host + QLatin1Char(':') + QString::number(m_port);
}

QString ConnectionProfile::endpoint() const
{
    // The API forms write the port each time, since `authority()` knows only the web defaults.
    if (m_transport == RouterOsTransport::api)
        return (m_useTls ? QStringLiteral("api+tls://") : QStringLiteral("api://")) + m_host + QLatin1Char(':') +
               QString::number(m_port);
    return webBaseUrl();
}

QString ConnectionProfile::baseUrl() const
{
    return webBaseUrl() + QStringLiteral("/rest");
}

QString ConnectionProfile::webBaseUrl() const
{
    return (m_useTls ? QStringLiteral("https://") : QStringLiteral("http://")) + authority();
}

// With the API transport the stored port is that of the API, not of the web server, so the address
// leaves it out and falls to plain HTTP on port 80.
QString ConnectionProfile::voucherLoginUrl() const
{
    if (m_transport == RouterOsTransport::rest)
        return webBaseUrl() + QStringLiteral("/login");
    return QStringLiteral("http://") + m_host + QStringLiteral("/login");
}

// Besides host and port this resets TLS and the certificate settings, which `withHost` and
// `withPort` leave alone. Credentials, router id, generation, transport and the confirmation carry
// over.
ConnectionProfile ConnectionProfile::copyWith(const QString &host, int port) const
{
    ConnectionProfile copy = *this;
    copy.m_host = host;
    copy.m_port = port;
    copy.m_useTls = false;
    copy.m_allowSelfSigned = false;
    copy.m_certificateSha256.clear();
    return copy;
}

// Each method made here changes one member and adjusts no other: `withTransport` leaves the port
// and the TLS flag as they were, so a caller switching transport sets those too.
#define CORVANE_PROFILE_WITH(name, member, type)                                                                       \
    ConnectionProfile ConnectionProfile::name(type value) const                                                        \
    {                                                                                                                  \
        ConnectionProfile copy = *this;                                                                                \
        copy.member = std::move(value);                                                                                \
        return copy;                                                                                                   \
    }
CORVANE_PROFILE_WITH(withHost, m_host, QString)
CORVANE_PROFILE_WITH(withPort, m_port, int)
CORVANE_PROFILE_WITH(withRouterId, m_routerId, std::optional<QString>)
CORVANE_PROFILE_WITH(withGeneration, m_generation, RouterOsGeneration)
CORVANE_PROFILE_WITH(withTransport, m_transport, RouterOsTransport)
CORVANE_PROFILE_WITH(withUseTls, m_useTls, bool)
CORVANE_PROFILE_WITH(withLegacyCustomer, m_legacyCustomer, QString)
CORVANE_PROFILE_WITH(withControlModeConfirmed, m_controlModeConfirmed, bool)
#undef CORVANE_PROFILE_WITH

ConnectionProfile ConnectionProfile::withCredentials(QString username, QString password) const
{
    ConnectionProfile copy = *this;
    copy.m_username = std::move(username);
    copy.m_password = std::move(password);
    return copy;
}

// The member names and the texts for generation and transport must match what `fromJsonObject`
// reads. The password goes in unmasked; `withoutSecrets` masks it by its member name before the
// object goes to a log.
QJsonObject ConnectionProfile::toJsonObject() const
{
    QJsonObject o;
    o.insert(QStringLiteral("host"), m_host);
    o.insert(QStringLiteral("port"), m_port);
    o.insert(QStringLiteral("username"), m_username);
    o.insert(QStringLiteral("password"), m_password);
    // Left out when unset, so that reading it back gives no id rather than an empty one.
    if (m_routerId)
        o.insert(QStringLiteral("routerId"), *m_routerId);
    o.insert(QStringLiteral("generation"), routerOsGenerationName(m_generation));
    o.insert(QStringLiteral("transport"), routerOsTransportName(m_transport));
    o.insert(QStringLiteral("useTls"), m_useTls);
    o.insert(QStringLiteral("allowSelfSigned"), m_allowSelfSigned);
    o.insert(QStringLiteral("certificateSha256"), m_certificateSha256);
    o.insert(QStringLiteral("legacyCustomer"), m_legacyCustomer);
    o.insert(QStringLiteral("controlModeConfirmed"), m_controlModeConfirmed);
    return o;
}

QVariantMap ConnectionProfile::toMap() const
{
    return toJsonObject().toVariantMap();
}

QString ConnectionProfile::toJson() const
{
    return QString::fromUtf8(QJsonDocument(toJsonObject()).toJson(QJsonDocument::Compact));
}

ConnectionProfile ConnectionProfile::fromJson(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Checked before the kind of document, so broken text is reported with the parser's own
    // message; valid JSON such as [1] gets as far as the next check.
    if (error.error != QJsonParseError::NoError)
        throw ArgumentError(QStringLiteral("Invalid connection profile JSON: ") + error.errorString());
    if (!doc.isObject())
        throw ArgumentError(QStringLiteral("Invalid connection profile JSON: not an object"));
    return fromJsonObject(doc.object());
}

ConnectionProfile ConnectionProfile::fromJsonObject(const QJsonObject &o)
{
    ConnectionProfile p;
    p.m_host = jsonText(o.value(QStringLiteral("host")));
    p.m_username = jsonText(o.value(QStringLiteral("username")));
    p.m_password = jsonText(o.value(QStringLiteral("password")));
    p.m_certificateSha256 = jsonText(o.value(QStringLiteral("certificateSha256")));
    const auto port = wholeNumber(o.value(QStringLiteral("port")));
    // The range is checked before the cast, as 4294967376 would otherwise wrap to 80 in a 32-bit
    // int. A missing or unreadable port becomes 80, but 0 or 70000 is kept here and only fails the
    // control mode check.
    p.m_port = port && *port >= INT_MIN && *port <= INT_MAX ? static_cast<int>(*port) : 80;
    // Only the exact string v6 gives v6; a missing or other value reads as v7.
    p.m_generation = o.value(QStringLiteral("generation")) == QJsonValue(QStringLiteral("v6")) ? RouterOsGeneration::v6
                                                                                               : RouterOsGeneration::v7;
    // Needs the generation and port set above, which decide when the transport text does not.
    p.m_transport = inferRouterOsTransport(p.m_generation, p.m_port, o.value(QStringLiteral("transport")));
    // A boolean `useTls` wins over `useHttps`, and values of another type are passed over. With
    // neither, the port decides: 443 and 8729 mean TLS.
    const QJsonValue useTls = o.value(QStringLiteral("useTls"));
    const QJsonValue useHttps = o.value(QStringLiteral("useHttps"));
    if (useTls.isBool())
        p.m_useTls = useTls.toBool();
    else if (useHttps.isBool())
        p.m_useTls = useHttps.toBool();
    else
        p.m_useTls = p.m_port == 443 || p.m_port == 8729;
    const QJsonValue routerId = o.value(QStringLiteral("routerId"));
    if (!isAbsent(routerId))
        p.m_routerId = jsonText(routerId);
    // A value of the wrong type is refused here and not replaced by a default: "true" as a string
    // or the number 1 throws.
    const QJsonValue selfSigned = o.value(QStringLiteral("allowSelfSigned"));
    if (isAbsent(selfSigned))
        p.m_allowSelfSigned = false;
    else if (selfSigned.isBool())
        p.m_allowSelfSigned = selfSigned.toBool();
    else
        throw ArgumentError(QStringLiteral("Invalid connection profile JSON: allowSelfSigned is not a boolean"));
    const QJsonValue customer = o.value(QStringLiteral("legacyCustomer"));
    // An empty string is kept as it is; only a missing or null member becomes admin.
    p.m_legacyCustomer = isAbsent(customer) ? QStringLiteral("admin") : jsonText(customer);
    // Looks at `o` and not at `p`, whose gaps have been filled by now and would pass for stated
    // values.
    p.m_controlModeConfirmed = hasExplicitRouterOsControlMode(o);
    return p;
}

bool hasExplicitRouterOsControlMode(const QJsonObject &o)
{
    const QString generation = jsonText(o.value(QStringLiteral("generation")));
    if (generation != QLatin1String("v6") && generation != QLatin1String("v7"))
        return false;
    // Stricter than `inferRouterOsTransport`: the spelling must be exact, so API or http is
    // understood there but does not count as explicit here.
    const QString transport = jsonText(o.value(QStringLiteral("transport")));
    if (transport != QLatin1String("rest") && transport != QLatin1String("api"))
        return false;
    const QJsonValue portValue = o.value(QStringLiteral("port"));
    if (isAbsent(portValue))
        return false;
    bool ok = false;
    const qint64 port = jsonText(portValue).toLongLong(&ok);
    if (!ok || port < 1 || port > 65535)
        return false;
    const QJsonValue useTls = o.value(QStringLiteral("useTls"));
    // `useHttps` may stand in only for an absent `useTls`; a `useTls` of another type fails even
    // beside a boolean `useHttps`.
    if (isAbsent(useTls)) {
        if (!o.value(QStringLiteral("useHttps")).isBool())
            return false;
    } else if (!useTls.isBool()) {
        return false;
    }
    // Without this member the explicit settings above are enough. When present it must be true, so
    // a profile written out as unconfirmed reads back as unconfirmed.
    const QJsonValue confirmed = o.value(QStringLiteral("controlModeConfirmed"));
    if (isAbsent(confirmed))
        return true;
    return confirmed.isBool() && confirmed.toBool();
}

bool hasExplicitRouterOsControlMode(const QVariantMap &map)
{
    return hasExplicitRouterOsControlMode(QJsonObject::fromVariantMap(map));
}

// Asks the text first, then the port, then the generation. The text routeros-api gives api even on
// port 80; an unknown text on port 8729 gives api by the port; port 8080 without a text gives api
// for v6 and rest for v7.
RouterOsTransport inferRouterOsTransport(RouterOsGeneration generation, int port, const QJsonValue &value)
{
    const QString text = jsonText(value).trimmed().toLower();
    if (text == QLatin1String("api") || text == QLatin1String("routeros-api"))
        return RouterOsTransport::api;
    if (text == QLatin1String("rest") || text == QLatin1String("http"))
        return RouterOsTransport::rest;
    if (port == 80 || port == 443)
        return RouterOsTransport::rest;
    if (port == 8728 || port == 8729)
        return RouterOsTransport::api;
    return generation == RouterOsGeneration::v6 ? RouterOsTransport::api : RouterOsTransport::rest;
}

} // namespace corvane
