#pragma once

#include "core/data/sync_entity.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace corvane::platform {
class SecureKeyValueStore;
}

namespace corvane {

class LocalAppDatabase;
struct SealedCredential;

// Router passwords travel between devices only as `router_credential` sync
// entities encrypted under a key derived from the cloud account's password.
// The vault holds that key while the operator is signed in, turns locally
// stored passwords into encrypted records before a push (capture), turns
// pulled records back into local passwords (apply), and recovers records
// written under an earlier account password.
class RouterCredentialVault
{
public:
    static inline const QString entityType = QStringLiteral("router_credential");

    explicit RouterCredentialVault(std::shared_ptr<platform::SecureKeyValueStore> secureStore);

    bool isUnlocked() const;
    const QString &userId() const { return m_userId; }

    // Derives the account key (on a worker thread), stores it and keeps the
    // previously stored key in the user's key history. Leaves the vault
    // locked when it fails.
    QCoro::Task<void> unlockWithPassword(QString accountPassword, QString userId);
    // Opens with the stored key of the user; false (and locked) when there is
    // no usable stored key or history.
    QCoro::Task<bool> unlockFromSecureStorage(QString userId);
    // Forgets the keys held in memory; the stored ones stay.
    void lock();
    // Deletes the stored key and history of the user, then locks.
    QCoro::Task<void> clearLocalKey(QString userId);
    // Moves the active-router choice made while signed out to the workspace.
    QCoro::Task<void> adoptLocalStorageScope(QString workspaceId);

    // Local passwords to encrypted records, stamped `changedAt` when the
    // edit's time is known (else now); the number of entity writes.
    QCoro::Task<int> capture(LocalAppDatabase &database, std::optional<Timestamp> changedAt = std::nullopt);
    // Encrypted records to local passwords; the number of writes and deletions.
    QCoro::Task<int> apply(LocalAppDatabase &database);

    // The live records of the current namespace that no known key opens.
    QCoro::Task<QList<SyncEntity>> unreadableCredentials(LocalAppDatabase &database);
    // Replaces one record of that list with one made from a newly typed password.
    QCoro::Task<void> replaceUnreadableCredential(LocalAppDatabase &database, QString routerPassword,
                                                  SyncEntity entity);
    // Re-encrypts the unreadable records that an earlier account password
    // opens; the number of records recovered.
    QCoro::Task<int> recoverWithPreviousPassword(LocalAppDatabase &database, QString previousAccountPassword);

private:
    // What an operation noted when it started, to detect a sign-out, a new
    // unlock or a workspace switch while it waited.
    struct Scope
    {
        QString databaseNamespace;
        quint64 keyGeneration = 0;
    };

    void setKeys(QByteArray currentKey, QList<QByteArray> previousKeys, QString userId);
    QCoro::Task<QStringList> readHistory(const QString &userId);
    QCoro::Task<void> writeHistory(const QString &userId, const QStringList &history);

    SealedCredential encrypt(const QString &password, const QString &routerId, const QString &databaseNamespace) const;
    // Opens with the first key (the current one unless `overrideKey`) and,
    // when allowed, the previous keys. Throws VaultFormatError when no key
    // opens the record or it cannot be read.
    QString decrypt(const QJsonObject &payload, const QString &routerId, const QString &databaseNamespace,
                    bool allowPreviousKeys = true, const std::optional<QByteArray> &overrideKey = {}) const;

    Scope noteScope(LocalAppDatabase &database) const;
    void checkRecoveryScope(LocalAppDatabase &database, const Scope &scope) const;
    static void checkRecoveryRecord(LocalAppDatabase &database, const SyncEntity &entity);
    QCoro::Task<void> replaceRecord(LocalAppDatabase &database, QString routerPassword, SyncEntity entity, Scope scope);

    std::shared_ptr<platform::SecureKeyValueStore> m_secureStore;
    std::optional<QByteArray> m_currentKey;
    QList<QByteArray> m_previousKeys;
    QString m_userId;
    // Changes on every lock and unlock: an operation that noted it knows
    // whether the key it started with is still the one held.
    quint64 m_keyGeneration = 0;
};

} // namespace corvane
