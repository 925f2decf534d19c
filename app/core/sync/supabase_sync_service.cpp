/*
 * Keeps one signed-in cloud client with its user id and settings, and sends records, devices,
 * backups, files and realtime traffic through it. connect() closes the former connection, signs in
 * on a new client, resolves the workspace, and only then stores the settings and lowers
 * m_authLost. close() raises that flag first and then takes the members down. If the session
 * vanishes or changes user in between, the flag goes up, sessionLost is emitted and the
 * session-lost callback runs, while the client stays in place until close(). Both connect() and
 * close() check a lifetime token after awaiting, because the service can be destroyed while they
 * are suspended.
 */
#include "core/detached_task.h"
#include "core/sync/supabase_sync_service.h"

#include "core/data/sync_bounds.h"
#include "core/json_text.h"
#include "platform/host_system.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace corvane {

namespace {

const QString notConnected = QStringLiteral("Supabase غير متصل.");
const QString noSettings = QStringLiteral("إعدادات Supabase غير متاحة.");
const QString invalidSession = QStringLiteral("جلسة Supabase غير صالحة.");

// Removes at most one slash: "base/" becomes "base", and "base//" becomes "base/".
QString trimmedUrl(const QString &url)
{
    QString base = url.trimmed();
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

} // namespace

CloudClientFactory defaultCloudClientFactory()
{
    return [](const QString &url, const QString &key) { return std::make_unique<CloudClient>(url, key); };
}

// The base class is initialised before m_email, so the message is built while the address has not
// yet been moved away.
SupabaseEmailConfirmationRequired::SupabaseEmailConfirmationRequired(QString email)
    : CorvaneError(QStringLiteral("تم إنشاء الحساب. افتح رسالة Supabase في ") + email +
                   QStringLiteral("، أكد البريد، ثم اختر تسجيل الدخول."))
    , m_email(std::move(email))
{}

// close() throws this last, when everything local is already down, so a caller that catches it is
// signed out on this device all the same.
SupabaseRemoteSignOutUnconfirmed::SupabaseRemoteSignOutUnconfirmed()
    : CorvaneError(QStringLiteral(
          "تم تسجيل الخروج من هذا الجهاز، لكن تعذر تأكيد إبطال الجلسة على الخادم. قد تبقى اتصالات الراوتر المفتوحة "
          "وصلاحية Relay فعّالة. عند عودة الشبكة، تواصل مع مسؤول الخدمة لطلب إبطال جلسات الحساب القديمة من الخادم؛ "
          "تسجيل الدخول مجددًا لا يلغيها."))
{}

// Reads what a token claims, without checking its signature. Anything that is not a token of this
// form gives nothing instead of an exception, which lets validateClientKey pass ordinary keys to
// it.
std::optional<QJsonObject> jwtPayload(const QString &token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    // A token has a header, a payload and a signature, so "a.b" is refused at once.
    if (parts.size() != 3)
        return std::nullopt;
    // Tokens use the URL-safe alphabet. Without the abort flag, invalid characters would be
    // skipped and the rest decoded into something else.
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Administrative keys come in two forms: one is known by its prefix, the other is a token whose
// role claim gives it away. A key of neither form has no payload to read and passes.
void validateClientKey(const QString &key)
{
    const QString trimmed = key.trimmed();
    if (trimmed.startsWith(QLatin1String("sb_secret_")))
        throw ArgumentError(QStringLiteral("لا تستخدم Secret Key داخل التطبيق. استخدم Publishable Key فقط."));
    if (const auto payload = jwtPayload(trimmed)) {
        const QString role = jsonScalarText(payload->value(QStringLiteral("role")));
        if (role == QLatin1String("service_role") || role == QLatin1String("supabase_admin"))
            throw ArgumentError(QStringLiteral("تم رفض مفتاح إداري حساس. استخدم Publishable/Anon Key فقط."));
    }
}

std::optional<QString> sessionIdFromAccessToken(const QString &accessToken)
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    const auto payload = jwtPayload(accessToken);
    if (!payload)
        return std::nullopt;
    const QJsonValue id = payload->value(QStringLiteral("session_id"));
    // The claim must be a string in UUID form. close() relies on this: without a session id it
    // does not ask the server to revoke anything.
    if (!id.isString() || !uuid.match(id.toString()).hasMatch())
        return std::nullopt;
    // Lower-cased so that one session has one spelling, whatever the token used.
    return id.toString().toLower();
}

SupabaseSyncService::SupabaseSyncService(SessionLostCallback sessionLost, ErrorCallback onError,
                                         CloudClientFactory clientFactory, std::shared_ptr<CorrectedClock> clock,
                                         QObject *parent)
    : QObject(parent)
    , m_sessionLost(std::move(sessionLost))
    , m_onError(std::move(onError))
    , m_factory(std::move(clientFactory))
    , m_clock(std::move(clock))
{
    Q_ASSERT(m_clock);
}

SupabaseSyncService::~SupabaseSyncService()
{
    // Disconnected first, so that a signal emitted while the client is disposed cannot reach an
    // object already being destroyed. A destructor cannot await, so neither the session-lost
    // callback nor a revocation runs here.
    QObject::disconnect(m_authStateConnection);
    QObject::disconnect(m_authErrorConnection);
    if (m_client)
        m_client->dispose();
}

// The reference lasts only as long as m_client, which close() takes away. Inside a coroutine the
// exception reaches whoever awaits the task.
CloudClient &SupabaseSyncService::client() const
{
    if (!m_client)
        throw StateError(notConnected);
    return *m_client;
}

// Settings exist only once connect() has succeeded, so this throws while the workspace is still
// being resolved.
const SupabaseSyncSettings &SupabaseSyncService::settings() const
{
    if (!m_settings)
        throw StateError(noSettings);
    return *m_settings;
}

// Tells whose session the client holds now, whereas m_userId is the user that connect() signed in.
// A difference between the two is how a lost or changed session is noticed.
std::optional<QString> SupabaseSyncService::sessionUserId() const
{
    if (!m_client || !m_client->currentSession())
        return std::nullopt;
    return m_client->currentSession()->user.id;
}

bool SupabaseSyncService::isConnected() const
{
    return m_client && m_client->currentSession().has_value();
}

bool SupabaseSyncService::isReady() const
{
    // m_authLost stays up from the start of close() until the very end of connect(), so a
    // half-made connection is not ready even though its client already has a session.
    return !m_authLost && isConnected() && m_userId && sessionUserId() == m_userId && m_settings &&
           !m_settings->workspaceId.trimmed().isEmpty();
}

std::optional<QString> SupabaseSyncService::currentUserId() const
{
    if (!m_client)
        return std::nullopt;
    const auto user = m_client->currentUser();
    if (!user)
        return std::nullopt;
    return user->id;
}

QString SupabaseSyncService::userId() const
{
    const std::optional<QString> current = sessionUserId();
    // Before m_userId is set, the session's own user stands in. An empty optional never equals a
    // value, so a missing session throws, and so does a session of user B while m_userId is A.
    QString id = m_userId ? *m_userId : current.value_or(QString());
    if (m_authLost || id.isEmpty() || current != id)
        throw StateError(invalidSession);
    return id;
}

std::optional<QString> SupabaseSyncService::currentSessionId() const
{
    if (!isReady())
        return std::nullopt;
    return sessionIdFromAccessToken(m_client->currentSession()->accessToken);
}

std::optional<QString> SupabaseSyncService::currentUserName() const
{
    if (!m_client || !m_client->currentUser())
        return std::nullopt;
    const QJsonObject metadata = m_client->currentUser()->userMetadata;
    // display_name comes first because connect() writes it at sign-up. The first key that is
    // present and not null wins, even when its text is empty.
    for (const char *key : {"display_name", "full_name"}) {
        const QJsonValue value = metadata.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isNull())
            return jsonScalarText(value);
    }
    return std::nullopt;
}

std::optional<QString> SupabaseSyncService::currentUserEmail() const
{
    if (!m_client || !m_client->currentSession())
        return std::nullopt;
    return m_client->currentSession()->user.email;
}

// Taken from the live session, because the token changes when the client renews it and the one in
// the settings may be spent.
std::optional<QString> SupabaseSyncService::currentRefreshToken() const
{
    if (!m_client || !m_client->currentSession())
        return std::nullopt;
    return m_client->currentSession()->refreshToken;
}

QCoro::Task<QJsonValue> SupabaseSyncService::rpc(QString name, QJsonObject params)
{
    co_return co_await client().rpc(std::move(name), std::move(params));
}

// ---------------------------------------------------------------- connect and close

QCoro::Task<SupabaseConnectionResult> SupabaseSyncService::connect(SupabaseSyncSettings settings,
                                                                   std::optional<QString> password, bool createAccount)
{
    // Taken before the first await. After an await, ownerGone() has to be asked before any member
    // is touched.
    const LifetimeScope::Token lifetime = m_scope.token();
    const QString email = settings.email.trimmed();
    // This check and the key check come before close(), so bad input leaves the present connection
    // standing.
    if (!settings.isProjectConfigured() || email.isEmpty())
        throw ArgumentError(QStringLiteral("أدخل رابط Supabase والمفتاح والبريد الإلكتروني."));
    validateClientKey(settings.publishableKey);
    // Winds up the former connection, its realtime channel included, before a new client exists.
    // It also leaves m_authLost raised for the rest of this method.
    co_await close();
    if (lifetime.ownerGone())
        throw StateError(notConnected);

    std::unique_ptr<CloudClient> client = m_factory(trimmedUrl(settings.url), settings.publishableKey.trimmed());
    client->setClock(m_clock);
    const QString storedToken = settings.refreshToken.value_or(QString());
    CloudAuthResult auth;
    std::exception_ptr failure;
    // A typed password wins over a stored token. With a token and no password the session is
    // restored, even if createAccount is set; otherwise that flag decides between sign-up and
    // password sign-in.
    if (!storedToken.isEmpty() && !password) {
        try {
            auth = co_await client->restoreSession(storedToken);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            CloudClient::discard(std::move(client));
            throw StateError(QStringLiteral("انتهت جلسة Supabase. أدخل كلمة المرور للاتصال مجددًا."));
        }
    } else if (createAccount) {
        const QString secret = password.value_or(QString());
        // A missing password counts as empty and is refused here too. Five characters fail and six
        // pass.
        if (secret.size() < 6) {
            CloudClient::discard(std::move(client));
            throw ArgumentError(QStringLiteral("كلمة مرور Supabase يجب ألا تقل عن 6 أحرف."));
        }
        QJsonObject metadata;
        if (!settings.fullName.trimmed().isEmpty())
            metadata.insert(QStringLiteral("display_name"), settings.fullName.trimmed());
        try {
            auth = co_await client->signUp(email, secret, metadata);
        } catch (...) {
            failure = std::current_exception();
        }
        // A sign-up can succeed without a session when the project wants the address confirmed
        // first. It has its own exception type, so the caller can tell it from a failure.
        if (!failure && !auth.session) {
            CloudClient::discard(std::move(client));
            throw SupabaseEmailConfirmationRequired(email);
        }
    } else {
        if (!password || password->isEmpty()) {
            CloudClient::discard(std::move(client));
            throw ArgumentError(QStringLiteral("أدخل كلمة مرور حساب Supabase."));
        }
        try {
            auth = co_await client->signInWithPassword(email, *password);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Reached with a failure only from sign-up or password sign-in, since the restore branch has
    // already thrown.
    if (failure) {
        CloudClient::discard(std::move(client));
        std::rethrow_exception(failure);
    }
    // The object may be gone by now, so only locals are used until this is settled.
    if (lifetime.ownerGone()) {
        CloudClient::discard(std::move(client));
        throw StateError(notConnected);
    }
    const std::optional<CloudSession> session = auth.session ? auth.session : client->currentSession();
    // The user comes from the answer if it names one, else from whichever session was found.
    const std::optional<CloudUser> user =
        auth.user ? auth.user : (session ? std::optional(session->user) : std::nullopt);
    if (!session || !user) {
        CloudClient::discard(std::move(client));
        throw StateError(QStringLiteral("لم تُنشأ جلسة Supabase. أكد البريد الإلكتروني ثم سجل الدخول."));
    }

    // Client and user are set before the workspace is known, because resolveWorkspace works
    // through m_client. With m_authLost still raised, isReady() stays false and userId() throws in
    // the meantime.
    m_client = std::move(client);
    m_userId = user->id;
    SupabaseSyncSettings connected;
    try {
        const QJsonObject workspace = co_await resolveWorkspace(settings.workspaceId, settings.workspaceName);
        SupabaseSyncSettings::Changes changes;
        changes.refreshToken = session->refreshToken;
        changes.workspaceId = jsonScalarText(workspace.value(QStringLiteral("id")));
        const QJsonValue name = workspace.value(QStringLiteral("name"));
        // The server's name for the workspace wins; if it gives none, the requested name is kept.
        changes.workspaceName = name.isUndefined() || name.isNull() ? settings.workspaceName : jsonScalarText(name);
        changes.enabled = true;
        connected = settings.copyWith(changes);
        if (connected.workspaceId.trimmed().isEmpty())
            throw StateError(QStringLiteral("لم يُرجع Supabase مساحة عمل صالحة للحساب."));
    } catch (...) {
        failure = std::current_exception();
    }
    // Asked before the failure is looked at, because the close() below uses members.
    if (lifetime.ownerGone())
        throw StateError(notConnected);
    if (failure) {
        // Takes back the client and user set above. It cannot be awaited inside the catch block,
        // hence the stored failure.
        co_await close();
        std::rethrow_exception(failure);
    }
    m_settings = connected;
    m_authLost = false;
    // Watching starts last, so that the auth signals of the sign-in itself are not taken for a
    // lost session.
    watchSession();
    co_return SupabaseConnectionResult{connected, user->id};
}

QCoro::Task<QJsonObject> SupabaseSyncService::resolveWorkspace(QString requestedId, QString requestedName)
{
    if (!m_client)
        throw StateError(notConnected);
    QJsonObject params;
    // No requested workspace is sent as JSON null, not as an empty text.
    params.insert(QStringLiteral("requested_workspace"),
                  requestedId.trimmed().isEmpty() ? QJsonValue() : QJsonValue(requestedId.trimmed()));
    params.insert(QStringLiteral("requested_name"),
                  requestedName.trimmed().isEmpty() ? QStringLiteral("Corvane") : requestedName.trimmed());
    QJsonValue result;
    try {
        result = co_await m_client->rpc(QStringLiteral("ensure_user_workspace"), params);
    } catch (const CloudException &error) {
        // The project refused or lacks the workspace function: its policies
        // need the workspace fix, whatever the database said.
        if (error.statusCode() < 400 || error.statusCode() >= 500 || error.kind() == FailureKind::rateLimited)
            throw;
        // A 404 becomes workspaceDenied, while a 503 or a rate limit has been passed on unchanged,
        // since those say nothing about the project's set-up.
        throw error.withKind(FailureKind::workspaceDenied);
    }
    if (result.isObject())
        co_return result.toObject();
    // The function may answer with a single object or with rows. Of several rows the first is
    // taken; an empty array falls through to the error.
    if (result.isArray() && !result.toArray().isEmpty() && result.toArray().first().isObject())
        co_return result.toArray().first().toObject();
    throw StateError(QStringLiteral("لم يتمكن ensure_user_workspace من إنشاء أو استرجاع مساحة العمل."),
                     FailureKind::workspaceDenied);
}

void SupabaseSyncService::watchSession()
{
    // The old connections go first, so that a second call does not make each signal arrive twice.
    QObject::disconnect(m_authStateConnection);
    QObject::disconnect(m_authErrorConnection);
    m_authStateConnection =
        QObject::connect(m_client.get(), &CloudClient::authStateChanged, this, [this] { onAuthState(); });
    m_authErrorConnection = QObject::connect(m_client.get(), &CloudClient::authError, this,
                                             [this](const QString &message) { onAuthError(message); });
}

void SupabaseSyncService::onAuthState()
{
    // Two empty optionals compare equal, so a missing m_userId is tested on its own. A renewed
    // token for the same user passes both tests and changes nothing.
    if (sessionUserId() != m_userId || !m_userId)
        markLostAndStop();
}

void SupabaseSyncService::onAuthError(const QString &message)
{
    // With the right user still signed in, an error is only reported and the connection goes on.
    // Otherwise it counts as a lost session as well.
    if (!m_userId || sessionUserId() != m_userId)
        markLostAndStop();
    if (m_onError)
        m_onError(std::make_exception_ptr(CloudException(message)));
}

void SupabaseSyncService::markLostAndStop()
{
    // Raised before the signal, so that listeners already find isReady() false.
    m_authLost = true;
    Q_EMIT sessionLost();
    // Runs on its own; its failure is reported, never thrown into the signal.
    runDetached(stopAfterAuthLoss());
}

QCoro::Task<void> SupabaseSyncService::stopAfterAuthLoss()
{
    if (!m_sessionLost)
        co_return;
    // A copy, because the service may be gone by the time the callback fails; after the await only
    // this local is used.
    ErrorCallback report = m_onError;
    try {
        co_await m_sessionLost();
    } catch (...) {
        if (report)
            report(std::current_exception());
    }
}

QCoro::Task<void> SupabaseSyncService::close(bool signOut)
{
    const LifetimeScope::Token lifetime = m_scope.token();
    // Raised before the callback, so that work being wound up finds isReady() false. The client
    // itself is still there while the callback runs.
    m_authLost = true;
    if (m_sessionLost)
        co_await m_sessionLost();
    if (lifetime.ownerGone())
        co_return;
    // From here the client's signals no longer count, so the local sign-out below is not mistaken
    // for a lost session.
    QObject::disconnect(m_authStateConnection);
    QObject::disconnect(m_authErrorConnection);
    // Needs m_client to remove the channel, so it must come before the client is moved out.
    co_await stopRealtime();
    if (lifetime.ownerGone())
        co_return;
    // The client moves into a local and the members are reset without an await in between, so the
    // service is seen as disconnected at once. Nothing below touches a member, so the service may
    // be destroyed during the revocation.
    std::unique_ptr<CloudClient> client = std::move(m_client);
    m_settings.reset();
    m_userId.reset();
    const bool hadClient = client != nullptr;
    bool confirmed = false;
    if (client && signOut) {
        const auto session = client->currentSession();
        const QString accessToken = session ? session->accessToken : QString();
        const auto sessionId = sessionIdFromAccessToken(accessToken);
        if (!accessToken.isEmpty() && sessionId) {
            try {
                // The "local" scope ends this session only and leaves the account's other sessions
                // signed in.
                co_await client->revokeSession(accessToken, QStringLiteral("local"));
                confirmed = true;
            } catch (...) {
                confirmed = false;
            }
            // Runs whether or not the server confirmed, so the session is dropped on this device
            // in either case.
            client->signOutLocally();
        }
    }
    CloudClient::discard(std::move(client));
    // Without a client there was no session to revoke, so nothing is reported. A token with no
    // readable session id does count as unconfirmed.
    if (signOut && hadClient && !confirmed)
        throw SupabaseRemoteSignOutUnconfirmed();
}

// ---------------------------------------------------------------- records

const QString &SupabaseSyncService::workspaceId() const
{
    return settings().workspaceId;
}

QCoro::Task<void> SupabaseSyncService::askCloudTime()
{
    co_await client().askTime();
}

QCoro::Task<void> SupabaseSyncService::pushRecords(QList<SyncEntity> entities)
{
    // Returns before client() is asked for, so an empty push succeeds even without a connection.
    if (entities.isEmpty())
        co_return;
    CloudClient &cloud = client();
    const QString workspace = workspaceId();
    // These three columns identify a record, so pushing one again updates its row instead of
    // adding another.
    const QStringList conflict{QStringLiteral("workspace_id"), QStringLiteral("entity_type"),
                               QStringLiteral("entity_id")};
    // With a chunk size of 100, 250 records would go as 100, 100 and 50. The chunks are separate
    // requests: if the second fails, the first stays stored and the third is not sent. Pushing the
    // whole list again is harmless.
    for (qsizetype start = 0; start < entities.size(); start += pushChunkSize) {
        QJsonArray rows;
        for (qsizetype i = start; i < std::min<qsizetype>(start + pushChunkSize, entities.size()); ++i)
            rows.append(entities[i].toRemoteJson(workspace));
        co_await cloud.upsert(QStringLiteral("sync_records"), rows, conflict);
    }
}

QCoro::Task<QList<SyncEntity>> SupabaseSyncService::fetchRecords()
{
    CloudClient &cloud = client();
    const QString workspace = workspaceId();
    // Page through the table in a stable order, so that a cap on the rows of
    // one answer never drops records silently.
    QList<SyncEntity> entities;
    qint64 offset = 0;
    for (;;) {
        CloudQuery query;
        // Both ends of the range are inclusive, hence the minus one: a page size of 100 asks for
        // rows 0 to 99, then 100 to 199.
        query.select(QStringLiteral("entity_type,entity_id,payload,client_updated_at,updated_at,deleted,device_id"))
            .eq(QStringLiteral("workspace_id"), workspace)
            .orderBy(QStringLiteral("entity_type"))
            .orderBy(QStringLiteral("entity_id"))
            .range(offset, offset + pullPageSize - 1);
        // The exact total lets the loop stop after the last page without asking for an empty one.
        query.countExact = true;
        const CloudPage page = co_await cloud.select(QStringLiteral("sync_records"), query);
        for (const QJsonValue &value : page.rows) {
            if (!value.isObject())
                continue;
            SyncEntity entity = SyncEntity::fromRemoteJson(value.toObject());
            // A record without type or id cannot be matched to anything local, so it is left out
            // but still counts towards the offset.
            if (entity.entityType.isEmpty() || entity.entityId.isEmpty())
                continue;
            entities.append(std::move(entity));
        }
        // Advances by the rows received, not by the page size or the records kept. If the server
        // caps an answer at 50 rows, the next page starts at 50 and no gap opens.
        offset += page.rows.size();
        // An empty page ends the loop even when the total is unknown or larger than what arrived;
        // without that test the loop might never finish.
        if (page.rows.isEmpty() || (page.total >= 0 && offset >= page.total))
            break;
    }
    co_return entities;
}

QCoro::Task<void> SupabaseSyncService::registerDevice(QString deviceId, QString deviceName)
{
    CloudClient &cloud = client();
    const QString workspace = workspaceId();
    CloudQuery membership;
    membership.select(QStringLiteral("role"))
        .eq(QStringLiteral("workspace_id"), workspace)
        .eq(QStringLiteral("user_id"), sessionUserId().value_or(QString()));
    // The role is looked up first. When no membership row is found, the registration goes ahead.
    const std::optional<QJsonObject> member =
        co_await cloud.selectMaybeSingle(QStringLiteral("workspace_members"), membership);
    if (member && jsonScalarText(member->value(QStringLiteral("role"))) == QLatin1String("viewer"))
        co_return; // a viewer's device is not registered
    QJsonObject row;
    row.insert(QStringLiteral("workspace_id"), workspace);
    row.insert(QStringLiteral("device_id"), deviceId);
    row.insert(QStringLiteral("name"), deviceName);
    row.insert(QStringLiteral("platform"), platform::hostPlatformId());
    // Written in UTC from the corrected clock, so that times from devices in different zones can
    // be compared.
    row.insert(QStringLiteral("last_seen_at"), m_clock->now().toUtc().toIso8601());
    QJsonArray rows;
    rows.append(row);
    // One row per device in a workspace: registering again refreshes its name and last-seen time.
    const QStringList conflict{QStringLiteral("workspace_id"), QStringLiteral("device_id")};
    co_await cloud.upsert(QStringLiteral("devices"), rows, conflict);
}

QCoro::Task<QList<CloudDeviceEntry>> SupabaseSyncService::listDevices()
{
    CloudClient &cloud = client();
    CloudQuery query;
    query.select(QStringLiteral("device_id,name,platform,last_seen_at"))
        .eq(QStringLiteral("workspace_id"), workspaceId())
        .orderBy(QStringLiteral("last_seen_at"), false, false);
    const CloudPage page = co_await cloud.select(QStringLiteral("devices"), query);
    QList<CloudDeviceEntry> devices;
    for (const QJsonValue &value : page.rows) {
        if (!value.isObject())
            continue;
        CloudDeviceEntry entry = CloudDeviceEntry::fromJson(value.toObject());
        // Bounded as what the sync takes: an id beyond the bound names no
        // device here, and a name beyond it is cut.
        if (entry.deviceId.isEmpty() || entry.deviceId.size() > sync_bounds::maxIdLength)
            continue;
        // The ellipsis comes on top, so a shortened name is one character longer than the bound.
        if (entry.name.size() > sync_bounds::maxIdLength)
            entry.name = entry.name.left(sync_bounds::maxIdLength) + QStringLiteral("…");
        devices.append(std::move(entry));
    }
    co_return devices;
}

QCoro::Task<QList<CloudBackupEntry>> SupabaseSyncService::listBackups()
{
    CloudClient &cloud = client();
    CloudQuery query;
    query.eq(QStringLiteral("workspace_id"), workspaceId()).orderBy(QStringLiteral("created_at"), false, false);
    const CloudPage page = co_await cloud.select(QStringLiteral("backup_snapshots"), query);
    QList<CloudBackupEntry> backups;
    // Taken once, so that all entries of one listing are read against the same moment.
    const Timestamp now = m_clock->now().toLocal();
    for (const QJsonValue &value : page.rows)
        if (value.isObject())
            backups.append(CloudBackupEntry::fromJson(value.toObject(), now));
    co_return backups;
}

QCoro::Task<CloudBackupEntry> SupabaseSyncService::uploadBackup(QByteArray bytes, QString checksum, QString fileName,
                                                                QString backupId, std::optional<QString> label)
{
    CloudClient &cloud = client();
    const QString workspace = workspaceId();
    // Throws before anything is uploaded if the session is no longer that of the connected user.
    const QString owner = userId();
    // Each backup under a folder of its own id: two devices backing up in the
    // same second (same file name) must not overwrite each other's archive.
    QString folder = backupId;
    static const QRegularExpression unsafe(QStringLiteral("[^0-9A-Za-z-]"));
    // An id such as "a b/1" becomes "a_b_1", so a slash in it cannot add a folder level. The row
    // below keeps the id unchanged.
    folder.replace(unsafe, QStringLiteral("_"));
    const QString path =
        owner + QLatin1Char('/') + workspace + QStringLiteral("/backups/") + folder + QLatin1Char('/') + fileName;
    CloudUploadOptions options;
    options.cacheControl = QStringLiteral("3600");
    options.upsert = true;
    options.contentType = QStringLiteral("application/zip");
    // Read now, because the bytes are moved into the upload and are no longer here when the row is
    // built.
    const qint64 size = bytes.size();
    // The archive goes up before its row is written, so a failed upload leaves no listed backup
    // without an archive.
    co_await cloud.upload(QString::fromLatin1(backupBucket), path, std::move(bytes), options);
    QJsonObject row;
    row.insert(QStringLiteral("id"), backupId);
    row.insert(QStringLiteral("workspace_id"), workspace);
    row.insert(QStringLiteral("file_name"), fileName);
    row.insert(QStringLiteral("storage_path"), path);
    row.insert(QStringLiteral("size_bytes"), size);
    row.insert(QStringLiteral("checksum"), checksum);
    row.insert(QStringLiteral("label"), label ? QJsonValue(*label) : QJsonValue());
    row.insert(QStringLiteral("created_by"), owner);
    QStringList conflict;
    conflict.append(QStringLiteral("id"));
    // The entry is built from the row the server returns, so it shows what was stored, not what
    // was sent.
    const QJsonObject written = co_await cloud.upsertSingle(QStringLiteral("backup_snapshots"), row, conflict);
    co_return CloudBackupEntry::fromJson(written, m_clock->now().toLocal());
}

QCoro::Task<void> SupabaseSyncService::deleteBackup(CloudBackupEntry entry)
{
    CloudClient &cloud = client();
    QStringList paths;
    paths.append(entry.storagePath);
    // The archive goes first: if removing it fails, the row remains and the backup can still be
    // listed and deleted again.
    co_await cloud.remove(QString::fromLatin1(backupBucket), paths);
    QList<QPair<QString, QString>> filter;
    filter.append(qMakePair(QStringLiteral("id"), entry.id));
    co_await cloud.deleteRows(QStringLiteral("backup_snapshots"), filter);
}

QCoro::Task<QByteArray> SupabaseSyncService::downloadBackup(CloudBackupEntry entry)
{
    CloudClient &cloud = client();
    // The archive as recorded, or a failure: never part of it.
    CloudDownloadCheck check;
    // A size of zero or less means none was recorded, so the size is then not checked.
    if (entry.sizeBytes > 0)
        check.size = entry.sizeBytes;
    // Only a SHA-256 digest can be checked; anything else recorded is no checksum.
    static const QRegularExpression sha256(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-fA-F]{64}")));
    if (sha256.match(entry.checksum.trimmed()).hasMatch())
        check.sha256 = entry.checksum.trimmed();
    co_return co_await cloud.download(QString::fromLatin1(backupBucket), entry.storagePath, check);
}

QCoro::Task<QString> SupabaseSyncService::uploadAsset(QByteArray bytes, QString contentType, QString objectName)
{
    CloudClient &cloud = client();
    const QString path = userId() + QLatin1Char('/') + workspaceId() + QLatin1Char('/') + objectName;
    CloudUploadOptions options;
    options.cacheControl = QStringLiteral("3600");
    options.upsert = true;
    options.contentType = contentType;
    co_await cloud.upload(QString::fromLatin1(filesBucket), path, std::move(bytes), options);
    // The full path, not just the object name, is what downloadAsset takes.
    co_return path;
}

QCoro::Task<QByteArray> SupabaseSyncService::downloadAsset(QString path)
{
    CloudClient &cloud = client();
    co_return co_await cloud.download(QString::fromLatin1(filesBucket), path);
}

// ---------------------------------------------------------------- realtime

QCoro::Task<void> SupabaseSyncService::startRealtime(QString ownDeviceId, std::function<void()> onChange,
                                                     std::function<void(bool joined)> onLink)
{
    // At most one channel is kept, so starting again replaces the earlier one and its callbacks.
    co_await stopRealtime();
    const QString workspace = settings().workspaceId;
    if (workspace.isEmpty())
        co_return;
    CloudClient &cloud = client();
    CloudRealtimeChannel *channel = cloud.channel(QStringLiteral("corvane-sync:") + workspace);
    // The filter and the handlers below are set up before subscribe(), so that no early change or
    // state goes unheard.
    channel->onPostgresChanges(QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("sync_records"),
                               QStringLiteral("workspace_id=eq.") + workspace);
    QObject::connect(channel, &CloudRealtimeChannel::postgresChange, this,
                     [ownDeviceId, onChange](const QJsonObject &change) {
                         // A deletion carries no new row, so the old one is used to learn which
                         // device wrote it.
                         QJsonObject record = change.value(QStringLiteral("new")).toObject();
                         if (record.isEmpty())
                             record = change.value(QStringLiteral("old")).toObject();
                         // Changes made by this device are its own news.
                         if (jsonScalarText(record.value(QStringLiteral("device_id"))) != ownDeviceId && onChange)
                             onChange();
                     });
    if (onLink) {
        // Joined, and lost again: the client joins by itself once the
        // connection is back, and whoever listens catches up on what it missed.
        auto joined = std::make_shared<bool>(false);
        // Reports changes of the link, not each state: joined, error, error, joined gives true,
        // false, true. An error before the first join is silent, and so is Closed. The flag is
        // shared because it must outlive this coroutine.
        QObject::connect(channel, &CloudRealtimeChannel::stateChanged, this,
                         [joined, onLink](CloudRealtimeChannel::State state) {
                             if (state == CloudRealtimeChannel::State::Joined) {
                                 *joined = true;
                                 onLink(true);
                             } else if (*joined && state != CloudRealtimeChannel::State::Closed) {
                                 *joined = false;
                                 onLink(false);
                             }
                         });
    }
    m_channel = channel;
    channel->subscribe();
}

QCoro::Task<void> SupabaseSyncService::stopRealtime()
{
    // Copied and cleared before the await, so that a second call meanwhile finds nothing to
    // remove. The QPointer turns null by itself if the channel has already been destroyed.
    QPointer<CloudRealtimeChannel> channel = m_channel;
    m_channel.clear();
    if (!channel || !m_client)
        co_return;
    try {
        co_await m_client->removeChannel(channel.data());
    } catch (...) {
        // Removing a channel never fails the caller.
    }
}

} // namespace corvane
