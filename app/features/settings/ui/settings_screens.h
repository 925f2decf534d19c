#pragma once

namespace corvane {

// Makes the settings screens known to the screen registry: "MoreScreen" (the
// home shell's last tab).
void registerSettingsScreens();

} // namespace corvane
