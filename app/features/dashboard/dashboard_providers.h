#pragma once

#include "core/providers/provider_container.h"

namespace corvane {

class NotificationSettingsController;
class RouterLiveDashboardController;
class WhatsAppBusinessSettingsController;

// The live view of the active router client; made again (the old one disposed)
// whenever the client changes. Without a client its read fails with a state error.
extern Provider<RouterLiveDashboardController> liveRouterDashboardProvider;
// The notification settings of the current router scope; made again when the
// workspace id or the router key changes.
extern Provider<NotificationSettingsController> notificationSettingsProvider;
// The workspace's WhatsApp Business settings; made again when the workspace id changes.
extern Provider<WhatsAppBusinessSettingsController> whatsappBusinessSettingsProvider;

// Hands the notification settings to the VIP expiry notifications, so saving
// them (switch, hour, lead days) reschedules the reminders at once.
void feedNotificationSettingsToVip(ProviderContainer &container);

// Gives the sync bridge the monitoring preference keys (the notification
// settings' mirror among them): they travel with the router scope.
void registerDashboardSyncKeys();

} // namespace corvane
