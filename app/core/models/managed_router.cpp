/*
 * Builds router records from editor input or from a sync payload, derives changed copies, and
 * turns them back into JSON or into a ConnectionProfile. The queries for mode, service name,
 * support and endpoint hold no rules here: each builds a temporary profile with an empty password
 * and asks it. Creation trims its text fields, while copies keep strings as given. Times are
 * converted to UTC wherever these methods set them, so records compare and serialize in one zone.
 */
#include "core/models/managed_router.h"

#include "core/json_text.h"

#include <QJsonValue>
#include <QUuid>

#include <climits>

namespace corvane {

namespace {

// A missing key reads as undefined and an explicit JSON null as null; both count as no value.
bool isAbsent(const QJsonValue &value)
{
    return value.isNull() || value.isUndefined();
}

// Without braces the text has 36 characters, which is the form isRegistryId accepts.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Unparsable text gives the same empty result as a missing time, so the caller picks the fallback.
std::optional<Timestamp> readTime(const QJsonValue &value)
{
    if (isAbsent(value))
        return std::nullopt;
    const auto parsed = Timestamp::parse(jsonText(value).trimmed());
    if (!parsed)
        return std::nullopt;
    return parsed->toUtc();
}

// An unset time is written as an explicit null, which readTime turns back into an empty optional.
QJsonValue writeTime(const std::optional<Timestamp> &time)
{
    return time ? QJsonValue(time->toUtc().toIso8601()) : QJsonValue(QJsonValue::Null);
}

} // namespace

ManagedRouter ManagedRouter::create(const NewRouter &fields, Timestamp now)
{
    ManagedRouter router;
    router.m_id = newId();
    router.m_host = fields.host.trimmed();
    const QString name = fields.name.trimmed();
    // A blank name falls back to the trimmed host: name "  " with host " core-1 " is stored as
    // "core-1".
    router.m_name = name.isEmpty() ? router.m_host : name;
    router.m_port = fields.port;
    router.m_username = fields.username.trimmed();
    router.m_generation = fields.generation;
    router.m_transport = fields.transport;
    router.m_useTls = fields.useTls;
    router.m_allowSelfSigned = fields.allowSelfSigned;
    router.m_certificateSha256 = fields.certificateSha256.trimmed();
    const QString customer = fields.legacyCustomer.trimmed();
    router.m_legacyCustomer = customer.isEmpty() ? QStringLiteral("admin") : customer;
    router.m_createdAt = now.toUtc();
    router.m_updatedAt = now.toUtc();
    router.m_controlModeConfirmed = true;
    return router;
}

// Values in `changes` are stored as given. Unlike in create there is no trimming and no fallback,
// so an empty name set here replaces the old one.
ManagedRouter ManagedRouter::copyWith(const Changes &changes, Timestamp now) const
{
    ManagedRouter copy = *this;
    copy.m_workspaceId = changes.workspaceId.value_or(m_workspaceId);
    copy.m_name = changes.name.value_or(m_name);
    copy.m_host = changes.host.value_or(m_host);
    copy.m_port = changes.port.value_or(m_port);
    copy.m_username = changes.username.value_or(m_username);
    copy.m_generation = changes.generation.value_or(m_generation);
    copy.m_transport = changes.transport.value_or(m_transport);
    copy.m_useTls = changes.useTls.value_or(m_useTls);
    copy.m_allowSelfSigned = changes.allowSelfSigned.value_or(m_allowSelfSigned);
    copy.m_certificateSha256 = changes.certificateSha256.value_or(m_certificateSha256);
    copy.m_legacyCustomer = changes.legacyCustomer.value_or(m_legacyCustomer);
    copy.m_controlModeConfirmed = changes.controlModeConfirmed.value_or(m_controlModeConfirmed);
    if (changes.lastConnectedAt)
        copy.m_lastConnectedAt = changes.lastConnectedAt->toUtc();
    copy.m_updatedAt = now.toUtc();
    return copy;
}

ManagedRouter ManagedRouter::fromSyncPayload(const QJsonObject &payload, Timestamp now)
{
    const auto value = [&payload](const char *key) { return payload.value(QLatin1String(key)); };
    ManagedRouter router;
    const QJsonValue id = value("id");
    // A payload without an id gets a fresh one on each read, so reading it twice gives records
    // with different ids.
    router.m_id = isAbsent(id) ? newId() : jsonText(id);
    router.m_workspaceId = jsonText(value("workspaceId"));
    router.m_host = jsonText(value("host"));
    router.m_username = jsonText(value("username"));
    router.m_certificateSha256 = jsonText(value("certificateSha256"));

    const QString name = jsonText(value("name")).trimmed();
    const QString host = router.m_host.trimmed();
    // The trimmed host serves only as a fallback name; m_host itself keeps the text as it was
    // read.
    router.m_name = !name.isEmpty() ? name : !host.isEmpty() ? host : QStringLiteral("MikroTik");

    const auto port = jsonInteger(value("port"));
    // The range check comes before the narrowing cast: 3000000000 does not fit an int and becomes
    // 80 instead of a wrapped number.
    router.m_port = port && *port >= INT_MIN && *port <= INT_MAX ? int(*port) : 80;
    router.m_generation =
        value("generation") == QJsonValue(QStringLiteral("v6")) ? RouterOsGeneration::v6 : RouterOsGeneration::v7;
    // Generation and port must be set before this line, because the inference falls back on them
    // when the payload names no transport.
    router.m_transport = inferRouterOsTransport(router.m_generation, router.m_port, value("transport"));

    const QJsonValue useTls = value("useTls");
    const QJsonValue useHttps = value("useHttps");
    // useHttps counts only when useTls is no boolean, and the port only when neither is. Port 8729
    // alone gives true, but with useTls false it stays false.
    router.m_useTls = useTls.isBool()     ? useTls.toBool()
                      : useHttps.isBool() ? useHttps.toBool()
                                          : (router.m_port == 443 || router.m_port == 8729);
    // Only a JSON true turns this on; a string "true" or the number 1 leaves it off.
    router.m_allowSelfSigned = value("allowSelfSigned") == QJsonValue(true);

    const QJsonValue customer = value("legacyCustomer");
    router.m_legacyCustomer = isAbsent(customer) ? QStringLiteral("admin") : jsonText(customer);
    // Worked out from the payload's own keys, so a record whose transport or TLS was inferred
    // above stays unconfirmed.
    router.m_controlModeConfirmed = hasExplicitRouterOsControlMode(payload);

    router.m_createdAt = readTime(value("createdAt")).value_or(now.toUtc());
    router.m_updatedAt = readTime(value("updatedAt")).value_or(now.toUtc());
    router.m_lastConnectedAt = readTime(value("lastConnectedAt"));
    return router;
}

// The keys must match those fromSyncPayload reads. Generation, transport, port and TLS are written
// every time, so the controlModeConfirmed entry is what keeps an unconfirmed record unconfirmed
// when it is read back.
QJsonObject ManagedRouter::toSyncPayload() const
{
    return QJsonObject{
        {QStringLiteral("id"), m_id},
        {QStringLiteral("workspaceId"), m_workspaceId},
        {QStringLiteral("name"), m_name},
        {QStringLiteral("host"), m_host},
        {QStringLiteral("port"), m_port},
        {QStringLiteral("username"), m_username},
        {QStringLiteral("generation"), routerOsGenerationName(m_generation)},
        {QStringLiteral("transport"), routerOsTransportName(m_transport)},
        {QStringLiteral("useTls"), m_useTls},
        {QStringLiteral("allowSelfSigned"), m_allowSelfSigned},
        {QStringLiteral("certificateSha256"), m_certificateSha256},
        {QStringLiteral("legacyCustomer"), m_legacyCustomer},
        {QStringLiteral("controlModeConfirmed"), m_controlModeConfirmed},
        {QStringLiteral("createdAt"), writeTime(m_createdAt)},
        {QStringLiteral("updatedAt"), writeTime(m_updatedAt)},
        {QStringLiteral("lastConnectedAt"), writeTime(m_lastConnectedAt)},
    };
}

ConnectionProfile ManagedRouter::toConnectionProfile(const QString &password) const
{
    // The arguments are positional, and useTls and allowSelfSigned are neighbouring bools, so
    // swapping them would still compile.
    return ConnectionProfile(m_host, m_port, m_username, password, m_id, m_generation, m_transport, m_useTls,
                             m_allowSelfSigned, m_certificateSha256, m_legacyCustomer, m_controlModeConfirmed);
}

bool ManagedRouter::isRegistryId(const QString &id)
{
    if (id.size() != 36)
        return false;
    for (qsizetype i = 0; i < id.size(); ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23. Hex digits of
        // either case pass; the UUID's version and variant are not checked.
        const QChar c = id.at(i);
        const bool ok = (i == 8 || i == 13 || i == 18 || i == 23)
                            ? c == u'-'
                            : (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!ok)
            return false;
    }
    return true;
}

RouterOsConnectionMode ManagedRouter::connectionMode() const
{
    return toConnectionProfile({}).connectionMode();
}

QString ManagedRouter::serviceName() const
{
    return toConnectionProfile({}).serviceName();
}

bool ManagedRouter::isSupportedControlMode() const
{
    return toConnectionProfile({}).isSupportedControlMode();
}

QString ManagedRouter::endpoint() const
{
    return toConnectionProfile({}).endpoint();
}

} // namespace corvane
