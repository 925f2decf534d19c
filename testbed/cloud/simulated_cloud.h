#pragma once

#include "testbed/cloud/http_server.h"
#include "testbed/relay/relay_grants.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class QWebSocket;
class QWebSocketServer;

namespace corvane::testbed {

// The simulated cloud project: the authentication, REST (tables and RPCs),
// storage and realtime protocols of a Supabase-compatible backend on one
// loopback port, over a state kept in memory. Every user reaches only the
// workspaces he is a member of. Tests can move its clock, read the one-time
// codes it would e-mail, script RPC answers and inject faults.
class SimulatedCloud : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString host = QStringLiteral("127.0.0.1");
        quint16 port = 0;
        QString publishableKey = QStringLiteral("sb_publishable_corvane_testbed_local_key");
        int maxRows = 1000;                    // rows in one REST answer at most
        bool requireEmailConfirmation = false; // sign-up returns no session until confirmed
        int otpResendSeconds = 60;             // one e-mail per address in this time
        int otpValiditySeconds = 600;
        int accessTokenSeconds = 3600;
        int trustedDeviceDays = 30;
        int loginChallengeSeconds = 600;
        int capabilitySeconds = 3600;
        qint64 maxUploadBytes = 50ll * 1024 * 1024;
        RelayGrants *relayGrants = nullptr; // issuer of relay tickets and capabilities, none: made up here
    };

    struct SentCode
    {
        QString email;
        QString code;
        QString kind; // "email" or "recovery"
        QDateTime sentAt;
    };

    struct LoggedRequest
    {
        QByteArray method;
        QString path;
        QString query;
        QByteArray body;
    };

    explicit SimulatedCloud(Options options, QObject *parent = nullptr);
    explicit SimulatedCloud(QObject *parent = nullptr)
        : SimulatedCloud(Options{}, parent)
    {}
    ~SimulatedCloud() override;

    // Starting again after `stop` listens on the same port: the cloud taken
    // down and brought back, with its state kept.
    bool start();
    void stop();
    QString errorString() const { return m_error; }
    QString url() const;
    QString publishableKey() const { return m_options.publishableKey; }
    quint16 port() const;

    // Clock of the service (tokens, codes, trust and capability expiry).
    QDateTime now() const;
    void advanceClock(qint64 seconds);
    // The time every answer tells in its Date header, as an HTTP server
    // does: by default the service's clock; none: no Date header (tests whose
    // installations run on a clock of their own, far from the service's).
    void setToldTime(std::function<QDateTime()> told) { m_toldTime = std::move(told); }

    // Accounts and workspaces, for seeding and inspection.
    QString createUser(const QString &email, const QString &password, const QString &displayName = {},
                       bool confirmed = true);
    void confirmUser(const QString &email);
    QString userId(const QString &email) const;
    QString createWorkspace(const QString &ownerUserId, const QString &name);
    void addMember(const QString &workspaceId, const QString &userId, const QString &role);
    QStringList workspacesOf(const QString &userId) const;
    int liveSessionCount(const QString &userId) const;

    // The codes the service would have e-mailed, oldest first.
    QList<SentCode> sentCodes() const { return m_sentCodes; }
    QString lastCode(const QString &email) const;

    // Tables and buckets as they stand.
    QList<QJsonObject> rows(const QString &table) const;
    bool hasObject(const QString &bucket, const QString &path) const;
    QByteArray object(const QString &bucket, const QString &path) const;
    // Tests: changes the bytes of a stored object behind the service's back.
    void tamperObject(const QString &bucket, const QString &path, const QByteArray &data);

    // Every request that reached the service, in order.
    QList<LoggedRequest> requests() const { return m_requests; }
    int countRequests(const QByteArray &method, const QString &path) const;
    void clearRequestLog() { m_requests.clear(); }

    // Scripting: the RPC `name` answers with `reply` (given the parameters)
    // until cleared; the next `times` requests whose path contains `pathPart`
    // get `fault` (a dropped connection, a malformed body, the real answer
    // delivered badly, or a status).
    void setRpcOverride(const QString &name, std::function<HttpResponse(const QJsonObject &)> reply);
    void clearRpcOverride(const QString &name);
    void injectFault(const QString &pathPart, HttpResponse::Fault fault, int times = 1);
    void injectStatus(const QString &pathPart, int status, int times = 1);
    void clearFaults() { m_faults.clear(); }
    // Scripted faults no request has met yet.
    int pendingFaults() const { return int(m_faults.size()); }

    RelayGrants &relayGrants() { return grants(); }

    // Router control: a router of the workspace as its pairing script registers it.
    void registerRouter(const QString &workspaceId, const QString &routerId, const QString &displayName,
                        int routerOsMajor, int controlPort);
    void setRouterOnline(const QString &workspaceId, const QString &routerId, bool online);

    // Device VPN: the workspace's managed VPN devices (each with its tunnel
    // address) and which registered routers it selected for them.
    void addVpnDevice(const QString &workspaceId, const QString &name, const QString &tunnelIp);
    bool deviceVpnSelected(const QString &workspaceId, const QString &routerId) const;

    // Realtime.
    int realtimeSubscriptionCount() const;
    void dropRealtimeConnections();

Q_SIGNALS:
    // A router got its pairing script (created or updated).
    void routerRegistered(const QString &workspaceId, const QString &routerId, int routerOsMajor, int controlPort);
    void recordsChanged(const QString &workspaceId);
    // The service "e-mailed" a one-time code.
    void codeSent(const QString &email, const QString &code, const QString &kind);

private:
    struct User
    {
        QString id;
        QString email;
        QByteArray passwordHash;
        QByteArray salt;
        QJsonObject metadata;
        bool confirmed = true;
        QDateTime createdAt;
    };
    struct Session
    {
        QString id;
        QString userId;
        QString refreshToken;
        QSet<QString> usedTokens;
        QString method; // password, otp, token
        QDateTime createdAt;
        bool revoked = false;
    };
    struct Caller
    {
        QString userId;
        QString sessionId;
        QString email;
        bool valid() const { return !userId.isEmpty(); }
    };
    struct Otp
    {
        QString code;
        QString kind;
        QDateTime expiresAt;
        QDateTime sentAt;
    };
    struct Challenge
    {
        QString id;
        QString userId;
        QString deviceId;
        QDateTime expiresAt;
        bool completed = false;
    };
    struct TrustedDevice
    {
        QString userId;
        QString deviceId;
        QString name;
        QString platform;
        QString method;
        QString secretHash;
        QDateTime trustedUntil;
    };
    struct RouterControl
    {
        QString workspaceId;
        QString routerId;
        QString displayName;
        int major = 7;
        int controlPort = 80;
        QString script;
        QDateTime createdAt;
        QDateTime updatedAt;
        bool online = false;
    };
    struct StoredObject
    {
        QByteArray data;
        QString contentType;
        QString cacheControl;
        QString ownerId;
        QString id;
        QDateTime createdAt;
        QDateTime updatedAt;
    };
    struct Fault
    {
        QString pathPart;
        HttpResponse::Fault fault = HttpResponse::Fault::None;
        int status = 0;
        int times = 0;
    };
    struct Subscription
    {
        QWebSocket *socket = nullptr;
        QString topic;
        QString workspaceId;
        QString accessToken;
        QString joinRef;
        int id = 0;
    };

    HttpResponse handle(const HttpRequest &request);
    HttpResponse answer(const HttpRequest &request);
    HttpResponse handleAuth(const HttpRequest &request, const QString &route);
    HttpResponse handleRest(const HttpRequest &request, const QString &route);
    HttpResponse handleRpc(const HttpRequest &request, const QString &name);
    HttpResponse handleStorage(const HttpRequest &request, const QString &route);

    // auth
    HttpResponse signUp(const QJsonObject &body);
    HttpResponse passwordGrant(const QJsonObject &body);
    HttpResponse refreshGrant(const QJsonObject &body);
    HttpResponse sendOtp(const QJsonObject &body, const QString &kind);
    HttpResponse verifyOtp(const QJsonObject &body);
    HttpResponse logout(const HttpRequest &request);
    HttpResponse userEndpoint(const HttpRequest &request);
    HttpResponse sessionResponse(const Session &session);
    Session &openSession(const QString &userId, const QString &method);
    QJsonObject userJson(const User &user) const;
    QString accessTokenFor(const Session &session) const;
    // The caller of a request: none when anonymous; an error response when its token is bad.
    std::optional<HttpResponse> authenticate(const HttpRequest &request, Caller &caller) const;
    std::optional<Caller> callerForToken(const QString &token, QString *error) const;
    User *findUserByEmail(const QString &email);
    bool checkPassword(const User &user, const QString &password) const;

    // tables
    QJsonArray *table(const QString &name);
    QString roleIn(const QString &workspaceId, const QString &userId) const;
    bool canRead(const Caller &caller, const QString &workspaceId) const;
    bool canWrite(const Caller &caller, const QString &workspaceId) const;
    HttpResponse selectRows(const HttpRequest &request, const QString &tableName, const Caller &caller);
    HttpResponse upsertRows(const HttpRequest &request, const QString &tableName, const Caller &caller);
    HttpResponse deleteRows(const HttpRequest &request, const QString &tableName, const Caller &caller);
    QJsonArray visibleRows(const QString &tableName, const Caller &caller) const;
    void announceChange(const QString &type, const QJsonObject &record, const QJsonObject &oldRecord);

    // rpcs
    QJsonObject ensureWorkspace(const Caller &caller, const QString &requested, const QString &name);
    QJsonObject routerControlJson(const RouterControl &router) const;
    RouterControl *findRouter(const QString &workspaceId, const QString &routerId);
    QString pairingScript(const RouterControl &router) const;
    // The device VPN RPCs (simulated_cloud_vpn.cpp); none for another name.
    std::optional<HttpResponse> handleVpnRpc(const QString &name, const QJsonObject &params, const Caller &caller);

    // relay grants
    QJsonObject issueRelayTicket(const Caller &caller, const QString &workspaceId, const QString &routerId);
    QJsonObject issueRelayCapabilities(const Caller &caller, const QString &workspaceId);

    // storage
    bool storageAllowed(const Caller &caller, const QString &path, bool write) const;

    // realtime
    void onRealtimeConnection();
    void onRealtimeMessage(QWebSocket *socket, const QString &text);
    void sendRealtime(QWebSocket *socket, const QJsonObject &message);

    RelayGrants &grants() { return m_options.relayGrants ? *m_options.relayGrants : m_ownGrants; }
    void endSession(Session &session);

    QString ts(const QDateTime &time) const;
    QString newId() const;

    Options m_options;
    QString m_error;
    HttpServer *m_http = nullptr;
    quint16 m_lastPort = 0;
    QWebSocketServer *m_ws = nullptr;
    qint64 m_clockOffsetMs = 0;
    std::function<QDateTime()> m_toldTime;
    QByteArray m_jwtSecret;
    RelayGrants m_ownGrants;

    QMap<QString, User> m_users;       // by id
    QMap<QString, Session> m_sessions; // by id
    QMap<QString, Otp> m_otps;         // by e-mail
    QList<SentCode> m_sentCodes;
    QMap<QString, Challenge> m_challenges;
    QList<TrustedDevice> m_trusted;
    QMap<QString, QJsonObject> m_workspaces; // by id: {id, name, owner_id, created_at}
    QJsonArray m_members;                    // workspace_members rows
    QJsonArray m_syncRecords;
    QJsonArray m_devices;
    QJsonArray m_backups;
    qint64 m_nextRecordId = 1;
    QList<RouterControl> m_routers;
    QHash<QString, QJsonArray> m_vpnDevices;    // by workspace id
    QHash<QString, bool> m_deviceVpnSelections; // by workspace id + "/" + router id
    QMap<QString, QMap<QString, StoredObject>> m_buckets;
    QList<LoggedRequest> m_requests;
    QList<Fault> m_faults;
    QHash<QString, std::function<HttpResponse(const QJsonObject &)>> m_rpcOverrides;
    QList<QWebSocket *> m_sockets;
    QList<Subscription> m_subscriptions;
    int m_nextSubscriptionId = 1000;
};

} // namespace corvane::testbed
