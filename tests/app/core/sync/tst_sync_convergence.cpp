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
#include "support/sync_installation.h"
#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace corvane;
using corvane::test::run;

namespace {

const QString email = QStringLiteral("owner@corvane.test");
const QString password = QStringLiteral("correct horse battery");

} // namespace

class TestSyncConvergence : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<test::CloudFixture> m_fixture;
    std::shared_ptr<test::ManualTime> m_time;
    std::unique_ptr<test::SyncInstallation> m_a;
    std::unique_ptr<test::SyncInstallation> m_b;
    QString m_workspace;

    // Moves the debounce timers on while the real sockets deliver, until
    // `done` holds or a minute of real time has passed (a bound in real time,
    // not in rounds: under load each round delivers less).
    bool runUntil(const std::function<bool()> &done)
    {
        const auto settled = [&] {
            return done() && !m_a->controller->syncRunning() && !m_b->controller->syncRunning();
        };
        for (QDeadlineTimer deadline(60000); !deadline.hasExpired();) {
            if (settled())
                return true;
            m_time->advance(100);
            // The simulated time runs five times as fast as the sockets' own.
            if (QTest::qWaitFor(settled, 20))
                return true;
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
        m_a = std::make_unique<test::SyncInstallation>(m_dir.path() + QStringLiteral("/a"), *m_fixture, email, m_time,
                                                       m_time);
        m_b = std::make_unique<test::SyncInstallation>(m_dir.path() + QStringLiteral("/b"), *m_fixture, email, m_time,
                                                       m_time);
        m_a->signIn(*m_fixture, password, m_workspace);
        m_b->signIn(*m_fixture, password, m_workspace);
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
