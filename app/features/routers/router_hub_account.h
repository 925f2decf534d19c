#pragma once

#include "core/sync/sync_status.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace corvane {

// What the router hub asks of the cloud account beyond the cloud service
// itself: the sync, the account's name, signing out and smart sign-in. The
// sync controller provides it, so a sign-out from the hub is the same full
// sign-out as anywhere else.
class RouterHubAccount : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual SyncStatus status() const = 0;
    virtual QCoro::Task<void> syncNow(QString reason) = 0;
    virtual QCoro::Task<void> disconnect(bool signOut) = 0;
    virtual QString currentUserName() const = 0;
    virtual QString currentUserEmail() const = 0;
    virtual bool biometricTrusted() const = 0;
    virtual bool smartLoginAvailable() const = 0;
    virtual QCoro::Task<void> setSmartLoginEnabled(bool enabled) = 0;
    virtual QCoro::Task<void> trustCurrentDevice(QString method) = 0;

Q_SIGNALS:
    void changed();
};

} // namespace corvane
