// Two installations of the application signed into one workspace of the
// simulated cloud, each with its own data folder, over real sockets: the real
// cloud service, login security and sync controller on both.
#include "core/auth/router_credential_vault.h"
#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/sync/legacy_data_bridge.h"
#include "core/sync/login_security_service.h"
#include "core/sync/sync_controller.h"
#include "core/sync/sync_settings_store.h"
#include "main/app_composition.h"
#include "platform/app_directories.h"
#include "platform/preferences_store.h"
#include "platform/secure_key_value_store.h"
#include "support/cloud_fixture.h"
#include "support/manual_time.h"
#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace corvane;
using corvane::test::run;

namespace {

const QString email = QStringLiteral("owner@corvane.test");
const QString password = QStringLiteral("correct horse battery");

struct Installation
{
    Installation(const QString &root, test::CloudFixture &fixture, std::shared_ptr<test::ManualTime> time)
        : preferences(std::make_shared<platform::PreferencesStore>(root + QStringLiteral("/prefs.json")))
        , secureStore(std::make_shared<platform::MemorySecureStore>())
        , database(LocalAppDatabase::openNow(root + QStringLiteral("/db.sqlite3"), time))
        , events(std::make_shared<AppDataEvents>())
        , service(fixture.service())
    {
        auto directories = std::make_shared<platform::RootedAppDirectories>(root);
        SyncController::Dependencies deps;
        deps.bridge = std::make_shared<LegacyDataBridge>(preferences, directories);
        deps.service = service;
        deps.vault = std::make_shared<RouterCredentialVault>(secureStore);
        auto db = database;
        deps.database = [db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> {
            co_return std::shared_ptr<LocalAppDatabase>(db);
        };
        deps.events = events;
        deps.settingsStore = std::make_shared<SyncSettingsStore>(secureStore);
        deps.loginSecurity = std::make_shared<LoginSecurityService>(fixture.factory());
        deps.secureStore = secureStore;
        deps.preferences = preferences;
        deps.directories = directories;
        deps.clock = time;
        deps.timers = time;
        deps.defaultUrl = fixture.settingsFor(email).url;
        deps.defaultPublishableKey = fixture.settingsFor(email).publishableKey;
        controller = std::make_unique<SyncController>(deps);
        run(controller->whenInitialized());
    }

    // Password, then the e-mailed code read from the simulated cloud.
    void signIn(test::CloudFixture &fixture, const QString &workspaceId)
    {
        auto settings = fixture.settingsFor(email);
        settings.workspaceId = workspaceId;
        const QString challenge = run(controller->beginLoginVerification(password, settings));
        const QString code = fixture.cloud.lastCode(email);
        QVERIFY(!code.isEmpty());
        run(controller->completeLoginVerification(challenge, code, password, settings));
        QVERIFY(controller->connected());
    }

    void edit(const QString &key, const QString &value)
    {
        preferences->setString(key, value);
        events->notifyLocalChanged();
    }
    QString value(const QString &key) const { return preferences->getString(key).value_or(QString()); }

    std::shared_ptr<platform::PreferencesStore> preferences;
    std::shared_ptr<platform::MemorySecureStore> secureStore;
    std::shared_ptr<LocalAppDatabase> database;
    std::shared_ptr<AppDataEvents> events;
    std::shared_ptr<SupabaseSyncService> service;
    std::unique_ptr<SyncController> controller;
};

} // namespace

class TestSyncConvergence : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<test::CloudFixture> m_fixture;
    std::shared_ptr<test::ManualTime> m_time;
    std::unique_ptr<Installation> m_a;
    std::unique_ptr<Installation> m_b;
    QString m_workspace;

    // Moves the debounce timers on while the real sockets deliver, until
    // `done` holds or a minute of real time has passed (a bound in real time,
    // not in rounds: under load each round delivers less).
    bool runUntil(const std::function<bool()> &done)
    {
        for (QDeadlineTimer deadline(60000); !deadline.hasExpired();) {
            if (done() && !m_a->controller->syncRunning() && !m_b->controller->syncRunning())
                return true;
            m_time->advance(100);
            QTest::qWait(20);
        }
        return done();
    }

    QString key(const QString &name) const { return name + QStringLiteral("_") + m_workspace; }

private Q_SLOTS:
    // The features' preference keys, as the application registers them.
    void initTestCase() { registerFeatures(); }

    void init()
    {
        m_fixture = std::make_unique<test::CloudFixture>();
        m_fixture->seedUser(email, password, &m_workspace);
        m_time = std::make_shared<test::ManualTime>();
        m_a = std::make_unique<Installation>(m_dir.path() + QStringLiteral("/a"), *m_fixture, m_time);
        m_b = std::make_unique<Installation>(m_dir.path() + QStringLiteral("/b"), *m_fixture, m_time);
        m_a->signIn(*m_fixture, m_workspace);
        m_b->signIn(*m_fixture, m_workspace);
        QVERIFY(runUntil([] { return true; }));
    }

    void cleanup()
    {
        m_a.reset();
        m_b.reset();
        m_fixture.reset();
    }

    void anEditReachesTheOtherDevice()
    {
        const auto theme = key(QStringLiteral("appearance_theme_v6"));
        m_a->edit(theme, QStringLiteral("dark"));
        QVERIFY(runUntil([&] { return m_b->value(theme) == QStringLiteral("dark"); }));

        // And back the other way.
        const auto accent = key(QStringLiteral("appearance_accent_v6"));
        m_b->edit(accent, QStringLiteral("teal"));
        QVERIFY(runUntil([&] { return m_a->value(accent) == QStringLiteral("teal"); }));
        QCOMPARE(m_a->value(theme), QStringLiteral("dark"));
    }

    void concurrentEditsSettleOnTheNewer()
    {
        const auto theme = key(QStringLiteral("appearance_theme_v6"));
        // Neither has seen the other's edit when it captures its own; the
        // later capture wins on both sides.
        m_a->edit(theme, QStringLiteral("from-a"));
        m_time->advance(300);
        m_b->edit(theme, QStringLiteral("from-b"));
        // A's debounce ends first. Its cycle (which stamps its edit) runs to
        // its end with the clock standing still, so B's later stamp cannot
        // depend on how fast the sockets are.
        m_time->advance(400);
        QVERIFY(m_a->controller->syncRunning());
        QVERIFY(!m_b->controller->syncRunning());
        QVERIFY(QTest::qWaitFor([&] { return !m_a->controller->syncRunning(); }, 30000));
        QVERIFY(runUntil([&] {
            return m_a->value(theme) == QStringLiteral("from-b") && m_b->value(theme) == QStringLiteral("from-b");
        }));
        run(m_a->controller->syncNow());
        run(m_b->controller->syncNow());
        QCOMPARE(m_a->value(theme), QStringLiteral("from-b"));
        QCOMPARE(m_b->value(theme), QStringLiteral("from-b"));
        QCOMPARE(m_a->database->pendingCount(), 0);
        QCOMPARE(m_b->database->pendingCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSyncConvergence)
#include "tst_sync_convergence.moc"
