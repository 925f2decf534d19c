/*
 * Polls the cloud for the routers' control states and carries out one pairing script request at a
 * time. openScript and routerAdded both lead into requestScript, which holds the guard flags and
 * turns a failure into a notice, while showScript does the work. That method notes the account,
 * workspace and router at the start, checks each script request against them, hands the package to
 * the presenter and refreshes the states once the dialog closes. Nothing is polled until start()
 * is called.
 */
#include "features/routers/router_pairing_overlay_controller.h"

#include "core/detached_task.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/providers/router_providers.h"
#include "core/router/router_registry_controller.h"
#include "core/sync/supabase_sync_service.h"

namespace corvane {

namespace {

const QString accountChanged = QStringLiteral("تغير الحساب؛ أعد فتح سكربت الربط.");
const QString routerChanged = QStringLiteral("تغير الراوتر؛ أعد فتح سكربت الربط.");
const QString noSettings = QStringLiteral("إعدادات Supabase غير متاحة.");

} // namespace

RouterPairingOverlayController::RouterPairingOverlayController(ProviderContainer &container,
                                                               RouterPairingPresenter *presenter, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_presenter(presenter)
{
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { runDetached(refreshStates()); });
}

void RouterPairingOverlayController::start(int intervalMs)
{
    // A QTimer first fires after a full interval, so without this call the list would stay empty
    // until the first tick.
    runDetached(refreshStates());
    m_refreshTimer.start(intervalMs);
}

QCoro::Task<void> RouterPairingOverlayController::refreshStates()
{
    // A tick that falls into a slow request is dropped, not queued, so requests do not pile up and
    // an older reply cannot overwrite a newer list.
    if (m_refreshing)
        co_return;
    m_refreshing = true;
    Attempt<QList<RouterControlState>> states =
        co_await m_scope.attempt([this]() -> QCoro::Task<QList<RouterControlState>> {
            auto service = m_container.read(routerControlCloudProvider);
            co_return co_await service->listStates();
        });
    // A failure keeps the last list.
    if (states) {
        m_routerStates = std::move(states).value();
        Q_EMIT changed();
    }
    m_refreshing = false;
}

QCoro::Task<void> RouterPairingOverlayController::openScript(ManagedRouter router)
{
    co_await requestScript(std::move(router), false);
}

QCoro::Task<void> RouterPairingOverlayController::routerAdded(ManagedRouter router)
{
    co_await requestScript(std::move(router), true);
}

QCoro::Task<void> RouterPairingOverlayController::requestScript(ManagedRouter router, bool firstSetup)
{
    if (m_requesting || m_showingScript)
        co_return;
    m_requesting = true;
    const Attempt<void> shown = co_await m_scope.attempt([&] { return showScript(router, firstSetup); });
    if (!shown)
        m_presenter->showFailure(QStringLiteral("تعذر عرض سكربت الربط: ") + shown.failureText());
    // A failed request arrives as a value in `shown`, so this line is reached after it too; a flag
    // left set would block every later request.
    m_requesting = false;
}

QCoro::Task<void> RouterPairingOverlayController::showScript(ManagedRouter router, bool firstSetup)
{
    ProviderContainer *container = &m_container;
    auto service = container->read(routerControlCloudProvider);
    QPointer<SupabaseSyncService> cloud = service->syncService();
    if (!cloud || !cloud->isReady())
        throw StateError(QStringLiteral("يجب تسجيل الدخول إلى الحساب قبل ربط الراوتر."));
    if (!cloud->hasSettings())
        throw StateError(noSettings);
    const QString workspaceId = cloud->settings().workspaceId;
    const std::optional<QString> userId = cloud->currentUserId();

    // Before and after every request: the overlay still there, and the same
    // account, workspace and router version.
    auto ensureCurrent = [overlay = m_scope.token(), container, cloud, workspaceId, userId, router] {
        overlay.check();
        const auto current = container->read(routerControlCloudProvider);
        if (!cloud || current->syncService() != cloud.data() || !cloud->isReady())
            throw StateError(accountChanged);
        if (!cloud->hasSettings())
            throw StateError(noSettings);
        // The `!userId` test matters because two missing user ids compare equal: a session without
        // a user would otherwise pass as the same account.
        if (cloud->settings().workspaceId != workspaceId || !userId || cloud->currentUserId() != userId)
            throw StateError(accountChanged);
        // A registry made afresh (the sync state it depends on changed) has not
        // read its list yet: an empty list then says nothing about the router.
        const auto registry = container->read(routerRegistryProvider);
        if (registry->loading() && registry->routers().isEmpty())
            return;
        QList<ManagedRouter> matches;
        for (const ManagedRouter &stored : registry->routers())
            if (stored.id() == router.id())
                matches.append(stored);
        // No match means the router was deleted meanwhile; more than one leaves open which of them
        // the script belongs to. Both end the request.
        if (matches.size() != 1)
            throw StateError(routerChanged);
        const ManagedRouter &now = matches.first();
        // Comparing updatedAt also catches an edit that left workspace, generation and transport
        // alone, so a script is not shown for outdated router data.
        if (now.workspaceId() != router.workspaceId() || now.generation() != router.generation() ||
            now.transport() != router.transport() || now.updatedAt() != router.updatedAt())
            throw StateError(routerChanged);
    };
    using Request = std::function<QCoro::Task<RouterPairingPackage>()>;
    const Request ensure = [service, router]() { return service->ensurePairingScript(router); };
    const Request read = [service, router]() { return service->readPairingScript(router); };

    std::optional<RouterPairingPackage> package;
    bool missing = false;
    try {
        const Request &request = firstSetup ? ensure : read;
        package = co_await m_scope.step([&] { return withCurrentRouterPairingContext(ensureCurrent, request); });
    } catch (const RouterPairingScriptMissingException &) {
        if (firstSetup)
            throw;
        // C++ does not allow co_await inside a catch handler, so the handler only leaves this flag
        // and the question is asked after it.
        missing = true;
    }
    if (missing) {
        // Declining ends the request quietly: no script is created and no notice appears.
        const bool confirmed = co_await m_scope.step([&] { return m_presenter->confirmFirstSetup(router); });
        if (!confirmed)
            co_return;
        package = co_await m_scope.step([&] { return withCurrentRouterPairingContext(ensureCurrent, ensure); });
    }

    m_showingScript = true;
    const Attempt<void> shown =
        co_await m_scope.attempt([&] { return m_presenter->showPairingScript(router, *package); });
    // Cleared before the failure is rethrown; otherwise one failed dialog would leave
    // requestScript refusing every later request.
    m_showingScript = false;
    if (!shown)
        std::rethrow_exception(shown.failure());
    co_await refreshStates();
}

} // namespace corvane
