#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace corvane::testbed {

// The relay credentials that the simulated cloud hands out and that the
// simulated relay accepts, kept in memory.
//
// A ticket is 64 lower-case hexadecimal digits, good for one connection to one
// router of one workspace within `ticketLifetimeSeconds`.
//
// A capability is reusable until it expires:
//   v1.<expiry>.<workspace id>.<router id>.<grant id>.<mac>
//   v2.<expiry>.<workspace id>.<session id>.<router id>.<grant id>.<mac>
// <expiry> is the Unix time in seconds, the ids are 36-character UUIDs, <mac>
// is the HMAC-SHA256 (64 lower-case hexadecimal digits) of everything before
// its dot under a key of this registry. A v2 capability stops working when its
// session ends.
class RelayGrants
{
public:
    enum class CapabilityForm { V1, V2 };

    // What the relay learns from a credential it accepts.
    struct Grant
    {
        bool valid = false;
        QString reason; // why it was refused, empty when valid
        QString workspaceId;
        QString routerId;
        QString sessionId; // v2 capabilities only
    };

    RelayGrants();

    // The time source; the simulated cloud shares its adjustable clock here.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    QDateTime now() const { return m_now(); }

    void setTicketLifetimeSeconds(int seconds) { m_ticketLifetime = seconds; }
    void setCapabilityLifetimeSeconds(int seconds) { m_capabilityLifetime = seconds; }
    int capabilityLifetimeSeconds() const { return m_capabilityLifetime; }

    // Issuing (the cloud's side) ------------------------------------------

    // A new one-time ticket bound to the workspace and router. Empty ids give
    // an empty text.
    QString issueTicket(const QString &workspaceId, const QString &routerId);

    // One capability for a router. V2 needs a session id. Gives an empty text
    // when an id is not a 36-character UUID text (the forms have no room for
    // anything else).
    QString issueCapability(const QString &workspaceId, const QString &routerId, const QString &sessionId,
                            const QDateTime &expiresAt, CapabilityForm form);

    // The reply of the cloud RPC `issue_router_relay_capabilities`:
    // {"workspace_id", "expires_at" (ISO-8601 UTC), "capabilities":
    // [{"router_id", "capability"}]}, valid for `capabilityLifetimeSeconds`.
    // V2 when a session id is given, else V1. Routers whose id does not fit
    // the form are left out.
    QJsonObject issueCapabilities(const QString &workspaceId, const QStringList &routerIds,
                                  const QString &sessionId = {});

    // Ends a cloud session: every v2 capability bound to it is refused from now on.
    void endSession(const QString &sessionId);

    // Checking (the relay's side) -----------------------------------------

    // Accepts a ticket once: unknown, used and expired tickets are refused,
    // and a ticket is used up by the first attempt, accepted or not.
    Grant redeemTicket(const QString &ticket);
    // Accepts a capability that this registry signed, that has not expired
    // and, for v2, whose session has not ended.
    Grant checkCapability(const QString &capability) const;

    // Counters for tests.
    int ticketsIssued() const { return m_ticketsIssued; }
    int ticketsRedeemed() const { return m_ticketsRedeemed; }

    static bool isUuidText(const QString &id);

private:
    struct Ticket
    {
        QString workspaceId;
        QString routerId;
        QDateTime expiresAt;
        bool used = false;
    };

    QString mac(const QByteArray &text) const;

    std::function<QDateTime()> m_now;
    QByteArray m_key;
    QHash<QString, Ticket> m_tickets;
    QSet<QString> m_endedSessions;
    int m_ticketLifetime = 120;
    int m_capabilityLifetime = 3600;
    int m_ticketsIssued = 0;
    int m_ticketsRedeemed = 0;
};

} // namespace corvane::testbed
