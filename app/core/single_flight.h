#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>

namespace corvane {

// One run of a piece of work at a time: a call while a run is in flight
// waits for that run to end instead of starting another. The caller that
// started the run gets its failure; callers that joined resume when it ends.
// The flight outlives its owner: a run whose owner went away ends by itself,
// and callers waiting on it resume.
class SingleFlight
{
public:
    SingleFlight();
    ~SingleFlight();
    SingleFlight(const SingleFlight &) = delete;
    SingleFlight &operator=(const SingleFlight &) = delete;

    bool running() const;
    // Starts `work` when nothing is in flight, else waits for the run in flight.
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> work);

private:
    struct State;
    static QCoro::Task<void> fly(std::shared_ptr<State> state, std::function<QCoro::Task<void>()> work);
    std::shared_ptr<State> m_state;
};

} // namespace corvane
