// The router's tool commands without widgets, against a fake backend: each
// command and its failure, and a sheet that goes while the router takes one.
#include "features/tools/router_tool_workflow.h"

#include "support/fake_router_tool_backend.h"
#include "support/test_support.h"

#include <QtTest>

using namespace corvane;
using corvane::test::run;

namespace {

QCoro::Task<WorkflowOutcome> start(RouterToolWorkflow &workflow, const QString &tool)
{
    if (tool == QLatin1String("vouchers"))
        return workflow.generateVouchers(QStringLiteral("u1"), QStringLiteral("default"));
    if (tool == QLatin1String("backup"))
        return workflow.saveDatabase(QStringLiteral("um-copy"), true);
    return workflow.generateReport(QStringLiteral("default"), QStringLiteral("user,uptime"));
}

} // namespace

class TestRouterToolWorkflow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The command and whether it fails → how it ends and what the router was sent.
    void commands_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("call");
        for (const bool fails : {false, true}) {
            const char *suffix = fails ? " fails" : "";
            QTest::addRow("vouchers%s", suffix) << "vouchers" << fails << "vouchers:u1/default";
            QTest::addRow("backup%s", suffix) << "backup" << fails << "backup:um-copy/overwrite";
            QTest::addRow("report%s", suffix) << "report" << fails << "report:default/user,uptime";
        }
    }
    void commands()
    {
        QFETCH(QString, tool);
        QFETCH(bool, fails);
        QFETCH(QString, call);
        auto backend = std::make_shared<test::FakeRouterToolBackend>();
        if (fails)
            backend->failingStep = call;
        RouterToolWorkflow workflow(backend);
        QList<bool> busy;
        connect(&workflow, &RouterToolWorkflow::changed, this, [&] { busy.append(workflow.busy()); });
        const WorkflowOutcome outcome = run(start(workflow, tool));
        QCOMPARE(outcome.kind, fails ? WorkflowOutcome::Kind::failed : WorkflowOutcome::Kind::done);
        QCOMPARE(outcome.text, fails ? QStringLiteral("لم يتم العثور على المستخدم المحدد.") : QString());
        QCOMPARE(backend->calls, QStringList{call});
        QCOMPARE(busy, (QList<bool>{true, false}));
    }

    // The sheet goes while the router takes the command: the command was
    // sent, the run ends as cancelled and nothing of the workflow is touched.
    void theSheetGoesMidway()
    {
        auto backend = std::make_shared<test::FakeRouterToolBackend>();
        auto workflow = std::make_unique<RouterToolWorkflow>(backend);
        int changes = 0;
        connect(workflow.get(), &RouterToolWorkflow::changed, this, [&] { ++changes; });
        backend->during = [&](const QString &) { workflow.reset(); };
        const WorkflowOutcome outcome = run(start(*workflow, QStringLiteral("backup")));
        QVERIFY(!workflow);
        QVERIFY(outcome.isCancelled());
        QCOMPARE(backend->calls, QStringList{"backup:um-copy/overwrite"});
        QCOMPARE(changes, 1);
    }
};

QTEST_GUILESS_MAIN(TestRouterToolWorkflow)
#include "tst_router_tool_workflow.moc"
