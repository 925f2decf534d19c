// Signing out without widgets, against a fake backend: the steps in order,
// the step that fails, and a sign-out that outlives the screen that asked.
#include "features/account/sign_out_workflow.h"

#include "support/fake_sign_out_backend.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace corvane;
using corvane::test::run;

class TestSignOutWorkflow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The step that fails → how the sign-out ends and the steps that ran.
    void steps_data()
    {
        QTest::addColumn<QStringList>("deleted");
        QTest::addColumn<QString>("failingStep");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("calls");
        const int done = int(WorkflowOutcome::Kind::done);
        const int failed = int(WorkflowOutcome::Kind::failed);
        QTest::newRow("plain") << QStringList() << "" << done << QStringList{"router", "account"};
        QTest::newRow("after a deletion")
            << QStringList{"w1", "w2"} << "" << done << QStringList{"router", "account", "purge:w1,w2"};
        QTest::newRow("the router fails") << QStringList() << "router" << failed << QStringList{"router"};
        QTest::newRow("the account fails")
            << QStringList{"w1"} << "account" << failed << QStringList{"router", "account"};
        QTest::newRow("the purge fails") << QStringList{"w1"} << "purge:w1" << failed
                                         << QStringList{"router", "account", "purge:w1"};
    }
    void steps()
    {
        QFETCH(QStringList, deleted);
        auto backend = std::make_shared<test::FakeSignOutBackend>();
        QFETCH(QString, failingStep);
        backend->failingStep = failingStep;
        SignOutWorkflow workflow(backend);
        QList<bool> busy;
        connect(&workflow, &SignOutWorkflow::changed, this, [&] { busy.append(workflow.busy()); });
        const WorkflowOutcome outcome = run(workflow.signOut(deleted));
        QTEST(int(outcome.kind), "kind");
        QTEST(backend->calls, "calls");
        QCOMPARE(busy, (QList<bool>{true, false}));
        if (outcome.isFailure()) {
            QCOMPARE(outcome.text, QStringLiteral("تعذر الاتصال بالخادم."));
            QVERIFY(outcome.failure);
        }
    }

    // Signing out replaces the screens: the workflow goes with its screen
    // midway, and the sign-out still runs to its end.
    void theSignOutOutlivesItsScreen()
    {
        auto backend = std::make_shared<test::FakeSignOutBackend>();
        auto workflow = std::make_unique<SignOutWorkflow>(backend);
        backend->during = [&](const QString &step) {
            if (step == QLatin1String("router"))
                workflow.reset();
        };
        const WorkflowOutcome outcome = run(workflow->signOut({QStringLiteral("w1")}));
        QVERIFY(!workflow);
        QVERIFY(outcome.isDone());
        QCOMPARE(backend->calls, (QStringList{"router", "account", "purge:w1"}));
    }
};

QTEST_GUILESS_MAIN(TestSignOutWorkflow)
#include "tst_sign_out_workflow.moc"
