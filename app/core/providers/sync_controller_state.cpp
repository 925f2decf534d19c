/*
 * Presents a SyncController through the SyncStateSource interface: the getters ask the controller
 * anew at each call, and its changed and initialized signals are both passed on as changed.
 */
#include "core/providers/sync_controller_state.h"

#include "core/sync/sync_controller.h"

namespace corvane {

SyncControllerState::SyncControllerState(std::shared_ptr<SyncController> controller)
    : m_controller(std::move(controller))
{
    connect(m_controller.get(), &SyncController::changed, this, &SyncStateSource::changed);
    connect(m_controller.get(), &SyncController::initialized, this, &SyncStateSource::changed);
}

bool SyncControllerState::initializing() const
{
    return m_controller->initializing();
}

bool SyncControllerState::connected() const
{
    return m_controller->connected();
}

QString SyncControllerState::workspaceId() const
{
    // Empty unless connected, even while the settings still hold a workspace id; workspaceName
    // makes no such check.
    return connected() ? m_controller->settings().workspaceId : QString();
}

QString SyncControllerState::workspaceName() const
{
    return m_controller->settings().workspaceName;
}

SyncStatus SyncControllerState::status() const
{
    return m_controller->status();
}

} // namespace corvane
