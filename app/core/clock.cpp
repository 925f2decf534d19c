/*
 * Drives AppTimer with a real QTimer, whose timeout is passed on as the wrapper's own signal, and
 * builds a coroutine wait on whichever timer a factory hands out.
 */
#include "core/clock.h"

#include "core/signal_wait.h"

#include <QTimer>

namespace corvane {

namespace {

class QtAppTimer : public AppTimer
{
public:
    QtAppTimer() { connect(&m_timer, &QTimer::timeout, this, &AppTimer::timeout); }
    void start(int intervalMs) override { m_timer.start(intervalMs); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    void setSingleShot(bool singleShot) override { m_timer.setSingleShot(singleShot); }
    int interval() const override { return m_timer.interval(); }

private:
    QTimer m_timer;
};

} // namespace

std::unique_ptr<AppTimer> QtTimerFactory::createTimer()
{
    return std::make_unique<QtAppTimer>();
}

QCoro::Task<void> sleepFor(TimerFactory &timers, int ms)
{
    // The coroutine's frame owns the timer, so it lives until the awaited timeout has arrived.
    auto timer = timers.createTimer();
    timer->setSingleShot(true);
    timer->start(ms);
    co_await nextEmission(timer.get(), &AppTimer::timeout);
}

} // namespace corvane
