// Recovering the password without widgets, against a scripted backend: the
// code sent then the password set, a failure in either step worded for the
// operator, one step at a time, and the page closing midway.
#include "core/errors.h"
#include "features/account/password_recovery_workflow.h"

#include "support/fake_password_recovery_backend.h"
#include "support/test_support.h"

#include <QtTest>

using namespace corvane;
using corvane::test::run;

class TestPasswordRecoveryWorkflow : public QObject
{
    Q_OBJECT

    std::shared_ptr<test::FakePasswordRecoveryBackend> m_backend;
    std::unique_ptr<PasswordRecoveryWorkflow> m_workflow;

private Q_SLOTS:
    void init()
    {
        m_backend = std::make_shared<test::FakePasswordRecoveryBackend>();
        m_workflow = std::make_unique<PasswordRecoveryWorkflow>(m_backend);
    }

    void theCodeIsSentThenThePasswordSet()
    {
        const auto sent = run(m_workflow->requestCode(QStringLiteral("a@b.c")));
        QVERIFY(sent.isDone());
        QCOMPARE(sent.text, QStringLiteral("إذا كان البريد مسجلًا فستصلك رسالة الاستعادة. أدخل الرمز الموجود فيها."));
        QVERIFY(m_workflow->codeSent());
        QVERIFY(!m_workflow->passwordReset());
        QVERIFY(run(m_workflow->resetPassword(QStringLiteral("123456"), QStringLiteral("new-pass-1"))).isDone());
        QVERIFY(m_workflow->passwordReset());
        QVERIFY(!m_workflow->busy());
        QCOMPARE(m_backend->calls,
                 (QStringList{QStringLiteral("code:a@b.c"), QStringLiteral("reset:123456:new-pass-1")}));
    }

    // The step that fails, and what the operator reads: the cloud's own
    // words after a prefix, else the general text. What went before stays.
    void aFailedStepIsWordedForTheOperator_data()
    {
        QTest::addColumn<QString>("failingStep");
        QTest::addColumn<bool>("fromTheCloud");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("codeSent");
        QTest::newRow("sending, refused by the cloud")
            << "code:a@b.c" << true << QStringLiteral("تعذرت الاستعادة: رمز غير صالح") << false;
        QTest::newRow("sending, no connection")
            << "code:a@b.c" << false << QStringLiteral("تعذرت العملية. تحقق من الاتصال والبيانات ثم أعد المحاولة.")
            << false;
        QTest::newRow("setting, refused by the cloud")
            << "reset:1:p" << true << QStringLiteral("تعذرت الاستعادة: رمز غير صالح") << true;
    }
    void aFailedStepIsWordedForTheOperator()
    {
        QFETCH(QString, failingStep);
        QFETCH(bool, fromTheCloud);
        QFETCH(bool, codeSent);
        m_backend->failingStep = failingStep;
        m_backend->failure = fromTheCloud ? std::make_exception_ptr(CloudException(QStringLiteral("رمز غير صالح"), 403))
                                          : std::make_exception_ptr(StateError(QStringLiteral("offline")));
        WorkflowOutcome outcome = run(m_workflow->requestCode(QStringLiteral("a@b.c")));
        if (codeSent)
            outcome = run(m_workflow->resetPassword(QStringLiteral("1"), QStringLiteral("p")));
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::failed);
        QTEST(outcome.text, "text");
        QCOMPARE(m_workflow->codeSent(), codeSent);
        QVERIFY(!m_workflow->passwordReset());
        QVERIFY(!m_workflow->busy());
    }

    // A second submit while a step runs starts nothing.
    void oneStepAtATime()
    {
        std::optional<WorkflowOutcome> second;
        m_backend->during = [&](const QString &) {
            if (!second)
                second = test::run(m_workflow->resetPassword(QStringLiteral("1"), QStringLiteral("p")));
        };
        QVERIFY(run(m_workflow->requestCode(QStringLiteral("a@b.c"))).isDone());
        QCOMPARE(second->kind, WorkflowOutcome::Kind::cancelled);
        QCOMPARE(m_backend->calls, QStringList{QStringLiteral("code:a@b.c")});
    }

    // The page closes while a step runs: the step ends in the service, the
    // flow returns cancelled, and nothing of the workflow is touched afterwards.
    void thePageClosingMidwayEndsQuietly_data()
    {
        QTest::addColumn<bool>("failing");
        QTest::newRow("the step goes through") << false;
        QTest::newRow("the step fails") << true;
    }
    void thePageClosingMidwayEndsQuietly()
    {
        QFETCH(bool, failing);
        if (failing) {
            m_backend->failingStep = QStringLiteral("code:a@b.c");
            m_backend->failure = std::make_exception_ptr(StateError(QStringLiteral("offline")));
        }
        m_backend->during = [&](const QString &) { m_workflow.reset(); };
        const auto outcome = run(m_workflow->requestCode(QStringLiteral("a@b.c")));
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::cancelled);
        QCOMPARE(m_backend->calls, QStringList{QStringLiteral("code:a@b.c")});
    }
};

QTEST_GUILESS_MAIN(TestPasswordRecoveryWorkflow)
#include "tst_password_recovery_workflow.moc"
