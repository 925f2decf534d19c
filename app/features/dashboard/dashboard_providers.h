#pragma once

#include "core/providers/provider_container.h"

namespace corvane {

class NotificationSettingsController;
class WhatsAppBusinessSettingsController;

// The notification settings of the current router scope; made again when the
// workspace id or the router key changes.
extern Provider<NotificationSettingsController> notificationSettingsProvider;
// The workspace's WhatsApp Business settings; made again when the workspace id changes.
extern Provider<WhatsAppBusinessSettingsController> whatsappBusinessSettingsProvider;

// Gives the sync bridge the monitoring preference keys (the notification
// settings' mirror among them): they travel with the router scope.
void registerDashboardSyncKeys();

} // namespace corvane
