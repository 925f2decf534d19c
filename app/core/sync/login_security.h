#pragma once

#include "core/sync/supabase_sync_settings.h"
#include "core/timestamp.h"

#include <QCoroTask>
#include <QString>

namespace corvane {

// What a trusted-device check gives: a fresh refresh token and the server's
// trusted-until time (UTC).
struct TrustedSessionResult
{
    QString refreshToken{};
    Timestamp trustedUntil{};
};

// The two-factor sign-in steps the sync controller runs, each on its own
// short-lived cloud client: the password check that sends an e-mail code, the
// code step that yields a refresh token, and the trusted-device check. The
// application's login security service implements it.
class LoginSecurity
{
public:
    virtual ~LoginSecurity() = default;
    // The login challenge id; an e-mail code is on its way.
    virtual QCoro::Task<QString> beginPasswordVerification(QString deviceId, QString password,
                                                           SupabaseSyncSettings settings) = 0;
    // The refresh token of the verified session.
    virtual QCoro::Task<QString> completeEmailVerification(QString challengeId, QString code, QString deviceId,
                                                           SupabaseSyncSettings settings) = 0;
    virtual QCoro::Task<void> resendEmailCode(SupabaseSyncSettings settings) = 0;
    virtual QCoro::Task<TrustedSessionResult> verifyTrustedSession(QString deviceId, QString secret,
                                                                   SupabaseSyncSettings settings) = 0;
};

} // namespace corvane
