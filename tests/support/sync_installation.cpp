/*
 * Builds complete sync clients against a simulated cloud and drives them under test time. The
 * constructor wires the stores, database and service into a controller and returns once that
 * controller has initialized; signIn must follow before syncs can reach a workspace. SyncPair puts
 * two such clients on one clock and one account, and runSyncUntil alternates between advancing
 * that clock and letting the event loop work. Waiting therefore mixes simulated time, which fires
 * timers, with real time, which network replies need.
 */
#include "support/sync_installation.h"

#include "core/auth/router_credential_vault.h"
#include "core/corrected_clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/sync/legacy_data_bridge.h"
#include "core/sync/login_security_service.h"
#include "core/sync/sync_controller.h"
#include "core/sync/sync_settings_store.h"
#include "platform/app_directories.h"
#include "platform/preferences_store.h"
#include "platform/secure_key_value_store.h"
#include "support/cloud_fixture.h"
#include "support/manual_time.h"
#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace corvane::test {

SyncInstallation::SyncInstallation(const QString &root, CloudFixture &fixture, const QString &email,
                                   std::shared_ptr<Clock> clock, std::shared_ptr<TimerFactory> timers)
    : SyncInstallation(root, fixture, email, std::make_shared<CorrectedClock>(std::move(clock)), std::move(timers))
{}

// The database, cloud service, login security and controller all share this one corrected clock,
// so a correction made through any of them is seen by the rest.
SyncInstallation::SyncInstallation(const QString &root, CloudFixture &fixture, const QString &email,
                                   std::shared_ptr<CorrectedClock> clock, std::shared_ptr<TimerFactory> timers)
    : email(email)
    , preferences(std::make_shared<platform::PreferencesStore>(root + QStringLiteral("/prefs.json")))
    , secureStore(std::make_shared<platform::MemorySecureStore>())
    , directories(std::make_shared<platform::RootedAppDirectories>(root))
    , database(LocalAppDatabase::openNow(root + QStringLiteral("/db.sqlite3"), clock))
    , events(std::make_shared<AppDataEvents>())
    , service(fixture.service(nullptr, clock))
{
    SyncController::Dependencies deps;
    deps.bridge = std::make_shared<LegacyDataBridge>(preferences, directories);
    deps.service = service;
    deps.vault = std::make_shared<RouterCredentialVault>(secureStore);
    // The lambda holds its own shared pointer instead of `this`, so the database stays alive as
    // long as the controller keeps the callback.
    auto db = database;
    deps.database = [db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return db; };
    deps.events = events;
    deps.settingsStore = std::make_shared<SyncSettingsStore>(secureStore);
    deps.loginSecurity = std::make_shared<LoginSecurityService>(fixture.factory(), clock);
    deps.secureStore = secureStore;
    deps.preferences = preferences;
    deps.directories = directories;
    deps.timers = std::move(timers);
    deps.defaultUrl = fixture.settingsFor(email).url;
    deps.defaultPublishableKey = fixture.settingsFor(email).publishableKey;
    // The clock is moved only here, after its last copy was handed out above; moving it earlier
    // would leave those users a null pointer.
    controller = std::make_unique<SyncController>(deps, std::move(clock));
    run(controller->whenInitialized());
}

SyncInstallation::~SyncInstallation() = default;

void SyncInstallation::signIn(CloudFixture &fixture, const QString &password, const QString &workspaceId)
{
    auto settings = fixture.settingsFor(email);
    settings.workspaceId = workspaceId;
    // The code is read after this call has finished, because beginning the login is what makes the
    // cloud issue one.
    const QString challenge = run(controller->beginLoginVerification(password, settings));
    const QString code = fixture.cloud.lastCode(email);
    QVERIFY(!code.isEmpty());
    run(controller->completeLoginVerification(challenge, code, password, settings));
    QVERIFY(controller->connected());
}

void SyncInstallation::edit(const QString &key, const QString &value)
{
    // Stored before the announcement, so whoever reacts to the event reads the new value.
    preferences->setString(key, value);
    events->notifyLocalChanged();
}

QString SyncInstallation::value(const QString &key) const
{
    // An unset key and a stored empty string look the same to the caller.
    return preferences->getString(key).value_or(QString());
}

QString SyncInstallation::documents(const QString &relative) const
{
    return directories->documentsDir() + QLatin1Char('/') + relative;
}

QByteArray SyncInstallation::file(const QString &relative) const
{
    QFile f(documents(relative));
    // A file that cannot be opened gives the same empty result as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void SyncInstallation::writeFile(const QString &relative, const QByteArray &bytes) const
{
    // QFile creates the file but not its parent folders.
    QDir().mkpath(QFileInfo(documents(relative)).absolutePath());
    QFile f(documents(relative));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

std::optional<SyncEntity> SyncInstallation::router(const QString &id) const
{
    return database->getEntity(QStringLiteral("router_profile"), id);
}

SyncPair::SyncPair(const QString &root, CloudFixture &fixture, const QString &owner, const QString &password)
    : time(std::make_shared<ManualTime>())
    , a(root + QStringLiteral("/a"), fixture, owner, time, time)
    , b(root + QStringLiteral("/b"), fixture, owner, time, time)
{
    // The account is seeded before either sign-in because seedUser fills in the workspace both of
    // them join.
    fixture.tellTime(time);
    fixture.seedUser(owner, password, &workspace);
    a.signIn(fixture, password, workspace);
    b.signIn(fixture, password, workspace);
}

SyncPair::~SyncPair() = default;

bool SyncPair::runUntil(const std::function<bool()> &done)
{
    return runSyncUntil(*time, {a.controller.get(), b.controller.get()}, done);
}

bool runSyncUntil(ManualTime &time, const QList<const SyncController *> &devices, const std::function<bool()> &done,
                  qint64 step, std::optional<qint64> limitMs)
{
    const auto idle = [&] {
        for (const SyncController *device : devices)
            if (device->syncRunning())
                return false;
        return true;
    };
    qint64 moved = 0;
    for (QDeadlineTimer deadline(60000); !deadline.hasExpired();) {
        // Checked before the clock moves, so a condition that already holds with idle devices
        // costs no simulated time.
        if (done() && idle())
            return true;
        // With step 100 and limit 250 the clock stops at 200, since a third step would reach 300;
        // later rounds only wait for the sockets.
        if (!limitMs || moved + step <= *limitMs) {
            time.advance(step);
            moved += step;
        }
        QTest::qWait(20);
    }
    // After the deadline idleness no longer counts, so this can be true while a sync is still
    // running.
    return done();
}

} // namespace corvane::test
