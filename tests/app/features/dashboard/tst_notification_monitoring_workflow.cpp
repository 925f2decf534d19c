// The notification page's flows without its widgets, over a backend whose
// steps the cases make fail: what the operator reads, and what a cancel or
// the page going away leaves.
#include "features/dashboard/notification_monitoring_workflow.h"

#include "support/fake_notification_monitoring_backend.h"
#include "support/test_support.h"

#include <QTest>

using namespace corvane;
using test::FakeNotificationMonitoringBackend;

namespace {

// The 3 has to match the count that the fake backend gives at its pending step.
const QString kSavedAndPlanned = QStringLiteral("تم الحفظ وإعادة الجدولة. الإشعارات المنتظرة: 3");

// The backend is shared by the fixture and the workflow, so its call log can still be read after
// the workflow is destroyed. It is declared first because the workflow's initialiser uses it.
struct Fixture
{
    std::shared_ptr<FakeNotificationMonitoringBackend> backend = std::make_shared<FakeNotificationMonitoringBackend>();
    std::unique_ptr<NotificationMonitoringWorkflow> workflow =
        std::make_unique<NotificationMonitoringWorkflow>(backend);
};

} // namespace

class NotificationMonitoringWorkflowTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each flow, the step that fails (or the answer the system gives) and the outcome.
    void stepsAndOutcomes_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("failing"); // a step, "no permission", "not delivered", "not ready"
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("calls");
        // Kinds are kept as int, which a test column can hold without registering the enum.
        const int done = int(WorkflowOutcome::Kind::done);
        const int failed = int(WorkflowOutcome::Kind::failed);
        const int refused = int(WorkflowOutcome::Kind::refused);
        // The error text of a failing step, which the workflow appends to its own sentence.
        const QString locked = QStringLiteral("database is locked");
        // The full template flow in order: store the texts, plan again, count what waits. A
        // failing step cuts this list after itself, because a call is logged before it fails.
        const QStringList planned{"messages:قبل", "reschedule", "pending"};
        const QStringList tested{"permission", "test"};

        QTest::newRow("settings saved") << "settings"
                                        << "" << done << "" << QStringList{"settings:on"};
        QTest::newRow("settings not stored")
            << "settings"
            << "settings" << failed << "تعذر حفظ إعدادات التنبيه: " + locked << QStringList{"settings:on"};
        // Refused before the first step: no backend call and no text.
        QTest::newRow("settings not loaded yet") << "settings"
                                                 << "not ready" << refused << "" << QStringList();
        QTest::newRow("templates saved and planned") << "templates"
                                                     << "" << done << kSavedAndPlanned << planned;
        QTest::newRow("templates not stored")
            << "templates"
            << "messages" << failed << "تعذر حفظ القوالب: " + locked << QStringList{"messages:قبل"};
        // The templates are already stored when planning fails, so the text speaks of the planning
        // and not of the saving.
        QTest::newRow("planning fails") << "templates"
                                        << "reschedule" << failed << "تعذرت إعادة جدولة الإشعارات: " + locked
                                        << QStringList{"messages:قبل", "reschedule"};
        // Shares its text with the failed planning. Only the call list, which now reaches
        // "pending", tells the two apart.
        QTest::newRow("count of waiting fails")
            << "templates"
            << "pending" << failed << "تعذرت إعادة جدولة الإشعارات: " + locked << planned;
        QTest::newRow("templates not loaded yet") << "templates"
                                                  << "not ready" << refused << "" << QStringList();
        QTest::newRow("test shown") << "test"
                                    << "" << done << "تم إرسال إشعار تجريبي." << tested;
        // A missing permission is a refusal and not a failure, and the test notification is not
        // attempted.
        QTest::newRow("test without permission")
            << "test"
            << "no permission" << refused
            << "لم يُرسل الإشعار التجريبي: إذن الإشعارات غير ممنوح أو أن خدمة الإشعارات غير متاحة على هذا الجهاز."
            << QStringList{"permission"};
        // Here the attempt is made and the system answers no. Nothing was thrown, so the text
        // carries no error detail.
        QTest::newRow("test refused by the system")
            << "test"
            << "not delivered" << failed << "لم يُرسل الإشعار التجريبي: رفضت خدمة الإشعارات في النظام عرضه." << tested;
        QTest::newRow("permission question fails")
            << "test"
            << "permission" << failed << "تعذر إرسال الإشعار التجريبي: " + locked << QStringList{"permission"};
        QTest::newRow("test fails") << "test"
                                    << "test" << failed << "تعذر إرسال الإشعار التجريبي: " + locked << tested;
    }
    void stepsAndOutcomes()
    {
        QFETCH(QString, flow);
        QFETCH(QString, failing);
        Fixture f;
        // Values such as "no permission" name an answer and not a step, so the lines below turn
        // them into flags of the backend.
        f.backend->failing = failing;
        f.backend->granted = failing != QLatin1String("no permission");
        f.backend->delivered = failing != QLatin1String("not delivered");
        f.backend->settingsThere = f.backend->templatesThere = failing != QLatin1String("not ready");
        WorkflowOutcome outcome;
        if (flow == QLatin1String("settings"))
            outcome = test::run(f.workflow->saveSettings(NotificationSettings()));
        else if (flow == QLatin1String("templates"))
            outcome = test::run(f.workflow->saveMessagesAndSchedule(QStringLiteral("قبل"), QStringLiteral("يوم")));
        else
            outcome = test::run(f.workflow->sendTest());
        QTEST(int(outcome.kind), "kind");
        QTEST(outcome.text, "text");
        QTEST(f.backend->calls, "calls");
    }

    // The page hidden while the templates are written: the write ends, the
    // planning does not start and nothing is told. A settings save in flight
    // goes through and says so.
    void cancelStopsAtTheNextStep()
    {
        Fixture f;
        // Makes the next backend step wait for release(), which leaves a moment to cancel while
        // the write is in flight.
        f.backend->holdNext = true;
        std::optional<WorkflowOutcome> templates;
        // The lambda is kept in a variable because its captures live in the closure and not in the
        // coroutine. A temporary would be gone when the coroutine resumes.
        auto saving = [&]() -> QCoro::Task<void> {
            templates = co_await f.workflow->saveMessagesAndSchedule(QStringLiteral("قبل"), QStringLiteral("يوم"));
        };
        // The coroutine runs at once up to its first suspension, so the write is already held when
        // this returns and the cancel below lands in the middle of it.
        auto task = saving();
        f.workflow->cancel();
        f.backend->release();
        // The optional is filled when the flow ends, so a value here means that the coroutine has
        // finished.
        QTRY_VERIFY(templates);
        QVERIFY(templates->isCancelled());
        // "reschedule" is absent: the cancel was noticed after the write and before the next step.
        QCOMPARE(f.backend->calls, QStringList{QStringLiteral("messages:قبل")});

        f.backend->holdNext = true;
        std::optional<WorkflowOutcome> settings;
        auto storing = [&]() -> QCoro::Task<void> {
            settings = co_await f.workflow->saveSettings(NotificationSettings());
        };
        auto second = storing();
        f.workflow->cancel();
        f.backend->release();
        QTRY_VERIFY(settings);
        // Saving settings is a single step, so a cancel during it finds no later step to stop, and
        // the outcome is done.
        QVERIFY(settings->isDone());

        // After a cancel the next flow runs whole.
        QCOMPARE(test::run(f.workflow->saveMessagesAndSchedule(QStringLiteral("قبل"), QStringLiteral("يوم"))).text,
                 kSavedAndPlanned);
    }

    // The page going away midway: the step in flight ends, nothing after it
    // runs, and a failure of that step is not told to a page that is gone.
    void pageGoneMidway()
    {
        // The empty string lets the held write succeed, "messages" makes it fail. Both runs have
        // to end the same way.
        for (const QString &failing : {QString(), QStringLiteral("messages")}) {
            Fixture f;
            f.backend->holdNext = true;
            f.backend->failing = failing;
            std::optional<WorkflowOutcome> outcome;
            auto saving = [&]() -> QCoro::Task<void> {
                outcome = co_await f.workflow->saveMessagesAndSchedule(QStringLiteral("قبل"), QStringLiteral("يوم"));
            };
            auto task = saving();
            // Destroys the workflow while its flow is suspended in the backend. The fixture still
            // holds the backend, so release() can wake the flow, which then must not touch the
            // workflow.
            f.workflow.reset();
            f.backend->release();
            QTRY_VERIFY(outcome);
            // Cancelled also when the write failed. The text is printed because it would hold the
            // error that should not have been told.
            QVERIFY2(outcome->isCancelled(), qPrintable(outcome->text));
            QCOMPARE(f.backend->calls, QStringList{QStringLiteral("messages:قبل")});
        }
    }
};

QTEST_GUILESS_MAIN(NotificationMonitoringWorkflowTest)
#include "tst_notification_monitoring_workflow.moc"
