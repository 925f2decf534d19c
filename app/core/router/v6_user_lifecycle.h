#pragma once

#include "core/api/router_row.h"
#include "core/timestamp.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace corvane {

// The stage of a card on a v6 router, judged from its user row alone.
enum class V6UserLifecycle { active, waiting, expired, disabled };

// The stage of a v7 user, judged from its profile assignments.
enum class V7UserProfileLifecycle { active, waiting, expired };

// When a v7 profile's package starts (its `starts-when`): at the user's first
// log-in, or as soon as the profile is assigned. A profile the router did not
// list is unknown.
enum class PackageStart { unknown, firstLogin, assignment };

// Package starts of the profile rows (/user-manager/profile), by profile name.
// "first-auth" starts at the first log-in; "assigned", and no value at all (the
// router's default), when assigned; any other value is unknown.
using PackageStarts = QHash<QString, PackageStart>;
PackageStarts packageStartsOf(const QList<RouterRow> &profiles);

// The package start of an assignment's profile; `fallbackProfile` names it
// when the row holds none.
PackageStart packageStartOf(const RouterRow &assignment, const PackageStarts &starts,
                            const QString &fallbackProfile = QString());

// Whether an assignment shows its package started: a state with the word
// "running", or a start time under no state at all.
bool assignmentPackageStarted(const RouterRow &assignment);

// A started package whose profile starts at the first log-in: somebody logged
// in with the card, even when no session is open now. On a profile that starts
// when assigned, a started package says nothing about use.
bool assignmentStartedByLogin(const RouterRow &assignment, const PackageStarts &starts,
                              const QString &fallbackProfile = QString());

// Disabled wins; otherwise a profile with usage is active, usage without a
// profile is expired, and no usage at all is waiting.
V6UserLifecycle classifyV6UserLifecycle(const RouterRow &row);

// How far before a card's hand-out, or its package's start, a sign of use may
// lie and still belong to it: the router's clock and this computer's differ.
constexpr qint64 useClockAllowanceSeconds = 300;

// Whether a session row is open now ("active" reads true, yes or 1).
bool sessionIsOpen(const RouterRow &session);

// Among a user's sessions, the closed ones that ended at or after `since` (a
// session whose end does not read is judged by its start, one with no readable
// time at all counts as ended at `fallback`): the earliest start among them
// (its end where the start does not read), the time the card was used; none
// when no closed session ended since then. Open sessions are passed over.
std::optional<Timestamp> firstUseEndedSince(const QList<const RouterRow *> &sessions, Timestamp since,
                                            Timestamp fallback);

// Whether the user has the package of an assignment in use: its state says
// "active"; or a log-in started it; or it started when assigned (it shows no
// use by itself) and one of the user's sessions, closed now, ended since it
// started (its "start-time" less the allowance; any closed session where that
// does not read). `sessions` are the user's own.
bool assignmentInUse(const RouterRow &assignment, const PackageStarts &starts,
                     const QList<const RouterRow *> &sessions = {});

// Whether only the user's closed sessions can show that the assignment's
// package is in use: it started, its state does not say "active", and its
// profile does not start at the first log-in.
bool assignmentUseShownBySessions(const RouterRow &assignment, const PackageStarts &starts);

// The users (sorted, each once) with an assignment whose use only their
// closed sessions show (above): the cards whose sessions the v7 rule reads.
QStringList usersUsedOnlyBySessions(const QList<RouterRow> &assignments, const PackageStarts &starts);

// An open session of the user, or one assignment in use (above), makes the
// user active; a waiting assignment outranks used ones; no assignment (or only
// unknown states) is waiting. Order-free. `sessions` are the user's own, open
// and closed. The cards tab, the dashboard and the money side judge by it.
V7UserProfileLifecycle classifyV7UserProfileLifecycle(const QList<RouterRow> &rows, const PackageStarts &starts,
                                                      const QList<const RouterRow *> &sessions = {});

// An assignment's `state` as the v7 rule compares it: lower-cased, hyphens
// as blanks, trimmed.
QString normalizedAssignmentState(const QVariant &state);
bool assignmentStateIsActive(const QString &normalized);
bool assignmentStateIsWaiting(const QString &normalized);
bool assignmentStateIsExpired(const QString &normalized);

} // namespace corvane
