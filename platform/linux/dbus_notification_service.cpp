/*
 * Sends notifications to the desktop's notification server over the session bus and remembers the
 * id the server returns for each. A repeated delivery passes that id back, so the server replaces
 * the earlier notification instead of adding another.
 */
#include "platform/linux/dbus_notification_service.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>

namespace corvane::platform {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

bool DBusNotificationService::requestPermission()
{
    const auto bus = QDBusConnection::sessionBus();
    // The order matters: interface() can be null without a connection, so it is tested before use.
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService);
}

bool DBusNotificationService::deliver(const PendingNotification &notification)
{
    QDBusInterface server(kService, kPath, kService, QDBusConnection::sessionBus());
    if (!server.isValid())
        return false;
    // A replaced id of 0 asks for a new notification, and the final -1 leaves the display time to
    // the server.
    const QDBusReply<uint> reply =
        server.call(QStringLiteral("Notify"), QStringLiteral("Corvane"), m_serverIds.value(notification.id, 0u),
                    QStringLiteral("corvane"), notification.title, notification.body, QStringList(), QVariantMap(), -1);
    if (!reply.isValid())
        return false;
    m_serverIds.insert(notification.id, reply.value());
    return true;
}

} // namespace corvane::platform
