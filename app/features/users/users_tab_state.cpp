/*
 * Holds the state behind the cards list: rows copied from the router's shared live view, a
 * CardInfo judged for each user, and the filters, search and selection applied to them. Data comes
 * in by two paths: load() runs fetch() for a full read, and copyLiveState() takes over what the
 * live view reports between loads. Both rely on buildCardInfos() and rebuildEntries(), and
 * filtered() and count() read the resulting entries. m_generation and m_visible decide whether a
 * finished load may still write its rows. m_users and m_cardInfos have to be in place before
 * rebuildEntries() runs.
 */
#include "features/users/users_tab_state.h"

#include "core/app_controller.h"
#include "core/corrected_clock.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/providers/providers.h"
#include "core/providers/router_providers.h"
#include "core/router/router_live_dashboard_controller.h"
#include "core/router/user_manager_catalog.h"
#include "core/router/v6_user_lifecycle.h"

#include <QCoroFuture>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

#include <algorithm>

namespace corvane {

namespace {

const QString kConsumer = QStringLiteral("users");

// Tells an absent field from an empty one: a missing or null value gives none, while a present
// empty text comes back as an optional holding "". The fallbacks in nameOf(), keyOf() and v6Info()
// therefore apply when the field is absent, not when it is blank.
std::optional<QString> textOrNone(const RouterRow &row, const char *key)
{
    const QVariant value = row.value(QLatin1String(key));
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

// The switch has no default, so a compiler can point out a stage added later; the return after it
// covers values outside the enum and agrees with CardInfo's own default of waiting.
CardStatus fromV6(V6UserLifecycle stage)
{
    switch (stage) {
    case V6UserLifecycle::active: return CardStatus::active;
    case V6UserLifecycle::waiting: return CardStatus::waiting;
    case V6UserLifecycle::expired: return CardStatus::expired;
    case V6UserLifecycle::disabled: return CardStatus::disabled;
    }
    return CardStatus::waiting;
}

} // namespace

// The label is more than display text: rebuildEntries() puts it into the searched text of the
// card, so changing a word here also changes what a search finds.
QString cardStatusLabel(CardStatus status)
{
    switch (status) {
    case CardStatus::active: return QStringLiteral("فعّال");
    case CardStatus::waiting: return QStringLiteral("انتظار");
    case CardStatus::expired: return QStringLiteral("منتهي");
    case CardStatus::disabled: return QStringLiteral("موقوف");
    }
    return {};
}

// A value outside the enum gets the same colour as a disabled card, so a caller has a defined
// colour in every case.
quint32 cardStatusColor(CardStatus status)
{
    switch (status) {
    case CardStatus::active: return 0xFF16A36A;
    case CardStatus::waiting: return 0xFFF59E0B;
    case CardStatus::expired: return 0xFFE5484D;
    case CardStatus::disabled: return 0xFF64748B;
    }
    return 0xFF64748B;
}

QString cardStatusBadge(CardStatus status)
{
    switch (status) {
    case CardStatus::active: return QStringLiteral("🙂");
    case CardStatus::waiting: return QStringLiteral("⏳");
    case CardStatus::expired: return QStringLiteral("⌛");
    case CardStatus::disabled: return QStringLiteral("😴");
    }
    return {};
}

QString cardFilterLabel(CardFilter filter)
{
    switch (filter) {
    case CardFilter::all: return QStringLiteral("الكل");
    case CardFilter::active: return QStringLiteral("الفعّالة");
    case CardFilter::waiting: return QStringLiteral("انتظار");
    case CardFilter::expired: return QStringLiteral("المنتهية");
    case CardFilter::disabled: return QStringLiteral("الموقوفة");
    case CardFilter::unprinted: return QStringLiteral("غير مطبوعة");
    }
    return {};
}

QString cardSearchFieldLabel(CardSearchField field)
{
    switch (field) {
    case CardSearchField::all: return QStringLiteral("الكل");
    case CardSearchField::name: return QStringLiteral("اسم الكرت");
    case CardSearchField::comment: return QStringLiteral("تعليق الكرت");
    }
    return {};
}

// The three signals of m_live have separate duties: changed copies rows, replaced drops the
// session history, and moved starts a load. That load shows the loader when there are no rows yet;
// otherwise the old list stays up while the new one is read.
UsersTabState::UsersTabState(ProviderContainer &container, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_live(container, kConsumer)
{
    connect(&m_live, &RouterLiveViewFollower::changed, this, [this] { copyLiveState(); });
    // Sessions seen closing are told from those of one live view (one connection) only.
    connect(&m_live, &RouterLiveViewFollower::replaced, this, [this] {
        m_sessions.clear();
        m_closedSessions.clear();
    });
    // A new connection (also to the same router) brings a new live view: load it.
    connect(&m_live, &RouterLiveViewFollower::moved, this, [this] { runDetached(load(m_users.isEmpty())); });
}

// Clearing m_visible and raising m_generation makes a load that still resumes fail its checks, so
// it neither writes rows nor emits. m_scope is the last member declared and so the first
// destroyed, which ends the loads while the rows and m_live still exist.
UsersTabState::~UsersTabState()
{
    m_visible = false;
    ++m_generation;
    m_live.suspend();
}

// Also the key of m_cardInfos and the value that assignments and sessions are matched to through
// their "user" field. Without either field the name is empty.
QString UsersTabState::nameOf(const RouterRow &row)
{
    if (const auto name = textOrNone(row, "name"))
        return *name;
    return textOrNone(row, "username").value_or(QString());
}

// The identity used by the selection and for telling sessions apart. A row without ".id" falls
// back to its name, so two such rows of the same name count as one.
QString UsersTabState::keyOf(const RouterRow &row)
{
    if (const auto id = textOrNone(row, ".id"))
        return *id;
    return nameOf(row);
}

// Compares as lower-case text, so a boolean true, "TRUE" and "yes" all count as disabled; a
// missing field does not.
bool UsersTabState::isDisabled(const RouterRow &row)
{
    const QString text = row.value(QStringLiteral("disabled")).toString().toLower();
    return text == QLatin1String("true") || text == QLatin1String("yes");
}

CardInfo UsersTabState::v6Info(const RouterRow &row)
{
    CardInfo info;
    info.status = fromV6(classifyV6UserLifecycle(row));
    info.profile = textOrNone(row, "actual-profile");
    if (!info.profile)
        info.profile = textOrNone(row, "profile");
    return info;
}

// Judges the status first, then looks for the assignment that explains it, which supplies the
// profile, end time and state shown. A disabled card skips the judgement and takes its details
// from its first assignment. With no matching assignment the three details stay empty and only the
// status is set.
CardInfo UsersTabState::v7Info(const QList<RouterRow> &rows, bool disabled, const PackageStarts &starts,
                               const QList<const RouterRow *> &sessions)
{
    CardInfo info;
    const RouterRow *explaining = nullptr;
    if (disabled) {
        info.status = CardStatus::disabled;
        if (!rows.isEmpty())
            explaining = &rows.first();
    } else {
        switch (classifyV7UserProfileLifecycle(rows, starts, sessions)) {
        case V7UserProfileLifecycle::active: info.status = CardStatus::active; break;
        case V7UserProfileLifecycle::waiting: info.status = CardStatus::waiting; break;
        case V7UserProfileLifecycle::expired: info.status = CardStatus::expired; break;
        }
        for (const RouterRow &row : rows) {
            const QString state = normalizedAssignmentState(row.value(QStringLiteral("state")));
            // The test follows the status already chosen, and the first match in list order wins.
            // For an active card whose rows are expired, in use, waiting, the second row supplies
            // the details.
            const bool matches = info.status == CardStatus::active    ? assignmentInUse(row, starts, sessions)
                                 : info.status == CardStatus::waiting ? assignmentStateIsWaiting(state)
                                                                      : assignmentStateIsExpired(state);
            if (matches) {
                explaining = &row;
                break;
            }
        }
    }
    // The pointer refers to an element of the caller's list, so its texts are copied out before
    // returning.
    if (explaining) {
        info.profile = textOrNone(*explaining, "profile");
        info.endTime = textOrNone(*explaining, "end-time");
        info.state = textOrNone(*explaining, "state");
    }
    return info;
}

// Static and free of member access, so fetch() can run it on another thread with copied rows. The
// result is keyed by nameOf(), and of two users with the same name the later one stays. Before v7
// a user's own row is enough; for v7 the assignments and sessions are grouped by user first, so
// each card looks up its own instead of scanning the whole lists.
QHash<QString, CardInfo> UsersTabState::buildCardInfos(const QList<RouterRow> &users,
                                                       const QList<RouterRow> &assignments,
                                                       const QList<RouterRow> &profiles, bool v7,
                                                       const QList<RouterRow> &sessions)
{
    QHash<QString, CardInfo> infos;
    infos.reserve(users.size());
    if (!v7) {
        for (const RouterRow &row : users)
            infos.insert(nameOf(row), v6Info(row));
        return infos;
    }
    QHash<QString, QList<RouterRow>> groups;
    for (const RouterRow &row : assignments) {
        const QString user = row.value(QStringLiteral("user")).toString();
        if (!user.isEmpty())
            groups[user].append(row);
    }
    // Holds pointers into the sessions argument rather than copies, so that list has to stay
    // unchanged until the last v7Info() call below.
    QHash<QString, QList<const RouterRow *>> sessionsByUser;
    for (const RouterRow &row : sessions) {
        const QString user = row.value(QStringLiteral("user")).toString();
        if (!user.isEmpty())
            sessionsByUser[user].append(&row);
    }
    // Named empty lists let both branches of the conditionals below be const lvalues. A temporary
    // there would force a copy of the user's group for every card.
    static const QList<RouterRow> none;
    static const QList<const RouterRow *> noSessions;
    const PackageStarts starts = packageStartsOf(profiles);
    for (const RouterRow &row : users) {
        const QString name = nameOf(row);
        const auto group = groups.constFind(name);
        const auto own = sessionsByUser.constFind(name);
        infos.insert(name, v7Info(group == groups.constEnd() ? none : *group, isDisabled(row), starts,
                                  own == sessionsByUser.constEnd() ? noSessions : *own));
    }
    return infos;
}

// An unknown name gives a default CardInfo, which means waiting with no details.
CardInfo UsersTabState::cardInfo(const RouterRow &row) const
{
    return m_cardInfos.value(nameOf(row));
}

bool UsersTabState::isV7() const
{
    auto app = m_container.read(appControllerProvider);
    return app->profile() && app->profile()->generation() == RouterOsGeneration::v7;
}

// Derives the entries and the status counts from m_users and m_cardInfos in a single pass, so both
// must already belong to the same listing. Lower-casing is done here once, which leaves filtered()
// with plain substring tests on each keystroke.
void UsersTabState::rebuildEntries()
{
    m_entries.clear();
    m_entries.reserve(m_users.size());
    m_statusCounts.fill(0);
    const QChar line(QLatin1Char('\n'));
    for (const RouterRow &row : std::as_const(m_users)) {
        CardEntry entry;
        entry.name = nameOf(row);
        const auto infoIt = m_cardInfos.constFind(entry.name);
        if (infoIt != m_cardInfos.constEnd())
            entry.info = *infoIt;
        // A card without an info counts as waiting, the default. Cards that are active, active and
        // expired leave the counts at 2, 0, 1, 0.
        ++m_statusCounts[std::size_t(entry.info.status)];
        entry.nameText = entry.name.toLower();
        entry.commentText = textOrNone(row, "comment").value_or(QString()).toLower();
        // Absent fields still add their line break. A card "A1" with comment "Home", no caller-id
        // or group and profile "Gold" becomes "a1", "home", two empty lines, "gold" and the status
        // label.
        QString all = entry.nameText;
        all += line;
        all += entry.commentText;
        for (const char *key : {"caller-id", "group"}) {
            all += line;
            all += textOrNone(row, key).value_or(QString()).toLower();
        }
        all += line;
        all += entry.info.profile.value_or(QString()).toLower();
        all += line;
        all += cardStatusLabel(entry.info.status).toLower();
        entry.allText = std::move(all);
        m_entries.append(std::move(entry));
    }
}

// Applies status, profile and search in turn and drops a card at the first that fails. The results
// are positions in m_users, valid only until the rows are replaced. A query of spaces alone trims
// to nothing and hides no card.
QList<int> UsersTabState::filtered() const
{
    const QString query = m_searchText.trimmed().toLower();
    QList<int> out;
    out.reserve(m_entries.size());
    for (int i = 0; i < m_entries.size(); ++i) {
        const CardEntry &entry = m_entries[i];
        switch (m_statusFilter) {
        case CardFilter::all: break;
        case CardFilter::unprinted:
            if (isPrinted(entry.name))
                continue;
            break;
        default:
            // CardFilter lists the same statuses in the same order as CardStatus, but after "all",
            // hence the shift by one: the expired filter is 3 and the expired status is 2.
            // Reordering either enum breaks this line and count().
            if (int(entry.info.status) != int(m_statusFilter) - 1)
                continue;
        }
        // A card without a profile is an empty optional, which differs from any text, so it is
        // hidden as soon as a profile is chosen.
        if (!m_profileFilter.isEmpty() && entry.info.profile != m_profileFilter)
            continue;
        if (!query.isEmpty()) {
            // A line break never comes in a typed query, so a hit in the
            // joined texts is a hit in one of them.
            const QString &searched = m_searchField == CardSearchField::name      ? entry.nameText
                                      : m_searchField == CardSearchField::comment ? entry.commentText
                                                                                  : entry.allText;
            if (!searched.contains(query))
                continue;
        }
        out.append(i);
    }
    return out;
}

// Counts over the whole listing, whatever the search and the profile filter hide. The status
// counts are ready-made, while unprinted asks the print marks card by card, since they can change
// without the rows changing.
int UsersTabState::count(CardFilter filter) const
{
    if (filter == CardFilter::all)
        return int(m_users.size());
    if (filter == CardFilter::unprinted) {
        int n = 0;
        for (const CardEntry &entry : m_entries)
            n += isPrinted(entry.name) ? 0 : 1;
        return n;
    }
    // The two filters with no matching status have returned above; unprinted is 5 and would index
    // slot 4 of a four-slot array.
    return m_statusCounts[std::size_t(int(filter) - 1)];
}

QStringList UsersTabState::profileNames() const
{
    QSet<QString> names;
    for (const RouterRow &row : m_profiles) {
        const QString name = row.value(QStringLiteral("name")).toString();
        if (!name.isEmpty())
            names.insert(name);
    }
    QStringList sorted(names.begin(), names.end());
    // The set removes duplicates but has no stable order. QString's comparison goes by character
    // code, not by locale, so "Z" comes before "a".
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// The search field is left out because it has no effect while there is no search text.
bool UsersTabState::filtersActive() const
{
    return !m_searchText.isEmpty() || m_statusFilter != CardFilter::all || !m_profileFilter.isEmpty();
}

// Walks the rows rather than the selection, so the result is in list order and a selected key
// whose row has gone yields nothing.
QList<QVariantMap> UsersTabState::selectedUsers() const
{
    QList<QVariantMap> out;
    for (const RouterRow &row : m_users) {
        if (m_selection.contains(keyOf(row)))
            out.append(row.toMap());
    }
    return out;
}

void UsersTabState::setStatusFilter(CardFilter filter)
{
    m_statusFilter = filter;
    m_selection.clear();
    Q_EMIT changed();
}

void UsersTabState::setProfileFilter(const QString &profile)
{
    m_profileFilter = profile;
    m_selection.clear();
    Q_EMIT changed();
}

// Unlike the two filters, the search keeps the selection, so a card hidden by the search can still
// be among selectedUsers().
void UsersTabState::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT changed();
}

void UsersTabState::setSearchField(CardSearchField field)
{
    m_searchField = field;
    Q_EMIT changed();
}

// QSet::remove() tells whether the key was there, so one lookup decides between unselecting and
// selecting.
void UsersTabState::toggle(const RouterRow &row)
{
    const QString key = keyOf(row);
    if (!m_selection.remove(key))
        m_selection.insert(key);
    Q_EMIT changed();
}

// Takes positions in m_users, as filtered() returns them for the present listing. If all the given
// cards are selected they are unselected, otherwise the missing ones are added: with A and B
// selected out of A, B, C the first call adds C and a second removes all three. Selected cards
// outside the given rows are untouched.
void UsersTabState::selectAll(const QList<int> &rows)
{
    if (rows.isEmpty())
        return;
    QStringList keys;
    keys.reserve(rows.size());
    for (int i : rows)
        keys.append(keyOf(m_users.at(i)));
    // Settled before the loop changes the selection, so every key gets the same treatment.
    const bool all =
        std::all_of(keys.begin(), keys.end(), [this](const QString &k) { return m_selection.contains(k); });
    for (const QString &key : keys) {
        if (all)
            m_selection.remove(key);
        else
            m_selection.insert(key);
    }
    Q_EMIT changed();
}

void UsersTabState::clearSelection()
{
    if (m_selection.isEmpty())
        return;
    m_selection.clear();
    Q_EMIT changed();
}

// Sets the members directly instead of through the setters, so listeners get one signal for the
// whole reset.
void UsersTabState::resetFilters()
{
    m_searchText.clear();
    m_searchField = CardSearchField::all;
    m_statusFilter = CardFilter::all;
    m_profileFilter.clear();
    m_selection.clear();
    Q_EMIT changed();
}

void UsersTabState::setLoaded(QList<RouterRow> users, QList<RouterRow> profiles, QList<RouterRow> sessions,
                              QList<RouterRow> assignments, bool v7)
{
    // Built before the arguments are moved from below; after the moves the lists would no longer
    // hold the rows.
    m_cardInfos = buildCardInfos(users, assignments, profiles, v7, sessions);
    m_users = std::move(users);
    rebuildEntries();
    m_profiles = std::move(profiles);
    m_closedSessions.clear();
    m_sessions.clear();
    // buildCardInfos() took the sessions as one list; here they are split, since m_sessions holds
    // the open ones that noteClosedSessions() compares with later.
    for (RouterRow &row : sessions)
        (sessionIsOpen(row) ? m_sessions : m_closedSessions).append(std::move(row));
    m_assignments = std::move(assignments);
    m_selection.clear();
    m_loading = false;
    m_error.reset();
    Q_EMIT changed();
}

void UsersTabState::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT changed();
}

// ---- the live view ----

void UsersTabState::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    if (!visible) {
        m_live.suspend();
        ++m_generation;
        // The dropped load returns without clearing this flag itself. Left set, it would keep
        // copyLiveState() from taking rows after the tab is shown again.
        m_shownLoad = false;
        return;
    }
    m_live.resume();
    // The load waits for the next turn of the event loop and checks the visibility again, so a tab
    // shown and hidden within one turn loads nothing. A QCoro task starts at once and goes on
    // after its Task object is destroyed, so the local variable need not outlive the lambda.
    QTimer::singleShot(0, this, [this] {
        if (m_visible) [[maybe_unused]]
            auto loading = load(m_users.isEmpty());
    });
}

// Takes the live view's rows between loads and rebuilds the cards only where needed. Unlike a load
// it leaves the selection alone, so selected cards stay selected through live updates.
void UsersTabState::copyLiveState()
{
    // A shown load takes the live view's rows itself when it ends, its cards
    // judged off the window's thread: judging them here as well, on it, would
    // stop the window for the whole list (ten thousand cards) to no end.
    if (!m_visible || !m_live.view() || m_live.view()->initialLoading() || m_shownLoad)
        return;
    const RouterLiveDashboardController &live = *m_live.view();
    // Compares data pointers, not rows. QList shares its data and detaches before a write, and
    // since this object holds a reference, an equal pointer means unchanged rows. A new list with
    // equal content merely costs one more copy.
    const bool same = live.users().constData() == m_users.constData() &&
                      live.assignments().constData() == m_assignments.constData() &&
                      live.sessions().constData() == m_sessions.constData() && live.errorText() == m_error &&
                      !m_loading;
    if (same)
        return;
    const bool v7 = isV7();
    // Has to run before m_sessions is replaced below, since it compares the old open sessions with
    // the new ones. Before v7 the sessions play no part in the cards.
    const bool closed = v7 && noteClosedSessions(live.sessions());
    const bool cardsChanged = closed || live.users().constData() != m_users.constData() ||
                              live.assignments().constData() != m_assignments.constData();
    m_sessions = live.sessions();
    // knownSessions() reads m_sessions, so the new sessions are assigned first. When no card
    // changed, the entries still match the rows and are kept.
    if (cardsChanged)
        m_cardInfos = buildCardInfos(live.users(), live.assignments(), m_profiles, v7, knownSessions());
    m_users = live.users();
    if (cardsChanged)
        rebuildEntries();
    m_assignments = live.assignments();
    m_loading = false;
    m_error = live.errorText();
    Q_EMIT changed();
}

// Finds the sessions that were open at the last copy and are missing now: with *1, *2, *3 before
// and *1, *3 now, *2 is recorded. Returns whether any was added, which tells copyLiveState() to
// judge the cards again.
bool UsersTabState::noteClosedSessions(const QList<RouterRow> &open)
{
    if (open.constData() == m_sessions.constData())
        return false;
    QSet<QString> stillOpen;
    for (const RouterRow &row : open)
        stillOpen.insert(keyOf(row));
    const QString now = m_container.read(clockProvider)->now().toIso8601();
    bool closed = false;
    for (const RouterRow &row : std::as_const(m_sessions)) {
        if (stillOpen.contains(keyOf(row)))
            continue;
        // The row is the last one seen while the session was open, so it is marked closed here,
        // with the present time of the app's clock as its end.
        QVariantMap ended = row.toMap();
        ended.insert(QStringLiteral("active"), QStringLiteral("false"));
        ended.insert(QStringLiteral("ended"), now);
        m_closedSessions.append(RouterRow(ended));
        closed = true;
    }
    return closed;
}

// Each call takes a new generation, which makes any earlier load outdated. A successful fetch()
// has already written the rows and emitted, so what follows the wait deals with failures, and only
// with those of the newest load.
QCoro::Task<void> UsersTabState::load(bool showLoader)
{
    if (!m_visible)
        co_return;
    const int generation = ++m_generation;
    if (showLoader) {
        m_loading = true;
        m_shownLoad = true;
        m_error.reset();
        Q_EMIT changed();
    }
    const Attempt<void> loaded = co_await m_scope.attempt([this, generation] { return fetch(generation); });
    if (loaded || !m_visible || generation != m_generation)
        co_return;
    const QString text = loaded.failureText();
    if (showLoader) {
        m_error = text;
        m_loading = false;
        m_shownLoad = false;
        Q_EMIT changed();
    } else {
        // A silent load that took over from a shown one ends its loader too.
        if (std::exchange(m_shownLoad, false)) {
            m_loading = false;
            if (m_users.isEmpty())
                m_error = text;
            Q_EMIT changed();
        }
        Q_EMIT reloadFailed(QStringLiteral("تعذر تحديث القائمة: ") + text);
    }
}

// Reads everything into locals and writes the rows at the end in one go, so a failure or a newer
// load leaves the present list intact. Failures are thrown and reach load() as a failed Attempt.
QCoro::Task<void> UsersTabState::fetch(int generation)
{
    auto app = m_container.read(appControllerProvider);
    std::shared_ptr<RouterOsClient> client = app->client();
    const std::optional<ConnectionProfile> profile = app->profile();
    if (!client || !profile)
        throw noActiveConnection();
    if (!m_live.resume())
        throw StateError(QStringLiteral("لا يوجد راوتر نشط لبدء المراقبة الحية."));
    // These shared pointers, like the client's above, keep the objects alive across the waits,
    // even if the connection changes meanwhile.
    std::shared_ptr<RouterLiveDashboardController> live = m_live.sharedView();
    std::shared_ptr<UserManagerCatalog> catalog = m_container.read(userManagerCatalogProvider);
    const CatalogLoadResult catalogue = co_await m_scope.step([&] { return catalog->loadProfiles(*client, *profile); });
    co_await m_scope.step([&] { return live->refreshAll(); });
    if (catalogue.warning && m_visible)
        Q_EMIT notice(*catalogue.warning);
    const bool v7 = profile->generation() == RouterOsGeneration::v7;
    // A card used with a package that started when assigned shows its use
    // only by its closed sessions: the live view reads those of such cards.
    // When that read failed, the cards show what their open sessions say.
    QList<RouterRow> closedSessions;
    if (v7) {
        closedSessions = live->cardSessions();
        if (live->cardSessionsError() && m_visible)
            Q_EMIT notice(QStringLiteral("تعذر قراءة جلسات الكروت المستعملة، فالحالات من الجلسات المفتوحة فقط: ") +
                          *live->cardSessionsError());
    }
    QList<RouterRow> profiles = RouterRow::fromMaps(catalogue.profiles);
    // Thousands of cards, each judged by its assignments and sessions: off
    // the window's thread, on copies of the rows (which are only read).
    QHash<QString, CardInfo> infos = co_await m_scope.step([&]() -> QCoro::Task<QHash<QString, CardInfo>> {
        // The captures are values taken before the work starts. Copying the lists is cheap because
        // QList shares its data, and later updates of the live view do not reach the worker's
        // copies.
        co_return co_await QtConcurrent::run([users = live->users(), assignments = live->assignments(), profiles, v7,
                                              sessions = live->sessions() + closedSessions] {
            return buildCardInfos(users, assignments, profiles, v7, sessions);
        });
    });
    // The tab may have been hidden or another load started during the waits. From here on there is
    // no further wait, so the rows, cards and entries change together before anyone hears of it.
    if (!m_visible || generation != m_generation)
        co_return;
    m_users = live->users();
    m_profiles = std::move(profiles);
    m_sessions = live->sessions();
    m_closedSessions = std::move(closedSessions);
    m_assignments = live->assignments();
    m_cardInfos = std::move(infos);
    rebuildEntries();
    m_selection.clear();
    m_loading = false;
    m_shownLoad = false;
    m_error.reset();
    Q_EMIT changed();
}

} // namespace corvane
