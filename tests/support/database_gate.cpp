/*
 * Hands out one shared database through tasks that a test can hold back or make fail.
 */
#include "support/database_gate.h"

#include "core/database/local_app_database.h"
#include "core/errors.h"

#include <QCoroSignal>

namespace corvane::test {

DatabaseGate::DatabaseGate(std::shared_ptr<LocalAppDatabase> database)
    : m_database(std::move(database))
{}

void DatabaseGate::open()
{
    closed = false;
    Q_EMIT opened();
}

DatabaseGate::Future DatabaseGate::future()
{
    // The returned function points to this gate, which must outlive it and its tasks.
    return [this] { return get(this); };
}

QCoro::Task<std::shared_ptr<LocalAppDatabase>> DatabaseGate::get(DatabaseGate *gate)
{
    // Counted before the wait, so a test can see an opening that is still held.
    ++gate->waits;
    if (gate->closed)
        co_await qCoro(gate, &DatabaseGate::opened);
    // Read after the wait, so setting `failing` while the gate is closed also fails the openings
    // already waiting.
    if (gate->failing)
        throw StateError(QStringLiteral("database is locked"));
    co_return std::shared_ptr<LocalAppDatabase>(gate->m_database); // a copy: the task moves what it returns
}

} // namespace corvane::test
