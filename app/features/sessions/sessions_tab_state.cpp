/*
 * Keeps the list of active sessions for a tab: loading, paging, searching, selecting, live
 * updating and disconnecting. Showing the tab loads the list and then goes live, by a timer on
 * RouterOS v6 and by a router watch on v7; both only trigger silent reloads through load(). A
 * generation counter, raised by each load that starts and by each pause, lets a late answer
 * recognise that it is outdated. On v6 a row stands for a user with open sessions, not for one
 * session, so such rows can be neither selected nor closed. State changes are announced through
 * changed().
 */
#include "features/sessions/sessions_tab_state.h"
#include "core/presentation/router_value_text.h"

#include "core/api/routeros_client.h"
#include "core/app_controller.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/providers/providers.h"

#include <QRegularExpression>

namespace corvane {

namespace {

// A session row (or a listed one) that says it is active.
template<typename Row>
bool activeRow(const Row &row)
{
    // toString() turns a boolean true into "true", so rows built here and rows with the router's
    // text pass the same test. A missing field gives an empty text and counts as inactive.
    const QString t = row.value(QStringLiteral("active")).toString().toLower();
    return t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("1");
}

// Falls back to 0 when the text is not a whole number: " 3 " gives 3, while "2.5" and a missing
// value give 0.
qint64 wholeNumber(const QVariant &value)
{
    bool ok = false;
    const qint64 n = value.toString().trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

QString closeSummary(int sent, int failed)
{
    QString message = QStringLiteral("تم إرسال ") + pluralText(sent, plural::disconnectCommands());
    if (failed > 0)
        message += QStringLiteral(" • تعذر فصل ") + QString::number(failed);
    return message + QLatin1Char('.');
}

} // namespace

// These are the fields requested from the router. ".id", "acct-session-id", "user" and "started"
// feed keyOf(), and "active" decides whether a row counts, so dropping one of them affects
// selection or filtering as well as display.
const QStringList SessionsTabState::v7Properties = {".id",
                                                    "user",
                                                    "active",
                                                    "started",
                                                    "ended",
                                                    "last-accounting-packet",
                                                    "last-seen",
                                                    "download",
                                                    "upload",
                                                    "uptime",
                                                    "calling-station-id",
                                                    "user-address",
                                                    "nas-ip-address",
                                                    "acct-session-id",
                                                    "status",
                                                    "terminate-cause",
                                                    "profile"};
const QStringList SessionsTabState::v6Properties = {"username",      "actual-profile", "active-sessions", "uptime-used",
                                                    "download-used", "upload-used",    "last-seen",       "disabled"};

SessionsTabState::SessionsTabState(ProviderContainer &container, QObject *parent)
    : QObject(parent)
    , m_container(container)
{
    m_poll.setInterval(v6PollMs);
    connect(&m_poll, &QTimer::timeout, this, [this] {
        // A tick is skipped while the previous poll is still running, so a slow router does not
        // collect overlapping requests.
        if (!m_visible || m_filter != SessionFilter::active || m_pollInFlight)
            return;
        m_pollInFlight = true;
        runDetached(poll());
    });
    // Each event restarts this timer, so a burst leads to one reload, debounceMs after its last
    // event.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounceMs);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        if (m_visible && m_filter == SessionFilter::active)
            runDetached(load(true));
    });
}

SessionsTabState::~SessionsTabState()
{
    m_visible = false;
    pauseLive();
}

QCoro::Task<void> SessionsTabState::poll()
{
    co_await load(true);
    // A failed fetch ends load() with a plain return, so this line is reached then too and the
    // next tick can poll.
    m_pollInFlight = false;
}

QCoro::Task<void> SessionsTabState::reshow()
{
    // With rows already on screen the reload is silent and leaves them in place; an empty list
    // shows the loading state instead.
    co_await load(!m_rows.isEmpty());
    if (m_visible)
        startLive();
}

// Gives the identity by which the selection recognises a row after a reload, so it must come out
// the same for the same session. The router's id wins, then the accounting id, then user and
// start: "u1" started at "10:00" becomes "u1-10:00".
QString SessionsTabState::keyOf(const QVariantMap &row)
{
    const QString id = row.value(QStringLiteral(".id")).toString();
    if (!id.isEmpty())
        return id;
    const QString acct = row.value(QStringLiteral("acct-session-id")).toString();
    if (!acct.isEmpty())
        return acct;
    return row.value(QStringLiteral("user")).toString() + QLatin1Char('-') +
           row.value(QStringLiteral("started")).toString();
}

bool SessionsTabState::isActive(const QVariantMap &row)
{
    return activeRow(row);
}

bool SessionsTabState::isV6ActiveUserRow(const QVariantMap &row)
{
    return row.value(QStringLiteral("_source")).toString() == QLatin1String("v6-active-user");
}

// Gives a v6 user record the field names of a session row, so the rest of the class can treat both
// alike. The "_source" tag is what later marks it as a user. "active" can be fixed to true because
// fetch() passes in only users with at least one open session.
QVariantMap SessionsTabState::v6ActiveUserAsSession(const QVariantMap &user)
{
    QString name = user.value(QStringLiteral("name")).toString();
    if (name.isEmpty())
        name = user.value(QStringLiteral("username")).toString();
    QString profile = user.value(QStringLiteral("profile")).toString();
    if (profile.isEmpty())
        profile = user.value(QStringLiteral("actual-profile")).toString();
    return {{QStringLiteral("_source"), QStringLiteral("v6-active-user")},
            {QStringLiteral("user"), name},
            {QStringLiteral("active"), true},
            {QStringLiteral("active-session-count"), wholeNumber(user.value(QStringLiteral("active-sessions")))},
            {QStringLiteral("profile"), profile},
            {QStringLiteral("uptime-used"), user.value(QStringLiteral("uptime-used"))},
            {QStringLiteral("download"), user.value(QStringLiteral("download-used"))},
            {QStringLiteral("upload"), user.value(QStringLiteral("upload-used"))},
            {QStringLiteral("last-seen"), user.value(QStringLiteral("last-seen"))}};
}

bool SessionsTabState::isV6() const
{
    auto app = m_container.read(appControllerProvider);
    return app && app->profile() && app->profile()->generation() == RouterOsGeneration::v6;
}

int SessionsTabState::activeSessionCount() const
{
    int count = 0;
    for (const QVariantMap &row : m_rows) {
        if (!isActive(row))
            continue;
        // Two v6 users with 2 and 3 open sessions count as 5, while a v7 row counts as 1.
        count += isV6ActiveUserRow(row) ? int(wholeNumber(row.value(QStringLiteral("active-session-count")))) : 1;
    }
    return count;
}

// Returns positions in m_rows, not copies, so they are valid only until the next load replaces the
// rows. A blank search keeps all active rows.
QList<int> SessionsTabState::filtered() const
{
    static const QStringList keys = {
        "user",   "calling-station-id", "user-address", "nas-ip-address", "acct-session-id",
        "status", "terminate-cause",    "profile",      "last-seen"};
    const QString needle = m_search.trimmed().toLower();
    QList<int> out;
    for (int i = 0; i < m_rows.size(); ++i) {
        const QVariantMap &row = m_rows.at(i);
        if (!isActive(row))
            continue;
        if (needle.isEmpty() || std::any_of(keys.begin(), keys.end(), [&](const QString &k) {
                return row.value(k).toString().toLower().contains(needle);
            }))
            out.append(i);
    }
    return out;
}

void SessionsTabState::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    if (!visible) {
        pauseLive();
        return;
    }
    // After the current frame, when still shown: reload what is on screen, then go live.
    QTimer::singleShot(0, this, [this] {
        if (m_visible)
            runDetached(reshow());
    });
}

QCoro::Task<QList<QVariantMap>> SessionsTabState::fetch(int page, int size)
{
    auto app = m_container.read(appControllerProvider);
    // Holding a shared pointer keeps the client alive during the wait, even if the app controller
    // lets go of it.
    std::shared_ptr<RouterOsClient> client = app ? app->client() : nullptr;
    if (!client || !app->profile())
        throw StateError(QStringLiteral("لا يوجد اتصال نشط."));
    // The v6 branch ignores page and size and returns all users with open sessions in one list.
    if (app->profile()->generation() == RouterOsGeneration::v6) {
        const QList<RouterRow> users =
            co_await m_scope.step([&] { return client->list(QStringLiteral("/user-manager/user"), {}, v6Properties); });
        QList<QVariantMap> rows;
        for (const RouterRow &user : users) {
            if (wholeNumber(user.value(QStringLiteral("active-sessions"))) > 0)
                rows.append(v6ActiveUserAsSession(user.toMap()));
        }
        co_return rows;
    }
    QVariantMap query{{QStringLiteral("active"), true}};
    const QString user = m_search.trimmed();
    if (!user.isEmpty())
        query.insert(QStringLiteral("user"), user);
    const QList<RouterRow> all = co_await m_scope.step(
        [&] { return client->list(QStringLiteral("/user-manager/session"), query, v7Properties); });
    // Counted before the page is cut out, so the total covers all pages and not just the one
    // shown.
    m_fetchedTotal = int(std::count_if(all.begin(), all.end(), [](const RouterRow &row) { return activeRow(row); }));
    // The router sends the whole list and the page is cut here. With 120 sessions and a size of
    // 50, page 2 starts at 100 and holds 20 rows, and page 3 starts at 150 and is empty. Widening
    // before the multiplication keeps large pages from overflowing int.
    const qsizetype from = qsizetype(page) * size;
    if (from >= all.size())
        co_return {};
    co_return toMaps(all.mid(from, size));
}

QCoro::Task<void> SessionsTabState::load(bool silent)
{
    if (!m_visible)
        co_return;
    // If load 5 is still waiting when load 6 starts, load 5 resumes, finds the counter at 6 and
    // leaves without touching the state.
    const int generation = ++m_generation;
    const SessionFilter filter = m_filter;
    if (!silent) {
        m_loading = true;
        m_error.reset();
        Q_EMIT changed();
    }
    Attempt<QList<QVariantMap>> fetched = co_await m_scope.attempt([this] { return fetch(m_pageIndex, m_pageSize); });
    // Only the newest load of the filter on screen counts.
    if (!m_visible || generation != m_generation || filter != m_filter)
        co_return;
    if (!fetched) {
        // A live reload that failed leaves the list as it was.
        if (silent)
            co_return;
        // The rows of the previous load stay in place; only the error is set beside them.
        m_error = fetched.failureText();
        m_loading = false;
        Q_EMIT changed();
        co_return;
    }
    m_rows = std::move(fetched).value();
    // activeSessionCount() reads m_rows, so the new rows must be stored first. On v7 those rows
    // are a single page, hence the total noted by fetch().
    m_activeTotal = isV6() ? activeSessionCount() : m_fetchedTotal;
    m_loadedFilter = filter;
    if (silent) {
        // A live reload keeps what the operator selected, as far as it is still there.
        QSet<QString> present;
        for (const QVariantMap &row : m_rows)
            present.insert(keyOf(row));
        m_selection.intersect(present);
    } else {
        // A full load can bring another page or search result, so the old keys no longer describe
        // what is on screen.
        m_selection.clear();
    }
    m_loading = false;
    m_error.reset();
    Q_EMIT changed();
}

void SessionsTabState::startLive()
{
    // Safe to call repeatedly, since m_live blocks a second start. Requiring m_loadedFilter means
    // that live updates begin only once a load of this filter has succeeded.
    if (m_live || !m_visible || m_filter != SessionFilter::active || m_loadedFilter != SessionFilter::active)
        return;
    auto app = m_container.read(appControllerProvider);
    if (!app || !app->client() || !app->profile())
        return;
    m_live = true;
    if (app->profile()->generation() == RouterOsGeneration::v6) {
        m_poll.start();
        return;
    }
    // The content of an event is not used. It only starts the debounce timer, and the reload that
    // follows fetches the list again.
    m_watch = app->client()->watch(QStringLiteral("/user-manager/session"), watchIntervalMs, {},
                                   {{QStringLiteral("active"), true}});
    if (m_watch) {
        connect(m_watch.get(), &RouterWatch::liveEvent, this, [this] {
            if (m_visible && m_filter == SessionFilter::active)
                m_debounce.start();
        });
    }
}

void SessionsTabState::pauseLive()
{
    // Raising the counter makes a fetch that is still waiting drop its result when it resumes,
    // even if the tab is visible again by then.
    ++m_generation;
    m_live = false;
    m_poll.stop();
    m_pollInFlight = false;
    m_debounce.stop();
    m_watch.reset();
}

void SessionsTabState::setSearchText(const QString &text)
{
    if (text == m_search)
        return;
    // The text narrows the loaded rows at once through filtered(). fetch() reads it too, so on v7
    // the next reload asks the router for exactly that user.
    m_search = text;
    Q_EMIT changed();
}

QCoro::Task<void> SessionsTabState::submitSearch()
{
    // The old page number may lie beyond the end of the new result.
    m_pageIndex = 0;
    co_await load();
}

QCoro::Task<void> SessionsTabState::changePage(int delta)
{
    if (m_busy || m_loading || m_pageIndex + delta < 0)
        co_return;
    m_pageIndex += delta;
    co_await load();
}

QCoro::Task<void> SessionsTabState::setPageSize(int size)
{
    if (size <= 0 || m_busy)
        co_return;
    m_pageSize = size;
    // The same page number would point at other rows under a new size: page 3 starts at row 60
    // with 20 a page, but at 150 with 50.
    m_pageIndex = 0;
    co_await load();
}

// Switches the list over in a fixed order: stop live updates, which also outdates any running
// load, then empty the old state, load, and go live again. Choosing the current filter again does
// nothing once it has loaded, but retries it after a failed load, because m_loadedFilter is then
// still unset.
QCoro::Task<void> SessionsTabState::changeFilter(SessionFilter filter)
{
    if (m_busy || (filter == m_filter && m_loadedFilter == filter))
        co_return;
    pauseLive();
    m_filter = filter;
    m_loadedFilter.reset();
    m_rows.clear();
    m_selection.clear();
    m_error.reset();
    m_loading = true;
    Q_EMIT changed();
    co_await load();
    // Another filter may have been chosen, or the tab hidden, during the load; live updates then
    // belong to that later change.
    if (m_visible && m_filter == filter)
        startLive();
}

void SessionsTabState::toggle(const QVariantMap &row)
{
    // A v6 row has no session id that could be closed, so it never enters the selection.
    if (isV6ActiveUserRow(row))
        return;
    const QString key = keyOf(row);
    // remove() returns false when the key was not there, which is the case where it has to be
    // added.
    if (!m_selection.remove(key))
        m_selection.insert(key);
    Q_EMIT changed();
}

void SessionsTabState::selectAll()
{
    QSet<QString> keys;
    for (int i : filtered()) {
        if (!isV6ActiveUserRow(m_rows.at(i)))
            keys.insert(keyOf(m_rows.at(i)));
    }
    if (keys.isEmpty())
        return;
    // Works as a switch over the rows that match the search. With a and b shown and only a
    // selected, the first call selects both and the second clears both; selected rows outside the
    // search keep their state.
    if (m_selection.contains(keys))
        m_selection.subtract(keys);
    else
        m_selection.unite(keys);
    Q_EMIT changed();
}

void SessionsTabState::clearSelection()
{
    if (m_selection.isEmpty())
        return;
    m_selection.clear();
    Q_EMIT changed();
}

std::optional<QString> SessionsTabState::closeRefusal() const
{
    // Tested first because on v6 nothing can be selected, and the request to select a session
    // would send the operator in circles.
    if (isV6())
        return QStringLiteral("عرض v6 الخفيف لا يقرأ معرّفات session، لذلك الفصل من هذه القائمة غير متاح.");
    if (closeTargets().isEmpty())
        return QStringLiteral("حدد جلسة نشطة واحدة على الأقل.");
    return std::nullopt;
}

QList<QVariantMap> SessionsTabState::closeTargets() const
{
    QList<QVariantMap> targets;
    // Goes through all loaded rows, not filtered(), so a selected row that the search text
    // currently hides is included.
    for (const QVariantMap &row : m_rows) {
        if (isActive(row) && m_selection.contains(keyOf(row)))
            targets.append(row);
    }
    return targets;
}

QCoro::Task<void> SessionsTabState::closeSelected()
{
    if (m_busy)
        co_return;
    // A copy taken before the first wait, because a live reload may replace m_rows while the
    // commands are being sent.
    const QList<QVariantMap> targets = closeTargets();
    auto app = m_container.read(appControllerProvider);
    std::shared_ptr<RouterOsClient> client = app ? app->client() : nullptr;
    if (!client) {
        Q_EMIT failureNotice(QStringLiteral("لا يوجد اتصال نشط."));
        co_return;
    }
    // While this is set, a second close and changes of page, page size or filter return at once.
    m_busy = true;
    Q_EMIT changed();
    int sent = 0;
    int failed = 0;
    for (const QVariantMap &row : targets) {
        QString id = row.value(QStringLiteral(".id")).toString();
        if (id.isEmpty())
            id = row.value(QStringLiteral("acct-session-id")).toString();
        if (id.isEmpty())
            continue;
        QVariantMap params;
        params.insert(QStringLiteral("numbers"), id);
        const QString path = QStringLiteral("/user-manager/session/close-session");
        // Commands go out one after another. A failure is only counted, so one refused session
        // does not stop the rest.
        const auto closed = co_await m_scope.attempt([&] { return client->command(path, params); });
        if (closed)
            ++sent;
        else
            ++failed;
    }
    m_busy = false;
    Q_EMIT changed();
    if (failed > 0)
        Q_EMIT failureNotice(closeSummary(sent, failed));
    else
        Q_EMIT notice(closeSummary(sent, failed), 4);
    // A full load, so the selection is cleared and the list shows what the router reports after
    // the commands.
    co_await load();
}

} // namespace corvane
