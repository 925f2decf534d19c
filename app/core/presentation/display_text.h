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
// A range as one left-to-right run: the start, the arrow, then the end
// ("2026-11-19 → 2026-12-18"), so the start stays first and the arrow points
// on to the end whatever sentence it sits in. The start and the end may be
// runs of their own (a date and its hour). `arrow` is the separator as the
// screen writes it (" → " or "  →  ").
QString rangeText(const QString &start, const QString &end, const QString &arrow = QStringLiteral(" → "));
// The same run as a left-to-right embedding (LRE … PDF) instead of an
// isolate, for text drawn where isolates are not kept (the PDF layer, a
// label's lines): after Arabic letters a date's or a host's parts keep their
// order ("2026-03-08" never shows as 08-03-2026). Always wrapped.
QString leftToRightEmbedded(const QString &text);
// Text that came from a router or an operator (a user, profile, limitation,
// customer, comment or router name) as one isolated run whose direction
// follows its own first strong letter (FSI … PDI): "1-Day" reads "1-Day" in an
// Arabic line and "باقة 5 GB" reads right to left in an English one. An empty
// text stays empty; a text already isolated is not wrapped again.
QString displayText(const QString &text);
// A number with its unit, or a reading of one ("0 B", "460.3 MB", "2M",
// "0 ثانية", "4 أسابيع ويومين"), as one isolated run in the direction of its
// own first letter (left to right when it has none): the number stays on the
// side of its unit it was written on, so "460.3 MB" never reads "MB 460.3" in
// an Arabic line. An empty text stays empty; an isolated one is kept as it is.
QString quantityText(const QString &quantity);
// "label: value" as one line shows a label with its value. The value keeps its
// own direction as an embedding rather than an isolate, so the colon stays
// with the label: "RX: 2M" reads as typed in an Arabic line (an isolated value
// would draw "2M :RX"), and "التنزيل: 0 B" keeps "0 B" whole. Without a value,
// the label and its colon as one isolated run, for a value drawn beside it:
// "MAC:" never reads ":MAC" at the start of an Arabic line.
QString labelledText(const QString &label, const QString &value);
// The text as a paragraph of the given direction whatever letter it starts
// with (a right-to-left mark or a left-to-right one before it): a hint
// "Starlink أو صيانة الراوتر" in an Arabic field starts at its right edge and
// reads as typed. A text that already starts with that mark is unchanged.
QString inDirection(const QString &text, Qt::LayoutDirection direction);
// The text without the isolates and directional marks the screens add.
QString withoutDirectionMarks(QString text);

// The application's date and time as the screens show them, in local time,
// as a left-to-right run: "2025-03-01 14:05" (seconds and fractions left out).
QString dateTimeText(const QDateTime &time);
QString dateTimeText(const Timestamp &time);
// The same moment in a sentence read from its Arabic start: the date, then
// the hour ("2025-03-01 الساعة 14:05"), each part a left-to-right run, so the
// date comes first in a right-to-left line. Empty for an invalid time.
QString dateAtTimeText(const QDateTime &time);
// "2025-03-01".
QString dateText(const QDate &date);
// A time as a RouterOS router prints it ("jul/01/2024 18:22:10", or the ISO
// form of newer routers) in the application's form; a text that is not a
// time ("never", a duration) comes back unchanged.
QString routerTimeText(const QString &routerTime);

} // namespace corvane
