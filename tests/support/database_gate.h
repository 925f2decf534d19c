#pragma once

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

namespace corvane {
class LocalAppDatabase;
}

namespace corvane::test {

// Hands a database out the way the application's providers do (a task per
// opening), through a gate a case controls: closed, an opening waits until
// `open()`; failing, it throws a state error. `waits` counts the openings asked for.
class DatabaseGate : public QObject
{
    Q_OBJECT
public:
    using Future = std::function<QCoro::Task<std::shared_ptr<LocalAppDatabase>>()>;

    explicit DatabaseGate(std::shared_ptr<LocalAppDatabase> database);
    void open();
    Future future();

    bool closed = false;
    bool failing = false;
    int waits = 0;

Q_SIGNALS:
    void opened();

private:
    // A plain function keeps its arguments in its frame (a capturing coroutine lambda would not).
    static QCoro::Task<std::shared_ptr<LocalAppDatabase>> get(DatabaseGate *gate);

    std::shared_ptr<LocalAppDatabase> m_database;
};

} // namespace corvane::test
