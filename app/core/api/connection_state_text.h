#pragma once

#include "core/api/routeros_client.h"

#include <QString>

namespace corvane {

// A router connection's state as the operator reads it ("متصل", "اتصال جزئي",
// "إعادة اتصال" ...), never the state's own name.
QString connectionStateText(RouterApiConnectionState state);

} // namespace corvane
