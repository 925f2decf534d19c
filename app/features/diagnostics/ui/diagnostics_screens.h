#pragma once

namespace corvane {

// Makes the diagnostics screens known to the screen registry: "DiagnosticsScreen".
void registerDiagnosticsScreens();

} // namespace corvane
