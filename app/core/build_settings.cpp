/*
 * Layers the settings: compiled-in macros fill the struct first, then environment variables
 * replace single values and leave their names in activeOverrides. A blank variable counts as
 * unset, so it cannot clear a default. The shared instance is built on first use and keeps those
 * values afterwards.
 */
#include "core/build_settings.h"

#include "build_defaults.h"

namespace corvane {

BuildSettings BuildSettings::fromEnvironment()
{
    BuildSettings s;
    s.cloudUrl = QStringLiteral(CORVANE_DEFAULT_CLOUD_URL);
    s.publishableKey = QStringLiteral(CORVANE_DEFAULT_PUBLISHABLE_KEY);
    s.relayHost = QStringLiteral(CORVANE_DEFAULT_RELAY_HOST);
    s.relayPort = CORVANE_DEFAULT_RELAY_PORT;
    s.vpnGatewayUrl = QStringLiteral(CORVANE_DEFAULT_VPN_GATEWAY_URL);

    auto take = [&s](const char *name, QString &target) {
        const QString value = qEnvironmentVariable(name).trimmed();
        if (!value.isEmpty()) {
            target = value;
            s.activeOverrides.append(QString::fromLatin1(name));
        }
    };
    take("CORVANE_CLOUD_URL", s.cloudUrl);
    take("CORVANE_PUBLISHABLE_KEY", s.publishableKey);
    take("CORVANE_RELAY_HOST", s.relayHost);
    take("CORVANE_VPN_GATEWAY_URL", s.vpnGatewayUrl);
    take("CORVANE_EXTRA_CA_FILE", s.extraCaFile);
    QString port;
    take("CORVANE_RELAY_PORT", port);
    // Text that is no number or lies outside 1 to 65535, such as 70000, keeps the default port,
    // and the name that take() already listed is removed again.
    bool ok = false;
    const int parsed = port.toInt(&ok);
    if (ok && parsed > 0 && parsed < 65536)
        s.relayPort = parsed;
    else if (!port.isEmpty())
        s.activeOverrides.removeAll(QStringLiteral("CORVANE_RELAY_PORT"));
    return s;
}

const BuildSettings &BuildSettings::current()
{
    static const BuildSettings settings = fromEnvironment();
    return settings;
}

} // namespace corvane
