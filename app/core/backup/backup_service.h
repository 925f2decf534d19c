#pragma once

#include "core/backup/backup_archive.h"
#include "core/timestamp.h"

#include <QByteArray>
#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace corvane::platform {
class AppDirectories;
class PreferencesStore;
} // namespace corvane::platform

namespace corvane {

class Clock;
class LocalAppDatabase;

// One backup archive, held in memory until it is saved or uploaded.
struct BackupPackage
{
    QString id{};       // a random UUID, the backup's id in the history and the cloud
    QString fileName{}; // Corvane_Backup_<YYYY-MM-DD_hh-mm-ss>.cvbackup (local time)
    QByteArray bytes{};
    QString checksum{}; // SHA-256 of `bytes`, lower-case hex
};

// What a restore wrote.
struct BackupRestoreResult
{
    int preferences = 0;     // entries of preferences.json visited (written or not)
    int files = 0;           // file members written
    int entities = 0;        // rows of database.json's entity list
    int changedEntities = 0; // of the records here, those the restore changed
    // Of those, the rows of preferences: the settings themselves, as stored to sync.
    int changedPreferenceRows = 0;
    int changedPreferences = 0; // preferences whose value the restore changed (or removed)
    // The kinds the operator knows the changed records by, each once
    // (`SyncKeyRegistry::kindLabel`: "عملاء VIP", "الراوترات").
    QStringList changedKinds{};
    QString backupCreatedAt{}; // the manifest's creation time, as written
    // Keys of preferences.json that were not written: not a preference of this
    // workspace that backups carry, or a value of another kind than the key's.
    QStringList ignoredPreferences{};

    bool operator==(const BackupRestoreResult &) const = default;
};

// What an archive would bring in, for a question to the operator before a
// restore that needs a yes.
struct BackupRestorePreview
{
    enum class Reason {
        none,
        madeOutsideWorkspace, // made while signed out, restored into a workspace
        unverifiedCloudCopy,  // a cloud copy without a stored checksum
    };
    Reason reason = Reason::none;
    QString backupWorkspaceId{};
    QString createdAt{};
    int preferences = 0;
    int entities = 0;
    int files = 0;
    QMap<QString, int> entityTypes{}; // rows per entity type
    qint64 bytes = 0;                 // the archive's content, inflated
    qint64 fileBytes = 0;             // of which files to write
    // What the backup holds, per kind the operator knows records by
    // (`SyncKeyRegistry::kindLabel`: "عملاء VIP", "نقاط البيع"), the entries
    // of a collection (each customer of a VIP list) counted one by one; the
    // program's own records are left out.
    QMap<QString, int> kinds{};
    // A replace: what it does to this workspace, counted the same way.
    // `removed`: what is here and not in the backup (it goes, on every device);
    // `reverted`: what both hold in another state (its changes since are undone);
    // `returned`: what the backup holds and is no longer here (it comes back).
    bool replace = false;
    QMap<QString, int> removed{};
    QMap<QString, int> reverted{};
    QMap<QString, int> returned{};
};

// Where a running restore stands. `checked` comes once, before anything is
// written, with the size of what the restore will write.
struct BackupRestoreProgress
{
    enum class Stage { reading, checked, writingFiles, importing, done };
    Stage stage = Stage::reading;
    qint64 done = 0;  // bytes read or written, rows imported
    qint64 total = 0; // of these
    BackupRestorePreview preview{};
};

// Called on the caller's thread.
using BackupRestoreProgressSink = std::function<void(const BackupRestoreProgress &)>;

// Who follows a restore: its progress, and whether it was cancelled (asked
// once the archive is read and checked, before anything is written).
struct BackupRestoreObserver
{
    BackupRestoreProgressSink progress{};
    std::function<bool()> cancelled{};
};

// Asked before a restore that needs the operator's yes (every replace, and
// an archive a `Reason` names); false stops it.
using BackupRestoreConfirmation = std::function<QCoro::Task<bool>(BackupRestorePreview)>;

// Writes the backup archive of the active namespace: a zip of manifest.json,
// preferences.json, database.json and the template images (and on request the
// printed voucher PDFs) of the account's folders.
class BackupService
{
public:
    static inline const QString format = QStringLiteral("corvane-backup");
    static constexpr int formatVersion = 1;

    BackupService(LocalAppDatabase &database, std::shared_ptr<platform::PreferencesStore> preferences,
                  std::shared_ptr<platform::AppDirectories> directories, std::shared_ptr<const Clock> clock);

    // The archive's file name for a moment (taken in local time).
    static QString fileNameFor(Timestamp moment);

    QCoro::Task<BackupPackage> createPackage(bool includePdfArchive);

    // Writes the archive to `path` (when empty: <documents>/backups/<file
    // name>), records it in the backup history and the audit log, and returns
    // the path written.
    QString savePackage(const BackupPackage &package, const QString &path = {});

    // What a real workspace holds; a restore beyond any of these is refused
    // before anything is written (and, for sizes, before anything is inflated).
    struct Bounds
    {
        qint64 manifestBytes = 1024 * 1024;
        qint64 preferencesBytes = qint64(32) * 1024 * 1024;
        qint64 databaseBytes = qint64(128) * 1024 * 1024;
        qint64 templateFileBytes = qint64(15) * 1024 * 1024; // the largest template image
        qint64 pdfFileBytes = qint64(64) * 1024 * 1024;
        qint64 filesBytes = qint64(512) * 1024 * 1024; // all files together
        int entities = 200000;
        int preferences = 20000;
    };

    // Checks an archive whole (off the GUI thread) without changing
    // anything; fails as a restore of it would.
    QCoro::Task<BackupRestorePreview> inspect(QByteArray bytes, bool replace = false) const;

    // Restores an archive into the current namespace: its preferences, its
    // database rows (replace: the namespace's records become the backup's;
    // merge: newer rows win) and its template and PDF files. Everything is
    // checked before anything is written, and the writes are one step: the
    // database rows in one transaction, the files staged and swapped in, the
    // preferences in one write; a failure anywhere leaves all as it was. A
    // backup made outside any workspace, restored into one, is restored only
    // after `confirm` said yes (none: refused); a replace asks `confirm` when
    // one is given, with what it removes and undoes; no answer gives none.
    // The archive is read and checked, and the files written, off the GUI
    // thread; `progress` hears of each stage.
    // A restore cancelled through `observer` gives none and changes nothing.
    QCoro::Task<std::optional<BackupRestoreResult>> restoreBytes(QByteArray bytes, bool replace,
                                                                 BackupRestoreConfirmation confirm = {},
                                                                 BackupRestoreObserver observer = {});

    void setLimits(const BackupArchive::Limits &limits) { m_limits = limits; }
    void setBounds(const Bounds &bounds) { m_bounds = bounds; }

private:
    struct RestorePlan;
    struct RestoreContext;
    static RestorePlan readPlan(const QByteArray &bytes, bool replace, const RestoreContext &context,
                                const BackupRestoreProgressSink &progress);
    void planPreferences(RestorePlan &plan) const;
    // What the backup holds and, for a replace, its effect on the records of
    // `database` (a connection of the calling thread), for the question before it.
    static void planReplace(RestorePlan &plan, LocalAppDatabase *database);
    QCoro::Task<RestorePlan> plan(QByteArray bytes, bool replace, BackupRestoreProgressSink progress) const;
    // `progress` may be posted to this thread; `deliverReports` hands on what it posted so far.
    QCoro::Task<BackupRestoreResult> apply(RestorePlan plan, BackupRestoreProgressSink progress,
                                           std::function<void()> deliverReports);

    LocalAppDatabase &m_database;
    std::shared_ptr<platform::PreferencesStore> m_preferences;
    std::shared_ptr<platform::AppDirectories> m_directories;
    std::shared_ptr<const Clock> m_clock;
    BackupArchive::Limits m_limits{};
    Bounds m_bounds{};
};

} // namespace corvane
