#pragma once

#include "core/api/router_row.h"

#include <QList>
#include <QVariantMap>

namespace corvane {

// The stage of a card on a v6 router, judged from its user row alone.
enum class V6UserLifecycle { active, waiting, expired, disabled };

// The stage of a v7 user, judged from its profile assignments.
enum class V7UserProfileLifecycle { active, waiting, expired };

// Disabled wins; otherwise a profile with usage is active, usage without a
// profile is expired, and no usage at all is waiting.
V6UserLifecycle classifyV6UserLifecycle(const RouterRow &row);

// One active assignment makes the user active; a waiting one outranks used
// ones; no assignment (or only unknown states) is waiting. Order-free.
V7UserProfileLifecycle classifyV7UserProfileLifecycle(const QList<RouterRow> &rows);

// An assignment's `state` as the v7 rule compares it: lower-cased, hyphens
// as blanks, trimmed.
QString normalizedAssignmentState(const QVariant &state);
bool assignmentStateIsActive(const QString &normalized);
bool assignmentStateIsWaiting(const QString &normalized);
bool assignmentStateIsExpired(const QString &normalized);

} // namespace corvane
