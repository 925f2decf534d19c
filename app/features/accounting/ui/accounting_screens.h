#pragma once

namespace corvane {

// Registers the screens of the books under the names the shell and the More tab open.
void registerAccountingScreens();

} // namespace corvane
