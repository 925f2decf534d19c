/*
 * Turns connection and sync states into what the shell shows: a short Arabic label, a tone and,
 * for the sync button, an emoji. The functions read only their arguments and keep no state, so the
 * shell can call them on each refresh. The two connection functions are plain mappings, while
 * syncButtonState() tests its conditions in order of urgency and the first that holds decides the
 * button.
 */
#include "features/home_shell/home_shell_presentation.h"
#include "core/presentation/plural_text.h"

namespace corvane {

QString connectionStateLabel(RouterApiConnectionState state)
{
    switch (state) {
    case RouterApiConnectionState::disconnected: return QStringLiteral("غير متصل");
    case RouterApiConnectionState::connecting: return QStringLiteral("يتصل");
    case RouterApiConnectionState::tlsHandshake: return QStringLiteral("TLS");
    case RouterApiConnectionState::authenticating: return QStringLiteral("دخول");
    case RouterApiConnectionState::ready: return QStringLiteral("متصل");
    case RouterApiConnectionState::degraded: return QStringLiteral("متذبذب");
    case RouterApiConnectionState::reconnecting: return QStringLiteral("إعادة اتصال");
    case RouterApiConnectionState::authenticationFailed: return QStringLiteral("رفض الدخول");
    case RouterApiConnectionState::certificateFailed: return QStringLiteral("الشهادة");
    }
    // Reached only by a value without a case above: the label is then empty, while the tone
    // function falls back to info.
    return {};
}

AppStatusTone connectionStateTone(RouterApiConnectionState state)
{
    switch (state) {
    case RouterApiConnectionState::ready: return AppStatusTone::success;
    case RouterApiConnectionState::degraded: return AppStatusTone::warning;
    case RouterApiConnectionState::disconnected:
    case RouterApiConnectionState::authenticationFailed:
    case RouterApiConnectionState::certificateFailed: return AppStatusTone::danger;
    case RouterApiConnectionState::connecting:
    case RouterApiConnectionState::tlsHandshake:
    case RouterApiConnectionState::authenticating:
    case RouterApiConnectionState::reconnecting: return AppStatusTone::info;
    }
    return AppStatusTone::info;
}

// The busy flag goes into each result unchanged, so a running cycle shows whatever the label says.
// With the cloud reached, no notices, 3 pending changes and a failed phase, the button shows the 3
// changes as a warning, not the failure.
SyncButtonState syncButtonState(bool cloudReady, const SyncStatus &status)
{
    const bool busy = status.busy();
    // A session that cannot reach the cloud is not connected either.
    if (!cloudReady || status.cloudUnreachable)
        return {AppStatusTone::danger, QStringLiteral("⚠️"), QStringLiteral("غير متصل"), busy};
    // Something the operator must read (a replace made on another device):
    // the sync centre holds it until it is dismissed.
    if (!status.notices.isEmpty())
        return {AppStatusTone::warning, QStringLiteral("🔔"), QStringLiteral("تنبيه"), busy};
    // Zero never gets to pluralText(): its forms are one change, two changes, and two with %1 for
    // the number.
    if (status.pendingChanges > 0)
        return {
            AppStatusTone::warning, QStringLiteral("☁️"),
            pluralText(status.pendingChanges, {QStringLiteral("تغيير واحد معلق"), QStringLiteral("تغييران معلقان"),
                                               QStringLiteral("%1 تغييرات معلقة"), QStringLiteral("%1 تغيير معلق")}),
            busy};
    // Nothing waits here, but the last cycle did not finish: the other
    // devices' changes may not be in.
    if (status.phase == SyncPhase::failed)
        return {AppStatusTone::danger, QStringLiteral("⚠️"), QStringLiteral("تعذرت المزامنة"), busy};
    return {AppStatusTone::success, QStringLiteral("☁️"), QStringLiteral("متزامن"), busy};
}

} // namespace corvane
