/*
 * Keeps an offset that is added to the computer's clock, learned from cloud answers and shifted
 * when that clock jumps. Both now() and takeCloudTime() go through baseNow(), which looks for a
 * jump first, so even a const read can change state. The mutex guards the ring of answers and the
 * refusal; the correction is atomic, so it is read without the lock.
 */
#include "core/corrected_clock.h"

#include "platform/since_boot_clock.h"

#include <algorithm>
#include <cstdlib>

namespace corvane {

namespace {

// The time since this computer started, counting the time it slept.
class SinceBootClock : public Clock
{
public:
    Timestamp now() const override { return Timestamp::fromMilliseconds(platform::millisecondsSinceBoot()); }
};

} // namespace

CorrectedClock::CorrectedClock()
    : CorrectedClock(std::make_shared<SystemClock>(), std::make_shared<SinceBootClock>())
{}

CorrectedClock::CorrectedClock(std::shared_ptr<const Clock> base, std::shared_ptr<const Clock> sinceBoot)
    : m_base(base ? std::move(base) : std::make_shared<SystemClock>())
    , m_sinceBoot(std::move(sinceBoot))
{}

Timestamp CorrectedClock::baseNow() const
{
    const Timestamp base = m_base->now().toUtc();
    if (!m_sinceBoot)
        return base;
    const qint64 lead = base.millisecondsSinceEpoch() - m_sinceBoot->now().toUtc().millisecondsSinceEpoch();
    const std::lock_guard lock(m_mutex);
    // The first reading only records the lead. Setting the clock one hour ahead raises the lead by
    // 3600000, so a correction of 0 becomes -3600000, and the held offsets drop equally to stay
    // comparable with new ones.
    if (m_baseLeadMs && std::llabs(lead - *m_baseLeadMs) > setBeyondMs) {
        // Set: the correction and what the answers told move the other way,
        // the correction no further than its bound.
        const qint64 moved = lead - *m_baseLeadMs;
        m_correctionMs = std::clamp(m_correctionMs.load() - moved, -boundMs, boundMs);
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
    // An agreement in this run, even a refused one, bars the kept value.
    if (m_agreed || std::llabs(correctionMs) > boundMs)
        return;
    m_correctionMs = correctionMs;
}

bool CorrectedClock::takeCloudTime(Timestamp cloudTime)
{
    // baseNow() locks the mutex itself, so it has to run before the lock below.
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
    // The median: 59000, 61000 and 60000 give 60000.
    const qint64 agreed = sorted[agreeingAnswers / 2];
    m_agreed = true;
    if (std::llabs(agreed) > boundMs) {
        m_refused = agreed;
        return false;
    }
    m_refused.reset();
    // An offset of 2000 ms or less aims at 0, and the correction then moves only if it is more
    // than 2000 ms from its target.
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
    // The newest answer sits just before m_next; adding agreeingAnswers keeps the index from going
    // negative when m_next is 0.
    const qint64 last = m_recent[(m_next + agreeingAnswers - 1) % agreeingAnswers];
    if (m_refused && std::llabs(last - *m_refused) <= agreeWithinMs)
        return false;
    return std::llabs(last - m_correctionMs.load()) > correctedBeyondMs;
}

} // namespace corvane
