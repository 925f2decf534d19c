#pragma once

#include "core/sync/login_security_service.h"
#include "core/sync/supabase_sync_service.h"
#include "core/sync/supabase_sync_settings.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace corvane {

class CloudClient;
class SyncController;

// One verified deletion of the signed-in account: the operator proves himself
// again with his password and an e-mail code, sees what goes with the account,
// and confirms with the account's e-mail. The cloud files go first, then the
// account. The verified session is a client of its own, independent of the
// application's session, and lives only as long as the deletion flow.
class AccountDeletionService
{
public:
    // Passed where a device identifier is expected.
    static constexpr const char *purpose = "account-deletion";
    static constexpr int maxCleanupRounds = 100;

    // `settings` carry the signed-in account's e-mail; `userId` is the
    // signed-in user, whom the verified session must belong to; `clock` the
    // program's clock.
    AccountDeletionService(SupabaseSyncSettings settings, QString userId, std::shared_ptr<Clock> clock,
                           CloudClientFactory clientFactory = defaultCloudClientFactory());
    // For the account signed in on `sync`, confirmed with the e-mail the account screen shows.
    static std::shared_ptr<AccountDeletionService>
    forSignedInAccount(const SyncController &sync, const QString &email,
                       CloudClientFactory clientFactory = defaultCloudClientFactory());
    ~AccountDeletionService();
    AccountDeletionService(const AccountDeletionService &) = delete;
    AccountDeletionService &operator=(const AccountDeletionService &) = delete;

    // Checks the password and has a one-time code e-mailed (ends an earlier
    // verified session first).
    QCoro::Task<void> requestCode(QString password);
    // Checks the code (once per verified session) and gives the preview of what
    // the deletion removes: {"workspaces": [{id, name}], "files": [{bucket, name}]}.
    QCoro::Task<QJsonObject> verify(QString code);
    // Empties the listed cloud files, then deletes the account; afterwards
    // deletedWorkspaceIds() holds the workspaces that went with it.
    QCoro::Task<void> deleteAccount(QString typedEmail);
    // Ends the verified session, if any (its local sign-out cannot fail the call).
    void closeVerified();

    const SupabaseSyncSettings &settings() const { return m_settings; }
    std::optional<QString> challengeId() const { return m_challengeId; }
    bool hasVerifiedSession() const { return m_verified != nullptr; }
    const QStringList &deletedWorkspaceIds() const { return m_deletedWorkspaces; }

private:
    bool verifiedIsTheUser() const;
    QCoro::Task<QJsonObject> preview();

    SupabaseSyncSettings m_settings;
    QString m_userId;
    CloudClientFactory m_factory;
    LoginSecurityService m_security;
    std::optional<QString> m_challengeId;
    std::unique_ptr<CloudClient> m_verified;
    QStringList m_deletedWorkspaces;
};

} // namespace corvane
