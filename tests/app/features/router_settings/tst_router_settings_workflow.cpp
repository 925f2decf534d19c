// Reading and writing a settings menu of the router without widgets, against
// a fake backend: the step that fails, one write at a time, and a screen
// that goes while the router answers.
#include "features/router_settings/router_settings_workflow.h"

#include "support/fake_router_settings_backend.h"
#include "support/test_support.h"

#include <QtTest>

using namespace corvane;
using corvane::test::run;

class TestRouterSettingsWorkflow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The step and whether it fails → how it ends, what the router was asked
    // and the busy flag it showed meanwhile.
    void steps_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("call");
        const int done = int(WorkflowOutcome::Kind::done);
        const int failed = int(WorkflowOutcome::Kind::failed);
        QTest::newRow("read") << false << false << done << "read:/user-manager";
        QTest::newRow("read fails") << false << true << failed << "read:/user-manager";
        QTest::newRow("write") << true << false << done << "write:/user-manager/set enabled,use-profiles";
        QTest::newRow("write fails") << true << true << failed << "write:/user-manager/set enabled,use-profiles";
    }
    void steps()
    {
        QFETCH(bool, write);
        QFETCH(bool, fails);
        QFETCH(QString, call);
        auto backend = std::make_shared<test::FakeRouterSettingsBackend>();
        backend->row = {{"enabled", "true"}};
        if (fails)
            backend->failingStep = call;
        RouterSettingsWorkflow workflow(backend);
        QList<bool> busy;
        connect(&workflow, &RouterSettingsWorkflow::changed, this,
                [&] { busy.append(write ? workflow.saving() : workflow.loading()); });
        WorkflowOutcome outcome;
        if (write) {
            outcome =
                run(workflow.write(QStringLiteral("/user-manager/set"), {{"enabled", "no"}, {"use-profiles", "yes"}}));
        } else {
            const WorkflowResult<QVariantMap> read = run(workflow.read(QStringLiteral("/user-manager")));
            QCOMPARE(read.value, fails ? QVariantMap() : backend->row);
            outcome = read;
        }
        QTEST(int(outcome.kind), "kind");
        QCOMPARE(backend->calls, QStringList{call});
        QCOMPARE(busy, (QList<bool>{true, false}));
        QCOMPARE(outcome.text, fails ? QStringLiteral("لا يوجد اتصال نشط.") : QString());
        QCOMPARE(outcome.failure.has_value(), fails);
    }

    // A second save while the first one writes is turned away unsent.
    void oneWriteAtATime()
    {
        auto backend = std::make_shared<test::FakeRouterSettingsBackend>();
        RouterSettingsWorkflow workflow(backend);
        std::optional<WorkflowOutcome> second;
        backend->during = [&](const QString &) {
            if (!second)
                second = run(workflow.write(QStringLiteral("/user-manager/set"), {}));
        };
        QVERIFY(run(workflow.write(QStringLiteral("/user-manager/database/set"), {{"db-path", "disk1"}})).isDone());
        QVERIFY(second && second->kind == WorkflowOutcome::Kind::refused);
        QCOMPARE(backend->calls, QStringList{"write:/user-manager/database/set db-path"});
        QVERIFY(!workflow.saving());
    }

    // The screen goes while the router answers: the step ends as cancelled
    // and nothing of the workflow is touched after it.
    void theScreenGoesMidway_data()
    {
        QTest::addColumn<bool>("write");
        QTest::newRow("reading") << false;
        QTest::newRow("writing") << true;
    }
    void theScreenGoesMidway()
    {
        QFETCH(bool, write);
        auto backend = std::make_shared<test::FakeRouterSettingsBackend>();
        auto workflow = std::make_unique<RouterSettingsWorkflow>(backend);
        int changes = 0;
        connect(workflow.get(), &RouterSettingsWorkflow::changed, this, [&] { ++changes; });
        backend->during = [&](const QString &) { workflow.reset(); };
        const WorkflowOutcome outcome = write ? run(workflow->write(QStringLiteral("/user-manager/set"), {}))
                                              : WorkflowOutcome(run(workflow->read(QStringLiteral("/user-manager"))));
        QVERIFY(!workflow);
        QVERIFY(outcome.isCancelled());
        QCOMPARE(changes, 1);
        QCOMPARE(backend->calls.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestRouterSettingsWorkflow)
#include "tst_router_settings_workflow.moc"
