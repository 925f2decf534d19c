/*
 * Turns router rows into the figures of the dashboard: card state counts, profile ranking, counter
 * sums, recent sessions and percentages. The functions hold no state between calls and read each
 * field through small helpers that separate an absent value from an empty one. State counts take
 * one of two paths. With `v6` each user row is classified alone; otherwise the rows are first
 * reduced to a CardStateBasis, and the open sessions are then laid over it. A caller can keep that
 * basis and repeat just the second step when sessions change.
 */
#include "features/dashboard/dashboard_figures.h"

#include "core/router/v6_user_lifecycle.h"
#include "core/presentation/byte_size_text.h"

#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace corvane::dashboard_figures {

namespace {

// A key that holds a null QVariant counts as absent, just like a missing key. An empty text is
// present, so callers that want to skip it must test for it themselves.
bool present(const RouterRow &row, const QString &key)
{
    const QVariant value = row.value(key);
    return value.isValid() && !value.isNull();
}

QString textOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

// The text, or none.
std::optional<QString> textOrNone(const RouterRow &row, const QString &key)
{
    if (!present(row, key))
        return std::nullopt;
    return textOf(row.value(key));
}

// Integer types are taken directly and other types go through their text, so the text "1500" gives
// 1500, while "1.5" and "12k" give none rather than a part of the number.
std::optional<qint64> wholeNumber(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return value.toLongLong();
    default: break;
    }
    bool ok = false;
    const qint64 n = textOf(value).toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

} // namespace

// An absent value means no. Nothing is trimmed, so "YES" and the number 1 pass, while " yes" and 2
// do not.
bool yes(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    const QString text = textOf(value).toLower();
    return text == QLatin1String("true") || text == QLatin1String("yes") || text == QLatin1String("1");
}

// The fallback replaces an absent value only; a field holding an empty text returns that empty
// text.
QString textOr(const RouterRow &row, const QString &key, const QString &fallback)
{
    return textOrNone(row, key).value_or(fallback);
}

std::array<int, 4> statusCounts(const QList<RouterRow> &users, const QList<RouterRow> &assignments,
                                const QList<RouterRow> &sessions, bool v6, const QList<RouterRow> &profiles,
                                const QList<RouterRow> &cardSessions)
{
    std::array<int, 4> counts{0, 0, 0, 0};
    // The enum value is the array index, so the order of DashboardCardState fixes which count a
    // caller finds at which place, and a fifth state would need larger arrays here and in
    // CardStateBasis.
    const auto add = [&](DashboardCardState state) { ++counts[std::size_t(state)]; };
    if (v6) {
        for (const RouterRow &row : users) {
            switch (classifyV6UserLifecycle(row)) {
            case V6UserLifecycle::active: add(DashboardCardState::active); break;
            case V6UserLifecycle::waiting: add(DashboardCardState::waiting); break;
            case V6UserLifecycle::expired: add(DashboardCardState::expired); break;
            case V6UserLifecycle::disabled: add(DashboardCardState::disabled); break;
            }
        }
        return counts;
    }
    // Assignments, profiles and both session lists matter on this path only; the v6 branch above
    // never reads them.
    return statusCounts(cardStateBasis(users, assignments, profiles, cardSessions), sessions);
}

// Groups assignments and closed sessions by user name first, so that each user is judged by hash
// lookups instead of a scan of both lists. Rows without a user name join no group.
CardStateBasis cardStateBasis(const QList<RouterRow> &users, const QList<RouterRow> &assignments,
                              const QList<RouterRow> &profiles, const QList<RouterRow> &cardSessions)
{
    CardStateBasis basis;
    QHash<QString, QList<RouterRow>> groups;
    groups.reserve(assignments.size());
    for (const RouterRow &row : assignments) {
        const QString user = textOr(row, QStringLiteral("user"), QString());
        if (!user.isEmpty())
            groups[user].append(row);
    }
    // Holds pointers into `cardSessions`, which are good for this call because the list is const
    // here and the hash does not leave the function.
    QHash<QString, QList<const RouterRow *>> closedByUser;
    for (const RouterRow &row : cardSessions) {
        const QString user = textOr(row, QStringLiteral("user"), QString());
        if (!user.isEmpty() && !sessionIsOpen(row))
            closedByUser[user].append(&row);
    }
    const PackageStarts starts = packageStartsOf(profiles);
    // Empty lists for users without a group. Being const lvalues of the same type as the found
    // lists, they let the conditionals below pass a reference without copying a list.
    static const QList<RouterRow> none;
    static const QList<const RouterRow *> noSessions;
    for (const RouterRow &row : users) {
        QString name = textOr(row, QStringLiteral("name"), QString());
        // `username` is read only when `name` is absent; a name that is present but empty stays
        // empty.
        if (!present(row, QStringLiteral("name")))
            name = textOr(row, QStringLiteral("username"), QString());
        // The disabled flag is tested before the lifecycle, so a disabled user counts as disabled
        // whatever the assignments or sessions say.
        if (yes(row.value(QStringLiteral("disabled")))) {
            ++basis.decided[std::size_t(DashboardCardState::disabled)];
            continue;
        }
        const auto group = groups.constFind(name);
        const auto closed = closedByUser.constFind(name);
        switch (classifyV7UserProfileLifecycle(group == groups.constEnd() ? none : *group, starts,
                                               closed == closedByUser.constEnd() ? noSessions : *closed)) {
        // Active is final, since an open session could only make the user active again. Waiting
        // and expired stay open to change and are therefore kept by name.
        case V7UserProfileLifecycle::active: ++basis.decided[std::size_t(DashboardCardState::active)]; break;
        case V7UserProfileLifecycle::waiting: basis.undecided.append({name, DashboardCardState::waiting}); break;
        case V7UserProfileLifecycle::expired: basis.undecided.append({name, DashboardCardState::expired}); break;
        }
    }
    return basis;
}

// Adds each undecided user exactly once, so the total stays the same whatever the sessions are.
// With decided {3, 0, 0, 1}, A waiting, B expired and an open session of B, the result is {4, 1,
// 0, 1}: six users before and after.
std::array<int, 4> statusCounts(const CardStateBasis &basis, const QList<RouterRow> &sessions)
{
    std::array<int, 4> counts = basis.decided;
    if (basis.undecided.isEmpty())
        return counts;
    QSet<QString> activeSessionUsers;
    for (const RouterRow &row : sessions) {
        if (sessionIsOpen(row))
            activeSessionUsers.insert(textOr(row, QStringLiteral("user"), QString()));
    }
    for (const auto &[name, state] : basis.undecided)
        ++counts[std::size_t(activeSessionUsers.contains(name) ? DashboardCardState::active : state)];
    return counts;
}

QList<QPair<QString, int>> profileDistribution(const QList<RouterRow> &assignments, const QList<RouterRow> &users)
{
    QList<QPair<QString, int>> entries;
    // The linear search keeps the names in the order they were first met, which the stable sort
    // below relies on for ties.
    const auto count = [&entries](const QString &name) {
        for (auto &entry : entries) {
            if (entry.first == name) {
                ++entry.second;
                return;
            }
        }
        entries.append({name, 1});
    };
    for (const RouterRow &row : assignments) {
        const QString state = normalizedAssignmentState(row.value(QStringLiteral("state")));
        if (state != QLatin1String("running active") && state != QLatin1String("running"))
            continue;
        // A running assignment without a profile is counted under a label of its own, whereas the
        // users' fallback below skips rows without one.
        count(textOrNone(row, QStringLiteral("profile")).value_or(QStringLiteral("بدون باقة")));
    }
    // The users' profiles step in only when no assignment is running; the two sources are never
    // mixed in one ranking.
    if (entries.isEmpty()) {
        for (const RouterRow &row : users) {
            std::optional<QString> profile = textOrNone(row, QStringLiteral("profile"));
            if (!profile)
                profile = textOrNone(row, QStringLiteral("actual-profile"));
            if (profile && !profile->isEmpty())
                count(*profile);
        }
    }
    // Equal counts keep their first-met order, so A 2, B 3, C 2 becomes B, A, C and does not
    // change places between calls on the same rows.
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    return entries.mid(0, 5);
}

// A missing or unreadable counter adds zero, so one bad row does not spoil the sum.
qint64 sumCounter(const QList<RouterRow> &rows, const QString &key)
{
    qint64 sum = 0;
    for (const RouterRow &row : rows)
        sum += wholeNumber(row.value(key)).value_or(0);
    return sum;
}

// Goes by the row's `active` field, so a row without that field is not counted.
int activeRows(const QList<RouterRow> &sessions)
{
    return int(std::count_if(sessions.begin(), sessions.end(),
                             [](const RouterRow &row) { return yes(row.value(QStringLiteral("active"))); }));
}

QList<DashboardRecentSession> recentSessions(const QList<RouterRow> &sessions)
{
    // One pass keeping the five greatest texts; a row equal to one kept goes after it.
    constexpr qsizetype kept = 5;
    struct Pick
    {
        QString started;
        const RouterRow *row;
    };
    // Sorted from greatest to least. The one extra place lets a sixth row be inserted before the
    // last is dropped, without leaving the inline storage.
    QVarLengthArray<Pick, kept + 1> best;
    const QString startedKey = QStringLiteral("started");
    for (const RouterRow &row : sessions) {
        QString started = textOr(row, startedKey, QString());
        // Once five are kept, a row must be strictly greater than the last to enter; a tie with it
        // leaves the earlier row in place.
        if (best.size() == kept && !(started > best.last().started))
            continue;
        qsizetype at = best.size();
        // Walks up from the end and stops at an equal text. With 5, 4, 3, 2, 1 kept, another 3
        // lands after the first 3 and the 1 falls out. The comparison is of texts, so "9" ranks
        // above "10".
        while (at > 0 && started > best[at - 1].started)
            --at;
        best.insert(at, Pick{std::move(started), &row});
        if (best.size() > kept)
            best.removeLast();
    }
    QList<DashboardRecentSession> out;
    out.reserve(best.size());
    for (const Pick &pick : best) {
        const RouterRow &row = *pick.row;
        // A row without a start was ranked by an empty text, behind any real one, and gets its
        // dash only here.
        out.append({textOr(row, QStringLiteral("user"), QStringLiteral("-")),
                    textOr(row, startedKey, QStringLiteral("-")), routerByteText(row.value(QStringLiteral("download"))),
                    yes(row.value(QStringLiteral("active")))});
    }
    return out;
}

// The divisor is at least 1, so 0 of 0 gives 0 instead of a division by zero. 1 of 8 is 12.5 and
// becomes 13. Each share is rounded alone, so three shares of 1 in 3 give 33 each and add up to
// 99.
int percent(int count, int total)
{
    return int(std::floor(double(count) / double(std::max(total, 1)) * 100.0 + 0.5));
}

} // namespace corvane::dashboard_figures
