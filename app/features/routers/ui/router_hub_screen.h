#pragma once

#include "features/routers/router_hub_controller.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class QGridLayout;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class DeviceVpnSessionLifecycle;
class Notice;

// The page on which the operator picks one of the workspace's routers and
// connects to it; it also adds, edits, removes and imports routers and holds
// the account's everyday controls. Shown by the gateway (through the pairing
// overlay) and as the home shell's router switcher.
class RouterHubScreen : public QWidget, public RouterHubPresenter
{
    Q_OBJECT
public:
    // Pages the menus open; an absent one leaves its entry disabled.
    struct Destinations
    {
        std::function<QWidget *()> account;
        std::function<QWidget *()> vaultRecovery;
        std::function<QWidget *()> syncCenter;
        std::function<QWidget *()> appearance;
        std::function<QWidget *()> diagnostics;
    };

    RouterHubScreen(RouterHubBackend *backend, DeviceVpnSessionLifecycle *lifecycle,
                    RouterHubController::Options options, Destinations destinations = {}, QWidget *parent = nullptr);

    RouterHubController *controller() const { return m_controller; }
    // The cloud's online flag of each router (the pairing overlay keeps it fresh).
    void setRouterStates(const QHash<QString, bool> &online);
    const QString &lastNotice() const { return m_lastNotice; }
    // The failure of the last connection attempt, above the list until dismissed.
    corvane::Notice *failureNotice() const { return m_failure; }

    // RouterHubPresenter.
    QCoro::Task<std::optional<QString>> askPassword(ManagedRouter router, QString reason) override;
    QCoro::Task<bool> confirmDelete(ManagedRouter router) override;
    QCoro::Task<bool> confirmLock() override;
    QCoro::Task<std::optional<RouterEditorResult>> openEditor(std::optional<ManagedRouter> router,
                                                              bool hasStoredPassword) override;
    void showNotice(const QString &text, Notice kind = Notice::transient) override;
    void clearConnectionFailure() override;
    void copyToClipboard(const QString &text) override;
    void closeHub(bool result) override;
    void closeToFirstPage() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void scheduleRebuild();
    // Rebuilds when the list's width crossed one of the layout's steps since the last build.
    void checkWidth();
    void rebuild();
    QWidget *buildTopBar();
    QWidget *buildOverview(int width);
    QWidget *buildRouterCard(const ManagedRouter &router);
    QWidget *buildLegacyImport(const ConnectionProfile &profile, int width);
    QWidget *buildMessageCard(const QString &error);
    void openPage(const std::function<QWidget *()> &factory);

    RouterHubController *m_controller;
    QPointer<DeviceVpnSessionLifecycle> m_lifecycle;
    Destinations m_destinations;
    QHash<QString, bool> m_online;
    // Whether a list of states arrived at all (until then every v7 card is being checked).
    bool m_statesKnown = false;
    QString m_lastNotice;
    bool m_rebuildPending = false;
    // Whether the last build had a back button: it depends on the navigator the page sits in.
    bool m_builtWithBack = false;
    int m_lastWidth = 0;
    // The routers' ids in the order their cards stand, newest first when the
    // hub first lists them: a connection (which makes its router the newest)
    // moves no card, neither while the hub is in view nor when it is shown again.
    QStringList m_shownOrder;
    QScrollArea *m_scroll;
    corvane::Notice *m_failure;
    QWidget *m_vpnCard = nullptr;
    QVBoxLayout *m_column = nullptr;
};

} // namespace corvane
