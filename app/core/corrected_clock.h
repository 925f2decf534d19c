#pragma once

#include "core/clock.h"

#include <QtGlobal>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane {

// The program's one clock: this computer's clock corrected by the time the
// cloud's answers tell. Office computers often run minutes or hours off (or
// in another time zone); everything that stamps or judges a time reads this
// clock, so that this computer's times are ordered with the other devices'
// and read alike beside the cloud's.
//
// One answer never moves the correction: it moves when the last few answers
// agree, and never beyond a bound (a cloud, or a proxy on the way, may tell a
// wrong time now and then). A clock set right again is followed at once
// (below), and the answers then agree with it. Read from any thread.
class CorrectedClock : public Clock
{
public:
    // This computer's clock, and beside it a clock that no one sets and that
    // runs on while the computer sleeps (the time since it started): it
    // tells when this computer's clock was set (by hand, or its time zone
    // changed), which moves the correction the other way at once, so that
    // the corrected time goes on as it was until the answers tell again. A
    // computer that slept moved both alike, and nothing moves. Without such a
    // clock a set clock is known from the answers alone.
    CorrectedClock();
    explicit CorrectedClock(std::shared_ptr<const Clock> base, std::shared_ptr<const Clock> sinceBoot = nullptr);

    // This computer's time, corrected to the cloud's (UTC).
    Timestamp now() const override;
    // This computer's own clock.
    const Clock &base() const { return *m_base; }

    // Answers that must agree, one after another, to move the correction...
    static constexpr int agreeingAnswers = 3;
    // ...within this of one another (an answer tells its time to the second,
    // and travels a while).
    static constexpr qint64 agreeWithinMs = 5000;
    // A difference within this is no difference.
    static constexpr qint64 correctedBeyondMs = 2000;
    // This computer's clock moved this far against the time since it
    // started: it was set.
    static constexpr qint64 setBeyondMs = 5000;
    // A correction beyond this is refused: this computer's own time stands.
    // A set clock alone never moves the correction past it either.
    static constexpr qint64 boundMs = 2ll * 24 * 3600 * 1000;

    // What this computer's clock is corrected by, in milliseconds (negative:
    // it runs ahead).
    qint64 correctionMs() const;
    // The correction kept from an earlier run: taken until answers of this
    // run agree on one; one beyond the bound is not.
    void restore(qint64 correctionMs);

    // The time one answer of the cloud tells, read now. Whether the
    // correction moved.
    bool takeCloudTime(Timestamp cloudTime);
    // The offset the last agreeing answers told when it was refused for
    // lying beyond the bound.
    std::optional<qint64> refusedMs() const;
    // The last answer told a time that the correction does not hold and that
    // no refusal explains: a few more answers settle whether it stands.
    bool unsettled() const;

private:
    // This computer's time, after the correction followed a set clock.
    Timestamp baseNow() const;

    std::shared_ptr<const Clock> m_base;
    std::shared_ptr<const Clock> m_sinceBoot;
    // (Moved also while read: a set clock is found when it is read.)
    mutable std::atomic<qint64> m_correctionMs{0};
    mutable std::mutex m_mutex;
    // How far this computer's clock stood from the time since it started
    // when last read.
    mutable std::optional<qint64> m_baseLeadMs;
    // The offsets the last answers told, oldest first from `m_next`.
    mutable std::array<qint64, agreeingAnswers> m_recent{};
    int m_held = 0;
    int m_next = 0;
    bool m_agreed = false;
    mutable std::optional<qint64> m_refused;
};

} // namespace corvane
