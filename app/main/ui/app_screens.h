#pragma once

namespace corvane {

// Makes every screen of the application known to the screen registry by the
// name the shell, the More tab and the root gate open it with. Idempotent.
void registerAppScreens();

} // namespace corvane
