#pragma once

#include "core/api/router_row.h"

#include <QCoroTask>
#include <QList>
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

// The fields of a session row that the use rules read.
const QStringList &cardSessionProperties();

} // namespace corvane
