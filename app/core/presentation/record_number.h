#pragma once

#include <QString>

namespace corvane {

// A short number a person can read out for a record known by a long id (a
// UUID, "<uuid>::<router id>"): ten digits as "48271-93062", derived from the
// id alone, so the same record shows the same number on every screen, PDF and
// device. The id itself stays in the data. An empty id gives "".
QString recordNumberText(const QString &id);

} // namespace corvane
