#include "core/auth/router_credential_vault.h"
#include "core/corrected_clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/sync/legacy_data_bridge.h"
#include "core/sync/sync_controller.h"
#include "core/sync/sync_settings_store.h"
#include "main/app_composition.h"
#include "platform/app_directories.h"
#include "platform/host_system.h"
#include "platform/preferences_store.h"
#include "platform/secure_key_value_store.h"
#include "support/fake_sync_cloud.h"
#include "support/manual_time.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <quazip/quazip.h>

using namespace corvane;
using corvane::test::run;

namespace {

const QString themeKey = QStringLiteral("appearance_theme_v6_ws-1");
const QString accentKey = QStringLiteral("appearance_accent_v6_ws-1");
const QString routerId = QStringLiteral("0f8a2b1c-1111-4222-8333-444455556666");

// One installation of the application: its own data folder, stores and
// controller, on a cloud shared with the other installations of a test.
struct Device
{
    Device(const QString &root, std::shared_ptr<test::ManualTime> time, std::shared_ptr<test::FakeCloudServer> server,
           const SupabaseSyncSettings &stored)
        : preferences(std::make_shared<platform::PreferencesStore>(root + QStringLiteral("/prefs.json")))
        , directories(std::make_shared<platform::RootedAppDirectories>(root))
        , secureStore(std::make_shared<platform::MemorySecureStore>())
        , database(LocalAppDatabase::openNow(root + QStringLiteral("/db.sqlite3"), time))
        , events(std::make_shared<AppDataEvents>())
        , settingsStore(std::make_shared<SyncSettingsStore>(secureStore))
        , cloud(std::make_shared<test::FakeSyncCloud>(std::move(server)))
    {
        run(settingsStore->save(stored));
        SyncController::Dependencies deps;
        deps.bridge = std::make_shared<LegacyDataBridge>(preferences, directories);
        deps.service = cloud;
        deps.vault = std::make_shared<RouterCredentialVault>(secureStore);
        auto db = database;
        deps.database = [db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> {
            co_return std::shared_ptr<LocalAppDatabase>(db);
        };
        deps.events = events;
        deps.settingsStore = settingsStore;
        deps.loginSecurity = std::make_shared<test::FakeLoginSecurity>();
        deps.secureStore = secureStore;
        deps.preferences = preferences;
        deps.directories = directories;
        deps.timers = time;
        deps.defaultUrl = QStringLiteral("http://cloud.test");
        deps.defaultPublishableKey = QStringLiteral("pk_test");
        controller = std::make_unique<SyncController>(deps, std::make_shared<CorrectedClock>(time));
        dataChanged = std::make_unique<QSignalSpy>(events.get(), &AppDataEvents::changes);
    }

    void edit(const QString &key, const QString &value)
    {
        preferences->setString(key, value);
        events->notifyLocalChanged();
    }
    QString value(const QString &key) const { return preferences->getString(key).value_or(QString()); }
    int audits(const QString &action, const QString &reason = {}) const
    {
        int count = 0;
        for (const auto &event : database->loadAuditEvents())
            if (event.value(QStringLiteral("action")).toString() == action &&
                (reason.isEmpty() || event.value(QStringLiteral("entityId")).toString() == reason))
                ++count;
        return count;
    }

    std::shared_ptr<platform::PreferencesStore> preferences;
    std::shared_ptr<platform::RootedAppDirectories> directories;
    std::shared_ptr<platform::MemorySecureStore> secureStore;
    std::shared_ptr<LocalAppDatabase> database;
    std::shared_ptr<AppDataEvents> events;
    std::shared_ptr<SyncSettingsStore> settingsStore;
    std::shared_ptr<test::FakeSyncCloud> cloud;
    std::unique_ptr<SyncController> controller;
    std::unique_ptr<QSignalSpy> dataChanged;
};

// Settings of a device remembered in the workspace: it unlocks on start.
SupabaseSyncSettings remembered()
{
    SupabaseSyncSettings settings;
    settings.email = QStringLiteral("owner@example.com");
    settings.workspaceId = QStringLiteral("ws-1");
    settings.enabled = true;
    settings.refreshToken = QStringLiteral("stored-token");
    settings.trustedDeviceSecret = QStringLiteral("secret");
    settings.trustedDeviceMethod = QStringLiteral("remembered");
    settings.trustedUntil = Timestamp::fromMilliseconds(1893456000000); // 2030
    return settings;
}

} // namespace

class TestSyncController : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::shared_ptr<test::ManualTime> m_time;
    std::shared_ptr<test::FakeCloudServer> m_server;
    std::vector<std::unique_ptr<Device>> m_devices;

    Device &device(SupabaseSyncSettings stored = remembered())
    {
        static int serial = 0;
        const auto root = m_dir.path() + QStringLiteral("/%1").arg(++serial);
        m_devices.push_back(std::make_unique<Device>(root, m_time, m_server, stored));
        auto &created = *m_devices.back();
        run(created.controller->whenInitialized());
        settle();
        return created;
    }

    // Lets every running cycle end (backups are zipped on a worker thread).
    void settle()
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const bool ended = QTest::qWaitFor(
            [this] {
                for (const auto &d : m_devices)
                    if (d->controller->syncRunning())
                        return false;
                return true;
            },
            60000);
        if (ended)
            return;
        for (const auto &d : m_devices)
            qWarning() << "phase" << syncPhaseName(d->controller->status().phase)
                       << d->controller->status().message.value_or(QString());
        QFAIL("a sync cycle did not end");
    }

    void advance(qint64 ms)
    {
        m_time->advance(ms);
        settle();
    }

private Q_SLOTS:
    // The features' preference keys, as the application registers them.
    void initTestCase() { registerFeatures(); }

    void init()
    {
        m_time = std::make_shared<test::ManualTime>();
        m_server = std::make_shared<test::FakeCloudServer>();
    }

    void cleanup() { m_devices.clear(); }

    void rememberedDeviceUnlocksAndSyncs()
    {
        auto &a = device();
        QVERIFY(a.controller->connected());
        QVERIFY(!a.controller->initializing());
        QCOMPARE(a.audits(QStringLiteral("sync_complete"), QStringLiteral("trusted-login")), 1);
        QCOMPARE(a.controller->status().phase, SyncPhase::complete);
        QCOMPARE(a.controller->settings().url, QStringLiteral("http://cloud.test"));
        QCOMPARE(a.controller->settings().deviceName, platform::defaultDeviceName(a.database->deviceId().left(6)));
        QVERIFY(m_server->devices.contains(a.database->deviceId()));
    }

    void twoDevicesConverge()
    {
        auto &a = device();
        auto &b = device();
        const int bReloads = b.dataChanged->size();

        a.edit(themeKey, QStringLiteral("dark"));
        QCOMPARE(m_server->records.size(), 0); // not inside the writer's announcement
        advance(0);                            // A's cycle pushes at once; B hears a realtime notice
        QCOMPARE(m_server->records.size(), 1);
        advance(0); // B's one cycle takes it at once
        QCOMPARE(b.value(themeKey), QStringLiteral("dark"));
        QCOMPARE(b.dataChanged->size(), bReloads + 1);
        QCOMPARE(b.audits(QStringLiteral("sync_complete"), QStringLiteral("realtime")), 1);
        // The notice was in that pull's answer: no other cycle follows it.
        advance(900);
        QCOMPARE(b.audits(QStringLiteral("sync_complete"), QStringLiteral("realtime")), 1);
        QCOMPARE(a.audits(QStringLiteral("sync_complete"), QStringLiteral("local-change")), 1);

        b.edit(accentKey, QStringLiteral("teal"));
        advance(700); // the cycle of the edit's computer (it merges on a worker)
        advance(900); // the other one's, after the realtime notice
        QCOMPARE(a.value(accentKey), QStringLiteral("teal"));
        QCOMPARE(a.value(themeKey), QStringLiteral("dark"));
        QCOMPARE(a.database->pendingCount(), 0);
        QCOMPARE(b.database->pendingCount(), 0);
    }

    // The cloud goes away: what waits is counted, a failed cycle is tried
    // again after waits that grow up to a bound, and the channel joining
    // again syncs at once; the old failure does not outlive the success.
    void aCloudThatComesBackIsCaughtUpWith()
    {
        auto &a = device();
        auto &b = device();
        m_server->down = true;
        a.cloud->setRealtimeLink(false);
        QVERIFY(a.controller->status().cloudUnreachable);
        QCOMPARE(a.controller->status().phase, SyncPhase::complete);

        // Two changes of the operator, a moment apart: the first goes at
        // once and fails; the second, while the retry waits, is counted and
        // left to the retry.
        a.edit(themeKey, QStringLiteral("dark"));
        advance(0);
        QCOMPARE(a.controller->status().phase, SyncPhase::failed);
        const qint64 apart = LocalAppDatabase::oneChangeMs + 50;
        advance(apart);
        a.edit(accentKey, QStringLiteral("teal"));
        QTRY_COMPARE(a.controller->status().pendingChanges, 2);
        QCOMPARE(a.controller->status().phase, SyncPhase::failed);
        QVERIFY(a.controller->status().cloudUnreachable);
        QVERIFY(a.controller->status().error);

        // (The first wait runs from the failure.)
        qint64 spent = apart;
        for (const int wait : {5000, 15000, 30000, 60000, 120000, 300000, 300000}) {
            QCOMPARE(a.controller->retryWaitMs(), std::optional<int>(wait));
            const int failures = a.audits(QStringLiteral("sync_failed"));
            advance(wait - 1 - std::exchange(spent, 0));
            QCOMPARE(a.audits(QStringLiteral("sync_failed")), failures);
            advance(1);
            QCOMPARE(a.audits(QStringLiteral("sync_failed"), QStringLiteral("retry")), failures);
        }

        // Back: the channel's join syncs now, not after the wait.
        m_server->down = false;
        a.cloud->setRealtimeLink(true);
        settle();
        QCOMPARE(a.audits(QStringLiteral("sync_complete"), QStringLiteral("reconnect")), 1);
        const SyncStatus status = a.controller->status();
        QCOMPARE(status.phase, SyncPhase::complete);
        QVERIFY(!status.error);
        QVERIFY(!status.cloudUnreachable);
        QCOMPARE(status.pendingChanges, 0);
        QVERIFY(!a.controller->retryWaitMs());
        advance(900);
        QCOMPARE(b.value(themeKey), QStringLiteral("dark"));
        QCOMPARE(b.value(accentKey), QStringLiteral("teal"));

        // The retries start over from the shortest wait; a join that follows
        // no loss syncs nothing.
        m_server->down = true;
        run(a.controller->syncNow());
        QCOMPARE(a.controller->retryWaitMs(), std::optional<int>(5000));
        m_server->down = false;
        const int completed = a.audits(QStringLiteral("sync_complete"));
        a.cloud->setRealtimeLink(true);
        settle();
        QCOMPARE(a.audits(QStringLiteral("sync_complete")), completed);
        advance(5000);
        QCOMPARE(a.audits(QStringLiteral("sync_complete"), QStringLiteral("retry")), 1);
        QVERIFY(!a.controller->retryWaitMs());

        // Signed out, nothing is retried.
        m_server->down = true;
        run(a.controller->syncNow());
        QVERIFY(a.controller->retryWaitMs());
        run(a.controller->disconnect(false));
        QVERIFY(!a.controller->retryWaitMs());
    }

    void concurrentEditsFollowTheMergeRule()
    {
        auto &a = device();
        auto &b = device();
        // Both edit while neither has synced; B's change is stored first,
        // A's later: the later one wins everywhere.
        a.preferences->setString(themeKey, QStringLiteral("from-a"));
        b.preferences->setString(themeKey, QStringLiteral("from-b"));
        m_time->advance(10);
        run(b.controller->syncNow());
        // A syncs 10 ms after B's push, before B's notice reaches it (a
        // notice heard at the push's instant would have A's change stored
        // at B's time, and the tie go by the devices' ids).
        m_time->setNow(m_time->now().addMilliseconds(10));
        run(a.controller->syncNow());
        settle();
        QCOMPARE(a.value(themeKey), QStringLiteral("from-a"));
        advance(900);
        QCOMPARE(b.value(themeKey), QStringLiteral("from-a"));
    }

    void localEditSurvivesAPulledChange()
    {
        auto &a = device();
        auto &b = device();
        a.edit(themeKey, QStringLiteral("one"));
        advance(700); // the cycle of the edit's computer (it merges on a worker)
        advance(900); // the other one's, after the realtime notice
        QCOMPARE(b.value(themeKey), QStringLiteral("one"));

        // A changes something else; while B pulls it, the operator edits the
        // theme on B (no cycle has captured that yet).
        a.edit(accentKey, QStringLiteral("red"));
        b.cloud->afterFetch = [&] { b.preferences->setString(themeKey, QStringLiteral("two")); };
        advance(700); // the cycle of the edit's computer (it merges on a worker)
        advance(900); // the other one's, after the realtime notice
        b.cloud->afterFetch = {};
        QCOMPARE(b.value(accentKey), QStringLiteral("red"));
        QCOMPARE(b.value(themeKey), QStringLiteral("two"));
        // And it travels on.
        advance(900);
        QCOMPARE(a.value(themeKey), QStringLiteral("two"));

        // An edit made between cycles without a notice survives a cycle that pulls.
        b.preferences->setString(themeKey, QStringLiteral("three"));
        a.edit(accentKey, QStringLiteral("blue"));
        advance(700); // the cycle of the edit's computer (it merges on a worker)
        advance(900); // the other one's, after the realtime notice
        QCOMPARE(b.value(accentKey), QStringLiteral("blue"));
        QCOMPARE(b.value(themeKey), QStringLiteral("three"));
    }

    // An edit made while a cycle downloads a template's image is kept, also
    // of a preference that cycle pulls: the cycle writes the preferences only
    // after it took that edit in (the later edit wins).
    void anEditDuringAnImageDownloadIsKept()
    {
        auto &a = device();
        auto &b = device();
        const QString templatesKey = QStringLiteral("voucher_custom_templates_v4_ws-1");
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(0xFF336699);
        const QString folder = a.directories->documentsDir() + QStringLiteral("/voucher_templates/ws-1");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(image.save(folder + QStringLiteral("/bg.png")));
        a.edit(templatesKey, QStringLiteral("[{\"id\":\"t1\",\"filePath\":\"%1\"}]").arg(folder + "/bg.png"));
        a.edit(accentKey, QStringLiteral("red"));
        m_time->advance(10);
        b.cloud->duringDownload = [&] { b.preferences->setString(accentKey, QStringLiteral("mine")); };
        advance(700); // the cycle of the edit's computer (it merges on a worker)
        advance(900); // the other one's, after the realtime notice
        b.cloud->duringDownload = {};
        QCOMPARE(b.cloud->downloadedAssets.size(), 1);
        QCOMPARE(b.value(accentKey), QStringLiteral("mine"));
        QVERIFY(b.value(templatesKey).contains(QStringLiteral("t1.png")));
        advance(900);
        QCOMPARE(a.value(accentKey), QStringLiteral("mine"));
    }

    void singleFlightAndDebounce()
    {
        auto &a = device();
        const auto cycles = [&] { return a.audits(QStringLiteral("sync_complete")); };
        const int before = cycles();
        a.cloud->fetchDelayMs = 20;
        auto first = a.controller->syncNow();
        QVERIFY(a.controller->syncRunning());
        auto second = a.controller->syncNow();
        settle();
        a.cloud->fetchDelayMs = 0;
        QCOMPARE(cycles(), before + 1);
        run(a.controller->syncNow());
        QCOMPARE(cycles(), before + 2);

        // The first change after a quiet spell goes at once (on the next turn,
        // not inside the writer's announcement); the four that follow 100 ms
        // apart go in one cycle 700 ms after the last of them.
        a.events->notifyLocalChanged();
        QCOMPARE(cycles(), before + 2);
        advance(0);
        QCOMPARE(cycles(), before + 3);
        for (int i = 0; i < 4; ++i) {
            advance(100);
            a.events->notifyLocalChanged();
        }
        advance(699);
        QCOMPARE(cycles(), before + 3);
        advance(1);
        QCOMPARE(cycles(), before + 4);
        QCOMPARE(a.audits(QStringLiteral("sync_complete"), QStringLiteral("local-change")), 2);
        // Changes announced in one turn go in one cycle, and nothing follows it.
        advance(1000);
        a.events->notifyLocalChanged();
        a.events->notifyLocalChanged();
        advance(0);
        QCOMPARE(cycles(), before + 5);
        advance(1000);
        QCOMPARE(cycles(), before + 5);

        // Without sync enabled a local change starts nothing.
        auto off = a.controller->settings();
        off.enabled = false;
        run(a.controller->updateSettings(off));
        a.events->notifyLocalChanged();
        advance(1000);
        QCOMPARE(cycles(), before + 5);
    }

    // The controller going while the cloud answers a cycle: the cycle ends
    // there without touching what went (the ASan build sees it), and its
    // caller resumes without a failure.
    void aControllerGoingMidCycleEndsTheCycle()
    {
        auto &a = device();
        a.cloud->fetchDelayMs = 5;
        a.cloud->afterFetch = [&a] { a.controller.reset(); };
        test::detail::Outcome<bool> synced;
        auto cycle = test::detail::captureVoid(a.controller->syncNow(), &synced);
        test::detail::spin(synced);
        QVERIFY(!synced.error);
        QVERIFY(!a.controller);
        m_devices.clear();
    }

    void nothingPulledAppliesNothing()
    {
        auto &a = device();
        const int reloads = a.dataChanged->size();
        run(a.controller->syncNow());
        QCOMPARE(a.dataChanged->size(), reloads);
    }

    void routerOfAnotherWorkspaceStaysLocal()
    {
        auto &a = device();
        a.database->captureEntityNow(QStringLiteral("router_profile"), QStringLiteral("r-other"),
                                     {{QStringLiteral("workspaceId"), QStringLiteral("ws-2")}});
        a.database->captureEntityNow(QStringLiteral("router_profile"), QStringLiteral("r-mine"),
                                     {{QStringLiteral("workspaceId"), QString()}});
        run(a.controller->syncNow());
        QVERIFY(m_server->records.contains({QStringLiteral("router_profile"), QStringLiteral("r-mine")}));
        QVERIFY(!m_server->records.contains({QStringLiteral("router_profile"), QStringLiteral("r-other")}));
        QVERIFY(a.database->getEntity(QStringLiteral("router_profile"), QStringLiteral("r-other"))->dirty);
    }

    void notReadyEndsDisconnected()
    {
        auto stored = remembered();
        stored.trustedDeviceSecret = QStringLiteral("revoked");
        auto &a = device(stored);
        QVERIFY(!a.controller->connected());
        QCOMPARE(a.controller->status().phase, SyncPhase::disconnected);
        // A failed unlock forgets the trust.
        QVERIFY(!a.controller->settings().refreshToken);
        QVERIFY(!a.controller->settings().enabled);
        auto enabled = a.controller->settings();
        enabled.enabled = true;
        run(a.controller->updateSettings(enabled));
        run(a.controller->syncNow());
        QCOMPARE(a.controller->status().phase, SyncPhase::disconnected);
        QCOMPARE(a.controller->status().error,
                 std::optional<QString>(QStringLiteral("أدخل كلمة مرور Supabase لإعادة الاتصال.")));
        QCOMPARE(a.audits(QStringLiteral("sync_failed")), 0);
    }

    void automaticBackupsAreDueAndPruned()
    {
        auto stored = remembered();
        stored.autoBackupEveryHours = 2; // acts as 6
        auto &a = device(stored);
        QCOMPARE(m_server->backups.size(), 1);
        const auto backup = m_server->backups.first();
        QCOMPARE(backup.label, std::optional<QString>(QStringLiteral("automatic")));
        const auto bytes = m_server->objects.value(QStringLiteral("corvane-backups/") + backup.storagePath);
        QCOMPARE(backup.checksum,
                 QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        QBuffer buffer;
        buffer.setData(bytes);
        QuaZip zip(&buffer);
        QVERIFY(zip.open(QuaZip::mdUnzip));
        const auto names = zip.getFileNameList();
        QCOMPARE(names.mid(0, 3), (QStringList{QStringLiteral("manifest.json"), QStringLiteral("preferences.json"),
                                               QStringLiteral("database.json")}));

        m_time->advance((6 * 60 - 1) * 60 * 1000);
        run(a.controller->syncNow());
        QCOMPARE(m_server->backups.size(), 1);
        m_time->advance(60 * 1000);
        run(a.controller->syncNow());
        QCOMPARE(m_server->backups.size(), 2);

        // Seven automatic and two by hand: the newest five automatic stay.
        for (int i = 0; i < 5; ++i)
            run(a.cloud->uploadBackup("x", {}, QStringLiteral("auto-%1").arg(i), QStringLiteral("a%1").arg(i),
                                      QStringLiteral("automatic")));
        for (int i = 0; i < 2; ++i)
            run(a.cloud->uploadBackup("x", {}, QStringLiteral("hand-%1").arg(i), QStringLiteral("h%1").arg(i),
                                      std::nullopt));
        m_time->advance(6 * 3600 * 1000);
        run(a.controller->syncNow());
        int automatic = 0;
        for (const auto &entry : m_server->backups)
            automatic += entry.isAutomatic() ? 1 : 0;
        QCOMPARE(automatic, 5);
        QCOMPARE(m_server->backups.size(), 7);
        QVERIFY(std::none_of(m_server->backups.begin(), m_server->backups.end(),
                             [&](const auto &e) { return e.id == backup.id; }));

        // A failed upload is recorded and the cycle still completes.
        a.cloud->failUpload = true;
        m_time->advance(6 * 3600 * 1000);
        run(a.controller->syncNow());
        QCOMPARE(a.controller->status().phase, SyncPhase::complete);
        QCOMPARE(a.audits(QStringLiteral("automatic_backup_failed")), 1);
    }

    void failureAfterPushKeepsRowsClean()
    {
        auto &a = device();
        a.preferences->setString(themeKey, QStringLiteral("dark"));
        a.cloud->failRegisterDevice = [] {
            throw CloudException(QStringLiteral("permission denied for table devices"), 403, QStringLiteral("42501"));
        };
        run(a.controller->syncNow());
        QCOMPARE(a.controller->status().phase, SyncPhase::failed);
        QVERIFY(a.controller->status().error->startsWith(QStringLiteral("تعذر إنشاء مساحة المزامنة")));
        QCOMPARE(a.database->pendingCount(), 0);
        QVERIFY(m_server->records.contains({QStringLiteral("preference"), themeKey}));
        QCOMPARE(a.audits(QStringLiteral("sync_failed"), QStringLiteral("manual")), 1);
    }

    void trustedDeviceKeepsTheRotatedToken()
    {
        auto &a = device();
        a.cloud->rotateToken();
        const auto rotated = a.cloud->currentRefreshToken();
        run(a.controller->syncNow());
        QCOMPARE(run(a.settingsStore->load()).refreshToken, rotated);
    }

    void signOutForgetsTheWorkspace()
    {
        auto &a = device();
        const auto otherRouter = QStringLiteral("cv_router_password_ws-1_x_") + routerId;
        run(a.secureStore->write(QStringLiteral("cv_router_password_ws-1_") + routerId, QStringLiteral("pw")));
        run(a.secureStore->write(QStringLiteral("cv_active_router_ws-1"), routerId));
        run(a.secureStore->write(otherRouter, QStringLiteral("pw2")));
        run(a.secureStore->write(QStringLiteral("cv_router_password_local_") + routerId, QStringLiteral("pw3")));
        a.preferences->setString(themeKey, QStringLiteral("dark"));
        a.preferences->setBool(QStringLiteral("cv_monitor_enabled_v1_ws-1_r1"), true);

        run(a.controller->disconnect(true));
        QVERIFY(!a.controller->connected());
        QCOMPARE(a.controller->status().phase, SyncPhase::disabled);
        QCOMPARE(a.controller->settings(), SupabaseSyncSettings{});
        QCOMPARE(a.database->currentNamespace(), QStringLiteral("local"));
        QVERIFY(!a.secureStore->snapshot().contains(SyncSettingsStore::storageKey));
        QVERIFY(!a.secureStore->snapshot().contains(QStringLiteral("cv_router_password_ws-1_") + routerId));
        QVERIFY(!a.secureStore->snapshot().contains(QStringLiteral("cv_active_router_ws-1")));
        QVERIFY(a.secureStore->snapshot().contains(otherRouter));
        QVERIFY(a.secureStore->snapshot().contains(QStringLiteral("cv_router_password_local_") + routerId));
        QVERIFY(!a.preferences->contains(themeKey));
        QVERIFY(a.preferences->contains(QStringLiteral("cv_monitor_enabled_v1_ws-1_r1")));
        QVERIFY(a.cloud->rpcCalls.contains(QStringLiteral("revoke_trusted_device")));
    }

    void lockKeepsTheAccount()
    {
        auto &a = device();
        run(a.controller->disconnect(false));
        const auto stored = run(a.settingsStore->load());
        QVERIFY(!stored.enabled);
        QCOMPARE(stored.workspaceId, QStringLiteral("ws-1"));
        QCOMPARE(stored.trustedDeviceSecret, std::optional<QString>(QStringLiteral("secret")));
        QCOMPARE(a.controller->status().phase, SyncPhase::disabled);
    }

    void passwordAndCodeSignIn()
    {
        auto &a = device(SupabaseSyncSettings{});
        QCOMPARE(a.controller->status().phase, SyncPhase::disabled);
        SupabaseSyncSettings typed;
        typed.url = QStringLiteral("http://cloud.test");
        typed.publishableKey = QStringLiteral("pk_test");
        typed.email = QStringLiteral("owner@example.com");
        CORVANE_VERIFY_THROWS(run(a.controller->beginLoginVerification(QStringLiteral("wrong"), typed)),
                              CloudException);
        QCOMPARE(a.controller->status().phase, SyncPhase::failed);
        const auto challenge = run(a.controller->beginLoginVerification(QStringLiteral("correct-horse"), typed));
        QCOMPARE(a.controller->status().message,
                 std::optional<QString>(QStringLiteral("تم إرسال رمز التحقق إلى البريد الإلكتروني.")));
        const auto wrongCode =
            CORVANE_VERIFY_THROWS(run(a.controller->completeLoginVerification(challenge, QStringLiteral("000000"),
                                                                              QStringLiteral("correct-horse"), typed)),
                                  CloudException);
        QCOMPARE(a.controller->status().error,
                 std::optional<QString>(
                     QStringLiteral("رمز التحقق غير صحيح أو انتهت صلاحيته. اطلب رمزًا جديدًا وحاول مرة أخرى.")));
        Q_UNUSED(wrongCode);
        // The operator's signed-out preferences join the workspace.
        a.preferences->setString(QStringLiteral("appearance_theme_v6_local"), QStringLiteral("dark"));
        run(a.controller->completeLoginVerification(challenge, QStringLiteral("123456"),
                                                    QStringLiteral("correct-horse"), typed));
        QVERIFY(a.controller->connected());
        QCOMPARE(a.value(themeKey), QStringLiteral("dark"));
        QVERIFY(a.database->getEntity(QStringLiteral("preference"), themeKey));
        const auto stored = run(a.settingsStore->load());
        QVERIFY(stored.enabled);
        QVERIFY(!stored.refreshToken);
        QCOMPARE(stored.workspaceId, QStringLiteral("ws-1"));
    }

    void deviceNames()
    {
        QCOMPARE(
            SyncController::deviceName(QStringLiteral("Device"), QStringLiteral("Device"), QStringLiteral("3f2a9c77")),
            platform::defaultDeviceName(QStringLiteral("3f2a9c")));
        QCOMPARE(SyncController::deviceName(QStringLiteral("  PC-1 "), QStringLiteral("X"), QStringLiteral("3f2a9c77")),
                 QStringLiteral("PC-1"));
    }
};

QTEST_GUILESS_MAIN(TestSyncController)
#include "tst_sync_controller.moc"
