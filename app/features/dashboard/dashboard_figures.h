#pragma once

#include "core/api/router_row.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <array>

namespace corvane {

// The dashboard's card states, in the order of its cards, slices and legend.
enum class DashboardCardState { active, waiting, expired, disabled };

// One of the latest sessions as the dashboard lists it.
struct DashboardRecentSession
{
    QString user;
    QString started;
    QString download;
    bool active = false;
};

// The figures the dashboard draws, from the rows the live view holds.
namespace dashboard_figures {

// The value's text, lower-cased, is exactly "true", "yes" or "1".
bool yes(const QVariant &value);
// The value's text; an absent value gives none.
QString textOr(const RouterRow &row, const QString &key, const QString &fallback);
inline QString textOr(const QVariantMap &row, const QString &key, const QString &fallback)
{
    return textOr(RouterRow(row), key, fallback);
}

// How many user rows are in each state; the four add up to the rows. `v6`
// judges each row alone; v7 judges each user as the cards tab does
// (classifyV7UserProfileLifecycle): by its disabled flag, its assignments, the
// package starts of `profiles`, and its sessions (`sessions` open ones,
// `cardSessions` closed ones).
std::array<int, 4> statusCounts(const QList<RouterRow> &users, const QList<RouterRow> &assignments,
                                const QList<RouterRow> &sessions, bool v6, const QList<RouterRow> &profiles = {},
                                const QList<RouterRow> &cardSessions = {});

// The v7 counts in two steps, so that new open sessions do not judge every
// user again: what the users, their assignments and their closed sessions
// decide (disabled, active), and the other users with the state they have
// unless an open session of theirs makes them active.
struct CardStateBasis
{
    std::array<int, 4> decided{0, 0, 0, 0};
    QList<QPair<QString, DashboardCardState>> undecided;
};
CardStateBasis cardStateBasis(const QList<RouterRow> &users, const QList<RouterRow> &assignments,
                              const QList<RouterRow> &profiles = {}, const QList<RouterRow> &cardSessions = {});
std::array<int, 4> statusCounts(const CardStateBasis &basis, const QList<RouterRow> &sessions);
// At most five profiles with their counts, the largest first (running
// assignments, else the users' profiles).
QList<QPair<QString, int>> profileDistribution(const QList<RouterRow> &assignments, const QList<RouterRow> &users);
qint64 sumCounter(const QList<RouterRow> &rows, const QString &key);
int activeRows(const QList<RouterRow> &sessions);
// The five sessions with the greatest `started` text.
QList<DashboardRecentSession> recentSessions(const QList<RouterRow> &sessions);

// count / total as a whole percentage, halves rounded up.
int percent(int count, int total);

} // namespace dashboard_figures

} // namespace corvane
