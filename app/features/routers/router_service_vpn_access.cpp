/*
 * Widens the address lists of RouterOS's IP services for VPN device sources and takes those
 * sources out again. plan only reads: it passes each enabled service through amendment, which
 * decides whether and how its list must grow. prepare takes the changes chosen from that plan,
 * checks that each still fits the router's present state, writes it, reports the added sources
 * through the callback and verifies the result. withdraw works from such reports, one service at a
 * time. Lists are compared entry by entry in host form, so that an address with and without "/32"
 * counts as the same.
 */
#include "features/routers/router_service_vpn_access.h"

#include "core/errors.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace corvane {

namespace {

using Access = RouterDeviceReplyAccess;

// Takes a flag either as a real boolean or as the lower-case text "true" or "yes". Anything else
// counts as no, a missing field included, because an invalid QVariant turns into empty text.
bool isYes(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString();
    return text == QLatin1String("true") || text == QLatin1String("yes");
}

// Picks the name under which this service carries its list. "available-from" wins when both fields
// exist, and an empty result means the service has no list at all.
QString listField(const QVariantMap &service)
{
    if (service.contains(QStringLiteral("available-from")))
        return QStringLiteral("available-from");
    if (service.contains(QStringLiteral("address")))
        return QStringLiteral("address");
    return {};
}

QStringList entries(const QString &list)
{
    QStringList parts;
    for (const QString &part : list.split(QLatin1Char(','))) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    return parts;
}

QStringList tokens(const QString &list)
{
    QStringList out;
    for (const QString &entry : entries(list))
        out.append(Access::host(entry));
    return out;
}

// Builds a map with a single field, so that a write carries the address list and leaves the
// service's other settings out of the request.
QVariantMap oneField(const QString &name, const QVariant &value)
{
    QVariantMap fields;
    fields.insert(name, value);
    return fields;
}

QString serviceMenu()
{
    return QString::fromLatin1(RouterServiceVpnAccess::servicePath);
}

} // namespace

RouterServiceVpnAccess::RouterServiceVpnAccess(VpnRouterCalls calls)
    : m_calls(std::move(calls))
{}

QString RouterServiceVpnAccess::source(const QString &address)
{
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    const QString trimmed = address.trimmed();
    QHostAddress parsed;
    if (!dotted.match(trimmed).hasMatch() || !parsed.setAddress(trimmed) ||
        parsed.protocol() != QAbstractSocket::IPv4Protocol)
        throw StateError(QStringLiteral("Invalid management device source."));
    const quint32 ip = parsed.toIPv4Address();
    if ((ip >> 24) != 10 || ((ip >> 16) & 0xFF) < 248 || ip == 0x0AFFFFFD || ip == 0x0AFFFFFE)
        throw StateError(QStringLiteral("Source is outside the management device pool."));
    // Writing the address back from its number gives one spelling per address, which the plain
    // text comparisons in amendment depend on.
    return QHostAddress(ip).toString() + QStringLiteral("/32");
}

QString RouterServiceVpnAccess::controlServiceName(int routerOsMajor)
{
    return routerOsMajor == 7 ? QStringLiteral("www") : QStringLiteral("api");
}

std::optional<QVariantMap> RouterServiceVpnAccess::amendment(const QVariantMap &service, const QStringList &addresses)
{
    QStringList sources;
    for (const QString &address : addresses) {
        const QString each = source(address);
        if (!sources.contains(each))
            sources.append(each);
    }
    if (sources.isEmpty())
        throw StateError(QStringLiteral("Registered VPN device sources are required."));
    if (isYes(service.value(QStringLiteral("dynamic"))))
        return std::nullopt;
    const QString field = listField(service);
    if (field.isEmpty())
        return std::nullopt;
    const QVariant value = service.value(field);
    if (value.typeId() != QMetaType::QString)
        throw StateError(QStringLiteral("Unsupported router service address format."));
    const QString list = value.toString();
    // A blank list admits every address. Adding a source to it would turn it into a restriction
    // and shut out everyone else, so it is left alone.
    if (list.trimmed().isEmpty())
        return std::nullopt;
    const QStringList present = entries(list);
    QStringList missing;
    for (const QString &each : std::as_const(sources))
        if (!present.contains(each) && !present.contains(Access::host(each)))
            missing.append(each);
    if (missing.isEmpty())
        return std::nullopt;
    const QVariant id = service.value(QStringLiteral(".id"));
    if (id.typeId() != QMetaType::QString || id.toString().isEmpty())
        throw StateError(QStringLiteral("Router service identity is missing."));
    // The text as read stays unchanged at the front. plan relies on this when it cuts the added
    // part off by length.
    return QVariantMap{{field, list + QLatin1Char(',') + missing.join(QLatin1Char(','))}};
}

// Checks one direction only: extra entries in the read-back are accepted, and the order does not
// matter. An empty `written` is trivially kept, so callers must look for a blank list themselves.
bool RouterServiceVpnAccess::preserved(const QString &readBack, const QString &written)
{
    const QStringList have = tokens(readBack);
    for (const QString &token : tokens(written))
        if (!have.contains(token))
            return false;
    return true;
}

QCoro::Task<RouterServicePlan> RouterServiceVpnAccess::plan(QStringList addresses, int routerOsMajor)
{
    if (addresses.isEmpty())
        throw StateError(QStringLiteral("Registered VPN device sources are required."));
    // Validates every address before the first router call, so a bad one fails even when no
    // service needs widening.
    for (const QString &address : addresses)
        source(address);
    RouterServicePlan plan;
    const QString control = controlServiceName(routerOsMajor);
    for (const QVariantMap &service : co_await m_calls.list(serviceMenu())) {
        // A disabled service answers nobody: it stays as the operator left it.
        if (!Access::enabled(service))
            continue;
        const std::optional<QVariantMap> change = amendment(service, addresses);
        if (!change)
            continue;
        RouterServiceChange entry;
        entry.id = Access::rowId(service);
        entry.name = Access::text(service.value(QStringLiteral("name")));
        entry.field = change->firstKey();
        entry.before = service.value(entry.field).toString();
        entry.after = change->first().toString();
        entry.added = entries(entry.after.mid(entry.before.size()));
        (entry.name == control ? plan.needed : plan.optional).append(entry);
    }
    co_return plan;
}

// Reads the whole menu and filters by id. A missing id and a duplicated one both give none, so
// callers do not act on an ambiguous row.
QCoro::Task<std::optional<QVariantMap>> RouterServiceVpnAccess::readOne(const QString &id)
{
    QList<QVariantMap> found;
    for (const QVariantMap &service : co_await m_calls.list(serviceMenu()))
        if (service.value(QStringLiteral(".id")).toString() == id)
            found.append(service);
    co_return found.size() == 1 ? std::optional(found.first()) : std::nullopt;
}

// Applies the changes in order and stops at the first that fails. Services widened before that
// stay widened, which is why each addition is reported through `recorded` as soon as it is
// written.
QCoro::Task<int> RouterServiceVpnAccess::prepare(QStringList addresses, QList<RouterServiceChange> changes,
                                                 std::function<void(const DeviceVpnAddition &)> recorded)
{
    if (addresses.isEmpty())
        throw StateError(QStringLiteral("Registered VPN device sources are required."));
    for (const QString &address : addresses)
        source(address);
    int changed = 0;
    for (const RouterServiceChange &change : changes) {
        const std::optional<QVariantMap> current = co_await readOne(change.id);
        // The amendment is computed again and must equal the change that was shown. A service that
        // no longer needs widening is refused too, since an empty optional differs from any map.
        if (!current || !current->contains(change.field) || current->value(change.field) != QVariant(change.before) ||
            !Access::enabled(*current) || amendment(*current, addresses) != oneField(change.field, change.after))
            throw StateError(QStringLiteral("Router service changed during VPN preparation: ") + change.name);
        co_await m_calls.set(serviceMenu(), change.id, oneField(change.field, change.after));
        const std::optional<QVariantMap> back = co_await readOne(change.id);
        const QString list = back ? Access::text(back->value(change.field)) : QString();
        // Something was written: record it before judging the read-back, so
        // that a withdrawal can take it out whatever the verdict.
        if (recorded)
            for (const QString &added : change.added)
                recorded({DeviceVpnAddition::Kind::serviceAddress, added, change.id, change.name});
        // The blank test has to stand beside amendment, which also returns none for a blank list
        // and would let a service now open to everyone pass as verified.
        if (!back || list.trimmed().isEmpty() || !preserved(list, change.after) || amendment(*back, addresses) ||
            Access::text(back->value(QStringLiteral("port"))) != Access::text(current->value(QStringLiteral("port"))) ||
            Access::enabled(*back) != Access::enabled(*current))
            throw StateError(QStringLiteral("VPN service update was not verified: ") + change.name);
        ++changed;
    }
    co_return changed;
}

QCoro::Task<RouterDeviceReplyAccess::Withdrawal> RouterServiceVpnAccess::withdraw(QList<DeviceVpnAddition> recorded)
{
    RouterDeviceReplyAccess::Withdrawal result;
    // Additions are grouped by service, so all sources of one service leave its list in a single
    // write.
    QStringList ids;
    for (const DeviceVpnAddition &addition : recorded)
        if (!ids.contains(addition.targetId))
            ids.append(addition.targetId);
    for (const QString &id : std::as_const(ids)) {
        QList<DeviceVpnAddition> ours;
        for (const DeviceVpnAddition &addition : recorded)
            if (addition.targetId == id)
                ours.append(addition);
        // Adds to `remaining` and `problems` together, so the two lists stay in step, entry for
        // entry.
        const auto keep = [&](const QList<DeviceVpnAddition> &additions, const QString &why) {
            for (const DeviceVpnAddition &addition : additions) {
                result.remaining.append(addition);
                result.problems.append(addition.describe() + QStringLiteral(": ") + why);
            }
        };
        try {
            const std::optional<QVariantMap> service = co_await readOne(id);
            if (!service) {
                result.removed += ours; // the service is gone, and our addresses with it
                continue;
            }
            const QString field = listField(*service);
            const QString before = Access::text(service->value(field));
            QStringList kept;
            QList<DeviceVpnAddition> taken;
            // Entries that match no recorded source are kept in their order and spelling, so an
            // operator's own addresses survive the narrowing.
            for (const QString &entry : entries(before)) {
                bool mine = false;
                for (const DeviceVpnAddition &addition : ours)
                    mine = mine || Access::host(entry) == Access::host(addition.source);
                if (!mine)
                    kept.append(entry);
            }
            for (const DeviceVpnAddition &addition : ours) {
                if (tokens(before).contains(Access::host(addition.source)))
                    taken.append(addition);
                else
                    result.removed.append(addition); // someone took it out already
            }
            if (taken.isEmpty())
                continue;
            if (kept.isEmpty()) {
                // An empty list opens the service to every address: never.
                keep(taken, QStringLiteral("removing it would open the service to every address"));
                continue;
            }
            const QString after = kept.join(QLatin1Char(','));
            co_await m_calls.set(serviceMenu(), id, oneField(field, after));
            const std::optional<QVariantMap> back = co_await readOne(id);
            const QString list = back ? Access::text(back->value(field)) : QString();
            QList<DeviceVpnAddition> stillThere;
            for (const DeviceVpnAddition &addition : taken)
                if (tokens(list).contains(Access::host(addition.source)))
                    stillThere.append(addition);
                else
                    result.removed.append(addition);
            if (!stillThere.isEmpty() || !preserved(list, after))
                keep(stillThere, QStringLiteral("the router did not keep the narrowed list"));
        } catch (const RouterOsException &error) {
            // Sources already settled as removed before the error must not be reported as
            // remaining as well. After this, the loop goes on with the next service.
            QList<DeviceVpnAddition> left;
            for (const DeviceVpnAddition &addition : ours)
                if (!result.removed.contains(addition))
                    left.append(addition);
            keep(left, error.message());
        }
    }
    co_return result;
}

} // namespace corvane
