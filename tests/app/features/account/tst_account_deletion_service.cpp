// The verified account deletion against the simulated cloud over loopback.
#include "support/cloud_fixture.h"
#include "support/test_support.h"

#include "core/clock.h"
#include "core/errors.h"
#include "features/account/account_deletion_service.h"
#include "features/account/account_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace corvane;
using corvane::test::run;

namespace {

// Drives the account deletion service through its three steps: a code requested with the password,
// the code verified, and the deletion confirmed by typing the email. Each test builds its own
// Account, which seeds a user and a workspace in a simulated cloud and points a service at them,
// so tests share no cloud state. Codes are read back from the cloud instead of a mailbox. Outcomes
// are judged from the errors, from what the cloud still holds, and from its request log, which is
// cleared just before a step whose requests are counted.
const QString email = QStringLiteral("owner@corvane.test");
const QString password = QStringLiteral("secret-1");

// The result always has six digits, so it passes the local length check and the cloud has to
// refuse it. "000000" gives "111111"; any other code gives "000000".
QString otherThan(const QString &code)
{
    return code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
}

// The failure of a task as the deletion screen shows it.
template<typename T>
QString shownFailure(QCoro::Task<T> task)
{
    try {
        run(std::move(task));
    } catch (...) {
        // std::current_exception() yields the error only while it is being handled, so the
        // conversion has to happen inside the catch.
        return accountError(std::current_exception());
    }
    // Empty means the task did not throw, which is why callers test for a non-empty text to prove
    // a failure.
    return {};
}

struct Account
{
    Account()
    {
        // Fills workspace through the pointer and returns the user id. It must run before the
        // service is built, which takes that id as the account it may delete.
        user = fx.seedUser(email, password, &workspace);
        deletion = std::make_unique<AccountDeletionService>(fx.settingsFor(email), user,
                                                            std::make_shared<SystemClock>(), fx.factory());
    }

    // Objects under the account's own folder, as the backups and assets land there.
    void upload(const QString &bucket, const QString &name)
    {
        // Signs in on a client of its own, so uploading neither needs nor creates the verified
        // session of the deletion service.
        auto client = fx.client();
        run(client->signInWithPassword(email, password));
        run(client->upload(bucket, user + QLatin1Char('/') + workspace + QLatin1Char('/') + name, "bytes", {}));
    }

    // Takes the service through both steps before the deletion and returns the preview. The code
    // exists only once requestCode has finished, so it is read between the two.
    QJsonObject verified()
    {
        run(deletion->requestCode(password));
        return run(deletion->verify(fx.cloud.lastCode(email)));
    }

    test::CloudFixture fx;
    QString workspace;
    QString user;
    // Declared last so that it is destroyed first, while the cloud in fx still exists.
    std::unique_ptr<AccountDeletionService> deletion;
};

const QString rpcPath = QStringLiteral("/rest/v1/rpc/");

} // namespace

class AccountDeletionServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theVerifiedDeletionEmptiesStorageThenDeletesTheAccount()
    {
        Account a;
        a.upload(QStringLiteral("corvane-backups"), QStringLiteral("backups/one.cvbackup"));
        a.upload(QStringLiteral("corvane-files"), QStringLiteral("logo.png"));
        a.upload(QStringLiteral("corvane-backups"), QStringLiteral("backups/two.cvbackup"));
        AccountDeletionService &deletion = *a.deletion;

        // The code is well formed, so the StateError comes from the missing request and not from
        // the format check.
        QCOMPARE(CORVANE_VERIFY_THROWS(run(deletion.verify(QStringLiteral("123456"))), StateError),
                 QStringLiteral("اطلب رمز التحقق أولًا."));
        // The email is the right one here, so only the missing verification can cause the refusal.
        QCOMPARE(CORVANE_VERIFY_THROWS(run(deletion.deleteAccount(email)), StateError),
                 QStringLiteral("أعد التحقق من هويتك أولًا."));
        QCOMPARE(CORVANE_VERIFY_THROWS(run(deletion.requestCode(QString())), ArgumentError),
                 QStringLiteral("أدخل كلمة المرور."));
        QVERIFY(!shownFailure(deletion.requestCode(QStringLiteral("wrong-pass"))).isEmpty());
        // A refused password must not leave a challenge behind that verify could go on with.
        QVERIFY(!deletion.challengeId());

        run(deletion.requestCode(password));
        QVERIFY(deletion.challengeId());
        const QString code = a.fx.cloud.lastCode(email);
        // A short code is refused before anything reaches the cloud; a wrong one by the cloud.
        a.fx.cloud.clearRequestLog();
        QCOMPARE(CORVANE_VERIFY_THROWS(run(deletion.verify(QStringLiteral("12345"))), ArgumentError),
                 QStringLiteral("أدخل رمز التحقق المكون من 6 أرقام."));
        QCOMPARE(a.fx.cloud.requests().size(), 0);
        // The cloud's own refusal of the code, as it words it.
        QVERIFY(shownFailure(deletion.verify(otherThan(code))).contains(QLatin1String("otp_expired")));
        QVERIFY(!deletion.hasVerifiedSession());

        // The wrong attempt did not use up the challenge: the right code still works without a new
        // request.
        const QJsonObject preview = run(deletion.verify(code));
        QVERIFY(deletion.hasVerifiedSession());
        QCOMPARE(preview[QStringLiteral("files")].toArray().size(), 3);
        const QJsonArray workspaces = preview[QStringLiteral("workspaces")].toArray();
        QCOMPARE(workspaces.size(), 1);
        QCOMPARE(workspaces.first()[QStringLiteral("id")].toString(), a.workspace);

        QCOMPARE(
            CORVANE_VERIFY_THROWS(run(deletion.deleteAccount(QStringLiteral("other@corvane.test"))), ArgumentError),
            QStringLiteral("اكتب بريد الحساب لتأكيد الحذف."));
        // A mistyped email has to stop the deletion before storage is touched, since removed files
        // cannot be brought back by a retry.
        QVERIFY(a.fx.cloud.hasObject(QStringLiteral("corvane-files"),
                                     a.user + QLatin1Char('/') + a.workspace + QStringLiteral("/logo.png")));

        a.fx.cloud.clearRequestLog();
        // Surrounding spaces and letter case do not matter for the match, but the confirmation
        // sent to the cloud is only trimmed and keeps the typed case, as checked below.
        run(deletion.deleteAccount(QStringLiteral("  Owner@Corvane.TEST ")));
        QCOMPARE(deletion.deletedWorkspaceIds(), QStringList{a.workspace});
        QVERIFY(a.fx.cloud.userId(email).isEmpty());
        QVERIFY(a.fx.cloud.workspacesOf(a.user).isEmpty());
        // One removal per bucket in the one round that found files, then the deletion.
        int removals = 0;
        // Stays empty if the deletion call never appears in the log, so the comparison below also
        // proves that it was made.
        QString confirmation;
        for (const auto &request : a.fx.cloud.requests()) {
            removals += request.method == "DELETE" && request.path.startsWith(QLatin1String("/storage/v1/object/"));
            if (request.path == rpcPath + QStringLiteral("delete_current_account"))
                confirmation =
                    QJsonDocument::fromJson(request.body).object()[QStringLiteral("p_confirmation_email")].toString();
        }
        // Three files in two buckets: both backups go in one request and the logo in another.
        QCOMPARE(removals, 2);
        // The first preview lists the three files; the second finds none left, which ends the
        // cleanup.
        QCOMPARE(a.fx.cloud.countRequests("POST", rpcPath + QStringLiteral("account_deletion_preview")), 2);
        QCOMPARE(confirmation, QStringLiteral("Owner@Corvane.TEST"));
        QVERIFY(!a.fx.cloud.hasObject(QStringLiteral("corvane-files"),
                                      a.user + QLatin1Char('/') + a.workspace + QStringLiteral("/logo.png")));
    }

    void aFailedPreviewIsRetriedWithoutTheCode()
    {
        Account a;
        run(a.deletion->requestCode(password));
        const QString code = a.fx.cloud.lastCode(email);
        // Only the preview call fails. The code itself is accepted, so the session counts as
        // verified although verify reports an error.
        a.fx.cloud.injectStatus(QStringLiteral("account_deletion_preview"), 500);
        QVERIFY(!shownFailure(a.deletion->verify(code)).isEmpty());
        QVERIFY(a.deletion->hasVerifiedSession());
        // The code is spent; the verified session carries on.
        const QJsonObject preview = run(a.deletion->verify(QStringLiteral("not-a-code")));
        QCOMPARE(preview[QStringLiteral("workspaces")].toArray().size(), 1);
        // A new code request ends the verified session first.
        run(a.deletion->requestCode(password));
        QVERIFY(!a.deletion->hasVerifiedSession());
        QCOMPARE(CORVANE_VERIFY_THROWS(run(a.deletion->deleteAccount(email)), StateError),
                 QStringLiteral("أعد التحقق من هويتك أولًا."));
    }

    void aVerificationOfAnotherAccountDoesNotCount()
    {
        Account a;
        a.fx.seedUser(QStringLiteral("staff@corvane.test"), password);
        // The settings belong to the staff account while the expected user id is the owner's, so a
        // correct code still proves the wrong identity.
        AccountDeletionService foreign(a.fx.settingsFor(QStringLiteral("staff@corvane.test")), a.user,
                                       std::make_shared<SystemClock>(), a.fx.factory());
        run(foreign.requestCode(password));
        QCOMPARE(CORVANE_VERIFY_THROWS(run(foreign.verify(a.fx.cloud.lastCode(QStringLiteral("staff@corvane.test")))),
                                       StateError),
                 QStringLiteral("جلسة التحقق لا تخص الحساب الحالي."));
        // The mismatched session must be dropped, otherwise deleteAccount could go on with it.
        QVERIFY(!foreign.hasVerifiedSession());
        QVERIFY(!a.fx.cloud.userId(QStringLiteral("staff@corvane.test")).isEmpty());
    }

    void theCloudsRefusalsReachTheOperator()
    {
        Account a;
        a.verified();

        // A workspace shared with others must be handed over first.
        a.fx.cloud.addMember(a.workspace, a.fx.seedUser(QStringLiteral("staff@corvane.test"), password),
                             QStringLiteral("editor"));
        QCOMPARE(shownFailure(a.deletion->deleteAccount(email)),
                 QStringLiteral("توجد مساحة عمل تملكها وتضم أعضاء آخرين. انقل ملكيتها قبل حذف الحساب."));
        QVERIFY(!a.fx.cloud.userId(email).isEmpty());

        // The cloud answering anything but true.
        a.fx.cloud.setRpcOverride(QStringLiteral("delete_current_account"),
                                  [](const QJsonObject &) { return testbed::HttpResponse::json(200, "false"); });
        QCOMPARE(CORVANE_VERIFY_THROWS(run(a.deletion->deleteAccount(email)), StateError),
                 QStringLiteral("لم يؤكد الخادم حذف الحساب."));
        a.fx.cloud.clearRpcOverride(QStringLiteral("delete_current_account"));

        // Files that never run out: exactly 100 rounds.
        a.fx.cloud.setRpcOverride(QStringLiteral("account_deletion_preview"), [](const QJsonObject &) {
            return testbed::HttpResponse::json(
                200, "{\"workspaces\": [], \"files\": [{\"bucket\": \"corvane-files\", \"name\": \"x/y/z.png\"}]}");
        });
        a.fx.cloud.clearRequestLog();
        QCOMPARE(CORVANE_VERIFY_THROWS(run(a.deletion->deleteAccount(email)), StateError),
                 QStringLiteral("تبقت ملفات سحابية. أعد المحاولة لإكمال التنظيف."));
        QCOMPARE(a.fx.cloud.countRequests("POST", rpcPath + QStringLiteral("account_deletion_preview")), 100);
        // The account must outlive an unfinished cleanup, so the deletion call is never reached.
        QCOMPARE(a.fx.cloud.countRequests("POST", rpcPath + QStringLiteral("delete_current_account")), 0);
        a.fx.cloud.clearRpcOverride(QStringLiteral("account_deletion_preview"));
        QVERIFY(a.deletion->deletedWorkspaceIds().isEmpty());
    }

    void theVerificationHoldsForFiveMinutes()
    {
        Account a;
        a.verified();
        // One second past the five minutes (300 s). Only the cloud's clock moves, as the service
        // runs on the system clock, so the refusal comes from the cloud.
        a.fx.cloud.advanceClock(301);
        QCOMPARE(shownFailure(a.deletion->deleteAccount(email)),
                 QStringLiteral("انتهت مهلة التحقق. اطلب رمزًا جديدًا وأعد التحقق."));
        QVERIFY(!a.fx.cloud.userId(email).isEmpty());

        a.fx.cloud.advanceClock(61); // past the code rate limit
        // A fresh code and verification open a new window, and the same service object can then
        // finish the deletion.
        a.verified();
        run(a.deletion->deleteAccount(email));
        QVERIFY(a.fx.cloud.userId(email).isEmpty());
    }
};

// Runs on QCoreApplication, so no display is needed while the network calls still get an event
// loop.
QTEST_GUILESS_MAIN(AccountDeletionServiceTest)
#include "tst_account_deletion_service.moc"
