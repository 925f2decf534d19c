/*
 * Plays cloud sessions in memory: clients that share one server object see each other's records,
 * devices, backups and files, so several devices can sync within one process. `connect()` has to
 * come first, because the record, device, backup and file calls start with `requireReady()`, which
 * throws without a session or while the server is down. A push writes to the shared server and
 * then calls the change callbacks that other clients left through `startRealtime()`. The login
 * class keeps no progress between its steps; it compares its input with fixed values and throws on
 * a mismatch.
 */
#include "support/fake_sync_cloud.h"

#include "core/errors.h"
#include "platform/host_system.h"

#include <QCoroTimer>
#include <QTimer>

#include <algorithm>

namespace corvane::test {

FakeSyncCloud::FakeSyncCloud(std::shared_ptr<FakeCloudServer> cloudServer)
    : server(std::move(cloudServer))
{
    // The server holds plain pointers that own nothing, so the destructor has to take this one out
    // again or a later push would call a dead client.
    server->clients.append(this);
}

FakeSyncCloud::~FakeSyncCloud()
{
    server->clients.removeAll(this);
}

std::optional<QString> FakeSyncCloud::currentUserId() const
{
    return m_connected ? std::optional<QString>(server->userId) : std::nullopt;
}

std::optional<QString> FakeSyncCloud::currentRefreshToken() const
{
    return m_connected ? std::optional<QString>(m_refreshToken) : std::nullopt;
}

void FakeSyncCloud::requireReady() const
{
    // Checked before `down`, so a client without a session gets a StateError even during an
    // outage; only a connected one sees the network error.
    if (!m_connected)
        throw StateError(QStringLiteral("Supabase غير متصل."));
    if (server->down)
        throw CloudException(QStringLiteral("Connection refused"), 0, QStringLiteral("network_error"));
}

// Needs a stored refresh token or a non-empty password, but compares neither with anything. It
// cannot use `requireReady()`, which would throw because `m_connected` is not set yet.
QCoro::Task<SupabaseConnectionResult> FakeSyncCloud::connect(SupabaseSyncSettings settings,
                                                             std::optional<QString> password, bool)
{
    if (!settings.refreshToken && (!password || password->isEmpty()))
        throw ArgumentError(QStringLiteral("أدخل كلمة مرور حساب Supabase."));
    m_connected = true;
    m_workspaceId = server->workspaceId;
    // Has to run before the token is copied into `changes`, so that the returned settings carry
    // the new one. The serial lives on the server, so two clients connecting in turn get "token-1"
    // and "token-2".
    rotateToken();
    SupabaseSyncSettings::Changes changes;
    changes.refreshToken = m_refreshToken;
    changes.workspaceId = m_workspaceId;
    changes.enabled = true;
    co_return SupabaseConnectionResult{settings.copyWith(changes), server->userId};
}

QCoro::Task<void> FakeSyncCloud::close(bool signOut)
{
    // Remembered before the flag is cleared, so closing a session that was not connected does not
    // throw. The session and its callbacks are gone by the time of the throw: an unconfirmed
    // sign-out still leaves the client disconnected.
    const bool was = m_connected;
    m_connected = false;
    m_onChange = {};
    m_onLink = {};
    if (signOut && was && !revokeConfirmed)
        throw SupabaseRemoteSignOutUnconfirmed();
    co_return;
}

QCoro::Task<QJsonValue> FakeSyncCloud::rpc(QString name, QJsonObject)
{
    requireReady();
    rpcCalls.append(name);
    co_return QJsonValue(true);
}

QCoro::Task<void> FakeSyncCloud::pushRecords(QList<SyncEntity> entities)
{
    requireReady();
    if (entities.isEmpty())
        co_return;
    // Counts one request for each started block of 200: 450 entities make three, of 200, 200 and
    // 50. A row with the same type and id is replaced.
    for (qsizetype start = 0; start < entities.size(); start += 200) {
        ++server->pushRequests;
        for (const auto &entity : entities.mid(start, 200))
            server->records.insert({entity.entityType, entity.entityId}, entity.toRemoteJson(m_workspaceId));
    }
    // Realtime notices reach the other devices after the write.
    const auto clients = server->clients;
    // Walks a copy, because a callback may create or destroy clients and so change
    // `server->clients` during the loop.
    for (auto *client : clients) {
        if (client == this || !client->m_onChange)
            continue;
        for (const auto &entity : entities) {
            // One entity from another device is enough, and the break keeps it to one notice per
            // client and push. A client whose own device id is on all the entities hears nothing.
            if (entity.deviceId != client->m_ownDeviceId) {
                client->m_onChange();
                break;
            }
        }
    }
}

QCoro::Task<QList<SyncEntity>> FakeSyncCloud::fetchRecords()
{
    requireReady();
    // The wait comes before the rows are read, so records pushed meanwhile are in the answer. The
    // connection is not checked again afterwards.
    if (fetchDelayMs > 0) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(fetchDelayMs);
        co_await qCoro(timer).waitForTimeout();
    }
    QList<SyncEntity> result;
    for (const auto &row : std::as_const(server->records))
        result.append(SyncEntity::fromRemoteJson(row));
    // `result` is already filled, so what the hook changes on the server is absent from this
    // answer, as with a write that lands just after the read.
    if (afterFetch)
        afterFetch();
    co_return result;
}

QCoro::Task<void> FakeSyncCloud::registerDevice(QString deviceId, QString deviceName)
{
    requireReady();
    // Runs before the insert, so a throwing hook leaves the device unregistered.
    if (failRegisterDevice)
        failRegisterDevice();
    CloudDeviceEntry entry;
    entry.deviceId = deviceId;
    entry.name = deviceName;
    entry.platform = platform::hostPlatformId();
    server->devices.insert(deviceId, entry);
    co_return;
}

QCoro::Task<QList<CloudDeviceEntry>> FakeSyncCloud::listDevices()
{
    requireReady();
    co_return server->devices.values();
}

QCoro::Task<QList<CloudBackupEntry>> FakeSyncCloud::listBackups()
{
    requireReady();
    auto list = server->backups;
    std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.createdAt > b.createdAt; });
    co_return list;
}

QCoro::Task<CloudBackupEntry> FakeSyncCloud::uploadBackup(QByteArray bytes, QString checksum, QString fileName,
                                                          QString backupId, std::optional<QString> label)
{
    requireReady();
    if (failUpload)
        throw CloudException(QStringLiteral("upload refused"), 500);
    CloudBackupEntry entry;
    entry.id = backupId;
    entry.fileName = fileName;
    // With the default ids a file "a.cvbackup" gets "user-1/ws-1/backups/a.cvbackup"; the object
    // key puts the bucket name in front. Download and delete build the same key from the entry.
    entry.storagePath = server->userId + QLatin1Char('/') + m_workspaceId + QStringLiteral("/backups/") + fileName;
    entry.sizeBytes = bytes.size();
    entry.checksum = checksum;
    entry.label = label;
    // Each upload is stamped one second after the previous one, whatever the real time, so the
    // newest-first order of `listBackups()` is predictable.
    entry.createdAt = Timestamp::fromMilliseconds(1767225600000 + 1000 * ++server->backupSerial, false);
    server->objects.insert(QStringLiteral("corvane-backups/") + entry.storagePath, bytes);
    server->backups.removeIf([&](const auto &item) { return item.id == backupId; });
    server->backups.append(entry);
    co_return entry;
}

QCoro::Task<void> FakeSyncCloud::deleteBackup(CloudBackupEntry entry)
{
    requireReady();
    server->objects.remove(QStringLiteral("corvane-backups/") + entry.storagePath);
    server->backups.removeIf([&](const auto &item) { return item.id == entry.id; });
    co_return;
}

QCoro::Task<QByteArray> FakeSyncCloud::downloadBackup(CloudBackupEntry entry)
{
    requireReady();
    // A missing object gives an empty byte array here, whereas `downloadAsset()` throws a 404.
    co_return server->objects.value(QStringLiteral("corvane-backups/") + entry.storagePath);
}

QCoro::Task<QString> FakeSyncCloud::uploadAsset(QByteArray bytes, QString contentType, QString name)
{
    requireReady();
    if (failUpload)
        throw CloudException(QStringLiteral("upload refused"), 500);
    uploadedAssets.append(name);
    uploadedContentTypes.append(contentType);
    const auto path = server->userId + QLatin1Char('/') + m_workspaceId + QLatin1Char('/') + name;
    server->objects.insert(QStringLiteral("corvane-files/") + path, bytes);
    co_return path;
}

QCoro::Task<QByteArray> FakeSyncCloud::downloadAsset(QString path)
{
    requireReady();
    downloadedAssets.append(path);
    // The hook runs before the lookup, so an object it removes is reported as not found.
    if (duringDownload)
        duringDownload();
    const auto key = QStringLiteral("corvane-files/") + path;
    if (!server->objects.contains(key))
        throw CloudException(QStringLiteral("Object not found"), 404);
    co_return server->objects.value(key);
}

QCoro::Task<void> FakeSyncCloud::startRealtime(QString ownDeviceId, std::function<void()> onChange,
                                               std::function<void(bool joined)> onLink)
{
    requireReady();
    // `pushRecords()` of the other clients compares entity device ids with this one to leave out a
    // device's own changes.
    m_ownDeviceId = ownDeviceId;
    m_onChange = std::move(onChange);
    m_onLink = std::move(onLink);
    co_return;
}

QCoro::Task<void> FakeSyncCloud::stopRealtime()
{
    // Clearing `m_onChange` is what stops the notices, since a push skips clients without it. No
    // session is needed, so this also works after `close()`.
    m_onChange = {};
    m_onLink = {};
    co_return;
}

QCoro::Task<QString> FakeLoginSecurity::beginPasswordVerification(QString, QString password, SupabaseSyncSettings)
{
    if (password != QLatin1String("correct-horse"))
        throw CloudException(QStringLiteral("Invalid login credentials"), 400, QStringLiteral("invalid_credentials"));
    co_return QStringLiteral("challenge-1");
}

// Only the code is compared; the challenge id from the password step is not, so this step can be
// tested by itself.
QCoro::Task<QString> FakeLoginSecurity::completeEmailVerification(QString, QString code, QString, SupabaseSyncSettings)
{
    if (code != QLatin1String("123456"))
        throw CloudException(QStringLiteral("Token has expired or is invalid"), 403, QStringLiteral("otp_expired"));
    co_return QStringLiteral("verified-token");
}

QCoro::Task<void> FakeLoginSecurity::resendEmailCode(SupabaseSyncSettings)
{
    co_return;
}

QCoro::Task<TrustedSessionResult> FakeLoginSecurity::verifyTrustedSession(QString, QString secret, SupabaseSyncSettings)
{
    if (secret != QLatin1String("secret"))
        throw CloudException(QStringLiteral("device is not trusted"), 400, QStringLiteral("P0001"),
                             FailureKind::deviceNotTrusted);
    co_return TrustedSessionResult{QStringLiteral("trusted-token"), trustedUntil};
}

} // namespace corvane::test
