#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace corvane::bench {

// Customer `i` of a VIP list as the VIP screen stores it, with `comment` as its note.
inline QJsonObject vipCustomer(int i, const QString &comment = {})
{
    return {{QStringLiteral("id"), QString::number(1700000000000000LL + i)},
            {QStringLiteral("customerName"), QStringLiteral("عميل %1").arg(i)},
            {QStringLiteral("cardNumber"), QStringLiteral("card-%1").arg(i)},
            {QStringLiteral("phone"), QStringLiteral("+96477%1").arg(i, 8, 10, QLatin1Char('0'))},
            {QStringLiteral("comment"), comment},
            {QStringLiteral("profile"), QStringLiteral("1GB-30d")}};
}

// Runs this thread's event loop until the task has ended; gives its result or
// rethrows its failure.
template<typename T>
T await(QCoro::Task<T> task)
{
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    std::exception_ptr error;
    bool done = false;
    auto body = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto runner = body();
    // Blocks between events as the application's own loop does. (The overload
    // with a time limit drops WaitForMoreEvents and spins, which would count
    // the spinning as the thread's work.)
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// Runs the event loop until `done` holds, blocking between events as the
// application's own loop does.
inline void waitUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The longest this thread went without turning its event loop between
// start() and stop(): a 1 ms timer notes the widest gap between its ticks,
// and how much of that gap the thread spent working (the rest it waited for
// a core: on a loaded machine that part is the machine's, not the code's).
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_longestCpu = 0;
        m_lastCpu = threadCpuNs();
        m_timer.start();
    }
    void stop()
    {
        tick();
        m_timer.stop();
    }
    double longestMs() const { return double(m_longest) / 1e6; }
    // The thread's own CPU time within the longest gap.
    double longestWorkMs() const { return double(m_longestCpu) / 1e6; }

private:
    static qint64 threadCpuNs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        if (now - m_last > m_longest) {
            m_longest = now - m_last;
            m_longestCpu = cpu - m_lastCpu;
        }
        m_last = now;
        m_lastCpu = cpu;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longestCpu = 0;
};

} // namespace corvane::bench
