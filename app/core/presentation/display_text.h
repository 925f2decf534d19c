#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace corvane {

class Timestamp;

// Technical text (paths, host names, ids, codes, dates, version strings) as
// one left-to-right run whatever paragraph it sits in: wrapped in the Unicode
// isolates LRI … PDI, so "/user-manager/" keeps its slashes where they belong
// and a date keeps its order inside an Arabic sentence. An empty text stays
// empty; a text already isolated is not wrapped again.
QString leftToRightRun(const QString &text);
// Text that came from a router or an operator (a user, profile, limitation,
// customer, comment or router name) as one isolated run whose direction
// follows its own first strong letter (FSI … PDI): "1-Day" reads "1-Day" in an
// Arabic line and "باقة 5 GB" reads right to left in an English one. An empty
// text stays empty; a text already isolated is not wrapped again.
QString displayText(const QString &text);
// The text without the isolates and directional marks the screens add.
QString withoutDirectionMarks(QString text);

// The application's date and time as the screens show them, in local time,
// as a left-to-right run: "2025-03-01 14:05" (seconds and fractions left out).
QString dateTimeText(const QDateTime &time);
QString dateTimeText(const Timestamp &time);
// "2025-03-01".
QString dateText(const QDate &date);
// A time as a RouterOS router prints it ("jul/01/2024 18:22:10", or the ISO
// form of newer routers) in the application's form; a text that is not a
// time ("never", a duration) comes back unchanged.
QString routerTimeText(const QString &routerTime);

} // namespace corvane
