#pragma once

#include "core/router/router_live_dashboard_controller.h"
#include "core/providers/router_live_view_follower.h"

#include <QWidget>

#include <memory>

namespace corvane {

class AppController;
class ProviderContainer;

// The traffic chart of the live monitor: download and upload rates of the
// samples, oldest at the start, over three grid lines.
class TrafficChart : public QWidget
{
    Q_OBJECT
public:
    explicit TrafficChart(QWidget *parent = nullptr);
    void setSamples(const QList<RouterTrafficSample> &samples, const QColor &download, const QColor &upload);
    // The largest rate of the samples, at least 1.
    double scale() const;
    int sampleCount() const { return int(m_samples.size()); }
    QSize sizeHint() const override { return {400, 165}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<RouterTrafficSample> m_samples;
    QColor m_download;
    QColor m_upload;
};

// The active router live: connection and monitoring mode, headline figures,
// traffic rates and chart, resources, active sessions and the latest observed
// changes. It is a consumer of the shared live view from its first frame to
// its end, and moves its registration to a new live view when a reconnect
// makes one.
class RouterLiveMonitorScreen : public QWidget
{
    Q_OBJECT
public:
    explicit RouterLiveMonitorScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~RouterLiveMonitorScreen() override;

    const QString &consumerId() const { return m_live.consumerId(); }
    RouterLiveDashboardController *controller() const { return m_live.view(); }
    bool showsLoadingPage() const;
    int renderCount() const { return m_renders; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Parts;
    void scheduleRender();
    void render();
    void renderConnection();
    void renderMetrics();
    void renderTraffic();
    void renderResources();
    void renderSessions();
    void renderEvents();
    void applyWidth();

    ProviderContainer &m_container;
    RouterLiveViewFollower m_live;
    bool m_renderScheduled = false;
    int m_renders = 0;
    std::unique_ptr<Parts> m_parts;
};

} // namespace corvane
