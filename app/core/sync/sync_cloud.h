#pragma once

#include "core/data/sync_entity.h"
#include "core/errors.h"
#include "core/sync/cloud_backup_entry.h"
#include "core/sync/cloud_device_entry.h"
#include "core/sync/supabase_sync_settings.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

// What `connect` gives: the settings after sign-in (refresh token, resolved
// workspace, enabled) and the signed-in user's id.
struct SupabaseConnectionResult
{
    SupabaseSyncSettings settings{};
    QString userId{};
};

// A sign-up created the account but opened no session: the e-mail must be
// confirmed first.
class SupabaseEmailConfirmationRequired : public CorvaneError
{
public:
    explicit SupabaseEmailConfirmationRequired(QString email);
    const QString &email() const { return m_email; }

private:
    QString m_email;
};

// The session was closed here, but the server did not confirm that it ended.
class SupabaseRemoteSignOutUnconfirmed : public CorvaneError
{
public:
    SupabaseRemoteSignOutUnconfirmed();
};

// The cloud session as the sync engine uses it: sign-in and close, the
// workspace's records, devices, backups and file assets, and the realtime
// notices of other devices. The application's cloud sync service implements
// it; tests give an in-memory cloud.
class SyncCloud
{
public:
    virtual ~SyncCloud() = default;

    virtual bool isConnected() const = 0;
    // Connected, the session is the bound user's and a workspace is bound.
    virtual bool isReady() const = 0;
    virtual std::optional<QString> currentUserId() const = 0;
    virtual std::optional<QString> currentUserName() const = 0;
    virtual std::optional<QString> currentUserEmail() const = 0;
    // The refresh token of the client's current session (it rotates).
    virtual std::optional<QString> currentRefreshToken() const = 0;

    virtual QCoro::Task<SupabaseConnectionResult>
    connect(SupabaseSyncSettings settings, std::optional<QString> password, bool createAccount = false) = 0;
    // Throws SupabaseRemoteSignOutUnconfirmed when a sign-out was not confirmed.
    virtual QCoro::Task<void> close(bool signOut = false) = 0;
    virtual QCoro::Task<QJsonValue> rpc(QString name, QJsonObject params) = 0;

    // Asks the cloud once more for its time (its answers tell it to the
    // program's clock); nothing where they do not.
    virtual QCoro::Task<void> askCloudTime() { co_return; }

    virtual QCoro::Task<void> pushRecords(QList<SyncEntity> entities) = 0;
    virtual QCoro::Task<QList<SyncEntity>> fetchRecords() = 0;
    virtual QCoro::Task<void> registerDevice(QString deviceId, QString deviceName) = 0;
    virtual QCoro::Task<QList<CloudDeviceEntry>> listDevices() = 0;
    virtual QCoro::Task<QList<CloudBackupEntry>> listBackups() = 0;
    virtual QCoro::Task<CloudBackupEntry> uploadBackup(QByteArray bytes, QString checksum, QString fileName,
                                                       QString backupId, std::optional<QString> label) = 0;
    virtual QCoro::Task<void> deleteBackup(CloudBackupEntry entry) = 0;
    virtual QCoro::Task<QByteArray> downloadBackup(CloudBackupEntry entry) = 0;
    // Returns the stored object's path.
    virtual QCoro::Task<QString> uploadAsset(QByteArray bytes, QString contentType, QString name) = 0;
    virtual QCoro::Task<QByteArray> downloadAsset(QString path) = 0;
    // `onChange` is called for every change of the workspace's records made
    // by another device; `onLink` with true each time the channel is joined
    // and with false when a joined channel lost its connection (changes made
    // meanwhile were not announced).
    virtual QCoro::Task<void> startRealtime(QString ownDeviceId, std::function<void()> onChange,
                                            std::function<void(bool joined)> onLink = {}) = 0;
    virtual QCoro::Task<void> stopRealtime() = 0;
};

} // namespace corvane
