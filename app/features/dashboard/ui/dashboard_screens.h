#pragma once

namespace corvane {

// Registers the dashboard tab, the live monitor and the notification and
// WhatsApp Business settings screens.
void registerDashboardScreens();

} // namespace corvane
