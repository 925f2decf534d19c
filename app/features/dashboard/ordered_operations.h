#pragma once

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace corvane {

// Runs asynchronous operations of one owner one after another, in the order
// they asked: an operation awaits `turn()` and holds the returned turn while
// it runs; the next one starts when that turn is dropped. The settings stores
// order their saves and reloads with it, so a read can never overtake a write
// that was asked for before it.
class OrderedOperations
{
public:
    class Gate;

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

private:
    std::shared_ptr<Gate> m_last;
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
