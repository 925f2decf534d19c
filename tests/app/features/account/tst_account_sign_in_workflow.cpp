// Signing in without the sign-in page, against a fake backend: the steps in
// order, the step that fails and its sign-in wording, and a sign-in that goes
// on after the page closed.
#include "core/failure_messages.h"
#include "features/account/account_sign_in_workflow.h"

#include "support/fake_account_sign_in_backend.h"
#include "support/test_support.h"

#include <QtTest>

using namespace corvane;
using corvane::test::run;

namespace {

// Wording expected for the failures injected below at the begin, complete, sync and resend steps.
// Even a failure in the sync step, after the code has passed, is expected to read this way.
const QString codeRejected = QStringLiteral("رمز التحقق غير صحيح أو انتهت صلاحيته. اطلب رمزًا جديدًا ثم أعد المحاولة.");

} // namespace

// Tests drive the workflow's coroutines to their end with run() and then check the outcome and the
// backend's call log. The backend is shared with the workflow, so the log can still be read after
// a test has destroyed the workflow.
class TestAccountSignInWorkflow : public QObject
{
    Q_OBJECT

    std::shared_ptr<test::FakeAccountSignInBackend> m_backend;
    // A test may reset this inside a backend hook or the consent question, which plays the page
    // closing in the middle of a flow. The pointer is null from then on, so the rest of that test
    // must not call through it.
    std::unique_ptr<AccountSignInWorkflow> m_workflow;

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row. The log and the injected
    // failures of one row therefore cannot reach the next, and a workflow that an earlier test
    // destroyed is replaced.
    void init()
    {
        m_backend = std::make_shared<test::FakeAccountSignInBackend>();
        m_workflow = std::make_unique<AccountSignInWorkflow>(m_backend);
    }

    // A login asks for the code; a new account may wait for its e-mail, which
    // is news to show, not a failure.
    void submitting()
    {
        // The first argument picks the path: false begins a login, true creates an account, as the
        // log at the end shows.
        const auto login = run(m_workflow->submit(false, QStringLiteral("pw"), {}));
        QVERIFY(login.isDone());
        QCOMPARE(login.value.challengeId, std::optional<QString>(QStringLiteral("challenge-1")));

        // With a confirmation text set, the creation yields no challenge. The workflow passes the
        // text on, followed by a blank line and the advice to return and sign in.
        m_backend->confirmation = QStringLiteral("أكد بريدك.");
        const auto created = run(m_workflow->submit(true, QStringLiteral("pw"), {}));
        QVERIFY(created.isDone());
        QVERIFY(!created.value.challengeId);
        QCOMPARE(*created.value.confirmation, QStringLiteral("أكد بريدك.\n\nبعد التأكيد ارجع للتطبيق وسجّل الدخول."));

        // A failing step is still logged, so this refused login is the third entry in the list
        // below.
        m_backend->failingStep = QStringLiteral("begin");
        const auto refused = run(m_workflow->submit(false, QStringLiteral("pw"), {}));
        QCOMPARE(refused.kind, WorkflowOutcome::Kind::failed);
        QCOMPARE(refused.text, codeRejected);
        QCOMPARE(m_backend->calls, (QStringList{"begin", "create", "begin"}));
    }

    // A new account is created only after the privacy consent: no, or the
    // page closing while it is asked, sends nothing. Each outcome is told
    // while the workflow is there.
    void creatingAsksConsentFirst_data()
    {
        QTest::addColumn<bool>("agreed");
        QTest::addColumn<bool>("pageCloses");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("yes") << true << false << QStringList{"create"};
        QTest::newRow("no") << false << false << QStringList();
        // The answer is yes here, so only the closing can explain why nothing was sent.
        QTest::newRow("the page closed while asked") << true << true << QStringList();
    }
    void creatingAsksConsentFirst()
    {
        QFETCH(bool, agreed);
        QFETCH(bool, pageCloses);
        // A lambda coroutine reads its captures through the lambda object, so it has to stay a
        // named local that outlives run().
        const auto consent = [&]() -> QCoro::Task<bool> {
            // The workflow is destroyed while its own submit() waits for this answer. The answer
            // itself comes from a local of the test, so it can still be given.
            if (pageCloses)
                m_workflow.reset();
            co_return agreed;
        };
        const auto outcome = run(m_workflow->submit(true, QStringLiteral("pw"), {}, consent));
        // Of the three rows only "yes" is done; the closed page gives true && !true, which is
        // false.
        QCOMPARE(outcome.isDone(), agreed && !pageCloses);
        QTEST(m_backend->calls, "calls");
    }

    // Each flow returns its outcome for the page to show; a code asked for
    // goes out also when the page went while it was sent.
    void flowsReturnTheirOutcome()
    {
        // The last two arguments are biometrics and remember, both off, so this is the shortest
        // way through.
        QVERIFY(run(m_workflow->completeVerification(QStringLiteral("c"), QStringLiteral("123456"),
                                                     QStringLiteral("pw"), {}, false, false))
                    .isDone());
        QVERIFY(run(m_workflow->resendCode({})).isDone());
        const WorkflowResult<bool> biometrics = run(m_workflow->readBiometrics());
        QVERIFY(biometrics.isDone());
        QVERIFY(biometrics.value);
        // From here on the next backend step destroys the workflow, while resendCode() is still
        // under way.
        m_backend->during = [&](const QString &) { m_workflow.reset(); };
        QVERIFY(run(m_workflow->resendCode({})).isDone());
        QVERIFY(!m_workflow);
        QCOMPARE(m_backend->calls.last(), QStringLiteral("resend"));
    }

    // The step that fails (or the prompt that does not verify) → the outcome and the steps taken.
    void completing_data()
    {
        QTest::addColumn<bool>("biometrics");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<bool>("verifies");
        // Compared with the whole step text, arguments included, so a failing completion must be
        // named "complete:challenge-1:123456".
        QTest::addColumn<QString>("failingStep");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("calls");
        const int done = int(WorkflowOutcome::Kind::done);
        const int failed = int(WorkflowOutcome::Kind::failed);
        const QString complete = QStringLiteral("complete:challenge-1:123456");
        QTest::newRow("biometrics") << true << false << true << "" << done << ""
                                    << QStringList{complete, "biometric:enable", "trust:biometric",
                                                   "sync:verified-login"};
        // An unverified prompt does not undo the sign-in: the outcome is done and carries the
        // refusal as its text, the trust step is left out and the sync still runs.
        QTest::newRow("biometrics not verified") << true << false << false << "" << done << "لم يتم التحقق."
                                                 << QStringList{complete, "biometric:enable", "sync:verified-login"};
        QTest::newRow("remembered") << false << true << true << "" << done << ""
                                    << QStringList{complete, "trust:remembered", "sync:verified-login"};
        QTest::newRow("neither") << false << false << true << "" << done << ""
                                 << QStringList{complete, "sync:verified-login"};
        // Both choices are on, yet the list ends at the completion: a rejected code must lead to
        // no prompt, trust or sync.
        QTest::newRow("the code is rejected")
            << true << true << true << complete << failed << codeRejected << QStringList{complete};
        // The trust step stays in the list, since it had already run when the sync failed.
        QTest::newRow("the sync fails") << false << true << true << "sync:verified-login" << failed << codeRejected
                                        << QStringList{complete, "trust:remembered", "sync:verified-login"};
    }
    void completing()
    {
        QFETCH(bool, biometrics);
        QFETCH(bool, remember);
        QFETCH(bool, verifies);
        m_backend->biometricVerifies = verifies;
        // Set for every row, but it may show up in the outcome only where the prompt does not
        // verify.
        m_backend->biometricRefusal = QStringLiteral("لم يتم التحقق.");
        QFETCH(QString, failingStep);
        m_backend->failingStep = failingStep;
        const WorkflowOutcome outcome = run(m_workflow->completeVerification(
            QStringLiteral("challenge-1"), QStringLiteral("123456"), QStringLiteral("pw"), {}, biometrics, remember));
        QTEST(int(outcome.kind), "kind");
        QTEST(outcome.text, "text");
        QTEST(m_backend->calls, "calls");
    }

    // The session opens and the sign-in page goes: the device is still
    // trusted and the first sync still runs.
    void theSignInOutlivesItsPage()
    {
        // The step text also carries the challenge and the code ("complete:c:1"), hence the match
        // by its beginning.
        m_backend->during = [&](const QString &step) {
            if (step.startsWith(QLatin1String("complete")))
                m_workflow.reset();
        };
        const WorkflowOutcome outcome = run(m_workflow->completeVerification(QStringLiteral("c"), QStringLiteral("1"),
                                                                             QStringLiteral("pw"), {}, false, true));
        QVERIFY(outcome.isDone());
        QCOMPARE(m_backend->calls, (QStringList{"complete:c:1", "trust:remembered", "sync:verified-login"}));
    }

    void resending()
    {
        QList<bool> busy;
        // The flag is read inside the signal, so the workflow has to change it before it emits.
        connect(m_workflow.get(), &AccountSignInWorkflow::changed, this, [&] { busy.append(m_workflow->resending()); });
        QCOMPARE(run(m_workflow->resendCode({})).text, QStringLiteral("تم إرسال رمز تحقق جديد إلى بريدك."));
        m_backend->failingStep = QStringLiteral("resend");
        QCOMPARE(run(m_workflow->resendCode({})).text, codeRejected);
        // Two signals for each resend, on and then off. The second pair belongs to the failed one,
        // which must also lower the flag or the page would stay busy.
        QCOMPARE(busy, (QList<bool>{true, false, true, false}));
    }

    // Opening the stored session: what goes wrong → the outcome.
    void unlocking_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("verifies");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        const int failed = int(WorkflowOutcome::Kind::failed);
        QTest::newRow("opens") << true << true << "" << true << int(WorkflowOutcome::Kind::done) << "";
        QTest::newRow("no stored session") << false << true << "" << true << int(WorkflowOutcome::Kind::refused) << "";
        // A prompt that fails without a refusal text counts as cancelled and shows nothing; with a
        // text, as in the next row, it counts as failed and shows that text.
        QTest::newRow("prompt dismissed") << true << false << "" << true << int(WorkflowOutcome::Kind::cancelled) << "";
        QTest::newRow("prompt refused") << true << false << "البصمة غير متاحة." << true << failed
                                        << "البصمة غير متاحة.";
        QTest::newRow("session does not open")
            << true << true << "" << false << failed << "تعذر فتح الجلسة المحفوظة. سجّل الدخول يدويًا.";
    }
    void unlocking()
    {
        QFETCH(bool, stored);
        m_backend->sessionStored = stored;
        QFETCH(bool, verifies);
        m_backend->biometricVerifies = verifies;
        QFETCH(QString, refusal);
        // An empty refusal leaves the backend's field as init() made it, which is what sets a
        // dismissed prompt apart from a refused one.
        if (!refusal.isEmpty())
            m_backend->biometricRefusal = refusal;
        QFETCH(bool, opens);
        m_backend->sessionOpens = opens;
        const WorkflowOutcome outcome = run(m_workflow->unlockWithBiometrics());
        QTEST(int(outcome.kind), "kind");
        QTEST(outcome.text, "text");
        // Holds for every row, so failed and cancelled attempts must lower the flag too.
        QVERIFY(!m_workflow->unlocking());
    }
};

QTEST_GUILESS_MAIN(TestAccountSignInWorkflow)
#include "tst_account_sign_in_workflow.moc"
