#pragma once

#include <QString>

namespace corvane {

// What the operator calls a member of a synced record (a VIP customer's
// "comment" is "الملاحظة"), as conflicts name them; empty for a member
// without a name of its own.
QString syncedFieldLabel(const QString &member);

// What an editor's save tells when it overwrote `members` that another change
// reached while the editor was open (recorded as a conflict).
QString editConflictNotice(const QStringList &members);

} // namespace corvane
