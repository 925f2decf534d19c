/*
 * Gives the short label shown for a router connection state, one fixed text per state.
 */
#include "core/api/connection_state_text.h"

namespace corvane {

QString connectionStateText(RouterApiConnectionState state)
{
    // Without a default label, a compiler with switch warnings on can point out a state added
    // later that has no text.
    switch (state) {
    case RouterApiConnectionState::disconnected: return QStringLiteral("غير متصل");
    case RouterApiConnectionState::connecting: return QStringLiteral("جارٍ الاتصال");
    case RouterApiConnectionState::tlsHandshake: return QStringLiteral("TLS");
    case RouterApiConnectionState::authenticating: return QStringLiteral("تسجيل الدخول");
    case RouterApiConnectionState::ready: return QStringLiteral("متصل");
    case RouterApiConnectionState::degraded: return QStringLiteral("اتصال جزئي");
    case RouterApiConnectionState::reconnecting: return QStringLiteral("إعادة اتصال");
    case RouterApiConnectionState::authenticationFailed: return QStringLiteral("فشل الدخول");
    case RouterApiConnectionState::certificateFailed: return QStringLiteral("خطأ شهادة");
    }
    // Reached just for a value outside the cases above, such as one cast from an integer.
    return QStringLiteral("-");
}

} // namespace corvane
