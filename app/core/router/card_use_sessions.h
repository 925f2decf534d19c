#pragma once

#include "core/api/router_row.h"
#include "core/router/v6_user_lifecycle.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QStringList>

namespace corvane {

class RouterOsClient;

// The v7 session rows of the given users only (open and closed), read by a
// query in runs of `usersPerRead` names, each row cut to the fields the use
// rules read. The router's whole session history is never listed: it grows
// without end on a working router. No users: no read at all. Failures pass
// unchanged.
constexpr int cardSessionUsersPerRead = 500;
QCoro::Task<QList<RouterRow>> readSessionsOfUsers(RouterOsClient &client, QStringList users);

// As above, but of each user only the sessions that ended since the time given
// with it (a router time, "2025-11-01 17:02:10"; empty: all of its sessions),
// and those whose end the router does not give or that does not read as a
// time. Users are read in runs of `cardSessionUsersPerRead` in the order of
// their times (those read whole in runs of their own), each run asking for
// what ended since the earliest time in it: a card's sessions from before its
// package started are not sent, the rules would pass them over anyway. How a
// router orders `ended` is its own: what comes back is held to each user's
// time here, by the row's own end. A run whose bound the router refuses is
// read by its names only, and so is every run when `askBound` is false.
struct CardSessionRead
{
    QList<RouterRow> rows;
    // The router refused a bound on the sessions' ends.
    bool boundRefused = false;
};
QCoro::Task<CardSessionRead> readSessionsOfUsersSince(RouterOsClient &client, QMap<QString, QString> sinceByUser,
                                                      bool askBound = true);

// The users whose use only their closed sessions show (usersUsedOnlyBySessions),
// each with the time since which a session of theirs counts: the earliest
// start of such an assignment of theirs, less the clock allowance and one
// second (the router is asked for what ended past it), in the router's form. Empty where one of those starts is not
// given in the form that the router compares with its sessions' ends ("2025-11-01 17:02:10"): all of that user's
// sessions are then read.
QMap<QString, QString> cardSessionReadStarts(const QList<RouterRow> &assignments, const PackageStarts &starts);

// The fields of a session row that the use rules read.
const QStringList &cardSessionProperties();

} // namespace corvane
