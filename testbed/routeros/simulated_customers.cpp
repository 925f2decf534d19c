/*
 * Plays customers who buy cards, log in and go offline on a simulated router, writing the result
 * into the router's menu store. A timer calls step(), which replays what fell due since the
 * previous call, arrivals and session ends merged in time order, and then refreshes the sessions
 * still open. An arrival picks a card, reads its profile and limits once through takeCard(), and
 * login() fixes the session's end in advance. endSession() books the usage on the card, and
 * useUp() retires it when a limit is reached. The in-memory cards and sessions hold the running
 * totals, while the store is read again for changes made by others, such as closed sessions or
 * disabled users.
 */
#include "testbed/routeros/simulated_customers.h"

#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace corvane::testbed {

namespace {

using Row = RouterMenuStore::Row;

bool isTrue(const QString &value)
{
    return value == QLatin1String("true") || value == QLatin1String("yes");
}

// Matches the exact texts for an absent field, a zero counter and a zero duration.
bool zeroOrNone(const QString &value)
{
    return value.isEmpty() || value == QLatin1String("0") || value == QLatin1String("0s");
}

// v6: the user has been logged in with (uptime, bytes or a last log-in).
bool hasUse(const Row &user)
{
    const QString lastSeen = user.value(QStringLiteral("last-seen"));
    return !zeroOrNone(user.value(QStringLiteral("uptime-used"))) ||
           !zeroOrNone(user.value(QStringLiteral("download-used"))) ||
           !(lastSeen.isEmpty() || lastSeen == QLatin1String("never"));
}

} // namespace

// The seed fixes the sequence of random draws, so a repeatable run also needs the same clock
// readings and store contents. The clock may be empty, in which case now() uses the system time.
SimulatedCustomers::SimulatedCustomers(RouterMenuStore &store, Options options, Clock clock, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_options(options)
    , m_clock(std::move(clock))
    , m_random(options.seed)
{
    connect(&m_timer, &QTimer::timeout, this, &SimulatedCustomers::step);
}

// With a rate of zero or less the timer stays off and the store is left untouched.
void SimulatedCustomers::start()
{
    if (m_options.perMinute <= 0)
        return;
    // The first step runs at once, but on a fresh start it just schedules an arrival at least one
    // second ahead.
    step();
    m_timer.start(m_options.stepMs);
}

// Open sessions and the next arrival are kept, so a later start() replays the whole pause in its
// first step.
void SimulatedCustomers::stop()
{
    m_timer.stop();
}

QDateTime SimulatedCustomers::now() const
{
    // Routers print whole seconds: the simulation keeps to them.
    const QDateTime t = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
    return QDateTime::fromSecsSinceEpoch(t.toSecsSinceEpoch(), Qt::UTC);
}

QString SimulatedCustomers::root() const
{
    return m_store.isV6() ? QStringLiteral("/tool/user-manager") : QStringLiteral("/user-manager");
}

// For 5 March 2024, 14:07:09 UTC, v6 gets "mar/05/2024 14:07:09" and later versions "2024-03-05
// 14:07:09". The time must be valid, because an invalid date has month 0 and would index before
// the table.
QString SimulatedCustomers::timeText(const QDateTime &at) const
{
    const QDateTime utc = at.toUTC();
    if (!m_store.isV6())
        return utc.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    return QLatin1String(months[utc.date().month() - 1]) + utc.toString(QStringLiteral("/dd/yyyy HH:mm:ss"));
}

void SimulatedCustomers::scheduleNextArrival(const QDateTime &after)
{
    // Arrivals at random, on average perMinute a minute.
    const double mean = 60.0 / m_options.perMinute;
    // Exponential gap by inverting its distribution. At 6 a minute the mean is 10 s, and a draw of
    // 0.5 gives 0.693 * 10, cut to 6 s. The draw lies in [0, 1), so subtracting it from 1 keeps
    // zero out of the logarithm.
    const double gap = -std::log(1.0 - m_random.generateDouble()) * mean;
    // The minimum of one second makes the arrival time move forward on each call, which the loop
    // in step() needs in order to end.
    m_nextArrival = after.addSecs(std::max<qint64>(1, qint64(gap)));
}

// Brings the simulation from the previous step up to now, however long that was. A late timer
// therefore delays events but does not lose them.
void SimulatedCustomers::step()
{
    const QDateTime t = now();
    if (m_options.perMinute > 0 && !m_nextArrival)
        scheduleNextArrival(t);
    // Sessions the operator closed or whose card went ended by the last step:
    // an arrival due since then may log in with the same card again, and
    // must not start before the closed session ended.
    const QDateTime closedBy = m_lastStep.value_or(t);
    m_lastStep = t;
    // Runs backwards because endSession() removes the entry at i, which shifts just the entries
    // already visited.
    for (qsizetype i = m_sessions.size() - 1; i >= 0; --i) {
        const auto row = m_store.find(m_store.sessionMenu(), m_sessions[i].id);
        if (!row || !isTrue(row->value(QStringLiteral("active")))) {
            // The true closing moment is unknown, so the last step stands in for it. A session
            // planned until 12:10:00, last stepped at 12:03:00 and found closed at 12:03:05, ends
            // at 12:03:00. The bounds keep the end from passing the planned one or falling before
            // the start.
            m_sessions[i].end = std::min(m_sessions[i].end, std::max(closedBy, m_sessions[i].start));
            // An empty cause makes writeProgress() leave the row's terminate-cause as it is.
            m_sessions[i].endCause.clear();
            endSession(i);
        }
    }
    // Handles one event per turn, the earliest first. It terminates because a turn either removes
    // a session or moves the next arrival ahead, and new sessions last at least a second.
    for (;;) {
        qsizetype ending = -1;
        for (qsizetype i = 0; i < m_sessions.size(); ++i) {
            if (ending < 0 || m_sessions[i].end < m_sessions[ending].end)
                ending = i;
        }
        const bool endDue = ending >= 0 && m_sessions[ending].end <= t;
        const bool arrivalDue = m_nextArrival && *m_nextArrival <= t;
        // When both fall on the same second the session end goes first, so its card is free again
        // for the customer arriving then.
        if (arrivalDue && (!endDue || *m_nextArrival < m_sessions[ending].end)) {
            const QDateTime at = *m_nextArrival;
            // Expiry is brought up to the arrival's own time, not to t, so this customer cannot
            // pick a card whose validity has just run out.
            expireIdleCards(at);
            arrive(at);
            scheduleNextArrival(at);
        } else if (endDue) {
            endSession(ending);
        } else {
            break;
        }
    }
    expireIdleCards(t);
    for (const Session &session : std::as_const(m_sessions))
        writeProgress(session, t, false);
    // Emitted after the store has been brought up to date, so receivers see the finished step.
    Q_EMIT stepped();
}

void SimulatedCustomers::arrive(const QDateTime &at)
{
    std::optional<QString> user;
    // One customer in four tries a card that was used before. The others want an unused one, and
    // each group falls back on the other kind when its own has run out.
    if (m_random.bounded(4) == 0)
        user = pickCardAgain();
    if (!user)
        user = pickUnusedCard();
    if (!user)
        user = pickCardAgain();
    if (!user)
        return; // no card to sell or use: the customer goes away
    if (!m_cards.contains(*user)) {
        Card card;
        // A card without a profile is not remembered, so a later arrival may try it again once it
        // has one.
        if (!takeCard(*user, card))
            return;
        m_cards.insert(*user, card);
        m_known.append(*user);
        // Checked before login(), which sets started. Cards already in use before the simulation
        // took them are not counted as newly used.
        if (!card.started) {
            m_cardOrder.append(*user);
            ++m_tally.cardsUsed;
        }
    }
    // Passed by reference into the map, since login() changes the stored card and may even use it
    // up.
    login(m_cards[*user], at);
}

// Ended sessions count too: active is not looked at, so this means users with any session row, not
// those online now.
QSet<QString> SimulatedCustomers::usersLoggedIn() const
{
    QSet<QString> users;
    for (const Row &session : m_store.rows(m_store.sessionMenu()))
        users.insert(session.value(QStringLiteral("user")));
    return users;
}

// Later versions: a package that starts when assigned is "running" before anybody has logged in.
// The absence of a session row is what tells such a fresh card from one in use.
bool SimulatedCustomers::unusedRunning(const Row &assignment, const QSet<QString> &loggedIn) const
{
    return assignment.value(QStringLiteral("state")) == QLatin1String("running") &&
           !loggedIn.contains(assignment.value(QStringLiteral("user"))) &&
           m_store.profileStartsWhenAssigned(assignment.value(QStringLiteral("profile")));
}

std::optional<QString> SimulatedCustomers::pickUnusedCard()
{
    QStringList candidates;
    QSet<QString> seen;
    // Also records the user, so that a second assignment does not list the same card twice. It
    // must therefore run after the state check: a user whose first row is "used" and second
    // "waiting" is still found through the second.
    const auto usable = [&](const QString &user) {
        if (user.isEmpty() || m_cards.contains(user) || seen.contains(user))
            return false;
        seen.insert(user);
        const auto row = m_store.find(m_store.userMenu(), user);
        return row && !isTrue(row->value(QStringLiteral("disabled")));
    };
    if (m_store.isV6()) {
        for (const Row &row : m_store.rows(m_store.userMenu())) {
            const QString user = row.value(QStringLiteral("username"));
            // An empty actual-profile means there is nothing to log in with; useUp() empties it
            // for spent cards.
            if (row.value(QStringLiteral("actual-profile")).isEmpty() || hasUse(row) ||
                isTrue(row.value(QStringLiteral("disabled"))) || m_cards.contains(user))
                continue;
            candidates.append(user);
        }
    } else {
        const QSet<QString> loggedIn = usersLoggedIn();
        for (const Row &row : m_store.rows(QStringLiteral("/user-manager/user-profile"))) {
            if ((row.value(QStringLiteral("state")) == QLatin1String("waiting") || unusedRunning(row, loggedIn)) &&
                usable(row.value(QStringLiteral("user"))))
                candidates.append(row.value(QStringLiteral("user")));
        }
    }
    if (candidates.isEmpty())
        return std::nullopt;
    // Freshly printed cards are the ones being sold.
    const qsizetype newest = std::min<qsizetype>(10, candidates.size());
    // Two draws in three take one of the last ten candidates in row order. With 50 candidates that
    // is index 40 to 49; with 3 it is any of them.
    if (m_random.bounded(3) != 0)
        return candidates.at(candidates.size() - newest + qsizetype(m_random.bounded(quint32(newest))));
    return candidates.at(qsizetype(m_random.bounded(quint32(candidates.size()))));
}

// Finds a card for a returning customer: first among those this simulation has used, then among
// those in use before it began. Users with an active session are left out, so a card has one
// session at a time.
std::optional<QString> SimulatedCustomers::pickCardAgain()
{
    QSet<QString> busy;
    for (const Row &session : m_store.rows(m_store.sessionMenu())) {
        if (isTrue(session.value(QStringLiteral("active"))))
            busy.insert(session.value(QStringLiteral("user")));
    }
    // Marks the user as busy even when the answer is no, so a repeated call for the same user
    // returns false. Other conditions have to be tested before it.
    const auto usable = [&](const QString &user) {
        if (user.isEmpty() || busy.contains(user))
            return false;
        busy.insert(user); // once each
        const auto row = m_store.find(m_store.userMenu(), user);
        return row && !isTrue(row->value(QStringLiteral("disabled")));
    };
    QStringList candidates;
    // Cards this simulation used, while their limits last.
    for (const QString &user : std::as_const(m_known)) {
        const Card &card = m_cards[user];
        if (card.usedUp || !usable(user))
            continue;
        // The assignment may have been removed from the store since the card was taken, which
        // leaves nothing to run on.
        if (!m_store.isV6() && !m_store.find(QStringLiteral("/user-manager/user-profile"), card.assignmentId))
            continue;
        candidates.append(user);
    }
    // Cards that were in use before, whose profile still runs.
    if (m_store.isV6()) {
        for (const Row &row : m_store.rows(m_store.userMenu())) {
            const QString user = row.value(QStringLiteral("username"));
            // Cards in m_cards were judged in the loop above; letting them in here would bring
            // used-up ones back.
            if (!row.value(QStringLiteral("actual-profile")).isEmpty() && hasUse(row) && !m_cards.contains(user) &&
                usable(user))
                candidates.append(user);
        }
    } else {
        const QSet<QString> loggedIn = usersLoggedIn();
        for (const Row &row : m_store.rows(QStringLiteral("/user-manager/user-profile"))) {
            const QString user = row.value(QStringLiteral("user"));
            // The prefix covers both "running" and "running-active". Assignments that run without
            // a log-in so far are left to pickUnusedCard().
            if (row.value(QStringLiteral("state")).startsWith(QLatin1String("running")) &&
                !unusedRunning(row, loggedIn) && !m_cards.contains(user) && usable(user))
                candidates.append(user);
        }
    }
    if (candidates.isEmpty())
        return std::nullopt;
    return candidates.at(qsizetype(m_random.bounded(quint32(candidates.size()))));
}

// Fills the card from the store and returns false when no profile is found, including when the
// user's row is gone.
bool SimulatedCustomers::takeCard(const QString &user, Card &card)
{
    card.user = user;
    if (m_store.isV6()) {
        const Row row = m_store.find(m_store.userMenu(), user).value_or(Row());
        card.profile = row.value(QStringLiteral("actual-profile"));
        // A card in use before carries its counters on.
        card.started = hasUse(row);
        if (card.started) {
            card.uptimeUsed = RouterMenuStore::durationSeconds(row.value(QStringLiteral("uptime-used")));
            card.downloadUsed = row.value(QStringLiteral("download-used")).toLongLong();
            card.uploadUsed = row.value(QStringLiteral("upload-used")).toLongLong();
        }
    } else {
        // The first waiting assignment, else the running one.
        const QSet<QString> loggedIn = usersLoggedIn();
        for (const Row &row : m_store.rows(QStringLiteral("/user-manager/user-profile"))) {
            const QString state = row.value(QStringLiteral("state"));
            if (row.value(QStringLiteral("user")) != user ||
                !(state == QLatin1String("waiting") || state.startsWith(QLatin1String("running"))))
                continue;
            // A running assignment already noted gives way just to a waiting one. For the rows
            // "running" (in use) then "waiting", the card ends up with the waiting assignment.
            if (!card.assignmentId.isEmpty() && state != QLatin1String("waiting"))
                continue;
            card.profile = row.value(QStringLiteral("profile"));
            card.assignmentId = row.value(QStringLiteral(".id"));
            card.started = state != QLatin1String("waiting") && !unusedRunning(row, loggedIn);
            if (!card.started)
                break;
        }
    }
    if (card.profile.isEmpty())
        return false;
    // Limits are reached by name in two hops: profile to profile-limitation, then to limitation.
    // v6 keeps both menus one level deeper, under /profile.
    const QString links =
        m_store.isV6() ? root() + QStringLiteral("/profile/profile-limitation") : root() + "/profile-limitation";
    const QString limitations =
        m_store.isV6() ? root() + QStringLiteral("/profile/limitation") : root() + "/limitation";
    for (const Row &link : m_store.rows(links)) {
        if (link.value(QStringLiteral("profile")) != card.profile)
            continue;
        for (const Row &limit : m_store.rows(limitations)) {
            if (limit.value(QStringLiteral("name")) != link.value(QStringLiteral("limitation")))
                continue;
            const qint64 uptime = RouterMenuStore::durationSeconds(limit.value(QStringLiteral("uptime-limit")));
            const qint64 transfer = limit.value(QStringLiteral("transfer-limit")).toLongLong();
            // The tightest limit wins and 0 means none, so linked limits of 3 h and 1 h give 1 h.
            // Uptime and transfer are reduced separately and may come from different limitations.
            if (uptime > 0 && (card.uptimeLimit == 0 || uptime < card.uptimeLimit))
                card.uptimeLimit = uptime;
            if (transfer > 0 && (card.transferLimit == 0 || transfer < card.transferLimit))
                card.transferLimit = transfer;
        }
    }
    return true;
}

// Opens a session whose end is already decided: a random length, cut short by whichever of the
// card's limits runs out first.
void SimulatedCustomers::login(Card &card, const QDateTime &at)
{
    // Must be read before started is set, since validity and start times are fixed at the first
    // log-in and not moved by later ones.
    const bool first = !card.started;
    card.started = true;
    // A package that started when assigned runs from its start time.
    QDateTime startedAt = at;
    bool startedBefore = false;
    if (first && !m_store.isV6()) {
        if (const auto assignment = m_store.find(QStringLiteral("/user-manager/user-profile"), card.assignmentId)) {
            const QDateTime start = QDateTime::fromString(assignment->value(QStringLiteral("start-time")),
                                                          QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (start.isValid()) {
                // The parsed text carries no zone and would be taken as local time. Its clock
                // reading is relabelled as UTC, matching what timeText() writes.
                startedAt = QDateTime(start.date(), start.time(), QTimeZone::utc());
                startedBefore = true;
            }
        }
    }
    if (first) {
        for (const Row &profile : m_store.rows(root() + QStringLiteral("/profile"))) {
            if (profile.value(QStringLiteral("name")) != card.profile)
                continue;
            if (const qint64 validity = RouterMenuStore::durationSeconds(profile.value(QStringLiteral("validity")));
                validity > 0)
                card.validUntil = startedAt.addSecs(validity);
        }
    }
    Session session;
    session.user = card.user;
    session.start = at;
    // Amounts per second: 20000 to 399999 down, and an eighth of that plus up to 4999 up. They
    // stay constant for the session, so usage follows from elapsed time alone.
    session.downloadRate = 20000 + qint64(m_random.bounded(380000));
    session.uploadRate = session.downloadRate / 8 + qint64(m_random.bounded(5000));
    // 180 to 1499 seconds, unless one of the limits below is shorter. The limit that shortens it
    // last also sets the cause.
    qint64 length = 180 + qint64(m_random.bounded(1320));
    session.endCause = QStringLiteral("user-request");
    if (card.uptimeLimit > 0 && card.uptimeLimit - card.uptimeUsed < length) {
        length = card.uptimeLimit - card.uptimeUsed;
        session.endCause = QStringLiteral("session-timeout");
    }
    if (card.transferLimit > 0) {
        const qint64 left = card.transferLimit - card.downloadUsed - card.uploadUsed;
        // Rounded up so that the session really reaches the limit and endSession() sees it. With
        // 100000 a second in total, 1000001 left gives 11 s, not 10. Nothing left gives 0.
        const qint64 seconds =
            (left + session.downloadRate + session.uploadRate - 1) / (session.downloadRate + session.uploadRate);
        if (seconds < length) {
            length = seconds;
            session.endCause = QStringLiteral("nas-request");
        }
    }
    // Negative when the validity has already passed, which the check below turns into a used-up
    // card.
    if (card.validUntil.isValid() && at.secsTo(card.validUntil) < length) {
        length = at.secsTo(card.validUntil);
        session.endCause = QStringLiteral("session-timeout");
    }
    // Nothing is left on the card, so it is retired without a session row and this customer goes
    // away.
    if (length <= 0) {
        useUp(card);
        return;
    }
    session.end = at.addSecs(length);

    // Port 1003 gives 10.5.4.5. The last part stays between 2 and 251, and addresses repeat after
    // 62500 log-ins.
    const QString address = QStringLiteral("10.5.%1.%2").arg(m_nasPort / 250 % 250).arg(m_nasPort % 250 + 2);
    // The port's two low bytes and a random one: port 1003 is 0x03EB, giving AA:BB:CC:03:EB and
    // the random byte.
    const QString mac = QStringLiteral("AA:BB:CC:%1:%2:%3")
                            .arg(m_nasPort / 256 % 256, 2, 16, QLatin1Char('0'))
                            .arg(m_nasPort % 256, 2, 16, QLatin1Char('0'))
                            .arg(m_random.bounded(256), 2, 16, QLatin1Char('0'))
                            .toUpper();
    Row row{{QStringLiteral("user"), card.user},
            {QStringLiteral("calling-station-id"), mac},
            {QStringLiteral("uptime"), RouterMenuStore::durationText(0)},
            {QStringLiteral("download"), QStringLiteral("0")},
            {QStringLiteral("upload"), QStringLiteral("0")},
            {QStringLiteral("terminate-cause"), QString()},
            {QStringLiteral("active"), QStringLiteral("true")}};
    if (m_store.isV6()) {
        row.insert(QStringLiteral("customer"), m_store.customer());
        row.insert(QStringLiteral("user-ip"), address);
        row.insert(QStringLiteral("from-time"), timeText(at));
        row.insert(QStringLiteral("till-time"), QString());
        row.insert(QStringLiteral("nas-port"), QString::number(m_nasPort));
        // v6 shows the log-in on the user's own row as well; writeProgress() resets these fields
        // when the session ends.
        m_store.setRowFields(m_store.userMenu(), card.user,
                             {{QStringLiteral("last-seen"), timeText(at)},
                              {QStringLiteral("active-sessions"), QStringLiteral("1")},
                              {QStringLiteral("active"), QStringLiteral("true")}});
    } else {
        row.insert(QStringLiteral("user-address"), address);
        row.insert(QStringLiteral("nas-ip-address"), QStringLiteral("127.0.0.1"));
        row.insert(QStringLiteral("started"), timeText(at));
        row.insert(QStringLiteral("ended"), QString());
        Row assignment{{QStringLiteral("state"), QStringLiteral("running-active")}};
        // A package that started on assignment keeps the start and end times it already has.
        if (first && !startedBefore) {
            assignment.insert(QStringLiteral("start-time"), timeText(at));
            assignment.insert(QStringLiteral("end-time"),
                              card.validUntil.isValid() ? timeText(card.validUntil) : QString());
        }
        m_store.setRowFields(QStringLiteral("/user-manager/user-profile"), card.assignmentId, assignment);
    }
    // Advanced after the address, the MAC and the port field were built, so all three agree within
    // a session.
    ++m_nasPort;
    // The returned id ties the in-memory session to its row; step() uses it to notice when the row
    // is closed or removed.
    session.id = m_store.insertRow(m_store.sessionMenu(), row);
    m_sessions.append(session);
    ++m_tally.sessionsStarted;
}

// Recomputes the totals from the session's start and rates instead of adding to them, so it can
// run any number of times for the same moment. Time past the session's end is not counted.
void SimulatedCustomers::writeProgress(const Session &session, const QDateTime &at, bool ending)
{
    const qint64 uptime = std::max<qint64>(0, session.start.secsTo(std::min(at, session.end)));
    const qint64 download = uptime * session.downloadRate;
    const qint64 upload = uptime * session.uploadRate;
    Row fields{{QStringLiteral("uptime"), RouterMenuStore::durationText(uptime)},
               {QStringLiteral("download"), QString::number(download)},
               {QStringLiteral("upload"), QString::number(upload)}};
    if (ending) {
        fields.insert(QStringLiteral("active"), QStringLiteral("false"));
        fields.insert(m_store.isV6() ? QStringLiteral("till-time") : QStringLiteral("ended"), timeText(session.end));
        if (!session.endCause.isEmpty())
            fields.insert(QStringLiteral("terminate-cause"), session.endCause);
    }
    m_store.setRowFields(m_store.sessionMenu(), session.id, fields);
    if (!m_store.isV6())
        return;
    const Card &card = m_cards[session.user];
    // The card holds finished sessions and this one is added on top: 600 s on the card and 120 s
    // online show as 720 s. The card itself is not changed here.
    Row user{{QStringLiteral("uptime-used"), RouterMenuStore::durationText(card.uptimeUsed + uptime)},
             {QStringLiteral("download-used"), QString::number(card.downloadUsed + download)},
             {QStringLiteral("upload-used"), QString::number(card.uploadUsed + upload)},
             {QStringLiteral("last-seen"), timeText(std::min(at, session.end))}};
    if (ending) {
        user.insert(QStringLiteral("active-sessions"), QStringLiteral("0"));
        user.insert(QStringLiteral("active"), QStringLiteral("false"));
    }
    m_store.setRowFields(m_store.userMenu(), session.user, user);
}

// Closes the session at its own end time, which may lie before the current step. The index is
// invalid afterwards, as are those of the entries behind it.
void SimulatedCustomers::endSession(qsizetype index)
{
    const Session session = m_sessions.takeAt(index);
    // Has to come before the card's totals are raised, or v6 users would have this session counted
    // twice.
    writeProgress(session, session.end, true);
    Card &card = m_cards[session.user];
    const qint64 uptime = std::max<qint64>(0, session.start.secsTo(session.end));
    card.uptimeUsed += uptime;
    card.downloadUsed += uptime * session.downloadRate;
    card.uploadUsed += uptime * session.uploadRate;
    ++m_tally.sessionsEnded;
    // Tests the limits themselves and not the end cause, so a session closed early by the operator
    // retires the card as well if it had reached one.
    const bool limitReached = (card.uptimeLimit > 0 && card.uptimeUsed >= card.uptimeLimit) ||
                              (card.transferLimit > 0 && card.downloadUsed + card.uploadUsed >= card.transferLimit) ||
                              (card.validUntil.isValid() && session.end >= card.validUntil);
    if (limitReached)
        useUp(card);
    else if (!m_store.isV6())
        m_store.setRowFields(QStringLiteral("/user-manager/user-profile"), card.assignmentId,
                             {{QStringLiteral("state"), QStringLiteral("running")}});
}

// Retires cards whose validity ran out while nobody was online. Cards in a session are skipped:
// login() capped that session at validUntil, and endSession() retires them with the usage booked.
void SimulatedCustomers::expireIdleCards(const QDateTime &at)
{
    QSet<QString> busy;
    for (const Session &session : std::as_const(m_sessions))
        busy.insert(session.user);
    for (Card &card : m_cards) {
        if (!card.usedUp && card.validUntil.isValid() && card.validUntil <= at && !busy.contains(card.user))
            useUp(card);
    }
}

// Repeated calls do nothing, which keeps the tally at one per card. The store change also takes
// the card out of the pickers' reach: v6 loses its actual-profile, later versions get a state that
// is neither waiting nor running.
void SimulatedCustomers::useUp(Card &card)
{
    if (card.usedUp)
        return;
    card.usedUp = true;
    ++m_tally.cardsUsedUp;
    if (m_store.isV6())
        m_store.setRowFields(m_store.userMenu(), card.user, {{QStringLiteral("actual-profile"), QString()}});
    else
        m_store.setRowFields(QStringLiteral("/user-manager/user-profile"), card.assignmentId,
                             {{QStringLiteral("state"), QStringLiteral("used")}});
}

} // namespace corvane::testbed
