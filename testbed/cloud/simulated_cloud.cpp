/*
 * Runs the web side of the simulated backend: starting and stopping the server, the movable clock,
 * helpers that seed and inspect the stored state, and the sign-in endpoints. A request passes
 * through handle(), which logs it and applies scripted faults, then answer(), which checks the
 * project key and picks the service by path prefix. Successful sign-ins open a session, and
 * sessionResponse() packs a signed access token with that session's refresh token. On later
 * requests authenticate() turns the token back into a caller by looking the session up again.
 * stop() leaves accounts and sessions in memory, so a later start() carries on with them.
 */
#include "testbed/cloud/simulated_cloud.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

namespace corvane::testbed {

namespace {

// Token parts use this form without padding, so a 32-byte signature takes 43 characters instead of
// 44.
QByteArray b64url(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// QJsonObject keeps its keys sorted, so equal objects give equal bytes whatever order they were
// filled in.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The result is binary and may hold zero bytes; callers that need text, such as those making
// refresh tokens, turn it into hex first.
QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // The buffer starts uninitialized, so the loop must write each byte. The upper bound of
    // bounded() is exclusive, which gives values from 0 to 255.
    for (char &byte : bytes)
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// An error in the form the authentication service uses.
HttpResponse authError(int status, const QString &errorCode, const QString &message)
{
    return HttpResponse::json(status, compact({{"code", status}, {"error_code", errorCode}, {"msg", message}}));
}

// Gives nothing for malformed JSON and also for valid JSON whose top level is an array, so callers
// can answer both with one 400.
std::optional<QJsonObject> bodyObject(const HttpRequest &request)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString normalEmail(const QString &email)
{
    return email.trimmed().toLower();
}

} // namespace

// The signing secret is drawn once per object, so access tokens stay valid over stop() and start()
// but not in another instance. An issuer passed in the options has its clock set to this one too,
// so advancing the clock also moves the time it reads.
SimulatedCloud::SimulatedCloud(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_jwtSecret(randomBytes(32))
{
    grants().setClock([this] { return now(); });
    m_toldTime = [this] { return now(); };
}

// The HTTP server is a child object, and QObject deletes children only after this class's members
// are gone. Stopping here ends it while the state its handlers use still exists.
SimulatedCloud::~SimulatedCloud()
{
    stop();
}

// Calling this while the server runs changes nothing and returns true. After a failed listen
// m_http is null again, so port() gives 0 and another attempt is possible.
bool SimulatedCloud::start()
{
    if (m_http)
        return true;
    m_http = new HttpServer(this);
    m_http->setMaxBodyBytes(m_options.maxUploadBytes);
    // The handler wraps handle() as a whole, so answers made by a scripted status get the Date
    // header as well.
    m_http->setHandler([this](const HttpRequest &request) {
        HttpResponse response = handle(request);
        // Tested for each answer, so setToldTime() takes effect on a running server. The C locale
        // keeps day and month names in English, as the header needs, whatever the system's
        // language.
        if (m_toldTime)
            response.headers.append(
                {QByteArray("Date"),
                 QLocale::c().toString(m_toldTime().toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1() +
                     " GMT"});
        return response;
    });
    m_ws = new QWebSocketServer(QStringLiteral("corvane-cloud-realtime"), QWebSocketServer::NonSecureMode, this);
    connect(m_ws, &QWebSocketServer::newConnection, this, &SimulatedCloud::onRealtimeConnection);
    // The WebSocket server never listens itself; it takes over sockets that the HTTP server
    // accepted, and so both protocols share one port.
    m_http->setUpgradeHandler([this](QTcpSocket *socket) { m_ws->handleConnection(socket); });
    // A port fixed in the options wins. Otherwise the first start passes 0 and the system picks a
    // free port, say 40123; stop() remembers it and the next start asks for 40123 again. The host
    // must be a literal IP address, since QHostAddress resolves no names.
    if (!m_http->listen(QHostAddress(m_options.host), m_options.port ? m_options.port : m_lastPort)) {
        // The message is copied before the server that holds it is deleted.
        m_error = m_http->errorString();
        delete m_http;
        m_http = nullptr;
        return false;
    }
    return true;
}

// The order matters: the port must be read while the server still listens, and the HTTP server
// goes before m_ws because its upgrade handler uses m_ws. A second call finds m_http null and
// keeps the remembered port.
void SimulatedCloud::stop()
{
    dropRealtimeConnections();
    if (m_http) {
        m_lastPort = m_http->port();
        m_http->close();
        delete m_http;
        m_http = nullptr;
    }
    delete m_ws;
    m_ws = nullptr;
}

quint16 SimulatedCloud::port() const
{
    return m_http ? m_http->port() : 0;
}

// Also the base of the issuer claim in access tokens. While stopped, the port in it is 0.
QString SimulatedCloud::url() const
{
    return QStringLiteral("http://%1:%2").arg(m_options.host).arg(port());
}

// The offset is added to the real time, so the clock keeps running after it has been moved.
QDateTime SimulatedCloud::now() const
{
    return QDateTime::currentDateTimeUtc().addMSecs(m_clockOffsetMs);
}

// Steps add up, and a negative one moves back. No timer fires: expiry is compared with now() when
// a request comes in, so a token with 3600 seconds to live is refused on its first use after
// advancing by 3600.
void SimulatedCloud::advanceClock(qint64 seconds)
{
    m_clockOffsetMs += seconds * 1000;
}

// Qt gives three fractional digits, and the literal zeros extend them to six: 12:30:05.250 becomes
// 12:30:05.250000+00:00.
QString SimulatedCloud::ts(const QDateTime &time) const
{
    // The database's form of a timestamp with time zone.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000+00:00");
}

QString SimulatedCloud::newId() const
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// ---------------------------------------------------------------- seeding

QString SimulatedCloud::createUser(const QString &email, const QString &password, const QString &displayName,
                                   bool confirmed)
{
    // The address is not checked for being taken; signUp() and sendOtp() look it up before they
    // come here.
    User user;
    user.id = newId();
    user.email = normalEmail(email);
    // With a fresh salt, equal passwords give different hashes. checkPassword() must join salt and
    // password in this same order.
    user.salt = randomBytes(16);
    user.passwordHash = QCryptographicHash::hash(user.salt + password.toUtf8(), QCryptographicHash::Sha256);
    if (!displayName.isEmpty())
        user.metadata.insert(QStringLiteral("display_name"), displayName);
    user.confirmed = confirmed;
    user.createdAt = now();
    m_users.insert(user.id, user);
    return user.id;
}

void SimulatedCloud::confirmUser(const QString &email)
{
    if (User *user = findUserByEmail(email))
        user->confirmed = true;
}

// Gives an empty string for an unknown address.
QString SimulatedCloud::userId(const QString &email) const
{
    for (const User &user : m_users)
        if (user.email == normalEmail(email))
            return user.id;
    return {};
}

// The owner needs a member row as well, because workspacesOf() reads m_members and not owner_id.
QString SimulatedCloud::createWorkspace(const QString &ownerUserId, const QString &name)
{
    const QString id = newId();
    m_workspaces.insert(id,
                        QJsonObject{{"id", id}, {"name", name}, {"owner_id", ownerUserId}, {"created_at", ts(now())}});
    addMember(id, ownerUserId, QStringLiteral("owner"));
    return id;
}

// Keeps one row per workspace and user. Adding a member again changes the role and leaves
// created_at as it was.
void SimulatedCloud::addMember(const QString &workspaceId, const QString &userId, const QString &role)
{
    for (qsizetype i = 0; i < m_members.size(); ++i) {
        QJsonObject row = m_members[i].toObject();
        if (row["workspace_id"].toString() == workspaceId && row["user_id"].toString() == userId) {
            row["role"] = role;
            // toObject() gave a copy, so the changed row has to be written back into the array.
            m_members[i] = row;
            return;
        }
    }
    m_members.append(
        QJsonObject{{"workspace_id", workspaceId}, {"user_id", userId}, {"role", role}, {"created_at", ts(now())}});
}

QStringList SimulatedCloud::workspacesOf(const QString &userId) const
{
    QStringList ids;
    for (const QJsonValue &value : m_members)
        if (value["user_id"].toString() == userId)
            ids << value["workspace_id"].toString();
    return ids;
}

// Counts sessions that are not revoked. One whose access token has expired still counts, since its
// refresh token can renew it.
int SimulatedCloud::liveSessionCount(const QString &userId) const
{
    int count = 0;
    for (const Session &session : m_sessions)
        count += session.userId == userId && !session.revoked;
    return count;
}

// Searches from the newest backwards. The list is a log that verifyOtp() does not touch, so a code
// already used or expired is still returned.
QString SimulatedCloud::lastCode(const QString &email) const
{
    for (auto it = m_sentCodes.crbegin(); it != m_sentCodes.crend(); ++it)
        if (it->email == normalEmail(email))
            return it->code;
    return {};
}

// table() is not const because other callers may change the rows; here they are only read and
// copied. A name for which it gives null yields an empty list.
QList<QJsonObject> SimulatedCloud::rows(const QString &tableName) const
{
    QList<QJsonObject> result;
    const QJsonArray *rows = const_cast<SimulatedCloud *>(this)->table(tableName);
    if (rows)
        for (const QJsonValue &value : *rows)
            result << value.toObject();
    return result;
}

bool SimulatedCloud::hasObject(const QString &bucket, const QString &path) const
{
    return m_buckets.value(bucket).contains(path);
}

// value() adds no entry for a missing bucket or path. A missing object and an empty one both give
// an empty array; hasObject() tells them apart.
QByteArray SimulatedCloud::object(const QString &bucket, const QString &path) const
{
    return m_buckets.value(bucket).value(path).data;
}

// Only the bytes change; content type and times stay as stored. An unknown path is left alone and
// creates no object.
void SimulatedCloud::tamperObject(const QString &bucket, const QString &path, const QByteArray &data)
{
    auto &objects = m_buckets[bucket];
    if (objects.contains(path))
        objects[path].data = data;
}

// The path must match exactly and the query is not part of it, so "/auth/v1/token" counts password
// and refresh grants together. Requests that met a scripted fault count too.
int SimulatedCloud::countRequests(const QByteArray &method, const QString &path) const
{
    int count = 0;
    for (const LoggedRequest &request : m_requests)
        count += request.method == method && request.path == path;
    return count;
}

// A second override for the same name replaces the first.
void SimulatedCloud::setRpcOverride(const QString &name, std::function<HttpResponse(const QJsonObject &)> reply)
{
    m_rpcOverrides.insert(name, std::move(reply));
}

void SimulatedCloud::clearRpcOverride(const QString &name)
{
    m_rpcOverrides.remove(name);
}

// Status 0 tells handle() that the fault kind decides the answer and not a status code.
void SimulatedCloud::injectFault(const QString &pathPart, HttpResponse::Fault fault, int times)
{
    m_faults.append({pathPart, fault, 0, times});
}

void SimulatedCloud::injectStatus(const QString &pathPart, int status, int times)
{
    m_faults.append({pathPart, HttpResponse::Fault::None, status, times});
}

void SimulatedCloud::setRouterOnline(const QString &workspaceId, const QString &routerId, bool online)
{
    if (RouterControl *router = findRouter(workspaceId, routerId))
        router->online = online;
}

// ---------------------------------------------------------------- routing

HttpResponse SimulatedCloud::handle(const HttpRequest &request)
{
    // Logged before the faults are looked at, so tests also see requests whose connection is then
    // dropped.
    m_requests.append({request.method, request.path, request.query.toString(QUrl::FullyDecoded), request.body});
    // The oldest fault whose text occurs in the path is used, and only that one. With two faults
    // for "/token" the second waits until the first has used up its times.
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        Fault &fault = m_faults[i];
        if (!request.path.contains(fault.pathPart))
            continue;
        HttpResponse response;
        response.fault = fault.fault;
        // A head has no body to deliver badly.
        if (request.method == "HEAD" && response.deliversBadly())
            continue;
        // For these kinds the request is really carried out and changes the state, although the
        // client may never read the whole answer: a refresh token is rotated even if the reply is
        // cut short. Drop, Garbage and a scripted status return without calling answer().
        if (!fault.status && response.deliversBadly()) {
            // The real answer, delivered badly.
            const HttpResponse::Fault delivery = fault.fault;
            // Removing the entry invalidates the reference into the list, which is why the kind
            // was copied first. With times 2, the first match leaves 1 and the second removes the
            // entry.
            if (--fault.times <= 0)
                m_faults.removeAt(i);
            response = answer(request);
            response.fault = delivery;
            return response;
        }
        if (fault.status)
            response = HttpResponse::json(fault.status, compact({{"message", "simulated failure"}, {"code", "XX000"}}));
        // Set again because json() may have replaced the whole response, including its fault.
        response.fault = fault.fault;
        if (--fault.times <= 0)
            m_faults.removeAt(i);
        return response;
    }
    return answer(request);
}

HttpResponse SimulatedCloud::answer(const HttpRequest &request)
{
    // Every request carries the project key; only the publishable key is honoured.
    if (request.header("apikey") != m_options.publishableKey.toUtf8())
        return HttpResponse::json(401,
                                  compact({{"message", "Invalid API key"},
                                           {"hint", "Double check your Supabase `anon` or `service_role` API key."}}));
    // "/auth/v1/token" splits into the service "auth" and the route "/token". "/auth/v1" alone
    // gives an empty route, and "/auth/v10" does not match.
    static const QRegularExpression prefix(QStringLiteral("^/(auth|rest|storage)/v1(/.*)?$"));
    const auto match = prefix.match(request.path);
    if (!match.hasMatch())
        return HttpResponse::json(404, compact({{"message", "no route matched"}}));
    const QString route = match.captured(2);
    if (match.captured(1) == QLatin1String("auth"))
        return handleAuth(request, route);
    if (match.captured(1) == QLatin1String("rest"))
        return handleRest(request, route);
    return handleStorage(request, route);
}

// ---------------------------------------------------------------- auth

SimulatedCloud::User *SimulatedCloud::findUserByEmail(const QString &email)
{
    // The pointer leads into m_users, so changes made through it are kept. Null means no such
    // account.
    for (User &user : m_users)
        if (user.email == normalEmail(email))
            return &user;
    return nullptr;
}

bool SimulatedCloud::checkPassword(const User &user, const QString &password) const
{
    return QCryptographicHash::hash(user.salt + password.toUtf8(), QCryptographicHash::Sha256) == user.passwordHash;
}

// Password hash and salt are left out on purpose of the fields listed, as this object goes to
// clients.
QJsonObject SimulatedCloud::userJson(const User &user) const
{
    QJsonObject json{{"id", user.id},
                     {"aud", "authenticated"},
                     {"role", "authenticated"},
                     {"email", user.email},
                     {"phone", ""},
                     {"app_metadata", QJsonObject{{"provider", "email"}, {"providers", QJsonArray{"email"}}}},
                     {"user_metadata", user.metadata},
                     {"created_at", ts(user.createdAt)},
                     {"updated_at", ts(user.createdAt)},
                     {"is_anonymous", false}};
    // The key is absent until the address is confirmed, which is how a client can tell. No
    // confirmation time is stored, so the creation time stands in.
    if (user.confirmed)
        json.insert(QStringLiteral("email_confirmed_at"), ts(user.createdAt));
    return json;
}

// Builds a JWT of header, claims and signature, joined by dots. session_id ties it to an entry in
// m_sessions, which callerForToken() looks up again on use.
QString SimulatedCloud::accessTokenFor(const Session &session) const
{
    // On a const map operator[] returns a copy, which this reference keeps alive; an unknown id
    // would give an empty user.
    const User &user = m_users[session.userId];
    const qint64 issued = now().toSecsSinceEpoch();
    const QJsonObject header{{"alg", "HS256"}, {"typ", "JWT"}};
    const QJsonObject claims{{"iss", url() + "/auth/v1"},
                             {"sub", user.id},
                             {"aud", "authenticated"},
                             {"exp", issued + m_options.accessTokenSeconds},
                             {"iat", issued},
                             {"email", user.email},
                             {"phone", ""},
                             {"app_metadata", QJsonObject{{"provider", "email"}}},
                             {"user_metadata", user.metadata},
                             {"role", "authenticated"},
                             {"aal", "aal1"},
                             {"amr", QJsonArray{QJsonObject{{"method", session.method}, {"timestamp", issued}}}},
                             {"session_id", session.id},
                             {"is_anonymous", false}};
    // The signature covers exactly this text, dot included, and callerForToken() recomputes it
    // from the received parts.
    const QByteArray signingInput = b64url(compact(header)) + '.' + b64url(compact(claims));
    const QByteArray signature =
        QMessageAuthenticationCode::hash(signingInput, m_jwtSecret, QCryptographicHash::Sha256);
    return QString::fromLatin1(signingInput + '.' + b64url(signature));
}

// Checks form, signature, expiry and session in that order, so claims are read only once the
// signature matches. The error text is written only on failure, and the pointer must not be null.
std::optional<SimulatedCloud::Caller> SimulatedCloud::callerForToken(const QString &token, QString *error) const
{
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 3) {
        *error = QStringLiteral("invalid JWT: token is malformed");
        return std::nullopt;
    }
    const QByteArray expected =
        b64url(QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], m_jwtSecret, QCryptographicHash::Sha256));
    if (expected != parts[2]) {
        *error = QStringLiteral("invalid JWT: signature is invalid");
        return std::nullopt;
    }
    const QJsonObject claims =
        QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding)).object();
    // A token is already expired in the second named by exp. A missing claim reads as 0 and so
    // counts as expired too.
    if (claims["exp"].toInteger() <= now().toSecsSinceEpoch()) {
        *error = QStringLiteral("JWT expired");
        return std::nullopt;
    }
    // Looking the session up makes a revoked one fail at once, even if its token has time left. An
    // unknown id gives a default Session with an empty id.
    const Session session = m_sessions.value(claims["session_id"].toString());
    if (session.id.isEmpty() || session.revoked || !m_users.contains(session.userId)) {
        *error = QStringLiteral("Session from session_id claim in JWT does not exist");
        return std::nullopt;
    }
    return Caller{session.userId, session.id, m_users[session.userId].email};
}

// No response means only that the token was not bad: for an anonymous request the caller stays
// unfilled. Endpoints that need a signed-in user must therefore also test caller.valid(). A scheme
// other than "Bearer " counts as anonymous.
std::optional<HttpResponse> SimulatedCloud::authenticate(const HttpRequest &request, Caller &caller) const
{
    const QByteArray authorization = request.header("authorization");
    if (!authorization.startsWith("Bearer "))
        return std::nullopt;
    const QString token = QString::fromLatin1(authorization.mid(7)).trimmed();
    if (token == m_options.publishableKey)
        return std::nullopt; // anonymous
    QString error;
    const auto found = callerForToken(token, &error);
    if (!found)
        return HttpResponse::json(
            401,
            compact({{"code", "PGRST301"}, {"message", error}, {"details", QJsonValue()}, {"hint", QJsonValue()}}));
    caller = *found;
    return std::nullopt;
}

// Returns the entry stored in the map, not the local one, so the reference outlives the call. A
// user may have several sessions side by side. The refresh token is 12 random bytes, or 24 hex
// characters.
SimulatedCloud::Session &SimulatedCloud::openSession(const QString &userId, const QString &method)
{
    Session session;
    session.id = newId();
    session.userId = userId;
    session.refreshToken = QString::fromLatin1(randomBytes(12).toHex());
    session.method = method;
    session.createdAt = now();
    m_sessions.insert(session.id, session);
    return m_sessions[session.id];
}

// Signs a new access token on each call but sends the refresh token as it stands, so a caller that
// rotates it must do so first.
HttpResponse SimulatedCloud::sessionResponse(const Session &session)
{
    const qint64 issued = now().toSecsSinceEpoch();
    return HttpResponse::json(200, compact({{"access_token", accessTokenFor(session)},
                                            {"token_type", "bearer"},
                                            {"expires_in", m_options.accessTokenSeconds},
                                            {"expires_at", issued + m_options.accessTokenSeconds},
                                            {"refresh_token", session.refreshToken},
                                            {"user", userJson(m_users[session.userId])}}));
}

HttpResponse SimulatedCloud::handleAuth(const HttpRequest &request, const QString &route)
{
    // Tested before the POST check because this endpoint takes GET and PUT.
    if (route == QLatin1String("/user"))
        return userEndpoint(request);
    if (route == QLatin1String("/health") && request.method == "GET")
        return HttpResponse::json(200, compact({{"name", "auth"}, {"description", "simulated authentication"}}));
    if (request.method != "POST")
        return authError(405, QStringLiteral("method_not_allowed"), QStringLiteral("Method not allowed"));
    // Comes before the body is parsed, since a logout needs no JSON body and would otherwise get a
    // 400.
    if (route == QLatin1String("/logout"))
        return logout(request);
    const auto body = bodyObject(request);
    if (!body)
        return authError(400, QStringLiteral("bad_json"), QStringLiteral("Could not parse request body as JSON"));
    if (route == QLatin1String("/signup"))
        return signUp(*body);
    if (route == QLatin1String("/token")) {
        const QString grant = request.query.queryItemValue(QStringLiteral("grant_type"));
        if (grant == QLatin1String("password"))
            return passwordGrant(*body);
        if (grant == QLatin1String("refresh_token"))
            return refreshGrant(*body);
        return authError(400, QStringLiteral("validation_failed"), QStringLiteral("unsupported_grant_type"));
    }
    if (route == QLatin1String("/otp"))
        return sendOtp(*body, QStringLiteral("email"));
    if (route == QLatin1String("/recover"))
        return sendOtp(*body, QStringLiteral("recovery"));
    if (route == QLatin1String("/verify"))
        return verifyOtp(*body);
    return authError(404, QStringLiteral("not_found"), QStringLiteral("Not found"));
}

HttpResponse SimulatedCloud::signUp(const QJsonObject &body)
{
    const QString email = normalEmail(body["email"].toString());
    const QString password = body["password"].toString();
    static const QRegularExpression emailShape(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    if (!emailShape.match(email).hasMatch())
        return authError(400, QStringLiteral("validation_failed"),
                         QStringLiteral("Unable to validate email address: invalid format"));
    if (password.size() < 6)
        return authError(422, QStringLiteral("weak_password"),
                         QStringLiteral("Password should be at least 6 characters."));
    if (findUserByEmail(email))
        return authError(422, QStringLiteral("user_already_exists"), QStringLiteral("User already registered"));
    const QString id = createUser(email, password, {}, !m_options.requireEmailConfirmation);
    // Must happen before the session response is built, because the metadata is copied into the
    // token's claims and the user object.
    m_users[id].metadata = body["data"].toObject();
    if (m_options.requireEmailConfirmation)
        return HttpResponse::json(200, compact(userJson(m_users[id])));
    return sessionResponse(openSession(id, QStringLiteral("password")));
}

HttpResponse SimulatedCloud::passwordGrant(const QJsonObject &body)
{
    User *user = findUserByEmail(body["email"].toString());
    // An unknown address and a wrong password get the same answer. That an address is unconfirmed
    // is told only after the password matched.
    if (!user || !checkPassword(*user, body["password"].toString()))
        return authError(400, QStringLiteral("invalid_credentials"), QStringLiteral("Invalid login credentials"));
    if (!user->confirmed)
        return authError(400, QStringLiteral("email_not_confirmed"), QStringLiteral("Email not confirmed"));
    return sessionResponse(openSession(user->id, QStringLiteral("password")));
}

// Each session holds one current refresh token and the set of its spent ones. After T1 was
// exchanged for T2, sending T2 gives T3, while sending T1 again ends the session.
HttpResponse SimulatedCloud::refreshGrant(const QJsonObject &body)
{
    const QString token = body["refresh_token"].toString();
    for (Session &session : m_sessions) {
        if (session.refreshToken == token && !token.isEmpty()) {
            // Leaving the loop leads to the "not found" answer below.
            if (session.revoked || !m_users.contains(session.userId))
                break;
            // Rotation: every use gives a new token; the old one is spent.
            session.usedTokens.insert(session.refreshToken);
            // The old token has to be in usedTokens before it is overwritten here, or its reuse
            // could not be recognised.
            session.refreshToken = QString::fromLatin1(randomBytes(12).toHex());
            return sessionResponse(session);
        }
        if (session.usedTokens.contains(token)) {
            // A spent token came back: treat it as stolen and end the session.
            endSession(session);
            return authError(400, QStringLiteral("refresh_token_already_used"),
                             QStringLiteral("Invalid Refresh Token: Already Used"));
        }
    }
    return authError(400, QStringLiteral("refresh_token_not_found"),
                     QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
}

HttpResponse SimulatedCloud::sendOtp(const QJsonObject &body, const QString &kind)
{
    const QString email = normalEmail(body["email"].toString());
    if (email.isEmpty())
        return authError(400, QStringLiteral("validation_failed"), QStringLiteral("An email address is required"));
    // A request that does not mention create_user allows a new account.
    const bool createUser = body.contains(QStringLiteral("create_user")) ? body["create_user"].toBool() : true;
    User *user = findUserByEmail(email);
    if (!user && (!createUser || kind == QLatin1String("recovery")))
        return authError(422, QStringLiteral("otp_disabled"), QStringLiteral("Signups not allowed for otp"));
    // The new account gets a random password that is not told to anyone, so its user signs in by
    // code until he sets one.
    if (!user)
        user = &m_users[this->createUser(email, QString::fromLatin1(randomBytes(16).toHex()))];
    // Each address has one slot for both kinds, so a recovery request soon after a sign-in code
    // has to wait as well. With a 60-second limit and a code sent 20 seconds ago, the message says
    // 40.
    const Otp previous = m_otps.value(email);
    if (previous.sentAt.isValid() && previous.sentAt.secsTo(now()) < m_options.otpResendSeconds)
        return authError(429, QStringLiteral("over_email_send_rate_limit"),
                         QStringLiteral("For security purposes, you can only request this after %1 seconds.")
                             .arg(m_options.otpResendSeconds - previous.sentAt.secsTo(now())));
    Otp otp;
    // Padded to six digits, so 42 becomes "000042"; the code must stay a string to keep its zeros.
    otp.code = QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(1000000), 6, 10, QLatin1Char('0'));
    otp.kind = kind;
    otp.sentAt = now();
    otp.expiresAt = now().addSecs(m_options.otpValiditySeconds);
    // Replaces an earlier code for the address, so just the newest one can be verified.
    m_otps.insert(email, otp);
    m_sentCodes.append({email, otp.code, kind, otp.sentAt});
    // Emitted after the code is stored, so a directly connected slot can already use it.
    Q_EMIT codeSent(email, otp.code, kind);
    return HttpResponse::json(200, "{}");
}

HttpResponse SimulatedCloud::verifyOtp(const QJsonObject &body)
{
    const QString email = normalEmail(body["email"].toString());
    const QString type = body["type"].toString();
    const QString code = body["token"].toString().trimmed();
    // With no code waiting this is an empty Otp. The test for an empty code below keeps a request
    // without a token from matching it.
    const Otp otp = m_otps.value(email);
    const bool kindOk = type == otp.kind || (type == QLatin1String("magiclink") && otp.kind == QLatin1String("email"));
    User *user = findUserByEmail(email);
    if (!user || otp.code.isEmpty() || !kindOk || otp.code != code || otp.expiresAt <= now())
        return authError(403, QStringLiteral("otp_expired"), QStringLiteral("Token has expired or is invalid"));
    // A code works once. A failed attempt returns earlier and leaves it in place.
    m_otps.remove(email);
    // Entering a code sent to the address shows that the user receives mail there, so it also
    // confirms the account.
    user->confirmed = true;
    return sessionResponse(openSession(user->id, QStringLiteral("otp")));
}

HttpResponse SimulatedCloud::logout(const HttpRequest &request)
{
    Caller caller;
    // Only the presence of a failure matters here; its REST-style body is replaced by the
    // authentication service's own form.
    if (auto failure = authenticate(request, caller))
        return authError(401, QStringLiteral("bad_jwt"), QStringLiteral("invalid JWT"));
    if (!caller.valid())
        return authError(401, QStringLiteral("no_authorization"),
                         QStringLiteral("This endpoint requires a Bearer token"));
    const QString scope = request.query.queryItemValue(QStringLiteral("scope"));
    for (Session &session : m_sessions) {
        if (session.userId != caller.userId)
            continue;
        const bool self = session.id == caller.sessionId;
        // "local" ends the caller's own session, "others" all of his but that one, and "global" or
        // no scope all of them.
        if ((scope == QLatin1String("local") && self) || (scope == QLatin1String("others") && !self) ||
            scope.isEmpty() || scope == QLatin1String("global"))
            endSession(session);
    }
    HttpResponse response;
    response.status = 204;
    return response;
}

HttpResponse SimulatedCloud::userEndpoint(const HttpRequest &request)
{
    Caller caller;
    if (auto failure = authenticate(request, caller))
        return authError(401, QStringLiteral("bad_jwt"), QStringLiteral("invalid JWT"));
    if (!caller.valid())
        return authError(401, QStringLiteral("no_authorization"),
                         QStringLiteral("This endpoint requires a Bearer token"));
    // authenticate() has made sure that this user exists, so operator[] adds no entry, and changes
    // go straight to the stored account.
    User &user = m_users[caller.userId];
    if (request.method == "PUT") {
        const auto body = bodyObject(request);
        if (!body)
            return authError(400, QStringLiteral("bad_json"), QStringLiteral("Could not parse request body as JSON"));
        const QJsonObject data = (*body)["data"].toObject();
        // Merges key by key: names not sent keep their values, unlike at sign-up, where the data
        // becomes the whole metadata.
        for (auto it = data.begin(); it != data.end(); ++it)
            user.metadata.insert(it.key(), it.value());
        if (body->contains(QStringLiteral("password"))) {
            const QString password = (*body)["password"].toString();
            if (password.size() < 6)
                return authError(422, QStringLiteral("weak_password"),
                                 QStringLiteral("Password should be at least 6 characters."));
            // A new password gets a new salt, and both fields must change together or
            // checkPassword() would fail.
            user.salt = randomBytes(16);
            user.passwordHash = QCryptographicHash::hash(user.salt + password.toUtf8(), QCryptographicHash::Sha256);
        }
    } else if (request.method != "GET") {
        return authError(405, QStringLiteral("method_not_allowed"), QStringLiteral("Method not allowed"));
    }
    return HttpResponse::json(200, compact(userJson(user)));
}

} // namespace corvane::testbed
