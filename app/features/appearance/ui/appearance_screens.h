#pragma once

namespace corvane {

// Makes the appearance screens known to the screen registry: "AppearanceSettingsScreen".
void registerAppearanceScreens();

} // namespace corvane
