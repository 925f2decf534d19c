#pragma once

#include "core/lifetime_scope.h"
#include "features/routers/router_device_reply_access.h"
#include "features/routers/router_service_vpn_access.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace corvane::platform {
class PreferencesStore;
}

namespace corvane {

class AppController;
class RouterOsClient;
class SyncController;
class VpnRouterSelectionService;

// What allowing or withdrawing device VPN access would change on the router,
// found before anything is written, for the operator to confirm.
struct DeviceVpnChangePreview
{
    bool enabling = true;
    int routerOsMajor = 7;
    // Allowing: the devices, the gateway's router key (v7), the reply paths
    // and the service lists to widen.
    QStringList addresses;
    std::optional<QString> routerKey;
    DeviceReplyPlan reply;
    RouterServicePlan services;
    // Withdrawing: the device routes and rules found on the router and the
    // recorded peer and service addresses.
    QStringList routesToRemove;
    QStringList rulesToRemove;
    QList<DeviceVpnAddition> recordedToRemove;

    // One line per change (Arabic, addresses left to right).
    QStringList lines() const;
    bool changesNothing() const;
};

// The state and steps of the router VPN settings screen: loads whether the
// active router is selected for device VPN access, allows access (prepares
// the router's reply paths and the services it needs, after the operator saw
// and confirmed every change, then records the choice in the cloud) and
// withdraws it (takes back what preparing added, then records the choice).
// Every router and cloud call first checks that the router, workspace, cloud
// user and router client are still the ones loaded.
class RouterVpnSettingsController : public QObject
{
    Q_OBJECT
public:
    // Shows the preview; the chosen optional services' ids, or none to cancel.
    using Confirm = std::function<QCoro::Task<std::optional<QStringList>>(DeviceVpnChangePreview preview)>;
    // The gateway's verified public key for routers.
    using FetchRouterKey = std::function<QCoro::Task<QString>()>;

    struct Dependencies
    {
        std::shared_ptr<AppController> app;
        std::shared_ptr<SyncController> sync;
        std::shared_ptr<platform::PreferencesStore> preferences;
        FetchRouterKey fetchRouterKey; // empty: the built-in gateway
    };

    explicit RouterVpnSettingsController(Dependencies dependencies, QObject *parent = nullptr);
    ~RouterVpnSettingsController() override;

    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    bool selected() const { return m_selected; }
    const std::optional<QString> &error() const { return m_error; }
    // After a withdrawal that could not take everything back: what remains.
    const QStringList &remaining() const { return m_remaining; }
    // The outcome of the last change, when it succeeded.
    const std::optional<QString> &outcome() const { return m_outcome; }
    // The loaded context still matches the app and the cloud account.
    bool current() const;
    bool switchEnabled() const { return !m_loading && !m_busy && current(); }
    bool reloadShown() const { return !m_loading && (!current() || m_error.has_value()); }
    QString routerName() const;

    QCoro::Task<void> load();
    // Allows (true) or withdraws (false) access, after `confirm` accepted the preview.
    QCoro::Task<void> save(bool wanted, Confirm confirm = {});

    // For the texts of messages (tests read them).
    static const QString contextChanged;
    static const QString connectionChanged;
    static const QString changedWhilePreparing;

Q_SIGNALS:
    void changed();

private:
    bool sameContext(const QString &routerId, const QString &workspaceId, const QString &userId) const;
    VpnRouterSelectionService service(const QString &workspaceId, std::function<void()> ensureCurrent) const;
    VpnRouterCalls calls(std::shared_ptr<RouterOsClient> client, std::function<void()> ensure) const;
    QCoro::Task<DeviceVpnChangePreview> previewEnable(std::shared_ptr<RouterOsClient> client,
                                                      std::function<void()> ensure);
    QCoro::Task<DeviceVpnChangePreview> previewWithdraw(std::shared_ptr<RouterOsClient> client,
                                                        std::function<void()> ensure);
    QCoro::Task<void> applyEnable(DeviceVpnChangePreview preview, QStringList optionalIds,
                                  std::shared_ptr<RouterOsClient> client, std::function<void()> ensure);
    QCoro::Task<void> applyWithdraw(DeviceVpnChangePreview preview, std::shared_ptr<RouterOsClient> client,
                                    std::function<void()> ensure);
    QCoro::Task<void> loadContext();
    QCoro::Task<void> change(bool wanted, Confirm confirm);
    void notify();

    Dependencies m_deps;
    bool m_loading = true;
    bool m_busy = false;
    bool m_selected = false;
    std::optional<QString> m_error;
    std::optional<QString> m_outcome;
    QStringList m_remaining;
    std::optional<QString> m_routerId;
    std::optional<QString> m_workspaceId;
    std::optional<QString> m_userId;
    // Ends a load or a change under way when the screen goes: the next
    // router or cloud call stops it.
    LifetimeScope m_scope;
};

} // namespace corvane
