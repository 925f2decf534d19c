#pragma once

#include "core/api/routeros_client.h"
#include "core/clock.h"
#include "core/lifetime_scope.h"
#include "core/single_flight.h"
#include "core/timestamp.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QVariantMap>

#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace corvane {

// The download and upload rate over the interval since the previous sample.
struct RouterTrafficSample
{
    double downloadBytesPerSecond = 0;
    double uploadBytesPerSecond = 0;
};

// One row that a watch delivered, summarised for the live event log.
struct RouterLiveEventRecord
{
    QString path;
    QString summary;
    Timestamp receivedAt;
    bool polled = false;
};

// The one live view of the active router, shared by the dashboard, the cards
// tab and the live monitor. Screens register as consumers while they show it;
// monitoring (v7: six watches and two timers; v6: two slower poll timers) runs
// only while at least one is registered and stops 300 ms after the last one
// leaves. Every listing is replaced whole on update, so a screen may compare
// the lists it holds with the current ones by identity. No refresh throws:
// failures become the Arabic failure lines of `error` (nothing loaded) or
// `warning` (some sections failed).
class RouterLiveDashboardController : public QObject
{
    Q_OBJECT
public:
    // `clock` is the program's: it stamps the updates, the events and the
    // sessions seen closing.
    RouterLiveDashboardController(std::shared_ptr<RouterOsClient> client, std::shared_ptr<const Clock> clock,
                                  TimerFactory *timers = nullptr, QObject *parent = nullptr);
    ~RouterLiveDashboardController() override;

    static constexpr int graceMs = 300;
    static constexpr int pathRefreshDelayMs = 250;
    static constexpr int trafficSampleWindow = 60;
    static constexpr int eventWindow = 50;

    const std::shared_ptr<RouterOsClient> &client() const { return m_client; }
    bool loading() const { return m_loading; }
    bool refreshing() const { return m_refreshing; }
    bool monitoring() const { return m_monitoring; }
    bool isClosed() const { return m_scope.ended(); }
    // A periodic tick is reading the router.
    bool tickRunning() const { return m_fastTickRunning || m_slowTickRunning; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &warning() const { return m_warning; }
    const std::optional<Timestamp> &lastUpdatedAt() const { return m_lastUpdatedAt; }
    const std::optional<qint64> &lastFetchDurationMs() const { return m_lastFetchDurationMs; }
    int liveChangeCount() const { return m_liveChangeCount; }
    const QVariantMap &systemResource() const { return m_systemResource; }
    const QList<RouterRow> &users() const { return m_users; }
    const QList<RouterRow> &profiles() const { return m_profiles; }
    const QList<RouterRow> &routers() const { return m_routers; }
    const QList<RouterRow> &sessions() const { return m_sessions; }
    const QList<RouterRow> &assignments() const { return m_assignments; }
    // v7: the closed sessions of the cards whose use only sessions show
    // (usersUsedOnlyBySessions) that ended since their packages started
    // (cardSessionReadStarts), read by a query with the catalogue, and the
    // open sessions seen closing since; the failure of the last such read.
    const QList<RouterRow> &cardSessions() const { return m_cardSessions; }
    const std::optional<QString> &cardSessionsError() const { return m_cardSessionsError; }
    const QList<RouterTrafficSample> &trafficSamples() const { return m_trafficSamples; }
    // Newest first; a new list (by identity) after every event.
    const QList<RouterLiveEventRecord> &liveEvents() const;
    const QSet<QString> &consumers() const { return m_consumers; }

    // The names the cards tab reads them by.
    const std::optional<QString> &errorText() const { return m_error; }
    bool initialLoading() const { return m_loading; }

    RouterApiConnectionSnapshot connectionState() const;
    bool usesV6ActiveUserSummary() const;
    int activeSessions() const;
    double currentDownloadBytesPerSecond() const;
    double currentUploadBytesPerSecond() const;
    qint64 totalDownloadBytes() const;
    qint64 totalUploadBytes() const;

    // Registers or releases a consumer; returns at once.
    void setConsumerActive(const QString &consumerId, bool active);
    // Single-flight: a call while one runs shares that run.
    QCoro::Task<void> refreshAll();
    QCoro::Task<void> refreshPath(QString path);
    QCoro::Task<void> refreshFastResources();
    QCoro::Task<void> refreshCatalog();
    QCoro::Task<void> close();
    void dispose();

    // The property lists asked of the router.
    static const QStringList &resourceProperties();
    static const QStringList &sessionProperties();
    static const QStringList &v7UserProperties();
    static const QStringList &v7WatchedUserProperties();
    static const QStringList &v6UserProperties();
    static const QStringList &profileProperties();
    static const QStringList &assignmentProperties();
    static const QStringList &routerProperties();

    // The session rows of a v6 router: one summary per user with active sessions, sorted by user.
    static QList<RouterRow> v6SessionsFromUsers(const QList<RouterRow> &users);
    // The sum of a counter field over rows; missing or unparsable values count 0.
    static qint64 sumCounter(const QList<RouterRow> &rows, const QString &key);
    // The live event log's line for a row.
    static QString eventSummary(const QVariantMap &row);

Q_SIGNALS:
    void changed();

private:
    using Failures = QStringList;

    bool isV6() const;
    void notify();
    void startGraceTimer();
    QCoro::Task<void> resumeMonitoring();
    void suspendMonitoring();
    void subscribeToLiveResources();
    void watchPath(const QString &path, int intervalMs, const QStringList &properties, const QVariantMap &query);
    void onWatchEvent(const RouterApiLiveEvent &event);
    void onWatchError(const QString &path, const std::exception_ptr &error);
    void schedulePathRefresh(const QString &path);
    void startPeriodicTimers();
    void stopPeriodicTimers();
    QCoro::Task<WorkflowOutcome> reload();
    // Reads a listing of the router; ends the task when the view closed or went meanwhile.
    QCoro::Task<QList<RouterRow>> read(const QString &path, const QVariantMap &query,
                                       const QStringList &properties) const;

    // Section loaders: each throws the router's failure or applies its rows.
    QCoro::Task<void> loadResource();
    QCoro::Task<void> loadSessions();
    QCoro::Task<void> loadUsers();
    QCoro::Task<void> loadV6Users();
    QCoro::Task<void> loadProfiles();
    QCoro::Task<void> loadAssignments();
    QCoro::Task<void> loadRouters();
    // v7, after the profiles and the assignments: the sessions of cardSessions().
    QCoro::Task<void> loadCardSessions();
    // Awaits a started section; true when it loaded, else a failure line is added.
    QCoro::Task<bool> section(QString label, QCoro::Task<void> task, Failures *failures);

    void applyV6Users(const QList<RouterRow> &rows);
    void applySessions(const QList<RouterRow> &rows);
    void appendTrafficSample(RouterTrafficSample sample);
    void appendEvent(const RouterApiLiveEvent &event, Timestamp receivedAt);
    void finishPartial(const Failures &failures);
    Timestamp now() const;

    std::shared_ptr<RouterOsClient> m_client;
    std::unique_ptr<TimerFactory> m_ownTimers;
    TimerFactory *m_timers;
    std::shared_ptr<const Clock> m_clock;

    bool m_loading = true;
    bool m_refreshing = false;
    bool m_monitoring = false;
    bool m_fastTickRunning = false;
    bool m_slowTickRunning = false;
    std::optional<QString> m_error;
    std::optional<QString> m_warning;
    std::optional<Timestamp> m_lastUpdatedAt;
    std::optional<qint64> m_lastFetchDurationMs;
    int m_liveChangeCount = 0;
    QVariantMap m_systemResource;
    QList<RouterRow> m_users;
    QList<RouterRow> m_profiles;
    QList<RouterRow> m_routers;
    QList<RouterRow> m_sessions;
    QList<RouterRow> m_assignments;
    QList<RouterRow> m_cardSessions;
    std::optional<QString> m_cardSessionsError;
    bool m_cardSessionBoundRefused = false;
    QList<RouterTrafficSample> m_trafficSamples;
    // The log, and its list made when read after a change: a poll delivers
    // every row of a changed listing, so the list is not rebuilt per row.
    std::deque<RouterLiveEventRecord> m_eventLog;
    mutable QList<RouterLiveEventRecord> m_liveEvents;
    mutable bool m_eventsChanged = false;
    // Figures of m_sessions, taken once when the rows arrive.
    int m_activeSessionCount = 0;
    qint64 m_totalDownload = 0;
    qint64 m_totalUpload = 0;

    QSet<QString> m_consumers;
    std::unique_ptr<AppTimer> m_graceTimer;
    std::unique_ptr<AppTimer> m_fastTimer;
    std::unique_ptr<AppTimer> m_slowTimer;
    QMetaObject::Connection m_connectionSubscription;
    std::vector<std::unique_ptr<RouterWatch>> m_watchSubscriptions;
    std::unordered_map<QString, std::unique_ptr<AppTimer>> m_pathTimers;
    SingleFlight m_reload;

    std::optional<Timestamp> m_lastSampleAt;
    std::optional<qint64> m_lastDownloadTotal;
    std::optional<qint64> m_lastUploadTotal;
    QHash<QString, qint64> m_v6DownloadBaseline;
    QHash<QString, qint64> m_v6UploadBaseline;

    // Last: ends the reads in flight first when the view goes, and on close().
    LifetimeScope m_scope;
};

} // namespace corvane
