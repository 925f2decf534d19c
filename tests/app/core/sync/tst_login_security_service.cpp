/*
 * Runs the two-step sign-in (password, then e-mailed code) and the trusted-device sign-in of
 * LoginSecurityService against a simulated cloud. Each test builds its own Fixture, so no pending
 * verification passes from one test to the next. beginPasswordVerification opens a challenge and
 * has a code sent; completeEmailVerification takes that challenge id with the code and returns a
 * refresh token that connect accepts. Tests move the cloud's clock forward when they need a
 * further code sent, and use RPC overrides to force particular server answers.
 */
#include "support/cloud_fixture.h"
#include "support/test_support.h"

#include "core/clock.h"
#include "core/sync/login_security_service.h"
#include "support/manual_time.h"

using namespace corvane;
using corvane::test::run;

namespace {

const QString password = QStringLiteral("pass123");
const QString device = QStringLiteral("device-1");

// Member order matters: fx must be built before security and settings, whose initialisers call it.
// The constructor body runs after all members exist, so seedUser can safely write its result into
// workspace.
struct Fixture
{
    Fixture() { user = fx.seedUser(QStringLiteral("a@x.io"), password, &workspace); }
    test::CloudFixture fx;
    QString user;
    QString workspace;
    LoginSecurityService security{fx.factory(), std::make_shared<SystemClock>()};
    SupabaseSyncSettings settings = fx.settingsFor(QStringLiteral("A@X.io"));
};

} // namespace

class LoginSecurityServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Walks the whole sign-in, with three refused attempts in between. The last attempt can
    // succeed only because none of the earlier ones drops the pending verification or uses up the
    // code.
    void passwordThenEmailCodeGivesAVerifiedSession()
    {
        Fixture f;
        const QString challenge = run(f.security.beginPasswordVerification(device, password, f.settings));
        QVERIFY(f.security.hasPendingVerification());
        QCOMPARE(f.security.pendingEmail(), std::optional<QString>(QStringLiteral("a@x.io")));
        const QString code = f.fx.cloud.lastCode(QStringLiteral("a@x.io"));
        QCOMPARE(code.size(), 6);

        // A mistyped code fails with the service's error; the sign-in can go on.
        const QString wrong = code == "000000" ? "111111" : "000000";
        const QString bad = CORVANE_VERIFY_THROWS(
            run(f.security.completeEmailVerification(challenge, wrong, device, f.settings)), CloudException);
        QVERIFY(bad.toLower().contains(QLatin1String("otp")) && bad.toLower().contains(QLatin1String("expired")));
        // Six characters, but not six digits: the length alone is not enough, and the refusal is
        // an ArgumentError rather than an answer from the cloud.
        QCOMPARE(CORVANE_VERIFY_THROWS(
                     run(f.security.completeEmailVerification(challenge, "12ab56", device, f.settings)), ArgumentError),
                 QStringLiteral("أدخل رمز التحقق المكون من 6 أرقام."));
        // The right code under an unknown challenge id is refused as well, since the code counts
        // only together with the challenge it was sent for.
        QCOMPARE(CORVANE_VERIFY_THROWS(run(f.security.completeEmailVerification("other", code, device, f.settings)),
                                       StateError),
                 QStringLiteral("طلب التحقق غير موجود. ابدأ تسجيل الدخول من جديد."));

        // Spaces around the code, as a paste may bring, are tolerated. Success also clears the
        // pending state.
        const QString token =
            run(f.security.completeEmailVerification(challenge, QStringLiteral(" %1 ").arg(code), device, f.settings));
        QVERIFY(!f.security.hasPendingVerification());

        // The token opens the application's session.
        auto service = f.fx.service();
        // No password is passed to connect below, so the sign-in rests on the returned token
        // alone.
        SupabaseSyncSettings withToken = f.settings;
        withToken.refreshToken = token;
        QCOMPARE(run(service->connect(withToken)).userId, f.user);
        QVERIFY(service->isReady());
    }

    void failedPasswordStepsLeaveNothingPending()
    {
        Fixture f;
        // Opens a verification first, so that the failed steps below have something to drop.
        run(f.security.beginPasswordVerification(device, password, f.settings));
        QVERIFY(f.security.hasPendingVerification());
        QCOMPARE(
            CORVANE_VERIFY_THROWS(run(f.security.beginPasswordVerification(device, "", f.settings)), ArgumentError),
            QStringLiteral("أدخل كلمة المرور."));
        // A wrong password discards the earlier verification too, although that one had passed its
        // own password check.
        const QString wrong = CORVANE_VERIFY_THROWS(
            run(f.security.beginPasswordVerification(device, "wrong1", f.settings)), CloudException);
        QVERIFY(wrong.contains(QLatin1String("invalid_credentials")));
        QVERIFY(!f.security.hasPendingVerification());

        // An e-mail code asked for too soon (the rate limit) after the challenge opened.
        const QString limited = CORVANE_VERIFY_THROWS(
            run(f.security.beginPasswordVerification(device, password, f.settings)), CloudException);
        // The first call of this test already had a code sent and the cloud's clock has not moved
        // since. The password is right this time, so only the sending of the code fails, and the
        // opened challenge must not stay pending.
        QVERIFY(limited.contains(QLatin1String("over_email_send_rate_limit")));
        QVERIFY(!f.security.hasPendingVerification());

        // An empty challenge id: no code is sent.
        f.fx.cloud.advanceClock(120);
        // The answer is a JSON string of two spaces, not a zero-length one, so it counts as empty
        // only if blanks are trimmed.
        f.fx.cloud.setRpcOverride(QStringLiteral("begin_login_verification"),
                                  [](const QJsonObject &) { return testbed::HttpResponse::json(200, R"("  ")"); });
        // Taken before the call, because codes from earlier steps are already in the list; an
        // equal count afterwards proves that none was added.
        const int codes = f.fx.cloud.sentCodes().size();
        QCOMPARE(
            CORVANE_VERIFY_THROWS(run(f.security.beginPasswordVerification(device, password, f.settings)), StateError),
            QStringLiteral("تعذر إنشاء طلب التحقق من تسجيل الدخول."));
        QCOMPARE(f.fx.cloud.sentCodes().size(), codes);
        QVERIFY(!f.security.hasPendingVerification());

        // A session of another account than the settings name.
        f.fx.cloud.clearRpcOverride(QStringLiteral("begin_login_verification"));
        f.fx.seedUser(QStringLiteral("b@x.io"), password);
        SupabaseSyncSettings mismatch = f.settings;
        mismatch.email = QStringLiteral("b@x.io");
        QCOMPARE(CORVANE_VERIFY_THROWS(run(f.security.completeEmailVerification("c", "123456", device, mismatch)),
                                       StateError),
                 QStringLiteral("طلب التحقق غير موجود. ابدأ تسجيل الدخول من جديد."));
        QCOMPARE(
            CORVANE_VERIFY_THROWS(run(f.security.beginPasswordVerification(device, password, SupabaseSyncSettings{})),
                                  ArgumentError),
            QStringLiteral("إعدادات Supabase أو البريد غير مكتملة."));
    }

    // The code was accepted, then the challenge could not be closed: the
    // session the code opened is ended on the server, and the pending
    // password session (kept with the token its exchange issued) still lets
    // the operator try again.
    void aFailureAfterTheCodeWasAcceptedEndsItsSession()
    {
        Fixture f;
        const QString challenge = run(f.security.beginPasswordVerification(device, password, f.settings));
        const QString code = f.fx.cloud.lastCode(QStringLiteral("a@x.io"));
        // Counted after the password step, so it includes whatever session that step left open.
        // The same count after the failure means that the session opened by the code is gone and
        // nothing else was ended.
        const int live = f.fx.cloud.liveSessionCount(f.user);
        // A successful HTTP status with the body false: the request itself works, and the refusal
        // lies in the answer.
        f.fx.cloud.setRpcOverride(QStringLiteral("complete_login_verification"),
                                  [](const QJsonObject &) { return testbed::HttpResponse::json(200, "false"); });
        QCOMPARE(CORVANE_VERIFY_THROWS(run(f.security.completeEmailVerification(challenge, code, device, f.settings)),
                                       StateError),
                 QStringLiteral("تعذر إكمال التحقق من تسجيل الدخول."));
        QCOMPARE(f.fx.cloud.liveSessionCount(f.user), live);
        QVERIFY(f.security.hasPendingVerification());
        f.fx.cloud.clearRpcOverride(QStringLiteral("complete_login_verification"));
        // Twice over the kept token: each exchange keeps the token it issued.
        f.fx.cloud.advanceClock(61);
        // The resend relies on the password session that was kept. If its exchange had not stored
        // the newly issued token, this call or the completion after it would fail on a spent one.
        run(f.security.resendEmailCode(f.settings));
        // The first code was already accepted once, so the retry needs the new one. The challenge
        // id stays the same.
        const QString second = f.fx.cloud.lastCode(QStringLiteral("a@x.io"));
        QVERIFY(!run(f.security.completeEmailVerification(challenge, second, device, f.settings)).isEmpty());
    }

    void aSecondPasswordStepReplacesTheFirst()
    {
        Fixture f;
        const QString first = run(f.security.beginPasswordVerification(device, password, f.settings));
        // Without this step the second code would be refused by the rate limit, as in
        // failedPasswordStepsLeaveNothingPending.
        f.fx.cloud.advanceClock(61);
        const QString second = run(f.security.beginPasswordVerification(device, password, f.settings));
        QVERIFY(first != second);
        QCOMPARE(f.security.pendingChallengeId(), std::optional(second));
        const QString code = f.fx.cloud.lastCode(QStringLiteral("a@x.io"));
        // The code is the current one and only the challenge id is stale. The refusal must leave
        // the code unspent, because the next line uses it with the second id.
        CORVANE_VERIFY_THROWS(run(f.security.completeEmailVerification(first, code, device, f.settings)), StateError);
        QVERIFY(!run(f.security.completeEmailVerification(second, code, device, f.settings)).isEmpty());
    }

    void resendingTheCode()
    {
        Fixture f;
        // Before any password step there is no session to send from, which is a StateError and not
        // a cloud failure.
        QCOMPARE(CORVANE_VERIFY_THROWS(run(f.security.resendEmailCode(f.settings)), StateError),
                 QStringLiteral("ابدأ تسجيل الدخول من جديد قبل إعادة إرسال رمز التحقق."));
        const QString challenge = run(f.security.beginPasswordVerification(device, password, f.settings));
        f.fx.cloud.advanceClock(61);
        run(f.security.resendEmailCode(f.settings));
        // One code from the password step and one from the resend.
        QCOMPARE(f.fx.cloud.sentCodes().size(), 2);
        const QString code = f.fx.cloud.lastCode(QStringLiteral("a@x.io"));
        // A resend renews the code but not the challenge, so the id from the password step still
        // completes the sign-in.
        QVERIFY(!run(f.security.completeEmailVerification(challenge, code, device, f.settings)).isEmpty());
    }

    void anEndedPasswordSessionEndsTheSignIn()
    {
        Fixture f;
        const QString challenge = run(f.security.beginPasswordVerification(device, password, f.settings));
        // Every session of the account ends (a sign-out everywhere).
        auto other = f.fx.client();
        // A separate client signs in to the same account, and its revocation with the global scope
        // also ends the password session that security holds.
        run(other->signInWithPassword(QStringLiteral("a@x.io"), password));
        run(other->revokeSession(other->currentSession()->accessToken, QStringLiteral("global")));
        const QString code = f.fx.cloud.lastCode(QStringLiteral("a@x.io"));
        // The code itself is still the one last sent; what fails is the password session behind
        // it. Unlike a mistyped code this cannot be retried, so the pending state is cleared.
        QCOMPARE(CORVANE_VERIFY_THROWS(run(f.security.completeEmailVerification(challenge, code, device, f.settings)),
                                       StateError),
                 QStringLiteral("انتهت جلسة كلمة المرور. ابدأ تسجيل الدخول من جديد."));
        QVERIFY(!f.security.hasPendingVerification());
    }

    // Registers a device through a signed-in service, then signs in by its secret. Refresh tokens
    // are good for one exchange, so the test has to carry the newest one along.
    void trustedDevices()
    {
        Fixture f;
        auto service = f.fx.service();
        run(service->connect(f.settings, password));
        const QString secret = QStringLiteral("a-device-secret");
        // The server gets the hash of the secret, while verifyTrustedSession below is given the
        // secret itself.
        QJsonObject params{{"p_device_id", device},
                           {"p_device_name", "Office"},
                           {"p_platform", "windows"},
                           {"p_trust_method", "remembered"},
                           {"p_device_secret_hash", LoginSecurityService::hashSecret(secret)}};
        const QString until = run(service->client().rpc(QStringLiteral("trust_current_device"), params)).toString();
        SupabaseSyncSettings stored = f.settings;
        stored.refreshToken = service->client().currentSession()->refreshToken;

        const TrustedSessionResult trusted = run(f.security.verifyTrustedSession(device, secret, stored));
        // The exchange rotates the token; a caller that kept the old one could not sign in again.
        QVERIFY(trusted.refreshToken != *stored.refreshToken);
        QCOMPARE(trusted.trustedUntil, *Timestamp::parse(until));

        stored.refreshToken = trusted.refreshToken;
        // The cloud function's refusal and a stored session the server no
        // longer takes are both a device trust to set up again.
        try {
            // The refusal comes after the stored token has been exchanged, so this failed attempt
            // spends it. The next attempt depends on that: it sends the right secret with the same
            // token and gets status 400.
            run(f.security.verifyTrustedSession(device, "another-secret", stored));
            QFAIL("an unknown secret was accepted");
        } catch (const CloudException &error) {
            QVERIFY(error.message().contains(QLatin1String("device is not trusted")));
            QCOMPARE(error.kind(), FailureKind::deviceNotTrusted);
        }
        try {
            run(f.security.verifyTrustedSession(device, secret, stored));
            QFAIL("a spent session token was accepted");
        } catch (const CloudException &error) {
            QCOMPARE(error.statusCode(), 400);
            QCOMPARE(error.kind(), FailureKind::deviceNotTrusted);
        }

        QCOMPARE(CORVANE_VERIFY_THROWS(run(f.security.verifyTrustedSession(device, "", stored)), StateError),
                 QStringLiteral("لا توجد جلسة جهاز موثوق محفوظة."));
        // The well-known SHA-256 test value for abc, in lower-case hex. It pins the format, since
        // a changed hash would no longer match the devices already registered.
        QCOMPARE(LoginSecurityService::hashSecret(QStringLiteral("abc")),
                 QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }

    // The first three rows must be refused; the last is the counter-example that must pass. The
    // row at 0 seconds shows that the expiry has to be strictly later than now.
    void trustAnswersThatAreNotLater_data()
    {
        QTest::addColumn<int>("secondsAhead");
        QTest::addColumn<bool>("text");
        QTest::newRow("now") << 0 << false;
        QTest::newRow("past") << -60 << false;
        QTest::newRow("not a date") << 0 << true;
        QTest::newRow("a minute ahead") << 60 << false;
    }

    void trustAnswersThatAreNotLater()
    {
        QFETCH(int, secondsAhead);
        QFETCH(bool, text);
        Fixture f;
        // A clock that stands still makes the answer for 0 seconds equal to the service's now.
        // With a running clock it would already lie in the past when compared, and the boundary
        // would go untested.
        auto clock = std::make_shared<test::ManualTime>(Timestamp::nowUtc());
        LoginSecurityService security(f.fx.factory(), clock);
        auto client = f.fx.client();
        run(client->signInWithPassword(QStringLiteral("a@x.io"), password));
        SupabaseSyncSettings stored = f.settings;
        stored.refreshToken = client->currentSession()->refreshToken;
        const QString answer = text ? QStringLiteral("soon") : clock->now().addSeconds(secondsAhead).toIso8601();
        // The override replaces the server's check, so the unregistered secret s does not matter
        // and only the expiry decides. The quotes turn the text into a JSON string.
        f.fx.cloud.setRpcOverride(QStringLiteral("verify_trusted_device"), [answer](const QJsonObject &) {
            return testbed::HttpResponse::json(200, "\"" + answer.toUtf8() + "\"");
        });
        // Of the four rows only the one with 60 gets here; 0 and -60 go on to the expected
        // failure, as does the text row.
        if (secondsAhead > 0) {
            QCOMPARE(run(security.verifyTrustedSession(device, "s", stored)).trustedUntil, *Timestamp::parse(answer));
            return;
        }
        QCOMPARE(CORVANE_VERIFY_THROWS(run(security.verifyTrustedSession(device, "s", stored)), StateError),
                 QStringLiteral("انتهت صلاحية الجهاز الموثوق."));
    }
};

// These tests need an event loop but no GUI. The moc file is included because the Q_OBJECT class
// is declared in a source file.
QTEST_GUILESS_MAIN(LoginSecurityServiceTest)
#include "tst_login_security_service.moc"
