#pragma once

#include "core/corrected_clock.h"
#include "core/data/sync_entity.h"
#include "core/errors.h"
#include "core/lifetime_scope.h"
#include "core/sync/cloud_backup_entry.h"
#include "core/sync/cloud_client.h"
#include "core/sync/cloud_device_entry.h"
#include "core/sync/supabase_sync_settings.h"
#include "core/sync/sync_cloud.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// Makes the cloud client for a project URL and publishable key.
using CloudClientFactory = std::function<std::unique_ptr<CloudClient>(const QString &url, const QString &key)>;
CloudClientFactory defaultCloudClientFactory();

// Refuses a key that must never ship in the application: a secret key or a
// token with an administrative role.
void validateClientKey(const QString &key);

// The `session_id` claim of an access token, in lower case, when it has the
// shape of a UUID.
std::optional<QString> sessionIdFromAccessToken(const QString &accessToken);

// The payload of a JSON web token, when the token has three parts and its
// middle part decodes to a JSON object.
std::optional<QJsonObject> jwtPayload(const QString &token);

// The application's one cloud session: a cloud client bound to one signed-in
// user and one workspace, with the record, device, backup, asset and realtime
// operations that run on it.
class SupabaseSyncService : public QObject, public SyncCloud
{
    Q_OBJECT
public:
    using SessionLostCallback = std::function<QCoro::Task<void>()>;
    using ErrorCallback = std::function<void(std::exception_ptr)>;

    // `clock` is the program's one clock: the cloud's answers correct it.
    SupabaseSyncService(SessionLostCallback sessionLost, ErrorCallback onError, CloudClientFactory clientFactory,
                        std::shared_ptr<CorrectedClock> clock, QObject *parent = nullptr);
    ~SupabaseSyncService() override;

    // The cloud client; a state error without one.
    CloudClient &client() const;
    CloudClient *clientOrNull() const { return m_client.get(); }
    // The bound settings; a state error without them.
    const SupabaseSyncSettings &settings() const;
    bool hasSettings() const { return m_settings.has_value(); }

    bool isConnected() const override;
    bool isReady() const override;
    bool authLost() const { return m_authLost; }
    std::optional<QString> currentUserId() const override;
    // The bound (or current) user id of a valid session; a state error otherwise.
    QString userId() const;
    std::optional<QString> currentSessionId() const;
    std::optional<QString> currentUserName() const override;
    std::optional<QString> currentUserEmail() const override;
    QCoro::Task<void> askCloudTime() override;
    // The program's clock, which the session's answers tell the cloud's time.
    const std::shared_ptr<CorrectedClock> &clock() const { return m_clock; }

    QCoro::Task<SupabaseConnectionResult> connect(SupabaseSyncSettings settings,
                                                  std::optional<QString> password = std::nullopt,
                                                  bool createAccount = false) override;
    QCoro::Task<void> close(bool signOut = false) override;
    std::optional<QString> currentRefreshToken() const override;
    QCoro::Task<QJsonValue> rpc(QString name, QJsonObject params) override;

    // ---- records, devices, backups, assets
    static constexpr int pushChunkSize = 200;
    static constexpr int pullPageSize = 1000;
    QCoro::Task<void> pushRecords(QList<SyncEntity> entities) override;
    QCoro::Task<QList<SyncEntity>> fetchRecords() override;
    QCoro::Task<void> registerDevice(QString deviceId, QString deviceName) override;
    QCoro::Task<QList<CloudDeviceEntry>> listDevices() override;
    QCoro::Task<QList<CloudBackupEntry>> listBackups() override;
    QCoro::Task<CloudBackupEntry> uploadBackup(QByteArray bytes, QString checksum, QString fileName, QString backupId,
                                               std::optional<QString> label) override;
    QCoro::Task<void> deleteBackup(CloudBackupEntry entry) override;
    QCoro::Task<QByteArray> downloadBackup(CloudBackupEntry entry) override;
    QCoro::Task<QString> uploadAsset(QByteArray bytes, QString contentType, QString objectName) override;
    QCoro::Task<QByteArray> downloadAsset(QString path) override;

    // ---- realtime: calls `onChange` when another device changed records of the workspace
    QCoro::Task<void> startRealtime(QString ownDeviceId, std::function<void()> onChange,
                                    std::function<void(bool joined)> onLink = {}) override;
    QCoro::Task<void> stopRealtime() override;
    bool hasRealtimeChannel() const { return !m_channel.isNull(); }

    static constexpr const char *backupBucket = "corvane-backups";
    static constexpr const char *filesBucket = "corvane-files";

Q_SIGNALS:
    // The session ended on its own (revoked, expired, another user); the
    // callback given at construction runs as well.
    void sessionLost();

private:
    QCoro::Task<QJsonObject> resolveWorkspace(QString requestedId, QString requestedName);
    void watchSession();
    void onAuthState();
    void onAuthError(const QString &message);
    void markLostAndStop();
    QCoro::Task<void> stopAfterAuthLoss();
    const QString &workspaceId() const;
    std::optional<QString> sessionUserId() const;

    SessionLostCallback m_sessionLost;
    ErrorCallback m_onError;
    CloudClientFactory m_factory;
    std::shared_ptr<CorrectedClock> m_clock;
    std::unique_ptr<CloudClient> m_client;
    std::optional<SupabaseSyncSettings> m_settings;
    std::optional<QString> m_userId;
    QMetaObject::Connection m_authStateConnection;
    QMetaObject::Connection m_authErrorConnection;
    bool m_authLost = false;
    QPointer<CloudRealtimeChannel> m_channel;
    // Last: a task of a service that goes ends first.
    LifetimeScope m_scope;
};

} // namespace corvane
