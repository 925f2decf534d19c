/*
 * Changes the simulated user database from the router's side: a waiting profile assignment can be
 * started, and a user can be removed. Both methods look the row up by value, return false without
 * a change if nothing matches, and report what they change through rowChanged.
 */
#include "testbed/routeros/router_menu_store.h"

namespace corvane::testbed {

bool RouterMenuStore::startWaitingAssignment(const QString &user, const QString &startTime, const QString &endTime)
{
    const QString path = QStringLiteral("/user-manager/user-profile");
    if (m_v6 || !m_menus.contains(path))
        return false;
    QList<Row> &rows = m_menus[path];
    qsizetype waiting = -1;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].value(QStringLiteral("user")) == user &&
            rows[i].value(QStringLiteral("state")) == QLatin1String("waiting")) {
            waiting = i;
            break;
        }
    }
    if (waiting < 0)
        return false;
    // Runs only once a waiting row is found, so a call without one leaves the running assignment
    // alone. States such as running-active become used before the new assignment starts.
    for (Row &row : rows) {
        if (row.value(QStringLiteral("user")) == user &&
            row.value(QStringLiteral("state")).contains(QLatin1String("running"))) {
            row.insert(QStringLiteral("state"), QStringLiteral("used"));
            Q_EMIT rowChanged(path, row);
        }
    }
    Row &row = rows[waiting];
    row.insert(QStringLiteral("state"), QStringLiteral("running-active"));
    row.insert(QStringLiteral("start-time"), startTime);
    row.insert(QStringLiteral("end-time"), endTime);
    Q_EMIT rowChanged(path, row);
    return true;
}

bool RouterMenuStore::deleteUserByName(const QString &name)
{
    QList<Row> &users = m_menus[userMenu()];
    const QString key = m_v6 ? QStringLiteral("username") : QStringLiteral("name");
    for (qsizetype i = 0; i < users.size(); ++i) {
        if (users[i].value(key) != name)
            continue;
        // The row leaves the list before the signal, which carries a copy marked .dead.
        Row dead = users.takeAt(i);
        touch(userMenu());
        dead.insert(QStringLiteral(".dead"), QStringLiteral("true"));
        Q_EMIT rowChanged(userMenu(), dead);
        return true;
    }
    return false;
}

} // namespace corvane::testbed
