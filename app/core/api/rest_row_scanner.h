#pragma once

#include <QByteArrayView>
#include <QList>
#include <QVariantMap>

#include <optional>

namespace corvane {

// Reads the common shape of a RouterOS REST listing straight into rows: a
// JSON array of flat objects (or one flat object) whose values are texts or
// booleans. The rows are exactly those the general reader gives for the same
// body, made in one pass without the intermediate document; field names
// repeated from row to row share one text. Any other body (nested values,
// numbers, null, a repeated field, malformed JSON) gives none, and the caller
// reads it the general way.
class RestRowScanner
{
public:
    // With maxDecodedBytes (not negative) the rows may take at most that much
    // memory, estimated per row by decodedRowBytes: past it the scan gives
    // none and sets `overBudget`.
    static std::optional<QList<QVariantMap>> scan(QByteArrayView bytes, qint64 maxDecodedBytes = -1,
                                                  bool *overBudget = nullptr);
    // The memory one decoded row is taken to need: its map, a node per
    // field, its texts in UTF-16.
    static qint64 decodedRowBytes(qsizetype fields, qsizetype jsonBytes)
    {
        return 160 + 96 * qint64(fields) + 2 * qint64(jsonBytes);
    }
};

} // namespace corvane
