#pragma once

#include "core/clock.h"

#include <QCoroTask>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// The settings of one relay client.
struct RouterRelayConfig
{
    QString relayHost;
    int relayPort = 9443;
    QString workspaceId;
    QString routerId;
    // Issues a one-time relay ticket through the cloud (64 lower-case hex digits).
    std::function<QCoro::Task<QString>()> issueTicket;
    // The cached relay capability of this router, none when there is none.
    std::function<QCoro::Task<std::optional<QString>>()> loadCapability;
    // The relay refused this router's capability (the text given): the
    // router's capability once the cloud has been asked again, none when it
    // has no other. A connection refused so is tried once more with it (or
    // with a ticket). Optional: without it the refusal ends the connection.
    std::function<QCoro::Task<std::optional<QString>>(const QString &refused)> capabilityRefused;
    // Certificate checks for the relay: the system's authorities plus the
    // extra bundle of the build settings.
    QSslConfiguration tls = routerRelayTlsConfiguration();
    // The program's clock. The relay's certificate is judged at its time,
    // both ways: this computer's own clock may be set hours wrong while the
    // certificate was issued minutes ago, or expired hours ago. Without it,
    // this computer's clock.
    std::shared_ptr<const Clock> clock;

    // The default configuration with the certificates of
    // `BuildSettings::current().extraCaFile` added (read once per run).
    static QSslConfiguration routerRelayTlsConfiguration();
    // The default configuration with the certificates of a PEM file added.
    static QSslConfiguration tlsConfigurationTrusting(const QString &extraCaFile);
};

} // namespace corvane
