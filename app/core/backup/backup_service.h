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
    int preferences = 0; // entries of preferences.json visited (written or not)
    int files = 0;       // file members written
    int entities = 0;    // rows of database.json's entity list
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
};

// Asked before a restore that needs the operator's yes; false stops it.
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
                  std::shared_ptr<platform::AppDirectories> directories, std::shared_ptr<const Clock> clock = {});

    // The archive's file name for a moment (taken in local time).
    static QString fileNameFor(Timestamp moment);

    QCoro::Task<BackupPackage> createPackage(bool includePdfArchive);

    // Writes the archive to `path` (when empty: <documents>/backups/<file
    // name>), records it in the backup history and the audit log, and returns
    // the path written.
    QString savePackage(const BackupPackage &package, const QString &path = {});

    // Checks an archive whole without changing anything; fails as a restore
    // of it would.
    BackupRestorePreview inspect(const QByteArray &bytes) const;

    // Restores an archive into the current namespace: its preferences, its
    // database rows (replace: the namespace's records become the backup's;
    // merge: newer rows win) and its template and PDF files. Everything is
    // checked before anything is written, and the writes are one step: the
    // database rows in one transaction, the files staged and swapped in, the
    // preferences in one write; a failure anywhere leaves all as it was. A
    // backup made outside any workspace, restored into one, is restored only
    // after `confirm` said yes (none: refused); no answer gives none.
    QCoro::Task<std::optional<BackupRestoreResult>> restoreBytes(QByteArray bytes, bool replace,
                                                                 BackupRestoreConfirmation confirm = {});

    void setLimits(const BackupArchive::Limits &limits) { m_limits = limits; }

private:
    struct RestorePlan;
    RestorePlan plan(const QByteArray &bytes, bool replace) const;
    BackupRestoreResult apply(const RestorePlan &plan);

    LocalAppDatabase &m_database;
    std::shared_ptr<platform::PreferencesStore> m_preferences;
    std::shared_ptr<platform::AppDirectories> m_directories;
    std::shared_ptr<const Clock> m_clock;
    BackupArchive::Limits m_limits{};
};

} // namespace corvane
