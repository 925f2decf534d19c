/*
 * Asks the cloud to register routers and checks its answers before handing them on. A request for
 * one router goes through fixed steps: a ready session, a supported control mode and port, the
 * RPC, then a comparison of the answer with the router that was sent. Pairing answers are parsed
 * last, into a RouterPairingPackage, and one that is not persistent or that expires is refused.
 * Refusals are StateErrors with a text for the operator; errors of the RPC itself pass through,
 * apart from the one readPairingScript translates.
 */
#include "core/router/router_control_service.h"

#include "core/json_text.h"
#include "core/sync/supabase_sync_service.h"

namespace corvane {

namespace {

// Reads the value through its text, so blanks around the digits do no harm. Text that is no whole
// number gives none, and none never equals a router's major or port in the echo checks.
std::optional<int> wholeNumber(const QJsonValue &value)
{
    bool ok = false;
    const int number = jsonScalarText(value).trimmed().toInt(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

// A generation that is not v7 counts as 6, here and in controlModeOf, so the two agree.
int majorOf(const ManagedRouter &router)
{
    return router.generation() == RouterOsGeneration::v7 ? 7 : 6;
}

QString controlModeOf(const ManagedRouter &router)
{
    return router.generation() == RouterOsGeneration::v7 ? QStringLiteral("rest_http") : QStringLiteral("api");
}

// An RPC may answer with an object or with a one-row table.
QJsonObject firstMap(const QJsonValue &result)
{
    if (result.isObject())
        return result.toObject();
    if (result.isArray() && !result.toArray().isEmpty() && result.toArray().first().isObject())
        return result.toArray().first().toObject();
    // A null, a scalar, an empty table or a first row that is no object ends here. The empty
    // object then fails the echo checks, and readPairingScript takes it as "no script".
    return {};
}

// Runs before the parameters are built, so a router with port 0 or an unsupported mode never
// reaches the cloud.
void requireControlProtocol(const ManagedRouter &router)
{
    if (router.isSupportedControlMode() && router.port() >= 1 && router.port() <= 65535)
        return;
    if (router.generation() == RouterOsGeneration::v7)
        throw StateError(QStringLiteral("ربط RouterOS v7 يتطلب REST HTTP عبر خدمة www داخل نفق الراوتر."));
    throw StateError(QStringLiteral("ربط RouterOS v6 يتطلب API عبر خدمة api داخل نفق الراوتر."));
}

// A field the answer leaves out compares as unequal: silence from the cloud is not a confirmation.
bool echoesRouter(const QJsonObject &map, const ManagedRouter &router)
{
    return jsonScalarText(map.value(QStringLiteral("router_id"))) == router.id() &&
           wholeNumber(map.value(QStringLiteral("routeros_major"))) == majorOf(router);
}

// For a v7 router on port 80 the answer must carry its id, major 7, "rest_http" and 80; one
// difference fails the whole check.
bool echoesProtocol(const QJsonObject &map, const ManagedRouter &router)
{
    return echoesRouter(map, router) &&
           jsonScalarText(map.value(QStringLiteral("control_mode"))) == controlModeOf(router) &&
           wholeNumber(map.value(QStringLiteral("control_port"))) == router.port();
}

} // namespace

RouterControlState RouterControlState::fromJson(const QJsonObject &json)
{
    // Only a JSON true means online; the text "true", the number 1 or a missing field reads as
    // offline.
    return {jsonScalarText(json.value(QStringLiteral("router_id"))),
            json.value(QStringLiteral("online")) == QJsonValue(true)};
}

RouterPairingPackage RouterPairingPackage::fromJson(const QJsonObject &json)
{
    // Faults are gathered in `valid` and thrown once at the end, so a caller gets either a whole
    // package or an exception.
    RouterPairingPackage package;
    package.script = jsonScalarText(json.value(QStringLiteral("script")));
    const auto created = Timestamp::parse(jsonScalarText(json.value(QStringLiteral("created_at"))));
    bool valid = !package.script.trimmed().isEmpty() && created.has_value();
    const QJsonValue expires = json.value(QStringLiteral("expires_at"));
    // Three cases: a string must parse as a time, a missing or null field means no expiry, and
    // another type makes the package invalid.
    if (expires.isString()) {
        const auto parsed = Timestamp::parse(expires.toString());
        valid = valid && parsed.has_value();
        if (parsed)
            package.expiresAt = parsed->toLocal();
    } else if (!expires.isUndefined() && !expires.isNull()) {
        valid = false;
    }
    const QJsonValue persistent = json.value(QStringLiteral("persistent"));
    // A missing or null field leaves `persistent` unset, which is not the same as false.
    if (persistent.isBool())
        package.persistent = persistent.toBool();
    else if (!persistent.isUndefined() && !persistent.isNull())
        valid = false;
    // This has to come before `created` is dereferenced below: past it, `created` is known to hold
    // a time.
    if (!valid)
        throw StateError(QStringLiteral("لم يُرجع الخادم سكربت ربط صالحًا."));
    package.createdAt = created->toLocal();
    return package;
}

RouterPairingPackage RouterPairingPackage::fromPersistentJson(const QJsonObject &json)
{
    RouterPairingPackage package = fromJson(json);
    // An unset `persistent` differs from true, so a cloud that does not send the field is refused
    // as well.
    if (package.persistent != true || package.expiresAt)
        throw StateError(QStringLiteral("الخادم لم يُرجع سكربت ربط دائمًا؛ أعد المحاولة بعد تحديثه."));
    return package;
}

RouterPairingScriptMissingException::RouterPairingScriptMissingException()
    : StateError(QStringLiteral("لم يُنشأ سكربت ربط لهذا الراوتر بعد."))
{}

RouterControlCloudService::RouterControlCloudService(SupabaseSyncService *cloud)
    : m_cloud(cloud)
{}

SupabaseSyncService *RouterControlCloudService::syncService() const
{
    return m_cloud.data();
}

SupabaseSyncService &RouterControlCloudService::cloud() const
{
    // The QPointer turns null when the service is destroyed, so a late call throws here instead of
    // using a dead object.
    if (!m_cloud)
        throw StateError(QStringLiteral("Supabase غير متصل."));
    return *m_cloud;
}

QCoro::Task<QList<RouterControlState>> RouterControlCloudService::listStates()
{
    // Without a ready session the list is simply empty, whereas the requests for a single router
    // throw.
    if (!m_cloud || !m_cloud->isReady())
        co_return QList<RouterControlState>();
    CloudClient &client = cloud().client();
    QJsonObject params;
    params.insert(QStringLiteral("p_workspace_id"), cloud().settings().workspaceId);
    const QJsonValue result = co_await client.rpc(QStringLiteral("list_workspace_router_control"), params);
    QList<RouterControlState> states;
    // A result that is not an array converts to an empty one, so it yields no states and no error.
    for (const QJsonValue &row : result.toArray()) {
        if (!row.isObject())
            continue;
        RouterControlState state = RouterControlState::fromJson(row.toObject());
        if (!state.routerId.isEmpty())
            states.append(state);
    }
    co_return states;
}

// The router is taken by value: the coroutine keeps its own copy across the wait, and the answer
// is compared with what was sent even if the caller's router has changed.
QCoro::Task<RouterPairingPackage> RouterControlCloudService::ensurePairingScript(ManagedRouter router)
{
    if (!m_cloud || !m_cloud->isReady())
        throw StateError(QStringLiteral("يجب تسجيل الدخول إلى الحساب قبل ربط الراوتر."));
    requireControlProtocol(router);
    CloudClient &client = cloud().client();
    QJsonObject params;
    params.insert(QStringLiteral("p_workspace_id"), cloud().settings().workspaceId);
    params.insert(QStringLiteral("p_router_id"), router.id());
    params.insert(QStringLiteral("p_display_name"), router.name());
    params.insert(QStringLiteral("p_routeros_major"), majorOf(router));
    params.insert(QStringLiteral("p_control_port"), router.port());
    const QJsonValue result = co_await client.rpc(QStringLiteral("get_or_create_router_pairing_script"), params);
    const QJsonObject map = firstMap(result);
    // Checked before the script is parsed, so a script made for another router, mode or port is
    // not returned.
    if (!echoesProtocol(map, router))
        throw StateError(QStringLiteral("لم يؤكد الخادم خدمة الربط المحددة لهذا الراوتر."));
    co_return RouterPairingPackage::fromPersistentJson(map);
}

QCoro::Task<RouterPairingPackage> RouterControlCloudService::readPairingScript(ManagedRouter router)
{
    if (!m_cloud || !m_cloud->isReady())
        throw StateError(QStringLiteral("يجب تسجيل الدخول إلى الحساب قبل عرض سكربت الراوتر."));
    requireControlProtocol(router);
    CloudClient &client = cloud().client();
    QJsonObject params;
    params.insert(QStringLiteral("p_workspace_id"), cloud().settings().workspaceId);
    params.insert(QStringLiteral("p_router_id"), router.id());
    QJsonValue result;
    bool missing = false;
    try {
        result = co_await client.rpc(QStringLiteral("get_router_pairing_script"), params);
    } catch (const CloudException &error) {
        // P0002 is PostgreSQL's no_data_found: it means there is no script yet, not that the call
        // broke. Other codes go on to the caller.
        if (error.code() != QLatin1String("P0002"))
            throw;
        missing = true;
    }
    const QJsonObject map = firstMap(result);
    if (missing || map.isEmpty())
        throw RouterPairingScriptMissingException();
    // Only the id and the major version are compared here; the mode and port of an existing script
    // are not.
    if (!echoesRouter(map, router))
        throw StateError(QStringLiteral("لم يؤكد الخادم هوية سكربت هذا الراوتر."));
    co_return RouterPairingPackage::fromPersistentJson(map);
}

QCoro::Task<void> RouterControlCloudService::updateRegistrationMetadata(ManagedRouter router)
{
    if (!m_cloud || !m_cloud->isReady())
        throw StateError(QStringLiteral("يجب تسجيل الدخول إلى الحساب قبل تحديث بيانات الراوتر."));
    requireControlProtocol(router);
    CloudClient &client = cloud().client();
    QJsonObject params;
    params.insert(QStringLiteral("p_workspace_id"), cloud().settings().workspaceId);
    params.insert(QStringLiteral("p_router_id"), router.id());
    params.insert(QStringLiteral("p_display_name"), router.name());
    params.insert(QStringLiteral("p_control_port"), router.port());
    const QJsonValue result = co_await client.rpc(QStringLiteral("update_router_registration_metadata"), params);
    const QJsonObject map = firstMap(result);
    // The name must come back exactly as it was sent, so a change of even one blank counts as
    // unconfirmed.
    if (!echoesProtocol(map, router) || jsonScalarText(map.value(QStringLiteral("display_name"))) != router.name())
        throw StateError(QStringLiteral("لم يؤكد الخادم تحديث بيانات الراوتر."));
}

QCoro::Task<RouterPairingPackage>
withCurrentRouterPairingContext(std::function<void()> ensureCurrent,
                                std::function<QCoro::Task<RouterPairingPackage>()> request)
{
    // `ensureCurrent` returns nothing, so throwing is its only way to stop the request or, on the
    // second call, to keep the package from the caller.
    ensureCurrent();
    RouterPairingPackage package = co_await request();
    ensureCurrent();
    co_return package;
}

bool needsRouterControlMetadataSync(const ManagedRouter &previous, const ManagedRouter &next)
{
    // Refused before the fields are compared, so a false result means the same router with nothing
    // to tell.
    if (previous.id() != next.id() || previous.generation() != next.generation())
        throw StateError(QStringLiteral("لا يمكن تغيير جيل الراوتر المرتبط؛ أضف راوترًا جديدًا لهذا الجيل."));
    return previous.name() != next.name() || previous.port() != next.port() ||
           previous.connectionMode() != next.connectionMode();
}

} // namespace corvane
