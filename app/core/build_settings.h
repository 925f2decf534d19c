#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

// The peers the application talks to: compiled-in defaults, each overridable
// by an environment variable (for the local testbed and for staging).
struct BuildSettings
{
    QString cloudUrl;
    QString publishableKey;
    QString relayHost;
    int relayPort = 9443;
    QString vpnGatewayUrl;
    QString extraCaFile;         // PEM bundle trusted besides the system's, empty when none
    QStringList activeOverrides; // names of the environment variables in force

    static const BuildSettings &current();
    static BuildSettings fromEnvironment();
};

} // namespace corvane
