#pragma once

#include "core/api/router_row.h"
#include "core/lifetime_scope.h"
#include "core/providers/router_live_view_follower.h"
#include "features/dashboard/dashboard_figures.h"

#include <QCoroTask>
#include <QList>
#include <QVariantMap>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class AppController;
class AppearanceController;
class ProviderContainer;
class RouterLiveDashboardController;
class SyncStateSource;
class VipReminders;

// The home tab: the active router at a glance. It is the live view's consumer
// "dashboard" exactly while it is visible (a tab switch or a page pushed over
// the shell releases it), copies the live view's sections on each of its
// notices and draws the figures in place, so that live updates never rebuild
// the page. When a reconnect makes a new live view, the tab moves to it.
class DashboardScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char *consumerId = "dashboard";

    explicit DashboardScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~DashboardScreen() override;

    static void registerScreen();

    RouterLiveDashboardController *liveController() const { return m_live.view(); }
    bool navigating() const { return m_navigating; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &errorText() const { return m_error; }
    std::array<int, 4> statusCounts() const { return m_counts; }
    int activeSessions() const;
    // The page shown: 0 loading, 1 error, 2 the dashboard.
    int pageIndex() const;
    // How many times the page's figures were drawn.
    int renderCount() const { return m_renders; }

    // Pull to refresh and retry: a full reload of the live view.
    QCoro::Task<void> load();
    // Opens a screen over the shell, releasing the live view meanwhile.
    void open(const QString &screen, const QString &title);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Parts;

    bool active() const { return m_tickerEnabled && !m_navigating; }
    // The constructor's parts: what it watches, and each section of the page.
    void watchProviders();
    void buildPages();
    void buildHero();
    void buildStrip();
    void buildOperations();
    void buildCardStates();
    void buildVipPanel();
    void buildCharts();
    void buildTraffic();
    void buildRecentSessions();
    void buildHealth();
    void setActive(bool active);
    void copyLiveState();
    void scheduleRender();
    void render();
    void renderHero();
    void renderStrip();
    void renderCounts();
    void renderCharts();
    void renderTraffic();
    void renderSessions();
    void renderHealth();
    void renderVip();
    void applyWidth();
    void showMetricInfo(const QString &title, const QString &text);
    bool isV6() const;

    ProviderContainer &m_container;
    std::shared_ptr<AppController> m_app;
    std::shared_ptr<AppearanceController> m_appearance;
    std::shared_ptr<SyncStateSource> m_sync;
    std::shared_ptr<VipReminders> m_vip;
    RouterLiveViewFollower m_live;

    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<QString> m_warning;
    QVariantMap m_resource;
    QList<RouterRow> m_users;
    QList<RouterRow> m_profiles;
    QList<RouterRow> m_routers;
    QList<RouterRow> m_sessions;
    QList<RouterRow> m_assignments;
    QList<RouterRow> m_cardSessions;
    bool m_tickerEnabled = false;
    bool m_navigating = false;
    bool m_refreshing = false;

    // What the figures were computed from, so that they are computed again only on change.
    const RouterRow *m_countedUsers = nullptr;
    const RouterRow *m_countedAssignments = nullptr;
    const RouterRow *m_countedProfiles = nullptr;
    const RouterRow *m_countedCardSessions = nullptr;
    const RouterRow *m_countedSessions = nullptr;
    std::array<int, 4> m_counts{0, 0, 0, 0};
    dashboard_figures::CardStateBasis m_basis;
    QList<QPair<QString, int>> m_distribution;
    bool m_renderScheduled = false;
    int m_renders = 0;
    int m_wheelPull = 0;
    std::unique_ptr<Parts> m_parts;
    // Last: its tasks end first when the screen goes.
    LifetimeScope m_scope;
};

} // namespace corvane
