#include "core/providers/edit_conflicts.h"

#include "core/providers/provider_container.h"
#include "core/providers/providers.h"
#include "core/sync/sync_controller.h"

namespace corvane {

EditConflictRecorder editConflictRecorder(ProviderContainer &container)
{
    return [&container](SyncConflict conflict) -> QCoro::Task<void> {
        if (auto sync = container.read(syncControllerProvider))
            co_await sync->recordEditConflict(std::move(conflict));
    };
}

} // namespace corvane
