#pragma once

#include "core/sync/sync_status.h"

#include <QObject>
#include <QString>

namespace corvane {

// What the root gate, the home shell and the More tab read of the cloud sync
// controller: whether it is still restoring its session, whether the cloud
// service is ready, the workspace of the signed-in account and the sync
// progress. The sync controller provides it; `changed()` follows its
// change notifications.
class SyncStateSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool initializing() const = 0;
    // The cloud session is ready.
    virtual bool connected() const = 0;
    virtual QString workspaceId() const = 0;
    virtual QString workspaceName() const = 0;
    virtual SyncStatus status() const = 0;

Q_SIGNALS:
    void changed();
};

// A device without a cloud account: nothing is restoring and nothing is connected.
class SignedOutSyncState : public SyncStateSource
{
    Q_OBJECT
public:
    using SyncStateSource::SyncStateSource;
    bool initializing() const override { return false; }
    bool connected() const override { return false; }
    QString workspaceId() const override { return {}; }
    QString workspaceName() const override { return {}; }
    SyncStatus status() const override { return SyncStatus::disabled(); }
};

// A settable state, for tests and for wiring the state of another controller.
class ManualSyncState : public SyncStateSource
{
    Q_OBJECT
public:
    using SyncStateSource::SyncStateSource;
    bool initializing() const override { return m_initializing; }
    bool connected() const override { return m_connected; }
    QString workspaceId() const override { return m_workspaceId; }
    QString workspaceName() const override { return m_workspaceName; }
    SyncStatus status() const override { return m_status; }

    void setInitializing(bool value)
    {
        m_initializing = value;
        Q_EMIT changed();
    }
    void setConnected(bool value, const QString &workspaceId = {}, const QString &workspaceName = {})
    {
        m_connected = value;
        m_workspaceId = workspaceId;
        m_workspaceName = workspaceName;
        Q_EMIT changed();
    }
    void setStatus(const SyncStatus &status)
    {
        m_status = status;
        Q_EMIT changed();
    }

private:
    bool m_initializing = false;
    bool m_connected = false;
    QString m_workspaceId;
    QString m_workspaceName;
    SyncStatus m_status;
};

} // namespace corvane
