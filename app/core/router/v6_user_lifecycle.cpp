/*
 * Works out from the text fields of router rows whether a user's package is waiting, in use or
 * expired. On v6 the answer comes from one user row: its disabled flag, its profile and its traces
 * of usage. On v7 it combines the assignments' states, the packages' start rules from
 * packageStartsOf and the user's sessions, with classifyV7UserProfileLifecycle asking
 * assignmentInUse about each row. The state predicates expect text that has been through
 * normalizedAssignmentState. Nothing is fetched or stored here, so results depend only on the rows
 * passed in.
 */
#include "core/router/v6_user_lifecycle.h"

#include "core/routeros_time.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace corvane {

namespace {

QString textOf(const RouterRow &row, const char *key)
{
    // A missing field gives an empty text, so the callers treat absent and blank alike.
    return row.value(QLatin1String(key)).toString().trimmed();
}

bool truthy(const QString &text)
{
    const QString value = text.toLower();
    return value == QLatin1String("true") || value == QLatin1String("yes") || value == QLatin1String("1") ||
           value == QLatin1String("on");
}

bool meaningfulText(const QString &text)
{
    if (text.isEmpty())
        return false;
    // These words fill a field without saying anything, so they count as empty.
    const QString value = text.toLower();
    return value != QLatin1String("-") && value != QLatin1String("none") && value != QLatin1String("unknown") &&
           value != QLatin1String("never");
}

bool meaningfulLastSeen(const QString &text)
{
    return meaningfulText(text);
}

bool nonZeroDuration(const QString &text)
{
    // Catches other spellings of zero, such as "00:00" or "0.0". "00:00:10" does not match because
    // of its 1 and so counts as usage.
    static const QRegularExpression zeroForm(QStringLiteral("^[0:.\\s]+$"));
    const QString value = text.toLower();
    if (value.isEmpty() || value == QLatin1String("0") || value == QLatin1String("0s") ||
        value == QLatin1String("00:00:00") || value == QLatin1String("0:00:00"))
        return false;
    return !zeroForm.match(value).hasMatch();
}

bool positiveNumber(const QString &text)
{
    static const QRegularExpression numberForm(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    if (!numberForm.match(text).hasMatch())
        return false;
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok && number > 0;
}

bool hasUsageEvidence(const RouterRow &row)
{
    // One sign is enough. Counters are tried under both their "-used" and their short names.
    return nonZeroDuration(textOf(row, "uptime-used")) || nonZeroDuration(textOf(row, "uptime")) ||
           positiveNumber(textOf(row, "download-used")) || positiveNumber(textOf(row, "upload-used")) ||
           positiveNumber(textOf(row, "download")) || positiveNumber(textOf(row, "upload")) ||
           meaningfulLastSeen(textOf(row, "last-seen"));
}

} // namespace

V6UserLifecycle classifyV6UserLifecycle(const RouterRow &row)
{
    // Decided first: a disabled user is reported as such whatever its profile or usage.
    if (truthy(textOf(row, "disabled")))
        return V6UserLifecycle::disabled;
    const bool hasProfile = meaningfulText(textOf(row, "actual-profile")) || meaningfulText(textOf(row, "profile"));
    const bool usage = hasUsageEvidence(row);
    if (hasProfile)
        return usage ? V6UserLifecycle::active : V6UserLifecycle::waiting;
    // Usage without a profile means the user once had a package that is now gone, hence expired.
    // With neither, the user has not begun and is waiting.
    return usage ? V6UserLifecycle::expired : V6UserLifecycle::waiting;
}

QString normalizedAssignmentState(const QVariant &state)
{
    // Hyphens become spaces so that one spelling serves all checks: "Not-Yet-Running" turns into
    // "not yet running".
    return state.toString().toLower().replace(QLatin1Char('-'), QLatin1Char(' ')).trimmed();
}

namespace {

// Whether one of the state's words is `word`: "running active" is active,
// "inactive" is not.
bool hasStateWord(const QString &normalized, QLatin1StringView word)
{
    const auto words = QStringView(normalized).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return std::any_of(words.cbegin(), words.cend(), [word](QStringView w) { return w == word; });
}

} // namespace

bool assignmentStateIsActive(const QString &normalized)
{
    return hasStateWord(normalized, QLatin1StringView("active"));
}

bool assignmentStateIsWaiting(const QString &normalized)
{
    // "running" must be the whole state here, so "running active" is not waiting. A running
    // package counts as waiting only until use is shown, which is why
    // classifyV7UserProfileLifecycle asks assignmentInUse first.
    return normalized == QLatin1String("running") || normalized.contains(QLatin1String("waiting")) ||
           normalized.contains(QLatin1String("not yet running"));
}

bool assignmentStateIsExpired(const QString &normalized)
{
    // Compared as whole words, so "unused" is not taken for "used".
    return hasStateWord(normalized, QLatin1StringView("used")) ||
           hasStateWord(normalized, QLatin1StringView("expired"));
}

PackageStarts packageStartsOf(const QList<RouterRow> &profiles)
{
    PackageStarts starts;
    starts.reserve(profiles.size());
    for (const RouterRow &profile : profiles) {
        const QString name = textOf(profile, "name");
        if (name.isEmpty())
            continue;
        const QString when = textOf(profile, "starts-when").toLower();
        // An empty value is read the same as "assigned", and a value not recognised stays unknown.
        // If a name occurs twice, the later row wins.
        starts.insert(name, when == QLatin1String("first-auth")                   ? PackageStart::firstLogin
                            : when.isEmpty() || when == QLatin1String("assigned") ? PackageStart::assignment
                                                                                  : PackageStart::unknown);
    }
    return starts;
}

PackageStart packageStartOf(const RouterRow &assignment, const PackageStarts &starts, const QString &fallbackProfile)
{
    QString profile = textOf(assignment, "profile");
    if (profile.isEmpty())
        profile = fallbackProfile.trimmed();
    // A package missing from the map is unknown, so it can never pass for one that starts at first
    // login.
    return starts.value(profile, PackageStart::unknown);
}

bool assignmentPackageStarted(const RouterRow &assignment)
{
    const QString state = normalizedAssignmentState(assignment.value(QStringLiteral("state")));
    // Must precede the check for the word "running", since "not yet running" contains it too.
    if (assignmentStateIsExpired(state) || state.contains(QLatin1String("waiting")) ||
        state.contains(QLatin1String("not yet running")))
        return false;
    // A start time speaks only where the state says nothing else.
    return hasStateWord(state, QLatin1StringView("running")) ||
           (state.isEmpty() && meaningfulText(textOf(assignment, "start-time")));
}

bool assignmentStartedByLogin(const RouterRow &assignment, const PackageStarts &starts, const QString &fallbackProfile)
{
    // A package that starts at first login and has started proves that the user logged in, with no
    // session needed.
    return packageStartOf(assignment, starts, fallbackProfile) == PackageStart::firstLogin &&
           assignmentPackageStarted(assignment);
}

bool sessionIsOpen(const RouterRow &session)
{
    const QString value = textOf(session, "active").toLower();
    return value == QLatin1String("true") || value == QLatin1String("yes") || value == QLatin1String("1");
}

namespace {

std::optional<Timestamp> timeOf(const RouterRow &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString value = textOf(row, key);
        if (value.isEmpty())
            continue;
        // A value that does not parse is passed over and the next key is tried, so the order of
        // the keys is their order of preference.
        if (const auto time = parseRouterOsTime(value))
            return time->toUtc();
    }
    return std::nullopt;
}

} // namespace

// Finds the earliest start among closed sessions that ended at or after `since`. With `since` at
// 10:00, a session from 08:00 to 09:30 is dropped, while one from 09:50 to 10:20 counts and gives
// 09:50, so the result may lie before `since`. Gives nothing when no session qualifies.
std::optional<Timestamp> firstUseEndedSince(const QList<const RouterRow *> &sessions, Timestamp since,
                                            Timestamp fallback)
{
    std::optional<Timestamp> earliest;
    for (const RouterRow *row : sessions) {
        if (sessionIsOpen(*row))
            continue;
        const auto started = timeOf(*row, {"started", "start-time", "start", "timestamp"});
        // Without a readable end the start stands in for it, and without either the fallback does.
        const Timestamp ended = timeOf(*row, {"ended"}).value_or(started.value_or(fallback));
        if (ended < since)
            continue;
        const Timestamp time = started.value_or(ended);
        if (!earliest || time < *earliest)
            earliest = time;
    }
    return earliest;
}

bool assignmentInUse(const RouterRow &assignment, const PackageStarts &starts, const QList<const RouterRow *> &sessions)
{
    if (assignmentStateIsActive(normalizedAssignmentState(assignment.value(QStringLiteral("state")))) ||
        assignmentStartedByLogin(assignment, starts))
        return true;
    // Sessions can only show use of a package that has started; for a waiting or expired
    // assignment they prove nothing.
    if (sessions.isEmpty() || !assignmentPackageStarted(assignment))
        return false;
    const auto started = timeOf(assignment, {"start-time"});
    // The start is moved back by the allowance, so a session that ended slightly before it still
    // counts. Without a readable start the limit is the lowest possible time, and every closed
    // session counts.
    const Timestamp since = started ? started->addSeconds(-useClockAllowanceSeconds)
                                    : Timestamp::fromMicroseconds(std::numeric_limits<qint64>::min());
    // A closed session whose times do not read ended after the package started.
    return firstUseEndedSince(sessions, since, since).has_value();
}

bool assignmentUseShownBySessions(const RouterRow &assignment, const PackageStarts &starts)
{
    // True exactly where assignmentInUse would have to go on to the sessions. The two conditions
    // mirror each other and must be changed together.
    return !assignmentStateIsActive(normalizedAssignmentState(assignment.value(QStringLiteral("state")))) &&
           !assignmentStartedByLogin(assignment, starts) && assignmentPackageStarted(assignment);
}

QStringList usersUsedOnlyBySessions(const QList<RouterRow> &assignments, const PackageStarts &starts)
{
    QStringList users;
    for (const RouterRow &row : assignments) {
        const QString user = textOf(row, "user");
        if (!user.isEmpty() && assignmentUseShownBySessions(row, starts))
            users.append(user);
    }
    // std::unique removes only neighbouring repeats, so the sort has to come first: b, a, b
    // becomes a, b, b and then a, b.
    users.sort();
    users.erase(std::unique(users.begin(), users.end()), users.end());
    return users;
}

V7UserProfileLifecycle classifyV7UserProfileLifecycle(const QList<RouterRow> &rows, const PackageStarts &starts,
                                                      const QList<const RouterRow *> &sessions)
{
    // Connected now: in use, whatever its assignments say (none left after
    // the assignment was stopped, say).
    if (std::any_of(sessions.cbegin(), sessions.cend(), [](const RouterRow *row) { return sessionIsOpen(*row); }))
        return V7UserProfileLifecycle::active;
    bool waiting = false;
    bool expired = false;
    for (const RouterRow &row : rows) {
        const QString state = normalizedAssignmentState(row.value(QStringLiteral("state")));
        // One assignment in use settles the answer, whatever the remaining rows say.
        if (assignmentInUse(row, starts, sessions))
            return V7UserProfileLifecycle::active;
        if (assignmentStateIsWaiting(state))
            waiting = true;
        else if (assignmentStateIsExpired(state))
            expired = true;
    }
    // Expired needs at least one expired assignment and none waiting: "used" beside "waiting"
    // gives waiting. No rows at all, or only states not recognised, also give waiting.
    return expired && !waiting ? V7UserProfileLifecycle::expired : V7UserProfileLifecycle::waiting;
}

} // namespace corvane
