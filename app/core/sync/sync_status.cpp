/*
 * Names the sync phases and derives one status from another. A status changes by copy: copyWith()
 * starts from the current values and overlays the fields that the change sets, so the original
 * stays as it was.
 */
#include "core/sync/sync_status.h"

namespace corvane {

QString syncPhaseName(SyncPhase phase)
{
    switch (phase) {
    case SyncPhase::disabled: return QStringLiteral("disabled");
    case SyncPhase::disconnected: return QStringLiteral("disconnected");
    case SyncPhase::idle: return QStringLiteral("idle");
    case SyncPhase::capturing: return QStringLiteral("capturing");
    case SyncPhase::pulling: return QStringLiteral("pulling");
    case SyncPhase::merging: return QStringLiteral("merging");
    case SyncPhase::pushing: return QStringLiteral("pushing");
    case SyncPhase::complete: return QStringLiteral("complete");
    case SyncPhase::failed: return QStringLiteral("failed");
    }
    // Reached only by a value outside the enumerators; without a default label a compiler can warn
    // when a new phase has no name.
    return {};
}

SyncStatus SyncStatus::copyWith(const Changes &changes) const
{
    SyncStatus next = *this;
    if (changes.phase)
        next.phase = *changes.phase;
    if (changes.message)
        next.message = changes.message;
    if (changes.pendingChanges)
        next.pendingChanges = *changes.pendingChanges;
    if (changes.pulledChanges)
        next.pulledChanges = *changes.pulledChanges;
    // Both are taken together: an error without a failure also drops the old failure, which would
    // otherwise classify the wrong text.
    if (changes.error) {
        next.error = changes.error;
        next.failure = changes.failure;
    }
    // Must come after the block above, because a change may carry both.
    if (changes.clearError) {
        next.error.reset();
        next.failure.reset();
    }
    if (changes.cloudUnreachable)
        next.cloudUnreachable = *changes.cloudUnreachable;
    return next;
}

bool SyncStatus::busy() const
{
    switch (phase) {
    case SyncPhase::capturing:
    case SyncPhase::pulling:
    case SyncPhase::merging:
    case SyncPhase::pushing: return true;
    default: return false;
    }
}

bool SyncStatus::isUnreachable(const Failure &failure)
{
    return failure.kind == FailureKind::unreachable || failure.kind == FailureKind::timedOut;
}

} // namespace corvane
