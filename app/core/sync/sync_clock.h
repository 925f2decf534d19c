#pragma once

#include <QString>

namespace corvane {

class CorrectedClock;
class LocalAppDatabase;

// What the sync keeps and tells of the program's clock (`CorrectedClock`):
// the file keeps its correction, so that a restart starts corrected and what
// was stamped ahead of now is moved back, and the operator is told once, in
// one notice, how far this computer's clock is off; the notice goes once the
// clock is right again.
class SyncClock
{
public:
    // A clock this far off is worth telling the operator.
    static constexpr qint64 noticedFromMs = 60 * 1000;
    // The offset last told (milliseconds); no row while the clock is right.
    static inline const QString metaNoticed = QStringLiteral("clock_offset_noticed_ms");

    // What the notices are to hold of the clock.
    struct Told
    {
        enum class Act { keep, tell, withdraw };
        Act act = Act::keep;
        QString text{}; // with `tell`: the one clock notice
    };

    // Keeps the clock's correction in the file and says what the operator is
    // to be told now: the notice of the current offset (once for an offset),
    // the notice withdrawn (the clock is right), or nothing new.
    static Told take(LocalAppDatabase &database, const CorrectedClock &clock);
    // "ساعتين و5 دقائق": an offset to the minute.
    static QString offsetText(qint64 ms);
    static QString notice(qint64 offsetMs);
    // The notice of an offset beyond what is corrected.
    static QString refusedNotice(qint64 offsetMs);
    // Whether a notice is one of the clock's.
    static bool isNotice(const QString &text);
};

} // namespace corvane
