// The diagnostics screen's steps without widgets, against a fake backend: the
// step that fails and what the operator reads, the clear's question answered
// "no", and a screen that goes while a step runs.
#include "features/diagnostics/diagnostics_workflow.h"

#include "support/fake_diagnostics_backend.h"
#include "support/test_support.h"

#include <QtTest>

using namespace corvane;
using corvane::test::run;

namespace {

// The bool is a by-value parameter, so the coroutine frame keeps its own copy and the reply stays
// valid after the lambda that called this has returned.
QCoro::Task<bool> answer(bool yes)
{
    co_return yes;
}

// Maps a flow's name to the workflow call it stands for; a name that is not matched runs the
// events export. It is a plain function, not a coroutine: it hands back the workflow's own task
// and keeps no frame holding the two references, which matters when the workflow is destroyed
// midway.
QCoro::Task<WorkflowOutcome> start(DiagnosticsWorkflow &workflow, const QString &flow)
{
    if (flow == QLatin1String("test"))
        return workflow.testConnection();
    if (flow == QLatin1String("clear"))
        return workflow.clear([] { return answer(true); });
    if (flow == QLatin1String("report"))
        return workflow.exportReport({{"appVersion", "1"}});
    return workflow.exportEvents();
}

} // namespace

class TestDiagnosticsWorkflow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The flow and whether its step fails → how it ends, the text, and what the log recorded.
    void flows_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text"); // the text's start
        QTest::addColumn<QStringList>("recorded");
        const int done = int(WorkflowOutcome::Kind::done);
        const int failed = int(WorkflowOutcome::Kind::failed);
        // The expected text stops before the measured time, which differs from run to run. The
        // recorded value joins the log code and the router id with "@".
        QTest::newRow("test") << "test" << false << done << "نجح الاتصال خلال " << QStringList{"DIAG-CONNECTION-OK@r1"};
        QTest::newRow("test fails") << "test" << true << failed << "فشل اختبار الاتصال: لا يوجد اتصال نشط."
                                    << QStringList{"DIAG-CONNECTION-FAILED@r1"};
        QTest::newRow("clear") << "clear" << false << done << "" << QStringList();
        // Here the failure's message stands alone, while the other three flows put their own words
        // and a colon before it.
        QTest::newRow("clear fails") << "clear" << true << failed << "لا يوجد اتصال نشط." << QStringList();
        QTest::newRow("report") << "report" << false << done << "تم حفظ تقرير التشخيص في:\n" << QStringList();
        QTest::newRow("report fails") << "report" << true << failed << "تعذر تصدير تقرير التشخيص: لا يوجد اتصال نشط."
                                      << QStringList();
        QTest::newRow("events") << "events" << false << done << "تم حفظ سجل الأحداث في:\n" << QStringList();
        QTest::newRow("events fails") << "events" << true << failed << "تعذر تصدير سجل الأحداث: لا يوجد اتصال نشط."
                                      << QStringList();
    }
    void flows()
    {
        QFETCH(QString, flow);
        QFETCH(bool, fails);
        QFETCH(QString, text);
        auto backend = std::make_shared<test::FakeDiagnosticsBackend>();
        // The fake's steps go by the same names as the flows, so one string picks the call, the
        // step that fails and the expected entry in calls.
        if (fails)
            backend->failingStep = flow;
        DiagnosticsWorkflow workflow(backend);
        const WorkflowOutcome outcome = run(start(workflow, flow));
        QTEST(int(outcome.kind), "kind");
        // Only the first text.size() characters are compared; an elapsed time or a file path may
        // follow them.
        QCOMPARE(outcome.text.left(text.size()), text);
        QCOMPARE(outcome.failure.has_value(), fails);
        // One call whether or not the step fails: a failed step is not tried again. What a test
        // logs shows up in recorded, not here.
        QCOMPARE(backend->calls, QStringList{flow});
        QTEST(backend->recorded, "recorded");
        // The testing flag has to be down after a failure too, or the screen would go on showing a
        // test in progress.
        QVERIFY(!workflow.testing());
    }

    void clearAnsweredNo()
    {
        auto backend = std::make_shared<test::FakeDiagnosticsBackend>();
        DiagnosticsWorkflow workflow(backend);
        // The question comes before the step, so a "no" ends the flow as cancelled with the
        // backend never called.
        QVERIFY(run(workflow.clear([] { return answer(false); })).isCancelled());
        QVERIFY(backend->calls.isEmpty());
    }

    void loadGivesTheEntries()
    {
        auto backend = std::make_shared<test::FakeDiagnosticsBackend>();
        DiagnosticsWorkflow workflow(backend);
        const WorkflowResult<QList<DiagnosticEntry>> loaded = run(workflow.loadRecent(500));
        QVERIFY(loaded.isDone());
        QCOMPARE(loaded.value.size(), 1);
        // The limit reaches the backend unchanged.
        QCOMPARE(backend->calls, QStringList{"load:500"});
    }

    // The screen goes while a step runs: the flow ends as cancelled, nothing
    // of the workflow is touched after it, and a test is recorded all the same.
    void theScreenGoesMidway_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QStringList>("recorded");
        QTest::newRow("test") << "test" << QStringList{"DIAG-CONNECTION-OK@r1"};
        QTest::newRow("clear") << "clear" << QStringList();
        QTest::newRow("report") << "report" << QStringList();
    }
    void theScreenGoesMidway()
    {
        QFETCH(QString, flow);
        auto backend = std::make_shared<test::FakeDiagnosticsBackend>();
        auto workflow = std::make_unique<DiagnosticsWorkflow>(backend);
        // Destroys the workflow from inside the running step. The test's own shared pointer keeps
        // the backend alive for the checks below.
        backend->during = [&](const QString &) { workflow.reset(); };
        const WorkflowOutcome outcome = run(start(*workflow, flow));
        QVERIFY(!workflow);
        // No step was set to fail, so the cancelled outcome comes from the workflow's going alone.
        QVERIFY(outcome.isCancelled());
        QCOMPARE(backend->calls, QStringList{flow});
        QTEST(backend->recorded, "recorded");
    }
};

// Needs only a core application: the flows use tasks and a fake backend, no widgets.
QTEST_GUILESS_MAIN(TestDiagnosticsWorkflow)
#include "tst_diagnostics_workflow.moc"
