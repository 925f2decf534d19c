/*
 * Issues and checks two kinds of relay credential. Tickets are random texts whose meaning lives in
 * m_tickets, so redeeming one is a lookup that also changes its state. Capabilities carry their
 * own meaning and are proved by a MAC under m_key, so checking one needs no stored copy, just the
 * key, the clock and the set of ended sessions. The key is drawn in the constructor, so a
 * capability is accepted by the registry object that issued it and not by another.
 */
#include "testbed/relay/relay_grants.h"

#include <QJsonArray>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

namespace corvane::testbed {

namespace {

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // fillRange writes whole 32-bit words, so count must be a multiple of 4: 32 bytes are filled
    // as 8 words. A remainder would stay uninitialized.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), count / 4);
    return bytes;
}

// Gathers the differences of all bytes before deciding, so the time taken does not show where the
// first mismatch is. Texts of different length are told apart at once.
bool sameText(const QString &a, const QString &b)
{
    const QByteArray x = a.toLatin1();
    const QByteArray y = b.toLatin1();
    if (x.size() != y.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

RelayGrants::Grant refused(QString reason)
{
    RelayGrants::Grant grant;
    grant.reason = std::move(reason);
    return grant;
}

} // namespace

RelayGrants::RelayGrants()
    : m_now([] { return QDateTime::currentDateTimeUtc(); })
    , m_key(randomBytes(32))
{}

bool RelayGrants::isUuidText(const QString &id)
{
    // Checks length and alphabet, not where the hyphens stand. A dot cannot pass, which keeps the
    // dot-separated fields of a capability unambiguous.
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-fA-F-]{36}$"));
    return pattern.match(id).hasMatch();
}

QString RelayGrants::mac(const QByteArray &text) const
{
    return QString::fromLatin1(QMessageAuthenticationCode::hash(text, m_key, QCryptographicHash::Sha256).toHex());
}

QString RelayGrants::issueTicket(const QString &workspaceId, const QString &routerId)
{
    if (workspaceId.trimmed().isEmpty() || routerId.trimmed().isEmpty())
        return {};
    const QString ticket = QString::fromLatin1(randomBytes(32).toHex());
    m_tickets.insert(ticket, Ticket{workspaceId.trimmed(), routerId.trimmed(), now().addSecs(m_ticketLifetime)});
    ++m_ticketsIssued;
    return ticket;
}

QString RelayGrants::issueCapability(const QString &workspaceId, const QString &routerId, const QString &sessionId,
                                     const QDateTime &expiresAt, CapabilityForm form)
{
    const bool v2 = form == CapabilityForm::V2;
    if (!isUuidText(workspaceId) || !isUuidText(routerId) || (v2 && !isUuidText(sessionId)))
        return {};
    // The order of the fields must match the indexes used in checkCapability. The session id goes
    // in before the router id, which moves the router from field 3 to field 4 in v2.
    QStringList fields{v2 ? QStringLiteral("v2") : QStringLiteral("v1"), QString::number(expiresAt.toSecsSinceEpoch()),
                       workspaceId};
    if (v2)
        fields << sessionId.toLower();
    fields << routerId << QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString body = fields.join(QLatin1Char('.'));
    // The MAC covers the version and expiry as well as the ids, so changing any of them breaks the
    // match.
    return body + QLatin1Char('.') + mac(body.toLatin1());
}

QJsonObject RelayGrants::issueCapabilities(const QString &workspaceId, const QStringList &routerIds,
                                           const QString &sessionId)
{
    const QDateTime expiresAt = now().toUTC().addSecs(m_capabilityLifetime);
    const CapabilityForm form = sessionId.isEmpty() ? CapabilityForm::V1 : CapabilityForm::V2;
    QJsonArray capabilities;
    for (const QString &routerId : routerIds) {
        const QString capability = issueCapability(workspaceId, routerId, sessionId, expiresAt, form);
        if (!capability.isEmpty())
            capabilities.append(
                QJsonObject{{QStringLiteral("router_id"), routerId}, {QStringLiteral("capability"), capability}});
    }
    return QJsonObject{{QStringLiteral("workspace_id"), workspaceId},
                       {QStringLiteral("expires_at"), expiresAt.toString(Qt::ISODateWithMs)},
                       {QStringLiteral("capabilities"), capabilities}};
}

void RelayGrants::endSession(const QString &sessionId)
{
    // Stored in lower case because checkCapability looks session ids up in lower case.
    m_endedSessions.insert(sessionId.trimmed().toLower());
}

RelayGrants::Grant RelayGrants::redeemTicket(const QString &ticket)
{
    auto it = m_tickets.find(ticket);
    if (it == m_tickets.end())
        return refused(QStringLiteral("unknown ticket"));
    if (it->used)
        return refused(QStringLiteral("ticket already used"));
    // Marked before the expiry check, so an expired ticket is also used up and counted: a second
    // attempt gets "ticket already used" instead of "ticket expired".
    it->used = true;
    ++m_ticketsRedeemed;
    if (it->expiresAt <= now())
        return refused(QStringLiteral("ticket expired"));
    Grant grant;
    grant.valid = true;
    grant.workspaceId = it->workspaceId;
    grant.routerId = it->routerId;
    return grant;
}

RelayGrants::Grant RelayGrants::checkCapability(const QString &capability) const
{
    const QStringList fields = capability.split(QLatin1Char('.'));
    const bool v2 = fields.value(0) == QLatin1String("v2");
    // v1 has 6 fields and v2 has 7, the MAC included. Fixing the count here makes the indexing
    // below valid.
    if (fields.size() != (v2 ? 7 : 6) || (!v2 && fields.value(0) != QLatin1String("v1")))
        return refused(QStringLiteral("malformed capability"));
    const QString body = capability.left(capability.lastIndexOf(QLatin1Char('.')));
    if (!sameText(mac(body.toLatin1()), fields.last()))
        return refused(QStringLiteral("capability not signed by this relay"));
    bool ok = false;
    const qint64 expiry = fields[1].toLongLong(&ok);
    // The capability is already refused in the second it expires: with expiry 1000, a clock at 999
    // passes and one at 1000 does not.
    if (!ok || expiry <= now().toSecsSinceEpoch())
        return refused(QStringLiteral("capability expired"));
    Grant grant;
    grant.workspaceId = fields[2];
    grant.sessionId = v2 ? fields[3] : QString();
    grant.routerId = fields[v2 ? 4 : 3];
    if (v2 && m_endedSessions.contains(grant.sessionId.toLower()))
        return refused(QStringLiteral("session ended"));
    grant.valid = true;
    return grant;
}

} // namespace corvane::testbed
