#pragma once

#include "core/timestamp.h"

#include <QString>

#include <optional>

namespace corvane {

// What the operator calls a member of a synced record (a VIP customer's
// "comment" is "الملاحظة"), as conflicts name them; empty for a member
// without a name of its own.
QString syncedFieldLabel(const QString &member);

// What an editor's save tells when it overwrote `members` that another change
// reached while the editor was open (recorded as a conflict); with the device
// that made that change (`by`, as the operator knows it) and its time.
QString editConflictNotice(const QStringList &members, const QString &by = {},
                           std::optional<Timestamp> at = std::nullopt);

} // namespace corvane
