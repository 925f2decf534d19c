/*
 * Stores the list of additions for one workspace and router as a string list in the preferences,
 * one compact JSON object per entry. Nothing is cached: every query parses the stored list, and
 * record() and forget() read it, change it and write it back whole. An empty list is stored as a
 * missing key. Without a preferences store, reads return nothing and writes do nothing.
 */
#include "features/routers/device_vpn_access_journal.h"

#include "platform/preferences_store.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

// These words are the stored form. Changing one makes existing entries of that kind unreadable to
// fromText(). The return after the switch covers values outside the enumeration.
const char *kindName(DeviceVpnAddition::Kind kind)
{
    switch (kind) {
    case DeviceVpnAddition::Kind::route: return "route";
    case DeviceVpnAddition::Kind::rule: return "rule";
    case DeviceVpnAddition::Kind::peerAddress: return "peer";
    case DeviceVpnAddition::Kind::serviceAddress: return "service";
    }
    return "route";
}

// Text that is not a JSON object parses to an empty object, so it fails the kind check and gives
// nullopt instead of an exception.
std::optional<DeviceVpnAddition> fromText(const QString &text)
{
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    DeviceVpnAddition addition;
    const QString kind = object.value(QStringLiteral("kind")).toString();
    bool known = false;
    // Looks the word up through kindName(), so writing and reading share one table. A new kind has
    // to be added to this list as well, or its entries would be written but dropped on reading.
    for (auto each : {DeviceVpnAddition::Kind::route, DeviceVpnAddition::Kind::rule,
                      DeviceVpnAddition::Kind::peerAddress, DeviceVpnAddition::Kind::serviceAddress})
        if (kind == QLatin1String(kindName(each))) {
            addition.kind = each;
            known = true;
        }
    addition.source = object.value(QStringLiteral("source")).toString();
    addition.targetId = object.value(QStringLiteral("target")).toString();
    addition.name = object.value(QStringLiteral("name")).toString();
    // Kind and source are required; target and name may be empty, as they are for routes and
    // rules.
    if (!known || addition.source.isEmpty())
        return std::nullopt;
    return addition;
}

QString toText(const DeviceVpnAddition &addition)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("kind"), QLatin1String(kindName(addition.kind))},
                                                       {QStringLiteral("source"), addition.source},
                                                       {QStringLiteral("target"), addition.targetId},
                                                       {QStringLiteral("name"), addition.name}})
                                 .toJson(QJsonDocument::Compact));
}

} // namespace

DeviceVpnAccessJournal::DeviceVpnAccessJournal(std::shared_ptr<platform::PreferencesStore> preferences,
                                               QString workspaceId, QString routerId)
    : m_preferences(std::move(preferences))
    , m_workspaceId(std::move(workspaceId))
    , m_routerId(std::move(routerId))
{}

// Workspace "w1" and router "r7" give "device_vpn_additions.w1.r7". Both ids are inserted in one
// arg() call, so a "%2" inside the workspace id is not taken for a placeholder.
QString DeviceVpnAccessJournal::key() const
{
    return QStringLiteral("device_vpn_additions.%1.%2").arg(m_workspaceId, m_routerId);
}

QList<DeviceVpnAddition> DeviceVpnAccessJournal::additions() const
{
    QList<DeviceVpnAddition> out;
    if (!m_preferences)
        return out;
    // Unreadable entries are skipped here, and the next record() or forget() writes the list back
    // without them.
    for (const QString &text : m_preferences->getStringList(key()).value_or(QStringList()))
        if (const auto addition = fromText(text))
            out.append(*addition);
    return out;
}

QList<DeviceVpnAddition> DeviceVpnAccessJournal::additions(DeviceVpnAddition::Kind kind) const
{
    QList<DeviceVpnAddition> out;
    for (const DeviceVpnAddition &addition : additions())
        if (addition.kind == kind)
            out.append(addition);
    return out;
}

// Recording an equal addition twice leaves a single entry, so a repeated preparation does not grow
// the list.
void DeviceVpnAccessJournal::record(const DeviceVpnAddition &addition)
{
    QList<DeviceVpnAddition> all = additions();
    if (!all.contains(addition))
        all.append(addition);
    store(all);
}

void DeviceVpnAccessJournal::forget(const QList<DeviceVpnAddition> &removed)
{
    QList<DeviceVpnAddition> all = additions();
    all.removeIf([&removed](const DeviceVpnAddition &addition) { return removed.contains(addition); });
    store(all);
}

void DeviceVpnAccessJournal::store(const QList<DeviceVpnAddition> &additions)
{
    if (!m_preferences)
        return;
    if (additions.isEmpty()) {
        m_preferences->remove(key());
        return;
    }
    QStringList texts;
    for (const DeviceVpnAddition &addition : additions)
        texts.append(toText(addition));
    m_preferences->setStringList(key(), texts);
}

} // namespace corvane
