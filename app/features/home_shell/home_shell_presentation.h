#pragma once

#include "core/api/routeros_client.h"
#include "core/presentation/app_status_tone.h"
#include "core/sync/sync_status.h"

#include <QString>

namespace corvane {

// How the shell labels a connection state and which tone it shows.
QString connectionStateLabel(RouterApiConnectionState state);
AppStatusTone connectionStateTone(RouterApiConnectionState state);

// The sync button: tone, emoji and label from the cloud state and the pending count.
struct SyncButtonState
{
    AppStatusTone tone;
    QString emoji;
    QString label;
    bool busy;
};
SyncButtonState syncButtonState(bool cloudReady, const SyncStatus &status);

} // namespace corvane
