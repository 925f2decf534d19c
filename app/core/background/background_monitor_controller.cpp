#include "core/background/background_monitor_controller.h"

namespace corvane {

BackgroundMonitorController::BackgroundMonitorController(QObject *parent)
    : QObject(parent)
{
    // Nothing to wait for: ready before the constructor returns.
    m_loading = false;
    notifyListeners();
}

void BackgroundMonitorController::notifyListeners()
{
    if (!m_disposed)
        Q_EMIT changed();
}

void BackgroundMonitorController::dispose()
{
    m_disposed = true;
}

} // namespace corvane
