/*
 * Steps a simulated clock forward and fires the timers that fall due on the way. A timer enters
 * itself in the clock's list when built and leaves it when destroyed, while the clock's destructor
 * cuts the remaining timers loose, so either side may go first. `advance` picks the earliest due
 * timer from that list, moves the time to it, fires it and looks again until nothing is due.
 */
#include "support/manual_time.h"

#include <QCoreApplication>

#include <algorithm>

namespace corvane::test {

class ManualTimer : public AppTimer
{
public:
    explicit ManualTimer(ManualTime *time)
        : m_time(time)
    {
        m_time->m_timers.push_back(this);
    }
    ~ManualTimer() override
    {
        if (m_time)
            std::erase(m_time->m_timers, this);
    }
    void start(int intervalMs) override
    {
        m_interval = std::max(0, intervalMs);
        m_due = m_time->now().addMilliseconds(m_interval);
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    void setSingleShot(bool singleShot) override { m_singleShot = singleShot; }
    int interval() const override { return m_interval; }

    ManualTime *m_time;
    Timestamp m_due;
    int m_interval = 0;
    bool m_active = false;
    bool m_singleShot = false;
};

ManualTime::ManualTime(Timestamp start)
    : m_now(start.microsecondsSinceEpoch())
{}

ManualTime::~ManualTime()
{
    // Timers may outlive the clock; a null `m_time` keeps their destructors off the destroyed
    // list.
    for (ManualTimer *timer : m_timers)
        timer->m_time = nullptr;
}

std::unique_ptr<AppTimer> ManualTime::createTimer()
{
    return std::make_unique<ManualTimer>(this);
}

int ManualTime::activeTimerCount() const
{
    return static_cast<int>(std::count_if(m_timers.begin(), m_timers.end(), [](auto *t) { return t->m_active; }));
}

std::optional<qint64> ManualTime::msUntilNextTimer() const
{
    std::optional<qint64> next;
    for (const ManualTimer *timer : m_timers) {
        if (!timer->m_active)
            continue;
        // A timer left behind by `setNow` is overdue and counts as 0, not as a negative wait.
        const qint64 left = std::max<qint64>(0, timer->m_due.millisecondsSinceEpoch() - now().millisecondsSinceEpoch());
        if (!next || left < *next)
            next = left;
    }
    return next;
}

void ManualTime::advance(qint64 ms)
{
    const Timestamp end = now().addMilliseconds(ms);
    for (;;) {
        // Searched afresh after each firing, since a slot may start, stop, create or destroy
        // timers. On equal due times the timer created first wins.
        ManualTimer *next = nullptr;
        for (ManualTimer *timer : m_timers) {
            if (timer->m_active && timer->m_due <= end && (!next || timer->m_due < next->m_due))
                next = timer;
        }
        if (!next)
            break;
        // An overdue timer fires at the present time, never in the past: due at 200 with the clock
        // at 500, it fires at 500 and, repeating each 100 ms, comes next at 600.
        const Timestamp due = std::max(now(), next->m_due);
        m_now = due.microsecondsSinceEpoch();
        // Settled before the signal, so that a slot can restart or stop the timer and have the
        // last word. The 1 ms minimum lets this loop end for a repeating timer of interval 0.
        if (next->m_singleShot)
            next->m_active = false;
        else
            next->m_due = due.addMilliseconds(std::max(1, next->m_interval));
        Q_EMIT next->timeout();
        // Let coroutines resumed by the timer run before the next one fires.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    m_now = end.microsecondsSinceEpoch();
}

} // namespace corvane::test
