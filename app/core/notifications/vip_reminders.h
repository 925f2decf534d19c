#pragma once

#include "core/providers/provider_container.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>

namespace corvane {

class Timestamp;

// The VIP panel's figures at a time: customers whose reminder is ready, and
// customers whose expiry is ahead and at most 7 whole days away.
struct VipReminderFigures
{
    int ready = 0;
    int withinSevenDays = 0;
};

// What the dashboard and the notification settings read and ask of the VIP
// customers' expiry reminders: the customers' figures, the two WhatsApp
// templates and the desktop notifications. The VIP feature fills it at the
// root (`vipRemindersProvider`); it signals `changed()` whenever the VIP
// store changes.
class VipReminders : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~VipReminders() override = default;

    // True until the VIP store has loaded its customers and templates.
    virtual bool loading() const = 0;
    virtual bool hasCustomers() const = 0;
    virtual VipReminderFigures figures(const Timestamp &now) const = 0;
    virtual QString preExpiryMessage() const = 0;
    virtual QString expiryMessage() const = 0;

    // Stores both templates; failures of the store reach the caller.
    virtual QCoro::Task<void> saveMessages(QString preExpiry, QString expiryDay) = 0;
    // Plans the expiry notifications again from the customers and the given
    // reminder settings (the JSON form of the router scope's notification
    // settings); completes when that run has finished.
    virtual QCoro::Task<void> reschedule(QJsonObject settings) = 0;
    virtual QCoro::Task<int> pendingCount() = 0;
    // False when refused or the system has no notifications.
    virtual QCoro::Task<bool> requestPermission() = 0;
    // Shows the test notification; true when the system took it.
    virtual QCoro::Task<bool> showTest() = 0;

Q_SIGNALS:
    void changed();
};

// The VIP reminders of the active router scope; none until the root gives the
// VIP feature's in its place.
extern Provider<VipReminders> vipRemindersProvider;

} // namespace corvane
