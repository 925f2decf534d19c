/*
 * Keeps the figures of one router current while consumers look at it. The first consumer starts
 * monitoring and the last to leave starts a grace timer that suspends it. Monitoring reloads
 * everything once, then refreshes by a fast and a slow timer; on v7, watch events also trigger a
 * delayed read of their path. The loaders replace the stored rows, applySessions derives totals,
 * closed sessions and a traffic sample from them, and notify tells the view. Reads run inside
 * m_scope, which close ends first.
 */
#include "core/router/router_live_dashboard_controller.h"

#include "core/detached_task.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/presentation/display_text.h"
#include "core/presentation/router_value_text.h"
#include "core/router/card_use_sessions.h"
#include "core/router/v6_user_lifecycle.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <algorithm>

namespace corvane {

namespace {

// refreshPath compares an event's path with these texts exactly to choose its loader, so the same
// constants serve for watching, reading and choosing.
const QString kResource = QStringLiteral("/system/resource");
const QString kSession = QStringLiteral("/user-manager/session");
const QString kUser = QStringLiteral("/user-manager/user");
const QString kProfile = QStringLiteral("/user-manager/profile");
const QString kAssignment = QStringLiteral("/user-manager/user-profile");
const QString kRouter = QStringLiteral("/user-manager/router");

// Shared by the session watch and the session listing, so both cover the same rows.
QVariantMap activeQuery()
{
    return QVariantMap{{QStringLiteral("active"), QStringLiteral("yes")}};
}

// A missing or unreadable value counts as 0, so one odd row does not spoil a sum: "1500" gives
// 1500, "12k" gives 0.
qint64 counter(const QVariant &value)
{
    bool ok = false;
    const qint64 n = value.toString().trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

bool yes(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    const QString text = value.toString().toLower();
    return text == QLatin1String("true") || text == QLatin1String("yes") || text == QLatin1String("1");
}

// Rows from a listing and from a watch alike.
template<typename Row>
bool present(const Row &row, const char *key)
{
    // A key that is there but null counts as absent, which lets callers go on to their next
    // choice.
    const QVariant value = row.value(QLatin1String(key));
    return value.isValid() && !value.isNull();
}

QString plainText(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

} // namespace

// Without a timer factory the controller makes and owns a Qt one; a factory passed in stays the
// caller's and must outlive it. m_ownTimers has to be declared before m_timers, because members
// are initialised in declaration order and the second takes its pointer from the first.
RouterLiveDashboardController::RouterLiveDashboardController(std::shared_ptr<RouterOsClient> client,
                                                             std::shared_ptr<const Clock> clock, TimerFactory *timers,
                                                             QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_ownTimers(timers ? nullptr : std::make_unique<QtTimerFactory>())
    , m_timers(timers ? timers : m_ownTimers.get())
    , m_clock(std::move(clock))
{
    Q_ASSERT(m_clock);
}

RouterLiveDashboardController::~RouterLiveDashboardController()
{
    QObject::disconnect(m_connectionSubscription);
    // The watches go before the scope their events ask.
    m_watchSubscriptions.clear();
}

// Used for both the watch and the listing, because a row from either replaces m_systemResource and
// should carry the same fields.
const QStringList &RouterLiveDashboardController::resourceProperties()
{
    static const QStringList list = {"version",  "board-name",  "platform",     "architecture-name", "uptime",
                                     "cpu-load", "free-memory", "total-memory", "free-hdd-space",    "total-hdd-space"};
    return list;
}

// The .id is needed beyond display: applySessions finds the sessions that closed by comparing ids
// between two listings.
const QStringList &RouterLiveDashboardController::sessionProperties()
{
    static const QStringList list = {
        ".id",      "user",   "active",         "started",           "ended", "last-accounting-packet",
        "download", "upload", "nas-ip-address", "calling-station-id"};
    return list;
}

const QStringList &RouterLiveDashboardController::v7UserProperties()
{
    static const QStringList list = {".id",     "name",         "username",       "disabled",
                                     "group",   "shared-users", "actual-profile", "till-time",
                                     "profile", "caller-id",    "comment"};
    return list;
}

// Leaves out profile, caller-id and comment. That loses nothing on screen, as a watched row only
// feeds the event log and prompts loadUsers, which reads the full set.
const QStringList &RouterLiveDashboardController::v7WatchedUserProperties()
{
    static const QStringList list = {".id",   "name",         "username",       "disabled",
                                     "group", "shared-users", "actual-profile", "till-time"};
    return list;
}

// On v6 these rows stand in for sessions too: v6SessionsFromUsers takes the active-session count,
// the uptime, both traffic counters and the last-seen time from them. Dropping such a field here
// leaves the session figures without it.
const QStringList &RouterLiveDashboardController::v6UserProperties()
{
    // With the row's .id, so that the actions on a v6 card address the router's own item.
    static const QStringList list = {".id",          "username",      "actual-profile", "till-time", "active-sessions",
                                     "uptime-used",  "download-used", "upload-used",    "last-seen", "disabled",
                                     "shared-users", "comment",       "caller-id",      "profile"};
    return list;
}

const QStringList &RouterLiveDashboardController::profileProperties()
{
    static const QStringList list = {".id", "name", "name-for-users", "starts-when", "validity", "price"};
    return list;
}

// user and start-time are what cardSessionReadStarts takes from these rows to decide whose closed
// sessions to read and since when.
const QStringList &RouterLiveDashboardController::assignmentProperties()
{
    static const QStringList list = {".id", "user", "profile", "state", "start-time", "end-time"};
    return list;
}

const QStringList &RouterLiveDashboardController::routerProperties()
{
    static const QStringList list = {".id", "name", "address", "disabled"};
    return list;
}

bool RouterLiveDashboardController::isV6() const
{
    return m_client->profile().generation() == RouterOsGeneration::v6;
}

Timestamp RouterLiveDashboardController::now() const
{
    return m_clock->now().toLocal();
}

// Silent once the scope has ended, so close, which suspends monitoring after ending it, emits
// nothing.
void RouterLiveDashboardController::notify()
{
    if (!m_scope.ended())
        Q_EMIT changed();
}

RouterApiConnectionSnapshot RouterLiveDashboardController::connectionState() const
{
    return m_client->connectionState();
}

// ---- consumers and monitoring ----

void RouterLiveDashboardController::setConsumerActive(const QString &consumerId, bool active)
{
    if (m_scope.ended() || consumerId.isEmpty())
        return;
    // Consumers are kept by id, so activating the same one twice still takes a single removal.
    // Only the crossings between none and some act below; changes in between just update the set.
    const bool hadConsumers = !m_consumers.isEmpty();
    if (active) {
        m_consumers.insert(consumerId);
        // Dropping the timer cancels the pending suspension. A consumer that returns within
        // graceMs finds the watches still running, and resumeMonitoring returns at once because
        // m_monitoring is still true.
        m_graceTimer.reset();
    } else {
        m_consumers.remove(consumerId);
    }
    if (!hadConsumers && !m_consumers.isEmpty())
        runDetached(resumeMonitoring());
    // Needs a consumer to have been there before: removing an unknown id while nobody watches
    // starts no timer.
    if (hadConsumers && m_consumers.isEmpty())
        startGraceTimer();
}

void RouterLiveDashboardController::startGraceTimer()
{
    m_graceTimer = m_timers->createTimer();
    m_graceTimer->setSingleShot(true);
    connect(m_graceTimer.get(), &AppTimer::timeout, this, [this] {
        // The timer forgets itself later: it is still emitting.
        m_graceTimer.release()->deleteLater();
        if (!m_scope.ended() && m_consumers.isEmpty())
            suspendMonitoring();
    });
    m_graceTimer->start(graceMs);
}

QCoro::Task<void> RouterLiveDashboardController::resumeMonitoring()
{
    if (m_scope.ended() || m_monitoring || m_consumers.isEmpty())
        co_return;
    // Set before the first wait, so a second call that arrives during the reload stops at the
    // check above and does not subscribe twice.
    m_monitoring = true;
    if (!m_connectionSubscription)
        m_connectionSubscription =
            connect(m_client.get(), &RouterOsClient::connectionStateChanged, this, [this] { notify(); });
    // v6 gets no watches; its figures move with the periodic timers alone.
    if (!isV6())
        subscribeToLiveResources();
    notify();
    co_await m_scope.step([this] { return refreshAll(); });
    // The last consumer may have left during the reload. suspendMonitoring has then cleared the
    // flag, and timers started now would poll with nobody watching.
    if (!m_monitoring)
        co_return;
    startPeriodicTimers();
}

void RouterLiveDashboardController::startPeriodicTimers()
{
    // Two resumes can arrive here after sharing one reload, if a suspension fell between them;
    // dropping the old timers first leaves a single pair.
    stopPeriodicTimers();
    const bool v6 = isV6();
    m_fastTimer = m_timers->createTimer();
    connect(m_fastTimer.get(), &AppTimer::timeout, this, [this] { runDetached(refreshFastResources()); });
    // A fast tick on v6 lists all users, not just the active sessions, and comes every 30 s; on v7
    // it comes every 3 s.
    m_fastTimer->start(v6 ? 30000 : 3000);
    m_slowTimer = m_timers->createTimer();
    connect(m_slowTimer.get(), &AppTimer::timeout, this, [this] { runDetached(refreshCatalog()); });
    // The catalogue is read every 5 minutes on v6 and every 15 s on v7.
    m_slowTimer->start(v6 ? 300000 : 15000);
}

void RouterLiveDashboardController::stopPeriodicTimers()
{
    m_fastTimer.reset();
    m_slowTimer.reset();
}

// Stops the timers and watches but keeps the rows and traffic samples already loaded, so the last
// figures can still be shown.
void RouterLiveDashboardController::suspendMonitoring()
{
    m_monitoring = false;
    stopPeriodicTimers();
    // Refreshes still waiting for their delay are dropped too, or they would fire after the
    // suspension.
    m_pathTimers.clear();
    const QMetaObject::Connection connection = std::exchange(m_connectionSubscription, {});
    // Both members are emptied before the old objects are destroyed further down, so code that
    // runs during the destruction finds nothing left to tear down.
    auto watches = std::exchange(m_watchSubscriptions, {});
    // The rate must not span the pause. If 600 MB passed in ten minutes of suspension, the next
    // sample would otherwise show them as a rate of 1 MB/s; without a previous sample it starts at
    // 0.
    m_lastSampleAt.reset();
    m_lastDownloadTotal.reset();
    m_lastUploadTotal.reset();
    m_v6DownloadBaseline.clear();
    m_v6UploadBaseline.clear();
    // Cancelling is immediate: disconnecting the stream, destroying each watch.
    QObject::disconnect(connection);
    watches.clear();
    notify();
}

QCoro::Task<void> RouterLiveDashboardController::close()
{
    if (m_scope.ended())
        co_return;
    // The reads in flight end where they resume, and none starts after:
    // nothing they bring is applied.
    m_scope.end();
    m_consumers.clear();
    m_graceTimer.reset();
    // Stops what still runs; its notify stays silent because the scope has already ended.
    suspendMonitoring();
}

void RouterLiveDashboardController::dispose()
{
    runDetached(close());
}

// ---- watches ----

void RouterLiveDashboardController::subscribeToLiveResources()
{
    // The intervals are in milliseconds, from 2 s for sessions to 15 s for routers. A path added
    // here needs a branch in refreshPath, otherwise its events are logged but nothing is read.
    watchPath(kResource, 3000, resourceProperties(), {});
    watchPath(kSession, 2000, sessionProperties(), activeQuery());
    watchPath(kUser, 10000, v7WatchedUserProperties(), {});
    watchPath(kProfile, 10000, profileProperties(), {});
    watchPath(kAssignment, 5000, assignmentProperties(), {});
    watchPath(kRouter, 15000, routerProperties(), {});
}

void RouterLiveDashboardController::watchPath(const QString &path, int intervalMs, const QStringList &properties,
                                              const QVariantMap &query)
{
    std::unique_ptr<RouterWatch> watch = m_client->watch(path, intervalMs, properties, query);
    // The path then has no live events but stays fresh, since the periodic timers between them
    // read all six.
    if (!watch)
        return;
    connect(watch.get(), &RouterWatch::liveEvent, this, &RouterLiveDashboardController::onWatchEvent);
    connect(watch.get(), &RouterWatch::failed, this,
            [this, path](std::exception_ptr error) { onWatchError(path, error); });
    // The list owns the watch: destroying the entry is what cancels it.
    m_watchSubscriptions.push_back(std::move(watch));
}

void RouterLiveDashboardController::onWatchEvent(const RouterApiLiveEvent &event)
{
    if (m_scope.ended())
        return;
    ++m_liveChangeCount;
    const Timestamp receivedAt = now();
    appendEvent(event, receivedAt);
    // A resource row is shown as it came. Rows of other paths are only a cue to read the listing
    // again, since totals and closed sessions can only be worked out from all rows. An empty
    // resource row is treated as such a cue too.
    if (event.path == kResource && !event.row.isEmpty()) {
        m_systemResource = event.row;
        m_lastUpdatedAt = receivedAt;
        notify();
        return;
    }
    // No notify here: the new log entry is announced by the refresh that follows.
    schedulePathRefresh(event.path);
}

void RouterLiveDashboardController::onWatchError(const QString &path, const std::exception_ptr &error)
{
    if (m_scope.ended())
        return;
    // The path is wrapped as a left-to-right run because it stands inside Arabic text. The next
    // refresh to finish overwrites this warning.
    m_warning = QStringLiteral("المراقبة الحية لـ ") + leftToRightRun(path) + QStringLiteral(": ") + failureText(error);
    notify();
}

void RouterLiveDashboardController::schedulePathRefresh(const QString &path)
{
    // A poll delivers every row of a changed listing: the pending timer starts over.
    if (const auto pending = m_pathTimers.find(path); pending != m_pathTimers.end()) {
        // A burst of ten rows thus costs one read, pathRefreshDelayMs after the last of them. If
        // the events never pause that long, the periodic ticks still read the path.
        pending->second->start(pathRefreshDelayMs);
        return;
    }
    std::unique_ptr<AppTimer> timer = m_timers->createTimer();
    timer->setSingleShot(true);
    AppTimer *raw = timer.get();
    connect(raw, &AppTimer::timeout, this, [this, path, raw] {
        const auto it = m_pathTimers.find(path);
        // The pointer is compared as well as the path, so a timer can only remove its own entry,
        // not a newer one under the same path.
        if (it != m_pathTimers.end() && it->second.get() == raw) {
            // The timer is still emitting: it goes once control returns to the loop.
            it->second.release()->deleteLater();
            m_pathTimers.erase(it);
        }
        // Runs after the entry is gone, so an event that arrives during this read schedules a
        // fresh one instead of being lost.
        runDetached(refreshPath(path));
    });
    m_pathTimers[path] = std::move(timer);
    raw->start(pathRefreshDelayMs);
}

// ---- refreshes ----

QCoro::Task<bool> RouterLiveDashboardController::section(QString label, QCoro::Task<void> task, Failures *failures)
{
    // Turns a failed load into a labelled line and a false result, so the other sections go on.
    // `failures` points into the caller's frame and has to outlive this task.
    const Attempt<void> loaded = co_await m_scope.attempt([&task] { return std::move(task); });
    if (!loaded)
        failures->append(label + QStringLiteral(": ") + loaded.failureText());
    co_return loaded.ok();
}

QCoro::Task<void> RouterLiveDashboardController::refreshAll()
{
    // Callers share the reload in flight. It ends quietly when the view closes or goes.
    return m_reload.run([this]() -> QCoro::Task<void> { co_await reload(); });
}

QCoro::Task<WorkflowOutcome> RouterLiveDashboardController::reload()
{
    return m_scope.run([this]() -> QCoro::Task<WorkflowOutcome> {
        if (m_scope.ended())
            co_return WorkflowOutcome::cancelled();
        QElapsedTimer stopwatch;
        stopwatch.start();
        m_refreshing = true;
        // However the reload ends (a read that ended cancelled included), the
        // view is no longer refreshing: the ticks skip while it is.
        const auto settled = qScopeGuard([this, token = m_scope.token()] {
            // After a normal end m_refreshing is already false and nothing is left to do. The
            // token is asked first, because the members may only be touched while the owner
            // exists.
            if (token.ownerGone() || !m_refreshing)
                return;
            m_refreshing = false;
            m_loading = false;
            notify();
        });
        m_error.reset();
        m_warning.reset();
        notify();
        Failures failures;
        int loaded = 0;
        if (!isV6()) {
            // A QCoro task starts running when it is created, so all six reads are under way
            // before the first is awaited. The awaits below only collect the results, and their
            // order does not matter.
            auto resource = section(QStringLiteral("موارد النظام"), loadResource(), &failures);
            auto sessions = section(QStringLiteral("الجلسات"), loadSessions(), &failures);
            auto users = section(QStringLiteral("المستخدمون"), loadUsers(), &failures);
            auto profiles = section(QStringLiteral("الباقات"), loadProfiles(), &failures);
            auto assignments = section(QStringLiteral("الإسنادات"), loadAssignments(), &failures);
            auto routers = section(QStringLiteral("أجهزة NAS"), loadRouters(), &failures);
            loaded += co_await resource ? 1 : 0;
            loaded += co_await sessions ? 1 : 0;
            loaded += co_await users ? 1 : 0;
            loaded += co_await profiles ? 1 : 0;
            loaded += co_await assignments ? 1 : 0;
            loaded += co_await routers ? 1 : 0;
            // Must wait for the profiles and assignments above, from which loadCardSessions works
            // out whom to ask about. It is not counted in `loaded`: with no assignments it
            // succeeds without a read, which would hide that all else failed.
            co_await section(QStringLiteral("جلسات الكروت المستعملة"), loadCardSessions(), &failures);
        } else {
            // On v6 the reads go one after another, and a single user listing fills both the users
            // and the sessions.
            loaded += co_await section(QStringLiteral("موارد النظام"), loadResource(), &failures) ? 1 : 0;
            loaded += co_await section(QStringLiteral("المستخدمون النشطون"), loadV6Users(), &failures) ? 1 : 0;
            loaded += co_await section(QStringLiteral("الباقات"), loadProfiles(), &failures) ? 1 : 0;
            loaded += co_await section(QStringLiteral("أجهزة NAS"), loadRouters(), &failures) ? 1 : 0;
            m_assignments = {};
        }
        m_lastFetchDurationMs = stopwatch.elapsed();
        m_refreshing = false;
        m_loading = false;
        // Only a reload in which no counted section loaded is an error, and it keeps the old
        // update time. If five of six load, the sixth becomes a line in the warning beside the
        // fresh figures.
        if (loaded == 0) {
            m_error = failures.join(QLatin1Char('\n'));
        } else {
            m_lastUpdatedAt = now();
            m_warning = failures.isEmpty() ? std::nullopt : std::optional<QString>(failures.join(QLatin1Char('\n')));
        }
        notify();
        co_return WorkflowOutcome::done();
    });
}

void RouterLiveDashboardController::finishPartial(const Failures &failures)
{
    // The warning is replaced, not added to: a refresh without failures clears the one left by an
    // earlier refresh or watch.
    m_warning = failures.isEmpty() ? std::nullopt : std::optional<QString>(failures.join(QLatin1Char('\n')));
    m_lastUpdatedAt = now();
    notify();
}

QCoro::Task<void> RouterLiveDashboardController::refreshPath(QString path)
{
    // The path is held by value, since the caller's lambda is gone before the read resumes.
    if (m_scope.ended() || !m_monitoring)
        co_return;
    Failures failures;
    if (path == kResource)
        co_await section(QStringLiteral("موارد النظام"), loadResource(), &failures);
    else if (path == kSession)
        co_await section(QStringLiteral("الجلسات"), loadSessions(), &failures);
    else if (path == kUser && isV6())
        co_await section(QStringLiteral("المستخدمون النشطون"), loadV6Users(), &failures);
    else if (path == kUser)
        co_await section(QStringLiteral("المستخدمون"), loadUsers(), &failures);
    else if (path == kProfile)
        co_await section(QStringLiteral("الباقات"), loadProfiles(), &failures);
    else if (path == kAssignment && !isV6())
        co_await section(QStringLiteral("الإسنادات"), loadAssignments(), &failures);
    else if (path == kRouter)
        co_await section(QStringLiteral("أجهزة NAS"), loadRouters(), &failures);
    else if (path != kAssignment)
        co_return;
    // An unknown path has already returned without touching the warning or the update time.
    finishPartial(failures);
}

QCoro::Task<void> RouterLiveDashboardController::refreshFastResources()
{
    // A tick that finds the previous one still running is skipped: on a slow
    // router the reads never pile up.
    if (m_scope.ended() || m_refreshing || !m_monitoring || m_fastTickRunning)
        co_return;
    m_fastTickRunning = true;
    // Clears the flag however the tick ends, by an exception too. Were it to stay set, each later
    // fast tick would be skipped.
    const auto ended = qScopeGuard([this, token = m_scope.token()] {
        if (!token.ownerGone())
            m_fastTickRunning = false;
    });
    Failures failures;
    if (!isV6()) {
        auto resource = section(QStringLiteral("موارد النظام"), loadResource(), &failures);
        auto sessions = section(QStringLiteral("الجلسات"), loadSessions(), &failures);
        co_await resource;
        co_await sessions;
    } else {
        co_await section(QStringLiteral("موارد النظام"), loadResource(), &failures);
        // Monitoring may have been suspended during the first read; the check spares the router
        // the second one.
        if (m_monitoring)
            co_await section(QStringLiteral("المستخدمون النشطون"), loadV6Users(), &failures);
    }
    if (m_monitoring)
        finishPartial(failures);
}

QCoro::Task<void> RouterLiveDashboardController::refreshCatalog()
{
    if (m_scope.ended() || m_refreshing || !m_monitoring || m_slowTickRunning)
        co_return;
    // Separate from the fast tick's flag, so a slow catalogue read does not hold up the sessions.
    m_slowTickRunning = true;
    const auto ended = qScopeGuard([this, token = m_scope.token()] {
        if (!token.ownerGone())
            m_slowTickRunning = false;
    });
    Failures failures;
    if (!isV6()) {
        auto users = section(QStringLiteral("المستخدمون"), loadUsers(), &failures);
        auto profiles = section(QStringLiteral("الباقات"), loadProfiles(), &failures);
        auto assignments = section(QStringLiteral("الإسنادات"), loadAssignments(), &failures);
        auto routers = section(QStringLiteral("أجهزة NAS"), loadRouters(), &failures);
        co_await users;
        co_await profiles;
        co_await assignments;
        co_await routers;
        // Again only after profiles and assignments are in, since the card sessions are asked for
        // by them.
        if (m_monitoring)
            co_await section(QStringLiteral("جلسات الكروت المستعملة"), loadCardSessions(), &failures);
    } else {
        // Users are left out on v6 because the fast tick already lists them, and there are no
        // assignments to read.
        co_await section(QStringLiteral("الباقات"), loadProfiles(), &failures);
        if (m_monitoring)
            co_await section(QStringLiteral("أجهزة NAS"), loadRouters(), &failures);
    }
    if (m_monitoring)
        finishPartial(failures);
}

// ---- sections ----

QCoro::Task<void> RouterLiveDashboardController::loadResource()
{
    // If the read throws, the assignment below is not reached and the last known row stays. The
    // other loaders keep their old rows on failure in the same way, except loadCardSessions.
    const QList<RouterRow> rows = co_await read(kResource, {}, resourceProperties());
    // An empty listing does clear the figures: it is an answer, unlike a failed read.
    m_systemResource = rows.isEmpty() ? QVariantMap() : rows.first().toMap();
}

QCoro::Task<void> RouterLiveDashboardController::loadSessions()
{
    if (isV6()) {
        // The v6 sessions are derived from the users. Here the user rows serve only that purpose;
        // loadV6Users stores them as well.
        const QList<RouterRow> users = co_await read(kUser, {}, v6UserProperties());
        applySessions(v6SessionsFromUsers(users));
        co_return;
    }
    const QList<RouterRow> rows = co_await read(kSession, activeQuery(), sessionProperties());
    applySessions(rows);
}

QCoro::Task<void> RouterLiveDashboardController::loadUsers()
{
    if (isV6()) {
        co_await loadV6Users();
        co_return;
    }
    const QList<RouterRow> rows = co_await read(kUser, {}, v7UserProperties());
    m_users = rows;
}

QCoro::Task<void> RouterLiveDashboardController::loadV6Users()
{
    const QList<RouterRow> rows = co_await read(kUser, {}, v6UserProperties());
    applyV6Users(rows);
}

QCoro::Task<void> RouterLiveDashboardController::loadProfiles()
{
    const QList<RouterRow> rows = co_await read(kProfile, {}, profileProperties());
    m_profiles = rows;
}

QCoro::Task<void> RouterLiveDashboardController::loadAssignments()
{
    if (isV6()) {
        m_assignments = {};
        co_return;
    }
    const QList<RouterRow> rows = co_await read(kAssignment, {}, assignmentProperties());
    m_assignments = rows;
}

QCoro::Task<void> RouterLiveDashboardController::loadCardSessions()
{
    if (isV6())
        co_return;
    // Of each card, only what ended since its package started: a card sold
    // again keeps the sessions of its earlier packages on the router.
    const QMap<QString, QString> users = cardSessionReadStarts(m_assignments, packageStartsOf(m_profiles));
    try {
        // A router that refused a bound on the ends once is asked by names only from then on.
        const CardSessionRead read =
            co_await m_scope.step([client = m_client, users, askBound = !m_cardSessionBoundRefused] {
                return readSessionsOfUsersSince(*client, users, askBound);
            });
        m_cardSessionBoundRefused = m_cardSessionBoundRefused || read.boundRefused;
        // Open sessions are left out because m_sessions already holds them; kept in both lists,
        // one session would appear twice.
        QList<RouterRow> closed;
        for (const RouterRow &row : read.rows)
            if (!sessionIsOpen(row))
                closed.append(row);
        // Also replaces the rows that applySessions closed on its own reckoning, so the router's
        // end times take the place of the estimated ones.
        m_cardSessions = closed;
        m_cardSessionsError.reset();
    } catch (...) {
        // The cards then show what their open sessions say, not an older read.
        m_cardSessions = {};
        m_cardSessionsError = failureText(std::current_exception());
        // Passed on after the state is settled, so that section adds it to the refresh's warning.
        throw;
    }
}

QCoro::Task<void> RouterLiveDashboardController::loadRouters()
{
    const QList<RouterRow> rows = co_await read(kRouter, {}, routerProperties());
    m_routers = rows;
}

QCoro::Task<QList<RouterRow>> RouterLiveDashboardController::read(const QString &path, const QVariantMap &query,
                                                                  const QStringList &properties) const
{
    // The client stays while the read runs, whatever becomes of the view.
    return m_scope.step([client = m_client, path, query, properties] { return client->list(path, query, properties); });
}

// ---- figures ----

bool RouterLiveDashboardController::usesV6ActiveUserSummary() const
{
    return isV6();
}

int RouterLiveDashboardController::activeSessions() const
{
    return m_activeSessionCount;
}

double RouterLiveDashboardController::currentDownloadBytesPerSecond() const
{
    // The rate of the latest sample, 0 before there is one. Samples outlive a suspension, so until
    // the next listing this is the last rate measured.
    return m_trafficSamples.isEmpty() ? 0 : m_trafficSamples.last().downloadBytesPerSecond;
}

double RouterLiveDashboardController::currentUploadBytesPerSecond() const
{
    return m_trafficSamples.isEmpty() ? 0 : m_trafficSamples.last().uploadBytesPerSecond;
}

// The sum over the latest session listing, not a lifetime total: on v7 it falls when a session
// closes and its row leaves the listing.
qint64 RouterLiveDashboardController::totalDownloadBytes() const
{
    return m_totalDownload;
}

qint64 RouterLiveDashboardController::totalUploadBytes() const
{
    return m_totalUpload;
}

qint64 RouterLiveDashboardController::sumCounter(const QList<RouterRow> &rows, const QString &key)
{
    qint64 sum = 0;
    for (const RouterRow &row : rows)
        sum += counter(row.value(key));
    return sum;
}

// Makes session-like rows out of v6 users, one for each user with open sessions, so that
// applySessions can treat both generations alike. A user with active-sessions 2 gives one row that
// counts as 2.
QList<RouterRow> RouterLiveDashboardController::v6SessionsFromUsers(const QList<RouterRow> &users)
{
    QList<RouterRow> out;
    for (const RouterRow &row : users) {
        const qint64 active = counter(row.value(QStringLiteral("active-sessions")));
        if (active <= 0)
            continue;
        QVariantMap session;
        // Marks the row as derived, since it has no .id or start time of its own as a listed
        // session would.
        session.insert(QStringLiteral("_source"), QStringLiteral("v6-active-user"));
        // v6UserProperties does not ask for "name", so with the listings read here the value
        // normally comes from "username".
        const QVariant user =
            present(row, "name") ? row.value(QStringLiteral("name")) : row.value(QStringLiteral("username"));
        session.insert(QStringLiteral("user"), user.isValid() ? user.toString() : QString());
        session.insert(QStringLiteral("active"), true);
        session.insert(QStringLiteral("active-session-count"), active);
        const QVariant profile = present(row, "profile") ? row.value(QStringLiteral("profile"))
                                                         : row.value(QStringLiteral("actual-profile"));
        session.insert(QStringLiteral("profile"), profile.isValid() ? QVariant(profile.toString()) : QVariant());
        session.insert(QStringLiteral("uptime-used"), row.value(QStringLiteral("uptime-used")));
        // These are the user's running counters, not those of one session, which is why the rates
        // are later worked out user by user.
        session.insert(QStringLiteral("download"), row.value(QStringLiteral("download-used")));
        session.insert(QStringLiteral("upload"), row.value(QStringLiteral("upload-used")));
        session.insert(QStringLiteral("last-seen"), row.value(QStringLiteral("last-seen")));
        out.append(RouterRow(std::move(session)));
    }
    // Sorted by user as text, so the order does not jump with the order in which the router lists
    // them; "10" comes before "9".
    std::stable_sort(out.begin(), out.end(), [](const RouterRow &a, const RouterRow &b) {
        return a.value(QStringLiteral("user")).toString() < b.value(QStringLiteral("user")).toString();
    });
    return out;
}

void RouterLiveDashboardController::applyV6Users(const QList<RouterRow> &rows)
{
    m_users = rows;
    m_assignments = {};
    applySessions(v6SessionsFromUsers(rows));
}

void RouterLiveDashboardController::applySessions(const QList<RouterRow> &rows)
{
    // Only v7 rows carry ids to compare, and the first listing has no earlier one to compare with.
    if (!isV6() && !m_sessions.isEmpty()) {
        // A session that closed since the last listing is a use of its card
        // that the next read of cardSessions() would show.
        QSet<QString> stillOpen;
        for (const RouterRow &row : rows)
            stillOpen.insert(row.text(QStringLiteral(".id")));
        QList<RouterRow> cardSessions = m_cardSessions;
        // The moment the session was found missing, which can be later than its real end; the next
        // loadCardSessions brings the router's own time.
        const QString ended = now().toUtc().toIso8601();
        // If the last listing held *1, *2 and *3 and the new one holds *1 and *3, then *2 is
        // copied with active "false" and this end time, and joins the card sessions.
        for (const RouterRow &row : std::as_const(m_sessions)) {
            if (stillOpen.contains(row.text(QStringLiteral(".id"))))
                continue;
            QVariantMap closed = row.toMap();
            closed.insert(QStringLiteral("active"), QStringLiteral("false"));
            closed.insert(QStringLiteral("ended"), ended);
            cardSessions.append(RouterRow(closed));
        }
        if (cardSessions.size() != m_cardSessions.size())
            m_cardSessions = cardSessions;
    }
    // Has to come after the comparison above, which needs the previous rows.
    m_sessions = rows;
    // v6 sums the users' active-session counts, v7 counts the active rows.
    const bool v6 = isV6();
    const QString activeKey = v6 ? QStringLiteral("active-session-count") : QStringLiteral("active");
    const QString downloadKey = QStringLiteral("download");
    const QString uploadKey = QStringLiteral("upload");
    m_activeSessionCount = 0;
    m_totalDownload = 0;
    m_totalUpload = 0;
    for (const RouterRow &row : rows) {
        const QVariant active = row.value(activeKey);
        // v6 rows with counts 2 and 1 add up to 3. On v7 the query already asks for active
        // sessions, and the field is still checked row by row.
        m_activeSessionCount += v6 ? int(counter(active)) : yes(active) ? 1 : 0;
        m_totalDownload += counter(row.value(downloadKey));
        m_totalUpload += counter(row.value(uploadKey));
    }
    const Timestamp at = now();
    const std::optional<Timestamp> previous = m_lastSampleAt;
    m_lastSampleAt = at;
    // Measured from the clock, not taken from the timer interval, since ticks, watch events and
    // reloads all lead here. The first listing gives 0, and the tests for seconds > 0 below then
    // leave the rate at 0.
    const qint64 elapsedMs = previous ? (at.millisecondsSinceEpoch() - previous->millisecondsSinceEpoch()) : 0;
    const double seconds = double(elapsedMs) / 1000.0;
    RouterTrafficSample sample;
    if (v6) {
        qint64 downloadGrowth = 0;
        qint64 uploadGrowth = 0;
        QHash<QString, qint64> downloads;
        QHash<QString, qint64> uploads;
        for (const RouterRow &row : rows) {
            const QString user = row.value(QStringLiteral("user")).toString();
            // Rows without a name would all share one key and overwrite each other's counters.
            if (user.isEmpty())
                continue;
            const qint64 down = counter(row.value(QStringLiteral("download")));
            const qint64 up = counter(row.value(QStringLiteral("upload")));
            downloads.insert(user, down);
            uploads.insert(user, up);
        }
        for (auto it = downloads.cbegin(); it != downloads.cend(); ++it) {
            const auto base = m_v6DownloadBaseline.constFind(it.key());
            // A user without a baseline adds nothing, or the whole counter would look like fresh
            // traffic, and a counter that fell adds nothing either. If card 101 goes from 1000 to
            // 4000 in 30 s while card 102 appears with 9000000, the growth is 3000 and the rate
            // 100 bytes per second.
            if (base != m_v6DownloadBaseline.constEnd() && it.value() >= *base)
                downloadGrowth += it.value() - *base;
        }
        for (auto it = uploads.cbegin(); it != uploads.cend(); ++it) {
            const auto base = m_v6UploadBaseline.constFind(it.key());
            if (base != m_v6UploadBaseline.constEnd() && it.value() >= *base)
                uploadGrowth += it.value() - *base;
        }
        // Replaced whole, not merged: a user who goes idle loses the baseline and starts anew on
        // return, so traffic from the gap is not counted into one sample.
        m_v6DownloadBaseline = downloads;
        m_v6UploadBaseline = uploads;
        if (previous && seconds > 0) {
            sample.downloadBytesPerSecond = double(downloadGrowth) / seconds;
            sample.uploadBytesPerSecond = double(uploadGrowth) / seconds;
        }
    } else {
        const qint64 down = m_totalDownload;
        const qint64 up = m_totalUpload;
        // Stores the new total and hands back the old one in a single step, so the baseline moves
        // on even when no rate can be worked out.
        const auto previousDown = std::exchange(m_lastDownloadTotal, down);
        const auto previousUp = std::exchange(m_lastUploadTotal, up);
        if (previous && previousDown && previousUp && seconds > 0) {
            constexpr qint64 cap = qint64(1) << 62;
            // The total covers open sessions only and drops when one closes; the clamp turns that
            // into 0 instead of a negative rate. From 9000 to 15000 in 3 s gives 2000 bytes per
            // second, from 15000 to 4000 gives 0.
            sample.downloadBytesPerSecond = double(std::clamp<qint64>(down - *previousDown, 0, cap)) / seconds;
            sample.uploadBytesPerSecond = double(std::clamp<qint64>(up - *previousUp, 0, cap)) / seconds;
        }
    }
    // A sample is added for each listing, a zero one included, so the series also shows idle
    // stretches.
    appendTrafficSample(sample);
}

void RouterLiveDashboardController::appendTrafficSample(RouterTrafficSample sample)
{
    QList<RouterTrafficSample> samples = m_trafficSamples;
    samples.append(sample);
    // Drops the oldest samples from the front, so the last element stays the newest, which the
    // current rates rely on.
    if (samples.size() > trafficSampleWindow)
        samples = samples.mid(samples.size() - trafficSampleWindow);
    m_trafficSamples = samples;
}

QString RouterLiveDashboardController::eventSummary(const QVariantMap &row)
{
    QString subject = QStringLiteral("-");
    for (const char *key : {"user", "name", "username", ".id"}) {
        if (present(row, key)) {
            // The first of the four keys that is present names the row; with none of them the dash
            // stays.
            subject = plainText(row.value(QLatin1String(key)));
            break;
        }
    }
    // The router's own words read in the application's: "waiting" as a state, "false" as enabled.
    for (const char *key : {"state", "active", "active-sessions", "disabled"}) {
        if (!present(row, key))
            continue;
        const QString value = plainText(row.value(QLatin1String(key)));
        const QString word = value.trimmed().toLower();
        // Stricter than the yes() above, whose name it hides here: "1" is not translated but shown
        // as it came.
        const bool yes = word == QLatin1String("true") || word == QLatin1String("yes");
        const bool no = word == QLatin1String("false") || word == QLatin1String("no");
        QString shown = value;
        if (qstrcmp(key, "state") == 0)
            shown = routerValueText(QStringLiteral("state"), value);
        else if (qstrcmp(key, "active") == 0 && (yes || no))
            shown = yes ? QStringLiteral("نشط") : QStringLiteral("غير نشط");
        else if (qstrcmp(key, "disabled") == 0 && (yes || no))
            shown = yes ? QStringLiteral("موقوف") : QStringLiteral("مفعّل");
        // Only the first of the four fields that is present is shown. A row with user 101 and
        // active-sessions 2 reads "101 • 2", and its "disabled" is then not looked at.
        return subject + QStringLiteral(" • ") + shown;
    }
    return subject;
}

void RouterLiveDashboardController::appendEvent(const RouterApiLiveEvent &event, Timestamp receivedAt)
{
    // Newest first. One entry goes in per call, so removing one from the back is enough to hold
    // the log at eventWindow.
    m_eventLog.push_front(RouterLiveEventRecord{event.path, eventSummary(event.row), receivedAt, event.fromPoll});
    if (m_eventLog.size() > std::size_t(eventWindow))
        m_eventLog.pop_back();
    m_eventsChanged = true;
}

const QList<RouterLiveEventRecord> &RouterLiveDashboardController::liveEvents() const
{
    // The list is rebuilt only when asked for after a new event, so a burst of events costs no
    // copies. The reference is to a member that a later call may overwrite; copy it to keep it.
    if (m_eventsChanged) {
        m_liveEvents = QList<RouterLiveEventRecord>(m_eventLog.begin(), m_eventLog.end());
        m_eventsChanged = false;
    }
    return m_liveEvents;
}

} // namespace corvane
