/*
 * Ties screen names to factories in ScreenRegistry, so that a screen can be built from its name
 * alone. The dashboard tab does its own registration, while the other three get a lambda here that
 * creates the widget.
 */
#include "features/dashboard/ui/dashboard_screens.h"

#include "features/dashboard/ui/dashboard_screen.h"
#include "features/dashboard/ui/notification_monitoring_settings_screen.h"
#include "features/dashboard/ui/router_live_monitor_screen.h"
#include "features/dashboard/ui/whatsapp_business_settings_screen.h"
#include "widgets/ui/screen_registry.h"

namespace corvane {

void registerDashboardScreens()
{
    DashboardScreen::registerScreen();
    // Neither here nor in the two factories below is a parent passed, so whoever runs the factory
    // has to take ownership of the widget. The map is ignored.
    ScreenRegistry::add(QStringLiteral("RouterLiveMonitorScreen"),
                        [](ProviderContainer &container, const QVariantMap &) {
                            return static_cast<QWidget *>(new RouterLiveMonitorScreen(container));
                        });
    ScreenRegistry::add(QStringLiteral("NotificationMonitoringSettingsScreen"),
                        [](ProviderContainer &container, const QVariantMap &) {
                            return static_cast<QWidget *>(new NotificationMonitoringSettingsScreen(container));
                        });
    ScreenRegistry::add(QStringLiteral("WhatsAppBusinessSettingsScreen"),
                        [](ProviderContainer &container, const QVariantMap &) {
                            return static_cast<QWidget *>(new WhatsAppBusinessSettingsScreen(container));
                        });
}

} // namespace corvane
