// Two installations signed into one workspace of the simulated cloud, over
// real sockets: while the cloud is taken down and brought back, what waited
// reaches the other device as soon as the connection returns, and neither
// device claims a connection it does not have; a replace made on one device
// reaches the other, which says so.
#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/sync/cloud_client.h"
#include "core/sync/legacy_data_bridge.h"
#include "core/sync/sync_controller.h"
#include "main/app_composition.h"
#include "platform/preferences_store.h"
#include "support/cloud_fixture.h"
#include "support/manual_time.h"
#include "support/sync_installation.h"
#include "support/two_installations.h"
#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace corvane;
using corvane::test::run;

namespace {

const QString ownerEmail = QStringLiteral("owner@corvane.test");
const QString password = QStringLiteral("correct horse battery");

// One installation of the sync tests, with what this test reads of it.
struct Installation : test::SyncInstallation
{
    Installation(const QString &root, test::CloudFixture &fixture, const std::shared_ptr<test::ManualTime> &time)
        : SyncInstallation(root, fixture, ownerEmail, time, time)
    {}

    void signIn(test::CloudFixture &fixture, const QString &workspaceId)
    {
        SyncInstallation::signIn(fixture, password, workspaceId);
    }
    int audits(const QString &action, const QString &reason) const
    {
        int count = 0;
        for (const auto &event : database->loadAuditEvents())
            if (event.value(QStringLiteral("action")).toString() == action &&
                event.value(QStringLiteral("entityId")).toString() == reason)
                ++count;
        return count;
    }
    const SyncStatus &status() const { return controller->status(); }
};

} // namespace

class TestSyncReconnect : public QObject, test::TwoInstallations<Installation>
{
    Q_OBJECT

    // What happens here must not need a timer that ends later than a minute
    // of simulated time.
    bool runUntil(const std::function<bool()> &done, qint64 step = 100, qint64 limitMs = 60000)
    {
        return TwoInstallations::runUntil(done, step, limitMs);
    }

private Q_SLOTS:
    void initTestCase() { registerFeatures(); }

    void init()
    {
        startTwo(ownerEmail, password);
        QVERIFY(runUntil([] { return true; }));
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture->cloud.realtimeSubscriptionCount(), 2, 30000);
    }

    void cleanup() { stopTwo(); }

    void editsMadeWhileTheCloudIsDownArriveWhenItComesBack()
    {
        const QString url = m_fixture->cloud.url();
        m_fixture->cloud.stop();
        // Both hear the connection go before any cycle runs.
        QVERIFY(runUntil([&] { return m_a->status().cloudUnreachable && m_b->status().cloudUnreachable; }, 0));
        QVERIFY(m_a->status().phase != SyncPhase::failed);

        const auto theme = key(QStringLiteral("appearance_theme_v6"));
        const auto accent = key(QStringLiteral("appearance_accent_v6"));
        // Two changes of the operator, a moment apart.
        m_a->edit(theme, QStringLiteral("dark"));
        QVERIFY(runUntil([&] { return m_a->database->pendingCount() == 1; }, 100, 0));
        m_time->advance(LocalAppDatabase::oneChangeMs + 50);
        m_a->edit(accent, QStringLiteral("teal"));
        QVERIFY(runUntil([&] { return m_a->status().phase == SyncPhase::failed; }, 100, 700));
        QVERIFY(m_a->status().cloudUnreachable);
        QVERIFY(m_a->status().error);
        // (The first change went at once and failed; the second is counted
        // once it is stamped.)
        QTRY_COMPARE_WITH_TIMEOUT(m_a->status().pendingChanges, 2, 30000);
        QCOMPARE(m_a->controller->retryWaitMs(), std::optional<int>(5000));

        // Back on the same address. The channels join again by themselves and
        // that syncs, long before the first retry is due.
        QVERIFY(m_fixture->cloud.start());
        QCOMPARE(m_fixture->cloud.url(), url);
        // The simulated clock stands still while the sockets come back: the
        // retry's wait cannot be what brings the edits across.
        QVERIFY(runUntil([&] { return m_a->audits(QStringLiteral("sync_complete"), QStringLiteral("reconnect")) == 1; },
                         0));
        // B takes them with its next cycle (its own reconnect, or the notice of A's push).
        QVERIFY(runUntil(
            [&] { return m_b->value(theme) == QStringLiteral("dark") && m_b->value(accent) == QStringLiteral("teal"); },
            100, 2000));
        QCOMPARE(m_a->audits(QStringLiteral("sync_complete"), QStringLiteral("retry")), 0);
        for (Installation *device : {m_a.get(), m_b.get()}) {
            QCOMPARE(device->status().phase, SyncPhase::complete);
            QVERIFY(!device->status().error);
            QVERIFY(!device->status().cloudUnreachable);
            QCOMPARE(device->status().pendingChanges, 0);
            QVERIFY(!device->controller->retryWaitMs());
        }
    }

    // However long the network was away, the sync follows within seconds of
    // its return, which the system reports as a change of network; a cloud
    // that comes back by itself is found at the clients' next try, at most
    // about half a minute apart in a long outage (their own, unshortened
    // waits).
    void syncFollowsTheNetworkBackAfterLongOutages_data()
    {
        QTest::addColumn<qint64>("awayMs");
        QTest::addColumn<bool>("networkChange");
        QTest::addColumn<qint64>("withinMs");
        QTest::newRow("45 s, the network back") << qint64(45000) << true << qint64(3000);
        QTest::newRow("2.5 min, the network back") << qint64(150000) << true << qint64(3000);
        QTest::newRow("2.5 min, the cloud back") << qint64(150000) << false << qint64(40000);
    }
    void syncFollowsTheNetworkBackAfterLongOutages()
    {
        QFETCH(qint64, awayMs);
        QFETCH(bool, networkChange);
        QFETCH(qint64, withinMs);
        stopTwo();
        startTwo(ownerEmail, password, [](test::CloudFixture &fixture, const std::shared_ptr<test::ManualTime> &time) {
            fixture.options = CloudClient::Options();
            fixture.options.timers = time;
        });
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture->cloud.realtimeSubscriptionCount(), 2, 30000);
        QVERIFY(runUntil([&] { return !m_a->controller->syncRunning() && !m_b->controller->syncRunning(); }));

        m_fixture->cloud.stop();
        QVERIFY(runUntil([&] { return m_a->status().cloudUnreachable && m_b->status().cloudUnreachable; }, 0));
        const auto theme = key(QStringLiteral("appearance_theme_v6"));
        m_a->edit(theme, QStringLiteral("dark"));
        // The outage: every try (the realtime service's, the cycles' retries) fails.
        for (qint64 moved = 0; moved < awayMs; moved += 250) {
            m_time->advance(250);
            QTest::qWait(5);
        }
        QVERIFY(m_a->status().cloudUnreachable);

        QVERIFY(m_fixture->cloud.start());
        if (networkChange) {
            for (Installation *device : {m_a.get(), m_b.get()})
                device->service->clientOrNull()->networkChanged();
        }
        // Within that much of the program's own waits (the realtime retry,
        // the notice's debounce): the clock stands while a cycle works, so a
        // slow build's work is not counted as waiting.
        qint64 waited = 0;
        for (QDeadlineTimer deadline(60000); m_b->value(theme) != QStringLiteral("dark") && !deadline.hasExpired();) {
            if (waited < withinMs && !m_a->controller->syncRunning() && !m_b->controller->syncRunning()) {
                m_time->advance(100);
                waited += 100;
            }
            QTest::qWait(20);
        }
        QCOMPARE(m_b->value(theme), QStringLiteral("dark"));
        QCOMPARE(m_a->database->pendingCount(), 0);
    }

    // An edit made while a cycle waits on the cloud is stamped with the time
    // it was made at, not when a debounce or a cycle got to it (an older edit
    // must not win over a newer one from another device because this device
    // was slow), and the cycle after the waiting one takes it across.
    void anEditDuringACycleKeepsItsTimeAndFollows()
    {
        const auto theme = key(QStringLiteral("appearance_theme_v6"));
        const auto accent = key(QStringLiteral("appearance_accent_v6"));
        // Something in the cloud, so that the stalled answer has more to
        // come than its first bytes.
        const auto language = key(QStringLiteral("appearance_language_v6"));
        m_b->edit(language, QStringLiteral("en"));
        QVERIFY(runUntil([&] { return m_a->value(language) == QStringLiteral("en"); }));
        m_fixture->cloud.injectFault(QStringLiteral("sync_records"), testbed::HttpResponse::Fault::Stall);
        m_a->edit(theme, QStringLiteral("dark"));
        m_time->advance(SyncController::localChangeDebounceMs);
        QVERIFY(m_a->controller->syncRunning());

        m_a->edit(accent, QStringLiteral("teal"));
        const Timestamp editedAt = m_time->now();
        m_time->advance(SyncController::localChangeDebounceMs);
        const auto stamped = [&] {
            const auto entity = m_a->database->getEntity(LegacyDataBridge::preferenceType, accent);
            return entity ? std::optional<Timestamp>(entity->updatedAt) : std::nullopt;
        };
        QTRY_VERIFY_WITH_TIMEOUT(stamped(), 5000);
        QCOMPARE(stamped()->millisecondsSinceEpoch(), editedAt.millisecondsSinceEpoch());
        QVERIFY(m_a->controller->syncRunning());

        // A minute on, the stalled answer ends with the connection (once the
        // request reached the cloud: before, it would stall on the cloud
        // that comes back).
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture->cloud.pendingFaults(), 0, 10000);
        m_time->advance(60000);
        m_fixture->cloud.stop();
        QVERIFY(m_fixture->cloud.start());
        QVERIFY(runUntil([&] {
            return m_b->value(theme) == QStringLiteral("dark") && m_b->value(accent) == QStringLiteral("teal") &&
                   m_a->database->pendingCount() == 0;
        }));
        QCOMPARE(stamped()->millisecondsSinceEpoch(), editedAt.millisecondsSinceEpoch());
    }

    // A replace on one device reaches the other, which says so (once): the
    // edit made after the backup is gone on both.
    void aReplaceReachesTheOtherDeviceWhichSaysSo()
    {
        const auto theme = key(QStringLiteral("appearance_theme_v6"));
        m_a->edit(theme, QStringLiteral("light"));
        QVERIFY(runUntil([&] { return m_b->value(theme) == QStringLiteral("light"); }));
        const QByteArray archive = run(m_a->controller->createLocalBackup(false)).bytes;
        m_a->edit(theme, QStringLiteral("dark"));
        QVERIFY(runUntil([&] { return m_b->value(theme) == QStringLiteral("dark"); }));

        BackupRestorePreview asked;
        const auto result = run(
            m_a->controller->restoreLocalBackup(archive, true, [&](BackupRestorePreview preview) -> QCoro::Task<bool> {
                asked = preview;
                co_return true;
            }));
        QVERIFY(result);
        QVERIFY(asked.replace);
        // A plain setting is counted under the settings.
        QCOMPARE(asked.reverted, (QMap<QString, int>{{QStringLiteral("الإعدادات"), 1}}));
        QCOMPARE(result->changedEntities, 1);
        QCOMPARE(m_a->value(theme), QStringLiteral("light"));
        QVERIFY(runUntil([&] { return m_b->value(theme) == QStringLiteral("light"); }));
        QCOMPARE(m_b->status().notices.size(), 1);
        const QString said = m_b->status().notices.first();
        QVERIFY2(said.startsWith(QStringLiteral("استبدل الجهاز ")), qPrintable(said));
        QVERIFY(said.contains(QStringLiteral("ووصل الاستبدال إلى هذا الجهاز")));
        QCOMPARE(m_b->audits(QStringLiteral("backup_restored_elsewhere"), QStringLiteral("latest")), 1);
        // The device that replaced says nothing of the kind.
        QCOMPARE(m_a->audits(QStringLiteral("backup_restored_elsewhere"), QStringLiteral("latest")), 0);
        QVERIFY(m_a->status().notices.isEmpty());

        // The next sync of B is an ordinary one; the notice outlasts it, and
        // a restart, until the operator dismisses it.
        m_a->edit(theme, QStringLiteral("dark"));
        QVERIFY(runUntil([&] { return m_b->value(theme) == QStringLiteral("dark"); }));
        QCOMPARE(m_b->status().message, std::optional<QString>(QStringLiteral("تمت مزامنة هذا الجهاز مع السحابة.")));
        QCOMPARE(m_b->status().notices, QStringList{said});
        QCOMPARE(m_b->audits(QStringLiteral("backup_restored_elsewhere"), QStringLiteral("latest")), 1);
        const auto stored = [&] {
            return m_b->database->getWorkspaceMeta(SyncAccountState::metaNotices).value_or(QString());
        };
        QVERIFY2(stored().contains(said), qPrintable(stored()));
        run(m_b->controller->dismissNotices());
        QVERIFY(m_b->status().notices.isEmpty());
        QVERIFY(!stored().contains(said));
    }
};

QTEST_GUILESS_MAIN(TestSyncReconnect)
#include "tst_sync_reconnect.moc"
