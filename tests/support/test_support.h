#pragma once

#include "platform/plugin_registry.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <exception>
#include <memory>
#include <optional>

namespace corvane::test {

// A registry of fake plug-ins whose files live in a fresh temporary folder.
struct FakePlatform
{
    FakePlatform();
    QTemporaryDir root;
    platform::PluginRegistry registry;
    template<typename T>
    std::shared_ptr<T> get() const
    {
        return registry.plugin<T>();
    }
};

namespace detail {
template<typename T>
struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};
template<typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, Outcome<T> *out)
{
    try {
        out->value.emplace(co_await task);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
inline QCoro::Task<void> captureVoid(QCoro::Task<void> task, Outcome<bool> *out)
{
    try {
        co_await task;
        out->value = true;
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
template<typename T>
void spin(const Outcome<T> &out)
{
    while (!out.done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}
} // namespace detail

// Runs a coroutine to its end on the current event loop and gives its result,
// rethrowing what it threw.
template<typename T>
T run(QCoro::Task<T> &&task)
{
    detail::Outcome<T> out;
    auto runner = detail::capture(std::move(task), &out);
    detail::spin(out);
    if (out.error)
        std::rethrow_exception(out.error);
    return std::move(*out.value);
}

inline void run(QCoro::Task<void> &&task)
{
    detail::Outcome<bool> out;
    auto runner = detail::captureVoid(std::move(task), &out);
    detail::spin(out);
    if (out.error)
        std::rethrow_exception(out.error);
}

// Runs the event loop until `done` holds or `ms` pass (generous: a loaded
// machine runs the sanitizer builds slowly); whether it holds.
template<typename F>
bool waitFor(F done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// Runs what the event loop has waiting, without waiting for anything new:
// posted events (layout requests among them), due timers (the screens'
// zero-interval coalescing ones), socket notifications and deferred deletes,
// round after round until three rounds in a row find nothing. What a screen
// does after a resize, a show or an open is then done.
void settle();

// The folder where the build puts the programs (Corvane, corvane-testbed, data/).
QString binDir();

} // namespace corvane::test

// QVERIFY for "this throws E"; the exception's message is returned for further checks.
#define CORVANE_VERIFY_THROWS(expression, Exception)                                                                   \
    [&]() -> QString {                                                                                                 \
        try {                                                                                                          \
            expression;                                                                                                \
        } catch (const Exception &error) {                                                                             \
            return error.message();                                                                                    \
        }                                                                                                              \
        QTest::qFail("expected " #Exception " from " #expression, __FILE__, __LINE__);                                 \
        return {};                                                                                                     \
    }()
