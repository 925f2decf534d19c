/*
 * Gives VPN devices a reply path on a RouterOS router: a host route, an input accept rule and, on
 * version 7, an allowed address on the managed WireGuard peer. plan() validates the addresses, has
 * read() check the present configuration and lists what is missing, without writing. prepare()
 * plans again, applies the difference, reports each addition through a callback and then verifies
 * the result from fresh listings. withdraw() takes additions back, finding routes and rules by
 * their comment prefix and peer addresses by the records it is given.
 */
#include "features/routers/router_device_reply_access.h"

#include "core/errors.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace corvane {

namespace {

const QString routePath = QStringLiteral("/ip/route");
const QString filterPath = QStringLiteral("/ip/firewall/filter");
const QString peersPath = QStringLiteral("/interface/wireguard/peers");

// Marked noreturn, so code after a failed check can rely on the checked condition. Messages are
// read as Latin-1.
[[noreturn]] void fail(const char *message)
{
    throw StateError(QString::fromLatin1(message));
}

// The comparison is exact, and a row without a comment reads as empty text. The result holds
// copies, so the position in the original list is lost; indexWithComment() is there for when it
// matters.
QList<QVariantMap> withComment(const QList<QVariantMap> &rows, const QString &comment)
{
    QList<QVariantMap> found;
    for (const QVariantMap &row : rows)
        if (RouterDeviceReplyAccess::text(row.value(QStringLiteral("comment"))) == comment)
            found.append(row);
    return found;
}

// Returns the first match, or -1 if there is none. deviceRuleBeforeOtherInput() answers false for
// -1, but using it as a list index is not allowed.
qsizetype indexWithComment(const QList<QVariantMap> &rows, const QString &comment)
{
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (RouterDeviceReplyAccess::text(rows[i].value(QStringLiteral("comment"))) == comment)
            return i;
    return -1;
}

bool routeInPlace(const QVariantMap &route, const QString &source, const QString &interfaceName)
{
    return RouterDeviceReplyAccess::text(route.value(QStringLiteral("dst-address"))) == source &&
           RouterDeviceReplyAccess::text(route.value(QStringLiteral("gateway"))) == interfaceName &&
           RouterDeviceReplyAccess::enabled(route);
}

// A missing field, a null value and empty text all mean that the matcher is not set. Other text,
// including "false", counts as set.
bool isBlankField(const QVariantMap &row, const char *name)
{
    const auto it = row.constFind(QString::fromLatin1(name));
    return it == row.constEnd() || it->isNull() || RouterDeviceReplyAccess::text(*it).isEmpty();
}

// Empty parts are kept, so an empty list text yields one empty string. withdraw() drops such parts
// when it rebuilds the peer's list.
QStringList splitTrimmed(const QString &list)
{
    QStringList parts;
    for (const QString &part : list.split(QLatin1Char(',')))
        parts.append(part.trimmed());
    return parts;
}

QVariantMap oneField(const QString &name, const QVariant &value)
{
    QVariantMap fields;
    fields.insert(name, value);
    return fields;
}

QVariantMap routeRow(const QString &source, const QString &interfaceName, const QString &comment)
{
    QVariantMap row;
    row.insert(QStringLiteral("dst-address"), source);
    row.insert(QStringLiteral("gateway"), interfaceName);
    row.insert(QStringLiteral("comment"), comment);
    return row;
}

// Sets the very fields that ruleMatches() requires. Adding a further matcher from that function's
// list would make prepare() reject its own rule.
QVariantMap ruleRow(const QString &source, const QString &interfaceName, const QString &comment)
{
    QVariantMap row;
    row.insert(QStringLiteral("chain"), QStringLiteral("input"));
    row.insert(QStringLiteral("action"), QStringLiteral("accept"));
    row.insert(QStringLiteral("in-interface"), interfaceName);
    row.insert(QStringLiteral("src-address"), source);
    row.insert(QStringLiteral("comment"), comment);
    return row;
}

} // namespace

QString DeviceVpnAddition::describe() const
{
    switch (kind) {
    case Kind::route: return QStringLiteral("route ") + source;
    case Kind::rule: return QStringLiteral("input rule ") + source;
    case Kind::peerAddress: return QStringLiteral("WireGuard peer address ") + source;
    case Kind::serviceAddress: return QStringLiteral("service %1: %2").arg(name, source);
    }
    return source;
}

// Snapshot taken by read(). The peer stays empty on version 6. The rules keep the order in which
// the router listed them, which the position checks depend on.
struct RouterDeviceReplyAccess::ReadState
{
    QString interfaceName;
    std::optional<QVariantMap> peer;
    QList<QVariantMap> routes;
    QList<QVariantMap> rules;
};

// Nothing is checked here. An unsupported major version or a missing gateway key is reported by
// read(), before anything is written.
RouterDeviceReplyAccess::RouterDeviceReplyAccess(VpnRouterCalls calls, int routerOsMajor,
                                                 std::optional<QString> gatewayRouterKey)
    : m_calls(std::move(calls))
    , m_major(routerOsMajor)
    , m_gatewayRouterKey(std::move(gatewayRouterKey))
{}

// Gives router values one text form, so fields can be compared whether they arrive as strings or
// booleans. Null and invalid values become empty text.
QString RouterDeviceReplyAccess::text(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return {};
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

QString RouterDeviceReplyAccess::host(const QVariant &value)
{
    QString result = text(value);
    if (result.endsWith(QLatin1String("/32")))
        result.chop(3);
    return result;
}

// Throws when the id is missing, because a change without a target must not be sent. withdraw()
// reads the id itself, so one such row does not end its whole run.
QString RouterDeviceReplyAccess::rowId(const QVariantMap &row)
{
    const QVariant id = row.value(QStringLiteral(".id"));
    if (id.typeId() != QMetaType::QString || id.toString().isEmpty())
        fail("Missing RouterOS object identity.");
    return id.toString();
}

// A row without a "disabled" field counts as enabled. Both the boolean and the texts "true" and
// "yes" are understood.
bool RouterDeviceReplyAccess::enabled(const QVariantMap &row)
{
    const QVariant disabled = row.value(QStringLiteral("disabled"));
    if (disabled.typeId() == QMetaType::Bool)
        return !disabled.toBool();
    const QString value = disabled.toString();
    return value != QLatin1String("true") && value != QLatin1String("yes");
}

// True only for an enabled rule that accepts everything from this source on this interface. A rule
// narrowed by a further condition is a mismatch, even if it carries our comment.
bool RouterDeviceReplyAccess::ruleMatches(const QVariantMap &rule, const QString &interfaceName, const QString &source)
{
    // Conditions that would narrow the rule. With protocol "tcp" and dst-port "22", for example,
    // other traffic from the device would no longer be accepted, so each of these has to be blank.
    static const char *const unmatched[] = {"protocol",         "dst-port",           "dst-address",
                                            "src-address-list", "dst-address-list",   "in-interface-list",
                                            "out-interface",    "out-interface-list", "src-port",
                                            "connection-state", "connection-mark",    "connection-nat-state",
                                            "packet-mark",      "routing-mark",       "ipsec-policy",
                                            "layer7-protocol",  "tcp-flags"};
    if (text(rule.value(QStringLiteral("chain"))) != QLatin1String("input") ||
        text(rule.value(QStringLiteral("action"))) != QLatin1String("accept") ||
        text(rule.value(QStringLiteral("in-interface"))) != interfaceName ||
        host(rule.value(QStringLiteral("src-address"))) != host(source) || !enabled(rule))
        return false;
    for (const char *field : unmatched)
        if (!isBlankField(rule, field))
            return false;
    return true;
}

// Tells whether a row may stand above a device rule. Rows of other chains and disabled rows do not
// affect input traffic, and accept rules of other devices may be stacked. An enabled input rule of
// any other kind is refused, whether it drops or accepts.
bool RouterDeviceReplyAccess::allowedBeforeDeviceRule(const QVariantMap &row)
{
    if (text(row.value(QStringLiteral("chain"))) != QLatin1String("input") || !enabled(row))
        return true;
    const QVariant comment = row.value(QStringLiteral("comment"));
    return comment.typeId() == QMetaType::QString &&
           comment.toString().startsWith(QLatin1String(deviceCommentPrefix)) &&
           text(row.value(QStringLiteral("action"))) == QLatin1String("accept");
}

// For the order forward drop, device A, device B, the answer for index 2 is true. With an ordinary
// input rule in front, it is false for both devices. An index outside the list, including -1, is
// also false.
bool RouterDeviceReplyAccess::deviceRuleBeforeOtherInput(const QList<QVariantMap> &rules, qsizetype index)
{
    if (index < 0 || index >= rules.size())
        return false;
    for (qsizetype i = 0; i < index; ++i)
        if (!allowedBeforeDeviceRule(rules[i]))
            return false;
    return true;
}

// This comment is how a route or rule is recognized later. It is built from the address without
// /32, so both spellings give the same mark; withdraw() cuts the prefix off and adds /32 again.
QString RouterDeviceReplyAccess::deviceComment(const QString &source)
{
    return QString::fromLatin1(deviceCommentPrefix) + host(source);
}

// Turns the given addresses into unique /32 sources in their original order. The limit applies
// before duplicates are removed, so six copies of one address are refused.
QStringList RouterDeviceReplyAccess::sourcePrefixes(const QStringList &addresses)
{
    if (addresses.isEmpty() || addresses.size() > 5)
        fail("One to five registered VPN devices required.");
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    QStringList sources;
    for (const QString &address : addresses) {
        const QString trimmed = address.trimmed();
        QHostAddress parsed;
        if (!dotted.match(trimmed).hasMatch() || !parsed.setAddress(trimmed) ||
            parsed.protocol() != QAbstractSocket::IPv4Protocol)
            fail("Invalid registered device source.");
        const quint32 ip = parsed.toIPv4Address();
        if ((ip >> 24) != 10 || ((ip >> 16) & 0xFF) < 248 || ip == 0x0AFFFFFD || ip == 0x0AFFFFFE)
            fail("Invalid registered device source.");
        // Written back from the number, so equal addresses get one spelling and contains() finds
        // duplicates.
        const QString source = QHostAddress(ip).toString() + QStringLiteral("/32");
        if (!sources.contains(source))
            sources.append(source);
    }
    return sources;
}

// Reads the configuration and throws unless our part of it is either absent or exactly as
// expected. Missing routes and rules are fine, as plan() lists them for adding; altered or
// conflicting ones are never repaired here.
QCoro::Task<RouterDeviceReplyAccess::ReadState> RouterDeviceReplyAccess::read(const QStringList &sources)
{
    if (m_major != 6 && m_major != 7)
        fail("Unsupported RouterOS generation.");
    ReadState state;
    const QString interfacesPath =
        m_major == 7 ? QStringLiteral("/interface/wireguard") : QStringLiteral("/interface/ovpn-client");
    const QList<QVariantMap> interfaces = co_await m_calls.list(interfacesPath);
    const QList<QVariantMap> managed = withComment(interfaces, QString::fromLatin1(managedComment));
    // With no managed interface there is nothing to route to, and with several the choice would be
    // a guess, so both cases stop here.
    if (managed.size() != 1 || !enabled(managed.first()))
        fail("One enabled managed VPN interface is required.");
    const QVariant name = managed.first().value(QStringLiteral("name"));
    if (name.typeId() != QMetaType::QString || name.toString().isEmpty())
        fail("Managed interface name missing.");
    state.interfaceName = name.toString();

    if (m_major == 7) {
        // A WireGuard key has 32 bytes, which base64 writes as 43 characters and one "=". The
        // check also ensures that the optional key holds a value before it is dereferenced below
        // and in prepare().
        static const QRegularExpression key(QStringLiteral("^[A-Za-z0-9+/]{43}=$"));
        if (!m_gatewayRouterKey || !key.match(*m_gatewayRouterKey).hasMatch())
            fail("Verified gateway public key required.");
        QList<QVariantMap> peers;
        for (const QVariantMap &peer : co_await m_calls.list(peersPath))
            if (text(peer.value(QStringLiteral("interface"))) == state.interfaceName &&
                text(peer.value(QStringLiteral("comment"))) == QLatin1String(managedComment))
                peers.append(peer);
        // Interface and comment alone do not identify the peer: its public key has to equal the
        // gateway key, so that addresses are not added to a peer with another key.
        if (peers.size() != 1 || text(peers.first().value(QStringLiteral("public-key"))) != *m_gatewayRouterKey ||
            !enabled(peers.first()))
            fail("Managed WireGuard peer does not match the gateway.");
        state.peer = peers.first();
    }

    state.routes = co_await m_calls.list(routePath);
    state.rules = co_await m_calls.list(filterPath);

    for (const QString &source : sources) {
        const QString comment = deviceComment(source);
        const QList<QVariantMap> routes = withComment(state.routes, comment);
        bool routeConflict = routes.size() > 1;
        for (const QVariantMap &route : std::as_const(state.routes)) {
            const bool ours = text(route.value(QStringLiteral("comment"))) == comment;
            if (text(route.value(QStringLiteral("dst-address"))) == source &&
                !(ours && routeInPlace(route, source, state.interfaceName)))
                routeConflict = true;
            // Catches a route that carries our comment but was given another destination or
            // gateway, or was disabled.
            if (ours && !routeInPlace(route, source, state.interfaceName))
                routeConflict = true;
        }
        if (routeConflict)
            fail("Management reply route conflicts with existing configuration.");
        int ruleCount = 0;
        for (qsizetype i = 0; i < state.rules.size(); ++i) {
            if (text(state.rules[i].value(QStringLiteral("comment"))) != comment)
                continue;
            ++ruleCount;
            // Having no rule is accepted. One that exists has to be the single one with this
            // comment, be unaltered and stand above other enabled input rules.
            if (ruleCount > 1 || !ruleMatches(state.rules[i], state.interfaceName, source) ||
                !deviceRuleBeforeOtherInput(state.rules, i))
                fail("Managed device firewall rule was changed or follows another input rule.");
        }
    }
    co_return state;
}

// Works out what is missing without changing the router. prepare() compares a newly made plan with
// the confirmed one, so the plan has to describe everything that will be written.
QCoro::Task<DeviceReplyPlan> RouterDeviceReplyAccess::plan(QStringList addresses)
{
    DeviceReplyPlan plan;
    plan.sources = sourcePrefixes(addresses);
    const ReadState state = co_await read(plan.sources);
    plan.interfaceName = state.interfaceName;
    if (state.peer) {
        const QVariant allowed = state.peer->value(QStringLiteral("allowed-address"));
        // The old value is needed in full, since prepare() writes the whole list back with the new
        // addresses appended.
        if (allowed.typeId() != QMetaType::QString || allowed.toString().isEmpty())
            fail("Existing app peer addresses required.");
        plan.peerId = rowId(*state.peer);
        plan.peerAddressesBefore = allowed.toString();
        QStringList hosts;
        for (const QString &part : splitTrimmed(plan.peerAddressesBefore))
            hosts.append(host(part));
        for (const QString &source : std::as_const(plan.sources))
            if (!hosts.contains(host(source)))
                plan.peerSourcesToAdd.append(source);
    }
    for (const QString &source : std::as_const(plan.sources)) {
        // Checking for presence is enough here, because read() has already rejected rows that
        // carry the comment but differ from what is expected.
        if (withComment(state.routes, deviceComment(source)).isEmpty())
            plan.routesToAdd.append(source);
        if (withComment(state.rules, deviceComment(source)).isEmpty())
            plan.rulesToAdd.append(source);
    }
    co_return plan;
}

// Writes in the order peer addresses, then route and rule for each device, and verifies at the
// end. A failure on the way does not undo earlier steps; they have been reported through the
// callback by then, so a withdrawal can find them.
QCoro::Task<DeviceReplyPlan> RouterDeviceReplyAccess::prepare(QStringList addresses,
                                                              std::optional<DeviceReplyPlan> confirmed,
                                                              std::function<void(const DeviceVpnAddition &)> recorded)
{
    const DeviceReplyPlan planned = co_await plan(addresses);
    // A confirmed plan must equal the one made just now, so nothing is written that the user was
    // not shown. Without a confirmed plan this comparison is skipped.
    if (confirmed && !(*confirmed == planned))
        fail("The router changed after the changes were shown; review them again.");
    // Called after the router call has returned, so a write that throws is not reported as an
    // addition.
    const auto record = [&recorded](DeviceVpnAddition addition) {
        if (recorded)
            recorded(addition);
    };

    if (!planned.peerSourcesToAdd.isEmpty()) {
        const QString value =
            planned.peerAddressesBefore + QLatin1Char(',') + planned.peerSourcesToAdd.join(QLatin1Char(','));
        QVariantMap fields;
        fields.insert(QStringLiteral("allowed-address"), value);
        co_await m_calls.set(peersPath, planned.peerId, fields);
        // The peer's id is recorded as the target because a peer address carries no comment;
        // withdraw() uses it to find the peer again.
        for (const QString &source : planned.peerSourcesToAdd)
            record({DeviceVpnAddition::Kind::peerAddress, source, planned.peerId, {}});
    }
    for (const QString &source : planned.sources) {
        const QString comment = deviceComment(source);
        if (planned.routesToAdd.contains(source)) {
            co_await m_calls.add(routePath, routeRow(source, planned.interfaceName, comment));
            record({DeviceVpnAddition::Kind::route, source, {}, {}});
        }
        if (planned.rulesToAdd.contains(source)) {
            // Read afresh: the new rule goes above whatever stands first now.
            const QList<QVariantMap> fresh = co_await m_calls.list(filterPath);
            // The rule was missing when the plan was made. If it exists now, someone else has
            // added it in the meantime, and a second one would break the rule of one per device.
            if (indexWithComment(fresh, comment) >= 0)
                fail("Managed device firewall rule was changed or follows another input rule.");
            QVariantMap rule = ruleRow(source, planned.interfaceName, comment);
            // An empty list needs no position. Otherwise the rule goes to the very top, so of two
            // new devices the later one ends up above the earlier, which allowedBeforeDeviceRule()
            // permits.
            if (!fresh.isEmpty())
                rule.insert(QStringLiteral("place-before"), rowId(fresh.first()));
            co_await m_calls.add(filterPath, rule);
            record({DeviceVpnAddition::Kind::rule, source, {}, {}});
        }
    }

    // Verification uses new listings, so it judges what the router now holds and not what was
    // sent.
    const QList<QVariantMap> routes = co_await m_calls.list(routePath);
    const QList<QVariantMap> rules = co_await m_calls.list(filterPath);
    for (const QString &source : planned.sources) {
        const QString comment = deviceComment(source);
        const QList<QVariantMap> route = withComment(routes, comment);
        const qsizetype ruleIndex = indexWithComment(rules, comment);
        // The order of the conditions matters: the count of one guarantees that ruleIndex is not
        // -1 before it is used to index the list.
        const bool verified = route.size() == 1 && routeInPlace(route.first(), source, planned.interfaceName) &&
                              withComment(rules, comment).size() == 1 &&
                              ruleMatches(rules[ruleIndex], planned.interfaceName, source) &&
                              deviceRuleBeforeOtherInput(rules, ruleIndex);
        if (!verified)
            fail("Management reply paths were not verified.");
    }

    if (m_major == 7) {
        QList<QVariantMap> peers;
        // Looks the peer up by the planned id, so a peer that was deleted and created again during
        // the run does not pass as the same one.
        for (const QVariantMap &peer : co_await m_calls.list(peersPath))
            if (peer.value(QStringLiteral(".id")).toString() == planned.peerId)
                peers.append(peer);
        const QVariant allowed =
            peers.size() == 1 ? peers.first().value(QStringLiteral("allowed-address")) : QVariant();
        if (peers.size() != 1 || text(peers.first().value(QStringLiteral("public-key"))) != *m_gatewayRouterKey ||
            !enabled(peers.first()) || allowed.typeId() != QMetaType::QString)
            fail("WireGuard identity was not preserved.");
        QStringList hosts;
        for (const QString &part : splitTrimmed(allowed.toString()))
            hosts.append(host(part));
        // Both the requested sources and the earlier entries have to be present, so a write that
        // lost an existing address is noticed. Comparing through host() tolerates a router that
        // lists single addresses without /32.
        QStringList wanted = planned.sources;
        wanted += splitTrimmed(planned.peerAddressesBefore);
        for (const QString &entry : std::as_const(wanted))
            if (!hosts.contains(host(entry)))
                fail("App/device peer prefixes not preserved.");
    }
    co_return planned;
}

// Does not call read(), so it can clean up even where those strict checks would fail. Routes and
// rules are found by prefix, which covers every marked device and not just recorded ones. A
// RouterOsException from a removal or from the peer update is turned into a remaining entry with a
// reason; failures while listing reach the caller.
QCoro::Task<RouterDeviceReplyAccess::Withdrawal>
RouterDeviceReplyAccess::withdraw(QList<DeviceVpnAddition> recordedPeerAddresses)
{
    Withdrawal result;
    // This coroutine lambda refers to its captures while suspended. It is a named local and is
    // awaited within this function, so the captures live long enough.
    const auto removeMarked = [&](const QString &path, DeviceVpnAddition::Kind kind) -> QCoro::Task<void> {
        const QList<QVariantMap> rows = co_await m_calls.list(path);
        for (const QVariantMap &row : rows) {
            const QString comment = text(row.value(QStringLiteral("comment")));
            if (!comment.startsWith(QLatin1String(deviceCommentPrefix)))
                continue;
            const DeviceVpnAddition addition{
                kind, comment.mid(int(qstrlen(deviceCommentPrefix))) + QStringLiteral("/32"), {}, {}};
            const QString id = row.value(QStringLiteral(".id")).toString();
            if (id.isEmpty()) {
                result.remaining.append(addition);
                result.problems.append(addition.describe() + QStringLiteral(": the router gave it no identity"));
                continue;
            }
            // Caught row by row, so one refused removal does not keep the others from being tried.
            try {
                co_await m_calls.remove(path, id);
                result.removed.append(addition);
            } catch (const RouterOsException &error) {
                result.remaining.append(addition);
                result.problems.append(addition.describe() + QStringLiteral(": ") + error.message());
            }
        }
    };
    co_await removeMarked(routePath, DeviceVpnAddition::Kind::route);
    co_await removeMarked(filterPath, DeviceVpnAddition::Kind::rule);

    if (m_major == 7 && !recordedPeerAddresses.isEmpty()) {
        // The first record's target stands for the whole list, so the records passed in are
        // expected to belong to the same peer.
        const QString peerId = recordedPeerAddresses.first().targetId;
        QList<QVariantMap> peers;
        for (const QVariantMap &peer : co_await m_calls.list(peersPath))
            if (peer.value(QStringLiteral(".id")).toString() == peerId)
                peers.append(peer);
        // Reports every recorded address as remaining, for cases in which the peer cannot be
        // changed at all.
        const auto keepAll = [&](const QString &why) {
            for (const DeviceVpnAddition &addition : recordedPeerAddresses) {
                result.remaining.append(addition);
                result.problems.append(addition.describe() + QStringLiteral(": ") + why);
            }
        };
        if (peers.size() != 1) {
            // The peer is gone: nothing of ours is left on it.
            if (peers.isEmpty())
                result.removed += recordedPeerAddresses;
            else
                keepAll(QStringLiteral("the managed peer is not unique"));
        } else {
            const QString before = text(peers.first().value(QStringLiteral("allowed-address")));
            QStringList kept;
            QList<DeviceVpnAddition> taken;
            for (const QString &part : splitTrimmed(before)) {
                bool ours = false;
                for (const DeviceVpnAddition &addition : recordedPeerAddresses)
                    if (host(part) == host(addition.source))
                        ours = true;
                if (!ours && !part.isEmpty())
                    kept.append(part);
            }
            for (const DeviceVpnAddition &addition : recordedPeerAddresses) {
                bool present = false;
                for (const QString &part : splitTrimmed(before))
                    present = present || host(part) == host(addition.source);
                // An address that no longer stands on the peer counts as removed, so the caller
                // can drop its record instead of trying again forever.
                if (present)
                    taken.append(addition);
                else
                    result.removed.append(addition); // already gone
            }
            if (!taken.isEmpty() && kept.isEmpty()) {
                // RouterOS needs at least one allowed address: the peer keeps them.
                for (const DeviceVpnAddition &addition : taken) {
                    result.remaining.append(addition);
                    result.problems.append(addition.describe() +
                                           QStringLiteral(": the peer has no other allowed address"));
                }
            } else if (!taken.isEmpty()) {
                try {
                    // One call writes the reduced list, so the taken addresses succeed or fail
                    // together. If there is nothing to take, the peer is not touched.
                    co_await m_calls.set(peersPath, peerId,
                                         oneField(QStringLiteral("allowed-address"), kept.join(QLatin1Char(','))));
                    result.removed += taken;
                } catch (const RouterOsException &error) {
                    for (const DeviceVpnAddition &addition : taken) {
                        result.remaining.append(addition);
                        result.problems.append(addition.describe() + QStringLiteral(": ") + error.message());
                    }
                }
            }
        }
    }
    co_return result;
}

} // namespace corvane
