// Deleting the account without widgets, against a scripted backend: code,
// preview and deletion in their order, a failure in each step in the
// account's words, a restart, one step at a time, and the page closing midway.
#include "core/errors.h"
#include "features/account/account_deletion_workflow.h"
#include "features/account/account_service.h"

#include "support/fake_account_deletion_backend.h"
#include "support/test_support.h"

#include <QtTest>

using namespace corvane;
using corvane::test::run;

class TestAccountDeletionWorkflow : public QObject
{
    Q_OBJECT

    std::shared_ptr<test::FakeAccountDeletionBackend> m_backend;
    std::unique_ptr<AccountDeletionWorkflow> m_workflow;

    // Runs the steps up to (and with) `last`: 0 the code, 1 the preview, 2 the deletion.
    WorkflowOutcome stepsTo(int last)
    {
        WorkflowOutcome outcome = run(m_workflow->requestCode(QStringLiteral("pw")));
        if (last >= 1 && outcome.isDone())
            outcome = run(m_workflow->verify(QStringLiteral("123456")));
        if (last >= 2 && outcome.isDone())
            outcome = run(m_workflow->deleteAccount(QStringLiteral("owner@corvane.test")));
        return outcome;
    }

private Q_SLOTS:
    void init()
    {
        m_backend = std::make_shared<test::FakeAccountDeletionBackend>();
        m_workflow = std::make_unique<AccountDeletionWorkflow>(m_backend);
    }

    void codePreviewThenDeletion()
    {
        const auto sent = run(m_workflow->requestCode(QStringLiteral("pw")));
        QCOMPARE(sent.text, QStringLiteral("أُرسل رمز التحقق إلى بريد حسابك. صلاحية خطوة الحذف بعد التحقق خمس دقائق."));
        QVERIFY(m_workflow->codeSent());
        QVERIFY(!m_workflow->preview());
        QVERIFY(run(m_workflow->verify(QStringLiteral("123456"))).isDone());
        QVERIFY(m_workflow->preview());
        QCOMPARE(*m_workflow->preview(), m_backend->preview);
        QVERIFY(!m_workflow->deleted());
        QVERIFY(run(m_workflow->deleteAccount(QStringLiteral("owner@corvane.test"))).isDone());
        QVERIFY(m_workflow->deleted());
        QVERIFY(!m_workflow->busy());
        QCOMPARE(m_backend->calls, (QStringList{QStringLiteral("code:pw"), QStringLiteral("verify:123456"),
                                                QStringLiteral("delete:owner@corvane.test")}));
    }

    // The step that fails: the operator reads the account's words for it,
    // and what the steps before gave stays.
    void aFailedStepKeepsWhatCameBefore_data()
    {
        QTest::addColumn<int>("last");
        QTest::addColumn<QString>("failingStep");
        QTest::addColumn<bool>("codeSent");
        QTest::addColumn<bool>("previewed");
        QTest::newRow("the code") << 0 << "code:pw" << false << false;
        QTest::newRow("the preview") << 1 << "verify:123456" << true << false;
        QTest::newRow("the deletion") << 2 << "delete:owner@corvane.test" << true << true;
    }
    void aFailedStepKeepsWhatCameBefore()
    {
        QFETCH(int, last);
        QFETCH(QString, failingStep);
        m_backend->failingStep = failingStep;
        m_backend->failure = std::make_exception_ptr(CloudException(QStringLiteral("otp_expired"), 403));
        const auto outcome = stepsTo(last);
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::failed);
        QCOMPARE(outcome.text, accountError(m_backend->failure));
        QVERIFY(outcome.text.contains(QLatin1String("otp_expired")));
        QTEST(m_workflow->codeSent(), "codeSent");
        QTEST(m_workflow->preview().has_value(), "previewed");
        QVERIFY(!m_workflow->deleted());
        QVERIFY(!m_workflow->busy());
    }

    // Back to the first step: a new code clears the preview too.
    void aRestartOrANewCodeClearsThePreview()
    {
        stepsTo(1);
        QVERIFY(m_workflow->preview());
        QVERIFY(run(m_workflow->requestCode(QStringLiteral("pw"))).isDone());
        QVERIFY(!m_workflow->preview());
        QVERIFY(m_workflow->codeSent());
        m_workflow->restart();
        QVERIFY(!m_workflow->codeSent());
    }

    // A click while a step runs starts nothing, nor does a restart undo it.
    void oneStepAtATime()
    {
        std::optional<WorkflowOutcome> second;
        m_backend->during = [&](const QString &) {
            if (second)
                return;
            second = test::run(m_workflow->deleteAccount(QStringLiteral("x")));
            m_workflow->restart();
        };
        QVERIFY(run(m_workflow->requestCode(QStringLiteral("pw"))).isDone());
        QCOMPARE(second->kind, WorkflowOutcome::Kind::cancelled);
        QVERIFY(m_workflow->codeSent());
        QCOMPARE(m_backend->calls, QStringList{QStringLiteral("code:pw")});
    }

    // The page closes while a step runs: the step ends in the service, the
    // flow returns cancelled, and nothing of the workflow is touched afterwards.
    void thePageClosingMidwayEndsQuietly_data()
    {
        QTest::addColumn<int>("last");
        QTest::addColumn<bool>("failing");
        QTest::newRow("sending the code") << 0 << false;
        QTest::newRow("verifying, failed") << 1 << true;
        QTest::newRow("deleting") << 2 << false;
    }
    void thePageClosingMidwayEndsQuietly()
    {
        QFETCH(int, last);
        QFETCH(bool, failing);
        const QString steps[] = {QStringLiteral("code:pw"), QStringLiteral("verify:123456"),
                                 QStringLiteral("delete:owner@corvane.test")};
        if (failing) {
            m_backend->failingStep = steps[last];
            m_backend->failure = std::make_exception_ptr(StateError(QStringLiteral("offline")));
        }
        m_backend->during = [&](const QString &name) {
            if (name == steps[last])
                m_workflow.reset();
        };
        const auto outcome = stepsTo(last);
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::cancelled);
        QCOMPARE(m_backend->calls.size(), last + 1);
    }
};

QTEST_GUILESS_MAIN(TestAccountDeletionWorkflow)
#include "tst_account_deletion_workflow.moc"
