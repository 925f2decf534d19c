#pragma once

#include "core/sync/login_security.h"
#include "core/sync/sync_cloud.h"

#include <QHash>
#include <QMap>

#include <functional>
#include <memory>

namespace corvane::test {

// The cloud side shared by several FakeSyncClouds: one workspace's records,
// devices, backups and file objects, and the realtime fan-out.
struct FakeCloudServer
{
    QString workspaceId = QStringLiteral("ws-1");
    QString userId = QStringLiteral("user-1");
    QMap<QPair<QString, QString>, QJsonObject> records; // (type, id) -> cloud row
    QMap<QString, CloudDeviceEntry> devices;
    QList<CloudBackupEntry> backups;
    QHash<QString, QByteArray> objects; // bucket path -> bytes
    QList<class FakeSyncCloud *> clients;
    int pushRequests = 0;
    int tokenSerial = 0;
    // The cloud is down: every call of a connected client fails as unreachable.
    bool down = false;
    qint64 backupSerial = 0;
};

// An in-memory cloud session with the behaviour the sync engine relies on.
class FakeSyncCloud : public SyncCloud
{
public:
    explicit FakeSyncCloud(std::shared_ptr<FakeCloudServer> server);
    ~FakeSyncCloud() override;

    bool isConnected() const override { return m_connected; }
    bool isReady() const override { return m_connected && !m_workspaceId.isEmpty(); }
    std::optional<QString> currentUserId() const override;
    std::optional<QString> currentUserName() const override { return std::nullopt; }
    std::optional<QString> currentUserEmail() const override { return std::nullopt; }
    std::optional<QString> currentRefreshToken() const override;

    QCoro::Task<SupabaseConnectionResult> connect(SupabaseSyncSettings settings, std::optional<QString> password,
                                                  bool createAccount) override;
    QCoro::Task<void> close(bool signOut) override;
    QCoro::Task<QJsonValue> rpc(QString name, QJsonObject params) override;
    QCoro::Task<void> pushRecords(QList<SyncEntity> entities) override;
    QCoro::Task<QList<SyncEntity>> fetchRecords() override;
    QCoro::Task<void> registerDevice(QString deviceId, QString deviceName) override;
    QCoro::Task<QList<CloudDeviceEntry>> listDevices() override;
    QCoro::Task<QList<CloudBackupEntry>> listBackups() override;
    QCoro::Task<CloudBackupEntry> uploadBackup(QByteArray bytes, QString checksum, QString fileName, QString backupId,
                                               std::optional<QString> label) override;
    QCoro::Task<void> deleteBackup(CloudBackupEntry entry) override;
    QCoro::Task<QByteArray> downloadBackup(CloudBackupEntry entry) override;
    QCoro::Task<QString> uploadAsset(QByteArray bytes, QString contentType, QString name) override;
    QCoro::Task<QByteArray> downloadAsset(QString path) override;
    QCoro::Task<void> startRealtime(QString ownDeviceId, std::function<void()> onChange,
                                    std::function<void(bool joined)> onLink) override;
    QCoro::Task<void> stopRealtime() override;

    // Test hooks.
    std::shared_ptr<FakeCloudServer> server;
    std::function<void()> afterFetch;         // runs after the rows were read, before they are returned
    int fetchDelayMs = 0;                     // real time the fetch takes before it answers
    std::function<void()> duringDownload;     // runs while an image download is under way
    std::function<void()> failRegisterDevice; // throws when set
    bool failUpload = false;
    QStringList uploadedAssets; // object names, in order
    QStringList uploadedContentTypes;
    QStringList downloadedAssets;
    QStringList rpcCalls;
    bool revokeConfirmed = true;
    void rotateToken() { m_refreshToken = QStringLiteral("token-%1").arg(++server->tokenSerial); }
    // The realtime channel joins (true) or loses its connection (false).
    void setRealtimeLink(bool joined)
    {
        if (m_onLink)
            m_onLink(joined);
    }

private:
    void requireReady() const;
    bool m_connected = false;
    QString m_workspaceId;
    QString m_refreshToken;
    QString m_ownDeviceId;
    std::function<void()> m_onChange;
    std::function<void(bool)> m_onLink;
};

// Sign-in steps that accept the code "123456" and any trusted secret "secret".
class FakeLoginSecurity : public LoginSecurity
{
public:
    QCoro::Task<QString> beginPasswordVerification(QString deviceId, QString password,
                                                   SupabaseSyncSettings settings) override;
    QCoro::Task<QString> completeEmailVerification(QString challengeId, QString code, QString deviceId,
                                                   SupabaseSyncSettings settings) override;
    QCoro::Task<void> resendEmailCode(SupabaseSyncSettings settings) override;
    QCoro::Task<TrustedSessionResult> verifyTrustedSession(QString deviceId, QString secret,
                                                           SupabaseSyncSettings settings) override;
    Timestamp trustedUntil = Timestamp::fromMilliseconds(1893456000000); // 2030-01-01
};

} // namespace corvane::test
