#pragma once

namespace corvane {

// Makes every screen of the application known to the screen registry by the
// name the shell, the More tab and the root gate open it with: each feature
// registers its own screens, and this calls each feature once. Idempotent.
void registerAppScreens();

} // namespace corvane
