#pragma once

#include "core/corrected_clock.h"
#include "core/data/sync_entity.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {
class AppDataEvents;
class Clock;
class LocalAppDatabase;
class SupabaseSyncService;
class SyncController;
class TimerFactory;
namespace platform {
class MemorySecureStore;
class PreferencesStore;
class RootedAppDirectories;
} // namespace platform
} // namespace corvane

namespace corvane::test {

struct CloudFixture;
class ManualTime;

// One installation of the application for sync tests against the simulated
// cloud, for the account `email`: its own data folder under `root`
// (preferences, secure store, database, documents) and the real cloud service,
// login security and sync controller. `clock` stamps the database and the
// controller; `timers` drives the controller's debounce (a test clock that
// stands still: syncs run only when asked).
struct SyncInstallation
{
    SyncInstallation(const QString &root, CloudFixture &fixture, const QString &email, std::shared_ptr<Clock> clock,
                     std::shared_ptr<TimerFactory> timers);
    // The installation's one clock, corrected by its cloud session's answers.
    SyncInstallation(const QString &root, CloudFixture &fixture, const QString &email,
                     std::shared_ptr<CorrectedClock> clock, std::shared_ptr<TimerFactory> timers);
    ~SyncInstallation();

    // Signs the account in with `password`, then the code the simulated cloud
    // e-mailed, into `workspaceId`.
    void signIn(CloudFixture &fixture, const QString &password, const QString &workspaceId);

    // A preference written as a screen would, with the local change announced.
    void edit(const QString &key, const QString &value);
    QString value(const QString &key) const;

    // A file under the documents folder.
    QString documents(const QString &relative) const;
    QByteArray file(const QString &relative) const;
    void writeFile(const QString &relative, const QByteArray &bytes) const;
    std::optional<SyncEntity> router(const QString &id) const;

    QString email;
    std::shared_ptr<platform::PreferencesStore> preferences;
    std::shared_ptr<platform::MemorySecureStore> secureStore;
    std::shared_ptr<platform::RootedAppDirectories> directories;
    std::shared_ptr<LocalAppDatabase> database;
    std::shared_ptr<AppDataEvents> events;
    std::shared_ptr<SupabaseSyncService> service;
    std::unique_ptr<SyncController> controller;
};

// Two installations of a new account `owner` (password `password`), signed
// into its workspace, their syncs debounced on one test clock.
struct SyncPair
{
    SyncPair(const QString &root, CloudFixture &fixture, const QString &owner, const QString &password);
    ~SyncPair();

    // Syncs as the clock moves on until `done` holds with both idle.
    bool runUntil(const std::function<bool()> &done);

    std::shared_ptr<ManualTime> time;
    QString workspace;
    SyncInstallation a;
    SyncInstallation b;
};

// Moves `time` on by `step` a round (never beyond `limitMs` in all, when one
// is given) while the real sockets deliver, until `done` holds and no
// controller of `devices` runs a sync, or a minute of real time has passed
// (a bound in real time, not in rounds: under load each round delivers less).
bool runSyncUntil(ManualTime &time, const QList<const SyncController *> &devices, const std::function<bool()> &done,
                  qint64 step = 100, std::optional<qint64> limitMs = std::nullopt);

} // namespace corvane::test
