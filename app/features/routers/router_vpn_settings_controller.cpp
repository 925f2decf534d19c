/*
 * Runs the settings screen that grants or withdraws device VPN access for the connected router.
 * load fixes the router, workspace and user the screen speaks for and reads whether the router is
 * selected; save needs that context and does nothing without it. A save builds a preview by
 * reading only, lets the caller confirm it, changes the router and then stores the selection in
 * the cloud. Since account or connection can change at every co_await, requests are preceded by a
 * check against the loaded context. What was added to the router goes into a journal, from which a
 * later withdrawal works.
 */
#include "features/routers/router_vpn_settings_controller.h"

#include "core/api/routeros_client.h"
#include "core/app_controller.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/presentation/display_text.h"
#include "core/sync/sync_cloud.h"
#include "core/sync/sync_controller.h"
#include "features/routers/device_vpn_access_journal.h"
#include "features/routers/vpn_management_gateway_service.h"
#include "features/routers/vpn_router_selection_service.h"

#include <QJsonArray>
#include <QJsonObject>

namespace corvane {

const QString RouterVpnSettingsController::contextChanged =
    QStringLiteral("تغير الراوتر أو الحساب؛ أعد تحميل الإعدادات.");
const QString RouterVpnSettingsController::connectionChanged = QStringLiteral("تغير الاتصال؛ أعد تحميل الإعدادات.");
const QString RouterVpnSettingsController::changedWhilePreparing =
    QStringLiteral("تغير الحساب أو الاتصال أثناء تجهيز الخدمات.");

namespace {

const QString noSettings = QStringLiteral("إعدادات Supabase غير متاحة.");

QString ltr(const QString &text)
{
    // Left-to-right embedding (the text engine keeps it; isolates it may not),
    // and hyphens that do not break "cv-vpn" across lines.
    QString kept = text;
    // U+2011 is the non-breaking hyphen. The result is for display only: it no longer equals the
    // original text and must not be sent to the router or compared with names.
    kept.replace(QLatin1Char('-'), QChar(0x2011));
    return leftToRightEmbedded(kept);
}

QString hostOf(const QString &source)
{
    return RouterDeviceReplyAccess::host(source);
}

} // namespace

// Puts the preview into sentences for the confirmation. Optional services get no line when
// enabling, because they are written only if their ids come back from that confirmation.
QStringList DeviceVpnChangePreview::lines() const
{
    QStringList out;
    if (enabling) {
        if (!reply.peerSourcesToAdd.isEmpty())
            out << QStringLiteral("إضافة %1 إلى عناوين نظير WireGuard المُدار")
                       .arg(ltr(reply.peerSourcesToAdd.join(QStringLiteral(", "))));
        for (const QString &source : reply.routesToAdd)
            out << QStringLiteral("إضافة مسار رد إلى %1 عبر %2").arg(ltr(source), ltr(reply.interfaceName));
        for (const QString &source : reply.rulesToAdd)
            out << QStringLiteral("إضافة قاعدة قبول في سلسلة input من %1 على %2 (أعلى الجدول)")
                       .arg(ltr(source), ltr(reply.interfaceName));
        for (const RouterServiceChange &change : services.needed)
            out << QStringLiteral("توسيع عناوين خدمة %1: %2")
                       .arg(ltr(change.name), ltr(change.added.join(QStringLiteral(", "))));
    } else {
        for (const QString &source : routesToRemove)
            out << QStringLiteral("حذف مسار الرد إلى %1").arg(ltr(source));
        for (const QString &source : rulesToRemove)
            out << QStringLiteral("حذف قاعدة القبول من %1").arg(ltr(source));
        // Only peer and service addresses get a line from the journal. Routes and rules come from
        // the two lists above, so printing them here as well would name them twice.
        for (const DeviceVpnAddition &addition : recordedToRemove) {
            if (addition.kind == DeviceVpnAddition::Kind::peerAddress)
                out << QStringLiteral("إزالة %1 من عناوين نظير WireGuard المُدار").arg(ltr(addition.source));
            else if (addition.kind == DeviceVpnAddition::Kind::serviceAddress)
                out << QStringLiteral("إزالة %1 من عناوين خدمة %2").arg(ltr(addition.source), ltr(addition.name));
        }
    }
    return out;
}

// When enabling, optional services are not counted, so this can be true while there are still some
// to offer.
bool DeviceVpnChangePreview::changesNothing() const
{
    if (enabling)
        return reply.writesNothing() && services.needed.isEmpty();
    return routesToRemove.isEmpty() && rulesToRemove.isEmpty() && recordedToRemove.isEmpty();
}

RouterVpnSettingsController::RouterVpnSettingsController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // current() and routerName() read the live state of these two objects, so their changes are
    // passed on as this controller's own; otherwise a view would keep showing the old router or
    // account. Both dependencies must be set, as they are used here without a null check.
    connect(m_deps.app.get(), &AppController::changed, this, &RouterVpnSettingsController::notify);
    connect(m_deps.sync.get(), &SyncController::changed, this, &RouterVpnSettingsController::notify);
}

RouterVpnSettingsController::~RouterVpnSettingsController() = default;

void RouterVpnSettingsController::notify()
{
    Q_EMIT changed();
}

QString RouterVpnSettingsController::routerName() const
{
    const std::optional<QString> &name = m_deps.app->activeRouterName();
    return name && !name->trimmed().isEmpty() ? *name : QStringLiteral("الراوتر الحالي");
}

// Compares the live router, workspace and user with the given ones. A difference, a closed client
// or a cloud that is not ready gives false, but an empty workspace setting throws, so callers must
// be ready for both.
bool RouterVpnSettingsController::sameContext(const QString &routerId, const QString &workspaceId,
                                              const QString &userId) const
{
    if (m_deps.app->activeRouterId() != routerId || !m_deps.app->client())
        return false;
    SyncCloud &cloud = m_deps.sync->service();
    if (!cloud.isReady())
        return false;
    const QString workspace = m_deps.sync->settings().workspaceId;
    if (workspace.isEmpty())
        throw StateError(noSettings);
    return workspace == workspaceId && cloud.currentUserId() == userId;
}

// Answers without throwing, so a view can ask at any time: before the first successful load it is
// false, and a CorvaneError from sameContext also reads as false.
bool RouterVpnSettingsController::current() const
{
    if (!m_routerId || !m_workspaceId || !m_userId)
        return false;
    try {
        return sameContext(*m_routerId, *m_workspaceId, *m_userId);
    } catch (const CorvaneError &) {
        return false;
    }
}

VpnRouterSelectionService RouterVpnSettingsController::service(const QString &workspaceId,
                                                               std::function<void()> ensureCurrent) const
{
    if (!m_deps.sync->service().isReady())
        throw StateError(QStringLiteral("حساب المزامنة غير جاهز."));
    // The callback holds its own shared pointer, which keeps the sync controller alive while a
    // cloud call made through it is under way.
    std::shared_ptr<SyncController> sync = m_deps.sync;
    return VpnRouterSelectionService(
        workspaceId,
        [sync](QString name, QJsonObject params) -> QCoro::Task<QJsonValue> {
            co_return co_await sync->service().rpc(std::move(name), std::move(params));
        },
        std::move(ensureCurrent));
}

// Wraps the client's four operations so that `ensure` runs before each one. When it throws, the
// request is not sent; a plan or change made of many requests thus stops at the first one after
// the context changed. The lambdas hold the client by shared pointer, so it outlives a reconnect
// during a request.
VpnRouterCalls RouterVpnSettingsController::calls(std::shared_ptr<RouterOsClient> client,
                                                  std::function<void()> ensure) const
{
    VpnRouterCalls calls;
    calls.list = [client, ensure](QString path) -> QCoro::Task<QList<QVariantMap>> {
        ensure();
        co_return toMaps(co_await client->list(std::move(path)));
    };
    calls.add = [client, ensure](QString path, QVariantMap fields) -> QCoro::Task<void> {
        ensure();
        co_await client->create(std::move(path), std::move(fields));
    };
    calls.set = [client, ensure](QString path, QString id, QVariantMap fields) -> QCoro::Task<void> {
        ensure();
        co_await client->update(std::move(path), std::move(id), std::move(fields));
    };
    calls.remove = [client, ensure](QString path, QString id) -> QCoro::Task<void> {
        ensure();
        co_await client->remove(std::move(path), std::move(id));
    };
    return calls;
}

// Reloads the context and reports a failure as text in m_error. loadContext stores its results
// only at the end, so after a failed reload the earlier router, workspace and selection are still
// in place.
QCoro::Task<void> RouterVpnSettingsController::load()
{
    m_loading = true;
    m_error.reset();
    notify();
    const Attempt<void> loaded = co_await m_scope.attempt([this] { return loadContext(); });
    if (!loaded)
        m_error = loaded.failureText();
    m_loading = false;
    notify();
}

QCoro::Task<void> RouterVpnSettingsController::loadContext()
{
    std::shared_ptr<RouterOsClient> client = m_deps.app->client();
    const std::optional<QString> routerId = m_deps.app->activeRouterId();
    const QString workspaceId = m_deps.sync->settings().workspaceId;
    if (workspaceId.isEmpty() || !m_deps.sync->configured())
        throw StateError(noSettings);
    const std::optional<QString> userId = m_deps.sync->service().currentUserId();
    if (!client || !routerId || !userId || !m_deps.app->routerInfo())
        throw StateError(QStringLiteral("ادخل إلى الراوتر بنجاح أولًا."));
    co_await m_scope.step([&] { return client->testConnection(); });
    // Comparing the client pointer as well catches a reconnect to the same router: the ids would
    // still match, but the connection just tested would no longer be the one in use.
    const auto ensureCurrent = [this, screen = m_scope.token(), client, routerId, workspaceId, userId] {
        screen.check();
        if (!sameContext(*routerId, workspaceId, *userId) || m_deps.app->client() != client)
            throw StateError(contextChanged);
    };
    ensureCurrent();
    VpnRouterSelectionService selection = service(workspaceId, ensureCurrent);
    const bool selected = co_await m_scope.step([&] { return selection.selected(*routerId); });
    ensureCurrent();
    // The four members are set together after the last co_await, so no reader sees the ids of one
    // context with the selection of another.
    m_routerId = routerId;
    m_workspaceId = workspaceId;
    m_userId = userId;
    m_selected = selected;
}

QCoro::Task<void> RouterVpnSettingsController::save(bool wanted, Confirm confirm)
{
    // A second save while one runs, or one before a successful load, is dropped without an error.
    if (m_busy || !m_routerId || !m_workspaceId || !m_userId)
        co_return;
    m_busy = true;
    m_error.reset();
    m_outcome.reset();
    m_remaining.clear();
    notify();
    // Failures come back as a value, so m_busy is cleared below after them too; left set, it would
    // make every later save return at once.
    const Attempt<void> saved = co_await m_scope.attempt([&] { return change(wanted, std::move(confirm)); });
    if (!saved)
        m_error = saved.failureText();
    m_busy = false;
    notify();
}

// The order matters: test the connection, preview, confirm, change the router, store the
// selection. An exception while changing the router leaves the stored selection as it was.
QCoro::Task<void> RouterVpnSettingsController::change(bool wanted, Confirm confirm)
{
    // Local copies fix the context for the whole change. The members could be replaced by a load()
    // that finishes while this coroutine waits.
    const QString routerId = *m_routerId, workspaceId = *m_workspaceId, userId = *m_userId;
    if (!sameContext(routerId, workspaceId, userId))
        throw StateError(contextChanged);
    std::shared_ptr<RouterOsClient> client = m_deps.app->client();
    co_await m_scope.step([&] { return client->testConnection(); });
    if (!sameContext(routerId, workspaceId, userId) || m_deps.app->client() != client)
        throw StateError(connectionChanged);
    // Every router and cloud call checks first that the screen is still there
    // and the router, account and connection are still the ones loaded.
    const auto ensure = [this, screen = m_scope.token(), client, routerId, workspaceId, userId] {
        screen.check();
        if (!sameContext(routerId, workspaceId, userId) || m_deps.app->client() != client)
            throw StateError(changedWhilePreparing);
    };
    // Both previews only read from the router, so cancelling afterwards leaves nothing to undo.
    const DeviceVpnChangePreview preview =
        wanted ? co_await previewEnable(client, ensure) : co_await previewWithdraw(client, ensure);
    // An empty list and no list differ: an empty one means go ahead without optional services,
    // none means cancelled. Without a confirm callback the empty list stands and the change goes
    // ahead.
    std::optional<QStringList> chosen = QStringList();
    if (confirm)
        chosen = co_await m_scope.step([&] { return confirm(preview); });
    if (!chosen)
        co_return;
    if (wanted)
        co_await applyEnable(preview, *chosen, client, ensure);
    else
        co_await applyWithdraw(preview, client, ensure);
    VpnRouterSelectionService selection = service(workspaceId, ensure);
    co_await m_scope.step([&] { return selection.setSelected(routerId, wanted); });
    // The selection is already stored at this point. If the context changed meanwhile, m_selected
    // is left alone, because the stored value belongs to the previous router and not to the one
    // now connected.
    if (!sameContext(routerId, workspaceId, userId))
        throw StateError(QStringLiteral("حُفظ اختيار الراوتر السابق؛ أعد تحميل الإعدادات."));
    m_selected = wanted;
    // Leftovers do not undo the withdrawal: the selection is stored and m_selected is already
    // false. The text in m_error serves as the heading for the entries in m_remaining.
    if (!m_remaining.isEmpty())
        m_error = QStringLiteral("سُحب الوصول، لكن بقي على الراوتر ما تعذر حذفه:");
    else
        m_outcome = wanted ? QStringLiteral("جُهّز الراوتر وسُمح بوصول VPN الجهاز.")
                           : QStringLiteral("سُحب وصول VPN الجهاز وأزيل ما أضيف للراوتر.");
}

// Collects the registered device addresses, then the router key where one is needed, and lets the
// two access classes plan against the same addresses. It writes nothing, and both plans go into
// the preview that applyEnable later carries out.
QCoro::Task<DeviceVpnChangePreview> RouterVpnSettingsController::previewEnable(std::shared_ptr<RouterOsClient> client,
                                                                               std::function<void()> ensure)
{
    DeviceVpnChangePreview preview;
    preview.enabling = true;
    preview.routerOsMajor = client->profile().generation() == RouterOsGeneration::v7 ? 7 : 6;
    // This cloud call does not go through calls() or service(), so the context has to be checked
    // by hand.
    ensure();
    QJsonObject params;
    params.insert(QStringLiteral("p_workspace_id"), *m_workspaceId);
    const QJsonValue devices = co_await m_scope.step(
        [&] { return m_deps.sync->service().rpc(QStringLiteral("list_vpn_management_devices"), params); });
    if (!devices.isArray())
        throw StateError(QStringLiteral("تعذر قراءة أجهزة VPN المسجلة."));
    for (const QJsonValue &device : devices.toArray())
        if (device.isObject()) {
            const QJsonValue ip = device.toObject().value(QStringLiteral("tunnel_ip"));
            // A device without a tunnel_ip yields empty text here. It is not dropped:
            // RouterServiceVpnAccess::source refuses it, and the whole preview fails rather than
            // leave a device out unnoticed.
            preview.addresses.append(ip.isString() ? ip.toString() : ip.toVariant().toString());
        }
    if (preview.addresses.isEmpty())
        throw StateError(QStringLiteral("جهّز جهاز VPN من زر تشغيل VPN في قائمة الراوترات أولًا، ثم أعد التفعيل."));
    // Only v7 asks for the router key; for v6 it stays unset. A fetchRouterKey given in the
    // dependencies takes the place of the gateway service.
    if (preview.routerOsMajor == 7) {
        if (m_deps.fetchRouterKey) {
            preview.routerKey = co_await m_scope.step([&] { return m_deps.fetchRouterKey(); });
        } else {
            VpnManagementGatewayService gateway;
            preview.routerKey = (co_await m_scope.step([&] { return gateway.fetch(); })).requireRouterPublicKey();
        }
    }
    ensure();
    RouterDeviceReplyAccess reply(calls(client, ensure), preview.routerOsMajor, preview.routerKey);
    preview.reply = co_await m_scope.step([&] { return reply.plan(preview.addresses); });
    RouterServiceVpnAccess services(calls(client, ensure));
    preview.services = co_await m_scope.step([&] { return services.plan(preview.addresses, preview.routerOsMajor); });
    // Checked once more after the last wait, so that the operator is not asked to confirm a plan
    // for a router or account that is no longer current.
    ensure();
    co_return preview;
}

// Gathers what a withdrawal concerns from two places. Routes and rules are recognised on the
// router by their comment, whichever computer added them; peer and service addresses carry no such
// mark here and are known only from the journal for this workspace and router.
QCoro::Task<DeviceVpnChangePreview> RouterVpnSettingsController::previewWithdraw(std::shared_ptr<RouterOsClient> client,
                                                                                 std::function<void()> ensure)
{
    DeviceVpnChangePreview preview;
    preview.enabling = false;
    preview.routerOsMajor = client->profile().generation() == RouterOsGeneration::v7 ? 7 : 6;
    const VpnRouterCalls router = calls(client, ensure);
    const auto marked = [](const QList<QVariantMap> &rows) {
        QStringList sources;
        for (const QVariantMap &row : rows) {
            const QString comment = RouterDeviceReplyAccess::text(row.value(QStringLiteral("comment")));
            if (comment.startsWith(QLatin1String(RouterDeviceReplyAccess::deviceCommentPrefix)))
                sources << comment.mid(int(qstrlen(RouterDeviceReplyAccess::deviceCommentPrefix))) +
                               QStringLiteral("/32");
        }
        return sources;
    };
    preview.routesToRemove = marked(co_await m_scope.step([&] { return router.list(QStringLiteral("/ip/route")); }));
    preview.rulesToRemove =
        marked(co_await m_scope.step([&] { return router.list(QStringLiteral("/ip/firewall/filter")); }));
    const DeviceVpnAccessJournal journal(m_deps.preferences, *m_workspaceId, *m_routerId);
    for (const DeviceVpnAddition &addition : journal.additions())
        if (addition.kind == DeviceVpnAddition::Kind::peerAddress ||
            addition.kind == DeviceVpnAddition::Kind::serviceAddress)
            preview.recordedToRemove.append(addition);
    co_return preview;
}

QCoro::Task<void> RouterVpnSettingsController::applyEnable(DeviceVpnChangePreview preview, QStringList optionalIds,
                                                           std::shared_ptr<RouterOsClient> client,
                                                           std::function<void()> ensure)
{
    // Shared ownership lets the copies of `record` handed to both prepare calls write to one
    // journal and keep it alive for as long as they exist.
    auto journal = std::make_shared<DeviceVpnAccessJournal>(m_deps.preferences, *m_workspaceId, *m_routerId);
    const auto record = [journal](const DeviceVpnAddition &addition) { journal->record(addition); };
    ensure();
    RouterDeviceReplyAccess reply(calls(client, ensure), preview.routerOsMajor, preview.routerKey);
    co_await m_scope.step([&] { return reply.prepare(preview.addresses, preview.reply, record); });
    ensure();
    QList<RouterServiceChange> changes = preview.services.needed;
    // Walks the plan and not the given ids, so an id that was not offered as optional has no
    // effect.
    for (const RouterServiceChange &change : preview.services.optional)
        if (optionalIds.contains(change.id))
            changes.append(change);
    RouterServiceVpnAccess services(calls(client, ensure));
    // Runs after the reply paths are in place. If it throws, what was already added stays on the
    // router, but it has been recorded and a withdrawal can find it.
    co_await m_scope.step([&] { return services.prepare(preview.addresses, changes, record); });
    ensure();
}

QCoro::Task<void> RouterVpnSettingsController::applyWithdraw(DeviceVpnChangePreview preview,
                                                             std::shared_ptr<RouterOsClient> client,
                                                             std::function<void()> ensure)
{
    DeviceVpnAccessJournal journal(m_deps.preferences, *m_workspaceId, *m_routerId);
    QList<DeviceVpnAddition> peers, services;
    // The preview holds only peer and service additions, so whatever is not a peer address belongs
    // to a service. Another kind let into recordedToRemove would end up in the wrong list here.
    for (const DeviceVpnAddition &addition : preview.recordedToRemove)
        (addition.kind == DeviceVpnAddition::Kind::peerAddress ? peers : services).append(addition);
    ensure();
    RouterDeviceReplyAccess reply(calls(client, ensure), preview.routerOsMajor, std::nullopt);
    const RouterDeviceReplyAccess::Withdrawal paths = co_await m_scope.step([&] { return reply.withdraw(peers); });
    // Only what is really gone is forgotten; the rest stays in the journal for another withdrawal.
    // Doing this before the service lists are touched keeps the journal right even if that next
    // step throws.
    journal.forget(paths.removed);
    RouterServiceVpnAccess access(calls(client, ensure));
    const RouterDeviceReplyAccess::Withdrawal lists = co_await m_scope.step([&] { return access.withdraw(services); });
    journal.forget(lists.removed);
    // Both parts hand back problems as text instead of throwing for them, so a leftover in one
    // does not keep the other from being withdrawn.
    m_remaining = paths.problems + lists.problems;
    // Device addresses still in service lists that this computer did not add.
    const VpnRouterCalls router = calls(client, ensure);
    const QList<QVariantMap> rows = co_await m_scope.step([&] { return router.list(QStringLiteral("/ip/service")); });
    for (const QVariantMap &row : rows) {
        const QString list = RouterDeviceReplyAccess::text(row.value(row.contains(QStringLiteral("available-from"))
                                                                         ? QStringLiteral("available-from")
                                                                         : QStringLiteral("address")));
        for (const QString &entry : list.split(QLatin1Char(','))) {
            try {
                const QString source = RouterServiceVpnAccess::source(entry);
                bool reported = false;
                // Sources that the withdrawal above could not take out are already in
                // lists.problems; without this test they would be listed a second time, and
                // wrongly as not added from this computer.
                for (const DeviceVpnAddition &addition : lists.remaining)
                    reported = reported || hostOf(addition.source) == hostOf(source);
                if (!reported)
                    m_remaining << QStringLiteral("service %1: %2: not added from this computer")
                                       .arg(RouterDeviceReplyAccess::text(row.value(QStringLiteral("name"))), source);
            } catch (const StateError &) {
                // not a managed device address
            }
        }
    }
}

} // namespace corvane
