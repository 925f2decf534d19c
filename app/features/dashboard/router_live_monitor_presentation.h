#pragma once

#include "core/api/routeros_client.h"
#include "core/api/connection_state_text.h"
#include "core/models/connection_profile.h"
#include "core/timestamp.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace corvane {

// The live monitor's texts that depend on the router's generation and transport.
struct RouterLiveMonitorPresentation
{
    QString headline;
    QString loadingMessage;
    QString transportLabel;
    QString detail;
    QString modeLabel;
    // Watch events exist (v7): the change counter and the live events panel are shown.
    bool isLive = false;
};

RouterLiveMonitorPresentation routerLiveMonitorPresentationFor(const ConnectionProfile &profile);

// The live monitor's formats.
namespace live_monitor_format {

// hh:mm:ss local, "-" without a time.
QString time(const std::optional<Timestamp> &at);
// An integer, or its text read as one; 0 when missing or unreadable.
qint64 integer(const QVariant &value);
// The connection state's text (the application's one).
using corvane::connectionStateText;
// The cpu-load text followed by "%", "-%" when missing.
QString cpuText(const QVariantMap &resource);
// cpu-load as a fill of 0..1.
double cpuFill(const QVariantMap &resource);

} // namespace live_monitor_format

} // namespace corvane
