/*
 * Builds the callbacks an editor uses around a save: one records a replaced change, the other
 * reads what is about to be replaced and words the notice. Both look up the sync controller on
 * each call, and both hold the container by reference, so it must outlive them.
 */
#include "core/providers/edit_conflicts.h"

#include "core/presentation/synced_field_label.h"

#include "core/providers/provider_container.h"
#include "core/providers/providers.h"
#include "core/sync/sync_controller.h"

namespace corvane {

EditConflictRecorder editConflictRecorder(ProviderContainer &container)
{
    return [&container](SyncConflict conflict) -> QCoro::Task<void> {
        // The shared pointer keeps the controller alive while the task is suspended; without a
        // controller nothing is recorded.
        if (auto sync = container.read(syncControllerProvider))
            co_await sync->recordEditConflict(std::move(conflict));
    };
}

ReplacedEdit unreadEdit(SyncConflict conflict)
{
    // Built first, because the next line moves the conflict and its fields away.
    QString notice = editConflictNotice(conflict.fields);
    return {std::move(conflict), std::move(notice)};
}

EditConflictReader editConflictReader(ProviderContainer &container)
{
    return [&container](SyncConflict conflict) -> QCoro::Task<ReplacedEdit> {
        auto sync = container.read(syncControllerProvider);
        if (!sync)
            co_return unreadEdit(std::move(conflict));
        auto [read, device] = co_await sync->replacedChange(std::move(conflict));
        const std::optional<Timestamp> at =
            read.replacedAt.millisecondsSinceEpoch() != 0 ? std::optional(read.replacedAt) : std::nullopt;
        QString notice = editConflictNotice(read.fields, device, at);
        co_return ReplacedEdit{std::move(read), std::move(notice)};
    };
}

} // namespace corvane
