/*
 * Lets calls that overlap share one run of a piece of work, through a shared State that points at
 * the flight in the air while there is one.
 */
#include "core/single_flight.h"

#include "core/signal_wait.h"

#include <QObject>

namespace corvane {

namespace {

class Flight : public QObject
{
    Q_OBJECT
public:
    void land()
    {
        landed = true;
        Q_EMIT ended();
    }
    bool landed = false;

Q_SIGNALS:
    void ended();
};

} // namespace

struct SingleFlight::State
{
    std::shared_ptr<Flight> current;
};

QCoro::Task<void> SingleFlight::fly(std::shared_ptr<State> state, std::function<QCoro::Task<void>()> work)
{
    // The local pointer keeps the flight alive while this caller waits, even after the starter has
    // cleared `current`.
    if (std::shared_ptr<Flight> flight = state->current) {
        if (!flight->landed)
            co_await nextEmission(flight.get(), &Flight::ended);
        co_return;
    }
    auto flight = std::make_shared<Flight>();
    state->current = flight;
    std::exception_ptr failure;
    try {
        co_await work();
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before land(), so a caller resumed by `ended` that calls run() again starts a new
    // flight.
    if (state->current == flight)
        state->current.reset();
    flight->land();
    if (failure)
        std::rethrow_exception(failure);
}

SingleFlight::SingleFlight()
    : m_state(std::make_shared<State>())
{}

SingleFlight::~SingleFlight() = default;

bool SingleFlight::running() const
{
    return bool(m_state->current);
}

QCoro::Task<void> SingleFlight::run(std::function<QCoro::Task<void>()> work)
{
    return fly(m_state, std::move(work));
}

} // namespace corvane

#include "single_flight.moc"
