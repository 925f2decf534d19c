#pragma once

#include "core/failure_messages.h"
#include "core/timestamp.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// What the sync controller is doing. Callers test values, never their order.
enum class SyncPhase { disabled, disconnected, idle, capturing, pulling, merging, pushing, complete, failed };

QString syncPhaseName(SyncPhase phase);

// The sync progress the screens show.
struct SyncStatus
{
    SyncPhase phase = SyncPhase::disabled;
    std::optional<QString> message{};
    std::optional<Timestamp> lastSyncAt{}; // local time
    int pendingChanges = 0;
    int pulledChanges = 0;
    int pushedChanges = 0;
    // The text of the last failure (general wording), or none.
    std::optional<QString> error{};
    // The classified failure behind `error` when it came from one, so that a
    // screen can word it for its own context (core/failure_messages.h).
    std::optional<Failure> failure{};
    // The cloud could not be reached: the last cycle failed on the way there,
    // or the realtime connection was lost. A completed cycle clears it.
    bool cloudUnreachable = false;
    // What the operator must read and has not dismissed yet (a replace made
    // on another device): kept through later cycles, unlike `message`.
    QStringList notices{};

    static SyncStatus disabled() { return SyncStatus{}; }

    // `lastSyncAt` and `pushedChanges` are set only by a new status.
    struct Changes
    {
        std::optional<SyncPhase> phase{};
        std::optional<QString> message{};
        std::optional<int> pendingChanges{};
        std::optional<int> pulledChanges{};
        std::optional<QString> error{};
        std::optional<Failure> failure{}; // taken with `error`
        bool clearError = false;          // wins over a new error
        std::optional<bool> cloudUnreachable{};
    };
    SyncStatus copyWith(const Changes &changes) const;

    bool busy() const;
    // A failure of this kind means the cloud was not reached.
    static bool isUnreachable(const Failure &failure);

    bool operator==(const SyncStatus &other) const = default;
};

} // namespace corvane
