/*
 * Answers which preference keys take part in synchronisation, which scope a key belongs to, and
 * how a record is merged, named and split into entries. The static methods share one list with an
 * entry per owner; core's entry is there from the first access, and add() appends or replaces
 * others. Queries read that list afresh, so an owner has to be added before its keys are asked
 * about. Scope questions rest on prefix matching in scopedPrefixOf(), while merge rules and labels
 * meet in registeredRule().
 */
#include "core/data/sync_key_registry.h"

#include "core/data/local_metadata_store.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <optional>

namespace corvane {

namespace {

SyncedPreferences coreEntry()
{
    SyncedPreferences core;
    core.owner = QStringLiteral("core");
    // The runtime prefix has no version, so keys of older versions match it too; with the
    // versioned scoped prefix below, only version 4 keys are tied to a scope by this entry.
    core.runtimePrefixes = {LocalMetadataStore::userMetadataPrefix};
    core.routerScopedPrefixes = {LocalMetadataStore::userMetadataPrefix + QStringLiteral("v4_")};
    // The notes kept per router user: one entry per user. A VIP customer's
    // card holds a copy of the customer, whose list records its conflicts.
    SyncMergeRule userMetadata;
    userMetadata.label = QStringLiteral("بيانات مستخدمي الراوتر");
    userMetadata.collections.insert(QStringLiteral("value"), {SyncMergeRule::Collection::Kind::map,
                                                              QString(),
                                                              true,
                                                              {},
                                                              {QStringLiteral("customerName")},
                                                              QStringLiteral("isVip")});
    core.mergedPreferences = {{LocalMetadataStore::userMetadataPrefix + QStringLiteral("v4_"), userMetadata}};
    // Routers, field by field.
    SyncMergeRule router;
    router.quietFields = {QStringLiteral("updatedAt"), QStringLiteral("lastConnectedAt")};
    core.mergedTypes.insert(QStringLiteral("router_profile"), router);
    // The empty text for `workspace_restore` makes kindLabel() return no label for it, instead of
    // the general text used for unknown types.
    core.kinds = {
        {QStringLiteral("router_profile"), QStringLiteral("الراوترات")},
        {QStringLiteral("router_credential"), QStringLiteral("كلمات مرور الراوترات")},
        {QStringLiteral("preference"), QStringLiteral("الإعدادات")},
        // The marker of the last replace, for the other devices.
        {QStringLiteral("workspace_restore"), QString()},
    };
    return core;
}

QList<SyncedPreferences> &entries()
{
    // Core's own: the user metadata of the metadata store.
    static QList<SyncedPreferences> instance{coreEntry()};
    return instance;
}

bool startsWithAny(const QString &key, const QStringList &prefixes)
{
    for (const auto &prefix : prefixes)
        if (key.startsWith(prefix))
            return true;
    return false;
}

} // namespace

void SyncKeyRegistry::add(SyncedPreferences preferences)
{
    auto &list = entries();
    for (auto &entry : list) {
        if (entry.owner == preferences.owner) {
            // The old entry is replaced whole, not merged, and keeps its place; place matters
            // because for record types and kind names the first entry that has one wins. Adding an
            // owner named `core` would discard the built-in entry.
            entry = std::move(preferences);
            return;
        }
    }
    list.append(std::move(preferences));
}

QList<SyncedPreferences> SyncKeyRegistry::all()
{
    return entries();
}

bool SyncKeyRegistry::isRuntimeKey(const QString &key)
{
    for (const auto &entry : entries())
        if (startsWithAny(key, entry.runtimePrefixes))
            return true;
    return false;
}

bool SyncKeyRegistry::isCapturedKey(const QString &key)
{
    if (!isRuntimeKey(key))
        return false;
    // A runtime key is withheld if any owner's lists claim it, not just the owner whose prefix
    // matched. Record list and settings keys must match exactly; file lists also claim whatever
    // starts with their prefix.
    for (const auto &entry : entries()) {
        for (const auto &list : entry.recordLists) {
            if (key == list.key)
                return false;
            for (const auto &field : list.settingsFields)
                if (key == field.second)
                    return false;
        }
        for (const auto &list : entry.fileLists)
            if (key == list.legacyKey || key.startsWith(list.keyPrefix))
                return false;
    }
    return true;
}

QStringList SyncKeyRegistry::runtimePrefixes()
{
    QStringList prefixes;
    for (const auto &entry : entries())
        prefixes += entry.runtimePrefixes;
    return prefixes;
}

QStringList SyncKeyRegistry::accountScopedPrefixes()
{
    QStringList prefixes;
    for (const auto &entry : entries()) {
        prefixes += entry.accountScopedPrefixes;
        // File list keys count as scoped even when the owner leaves their prefix out of
        // accountScopedPrefixes.
        for (const auto &list : entry.fileLists)
            prefixes.append(list.keyPrefix);
    }
    return prefixes;
}

QStringList SyncKeyRegistry::routerScopedPrefixes()
{
    QStringList prefixes;
    for (const auto &entry : entries())
        prefixes += entry.routerScopedPrefixes;
    return prefixes;
}

bool SyncKeyRegistry::isScopedKey(const QString &key)
{
    return startsWithAny(key, accountScopedPrefixes()) || startsWithAny(key, routerScopedPrefixes());
}

namespace {

// The scoped prefix `key` is made of under `scope`, or none.
std::optional<QString> scopedPrefixOf(const QString &key, const QString &scope)
{
    // An account key is exactly prefix plus scope, while a router key needs `_` and at least one
    // more character. With prefix `p_` and scope `ws`, `p_ws` fits the first form and `p_ws_r1`
    // the second; as router keys, `p_ws2_r1` fails because the separator must directly follow the
    // scope, and `p_ws_` because nothing comes after it.
    for (const auto &prefix : SyncKeyRegistry::accountScopedPrefixes())
        if (key == prefix + scope)
            return prefix;
    for (const auto &prefix : SyncKeyRegistry::routerScopedPrefixes())
        if (key.startsWith(prefix + scope + QLatin1Char('_')) && key.size() > prefix.size() + scope.size() + 1)
            return prefix;
    return std::nullopt;
}

} // namespace

bool SyncKeyRegistry::belongsToScope(const QString &key, const QString &scope)
{
    if (!isRuntimeKey(key))
        return false;
    // Keys without a scoped prefix are shared, so they belong to any scope asked about; a scoped
    // key has to carry this one.
    return !isScopedKey(key) || scopedPrefixOf(key, scope).has_value();
}

QString SyncKeyRegistry::rescoped(const QString &key, const QString &fromScope, const QString &toScope)
{
    const auto prefix = scopedPrefixOf(key, fromScope);
    if (!prefix)
        return key;
    // With prefix `p_`, moving `p_ws_r1` from `ws` to `x` keeps the text from position 4, `_r1`,
    // and gives `p_x_r1`. An account key has nothing left after the scope and becomes prefix plus
    // new scope.
    return *prefix + toScope + key.mid(prefix->size() + fromScope.size());
}

QStringList SyncKeyRegistry::localOnlyFields(const QString &key)
{
    QStringList fields;
    for (const auto &entry : entries())
        fields += entry.localOnlyFields.value(key);
    return fields;
}

QList<SyncedRecordList> SyncKeyRegistry::recordLists()
{
    QList<SyncedRecordList> lists;
    for (const auto &entry : entries())
        lists += entry.recordLists;
    return lists;
}

QList<SyncedFileList> SyncKeyRegistry::fileLists()
{
    QList<SyncedFileList> lists;
    for (const auto &entry : entries())
        lists += entry.fileLists;
    return lists;
}

namespace {

// The registered rule of a record, never the one made up for a single value.
std::optional<SyncMergeRule> registeredRule(const QString &entityType, const QString &entityId)
{
    if (entityType == QLatin1String("preference")) {
        std::optional<SyncMergeRule> best;
        // Starting at -1 lets an empty prefix, of length 0, serve as a catch-all. The longest
        // match wins in whatever order owners were added: `a_b_c` takes the rule of `a_b_` (4)
        // over that of `a_` (2). On equal length the first found stays.
        qsizetype bestLength = -1;
        for (const auto &entry : entries())
            for (const auto &[prefix, rule] : entry.mergedPreferences)
                if (entityId.startsWith(prefix) && prefix.size() > bestLength) {
                    best = rule;
                    bestLength = prefix.size();
                }
        return best;
    }
    for (const auto &entry : entries()) {
        const auto rule = entry.mergedTypes.constFind(entityType);
        if (rule != entry.mergedTypes.constEnd())
            return *rule;
    }
    return std::nullopt;
}

} // namespace

std::optional<SyncMergeRule> SyncKeyRegistry::mergeRuleFor(const QString &entityType, const QString &entityId)
{
    if (auto rule = registeredRule(entityType, entityId))
        return rule;
    // Only preferences get a rule made here, labelled with their own id; another type without a
    // registered rule yields none.
    if (entityType != QLatin1String("preference"))
        return std::nullopt;
    // A single value: its change against the other device's.
    SyncMergeRule single;
    single.label = entityId;
    single.quietFields = {QStringLiteral("valueType")};
    return single;
}

QString SyncKeyRegistry::recordLabel(const QString &entityType, const QString &entityId)
{
    const auto rule = registeredRule(entityType, entityId);
    return rule ? rule->label.trimmed() : QString();
}

std::optional<QString> SyncKeyRegistry::kindLabel(const QString &entityType, const QString &entityId)
{
    // A preference of a merged prefix is what its rule calls it.
    if (entityType == QLatin1String("preference")) {
        const QString label = recordLabel(entityType, entityId);
        if (!label.isEmpty())
            return label;
    }
    // The first owner that lists the type settles it, even with an empty text; the type's rule
    // label and the general text come after.
    for (const auto &entry : entries()) {
        const auto kind = entry.kinds.constFind(entityType);
        if (kind != entry.kinds.constEnd())
            return kind->isEmpty() ? std::nullopt : std::optional<QString>(*kind);
    }
    const QString label = recordLabel(entityType, entityId);
    return label.isEmpty() ? QStringLiteral("سجلات أخرى") : label;
}

std::optional<QHash<QString, QJsonValue>>
SyncKeyRegistry::collectionEntries(const QString &entityType, const QString &entityId, const QJsonObject &payload)
{
    using Kind = SyncMergeRule::Collection::Kind;
    const auto rule = registeredRule(entityType, entityId);
    // No value means the record cannot be split: no registered collection, or stored data of the
    // wrong form. An empty hash means the collections were readable or absent but held nothing.
    // One bad collection discards the entries gathered from the others.
    if (!rule || rule->collections.isEmpty())
        return std::nullopt;
    QHash<QString, QJsonValue> out;
    for (auto it = rule->collections.cbegin(); it != rule->collections.cend(); ++it) {
        const auto &collection = it.value();
        QJsonValue value = payload.value(it.key());
        if (value.isUndefined() || value.isNull())
            continue;
        if (collection.asText) {
            if (!value.isString())
                return std::nullopt;
            const QString text = value.toString();
            if (text.trimmed().isEmpty())
                continue;
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
            if (error.error != QJsonParseError::NoError)
                return std::nullopt;
            value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        }
        const QString field = it.key() + QLatin1Char('/');
        switch (collection.kind) {
        case Kind::list: {
            if (!value.isArray())
                return std::nullopt;
            int position = 0;
            for (const QJsonValue &element : value.toArray()) {
                // An entry without an id is still one: it counts by its place.
                QString id = element.isObject() ? element.toObject().value(collection.idField).toVariant().toString()
                                                : QString();
                // Position counts each element from 0, so in a list `f` the ids `a`, none, `a`
                // become `f/a`, `f/#1` and `f/#2`; without this the repeated id would overwrite
                // the first entry.
                if (id.isEmpty() || out.contains(field + id))
                    id = QStringLiteral("#%1").arg(position);
                out.insert(field + id, element);
                ++position;
            }
            break;
        }
        case Kind::map: {
            if (!value.isObject())
                return std::nullopt;
            const QJsonObject object = value.toObject();
            for (auto member = object.begin(); member != object.end(); ++member)
                out.insert(field + member.key(), member.value());
            break;
        }
        case Kind::set:
            if (!value.isArray())
                return std::nullopt;
            // Members become keys with the value true, so a repeated member lands on the same key
            // and counts once.
            for (const QJsonValue &element : value.toArray())
                out.insert(field + element.toVariant().toString(), true);
            break;
        }
    }
    return out;
}

} // namespace corvane
