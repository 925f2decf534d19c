#pragma once

namespace corvane {

// Registers the VIP customers screen (the shell's VIP tab and the More tile).
void registerVipScreens();

} // namespace corvane
