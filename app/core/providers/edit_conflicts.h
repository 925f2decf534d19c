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

} // namespace corvane
