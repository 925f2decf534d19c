/*
 * Runs the repair of unreadable router records as a chain of coroutines. The public actions hand a
 * lambda to run, which lets one through at a time, turns a thrown failure into m_message and
 * signals changed before and after. Inside the lambda, authorize checks session, workspace and
 * write permission and hands out the database, and reload syncs and rebuilds m_records and
 * m_selected. The first authorize to pass pins the workspace and user, and later ones throw when
 * either differs.
 */
#include "features/account/vault_recovery_workflow.h"

#include "core/auth/router_credential_vault.h"
#include "core/database/local_app_database.h"
#include "core/errors.h"
#include "core/json_text.h"
#include "core/sync/sync_cloud.h"
#include "core/sync/sync_controller.h"

namespace corvane {

namespace {

// Texts for the user. Those thrown in a StateError reach m_message word for word through
// messageOf.
const QString errorChanged = QStringLiteral("تغير الحساب أو مساحة العمل. افتح الاسترداد من جديد.");
const QString errorNoSettings = QStringLiteral("إعدادات Supabase غير متاحة.");
const QString errorNotConnected = QStringLiteral("Supabase غير متصل.");
const QString errorNoWrite = QStringLiteral("يلزم اتصال وجلسة موثّقة وصلاحية كتابة لاسترداد الخزنة.");
const QString errorSessionChanged = QStringLiteral("تغيرت الجلسة أثناء التحقق.");
const QString errorSync = QStringLiteral("تعذرت المزامنة. أعد المحاولة عند استقرار الاتصال.");
const QString errorGeneric = QStringLiteral("تعذرت العملية. تحقق من الاتصال وأعد المحاولة.");
const QString errorChoose = QStringLiteral("اختر الراوتر وأدخل كلمة مروره الحالية.");

// A check's own words; any other failure in general terms.
QString messageOf(const std::exception_ptr &failure)
{
    // An exception_ptr cannot be inspected directly, so it is thrown again here to sort it by
    // type.
    try {
        std::rethrow_exception(failure);
    } catch (const StateError &error) {
        return error.message();
    } catch (...) {
        return errorGeneric;
    }
}

} // namespace

VaultRecoveryWorkflow::VaultRecoveryWorkflow(std::shared_ptr<SyncController> sync, QObject *parent)
    : QObject(parent)
    , m_sync(std::move(sync))
{}

// Ignored while an action runs, since reload replaces the records and the selection. An id that is
// not in m_records leaves the selection as it was and sends no signal.
void VaultRecoveryWorkflow::select(const QString &routerId)
{
    if (m_busy)
        return;
    for (const auto &record : std::as_const(m_records)) {
        if (record.routerId == routerId) {
            m_selected = routerId;
            Q_EMIT changed();
            return;
        }
    }
}

// The action is taken by value so that its closure lives in this coroutine's frame: a lambda
// coroutine reads its captures from the closure, which must therefore outlast the co_await.
QCoro::Task<bool> VaultRecoveryWorkflow::run(std::function<QCoro::Task<void>()> action)
{
    if (m_busy)
        co_return false;
    m_busy = true;
    m_message.reset();
    Q_EMIT changed();
    const Attempt<void> done = co_await m_scope.attempt([&] { return action(); });
    // Cleared before the second signal, so that listeners find the workflow idle and the outcome
    // already in m_message.
    m_busy = false;
    if (!done)
        m_message = messageOf(done.failure());
    Q_EMIT changed();
    co_return done.ok();
}

QCoro::Task<std::shared_ptr<LocalAppDatabase>> VaultRecoveryWorkflow::authorize()
{
    SyncCloud &service = m_sync->service();
    auto db = co_await m_scope.step([this] { return m_sync->database(); });
    if (!service.isReady())
        throw StateError(errorChanged);
    const QString workspace = m_sync->settings().workspaceId.trimmed();
    if (workspace.isEmpty())
        throw StateError(errorNoSettings);
    const QString ns = db->currentNamespace();
    const auto user = service.currentUserId();
    // The local database must be on the workspace named in the settings. The pins count only once
    // set, so the first call has nothing to compare with.
    if (ns != workspace || (m_pinnedWorkspace && *m_pinnedWorkspace != ns) || (m_pinnedUser && m_pinnedUser != user))
        throw StateError(errorChanged);
    if (!service.isConnected())
        throw StateError(errorNotConnected);

    QJsonObject params;
    params.insert(QStringLiteral("target_workspace"), ns);
    const QJsonValue answer =
        co_await m_scope.step([&] { return service.rpc(QStringLiteral("can_write_workspace"), params); });
    // Only a JSON boolean true passes; null, a number or a string counts as a refusal.
    if (answer != QJsonValue(true))
        throw StateError(errorNoWrite);

    // The answer took a while: the session and the workspace must be the same still.
    const QString after = m_sync->settings().workspaceId.trimmed();
    // Tested before the wider check below, which would report an emptied workspace setting as a
    // changed session because it no longer equals ns.
    if (service.isReady() && service.currentUserId() == user && db->currentNamespace() == ns && after.isEmpty())
        throw StateError(errorNoSettings);
    if (!service.isReady() || service.currentUserId() != user || db->currentNamespace() != ns || after != ns ||
        (m_pinnedWorkspace && *m_pinnedWorkspace != ns) || (m_pinnedUser && m_pinnedUser != user))
        throw StateError(errorSessionChanged);
    // Pinned only after both rounds of checks, so a failed attempt does not tie the workflow to an
    // account.
    if (!m_pinnedWorkspace)
        m_pinnedWorkspace = ns;
    if (!m_pinnedUser)
        m_pinnedUser = user;
    co_return db;
}

// Throws on failure and relies on run to report it. The list is built in a local and assigned
// last, so a failure on the way keeps the former records and selection.
QCoro::Task<void> VaultRecoveryWorkflow::reload()
{
    co_await authorize();
    co_await m_scope.step([this] { return m_sync->syncNow(QStringLiteral("vault-recovery-refresh")); });
    if (m_sync->status().error)
        throw StateError(errorSync);
    // Authorized again because the session or workspace may have changed while the sync ran.
    auto db = co_await authorize();
    const auto unreadable = co_await m_scope.step([&] { return m_sync->vault().unreadableCredentials(*db); });
    QList<Record> kept;
    for (const auto &entity : unreadable) {
        const auto profile = db->getEntity(QStringLiteral("router_profile"), entity.entityId);
        // A record whose router profile is absent or deleted is not offered for repair.
        if (!profile || profile->deleted)
            continue;
        const QString name = jsonText(profile->payload.value(QLatin1String("name"))).trimmed();
        kept.append({entity.entityId, name.isEmpty() ? entity.entityId : name, entity});
    }
    m_records = kept;
    // The selection returns to the first record, or to none when nothing is left to repair.
    m_selected = kept.isEmpty() ? std::nullopt : std::optional<QString>(kept.first().routerId);
}

QCoro::Task<bool> VaultRecoveryWorkflow::refresh()
{
    return run([this]() -> QCoro::Task<void> { co_await reload(); });
}

QCoro::Task<bool> VaultRecoveryWorkflow::recover(QString previousPassword)
{
    return run([this, previousPassword]() -> QCoro::Task<void> {
        auto db = co_await authorize();
        const int count =
            co_await m_scope.step([&] { return m_sync->vault().recoverWithPreviousPassword(*db, previousPassword); });
        // The count is reported only after the reload succeeds. If the reload throws, run shows
        // that failure and returns false, although the vault step has already finished.
        co_await reload();
        m_message = QStringLiteral("استُرد ") + QString::number(count) +
                    QStringLiteral(" من السجلات وأعيد تشفيرها بكلمة الحساب الحالية.");
    });
}

QCoro::Task<bool> VaultRecoveryWorkflow::replace(QString routerPassword, Confirmation confirm)
{
    if (m_busy)
        co_return false;
    if (!m_selected || routerPassword.isEmpty()) {
        m_message = errorChoose;
        Q_EMIT changed();
        co_return false;
    }
    // A copy, because m_records and m_selected may change while the confirmation is awaited.
    std::optional<Record> record;
    for (const auto &item : std::as_const(m_records))
        if (item.routerId == *m_selected)
            record = item;
    if (!record) {
        m_message = errorChoose;
        Q_EMIT changed();
        co_return false;
    }
    // The wait for an answer happens outside run, so m_busy is still false here; run tests it
    // again afterwards. A missing callback counts as a refusal.
    if (!confirm || !co_await m_scope.step([&] { return confirm(record->name); }))
        co_return false;
    std::function<QCoro::Task<void>()> action = [this, routerPassword, record]() -> QCoro::Task<void> {
        auto db = co_await authorize();
        co_await m_scope.step(
            [&] { return m_sync->vault().replaceUnreadableCredential(*db, routerPassword, record->entity); });
        co_await reload();
        m_message = QStringLiteral("حُفظت كلمة الراوتر المختار وزومنت.");
    };
    co_return co_await run(action);
}

} // namespace corvane
