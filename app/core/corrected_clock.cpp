#include "core/corrected_clock.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace corvane {

namespace {

// A clock no one sets: only the differences of its readings mean anything.
class SteadyClock : public Clock
{
public:
    Timestamp now() const override
    {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        return Timestamp::fromMilliseconds(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    }
};

} // namespace

CorrectedClock::CorrectedClock()
    : CorrectedClock(std::make_shared<SystemClock>(), std::make_shared<SteadyClock>())
{}

CorrectedClock::CorrectedClock(std::shared_ptr<const Clock> base, std::shared_ptr<const Clock> steady)
    : m_base(base ? std::move(base) : std::make_shared<SystemClock>())
    , m_steady(std::move(steady))
{}

Timestamp CorrectedClock::baseNow() const
{
    const Timestamp base = m_base->now().toUtc();
    if (!m_steady)
        return base;
    const qint64 lead = base.millisecondsSinceEpoch() - m_steady->now().toUtc().millisecondsSinceEpoch();
    const std::lock_guard lock(m_mutex);
    if (m_baseLeadMs && std::llabs(lead - *m_baseLeadMs) > setBeyondMs) {
        // Set: the correction and what the answers told move the other way.
        const qint64 moved = lead - *m_baseLeadMs;
        m_correctionMs -= moved;
        for (int i = 0; i < m_held; ++i)
            m_recent[i] -= moved;
        if (m_refused)
            *m_refused -= moved;
    }
    m_baseLeadMs = lead;
    return base;
}

Timestamp CorrectedClock::now() const
{
    const Timestamp base = baseNow();
    return base.addMilliseconds(m_correctionMs.load());
}

qint64 CorrectedClock::correctionMs() const
{
    return m_correctionMs.load();
}

void CorrectedClock::restore(qint64 correctionMs)
{
    const std::lock_guard lock(m_mutex);
    if (m_agreed || std::llabs(correctionMs) > boundMs)
        return;
    m_correctionMs = correctionMs;
}

bool CorrectedClock::takeCloudTime(Timestamp cloudTime)
{
    const qint64 offset = (cloudTime.toUtc().microsecondsSinceEpoch() - baseNow().microsecondsSinceEpoch()) / 1000;
    const std::lock_guard lock(m_mutex);
    m_recent[m_next] = offset;
    m_next = (m_next + 1) % agreeingAnswers;
    m_held = std::min(m_held + 1, agreeingAnswers);
    if (m_held < agreeingAnswers)
        return false;
    std::array<qint64, agreeingAnswers> sorted = m_recent;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.back() - sorted.front() > agreeWithinMs)
        return false;
    const qint64 agreed = sorted[agreeingAnswers / 2];
    m_agreed = true;
    if (std::llabs(agreed) > boundMs) {
        m_refused = agreed;
        return false;
    }
    m_refused.reset();
    const qint64 target = std::llabs(agreed) > correctedBeyondMs ? agreed : 0;
    if (std::llabs(target - m_correctionMs.load()) <= correctedBeyondMs)
        return false;
    m_correctionMs = target;
    return true;
}

std::optional<qint64> CorrectedClock::refusedMs() const
{
    const std::lock_guard lock(m_mutex);
    return m_refused;
}

bool CorrectedClock::unsettled() const
{
    const std::lock_guard lock(m_mutex);
    if (m_held == 0)
        return false;
    const qint64 last = m_recent[(m_next + agreeingAnswers - 1) % agreeingAnswers];
    if (m_refused && std::llabs(last - *m_refused) <= agreeWithinMs)
        return false;
    return std::llabs(last - m_correctionMs.load()) > correctedBeyondMs;
}

} // namespace corvane
