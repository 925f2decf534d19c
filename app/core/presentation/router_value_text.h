#pragma once

#include <QString>

namespace corvane {

// The Arabic form of a counted word. Each form may hold "%1" for the number:
// `one` for 1, `two` for 2, `few` for 3 to 10 (and 103 to 110 ...), `many` for
// every other count, and 0 too unless `zero` is given. Example for cards:
// {"كرت واحد", "كرتين", "%1 كروت", "%1 كرت"}.
struct PluralForms
{
    QString one;
    QString two;
    QString few;
    QString many;
    QString zero = {};
};
QString pluralText(qint64 count, const PluralForms &forms);

// The counted words the screens use.
namespace plural {
const PluralForms &cards();
const PluralForms &users();
const PluralForms &pages();
const PluralForms &days();
const PluralForms &hours();
const PluralForms &minutes();
const PluralForms &sessions();
const PluralForms &activeSessions();
const PluralForms &pendingChanges();
const PluralForms &weeks();
const PluralForms &seconds();
const PluralForms &devices();
const PluralForms &files();
const PluralForms &assignments();
const PluralForms &disconnectCommands();
const PluralForms &results();
const PluralForms &customers();
} // namespace plural

// A RouterOS duration ("3w2d4h11m7s", "1h53m55s", "4w2d", "00:05:10",
// "1d02:03:04", "2h30m500ms") in the application's Arabic form:
// "3 أسابيع و2 يومين ..." reads as "3 أسابيع ويومين و4 ساعات و11 دقيقة و7 ثوانٍ".
// "0s" reads "0 ثانية"; a text that is not a duration comes back unchanged.
QString routerDurationText(const QString &duration);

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
