#pragma once

#include "core/api/router_row.h"

#include <QByteArrayView>
#include <QList>

#include <optional>

namespace corvane {

// Reads the common shape of a RouterOS REST listing straight into compact
// rows: a JSON array of flat objects (or one flat object) whose values are
// texts, booleans or integers (which keep their kind). The rows are exactly
// those the general reader gives for the same body, made in one pass without
// the intermediate document; field names repeated from row to row share one
// text, and rows of one shape share their names. Any other body (nested
// values, other numbers, null, a repeated field, malformed JSON) gives none,
// and the caller reads it the general way.
class RestRowScanner
{
public:
    // With maxDecodedBytes (not negative) the rows may take at most that much
    // memory (RouterRow::memoryBytes): past it the scan gives none and sets
    // `overBudget`.
    static std::optional<QList<RouterRow>> scan(QByteArrayView bytes, qint64 maxDecodedBytes = -1,
                                                bool *overBudget = nullptr);
};

} // namespace corvane
