#pragma once

#include "core/clock.h"
#include "core/sync/login_security.h"
#include "core/sync/supabase_sync_service.h"
#include "core/sync/supabase_sync_settings.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

// Makes a cloud session harder to obtain than with the password alone: a new
// device passes a password step and an e-mail code step; a trusted device
// proves a secret that only it holds. Every check runs on a throw-away client
// of its own, so a half-finished sign-in never touches the application's
// session. Only the pending verification between the two steps is kept, in
// memory.
class LoginSecurityService : public LoginSecurity
{
public:
    LoginSecurityService(CloudClientFactory clientFactory, std::shared_ptr<Clock> clock);

    // Checks the password, opens a login challenge for the device and has a
    // one-time code e-mailed; gives the challenge id.
    QCoro::Task<QString> beginPasswordVerification(QString deviceId, QString password,
                                                   SupabaseSyncSettings settings) override;
    // The code step: gives the refresh token of the verified session.
    QCoro::Task<QString> completeEmailVerification(QString challengeId, QString code, QString deviceId,
                                                   SupabaseSyncSettings settings) override;
    QCoro::Task<void> resendEmailCode(SupabaseSyncSettings settings) override;
    QCoro::Task<TrustedSessionResult> verifyTrustedSession(QString deviceId, QString secret,
                                                           SupabaseSyncSettings settings) override;

    // SHA-256 of the secret's UTF-8 bytes as 64 lower-case hexadecimal digits.
    static QString hashSecret(const QString &secret);

    bool hasPendingVerification() const { return m_pending.has_value(); }
    std::optional<QString> pendingChallengeId() const;
    std::optional<QString> pendingEmail() const;

private:
    struct Pending
    {
        QString refreshToken;
        QString challengeId;
        QString deviceId;
        QString email;
    };

    std::unique_ptr<CloudClient> newClient(const SupabaseSyncSettings &settings) const;
    QCoro::Task<QString> beginLoginChallenge(QString deviceId, CloudClient *client);
    QCoro::Task<void> sendEmailOtp(QString email, SupabaseSyncSettings settings);
    // Opens the pending password session on `client`; clears the pending
    // verification when it has ended or belongs to another e-mail.
    QCoro::Task<void> restorePendingSession(CloudClient *client);
    void clearPendingVerification() { m_pending.reset(); }

    CloudClientFactory m_factory;
    std::shared_ptr<Clock> m_clock;
    std::optional<Pending> m_pending;
};

} // namespace corvane
