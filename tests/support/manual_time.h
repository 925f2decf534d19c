#pragma once

#include "core/clock.h"
#include "core/timestamp.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::test {

// Simulated time for tests: the clock stands still until `advance` moves it,
// firing every timer that falls due on the way, in order. Its time may be
// read on any thread (a sync merges on a worker); timers and moves belong to
// the test's thread.
class ManualTime : public Clock, public TimerFactory
{
public:
    explicit ManualTime(Timestamp start = Timestamp::fromMilliseconds(1767225600000)); // 2026-01-01
    ~ManualTime() override;
    Timestamp now() const override { return Timestamp::fromMicroseconds(m_now.load()); }
    std::unique_ptr<AppTimer> createTimer() override;
    void advance(qint64 ms);
    // Moves the time without firing the timers that fall due on the way
    // (they fire on the next `advance`, at that time).
    void setNow(Timestamp now) { m_now = now.microsecondsSinceEpoch(); }
    int activeTimerCount() const;
    // How long until the next active timer falls due; none when none is active.
    std::optional<qint64> msUntilNextTimer() const;

private:
    friend class ManualTimer;
    std::atomic<qint64> m_now; // microseconds since the epoch, UTC
    std::vector<class ManualTimer *> m_timers;
};

// A computer's clock that reads `offsetMs` off the test's time (its timers
// run on the test's time).
class SkewedClock : public Clock
{
public:
    SkewedClock(std::shared_ptr<ManualTime> time, qint64 offsetMs)
        : m_time(std::move(time))
        , m_offsetMs(offsetMs)
    {}
    Timestamp now() const override { return m_time->now().addMilliseconds(m_offsetMs); }
    // The computer's clock set another way (by hand, or by a wrong time zone).
    void setOffsetMs(qint64 offsetMs) { m_offsetMs = offsetMs; }

private:
    std::shared_ptr<ManualTime> m_time;
    qint64 m_offsetMs;
};

} // namespace corvane::test
