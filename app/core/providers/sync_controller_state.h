#pragma once

#include "core/providers/sync_state_source.h"

#include <memory>

namespace corvane {

class SyncController;

// The sync controller's state as the root gate and the shell read it.
class SyncControllerState : public SyncStateSource
{
    Q_OBJECT
public:
    explicit SyncControllerState(std::shared_ptr<SyncController> controller);

    bool initializing() const override;
    bool connected() const override;
    QString workspaceId() const override;
    QString workspaceName() const override;
    SyncStatus status() const override;

private:
    std::shared_ptr<SyncController> m_controller;
};

} // namespace corvane
