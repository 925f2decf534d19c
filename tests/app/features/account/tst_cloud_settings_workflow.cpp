// The cloud settings page's workflow without widgets, against a scripted
// backend: a save over the settings in force, a failed save that keeps them,
// and the page closing midway.
#include "features/account/cloud_settings_workflow.h"

#include "support/fake_cloud_settings_backend.h"
#include "support/test_support.h"

#include <QtTest>

using namespace corvane;
using corvane::test::run;

class TestCloudSettingsWorkflow : public QObject
{
    Q_OBJECT

    std::shared_ptr<test::FakeCloudSettingsBackend> m_backend;
    std::unique_ptr<CloudSettingsWorkflow> m_workflow;

    static SupabaseSyncSettings::Changes weekly()
    {
        SupabaseSyncSettings::Changes changes;
        changes.syncPdfHistory = false;
        changes.autoCloudBackup = true;
        changes.autoBackupEveryHours = 168;
        return changes;
    }

private Q_SLOTS:
    void init()
    {
        m_backend = std::make_shared<test::FakeCloudSettingsBackend>();
        m_backend->stored.workspaceName = QStringLiteral("الشبكة");
        m_workflow = std::make_unique<CloudSettingsWorkflow>(m_backend);
    }

    // What the page changes goes over the settings in force; a failed save
    // keeps them and says so.
    void saves_data()
    {
        QTest::addColumn<bool>("failing");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("interval");
        QTest::newRow("saved") << false << int(WorkflowOutcome::Kind::done)
                               << QStringLiteral("تم حفظ إعدادات المزامنة.") << 168;
        QTest::newRow("not saved") << true << int(WorkflowOutcome::Kind::failed)
                                   << QStringLiteral(
                                          "تعذر حفظ إعدادات المزامنة على هذا الجهاز. بقيت الإعدادات السابقة.")
                                   << 24;
    }
    void saves()
    {
        QFETCH(bool, failing);
        if (failing)
            m_backend->failingStep = QStringLiteral("update");
        const auto outcome = run(m_workflow->save(weekly()));
        QTEST(int(outcome.kind), "kind");
        QTEST(outcome.text, "text");
        QTEST(m_backend->stored.autoBackupEveryHours, "interval");
        QCOMPARE(m_backend->stored.workspaceName, QStringLiteral("الشبكة"));
    }

    // The page closes while the save runs: the save ends in the sync, and
    // the flow returns cancelled.
    void thePageClosingMidwayEndsQuietly()
    {
        m_backend->during = [&](const QString &) { m_workflow.reset(); };
        const auto outcome = run(m_workflow->save(weekly()));
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::cancelled);
        QCOMPARE(m_backend->calls, QStringList{QStringLiteral("update")});
    }

    void aSyncIsStartedFromThePage()
    {
        run(m_workflow->syncNow());
        QCOMPARE(m_backend->calls, QStringList{QStringLiteral("sync:settings")});
    }
};

QTEST_GUILESS_MAIN(TestCloudSettingsWorkflow)
#include "tst_cloud_settings_workflow.moc"
