/*
 * Sends v7-style router calls over the RouterOS API and returns the results as rows, maps or plain
 * variants. For a v6 profile the path, field, property and query names are translated on the way
 * out, and listings, add and set replies gain their v7 names on the way back; other generations
 * skip the renaming. Commands are built as lists of words and go through executeWords, which
 * awaits the engine and turns its failures into RouterOsException. A watch is handed straight to
 * the engine instead. Lookups by path use the v7 path, so callers keep that one and translate it
 * just for the outgoing word.
 */
#include "core/api/api_router_os_client.h"

#include "core/api/routeros_api_codec.h"
#include "core/api/user_manager_capabilities.h"
#include "core/errors.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace corvane {

namespace {

const QString kUm = QStringLiteral("/user-manager");
const QString kToolUm = QStringLiteral("/tool/user-manager");

// Menus whose v6 place does not follow from swapping the prefix, together with some that would.
// User and user-profile both lead to the v6 user menu, so a v6 path cannot be mapped back to a
// single v7 one.
const QHash<QString, QString> &pathTable()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("/user-manager/user"), QStringLiteral("/tool/user-manager/user")},
        {QStringLiteral("/user-manager/user-profile"), QStringLiteral("/tool/user-manager/user")},
        {QStringLiteral("/user-manager/user/group"), QStringLiteral("/tool/user-manager/customer")},
        {QStringLiteral("/user-manager/profile"), QStringLiteral("/tool/user-manager/profile")},
        {QStringLiteral("/user-manager/limitation"), QStringLiteral("/tool/user-manager/profile/limitation")},
        {QStringLiteral("/user-manager/profile-limitation"),
         QStringLiteral("/tool/user-manager/profile/profile-limitation")},
        {QStringLiteral("/user-manager/session"), QStringLiteral("/tool/user-manager/session")},
        {QStringLiteral("/user-manager/router"), QStringLiteral("/tool/user-manager/router")},
        {QStringLiteral("/user-manager/payment"), QStringLiteral("/tool/user-manager/payment")},
        {QStringLiteral("/user-manager/database"), QStringLiteral("/tool/user-manager/database")},
    };
    return table;
}

// Keys are whole command paths, the command word included. They are kept apart from pathTable
// because activation changes its last word too: activate-user-profile becomes
// create-and-activate-profile.
const QHash<QString, QString> &commandTable()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("/user-manager/user-profile/activate-user-profile"),
         QStringLiteral("/tool/user-manager/user/create-and-activate-profile")},
        {QStringLiteral("/user-manager/session/close-session"),
         QStringLiteral("/tool/user-manager/session/close-session")},
        {QStringLiteral("/user-manager/router/reset-counters"),
         QStringLiteral("/tool/user-manager/router/reset-counters")},
        {QStringLiteral("/user-manager/database/save"), QStringLiteral("/tool/user-manager/database/save")},
        {QStringLiteral("/user-manager/database/load"), QStringLiteral("/tool/user-manager/database/load")},
    };
    return table;
}

// An exact entry wins, then the prefix rule, then the path as given. "/user-manager/settings" has
// no entry and becomes "/tool/user-manager/settings", while "/system/resource" stays as it is. A
// path already under /tool does not start with kUm, so mapping it again changes nothing.
QString mapPath(const QHash<QString, QString> &table, const QString &path)
{
    const auto it = table.constFind(path);
    if (it != table.constEnd())
        return *it;
    if (path.startsWith(kUm))
        return kToolUm + path.mid(kUm.size());
    return path;
}

// An ordered field list: v6 expects the renamed and added words after the kept ones.
using Fields = QList<QPair<QString, QVariant>>;

qsizetype indexOf(const Fields &fields, const QString &name)
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (fields[i].first == name)
            return i;
    }
    return -1;
}

// The renamed field goes to the end of the list, which gives the order v6 expects: [name=a,
// comment=b] becomes [comment=b, username=a]. A list without the field is left alone.
void moveField(Fields &fields, const QString &from, const QString &to)
{
    const qsizetype i = indexOf(fields, from);
    if (i < 0)
        return;
    const QVariant value = fields.takeAt(i).second;
    fields.append({to, value});
}

void removeField(Fields &fields, const QString &name)
{
    const qsizetype i = indexOf(fields, name);
    if (i >= 0)
        fields.removeAt(i);
}

// Presence is judged by name alone, so a value the caller gave as empty still counts and is not
// replaced.
void setIfAbsent(Fields &fields, const QString &name, const QVariant &value)
{
    if (indexOf(fields, name) < 0)
        fields.append({name, value});
}

// The attributes a v6 menu names otherwise, v7 name first, for the v7 path.
QList<QPair<QString, QString>> renamedAttributes(const QString &path)
{
    using Pairs = QList<QPair<QString, QString>>;
    if (path == QLatin1String("/user-manager/session"))
        return Pairs{{QStringLiteral("started"), QStringLiteral("from-time")},
                     {QStringLiteral("ended"), QStringLiteral("till-time")},
                     {QStringLiteral("user-address"), QStringLiteral("user-ip")}};
    // This test and the one for user/group must stay ahead of the "/user-manager/user" prefix
    // test, which matches both paths as well and would give them the user menu's names.
    if (path == QLatin1String("/user-manager/user-profile"))
        return Pairs{{QStringLiteral("user"), QStringLiteral("username")},
                     {QStringLiteral("profile"), QStringLiteral("actual-profile")}};
    if (path == QLatin1String("/user-manager/user/group"))
        return {};
    if (path.startsWith(QLatin1String("/user-manager/user")))
        return Pairs{{QStringLiteral("name"), QStringLiteral("username")},
                     {QStringLiteral("profile"), QStringLiteral("actual-profile")}};
    if (path == QLatin1String("/user-manager/profile"))
        return Pairs{{QStringLiteral("starts-when"), QStringLiteral("starts-at")}};
    if (path == QLatin1String("/user-manager/router"))
        return Pairs{{QStringLiteral("address"), QStringLiteral("ip-address")}};
    return {};
}

// A name without a pair is returned unchanged, so attributes that both generations share need no
// entry.
QString legacyName(const QList<QPair<QString, QString>> &renamed, const QString &name)
{
    for (const auto &[v7, v6] : renamed) {
        if (v7 == name)
            return v6;
    }
    return name;
}

} // namespace

// m_profile is copied from the parameter before the engine's initializer moves it away. Members
// are initialized in the order the class declares them, so declaring m_engine ahead of m_profile
// would leave m_profile copying a moved-from profile.
ApiRouterOsClient::ApiRouterOsClient(ConnectionProfile profile, QString bridgeSecret, int routerPort, QObject *parent)
    : RouterOsClient(parent)
    , m_profile(profile)
    , m_routerPort(routerPort)
    , m_engine(new RouterApiSslEngine(std::move(profile), std::move(bridgeSecret), {}, this))
{
    // Signals are chained to the base class's signals, so a listener needs to know RouterOsClient
    // and not the engine.
    connect(m_engine, &RouterApiSslEngine::stateChanged, this, &RouterOsClient::connectionStateChanged);
    connect(m_engine, &RouterApiSslEngine::stateStreamClosed, this, &RouterOsClient::connectionStatesClosed);
}

ApiRouterOsClient::~ApiRouterOsClient() = default;

QString ApiRouterOsClient::legacyPath(const QString &path) const
{
    if (m_profile.generation() != RouterOsGeneration::v6)
        return path;
    return mapPath(pathTable(), path);
}

QString ApiRouterOsClient::legacyCommandPath(const QString &path) const
{
    if (m_profile.generation() != RouterOsGeneration::v6)
        return path;
    return mapPath(commandTable(), path);
}

// Gives the fields in the order they are sent. The filter runs for every generation and the
// renaming for v6 alone. The blocks below are not exclusive: a path can match more than one, and
// their order decides where the added words land.
QList<QPair<QString, QVariant>> ApiRouterOsClient::legacyOutbound(const QString &path, const QVariantMap &fields,
                                                                  Write write) const
{
    // The lookup takes the v7 path and v7 names, so it has to come before any renaming. An empty
    // set means no restriction, not that nothing is supported.
    const QSet<QString> supported = UserManagerCapabilities::supportedFields(m_profile, path);
    Fields out;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (supported.isEmpty() || supported.contains(it.key()))
            out.append({it.key(), it.value()});
    }
    if (m_profile.generation() != RouterOsGeneration::v6)
        return out;
    const QString customer = m_profile.legacyCustomer();
    // A row keeps the customer (or owner) it belongs to: a `set` names one
    // only when the caller changes it, since on a router with several
    // customers naming the profile's own would move the row to it.
    const auto setOwnerIfAbsent = [&](Fields &target, const QString &name) {
        if (write != Write::set)
            setIfAbsent(target, name, customer);
    };
    // Groups leave here with their fields just filtered; the prefix test below would match them
    // too and add a customer.
    if (path == QLatin1String("/user-manager/user/group"))
        return out;
    // The prefix also covers user-profile and its activate command, so those get their customer
    // here, ahead of the activation block at the end.
    if (path.startsWith(QLatin1String("/user-manager/user"))) {
        moveField(out, QStringLiteral("name"), QStringLiteral("username"));
        removeField(out, QStringLiteral("group"));
        removeField(out, QStringLiteral("attributes"));
        removeField(out, QStringLiteral("otp-secret"));
        setOwnerIfAbsent(out, QStringLiteral("customer"));
    }
    if (path.startsWith(QLatin1String("/user-manager/profile")) || path == QLatin1String("/user-manager/limitation")) {
        // The value changes along with the name, which is why moveField does not do: first-auth
        // becomes logon, and whatever else was given becomes now.
        const qsizetype i = indexOf(out, QStringLiteral("starts-when"));
        if (i >= 0) {
            const QString when = out.takeAt(i).second.toString();
            out.append({QStringLiteral("starts-at"),
                        when == QLatin1String("first-auth") ? QStringLiteral("logon") : QStringLiteral("now")});
        }
        setOwnerIfAbsent(out, QStringLiteral("owner"));
    }
    if (path == QLatin1String("/user-manager/router")) {
        moveField(out, QStringLiteral("address"), QStringLiteral("ip-address"));
        removeField(out, QStringLiteral("protocol"));
        removeField(out, QStringLiteral("coa-port"));
        setOwnerIfAbsent(out, QStringLiteral("customer"));
    }
    if (path == QLatin1String("/user-manager/user-profile/activate-user-profile")) {
        setOwnerIfAbsent(out, QStringLiteral("customer"));
        // Activation names the user in "numbers", placed last. With customer "admin" and both
        // fields supported, {profile: p1, user: u1} starts as profile, user; the user block
        // appends customer, and this move gives profile=p1, customer=admin, numbers=u1.
        moveField(out, QStringLiteral("user"), QStringLiteral("numbers"));
    }
    return out;
}

namespace {

// The v7 names a v6 menu's rows answer to as well: (v7 name, v6 name).
RouterRowAliases inboundAliases(const QString &path)
{
    auto pairs = [](std::initializer_list<std::pair<const char *, const char *>> list) {
        RouterRowAliases out;
        for (const auto &[to, from] : list)
            out.append({QLatin1String(to), QLatin1String(from)});
        return out;
    };
    if (path == QLatin1String("/user-manager/session"))
        return pairs({{"started", "from-time"}, {"ended", "till-time"}, {"user-address", "user-ip"}});
    if (path == QLatin1String("/user-manager/user-profile"))
        return pairs({{"user", "username"}, {"name", "username"}, {"profile", "actual-profile"}});
    if (path.startsWith(QLatin1String("/user-manager/user")))
        return pairs({{"name", "username"}, {"profile", "actual-profile"}});
    if (path == QLatin1String("/user-manager/router"))
        return pairs({{"address", "ip-address"}});
    return {};
}

// A v6 profile's "starts-at" read as v7's "starts-when".
QString startsWhen(const QVariant &startsAt)
{
    return startsAt.toString() == QLatin1String("logon") ? QStringLiteral("first-auth") : QStringLiteral("assigned");
}

} // namespace

// Used for the attributes that add and set reply with. The row is taken by value, so the caller's
// map is not touched.
QVariantMap ApiRouterOsClient::normalizeInbound(const QString &path, QVariantMap row) const
{
    if (m_profile.generation() != RouterOsGeneration::v6)
        return row;
    // The v7 name is added beside the v6 one, which stays in the row. A v6 attribute that is
    // absent yields no alias, so a missing value does not turn into an empty one.
    for (const auto &[alias, name] : inboundAliases(path)) {
        const auto it = row.constFind(name);
        if (it != row.constEnd())
            row.insert(alias, *it);
    }
    if (path == QLatin1String("/user-manager/profile")) {
        const auto it = row.constFind(QStringLiteral("starts-at"));
        if (it != row.constEnd())
            row.insert(QStringLiteral("starts-when"), startsWhen(*it));
    }
    return row;
}

namespace {

// The rows of a v6 menu under their v7 names as well.
void addV7Names(const QString &path, QList<RouterRow> &rows)
{
    addAliases(rows, inboundAliases(path));
    if (path == QLatin1String("/user-manager/profile")) {
        for (RouterRow &row : rows) {
            if (row.contains(QLatin1String("starts-at")))
                row.insert(QStringLiteral("starts-when"), startsWhen(row.value(QLatin1String("starts-at"))));
        }
    }
}

// A listing this long is renamed on a worker: its pass over the rows would
// hold the window's thread for milliseconds.
constexpr qsizetype renameOnWorkerRows = 20000;

} // namespace

// Renames in place on the calling thread, whatever the number of rows; the move to a worker is
// made in list() alone.
void ApiRouterOsClient::normalizeInbound(const QString &path, QList<RouterRow> &rows) const
{
    if (m_profile.generation() == RouterOsGeneration::v6)
        addV7Names(path, rows);
}

// Keeps the caller's order and drops repeats that the renaming creates: for user-profile, "user"
// and "username" both become "username" and are requested once.
QStringList ApiRouterOsClient::legacyProperties(const QString &path, const QStringList &properties) const
{
    if (m_profile.generation() != RouterOsGeneration::v6)
        return properties;
    const auto renamed = renamedAttributes(path);
    QStringList out;
    for (const QString &name : properties) {
        const QString v6 = legacyName(renamed, name);
        if (!out.contains(v6))
            out.append(v6);
    }
    return out;
}

QVariantMap ApiRouterOsClient::legacyQuery(const QString &path, const QVariantMap &query) const
{
    if (m_profile.generation() != RouterOsGeneration::v6)
        return query;
    const auto renamed = renamedAttributes(path);
    QVariantMap out;
    for (auto it = query.begin(); it != query.end(); ++it) {
        QVariant value = it.value();
        // The value must follow the renamed key, or the router would compare its own words with v7
        // ones: starts-when=first-auth is asked as starts-at=logon.
        if (path == QLatin1String("/user-manager/profile") && it.key() == QLatin1String("starts-when"))
            value = value.toString() == QLatin1String("first-auth") ? QStringLiteral("logon") : QStringLiteral("now");
        out.insert(legacyName(renamed, it.key()), value);
    }
    return out;
}

// Writes each field as "=name=value", in the order legacyOutbound settled: a comment of x becomes
// "=comment=x".
QStringList ApiRouterOsClient::fieldWords(const QString &path, const QVariantMap &fields, Write write) const
{
    QStringList words;
    for (const auto &[name, value] : legacyOutbound(path, fields, write))
        words.append(QLatin1Char('=') + name + QLatin1Char('=') + RouterApiSslEngine::routerValue(value));
    return words;
}

QCoro::Task<RouterApiReply> ApiRouterOsClient::executeWords(QStringList words, int timeoutMs)
{
    // Copied into the coroutine before it suspends, because the catch block below may run after
    // the client is gone and must not read its members.
    const QString service = m_profile.serviceName();
    const int port = m_routerPort;
    // The reply may come back after this client was closed and deleted (its
    // last owner let go while the command was under way): the callers go on
    // with this object's members, so the command ends as closed instead.
    const LifetimeScope::Token lifetime = m_scope.token();
    try {
        RouterApiReply reply = co_await m_engine->execute(std::move(words), timeoutMs);
        // Thrown inside the try on purpose of the flow: the catch below receives it, so callers
        // see a RouterOsException with the code API-CLOSED like any other failure.
        if (lifetime.ownerGone())
            throw RouterApiFailure(QStringLiteral("API-CLOSED"), QStringLiteral("تم إغلاق قناة RouterOS API."));
        co_return reply;
    } catch (const RouterApiFailure &failure) {
        // Just the connect failure gets a new text, which names the port to check; other failures
        // keep the engine's message. The original code travels in the details map either way.
        const QString message = failure.code() == QLatin1String("API-CONNECT")
                                    ? QStringLiteral("تعذر الوصول إلى RouterOS API عبر Relay على المنفذ ") +
                                          QString::number(port) + QStringLiteral(". تحقق من النفق وخدمة api.")
                                    : failure.message();
        throw RouterOsException(message, QVariantMap{{QStringLiteral("code"), failure.code()},
                                                     {QStringLiteral("details"), failure.details()},
                                                     {QStringLiteral("service"), service},
                                                     {QStringLiteral("port"), port}});
    }
}

// Parameters are taken by value, as in the other coroutines here: they live on in the coroutine
// across a suspension, where a reference to a caller's temporary would dangle.
QCoro::Task<QList<RouterRow>> ApiRouterOsClient::list(QString path, QVariantMap query, QStringList properties)
{
    QStringList words{legacyPath(path) + QStringLiteral("/print")};
    words += RouterApiSslEngine::selectionWords(legacyProperties(path, properties), legacyQuery(path, query));
    // The reference into the engine is read before the first suspension and not used after it. The
    // session test compares the v7 path, so it holds for both generations.
    const auto &t = m_engine->timeouts();
    const int timeout = path == QLatin1String("/user-manager/session") ? t.sessionListMs : t.commandMs;
    RouterApiReply reply = co_await executeWords(std::move(words), timeout);
    // Reading members here is sound because executeWords throws instead of returning once the
    // client is gone.
    if (m_profile.generation() != RouterOsGeneration::v6)
        co_return std::move(reply.rows);
    // 19999 rows are renamed right here, 20000 go to the worker.
    if (reply.rows.size() < renameOnWorkerRows) {
        addV7Names(path, reply.rows);
        co_return std::move(reply.rows);
    }
    // The rows are this listing's alone: the worker renames them in place.
    const auto rows = std::make_shared<QList<RouterRow>>(std::move(reply.rows));
    co_await QtConcurrent::run([path, rows] { addV7Names(path, *rows); });
    co_return std::move(*rows);
}

// Prints the whole menu without a filter and takes the first row, so it suits menus that hold a
// single row. No rows gives an empty map, not an error.
QCoro::Task<QVariantMap> ApiRouterOsClient::getOne(QString path)
{
    const auto rows = co_await list(std::move(path));
    co_return rows.isEmpty() ? QVariantMap() : rows.first().toMap();
}

// The path is kept in its v7 form to the end, since the field lookup before the send and the alias
// lookup after it both go by v7 paths.
QCoro::Task<QVariantMap> ApiRouterOsClient::create(QString path, QVariantMap fields)
{
    QStringList words{legacyPath(path) + QStringLiteral("/add")};
    words += fieldWords(path, fields, Write::add);
    const RouterApiReply reply = co_await executeWords(std::move(words), m_engine->timeouts().commandMs);
    co_return normalizeInbound(path, reply.attributes);
}

QCoro::Task<QVariantMap> ApiRouterOsClient::update(QString path, QString id, QVariantMap fields)
{
    // Runs first so that the names compared with the engine's legacy texts below are those sent to
    // the router, "username" and not "name" on v6.
    Fields out = legacyOutbound(path, fields, Write::set);
    // A text the router may hold in Windows-1256 that the edit leaves as it
    // was must not go back as UTF-8: an edit form sends every field it
    // shows. Such fields are read first (unless this client read them
    // already), and those that are unchanged are not written.
    const routerapi::LegacyTexts &legacy = m_engine->legacyTexts();
    const auto mayBeLegacy = [&](const QPair<QString, QVariant> &field) {
        return field.second.typeId() == QMetaType::QString && routerapi::hasWindows1256Form(field.second.toString());
    };
    // Fields that have a Windows-1256 form but are not yet known to the engine with this id, name
    // and value. Non-text values never enter.
    QStringList unknown;
    for (const auto &field : std::as_const(out)) {
        if (mayBeLegacy(field) && !legacy.isField(id, field.first, field.second.toString()))
            unknown.append(field.first);
    }
    if (!unknown.isEmpty()) {
        // With comment and username unknown and id *5 this asks for
        // "=.proplist=.id,comment,username" and "?.id=*5". The reply itself is not used: the test
        // after it asks the engine's legacy texts again.
        QStringList read{legacyPath(path) + QStringLiteral("/print"),
                         QStringLiteral("=.proplist=.id,") + unknown.join(QLatin1Char(',')),
                         QStringLiteral("?.id=") + id};
        const LifetimeScope::Token lifetime = m_scope.token();
        // When the read fails the write tells why.
        try {
            co_await executeWords(std::move(read), m_engine->timeouts().commandMs);
        } catch (const RouterOsException &) {
            // A failed read is passed over, except when the client is gone: going on would then
            // touch its members.
            if (lifetime.ownerGone())
                throw;
        }
    }
    // Asks again because the read may have added to the legacy texts. A field the user did change
    // does not match the recorded text and stays in the list.
    out.removeIf([&](const QPair<QString, QVariant> &field) {
        return mayBeLegacy(field) && m_engine->legacyTexts().isField(id, field.first, field.second.toString());
    });
    // The words are built here and not by fieldWords, which would run legacyOutbound again on the
    // original fields and bring back those just dropped.
    QStringList words{legacyPath(path) + QStringLiteral("/set"), QStringLiteral("=.id=") + id};
    for (const auto &[name, value] : std::as_const(out))
        words.append(QLatin1Char('=') + name + QLatin1Char('=') + RouterApiSslEngine::routerValue(value));
    const RouterApiReply reply = co_await executeWords(std::move(words), m_engine->timeouts().commandMs);
    co_return normalizeInbound(path, reply.attributes);
}

QCoro::Task<void> ApiRouterOsClient::remove(QString path, QString id)
{
    QStringList words{legacyPath(path) + QStringLiteral("/remove"), QStringLiteral("=.id=") + id};
    co_await executeWords(std::move(words), m_engine->timeouts().commandMs);
}

// Gives a list of maps when the router sent rows, else a map of the reply's attributes, so callers
// must check which they got. Neither passes through normalizeInbound: on v6 the names stay the
// router's.
QCoro::Task<QVariant> ApiRouterOsClient::command(QString path, QVariantMap params)
{
    QStringList words{legacyCommandPath(path)};
    words += fieldWords(path, params, Write::command);
    const RouterApiReply reply = co_await executeWords(std::move(words), m_engine->timeouts().commandMs);
    if (!reply.rows.isEmpty()) {
        QVariantList rows;
        for (const RouterRow &row : reply.rows)
            rows.append(row.toMap());
        co_return rows;
    }
    co_return reply.attributes;
}

// No coroutine and no executeWords, so engine failures are not turned into RouterOsException here,
// and no v7 names are added to what the watch delivers. The caller owns the returned watch.
std::unique_ptr<RouterWatch> ApiRouterOsClient::watch(QString path, int intervalMs, QStringList properties,
                                                      QVariantMap query)
{
    return m_engine->watch(legacyPath(path), intervalMs, legacyProperties(path, properties), legacyQuery(path, query));
}

// The path lies outside the user manager, so neither it nor the properties are renamed and the
// same request suits both generations. An unreachable router shows as the exception from list().
QCoro::Task<QVariantMap> ApiRouterOsClient::testConnection()
{
    QStringList properties{QStringLiteral("version"),  QStringLiteral("board-name"),  QStringLiteral("uptime"),
                           QStringLiteral("cpu-load"), QStringLiteral("free-memory"), QStringLiteral("total-memory")};
    const auto rows = co_await list(QStringLiteral("/system/resource"), QVariantMap(), std::move(properties));
    co_return rows.isEmpty() ? QVariantMap() : rows.first().toMap();
}

// QCoro tasks start running at the call, so the engine is closed by the time this returns, awaited
// or not.
QCoro::Task<void> ApiRouterOsClient::close()
{
    m_engine->close();
    co_return;
}

} // namespace corvane
