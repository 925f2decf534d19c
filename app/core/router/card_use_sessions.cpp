#include "core/router/card_use_sessions.h"

#include "core/api/routeros_client.h"
#include "core/errors.h"
#include "core/routeros_time.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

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

namespace {

// The router refused the request as it was put (a bound it cannot read),
// rather than failing to answer it.
bool routerRefusedQuery(const RouterOsException &error)
{
    return (error.code() == QLatin1String("REST-TRAP") && error.statusCode() == 400) ||
           error.code() == QLatin1String("API-TRAP");
}

// Whether a session row ended past the bound, or gives no end that reads.
bool endedPast(const RouterRow &row, const Timestamp &bound)
{
    const QString ended = row.text(QStringLiteral("ended")).trimmed();
    if (ended.isEmpty())
        return true;
    const auto time = parseRouterOsTime(ended);
    return !time || time->toUtc() > bound;
}

} // namespace

QCoro::Task<CardSessionRead> readSessionsOfUsersSince(RouterOsClient &client, QMap<QString, QString> sinceByUser,
                                                      bool askBound)
{
    sinceByUser.remove(QString());
    // By time, those with none (all their sessions) first: each run asks from
    // its first user's time, the earliest in it.
    QList<std::pair<QString, QString>> users;
    users.reserve(sinceByUser.size());
    for (auto it = sinceByUser.cbegin(); it != sinceByUser.cend(); ++it)
        users.append({it.value(), it.key()});
    std::sort(users.begin(), users.end());
    QHash<QString, Timestamp> bounds;
    for (const auto &[since, user] : std::as_const(users))
        if (const auto bound = since.isEmpty() ? std::nullopt : parseRouterOsTime(since))
            bounds.insert(user, bound->toUtc());
    CardSessionRead out;
    const QString path = QStringLiteral("/user-manager/session");
    for (qsizetype from = 0, to = 0; from < users.size(); from = to) {
        // Those read whole make runs of their own.
        to = std::min<qsizetype>(users.size(), from + cardSessionUsersPerRead);
        if (users[from].first.isEmpty())
            to = std::partition_point(users.begin() + from, users.begin() + to,
                                      [](const auto &user) { return user.first.isEmpty(); }) -
                 users.begin();
        QStringList names;
        names.reserve(to - from);
        for (qsizetype i = from; i < to; ++i)
            names.append(users[i].second);
        QVariantMap query;
        query.insert(QStringLiteral("user"), QVariant(names));
        std::optional<QList<RouterRow>> rows;
        if (askBound && !users[from].first.isEmpty()) {
            QVariantMap bounded = query;
            bounded.insert(QStringLiteral(">ended"), users[from].first);
            try {
                rows = co_await client.list(path, bounded, cardSessionProperties());
            } catch (const RouterOsException &error) {
                if (!routerRefusedQuery(error))
                    throw;
                out.boundRefused = true;
                askBound = false;
            }
        }
        if (!rows)
            rows = co_await client.list(path, query, cardSessionProperties());
        if (users[from].first.isEmpty()) {
            out.rows += *rows;
            continue;
        }
        // Each row held to its own user's time, whatever the router made of the bound.
        for (RouterRow &row : *rows) {
            const auto bound = bounds.constFind(row.text(QStringLiteral("user")));
            if (bound == bounds.cend() || endedPast(row, *bound))
                out.rows.append(std::move(row));
        }
    }
    co_return out;
}

QMap<QString, QString> cardSessionReadStarts(const QList<RouterRow> &assignments, const PackageStarts &starts)
{
    // The form in which the router's own times order as texts and as times.
    static const QRegularExpression routerForm(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    QMap<QString, QString> out;
    QSet<QString> readWhole;
    for (const RouterRow &row : assignments) {
        const QString user = row.value(QStringLiteral("user")).toString().trimmed();
        if (user.isEmpty() || !assignmentUseShownBySessions(row, starts))
            continue;
        const QString text = row.value(QStringLiteral("start-time")).toString().trimmed();
        const auto started = routerForm.match(text).hasMatch() ? parseRouterOsTime(text) : std::nullopt;
        if (!started || readWhole.contains(user)) {
            readWhole.insert(user);
            out.insert(user, QString());
            continue;
        }
        // A second earlier still: the router is asked for what ended past it.
        const QString since = started->toUtc()
                                  .addSeconds(-useClockAllowanceSeconds - 1)
                                  .toDateTime()
                                  .toUTC()
                                  .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const auto known = out.constFind(user);
        if (known == out.cend() || since < *known)
            out.insert(user, since);
    }
    return out;
}

} // namespace corvane
