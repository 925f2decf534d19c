#pragma once

// The device VPN preparation's router calls bound straight to a simulated
// router's menu store (its state, without the wire), with every write kept in
// order so tests can tell what was written.
#include "features/routers/router_device_reply_access.h"
#include "testbed/routeros/router_menu_store.h"

#include "core/errors.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace corvane::test {

struct StoreCallLog
{
    QStringList writes; // "add /ip/route", "set /ip/service *5", "remove /ip/route *9"
    QList<QVariantMap> added;
};

inline QVariantMap toVariant(const testbed::RouterMenuStore::Row &row)
{
    QVariantMap out;
    for (auto it = row.begin(); it != row.end(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

inline testbed::RouterMenuStore::Row toRow(const QVariantMap &map)
{
    testbed::RouterMenuStore::Row out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out.insert(it.key(), it.value().toString());
    return out;
}

// `beforeSet` may change the fields written (a router that echoes a list differently).
inline VpnRouterCalls storeCalls(testbed::RouterMenuStore &store, std::shared_ptr<StoreCallLog> log,
                                 std::function<void(QVariantMap &)> beforeSet = {})
{
    VpnRouterCalls calls;
    testbed::RouterMenuStore *s = &store;
    calls.list = [s](QString path) -> QCoro::Task<QList<QVariantMap>> {
        QList<QVariantMap> rows;
        for (const auto &row : s->printWhere(path, {}, {}))
            rows.append(toVariant(row));
        co_return rows;
    };
    calls.add = [s, log](QString path, QVariantMap fields) -> QCoro::Task<void> {
        log->writes.append(QStringLiteral("add ") + path);
        log->added.append(fields);
        if (auto error = s->add(path, toRow(fields), nullptr))
            throw RouterOsException(error->detail);
        co_return;
    };
    calls.set = [s, log, beforeSet](QString path, QString id, QVariantMap fields) -> QCoro::Task<void> {
        log->writes.append(QStringLiteral("set %1 %2").arg(path, id));
        if (beforeSet)
            beforeSet(fields);
        if (auto error = s->set(path, id, toRow(fields)))
            throw RouterOsException(error->detail);
        co_return;
    };
    calls.remove = [s, log](QString path, QString id) -> QCoro::Task<void> {
        log->writes.append(QStringLiteral("remove %1 %2").arg(path, id));
        if (auto error = s->remove(path, id))
            throw RouterOsException(error->detail);
        co_return;
    };
    return calls;
}

} // namespace corvane::test
