#include "core/router/card_use_sessions.h"

#include "core/api/routeros_client.h"

namespace corvane {

const QStringList &cardSessionProperties()
{
    static const QStringList list = {
        QStringLiteral("user"),  QStringLiteral("active"),    QStringLiteral("started"), QStringLiteral("start-time"),
        QStringLiteral("start"), QStringLiteral("timestamp"), QStringLiteral("ended")};
    return list;
}

QCoro::Task<QList<RouterRow>> readSessionsOfUsers(RouterOsClient &client, QStringList users)
{
    users.removeAll(QString());
    users.removeDuplicates();
    QList<RouterRow> out;
    for (qsizetype from = 0; from < users.size(); from += cardSessionUsersPerRead) {
        QVariantMap query;
        query.insert(QStringLiteral("user"), QVariant(users.mid(from, cardSessionUsersPerRead)));
        out += co_await client.list(QStringLiteral("/user-manager/session"), query, cardSessionProperties());
    }
    co_return out;
}

} // namespace corvane
