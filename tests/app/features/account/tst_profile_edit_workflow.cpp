// The profile editor's steps without widgets, against a scripted backend:
// each step in its order with the text the operator reads, the step that
// fails, one step at a time, a file picked or not, and the screen closing
// while a file is picked or a step runs.
#include "core/errors.h"
#include "features/account/account_service.h"
#include "features/account/profile_edit_workflow.h"

#include "support/fake_profile_edit_backend.h"
#include "support/test_support.h"

#include <QtTest>

using namespace corvane;
using corvane::test::run;

namespace {

QCoro::Task<std::optional<QByteArray>> picked(std::function<void()> meanwhile, std::optional<QByteArray> bytes)
{
    if (meanwhile)
        meanwhile();
    co_return bytes;
}

} // namespace

class TestProfileEditWorkflow : public QObject
{
    Q_OBJECT

    std::shared_ptr<test::FakeProfileEditBackend> m_backend;
    std::unique_ptr<ProfileEditWorkflow> m_workflow;

    // Runs step `name` of the editor.
    WorkflowOutcome runStep(const QString &name)
    {
        if (name == QLatin1String("name"))
            return run(m_workflow->saveName(QStringLiteral(" سالم ")));
        if (name == QLatin1String("email"))
            return run(m_workflow->requestEmailChange(QStringLiteral("new@corvane.test")));
        if (name == QLatin1String("refresh"))
            return run(m_workflow->refreshEmail());
        if (name == QLatin1String("avatar"))
            return run(m_workflow->replaceImage(ProfileImage::avatar, [] { return picked({}, QByteArray("png")); }));
        if (name == QLatin1String("cover"))
            return run(m_workflow->replaceImage(ProfileImage::cover, [] { return picked({}, QByteArray("jpg")); }));
        if (name == QLatin1String("removeAvatar"))
            return run(m_workflow->removeImage(ProfileImage::avatar));
        return run(m_workflow->removeImage(ProfileImage::cover));
    }

private Q_SLOTS:
    void init()
    {
        m_backend = std::make_shared<test::FakeProfileEditBackend>();
        m_backend->stored.email = QStringLiteral("old@corvane.test");
        // A failure as a service words it: the picture steps show it without the prefix.
        m_backend->failure = std::make_exception_ptr(StateError(QStringLiteral("Bad state: تعذر الرفع")));
        m_workflow = std::make_unique<ProfileEditWorkflow>(m_backend);
    }

    void eachStepAndItsText_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("text");
        QTest::newRow("name") << "name" << QStringList{"name: سالم ", "settings"} << "تم حفظ الاسم.";
        QTest::newRow("e-mail change") << "email" << QStringList{"email:new@corvane.test"}
                                       << "افتح رسائل تأكيد تغيير البريد في البريد الحالي والجديد، وأكمل التأكيد "
                                          "المطلوب، ثم اضغط «تحديث بعد التأكيد». يبقى البريد الحالي حتى اكتمال "
                                          "التحقق.";
        QTest::newRow("confirmed e-mail")
            << "refresh" << QStringList{"profile", "settings"} << "البريد المعتمد الآن: new@corvane.test";
        QTest::newRow("avatar") << "avatar" << QStringList{"saveAvatar:png"} << "تم تحديث صورة الحساب.";
        QTest::newRow("cover") << "cover" << QStringList{"saveCover:jpg"} << "تم تحديث غلاف الحساب.";
        QTest::newRow("avatar removed") << "removeAvatar" << QStringList{"removeAvatar"} << "تم حذف صورة الحساب.";
        QTest::newRow("cover removed") << "removeCover" << QStringList{"removeCover"} << "تم حذف غلاف الحساب.";
    }
    void eachStepAndItsText()
    {
        QFETCH(QString, step);
        QList<bool> busy;
        connect(m_workflow.get(), &ProfileEditWorkflow::changed, this, [&] { busy.append(m_workflow->busy()); });
        const WorkflowOutcome outcome = runStep(step);
        QVERIFY(outcome.isDone());
        QTEST(outcome.text, "text");
        QTEST(m_backend->calls, "calls");
        QVERIFY(busy.contains(true));
        QVERIFY(!m_workflow->busy());
        QVERIFY(!m_workflow->mediaBusy());
        if (step == QLatin1String("name"))
            QCOMPARE(m_backend->stored.fullName, QStringLiteral("سالم"));
        if (step == QLatin1String("refresh"))
            QCOMPARE(m_backend->stored.email, QStringLiteral("new@corvane.test"));
    }

    // The step that fails, and what the operator reads: the account's words
    // for the account's steps, the failure's own (without its prefix) for
    // the pictures. The settings stay as they were.
    void aFailedStepIsTold_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("failingStep");
        QTest::addColumn<bool>("accountWords");
        QTest::newRow("the name in the cloud") << "name"
                                               << "name: سالم " << true;
        QTest::newRow("the name on this device") << "name"
                                                 << "settings" << true;
        QTest::newRow("the e-mail change") << "email"
                                           << "email:new@corvane.test" << true;
        QTest::newRow("the profile") << "refresh"
                                     << "profile" << true;
        QTest::newRow("the avatar") << "avatar"
                                    << "saveAvatar:png" << false;
        QTest::newRow("removing the cover") << "removeCover"
                                            << "removeCover" << false;
    }
    void aFailedStepIsTold()
    {
        QFETCH(QString, step);
        QFETCH(QString, failingStep);
        QFETCH(bool, accountWords);
        m_backend->failingStep = failingStep;
        const WorkflowOutcome outcome = runStep(step);
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::failed);
        QCOMPARE(outcome.text, accountWords ? accountError(m_backend->failure) : QStringLiteral("تعذر الرفع"));
        QCOMPARE(m_backend->stored.email, QStringLiteral("old@corvane.test"));
        QVERIFY(m_backend->stored.fullName.isEmpty());
        QVERIFY(!m_workflow->busy());
    }

    // Nothing picked starts nothing; while a file is picked, or the pictures
    // load, no other picture is picked; a removal asked meanwhile runs on its
    // own, and the picked file is saved after it.
    void picturesOneAtATime()
    {
        QCOMPARE(run(m_workflow->replaceImage(ProfileImage::avatar, [] { return picked({}, std::nullopt); })).kind,
                 WorkflowOutcome::Kind::cancelled);
        std::optional<WorkflowOutcome> duringPick;
        bool mediaBusyWhilePicked = false;
        const auto outcome = run(m_workflow->replaceImage(ProfileImage::avatar, [&] {
            return picked(
                [&] {
                    mediaBusyWhilePicked = m_workflow->mediaBusy();
                    duringPick = run(m_workflow->removeImage(ProfileImage::cover));
                    QCOMPARE(run(m_workflow->replaceImage(ProfileImage::cover, [] { return picked({}, "x"); })).kind,
                             WorkflowOutcome::Kind::cancelled);
                },
                QByteArray("png"));
        }));
        QVERIFY(mediaBusyWhilePicked);
        QVERIFY(outcome.isDone());
        QVERIFY(duringPick->isDone());
        QCOMPARE(m_backend->calls, (QStringList{"removeCover", "saveAvatar:png"}));
        m_backend->loading = true;
        QVERIFY(m_workflow->mediaBusy());
        QCOMPARE(runStep(QStringLiteral("removeAvatar")).kind, WorkflowOutcome::Kind::cancelled);
        QCOMPARE(m_backend->calls.size(), 2);
    }

    // A second click while a step runs starts nothing.
    void oneStepAtATime()
    {
        std::optional<WorkflowOutcome> second;
        m_backend->during = [&](const QString &) {
            if (!second)
                second = runStep(QStringLiteral("email"));
        };
        QVERIFY(runStep(QStringLiteral("name")).isDone());
        QCOMPARE(second->kind, WorkflowOutcome::Kind::cancelled);
        QCOMPARE(m_backend->calls, (QStringList{"name: سالم ", "settings"}));
    }

    // The screen closes while a file is picked or a step runs: what began
    // ends in the service, the flow returns cancelled, and nothing of the
    // workflow is touched.
    void theScreenClosingMidwayEndsQuietly_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("closingAt");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("while a file is picked") << "avatar"
                                                << "pick" << QStringList();
        QTest::newRow("while the picture is saved") << "avatar"
                                                    << "saveAvatar:png" << QStringList{"saveAvatar:png"};
        QTest::newRow("while the name is saved in the cloud")
            << "name"
            << "name: سالم " << QStringList{"name: سالم ", "settings"};
        QTest::newRow("while the picture is removed") << "removeCover"
                                                      << "removeCover" << QStringList{"removeCover"};
    }
    void theScreenClosingMidwayEndsQuietly()
    {
        QFETCH(QString, step);
        QFETCH(QString, closingAt);
        WorkflowOutcome outcome;
        if (closingAt == QLatin1String("pick")) {
            outcome = run(m_workflow->replaceImage(
                ProfileImage::avatar, [&] { return picked([&] { m_workflow.reset(); }, QByteArray("png")); }));
        } else {
            m_backend->during = [&](const QString &name) {
                if (name == closingAt)
                    m_workflow.reset();
            };
            outcome = runStep(step);
        }
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::cancelled);
        QTEST(m_backend->calls, "calls");
    }
};

QTEST_GUILESS_MAIN(TestProfileEditWorkflow)
#include "tst_profile_edit_workflow.moc"
