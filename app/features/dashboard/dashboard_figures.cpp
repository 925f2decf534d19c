#include "features/dashboard/dashboard_figures.h"

#include "core/router/v6_user_lifecycle.h"
#include "core/presentation/byte_size_text.h"

#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace corvane::dashboard_figures {

namespace {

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

bool yes(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    const QString text = textOf(value).toLower();
    return text == QLatin1String("true") || text == QLatin1String("yes") || text == QLatin1String("1");
}

QString textOr(const RouterRow &row, const QString &key, const QString &fallback)
{
    return textOrNone(row, key).value_or(fallback);
}

std::array<int, 4> statusCounts(const QList<RouterRow> &users, const QList<RouterRow> &assignments,
                                const QList<RouterRow> &sessions, bool v6)
{
    std::array<int, 4> counts{0, 0, 0, 0};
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
    return statusCounts(cardStateBasis(users, assignments), sessions);
}

CardStateBasis cardStateBasis(const QList<RouterRow> &users, const QList<RouterRow> &assignments)
{
    CardStateBasis basis;
    const auto add = [&](DashboardCardState state) { ++basis.decided[std::size_t(state)]; };
    // What each user's assignments say, strongest first: 3 running active, 2 running, 1 used.
    QHash<QString, int> strongest;
    strongest.reserve(assignments.size());
    for (const RouterRow &row : assignments) {
        const QString user = textOr(row, QStringLiteral("user"), QString());
        if (user.isEmpty())
            continue;
        const QString state = normalizedAssignmentState(row.value(QStringLiteral("state")));
        const int rank = state == QLatin1String("running active") ? 3
                         : state == QLatin1String("running")      ? 2
                         : state == QLatin1String("used")         ? 1
                                                                  : 0;
        int &best = strongest[user];
        best = std::max(best, rank);
    }
    for (const RouterRow &row : users) {
        QString name = textOr(row, QStringLiteral("name"), QString());
        if (!present(row, QStringLiteral("name")))
            name = textOr(row, QStringLiteral("username"), QString());
        if (yes(row.value(QStringLiteral("disabled")))) {
            add(DashboardCardState::disabled);
            continue;
        }
        switch (strongest.value(name)) {
        case 3: add(DashboardCardState::active); break;
        case 2: add(DashboardCardState::waiting); break;
        case 1: add(DashboardCardState::expired); break;
        default: basis.undecided.append(name); break;
        }
    }
    return basis;
}

std::array<int, 4> statusCounts(const CardStateBasis &basis, const QList<RouterRow> &sessions)
{
    std::array<int, 4> counts = basis.decided;
    if (basis.undecided.isEmpty())
        return counts;
    QSet<QString> activeSessionUsers;
    for (const RouterRow &row : sessions) {
        if (yes(row.value(QStringLiteral("active"))))
            activeSessionUsers.insert(textOr(row, QStringLiteral("user"), QString()));
    }
    for (const QString &name : basis.undecided)
        ++counts[std::size_t(activeSessionUsers.contains(name) ? DashboardCardState::active
                                                               : DashboardCardState::waiting)];
    return counts;
}

QList<QPair<QString, int>> profileDistribution(const QList<RouterRow> &assignments, const QList<RouterRow> &users)
{
    QList<QPair<QString, int>> entries;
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
        count(textOrNone(row, QStringLiteral("profile")).value_or(QStringLiteral("بدون باقة")));
    }
    if (entries.isEmpty()) {
        for (const RouterRow &row : users) {
            std::optional<QString> profile = textOrNone(row, QStringLiteral("profile"));
            if (!profile)
                profile = textOrNone(row, QStringLiteral("actual-profile"));
            if (profile && !profile->isEmpty())
                count(*profile);
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    return entries.mid(0, 5);
}

qint64 sumCounter(const QList<RouterRow> &rows, const QString &key)
{
    qint64 sum = 0;
    for (const RouterRow &row : rows)
        sum += wholeNumber(row.value(key)).value_or(0);
    return sum;
}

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
    QVarLengthArray<Pick, kept + 1> best;
    const QString startedKey = QStringLiteral("started");
    for (const RouterRow &row : sessions) {
        QString started = textOr(row, startedKey, QString());
        if (best.size() == kept && !(started > best.last().started))
            continue;
        qsizetype at = best.size();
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
        out.append({textOr(row, QStringLiteral("user"), QStringLiteral("-")),
                    textOr(row, startedKey, QStringLiteral("-")), routerByteText(row.value(QStringLiteral("download"))),
                    yes(row.value(QStringLiteral("active")))});
    }
    return out;
}

int percent(int count, int total)
{
    return int(std::floor(double(count) / double(std::max(total, 1)) * 100.0 + 0.5));
}

} // namespace corvane::dashboard_figures
