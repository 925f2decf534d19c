/*
 * Reads the desktop's colour scheme from the settings portal during construction, then follows its
 * change signal. Both paths reduce the value to one dark flag, and changed() is emitted only when
 * a signal flips it. If the first read gets no usable reply, the application palette decides
 * instead.
 */
#include "platform/linux/portal_system_theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace corvane::platform {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

QVariant unwrap(QVariant value)
{
    // A reply may hold a variant within a variant, so layers are peeled off until a plain value is
    // left.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}
} // namespace

PortalSystemTheme::PortalSystemTheme(QObject *parent)
    : SystemTheme(parent)
{
    auto bus = QDBusConnection::sessionBus();
    bool answered = false;
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
        call << kGroup << kKey;
        // Blocks the constructor for at most 500 ms when the portal is slow to answer.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            // Only 1 counts as dark; 0, 2 or a value that is no number reads as light.
            m_dark = unwrap(reply.arguments().constFirst()).toUInt() == 1;
            answered = true;
        }
        // Subscribed even after a failed read, so a later signal can correct the palette's answer.
        bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    }
    if (!answered && qGuiApp) {
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        // Lightness runs from 0 to 255: a window colour of 40 means dark, 240 means light.
        m_dark = window.lightness() < 128;
    }
}

void PortalSystemTheme::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group != kGroup || key != kKey)
        return;
    const bool dark = unwrap(value.variant()).toUInt() == 1;
    if (dark == m_dark)
        return;
    m_dark = dark;
    Q_EMIT changed(dark);
}

} // namespace corvane::platform
