#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFutureInterface>
#include <QObject>

#include <memory>

namespace corvane {

// Waits for the next emission of `signal` (its arguments are not kept), or
// for the end of `sender`. The connection is direct and is dropped at the
// first emission, so a signal emitted twice before the waiter runs reaches it
// once. (QCoro's own signal awaiter is called through queued events: an
// emission posted before the first one is handled would reach an awaiter the
// finished coroutine has already freed.)
template<typename Sender, typename Signal>
QCoro::Task<void> nextEmission(Sender *sender, Signal signal)
{
    QFutureInterface<void> done;
    done.reportStarted();
    auto connections = std::make_shared<QList<QMetaObject::Connection>>();
    const auto finish = [done, connections]() mutable {
        for (const auto &connection : std::as_const(*connections))
            QObject::disconnect(connection);
        if (!done.isFinished())
            done.reportFinished();
    };
    connections->append(QObject::connect(sender, signal, sender, finish, Qt::DirectConnection));
    connections->append(QObject::connect(sender, &QObject::destroyed, finish));
    co_await done.future();
}

} // namespace corvane
