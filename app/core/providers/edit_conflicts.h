#pragma once

#include "core/data/sync_merge.h"

#include <QCoroTask>

#include <functional>

namespace corvane {

class ProviderContainer;

// Records what an editor's save overwrote (a field another change reached
// while the editor was open) in the audit log, as any conflict is.
using EditConflictRecorder = std::function<QCoro::Task<void>(SyncConflict)>;

// The recorder of the application: through the sync controller, when there is one.
EditConflictRecorder editConflictRecorder(ProviderContainer &container);

// What an editor's save replaces, read before the save: the conflict with
// the device and time of the change it replaces, and the notice the
// operator is told once the save went through, which names them.
struct ReplacedEdit
{
    SyncConflict conflict;
    QString notice;
};
using EditConflictReader = std::function<QCoro::Task<ReplacedEdit>(SyncConflict)>;

// The conflict as it is and a notice naming its members alone (no sync to ask).
ReplacedEdit unreadEdit(SyncConflict conflict);

// The reader of the application: through the sync controller, when there is one.
EditConflictReader editConflictReader(ProviderContainer &container);

} // namespace corvane
