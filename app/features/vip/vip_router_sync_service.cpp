/*
 * Brings the stored VIP customers in line with the router's user manager and writes customer names
 * back as user comments. Timers, router watches and, on v6, store changes meet in scheduleSync,
 * whose debounce timer starts syncNow and with it one reconcile run. On v7 a run reads profiles,
 * assignments, active sessions and users, derives each router-managed customer afresh and stores
 * those that differ; on v6 it only writes comments. Runs suspend at every request, so they hold a
 * copy of the shared m_alive flag and test it, mostly with m_stopped, before going on.
 */
#include "features/vip/vip_router_sync_service.h"

#include "core/api/routeros_client.h"
#include "core/clock.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "core/signal_wait.h"
#include "features/vip/vip_controller.h"

#include <QDateTime>
#include <QRegularExpression>

namespace corvane {

namespace {

const QString kUserProfilePath = QStringLiteral("/user-manager/user-profile");
const QString kSessionPath = QStringLiteral("/user-manager/session");
const QString kProfilePath = QStringLiteral("/user-manager/profile");
const QString kUserPath = QStringLiteral("/user-manager/user");

// Used by both the list request and the watch of the assignments, so a key that reconcile starts
// to read from these rows belongs here.
const QStringList kUserProfileProperties{
    QStringLiteral(".id"),      QStringLiteral("user"),  QStringLiteral("profile"),    QStringLiteral("start-time"),
    QStringLiteral("end-time"), QStringLiteral("state"), QStringLiteral("starts-when")};
const QStringList kSessionProperties{QStringLiteral(".id"),        QStringLiteral("user"),
                                     QStringLiteral("user-name"),  QStringLiteral("started"),
                                     QStringLiteral("start-time"), QStringLiteral("last-accounting-packet"),
                                     QStringLiteral("active")};
const QStringList kProfileProperties{QStringLiteral(".id"), QStringLiteral("name"), QStringLiteral("starts-when"),
                                     QStringLiteral("validity"), QStringLiteral("price")};
// Asked for on v7 only; the v6 run lists users without naming properties.
const QStringList kUserProperties{QStringLiteral(".id"),       QStringLiteral("name"),
                                  QStringLiteral("username"),  QStringLiteral("actual-profile"),
                                  QStringLiteral("till-time"), QStringLiteral("end-time"),
                                  QStringLiteral("comment")};

// A missing, null or blank value becomes an empty string, so callers need a single isEmpty test
// for all three.
QString text(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    return value.toString().trimmed();
}

// The words of an assignment's state ("running-active" gives running, active).
// Whole words only: "inactive" is not active and "unused" not used.
QStringList stateWords(const RouterRow &row)
{
    return text(row.value(QStringLiteral("state")))
        .toLower()
        .replace(QLatin1Char('-'), QLatin1Char(' '))
        .split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Counts on from 1 January: 31 February 2024 is 1 January plus one month plus 30 days, which gives
// 2 March 2024. Returns none when Qt cannot form the date or time.
std::optional<Timestamp> localDateTime(int year, int month, int day, int hour, int minute, int second)
{
    // Parts beyond their range carry into the next unit.
    const QDate base = QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
    if (!base.isValid())
        return std::nullopt;
    const QDateTime dt = QDateTime(base, QTime(0, 0), Qt::LocalTime)
                             .addSecs(static_cast<qint64>(hour) * 3600 + static_cast<qint64>(minute) * 60 + second);
    if (!dt.isValid())
        return std::nullopt;
    return Timestamp::fromDateTime(dt).toLocal();
}

// Two missing times are equal. Two present ones must agree in their UTC flag as well as the
// instant, so a UTC and a local value of the same moment count as different.
bool sameTime(const std::optional<Timestamp> &a, const std::optional<Timestamp> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (*a == *b && a->isUtc() == b->isUtc());
}

// Shared by the session watch and the session request, so that both look at the same set of rows.
QVariantMap activeQuery()
{
    QVariantMap query;
    query.insert(QStringLiteral("active"), true);
    return query;
}

} // namespace

VipRouterSyncService::VipRouterSyncService(std::shared_ptr<RouterOsClient> client,
                                           std::shared_ptr<VipController> controller,
                                           std::shared_ptr<const Clock> clock, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_controller(std::move(controller))
    , m_clock(std::move(clock))
{
    Q_ASSERT(m_clock);
    // Starting a running single-shot timer restarts it, so a burst of events ends in one run,
    // debounceMs after the last of them.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounceMs);
    connect(&m_debounce, &QTimer::timeout, this, [this] { runDetached(syncNow()); });
    // The periodic tick takes the debounced way too and so merges with events that are already
    // pending.
    connect(&m_periodic, &QTimer::timeout, this, [this] { scheduleSync(); });
}

// A coroutine suspended in a request may resume after this object is gone. Its own copy of the
// flag outlives the object and tells it not to touch members.
VipRouterSyncService::~VipRouterSyncService()
{
    *m_alive = false;
    disconnect(m_storeConnection);
}

bool VipRouterSyncService::isV6() const
{
    return m_client->profile().generation() == RouterOsGeneration::v6;
}

// The first run finishes before any timer, watch or store connection is set up. A failed first run
// does not prevent them, because reconcileOnce keeps the failure to itself.
QCoro::Task<void> VipRouterSyncService::start()
{
    if (m_stopped)
        co_return;
    auto alive = m_alive;
    co_await syncNow();
    // The service may have been stopped or destroyed during the first run; opening watches then
    // would leave them behind a stop that has already passed.
    if (!*alive || m_stopped)
        co_return;
    if (isV6()) {
        // The v6 run writes customer names to the router, so a change in the store is itself a
        // reason to run. No watches are opened on this branch.
        m_storeConnection =
            connect(m_controller.get(), &VipController::changed, this, [this] { onControllerChanged(); });
        m_listening = true;
        m_periodic.start(v6PeriodMs);
        co_return;
    }
    // An event only asks for a full run; its content is not used. The watches are owned by
    // m_watches and end when stop clears it.
    const auto open = [this](const QString &path, const QStringList &properties, const QVariantMap &query) {
        std::unique_ptr<RouterWatch> watch = m_client->watch(path, watchIntervalMs, properties, query);
        connect(watch.get(), &RouterWatch::liveEvent, this, [this] { scheduleSync(); });
        // A failed watch also leads to a run, which reads the lists directly.
        connect(watch.get(), &RouterWatch::failed, this, [this] { scheduleSync(); });
        m_watches.push_back(std::move(watch));
    };
    open(kUserProfilePath, kUserProfileProperties, {});
    open(kSessionPath, kSessionProperties, activeQuery());
    open(kProfilePath, kProfileProperties, {});
    m_periodic.start(v7PeriodMs);
}

QCoro::Task<void> VipRouterSyncService::stop()
{
    // Set before anything is torn down: scheduleSync then refuses new work, and a run in progress
    // sees the flag at its next check. This call does not wait for that run.
    m_stopped = true;
    m_debounce.stop();
    m_periodic.stop();
    if (m_listening) {
        disconnect(m_storeConnection);
        m_listening = false;
    }
    m_watches.clear();
    co_return;
}

void VipRouterSyncService::scheduleSync()
{
    if (m_stopped)
        return;
    m_debounce.start();
}

// A run can write to the store itself, for instance the error marks of a failed one. Ignoring
// changes while it is in flight keeps a run from asking for its own successor.
void VipRouterSyncService::onControllerChanged()
{
    if (!m_stopped && !m_flight.running())
        scheduleSync();
}

QCoro::Task<void> VipRouterSyncService::syncNow()
{
    // Both start and the debounce timer come through here, so m_flight knows of their runs and
    // onControllerChanged can rely on its running state.
    return m_flight.run([this] { return reconcileOnce(); });
}

// Never passes a failure of reconcile on to the caller; it ends up as the sync error of the
// customers instead.
QCoro::Task<void> VipRouterSyncService::reconcileOnce()
{
    auto alive = m_alive;
    ++m_runCount;
    std::exception_ptr failure;
    try {
        co_await reconcile();
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the exception is kept and dealt
        // with after the block.
        failure = std::current_exception();
    }
    if (failure && *alive) {
        // If the marking fails as well, the run ends quietly and the customers keep their earlier
        // status.
        try {
            const QString text = failureMessage(failure);
            co_await markAutomaticCustomersFailed(text);
        } catch (...) {
        }
    }
}

// Marks just the customers whose expiry comes from the router. The loop works on copies and
// changes three fields, so the last known expiry and package stay in place beside the error.
QCoro::Task<void> VipRouterSyncService::markAutomaticCustomersFailed(QString failure)
{
    if (m_stopped)
        co_return;
    const Timestamp now = m_clock->now().toLocal();
    QList<VipCustomer> failed;
    for (VipCustomer customer : m_controller->customers()) {
        if (customer.expiryMode != VipExpiryMode::router)
            continue;
        customer.syncStatus = VipRouterSyncStatus::error;
        customer.syncError = failure;
        customer.lastRouterSyncAt = now;
        failed.append(std::move(customer));
    }
    if (!failed.isEmpty())
        co_await m_controller->upsertMany(std::move(failed));
}

// Reports the router id through userIdOut before the first suspension, so the caller has it even
// when no comment is written. The references and the pointer must outlive the task, which holds as
// long as callers await it at once.
QCoro::Task<void> VipRouterSyncService::writeComment(const VipCustomer &customer,
                                                     const QHash<QString, RouterRow> &usersByName, QString *userIdOut)
{
    const auto it = usersByName.constFind(customer.cardNumber);
    QString userId;
    if (it != usersByName.constEnd())
        userId = text(it->value(QStringLiteral(".id")));
    // The id stored by an earlier run stands in when the user is not listed or its row has no id.
    if (userId.isEmpty() && customer.routerUserId)
        userId = *customer.routerUserId;
    *userIdOut = userId;
    const QString wanted =
        customer.customerName.trimmed().isEmpty() ? customer.cardNumber : customer.customerName.trimmed();
    // A stored id alone is not enough to write: without the user's row the current comment is
    // unknown.
    if (it == usersByName.constEnd() || userId.isEmpty())
        co_return;
    // Skipping an equal comment saves one router write per customer on every run.
    if (text(it->value(QStringLiteral("comment"))) == wanted)
        co_return;
    try {
        QVariantMap fields;
        fields.insert(QStringLiteral("comment"), wanted);
        co_await m_client->update(kUserPath, userId, fields);
    } catch (...) {
        // A comment that could not be written is tried again next run.
    }
}

// Leaves the store untouched; the ids that writeComment reports are dropped here.
QCoro::Task<void> VipRouterSyncService::reconcileV6()
{
    auto alive = m_alive;
    const QList<RouterRow> users = co_await m_client->list(kUserPath);
    if (!*alive || m_stopped)
        co_return;
    QHash<QString, RouterRow> usersByName;
    for (const RouterRow &row : users) {
        // "username" counts only when "name" is blank. If two rows give the same name, the later
        // one replaces the earlier.
        QString name = text(row.value(QStringLiteral("name")));
        if (name.isEmpty())
            name = text(row.value(QStringLiteral("username")));
        if (!name.isEmpty())
            usersByName.insert(name, row);
    }
    // A list of its own, so the loop stays valid if the store changes while a comment is being
    // written.
    const QList<VipCustomer> customers = m_controller->customers();
    for (const VipCustomer &customer : customers) {
        QString userId;
        co_await writeComment(customer, usersByName, &userId);
        if (!*alive)
            co_return;
    }
}

QCoro::Task<void> VipRouterSyncService::reconcile()
{
    if (m_stopped)
        co_return;
    if (isV6()) {
        co_await reconcileV6();
        co_return;
    }
    // No alive check stands between the four requests below, so the coroutine works on its own
    // copies; the shared pointer keeps the client in existence until they are done.
    auto alive = m_alive;
    auto client = m_client;
    // One after another: a failure of any of them ends the run before the next is asked.
    const QList<RouterRow> profiles = co_await client->list(kProfilePath, {}, kProfileProperties);
    const QList<RouterRow> assignments = co_await client->list(kUserProfilePath, {}, kUserProfileProperties);
    const QVariantMap sessionQuery = activeQuery();
    const QList<RouterRow> sessions = co_await client->list(kSessionPath, sessionQuery, kSessionProperties);
    const QList<RouterRow> users = co_await client->list(kUserPath, {}, kUserProperties);
    if (!*alive || m_stopped)
        co_return;

    QHash<QString, RouterRow> profilesByName;
    for (const RouterRow &row : profiles) {
        const QString name = text(row.value(QStringLiteral("name")));
        if (!name.isEmpty())
            profilesByName.insert(name, row);
    }
    QHash<QString, RouterRow> usersByName;
    for (const RouterRow &row : users) {
        const QString name = text(row.value(QStringLiteral("name")));
        if (!name.isEmpty())
            usersByName.insert(name, row);
    }
    // A second pass after all names, so a row found by "username" replaces one filed under the
    // same key by "name".
    for (const RouterRow &row : users) {
        const QString name = text(row.value(QStringLiteral("username")));
        if (!name.isEmpty())
            usersByName.insert(name, row);
    }
    // Assignments and sessions by the user they name, in router order.
    QHash<QString, QList<const RouterRow *>> assignmentsByUser;
    // The maps hold pointers into the constant lists above, which live until the coroutine ends,
    // so the pointers survive the suspensions in the loop below.
    for (const RouterRow &row : assignments)
        assignmentsByUser[text(row.value(QStringLiteral("user")))].append(&row);
    QHash<QString, QList<const RouterRow *>> sessionsByUser;
    for (const RouterRow &row : sessions) {
        QString user = text(row.value(QStringLiteral("user")));
        if (user.isEmpty())
            user = text(row.value(QStringLiteral("user-name")));
        sessionsByUser[user].append(&row);
    }

    const Timestamp now = m_clock->now().toLocal();
    QList<VipCustomer> changed;
    const QList<VipCustomer> customers = m_controller->customers();
    for (const VipCustomer &customer : customers) {
        QString userId;
        // Comes before the manual check: customers with a manual expiry get their router comment
        // too, but nothing else from the run.
        co_await writeComment(customer, usersByName, &userId);
        if (!*alive || m_stopped)
            co_return;
        if (customer.expiryMode == VipExpiryMode::manual)
            continue;

        QList<const RouterRow *> rows = assignmentsByUser.value(customer.cardNumber);
        // With an id equal to the card number the second lookup would add the same rows twice.
        if (customer.routerUserId && *customer.routerUserId != customer.cardNumber) {
            // Rows naming the user by id, kept in router order with the others.
            const QList<const RouterRow *> byId = assignmentsByUser.value(*customer.routerUserId);
            if (!byId.isEmpty()) {
                rows += byId;
                // All pointers lead into the one assignments list, so sorting by address restores
                // the router's order, on which the choice of the first match below depends.
                std::sort(rows.begin(), rows.end());
            }
        }
        // The first matching row wins for each role. No row can fill both, as isWaitingAssignment
        // rejects the words active and running.
        const RouterRow *active = nullptr;
        const RouterRow *waiting = nullptr;
        for (const RouterRow *row : std::as_const(rows)) {
            const QStringList state = stateWords(*row);
            if (!active && (state.contains(QLatin1String("active")) || state.contains(QLatin1String("running"))))
                active = row;
            if (!waiting && isWaitingAssignment(*row))
                waiting = row;
        }
        const QString activeName = active ? text(active->value(QStringLiteral("profile"))) : QString();
        const auto activeProfileIt = profilesByName.constFind(activeName);
        const RouterRow *activeProfile =
            active && activeProfileIt != profilesByName.constEnd() ? &*activeProfileIt : nullptr;
        const QString waitingName = waiting ? text(waiting->value(QStringLiteral("profile"))) : QString();
        const auto waitingProfileIt = profilesByName.constFind(waitingName);
        const RouterRow *waitingProfile =
            waiting && !waitingName.isEmpty() && waitingProfileIt != profilesByName.constEnd() ? &*waitingProfileIt
                                                                                               : nullptr;

        // Starts from the stored customer, so a field that is not assigned below keeps its value.
        VipCustomer next = customer;
        // While an assignment waits, the stored package name stays, even if the active one has
        // another.
        if (!waiting && !activeName.isEmpty())
            next.profile = activeName;
        next.profilePrice = activeProfile ? text(activeProfile->value(QStringLiteral("price"))) : QString();
        next.routerUserId = userId.isEmpty() ? std::nullopt : std::optional<QString>(userId);
        // Without an active assignment the stored id is dropped; an active row that lacks an id
        // leaves it as it was.
        if (!active) {
            next.routerUserProfileId.reset();
        } else if (const QString id = text(active->value(QStringLiteral(".id"))); !id.isEmpty()) {
            next.routerUserProfileId = id;
        }
        // Cleared first, so an expiry from an earlier run does not outlast its assignment.
        next.routerExpiryAt.reset();
        if (active) {
            next.routerExpiryAt = parseRouterDate(active->value(QStringLiteral("end-time")));
            // Without a usable end time the expiry is the start plus the package's validity: "30d"
            // adds 30 × 86400 = 2592000 seconds. If either part is missing there is no expiry.
            if (!next.routerExpiryAt && activeProfile) {
                const std::optional<Timestamp> start = parseRouterDate(active->value(QStringLiteral("start-time")));
                const std::optional<qint64> validity =
                    parseValiditySeconds(text(activeProfile->value(QStringLiteral("validity"))));
                if (start && validity)
                    next.routerExpiryAt = start->addSeconds(*validity);
            }
        }
        QString startsWhen = active ? text(active->value(QStringLiteral("starts-when"))) : QString();
        // The assignment's own value goes before that of its package; if both are blank the stored
        // one is kept.
        if (startsWhen.isEmpty() && activeProfile)
            startsWhen = text(activeProfile->value(QStringLiteral("starts-when")));
        if (const QString normalized = normalizeStartsWhen(startsWhen); !normalized.isEmpty())
            next.profileStartsWhen = normalized;
        if (activeProfile) {
            if (const QString validity = text(activeProfile->value(QStringLiteral("validity"))); !validity.isEmpty())
                next.profileValidity = validity;
        }
        // Looks for the earliest start among the sessions filed under the card number or the
        // stored router id.
        std::optional<Timestamp> firstAuth;
        QStringList sessionKeys;
        sessionKeys << customer.cardNumber << customer.routerUserId.value_or(QString());
        for (const QString &key : std::as_const(sessionKeys)) {
            // Sessions that name no user are filed under the empty key and must not be credited to
            // a customer without an id.
            if (key.isEmpty())
                continue;
            for (const RouterRow *session : sessionsByUser.value(key)) {
                std::optional<Timestamp> at = parseRouterDate(session->value(QStringLiteral("started")));
                if (!at)
                    at = parseRouterDate(session->value(QStringLiteral("start-time")));
                if (!at)
                    at = parseRouterDate(session->value(QStringLiteral("last-accounting-packet")));
                if (at && (!firstAuth || *at < *firstAuth))
                    firstAuth = at;
            }
            // Both keys are the same here, so a second round would only repeat the first.
            if (customer.routerUserId && *customer.routerUserId == customer.cardNumber)
                break;
        }
        // With no session time the start of the active assignment serves; failing that too, the
        // stored time stays.
        if (!firstAuth && active)
            firstAuth = parseRouterDate(active->value(QStringLiteral("start-time")));
        if (firstAuth)
            next.firstAuthenticationAt = firstAuth;
        // The waiting fields mirror the active ones, but name, start rule and validity are cleared
        // when the router gives none.
        next.routerWaitingProfile = waitingName.isEmpty() ? std::nullopt : std::optional<QString>(waitingName);
        if (!waiting) {
            next.routerWaitingUserProfileId.reset();
        } else if (const QString id = text(waiting->value(QStringLiteral(".id"))); !id.isEmpty()) {
            next.routerWaitingUserProfileId = id;
        }
        QString waitingStarts = waiting ? text(waiting->value(QStringLiteral("starts-when"))) : QString();
        if (waitingStarts.isEmpty() && waitingProfile)
            waitingStarts = text(waitingProfile->value(QStringLiteral("starts-when")));
        const QString normalizedWaiting = normalizeStartsWhen(waitingStarts);
        next.routerWaitingStartsWhen =
            normalizedWaiting.isEmpty() ? std::nullopt : std::optional<QString>(normalizedWaiting);
        const QString waitingValidity =
            waitingProfile ? text(waitingProfile->value(QStringLiteral("validity"))) : QString();
        next.routerWaitingValidity = waitingValidity.isEmpty() ? std::nullopt : std::optional<QString>(waitingValidity);
        // An active assignment with a known expiry counts as synced even if another waits behind
        // it. Only a waiting one without any known expiry gives waitingFirstLogin.
        next.syncStatus =
            !waiting || next.routerExpiryAt ? VipRouterSyncStatus::synced : VipRouterSyncStatus::waitingFirstLogin;
        next.syncError.reset();
        next.lastRouterSyncAt = now;
        // A customer that matches the store is not written, so its lastRouterSyncAt stays at the
        // last run that changed something.
        if (hasMeaningfulChange(customer, next))
            changed.append(std::move(next));
    }
    if (!changed.isEmpty())
        co_await m_controller->upsertMany(std::move(changed));
}

// The four words of a started or finished assignment outweigh the rest: a state "used-waiting" is
// not waiting.
bool VipRouterSyncService::isWaitingAssignment(const RouterRow &row)
{
    const QStringList state = stateWords(row);
    for (const char *word : {"active", "running", "used", "expired"}) {
        if (state.contains(QLatin1String(word)))
            return false;
    }
    if (state.contains(QLatin1String("waiting")) || state.contains(QLatin1String("pending")))
        return true;
    // Without a telling state, an assignment waits if it begins at the first login and has no
    // start time yet, for example starts-when "logon" with a blank start-time.
    return normalizeStartsWhen(text(row.value(QStringLiteral("starts-when")))) == QLatin1String("first-auth") &&
           !parseRouterDate(row.value(QStringLiteral("start-time")));
}

// Folds the synonyms into two values that can be compared. Any other word comes back trimmed and
// in lower case, and blank stays blank.
QString VipRouterSyncService::normalizeStartsWhen(const QString &value)
{
    const QString t = value.trimmed().toLower();
    if (t == QLatin1String("first-auth") || t == QLatin1String("logon") || t == QLatin1String("first-login"))
        return QStringLiteral("first-auth");
    if (t == QLatin1String("assigned") || t == QLatin1String("now"))
        return QStringLiteral("assigned");
    return t;
}

// Accepts three forms: year first with hyphens, month/day/year in digits, and the same with an
// English month abbreviation. Blank, "never" and anything else give none.
std::optional<Timestamp> VipRouterSyncService::parseRouterDate(const QVariant &value)
{
    const QString t = text(value);
    if (t.isEmpty() || t.compare(QLatin1String("never"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    QString iso = t;
    // "2024-05-01 10:00:00" becomes "2024-05-01T10:00:00" for the parser. The patterns further
    // down match the unchanged text, since they expect the blank.
    if (const qsizetype blank = iso.indexOf(QLatin1Char(' ')); blank >= 0)
        iso[blank] = QLatin1Char('T');
    // The length test comes first, so that index 4 exists.
    if (iso.size() >= 10 && iso[4] == QLatin1Char('-')) {
        if (const std::optional<Timestamp> parsed = Timestamp::parse(iso))
            return parsed;
    }
    // The month comes first: "05/01/2024" is 1 May. The time is optional, and its missing captures
    // convert to 0, which means midnight.
    static const QRegularExpression numeric(
        QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})(?:\\s+(\\d{1,2}):(\\d{2}):(\\d{2}))?$"));
    static const QRegularExpression named(
        QStringLiteral("^([A-Za-z]{3})/(\\d{1,2})/(\\d{4})(?:\\s+(\\d{1,2}):(\\d{2}):(\\d{2}))?$"));
    static const QStringList months{QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"),
                                    QStringLiteral("apr"), QStringLiteral("may"), QStringLiteral("jun"),
                                    QStringLiteral("jul"), QStringLiteral("aug"), QStringLiteral("sep"),
                                    QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    int month = 0;
    QRegularExpressionMatch m = numeric.match(t);
    if (m.hasMatch()) {
        month = m.captured(1).toInt();
    } else {
        m = named.match(t);
        if (!m.hasMatch())
            return std::nullopt;
        // "may" has index 4 and gives 5. An unknown abbreviation has index -1, gives 0 and is
        // rejected.
        month = static_cast<int>(months.indexOf(m.captured(1).toLower())) + 1;
        if (month == 0)
            return std::nullopt;
    }
    return localDateTime(m.captured(3).toInt(), month, m.captured(2).toInt(), m.captured(4).toInt(),
                         m.captured(5).toInt(), m.captured(6).toInt());
}

// Takes exactly one number with one unit: "2w" gives 2 × 604800 = 1209600, while "1d12h" does not
// match and gives none.
std::optional<qint64> VipRouterSyncService::parseValiditySeconds(const QString &value)
{
    static const QRegularExpression form(QStringLiteral("^(\\d+)\\s*([A-Za-z]+)$"));
    const QRegularExpressionMatch m = form.match(value.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 count = m.captured(1).toLongLong(&ok);
    // The conversion fails for a number too large for 64 bits; zero is refused as well.
    if (!ok || count < 1)
        return std::nullopt;
    const QString unit = m.captured(2).toLower();
    // "m" is minutes and "mo" months; a month counts as 30 days, 2592000 seconds.
    static const QList<std::pair<QStringList, qint64>> units{
        {{QStringLiteral("s"), QStringLiteral("sec"), QStringLiteral("secs"), QStringLiteral("second"),
          QStringLiteral("seconds")},
         1},
        {{QStringLiteral("m"), QStringLiteral("min"), QStringLiteral("mins"), QStringLiteral("minute"),
          QStringLiteral("minutes")},
         60},
        {{QStringLiteral("h"), QStringLiteral("hr"), QStringLiteral("hrs"), QStringLiteral("hour"),
          QStringLiteral("hours")},
         3600},
        {{QStringLiteral("d"), QStringLiteral("day"), QStringLiteral("days")}, 86400},
        {{QStringLiteral("w"), QStringLiteral("week"), QStringLiteral("weeks")}, 604800},
        {{QStringLiteral("mo"), QStringLiteral("month"), QStringLiteral("months")}, 2592000},
    };
    for (const auto &[names, seconds] : units) {
        if (names.contains(unit))
            return count * seconds;
    }
    return std::nullopt;
}

// Decides what reconcile stores. A field newly filled in there must be compared here too, or a
// change in it alone is lost. lastRouterSyncAt is left out because it differs on every run and
// would make each customer look changed.
bool VipRouterSyncService::hasMeaningfulChange(const VipCustomer &a, const VipCustomer &b)
{
    return a.profile != b.profile || a.routerUserId != b.routerUserId ||
           !sameTime(a.routerExpiryAt, b.routerExpiryAt) || a.routerUserProfileId != b.routerUserProfileId ||
           a.routerWaitingProfile != b.routerWaitingProfile ||
           a.routerWaitingUserProfileId != b.routerWaitingUserProfileId ||
           a.routerWaitingStartsWhen != b.routerWaitingStartsWhen ||
           a.routerWaitingValidity != b.routerWaitingValidity || a.profileStartsWhen != b.profileStartsWhen ||
           a.profileValidity != b.profileValidity || a.profilePrice != b.profilePrice ||
           !sameTime(a.firstAuthenticationAt, b.firstAuthenticationAt) || a.syncStatus != b.syncStatus ||
           a.syncError != b.syncError;
}

} // namespace corvane
