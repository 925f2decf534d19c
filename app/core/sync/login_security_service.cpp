/*
 * Runs the e-mail sign-in in two steps and checks a trusted device, with clients it creates and
 * discards within each call. The password step leaves its refresh token, challenge id, device id
 * and e-mail in m_pending; resending and completing need that state, and refuse to start unless it
 * matches what they are given. Reopening the pending session replaces the token in m_pending, so a
 * later step continues from the newest one. The trusted-device check does not use m_pending: it
 * works from the stored token and the device secret. Failures are held in an exception_ptr until
 * the clients are discarded, then thrown on.
 */
#include "core/sync/login_security_service.h"

#include "core/json_text.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace corvane {

namespace {

// Both sides of an e-mail comparison here go through this, so surrounding spaces or letter case do
// not make one account look like two.
QString normalEmail(const QString &email)
{
    return email.trimmed().toLower();
}

// A refused or ended session (the server's word), as opposed to an unreachable server.
bool sessionRefused(const std::exception_ptr &failure)
{
    // Rethrowing is the way to look at the type of an exception held in an exception_ptr.
    try {
        std::rethrow_exception(failure);
    } catch (const CloudException &error) {
        // A status of 401 gives true and 503 gives false. A failure that is not a CloudException
        // also gives false, so callers treat it as passing trouble.
        return error.statusCode() >= 400 && error.statusCode() < 500;
    } catch (...) {
        return false;
    }
}

// Calls one of the cloud's own login functions. Their refusals are raised as
// database exceptions (SQLSTATE P0001): for this function such a refusal
// means `refusal`; anything else (an unreachable cloud, a denied call) keeps
// its own kind.
QCoro::Task<QJsonValue> loginRpc(CloudClient *client, QString name, QJsonObject params, FailureKind refusal)
{
    // The await has to stay inside the try, because the call's exception comes out where its task
    // is awaited.
    try {
        co_return co_await client->rpc(name, params);
    } catch (const CloudException &error) {
        if (error.code() != QLatin1String("P0001"))
            throw;
        // The caller chooses the kind because the same SQLSTATE means an expired challenge for two
        // of the functions and an untrusted device for the third.
        throw error.withKind(refusal);
    }
}

} // namespace

LoginSecurityService::LoginSecurityService(CloudClientFactory clientFactory, std::shared_ptr<Clock> clock)
    : m_factory(std::move(clientFactory))
    , m_clock(std::move(clock))
{
    // verifyTrustedSession reads the clock without a null check, so one must be supplied.
    Q_ASSERT(m_clock);
}

QString LoginSecurityService::hashSecret(const QString &secret)
{
    // This digest is what the trusted-device check sends, in place of the secret itself. Changing
    // the encoding or letter case would change the text the server compares.
    return QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<QString> LoginSecurityService::pendingChallengeId() const
{
    return m_pending ? std::optional(m_pending->challengeId) : std::nullopt;
}

std::optional<QString> LoginSecurityService::pendingEmail() const
{
    return m_pending ? std::optional(m_pending->email) : std::nullopt;
}

std::unique_ptr<CloudClient> LoginSecurityService::newClient(const SupabaseSyncSettings &settings) const
{
    // Refuses incomplete settings before the factory is called, so callers hold no client that
    // would need discarding when this throws.
    if (!settings.isProjectConfigured() || settings.email.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("إعدادات Supabase أو البريد غير مكتملة."));
    QString url = settings.url.trimmed();
    if (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return m_factory(url, settings.publishableKey.trimmed());
}

QCoro::Task<QString> LoginSecurityService::beginPasswordVerification(QString deviceId, QString password,
                                                                     SupabaseSyncSettings settings)
{
    // Tested before anything is cleared: an empty password leaves an earlier pending verification
    // usable.
    if (password.isEmpty())
        throw ArgumentError(QStringLiteral("أدخل كلمة المرور."));
    // A new start voids the earlier one from here on, even if the settings are then refused or the
    // password is wrong.
    clearPendingVerification();
    std::unique_ptr<CloudClient> client = newClient(settings);
    std::exception_ptr failure;
    QString challengeId;
    try {
        const CloudAuthResult auth = co_await client->signInWithPassword(settings.email.trimmed(), password);
        if (!auth.session || !auth.user)
            throw StateError(QStringLiteral("تعذر إنشاء جلسة تسجيل الدخول بكلمة المرور."));
        const QString refreshToken = auth.session->refreshToken.trimmed();
        // The token is all that carries the password session over to the code step, so a session
        // without one is useless here.
        if (refreshToken.isEmpty())
            throw StateError(QStringLiteral("لم تُرجع Supabase جلسة كلمة مرور قابلة للاستكمال."));
        const QString email = normalEmail(auth.user->email);
        // The server's answer must be for the account in the settings; otherwise the code would go
        // to another address than the one being signed in.
        if (email.isEmpty() || email != normalEmail(settings.email))
            throw StateError(QStringLiteral("جلسة كلمة المرور لا تخص حساب البريد الحالي."));
        // The challenge is opened with the password session and before the mail goes out, so no
        // code is sent when the server refuses the challenge.
        challengeId = co_await beginLoginChallenge(deviceId, client.get());
        co_await sendEmailOtp(email, settings);
        // The password session is not signed out: the code step continues with its token.
        m_pending = Pending{refreshToken, challengeId, deviceId, email};
    } catch (...) {
        failure = std::current_exception();
    }
    CloudClient::discard(std::move(client));
    if (failure) {
        clearPendingVerification();
        std::rethrow_exception(failure);
    }
    // The caller hands this id back to completeEmailVerification, which compares it with the
    // pending one.
    co_return challengeId;
}

QCoro::Task<QString> LoginSecurityService::beginLoginChallenge(QString deviceId, CloudClient *client)
{
    // The client must already hold the password session, since the function is called in its name.
    QJsonObject params;
    params.insert(QStringLiteral("p_device_id"), deviceId);
    const QJsonValue result = co_await client->rpc(QStringLiteral("begin_login_verification"), params);
    const QString challengeId = jsonScalarText(result).trimmed();
    if (challengeId.isEmpty())
        throw StateError(QStringLiteral("تعذر إنشاء طلب التحقق من تسجيل الدخول."));
    co_return challengeId;
}

QCoro::Task<void> LoginSecurityService::sendEmailOtp(QString email, SupabaseSyncSettings settings)
{
    // Uses a client of its own, so that requesting the code leaves the session on the caller's
    // client alone.
    std::unique_ptr<CloudClient> client = newClient(settings);
    std::exception_ptr failure;
    try {
        co_await client->sendEmailOtp(email, false);
    } catch (...) {
        failure = std::current_exception();
    }
    CloudClient::discard(std::move(client));
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> LoginSecurityService::restorePendingSession(CloudClient *client)
{
    // A copy, because m_pending can be cleared or replaced while the restore is awaited. Both
    // callers have checked that it is set.
    const Pending pending = *m_pending;
    std::exception_ptr failure;
    CloudAuthResult auth;
    try {
        auth = co_await client->restoreSession(pending.refreshToken);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !sessionRefused(failure))
        std::rethrow_exception(failure); // the server was not reached: the sign-in may go on later
    // What gets this far with a failure is a refusal by the server. The password session cannot be
    // continued, so the sign-in has to start over.
    if (failure || !auth.session || !auth.user) {
        clearPendingVerification();
        throw StateError(QStringLiteral("انتهت جلسة كلمة المرور. ابدأ تسجيل الدخول من جديد."));
    }
    if (normalEmail(auth.user->email) != pending.email) {
        clearPendingVerification();
        throw StateError(QStringLiteral("جلسة التحقق لا تخص حساب البريد الحالي."));
    }
    // Restoring spent the pending token; keep the new one, so that a mistyped
    // code or a failed step can be tried again.
    if (m_pending && !auth.session->refreshToken.trimmed().isEmpty())
        m_pending->refreshToken = auth.session->refreshToken.trimmed();
}

// Two clients show that both steps belong to one account: one reopens the password session, the
// other gets its session from the code. Their user ids must agree before the challenge is
// completed, and the token returned is that of the code session.
QCoro::Task<QString> LoginSecurityService::completeEmailVerification(QString challengeId, QString code,
                                                                     QString deviceId, SupabaseSyncSettings settings)
{
    // Only ASCII digits pass: 123456 does, while 12345 or six Arabic-Indic digits do not.
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    const QString typed = code.trimmed();
    if (!sixDigits.match(typed).hasMatch())
        throw ArgumentError(QStringLiteral("أدخل رمز التحقق المكون من 6 أرقام."));
    const QString email = normalEmail(settings.email);
    // An id from an earlier start, another device or a changed e-mail is refused before any
    // request is made, and the pending verification stays as it is.
    if (!m_pending || m_pending->refreshToken.isEmpty() || m_pending->challengeId != challengeId ||
        m_pending->deviceId != deviceId || m_pending->email != email)
        throw StateError(QStringLiteral("طلب التحقق غير موجود. ابدأ تسجيل الدخول من جديد."));

    std::unique_ptr<CloudClient> passwordClient = newClient(settings);
    // Declared outside the try, so that the clean-up below can tell whether a code session was
    // opened.
    std::unique_ptr<CloudClient> codeClient;
    std::exception_ptr failure;
    QString refreshToken;
    try {
        co_await restorePendingSession(passwordClient.get());
        const QString passwordUser = passwordClient->currentUser()->id;
        codeClient = newClient(settings);
        const CloudAuthResult verified = co_await codeClient->verifyEmailOtp(email, typed);
        if (!verified.session || !verified.user)
            throw StateError(QStringLiteral("رمز التحقق غير صحيح أو انتهت صلاحيته."), FailureKind::codeRejected);
        // A valid code alone is not enough: it must have opened a session for the same user as the
        // password did.
        if (verified.user->id != passwordUser || normalEmail(verified.user->email) != email)
            throw StateError(QStringLiteral("رمز التحقق لا يخص جلسة تسجيل الدخول الحالية."));
        QJsonObject params;
        params.insert(QStringLiteral("p_challenge_id"), challengeId);
        params.insert(QStringLiteral("p_device_id"), deviceId);
        const QJsonValue completed = co_await loginRpc(codeClient.get(), QStringLiteral("complete_login_verification"),
                                                       params, FailureKind::challengeExpired);
        // Only a JSON true counts as completed; null, false or the text "true" do not.
        if (completed != QJsonValue(true))
            throw StateError(QStringLiteral("تعذر إكمال التحقق من تسجيل الدخول."));
        const auto session = codeClient->currentSession();
        refreshToken = session ? session->refreshToken.trimmed() : QString();
        if (refreshToken.isEmpty())
            throw StateError(QStringLiteral("لم تُرجع Supabase جلسة موثقة قابلة للاستكمال."));
        // Cleared only at this point, so a mistyped code leaves the pending verification in place
        // for another attempt.
        clearPendingVerification();
    } catch (...) {
        failure = std::current_exception();
    }
    // The code was accepted but the sign-in did not finish: end the session it
    // opened on the server, so that no verified session is left behind.
    if (failure && codeClient && codeClient->currentSession()) {
        // Done out here because C++ does not allow co_await inside a catch handler. A failed
        // revocation is swallowed, so the caller gets the first failure.
        const QString accessToken = codeClient->currentSession()->accessToken;
        try {
            co_await codeClient->revokeSession(accessToken, QStringLiteral("local"));
        } catch (...) {
        }
        codeClient->signOutLocally();
    }
    CloudClient::discard(std::move(passwordClient));
    CloudClient::discard(std::move(codeClient));
    if (failure)
        std::rethrow_exception(failure);
    co_return refreshToken;
}

QCoro::Task<void> LoginSecurityService::resendEmailCode(SupabaseSyncSettings settings)
{
    if (!m_pending || m_pending->challengeId.isEmpty() || m_pending->deviceId.isEmpty() ||
        m_pending->refreshToken.trimmed().isEmpty() || m_pending->email != normalEmail(settings.email))
        throw StateError(QStringLiteral("ابدأ تسجيل الدخول من جديد قبل إعادة إرسال رمز التحقق."));
    std::unique_ptr<CloudClient> client = newClient(settings);
    std::exception_ptr failure;
    try {
        co_await restorePendingSession(client.get());
        QJsonObject params;
        params.insert(QStringLiteral("p_challenge_id"), m_pending->challengeId);
        params.insert(QStringLiteral("p_device_id"), m_pending->deviceId);
        // The challenge is renewed before the mail is sent, so no code goes out for a challenge
        // that can no longer be completed.
        const QJsonValue rearmed = co_await loginRpc(client.get(), QStringLiteral("rearm_login_verification"), params,
                                                     FailureKind::challengeExpired);
        if (rearmed != QJsonValue(true))
            throw StateError(QStringLiteral("تعذر تجديد مهلة طلب التحقق. ابدأ تسجيل الدخول من جديد."));
        co_await sendEmailOtp(m_pending->email, settings);
        // The client may have renewed its token since the restore; keeping the latest lets the
        // code step reopen the session.
        const auto session = client->currentSession();
        if (m_pending && session && !session->refreshToken.trimmed().isEmpty())
            m_pending->refreshToken = session->refreshToken.trimmed();
    } catch (...) {
        failure = std::current_exception();
    }
    CloudClient::discard(std::move(client));
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<TrustedSessionResult> LoginSecurityService::verifyTrustedSession(QString deviceId, QString secret,
                                                                             SupabaseSyncSettings settings)
{
    const QString stored = settings.refreshToken.value_or(QString()).trimmed();
    if (stored.isEmpty() || secret.isEmpty())
        throw StateError(QStringLiteral("لا توجد جلسة جهاز موثوق محفوظة."));
    std::unique_ptr<CloudClient> client = newClient(settings);
    std::exception_ptr failure;
    TrustedSessionResult result;
    try {
        CloudAuthResult auth;
        // Only the restore sits in this inner try. A 401 turns into deviceNotTrusted, while a rate
        // limit or an unreachable server passes unchanged, so a short outage does not cost the
        // device its trust.
        try {
            auth = co_await client->restoreSession(stored);
        } catch (const CloudException &error) {
            // The server no longer takes the device's stored session: its
            // trust has to be set up again, like an expired one.
            if (!sessionRefused(std::current_exception()) || error.kind() == FailureKind::rateLimited)
                throw;
            throw error.withKind(FailureKind::deviceNotTrusted);
        }
        if (!auth.session || !auth.user)
            throw StateError(QStringLiteral("تعذر استعادة جلسة Supabase المحفوظة."), FailureKind::deviceNotTrusted);
        QJsonObject params;
        params.insert(QStringLiteral("p_device_id"), deviceId);
        params.insert(QStringLiteral("p_device_secret_hash"), hashSecret(secret));
        const QJsonValue answer = co_await loginRpc(client.get(), QStringLiteral("verify_trusted_device"), params,
                                                    FailureKind::deviceNotTrusted);
        const auto until = Timestamp::parse(jsonScalarText(answer));
        // The time must lie strictly after now: an answer equal to now, or one that does not parse
        // as a time, counts as expired.
        if (!until || !(until->toUtc() > m_clock->now()))
            throw StateError(QStringLiteral("انتهت صلاحية الجهاز الموثوق."), FailureKind::deviceNotTrusted);
        const auto session = client->currentSession();
        // The token now held by the client replaces the stored one, which the restore has used up;
        // the caller needs this one for the next check.
        result.refreshToken = session ? session->refreshToken : QString();
        if (result.refreshToken.isEmpty())
            throw StateError(QStringLiteral("تعذر تحديث جلسة الجهاز الموثوق."));
        result.trustedUntil = until->toUtc();
    } catch (...) {
        failure = std::current_exception();
    }
    CloudClient::discard(std::move(client));
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

} // namespace corvane
