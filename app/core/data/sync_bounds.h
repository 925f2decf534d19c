#pragma once

#include <QString>
#include <QtGlobal>

namespace corvane::sync_bounds {

// What a synced record may hold at most, on every computer: what the cloud
// sends is refused beyond these, and what the operator types and saves is
// held to them at the field, so that no computer keeps what the others
// refuse. Texts are counted in characters (UTF-16 code units), a byte or
// more each as stored: a bound, not a measure.

// An id: of a record, of an entry of its collections, of a device, an item
// named in a clock, a member's name.
inline constexpr qsizetype maxIdLength = 256;
// A text in an entry of a collection (a customer's note).
inline constexpr qsizetype maxFieldBytes = 64 * 1024;
// Each entry of a record, and the rest of the record, with their clocks.
inline constexpr qsizetype maxRecordBytes = 4 * 1024 * 1024;

// Whether an operator's text fits in a field of a synced record.
inline bool fitsField(const QString &text)
{
    return text.size() <= maxFieldBytes;
}

// What a field says of a text beyond the bound.
inline QString fieldTooLongText()
{
    return QStringLiteral("النص أطول من %1 حرفًا، ولن تقبله الأجهزة الأخرى. اختصره ثم احفظ.").arg(maxFieldBytes);
}

} // namespace corvane::sync_bounds
