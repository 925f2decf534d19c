// The WhatsApp Business page's changes without its widgets, over a backend
// whose steps the cases make fail: what the operator reads, the removal's
// question answered no, and the page going away while a change is saved.
#include "features/dashboard/whatsapp_business_settings_workflow.h"

#include "support/fake_whatsapp_business_settings_backend.h"
#include "support/test_support.h"

#include <QTest>

using namespace corvane;
using test::FakeWhatsAppBusinessSettingsBackend;

namespace {

// The fixture keeps its own reference to the backend, so the recorded calls can still be read
// after a case has destroyed the workflow.
struct Fixture
{
    std::shared_ptr<FakeWhatsAppBusinessSettingsBackend> backend =
        std::make_shared<FakeWhatsAppBusinessSettingsBackend>();
    std::unique_ptr<WhatsAppBusinessSettingsWorkflow> workflow =
        std::make_unique<WhatsAppBusinessSettingsWorkflow>(backend);

    // Turns the flow name of a data row into one workflow call and waits for its outcome. A name
    // that matches no branch, such as "router", ends at the last line: router on, with its own
    // sender.
    WorkflowOutcome run(const QString &flow)
    {
        if (flow == QLatin1String("enable"))
            return test::run(workflow->setEnabled(true));
        if (flow == QLatin1String("add")) {
            // The phone id is the only field set, since it is what the backend's record shows:
            // "add:1098".
            WhatsAppBusinessSender sender;
            sender.phoneNumberId = QStringLiteral("1098");
            return test::run(workflow->addSender(sender));
        }
        // No question is passed here, so the removal goes straight to the backend.
        if (flow == QLatin1String("remove"))
            return test::run(workflow->removeSender(QStringLiteral("s1")));
        if (flow == QLatin1String("default"))
            return test::run(workflow->setDefaultSender(QStringLiteral("s1")));
        // A sender is passed although the router is switched off. The expected calls show that it
        // is not assigned.
        if (flow == QLatin1String("router off"))
            return test::run(workflow->chooseForRouter(QStringLiteral("r1"), false, QStringLiteral("s1")));
        if (flow == QLatin1String("router, default sender"))
            return test::run(workflow->chooseForRouter(QStringLiteral("r1"), true, std::nullopt));
        return test::run(workflow->chooseForRouter(QStringLiteral("r1"), true, QStringLiteral("s1")));
    }
};

} // namespace

class WhatsAppBusinessSettingsWorkflowTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each change, the step that fails and what the operator reads: a failed
    // step ends the change, and no step after it runs.
    void changesAndTheirFailures_data()
    {
        // An empty "failing" means that every step succeeds; otherwise it names the backend step
        // that fails. The failing step is itself among the expected calls, because the backend
        // records it before it fails.
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("switched on") << "enable"
                                     << "" << QStringList{"enabled:on"};
        QTest::newRow("not switched on") << "enable"
                                         << "enabled" << QStringList{"enabled:on"};
        QTest::newRow("sender added") << "add"
                                      << "" << QStringList{"add:1098"};
        QTest::newRow("sender not added") << "add"
                                          << "add" << QStringList{"add:1098"};
        QTest::newRow("sender removed") << "remove"
                                        << "" << QStringList{"remove:s1"};
        QTest::newRow("sender not removed") << "remove"
                                            << "remove" << QStringList{"remove:s1"};
        QTest::newRow("default chosen") << "default"
                                        << "" << QStringList{"default:s1"};
        QTest::newRow("default not chosen") << "default"
                                            << "default" << QStringList{"default:s1"};
        // Switching off takes one step. Switching on takes two, automatic first and then the
        // assignment, where a missing sender is recorded as "default".
        QTest::newRow("router off") << "router off"
                                    << "" << QStringList{"automatic:r1=off"};
        QTest::newRow("router on, default sender") << "router, default sender"
                                                   << "" << QStringList{"automatic:r1=on", "assign:r1=default"};
        QTest::newRow("router on, its sender") << "router"
                                               << "" << QStringList{"automatic:r1=on", "assign:r1=s1"};
        QTest::newRow("router not switched") << "router"
                                             << "automatic" << QStringList{"automatic:r1=on"};
        // The first step has already gone through when the assignment fails, and no call follows
        // to undo it.
        QTest::newRow("sender not assigned") << "router"
                                             << "assign" << QStringList{"automatic:r1=on", "assign:r1=s1"};
    }
    void changesAndTheirFailures()
    {
        QFETCH(QString, flow);
        QFETCH(QString, failing);
        Fixture f;
        f.backend->failing = failing;
        const WorkflowOutcome outcome = f.run(flow);
        // The calls are compared before the outcome, for successes and failures alike, so a step
        // too many shows in both.
        QTEST(f.backend->calls, "calls");
        if (failing.isEmpty()) {
            QVERIFY(outcome.isDone());
            return;
        }
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::failed);
        // The operator reads the workflow's prefix followed by the backend's own message, and the
        // outcome carries the failure as well.
        QCOMPARE(outcome.text,
                 WhatsAppBusinessSettingsWorkflow::failurePrefix() + QStringLiteral("database is locked"));
        QVERIFY(outcome.failure);
    }

    // The removal asks first: a no removes nothing, and so does the page
    // going away while it asks.
    void removalAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        // The kind is held as an int, and the outcome is cast to match, because QTEST compares
        // values of the same type.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("yes") << "yes" << int(WorkflowOutcome::Kind::done) << QStringList{"remove:s1"};
        QTest::newRow("no") << "no" << int(WorkflowOutcome::Kind::cancelled) << QStringList();
        QTest::newRow("page gone") << "gone" << int(WorkflowOutcome::Kind::cancelled) << QStringList();
    }
    void removalAsksFirst()
    {
        QFETCH(QString, answer);
        Fixture f;
        // The question captures the fixture and the answer by reference. Both outlive it, as run
        // returns only once the removal has ended.
        const WorkflowOutcome outcome =
            test::run(f.workflow->removeSender(QStringLiteral("s1"), [&]() -> QCoro::Task<bool> {
                if (answer == QLatin1String("gone"))
                    f.workflow.reset();
                // "gone" answers yes after destroying the workflow, so the cancelled outcome comes
                // from the page being gone and not from the answer.
                co_return answer != QLatin1String("no");
            }));
        QTEST(int(outcome.kind), "kind");
        QTEST(f.backend->calls, "calls");
    }

    // The page goes while a router's choice is saved: the change in flight
    // goes through in the settings, the next one does not start, and its
    // failure is not told to a page that is gone.
    void pageGoneMidway()
    {
        // One pass lets the step in flight succeed and the other makes it fail. Both must end as
        // cancelled with that single call recorded.
        for (const QString &failing : {QString(), QStringLiteral("automatic")}) {
            Fixture f;
            f.backend->failing = failing;
            // The backend calls this in the middle of a step, which destroys the workflow while
            // its own coroutine is waiting for the backend.
            f.backend->during = [&](const QString &) { f.workflow.reset(); };
            const WorkflowOutcome outcome = f.run(QStringLiteral("router"));
            QVERIFY2(outcome.isCancelled(), qPrintable(outcome.text));
            QCOMPARE(f.backend->calls, QStringList{QStringLiteral("automatic:r1=on")});
        }
    }
};

// The workflow is tested without widgets, so no GUI application is created.
QTEST_GUILESS_MAIN(WhatsAppBusinessSettingsWorkflowTest)
#include "tst_whatsapp_business_settings_workflow.moc"
