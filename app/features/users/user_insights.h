#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace corvane {

// What a card has used and of how much: the totals from the router's monitor
// figures (then the user row, then the sum over its sessions) and the
// transfer limit of its profile.
struct UserUsage
{
    qint64 download = 0;
    qint64 upload = 0;
    std::optional<qint64> limit;

    static UserUsage of(const QVariantMap &monitor, const QVariantMap &user, const QList<QVariantMap> &sessions,
                        const QVariantMap &profile);

    qint64 used() const { return download + upload; }
    // The used share of the limit, 0..1; none without a limit.
    std::optional<double> share() const;
    // "1.5 GB", or "1.5 GB / 4.0 GB" with a limit.
    QString figure() const;
    // The line under the bar.
    QString note() const;
};

// The card's total uptime: the monitor's or the user row's total, else the
// sessions' uptimes joined by " + ", else "-".
QString userTotalUptime(const QVariantMap &monitor, const QVariantMap &user, const QList<QVariantMap> &sessions);

// Whether a session row says it is open ("true", "yes").
bool sessionIsOpen(const QVariantMap &session);

// What a card has used, every figure from one read, so the traffic, the time
// and the number of sessions tell the same story: the card's session rows
// (open and ended) when they were read; else the monitor's totals (then the
// user row's), whose session count is not known.
struct CardUse
{
    UserUsage usage;
    // A RouterOS duration ("1d2h3m4s"), or "-" when nothing tells it.
    QString uptime;
    std::optional<qsizetype> sessions;

    static CardUse of(const QVariantMap &monitor, const QVariantMap &user, const QList<QVariantMap> &sessions,
                      bool sessionsRead, const QVariantMap &profile);
};

// The time left to an end time written "2025-03-01 10:00:00" (local unless a
// zone is given): "1 يوم و2 ساعة", "5 ساعة و7 دقيقة", "منتهية منذ 1 يوم", or
// "-" without an end time or one that cannot be read.
QString userRemainingLabel(const std::optional<QString> &endTime, const QDateTime &now);

} // namespace corvane
