#pragma once

#include "core/timestamp.h"

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace corvane {

// The time source. Injected so that tests can run long waits in simulated time.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual Timestamp now() const = 0; // UTC
};

class SystemClock : public Clock
{
public:
    Timestamp now() const override { return Timestamp::nowUtc(); }
};

// A timer made by a TimerFactory: QTimer's shape, driven by real or simulated time.
class AppTimer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start(int intervalMs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual void setSingleShot(bool singleShot) = 0;
    virtual int interval() const = 0;

Q_SIGNALS:
    void timeout();
};

class TimerFactory
{
public:
    virtual ~TimerFactory() = default;
    virtual std::unique_ptr<AppTimer> createTimer() = 0;
};

class QtTimerFactory : public TimerFactory
{
public:
    std::unique_ptr<AppTimer> createTimer() override;
};

// Waits `ms` on a timer of the factory.
QCoro::Task<void> sleepFor(TimerFactory &timers, int ms);

} // namespace corvane
