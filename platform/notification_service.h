#pragma once

#include "platform/platform_export.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

namespace corvane::platform {

struct PendingNotification
{
    int id = 0;
    QString title;
    QString body;
    QDateTime when; // invalid for one shown at once
};

// Desktop notifications, now or at a set time while the application runs.
class CORVANE_PLATFORM_EXPORT NotificationService : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *pluginName = "notifications";
    using QObject::QObject;
    virtual bool requestPermission() = 0;
    virtual bool show(int id, const QString &title, const QString &body) = 0;
    // A time in the past shows the notification at once. Scheduling an id again replaces it.
    virtual bool schedule(int id, const QString &title, const QString &body, const QDateTime &when) = 0;
    virtual void cancel(int id) = 0;
    virtual void cancelAll() = 0;
    virtual QList<PendingNotification> pending() const = 0;

Q_SIGNALS:
    void delivered(int id);
};

} // namespace corvane::platform
