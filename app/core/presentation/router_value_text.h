#pragma once

#include "core/presentation/plural_text.h"

#include <QString>

#include <optional>

namespace corvane {

// A RouterOS duration ("3w2d4h11m7s", "1h53m55s", "4w2d", "00:05:10",
// "1d02:03:04", "2h30m500ms") in the application's Arabic form:
// "3 أسابيع و2 يومين ..." reads as "3 أسابيع ويومين و4 ساعات و11 دقيقة و7 ثوانٍ".
// "0s" reads "0 ثانية"; a text that is not a duration comes back unchanged.
QString routerDurationText(const QString &duration);

// A RouterOS duration in whole seconds; none for a text that is not one.
std::optional<qint64> routerDurationSeconds(const QString &duration);

// One value a router printed, as a person reads it, chosen by its field name:
// durations (uptime, validity, limits), times (end-time, from-time of a
// session, last-seen ...), states ("running-active", "used"), start modes
// ("first-auth", "assigned"), reset intervals ("weekly"), weekday lists,
// booleans, payment states and the
// shared-users counts ("unlimited", an override "off").
// A value the formatter does not know comes back unchanged; edit fields keep
// the router's own form and never pass through here.
QString routerValueText(const QString &field, const QString &value);

// When a session that is active now was last seen: the router's time when it
// printed one, else "الآن" (a v6 user prints "never" until its first session
// ends, yet its open session is being seen now).
QString activeLastSeenText(const QString &lastSeen);

} // namespace corvane
