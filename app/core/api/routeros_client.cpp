/*
 * Gives connection states their text form and checks what an inner client may be made with. The
 * bare name is the base that the prefixed text is built on, and the relay check reports a mismatch
 * by throwing.
 */
#include "core/api/routeros_client.h"

#include "core/errors.h"

#include <QRegularExpression>

namespace corvane {

QString routerApiConnectionStateName(RouterApiConnectionState state)
{
    switch (state) {
    case RouterApiConnectionState::disconnected: return QStringLiteral("disconnected");
    case RouterApiConnectionState::connecting: return QStringLiteral("connecting");
    case RouterApiConnectionState::tlsHandshake: return QStringLiteral("tlsHandshake");
    case RouterApiConnectionState::authenticating: return QStringLiteral("authenticating");
    case RouterApiConnectionState::ready: return QStringLiteral("ready");
    case RouterApiConnectionState::degraded: return QStringLiteral("degraded");
    case RouterApiConnectionState::reconnecting: return QStringLiteral("reconnecting");
    case RouterApiConnectionState::authenticationFailed: return QStringLiteral("authenticationFailed");
    case RouterApiConnectionState::certificateFailed: return QStringLiteral("certificateFailed");
    }
    // Reached only by a value outside the enumerators; it yields a null string, so the prefixed
    // text would be the prefix alone.
    return {};
}

QString routerApiConnectionStateText(RouterApiConnectionState state)
{
    return QStringLiteral("RouterApiConnectionState.") + routerApiConnectionStateName(state);
}

void requireLoopbackRelayAuthorization(const ConnectionProfile &profile, const QString &bridgeSecret)
{
    static const QRegularExpression secretPattern(QStringLiteral("^[0-9a-f]{64}$"));
    // The host is compared as text, so "localhost" is refused too, and upper-case hex fails the
    // pattern.
    if (profile.host() != QLatin1String("127.0.0.1") || profile.useTls() ||
        !secretPattern.match(bridgeSecret).hasMatch())
        throw ArgumentError(QStringLiteral("Invalid loopback relay authorization"));
}

} // namespace corvane
