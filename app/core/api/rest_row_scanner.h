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
    static std::optional<QList<QVariantMap>> scan(QByteArrayView bytes);
};

} // namespace corvane
