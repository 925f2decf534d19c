#pragma once

#include "core/timestamp.h"

#include <QStringView>

#include <optional>

namespace corvane {

// How a text without a zone designator is placed in time.
enum class UnzonedTime { local, utc };

// Reads ISO-8601 as the stored records and RouterOS v7.10+ write it, the whole
// text (surrounding blanks ignored): an optional sign and a year of 4 to 6
// digits, month and day of 2 digits each, the hyphens optional; then optionally
// "T" or one blank and hours, optional minutes and seconds (colons optional) and
// an optional fraction after "." or "," (digits past the sixth are cut); then,
// only after a time, optionally a zone ("Z", "z", or a signed hour offset with
// optional minutes), optionally after one blank. A zoned text gives that instant
// in UTC; an unzoned one is read as `unzoned` says (local time or its fields
// taken as UTC), and the result is marked UTC or local accordingly. Calendar
// fields out of range (month 13, day 32, minute 60) do not read.
std::optional<Timestamp> parseIsoTime(QStringView text, UnzonedTime unzoned);

// Reads a time as a RouterOS router prints it: the ISO form of RouterOS v7.10
// and later ("2024-01-02 10:00:00", also zoned), and the month/day/year form of
// RouterOS v6 and of v7 before 7.10 ("jan/02/2024 10:00:00", month names in any
// case, the time optional, seconds optional). RouterOS prints the router's own
// clock without a zone: such fields are taken as UTC, unchanged. Anything else
// (empty, "never", a duration) gives none.
std::optional<Timestamp> parseRouterOsTime(QStringView text);

} // namespace corvane
