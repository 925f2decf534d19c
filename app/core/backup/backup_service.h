#pragma once

#include "core/timestamp.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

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

private:
    LocalAppDatabase &m_database;
    std::shared_ptr<platform::PreferencesStore> m_preferences;
    std::shared_ptr<platform::AppDirectories> m_directories;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace corvane
