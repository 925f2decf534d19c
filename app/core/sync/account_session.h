#pragma once

#include "core/lifetime_scope.h"
#include "core/sync/supabase_sync_settings.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

namespace corvane {

class LocalAppDatabase;
class SyncCycle;
struct SyncAccountState;

// The cloud account on this device: the start (stored settings, database
// namespace, a remembered device's unlock), sign-up, sign-in with password
// and e-mail code, trusted-device unlock and trust, lock and sign-out, the
// account settings, and the activation of the account's workspace here.
// Sign-ins that connect start a sync cycle.
class AccountSession : public QObject
{
    Q_OBJECT
public:
    AccountSession(SyncAccountState &state, SyncCycle &cycle, QObject *parent = nullptr);

    bool smartLoginAvailable() const;
    bool rememberedLoginAvailable() const;
    QString currentUserName() const;
    QString currentUserEmail() const;

    // Loads the settings, prepares the database and unlocks a remembered
    // device; emits `initialized` when done (also after a failure).
    QCoro::Task<void> initialize();

    QCoro::Task<void> configure(QString password, SupabaseSyncSettings settings);
    QCoro::Task<QString> beginLoginVerification(QString password, SupabaseSyncSettings settings);
    QCoro::Task<void> completeLoginVerification(QString challengeId, QString code, QString password,
                                                SupabaseSyncSettings settings);
    QCoro::Task<void> resendLoginCode(SupabaseSyncSettings settings);
    QCoro::Task<bool> unlockStoredSession();
    QCoro::Task<void> disconnect(bool signOut);
    QCoro::Task<void> updateSettings(SupabaseSyncSettings settings);
    QCoro::Task<void> setSmartLoginEnabled(bool value);
    QCoro::Task<void> trustCurrentDevice(QString method);
    QCoro::Task<void> purgeDeletedWorkspaces(QStringList workspaceIds);

    // The device's label: the candidate, the stored name, or "Windows 11-<id>".
    static QString deviceName(const QString &candidate, const QString &storedName, const QString &deviceId);

Q_SIGNALS:
    void initialized();

private:
    QCoro::Task<void> activateWorkspace(LocalAppDatabase &database, QString previousId, QString newId);
    // Saves the connected account's settings, joins realtime, registers this
    // device and shows the account as connected with `message`.
    QCoro::Task<void> becomeConnected(LocalAppDatabase &db, SupabaseSyncSettings settings, QString message);
    QCoro::Task<void> registerCurrentDevice(LocalAppDatabase &database);
    QCoro::Task<void> removeRouterSecrets(QString workspaceId);

    SyncAccountState &m_state;
    SyncCycle &m_cycle;
    // Last: a task of a session that goes ends first.
    LifetimeScope m_scope;
};

} // namespace corvane
