#include "core/data/sync_key_registry.h"

#include "core/data/local_metadata_store.h"

#include <optional>

namespace corvane {

namespace {

SyncedPreferences coreEntry()
{
    SyncedPreferences core;
    core.owner = QStringLiteral("core");
    core.runtimePrefixes = {LocalMetadataStore::userMetadataPrefix};
    core.routerScopedPrefixes = {LocalMetadataStore::userMetadataPrefix + QStringLiteral("v4_")};
    // The notes kept per router user: one entry per user.
    SyncMergeRule userMetadata;
    userMetadata.label = QStringLiteral("بيانات مستخدمي الراوتر");
    userMetadata.collections.insert(QStringLiteral("value"),
                                    {SyncMergeRule::Collection::Kind::map, QString(), true, {}, {}});
    core.mergedPreferences = {{LocalMetadataStore::userMetadataPrefix + QStringLiteral("v4_"), userMetadata}};
    // Routers, field by field.
    SyncMergeRule router;
    router.quietFields = {QStringLiteral("updatedAt"), QStringLiteral("lastConnectedAt")};
    core.mergedTypes.insert(QStringLiteral("router_profile"), router);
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
    return !isScopedKey(key) || scopedPrefixOf(key, scope).has_value();
}

QString SyncKeyRegistry::rescoped(const QString &key, const QString &fromScope, const QString &toScope)
{
    const auto prefix = scopedPrefixOf(key, fromScope);
    if (!prefix)
        return key;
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

std::optional<SyncMergeRule> SyncKeyRegistry::mergeRuleFor(const QString &entityType, const QString &entityId)
{
    static const QString preference = QStringLiteral("preference");
    if (entityType == preference) {
        const SyncMergeRule *best = nullptr;
        qsizetype bestLength = -1;
        for (const auto &entry : entries()) {
            for (const auto &[prefix, rule] : entry.mergedPreferences) {
                if (entityId.startsWith(prefix) && prefix.size() > bestLength) {
                    best = &rule;
                    bestLength = prefix.size();
                }
            }
        }
        if (best)
            return *best;
        // A single value: its change against the other device's.
        SyncMergeRule single;
        single.label = entityId;
        single.quietFields = {QStringLiteral("valueType")};
        return single;
    }
    for (const auto &entry : entries()) {
        const auto rule = entry.mergedTypes.constFind(entityType);
        if (rule != entry.mergedTypes.constEnd())
            return *rule;
    }
    return std::nullopt;
}

} // namespace corvane
