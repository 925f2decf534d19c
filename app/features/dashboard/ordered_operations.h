#pragma once

#include "core/lifetime_scope.h"

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace corvane {

// Runs asynchronous operations of one owner one after another, in the order
// they asked: an operation awaits `turn()` and holds the returned turn while
// it runs; the next one starts when that turn is dropped. The settings stores
// order their saves and reloads with it, so a read can never overtake a write
// that was asked for before it.
//
// A settings store asks for a save's turn with `saveTurn()` (after taking the
// new values in memory) and reads with `reload()`:
//
//     const auto read = co_await m_order.reload(m_scope, [this] { return readStored(); });
//     if (!read.overtaken && read.value)
//         m_settings = *read.value;
class OrderedOperations
{
public:
    class Gate;

    // What a reload read, once every save asked for before it was written.
    template<typename T>
    struct Reloaded
    {
        // The values read, or the failure that ended the read.
        Attempt<T> value;
        // A save was asked for while it read: the values in memory are newer.
        bool overtaken = false;
    };

    class Turn
    {
    public:
        Turn() = default;
        explicit Turn(std::shared_ptr<Gate> gate);
        Turn(Turn &&other) noexcept;
        Turn &operator=(Turn &&other) noexcept;
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        ~Turn();

    private:
        std::shared_ptr<Gate> m_gate;
    };

    // Completes once every earlier turn has ended.
    QCoro::Task<Turn> turn();
    // Whether an operation holds or awaits a turn.
    bool busy() const;

    // The turn of a save whose values the store already holds in memory: a
    // reload that began before it will not put the stored ones back.
    QCoro::Task<Turn> saveTurn();

    // Reads (the task `read` gives) after every save asked for before this
    // call was written, awaiting through `scope`: it ends (`WorkflowCancelled`)
    // when the owner goes meanwhile. A failure of the read comes back in the
    // value.
    template<typename Read>
    auto reload(const LifetimeScope &scope, Read read)
        -> QCoro::Task<Reloaded<typename std::invoke_result_t<Read>::value_type>>
    {
        const quint64 savesBefore = m_saves;
        const Turn turn = co_await scope.step([this] { return this->turn(); });
        Reloaded<typename std::invoke_result_t<Read>::value_type> reloaded{co_await scope.attempt(std::move(read))};
        reloaded.overtaken = m_saves != savesBefore;
        co_return reloaded;
    }

private:
    std::shared_ptr<Gate> m_last;
    quint64 m_saves = 0;
};

class OrderedOperations::Gate : public QObject
{
    Q_OBJECT
public:
    bool done() const { return m_done; }
    void open();

Q_SIGNALS:
    void opened();

private:
    bool m_done = false;
};

} // namespace corvane
