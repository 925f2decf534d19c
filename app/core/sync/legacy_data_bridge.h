#pragma once

#include "core/database/local_app_database.h"
#include "core/timestamp.h"
#include "core/data/sync_entity.h"
#include "platform/preferences_store.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace corvane::platform {
class AppDirectories;
class PreferencesStore;
} // namespace corvane::platform

namespace corvane {

class LocalAppDatabase;
class SyncCloud;
struct SyncedFileList;
struct SyncedRecordList;

// Carries the data that features keep in preferences and files (the keys they
// registered with the sync key registry: runtime preferences, record lists,
// lists of records with an image file each) into sync entities of the active
// namespace, and writes what other devices sent back into the preferences
// store and the features' folders. Holds no state.
class LegacyDataBridge
{
public:
    static inline const QString preferenceType = QStringLiteral("preference");

    // (entity type, entity id)
    using EntityKey = QPair<QString, QString>;

    LegacyDataBridge(std::shared_ptr<platform::PreferencesStore> preferences,
                     std::shared_ptr<platform::AppDirectories> directories);

    // Whether a preference key travels as a `preference` entity.
    static bool isCapturedKey(const QString &key);
    // Whether a key belongs to the features whose data the bridge carries
    // (the runtime preferences, first-generation keys included).
    static bool isRuntimeKey(const QString &key);
    // Whether a record id can name a file of its own inside its list's folder.
    static bool isSafeFileId(const QString &id);

    // Stores the preferences, record lists and file lists as entities; the
    // changed ones become dirty. Images are uploaded only with a ready
    // service. What changed is stamped `changedAt` (when the edit was made,
    // if known) or else now. Failures of the preferences store or the
    // database go on to the caller; a failure in a file list's pass ends that
    // pass quietly.
    QCoro::Task<void> capture(SyncCloud *service, LocalAppDatabase &database,
                              std::optional<Timestamp> changedAt = std::nullopt);

    // A preference as the store holds it (its value shared, not copied).
    using Preference = platform::PreferencesStore::Change;
    // What the preferences and record lists hold now, as the local writes a
    // capture makes of them: read on the thread of the preferences store,
    // stored through any connection of the database.
    struct Gathered
    {
        struct Step
        {
            QList<LocalAppDatabase::Capture> captures;
            // Captured preferences whose payloads are made where they are
            // stored (a long list is not copied on the store's thread).
            QStringList preferenceKeys;
            // The type whose live rows not named in `kept` are gone.
            QString completeType;
            QSet<QString> kept;
            QList<LocalAppDatabase::Capture> after; // written once the rest is
        };
        QList<Step> steps;
        std::optional<Timestamp> changedAt;
        // Each captured preference, by key.
        QHash<QString, Preference> preferences;
    };
    Gathered gather(std::optional<Timestamp> changedAt) const;
    // The payload a captured preference is stored with.
    static QJsonObject preferencePayload(const Preference &preference);
    // Whether two gathers found the same value (a shared text at once).
    static bool samePreference(const Preference &a, const Preference &b);
    // The capture of the file lists alone (the rest of `capture`).
    QCoro::Task<void> captureFiles(SyncCloud *service, LocalAppDatabase &database,
                                   std::optional<Timestamp> changedAt = std::nullopt);
    // Stores what was gathered beside the program's other writers of the
    // file (`LocalAppDatabase::captureEntitiesBeside`).
    static void store(const Gathered &gathered, LocalAppDatabase &database);
    // Images downloaded for records of the file lists, checked and not yet
    // written: cloud path -> bytes.
    using FetchedFiles = QHash<QString, QByteArray>;

    // Downloads the images the file-list records among `entities` name and
    // this device lacks (a failed download is left out: the record is written
    // without its image). Writes nothing.
    QCoro::Task<FetchedFiles> fetchFiles(SyncCloud *service, LocalAppDatabase &database, QList<SyncEntity> entities);

    // Writes the namespace's entities back into the preferences and the
    // lists' folders, at once (it never waits, so nothing the operator saves
    // can land between its reading the rows and its writing the preferences);
    // the number of items written. With `only`, writes just what those
    // entities decide (the rows a merge wrote), so that a local edit of
    // anything else is left as it stands. Images come from this device's
    // folder or from `files`.
    // `rows`, when given, are what `rowsDeciding` read of them (on any
    // connection, a worker's), so that the window does not read them.
    struct Decided
    {
        QList<SyncEntity> entities;
        // The live preferences among them as the store keeps them, by key
        // (made where they were read; their rows keep no payload).
        QHash<QString, Preference> preferences;
    };
    int applyNow(LocalAppDatabase &database, const std::optional<QSet<EntityKey>> &only, const FetchedFiles &files,
                 std::optional<Decided> rows = std::nullopt);
    // The rows that decide what `applyNow` writes: with `only`, those rows
    // and every row of a list one of them belongs to; else every row.
    static Decided rowsDeciding(LocalAppDatabase &database, const std::optional<QSet<EntityKey>> &only);

    // Fetches what the stored records' images need, then `applyNow`.
    QCoro::Task<int> apply(SyncCloud *service, LocalAppDatabase &database,
                           std::optional<QSet<EntityKey>> only = std::nullopt);

    // Moves the preferences written while signed out into the workspace's
    // scope; the number moved.
    int adoptLocalRuntimeScope(const QString &workspaceId);
    // Removes the runtime preferences of every scope.
    void clearRuntimeState();

private:
    void gatherPreferences(Gathered &gathered) const;
    void gatherRecords(const SyncedRecordList &list, Gathered &gathered) const;
    QCoro::Task<void> captureFileList(SyncedFileList list, SyncCloud *service, LocalAppDatabase &database,
                                      std::optional<Timestamp> changedAt);
    QCoro::Task<std::optional<QString>> restoreFile(SyncedFileList list, QString accountScope, SyncCloud *service,
                                                    QString cloudPath, QString recordId, QString expectedSha256);
    void capturePreferences(LocalAppDatabase &database, std::optional<Timestamp> changedAt);
    void captureRecords(const SyncedRecordList &list, LocalAppDatabase &database, std::optional<Timestamp> changedAt);
    QCoro::Task<void> captureFiles(SyncedFileList list, SyncCloud *service, LocalAppDatabase &database,
                                   std::optional<Timestamp> changedAt);
    // The path of the record's image in this device's folder, written from
    // `files` when it is not there yet; nothing when it cannot be.
    std::optional<QString> placeFile(const SyncedFileList &list, const QString &accountScope, const QString &cloudPath,
                                     const QString &recordId, const QString &expectedSha256,
                                     const FetchedFiles &files) const;
    // Where a record's image lives here, and whether the file there is the
    // one the record names.
    std::optional<QString> filePathFor(const SyncedFileList &list, const QString &accountScope,
                                       const QString &cloudPath, const QString &recordId) const;
    QString fileFolder(const SyncedFileList &list, const QString &accountScope) const;
    void check(bool written) const;

    std::shared_ptr<platform::PreferencesStore> m_preferences;
    std::shared_ptr<platform::AppDirectories> m_directories;
};

} // namespace corvane
