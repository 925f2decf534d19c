#pragma once

#include "core/data/sync_merge.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvane {

// Records a feature keeps as one JSON list of objects, each with an "id",
// under one preference key: one sync entity of `recordType` per record. With
// `settingsType`, texts kept under other keys travel as the fields of one
// more entity. The bridge takes them whenever any of these keys exists.
struct SyncedRecordList
{
    QString key;
    QString recordType;
    QString settingsType;
    QString settingsId;
    QList<QPair<QString, QString>> settingsFields; // (payload field, preference key)
};

// Records with an image file each ("filePath"), kept per account under
// `keyPrefix` and the account scope (before the first scoped save, under
// `legacyKey`): one sync entity of `recordType` per record. An image is
// uploaded once as the cloud asset `assetFolder`/<id><extension> and restored
// into the documents folder under `folder`/<account scope>.
struct SyncedFileList
{
    // The file a stored record names, as the feature allows it to be read for
    // upload: (documents folder, account scope, stored path) to an absolute
    // path inside the account's own folder, or none. Without it no file is read.
    using Resolver = std::function<std::optional<QString>(const QString &documentsDir, const QString &accountScope,
                                                          const QString &storedPath)>;

    QString keyPrefix;
    QString legacyKey;
    QString recordType;
    QString folder;
    QString assetFolder;
    Resolver resolveFile{};
};

// What one feature keeps in the preferences store that travels with the account.
struct SyncedPreferences
{
    // Registering the same owner again replaces its entry.
    QString owner;
    // A key that begins with one of these is the feature's runtime preference:
    // it travels as a `preference` entity (unless a list below carries it),
    // goes into backups and is removed when the account signs out.
    QStringList runtimePrefixes;
    // Keys made of a prefix and the account scope, and of a prefix, the account
    // scope, "_" and a router key: the first workspace signed in on the device
    // takes over those of the local scope.
    QStringList accountScopedPrefixes;
    QStringList routerScopedPrefixes;
    // Keys holding a JSON list of objects whose named fields (local file
    // paths) stay on this device.
    QHash<QString, QStringList> localOnlyFields;
    QList<SyncedRecordList> recordLists;
    QList<SyncedFileList> fileLists;
    // Records that merge item by item with another device's version instead
    // of the later whole record winning: entity types, and `preference`
    // entities by key prefix (a preference not listed merges as one value).
    QHash<QString, SyncMergeRule> mergedTypes;
    QList<QPair<QString, SyncMergeRule>> mergedPreferences;
    // What the operator calls the records of an entity type, as a kind
    // ("نقاط البيع"); an empty label marks the program's own records, never
    // named to the operator. A `preference` of a merged prefix is of the kind
    // its rule's label names.
    QHash<QString, QString> kinds;
};

// The preference keys that features give the sync bridge and the backups.
// Features register once per process, through the composition root, before the
// first sync; core's own keys are there from the start.
class SyncKeyRegistry
{
public:
    static void add(SyncedPreferences preferences);
    static QList<SyncedPreferences> all();

    static bool isRuntimeKey(const QString &key);
    // A runtime key that travels as a `preference` entity: one that no record
    // or file list carries.
    static bool isCapturedKey(const QString &key);
    static QStringList runtimePrefixes();
    // With the file lists' key prefixes.
    static QStringList accountScopedPrefixes();
    static QStringList routerScopedPrefixes();
    // Whether a key is made of an account- or router-scoped prefix and a scope.
    static bool isScopedKey(const QString &key);
    // Whether a runtime key is kept for the account scope `scope`: a scoped
    // key of that scope, or a key of no scope at all (kept for the device).
    static bool belongsToScope(const QString &key, const QString &scope);
    // The same key under another account scope (unscoped keys stay as they are).
    static QString rescoped(const QString &key, const QString &fromScope, const QString &toScope);
    static QStringList localOnlyFields(const QString &key);
    static QList<SyncedRecordList> recordLists();
    static QList<SyncedFileList> fileLists();
    // How a record of that type and id merges; none: the later whole record
    // wins (records that are only ever added, the vault's).
    static std::optional<SyncMergeRule> mergeRuleFor(const QString &entityType, const QString &entityId);
    // What the operator calls that record when a feature named it: its
    // merge rule's label ("عملاء VIP"); empty when none did.
    static QString recordLabel(const QString &entityType, const QString &entityId);
    // The kind the operator knows the record by ("عملاء VIP", "نقاط البيع",
    // "الإعدادات"); none for the program's own records. A type nobody
    // registered is "سجلات أخرى".
    static std::optional<QString> kindLabel(const QString &entityType, const QString &entityId);
    // The entries of a record whose rule holds collections (each list item,
    // map member or set text, keyed by collection and entry); none for a
    // record without collections or whose collections cannot be read.
    static std::optional<QHash<QString, QJsonValue>>
    collectionEntries(const QString &entityType, const QString &entityId, const QJsonObject &payload);
};

} // namespace corvane
