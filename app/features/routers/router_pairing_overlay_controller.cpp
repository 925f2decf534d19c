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
    runDetached(refreshStates());
    m_refreshTimer.start(intervalMs);
}

QCoro::Task<void> RouterPairingOverlayController::refreshStates()
{
    if (m_refreshing)
        co_return;
    m_refreshing = true;
    QPointer<RouterPairingOverlayController> self(this);
    try {
        auto service = m_container.read(routerControlCloudProvider);
        QList<RouterControlState> states = co_await service->listStates();
        if (!self)
            co_return;
        m_routerStates = std::move(states);
        Q_EMIT changed();
    } catch (...) {
        // The hub keeps the last list.
    }
    if (self)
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
    QPointer<RouterPairingOverlayController> self(this);
    RouterPairingPresenter *presenter = m_presenter;
    ProviderContainer *container = &m_container;
    try {
        auto service = container->read(routerControlCloudProvider);
        QPointer<SupabaseSyncService> cloud = service->syncService();
        if (!cloud || !cloud->isReady())
            throw StateError(QStringLiteral("يجب تسجيل الدخول إلى الحساب قبل ربط الراوتر."));
        if (!cloud->hasSettings())
            throw StateError(noSettings);
        const QString workspaceId = cloud->settings().workspaceId;
        const std::optional<QString> userId = cloud->currentUserId();

        // Before and after every request: the same account, workspace and router version.
        auto ensureCurrent = [self, container, cloud, workspaceId, userId, router] {
            if (!self)
                throw StateError(accountChanged);
            const auto current = container->read(routerControlCloudProvider);
            if (!cloud || current->syncService() != cloud.data() || !cloud->isReady())
                throw StateError(accountChanged);
            if (!cloud->hasSettings())
                throw StateError(noSettings);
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
            if (matches.size() != 1)
                throw StateError(routerChanged);
            const ManagedRouter &now = matches.first();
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
            package = co_await withCurrentRouterPairingContext(ensureCurrent, request);
        } catch (const RouterPairingScriptMissingException &) {
            if (firstSetup || !self)
                throw;
            missing = true;
        }
        if (missing) {
            const bool confirmed = co_await presenter->confirmFirstSetup(router);
            if (!self)
                co_return;
            if (!confirmed) {
                m_requesting = false;
                co_return;
            }
            package = co_await withCurrentRouterPairingContext(ensureCurrent, ensure);
        }
        if (!self)
            co_return;

        m_showingScript = true;
        try {
            co_await presenter->showPairingScript(router, *package);
        } catch (...) {
            if (self)
                m_showingScript = false;
            throw;
        }
        if (!self)
            co_return;
        m_showingScript = false;
        co_await refreshStates();
    } catch (...) {
        if (self)
            presenter->showFailure(QStringLiteral("تعذر عرض سكربت الربط: ") + failureText(std::current_exception()));
    }
    if (self)
        m_requesting = false;
}

} // namespace corvane
