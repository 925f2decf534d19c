#pragma once

#include "core/timestamp.h"

#include <QString>

#include <optional>

namespace corvane {

class LocalAppDatabase;

// This device's clock against the cloud's. Office computers often run
// minutes or hours off (or in another time zone): their edits are stamped
// with the cloud's time, so that they are ordered with the other devices'
// as they were made, and the operator is told once that the clock is off.
class SyncClock
{
public:
    // The cloud tells its time to the second and the answer travels a
    // while: a difference within this is no difference.
    static constexpr qint64 correctedBeyondMs = 2000;
    // A clock this far off is worth telling the operator.
    static constexpr qint64 noticedFromMs = 60 * 1000;
    static inline const QString metaNoticed = QStringLiteral("clock_offset_noticed_ms");

    // Takes the cloud's time `cloudNow`, read beside this device's
    // `deviceNow`: the database's clock is corrected by the difference when
    // it moved beyond what the reading tells. Gives the notice for the
    // operator when the clock is found off (once for an offset).
    static std::optional<QString> take(LocalAppDatabase &database, Timestamp cloudNow, Timestamp deviceNow);
    // "ساعتين و5 دقائق": an offset to the minute.
    static QString offsetText(qint64 ms);
    static QString notice(qint64 offsetMs);
};

} // namespace corvane
