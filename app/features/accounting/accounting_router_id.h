#pragma once

#include <QString>

namespace corvane {

class AppController;

// The router id under which stock is handed out and checked: the active
// router's id, trimmed; else "legacy:<host>:<port>" of the connection; empty
// while no router is connected.
QString accountingStockRouterId(const AppController &app);

} // namespace corvane
