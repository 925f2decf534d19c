#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFutureInterface>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

namespace corvane {

// Waits for the next emission of `signal` (its arguments are not kept), for
// the end of `sender`, or for `timeout` to pass (a negative one never
// passes): true when the signal came. The connection is direct and is
// dropped at the first emission, so a signal emitted twice before the waiter
// runs reaches it once. (QCoro's own signal awaiter is called through queued
// events: an emission posted before the first one is handled would reach an
// awaiter the finished coroutine has already freed.)
template<typename Sender, typename Signal>
QCoro::Task<bool> nextEmission(Sender *sender, Signal signal, std::chrono::milliseconds timeout)
{
    QFutureInterface<bool> done;
    done.reportStarted();
    // The timer lives in this frame, which outlasts every call of `finish`:
    // the connections are dropped at the first one, the timer's with it.
    QTimer timer;
    auto connections = std::make_shared<QList<QMetaObject::Connection>>();
    auto finish = [done, connections, &timer](bool emitted) mutable {
        for (const auto &connection : std::as_const(*connections))
            QObject::disconnect(connection);
        timer.stop();
        if (!done.isFinished()) {
            done.reportResult(emitted);
            done.reportFinished();
        }
    };
    connections->append(QObject::connect(
        sender, signal, sender, [finish]() mutable { finish(true); }, Qt::DirectConnection));
    connections->append(QObject::connect(sender, &QObject::destroyed, [finish]() mutable { finish(false); }));
    if (timeout.count() >= 0) {
        timer.setSingleShot(true);
        connections->append(QObject::connect(&timer, &QTimer::timeout, [finish]() mutable { finish(false); }));
        timer.start(timeout);
    }
    co_return co_await done.future();
}

// As above, without a time limit.
template<typename Sender, typename Signal>
QCoro::Task<void> nextEmission(Sender *sender, Signal signal)
{
    co_await nextEmission(sender, signal, std::chrono::milliseconds(-1));
}

} // namespace corvane
