#pragma once

#include "core/sync/supabase_sync_service.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

class CloudClient;

// Sets a new account password with the six-digit recovery code the cloud
// e-mails. Holds its own client of the cloud project, so the recovery session
// the code opens ends with the service. A code is spent once: when the
// password change fails after the code was accepted, the next attempt changes
// the password on the session that code opened.
class PasswordRecoveryService
{
public:
    PasswordRecoveryService(const QString &url, const QString &publishableKey,
                            const CloudClientFactory &factory = defaultCloudClientFactory());
    ~PasswordRecoveryService();
    PasswordRecoveryService(const PasswordRecoveryService &) = delete;
    PasswordRecoveryService &operator=(const PasswordRecoveryService &) = delete;

    QCoro::Task<void> requestCode(QString email);
    QCoro::Task<void> resetPassword(QString code, QString newPassword);
    void dispose();

    const std::optional<QString> &pendingEmail() const { return m_pendingEmail; }
    bool recoveryVerified() const { return m_verified; }

private:
    std::unique_ptr<CloudClient> m_client;
    std::optional<QString> m_pendingEmail;
    bool m_verified = false;
};

} // namespace corvane
