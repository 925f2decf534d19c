/*
 * Turns a query map into postfix words, in the map's key order: a comparison word leaves one
 * result and "#|" or "#&" joins the last two, so each entry ends as a single result.
 */
#include "core/api/router_query_words.h"

namespace corvane {

QStringList routerQueryWords(const QVariantMap &query, QString (*valueText)(const QVariant &))
{
    QStringList words;
    for (auto it = query.begin(); it != query.end(); ++it) {
        if (it.value().typeId() != QMetaType::QStringList) {
            words.append(it.key() + QLatin1Char('=') + valueText(it.value()));
            if (it.key().startsWith(QLatin1Char('>')) || it.key().startsWith(QLatin1Char('<'))) {
                words.append(QLatin1Char('-') + it.key().mid(1));
                words.append(QStringLiteral("#|"));
                words.append(it.key().mid(1) + QLatin1Char('='));
                words.append(QStringLiteral("#|"));
            }
            continue;
        }
        const QStringList values = it.value().toStringList();
        if (values.isEmpty()) {
            // Lacks the field and has it: no row.
            words.append(QLatin1Char('-') + it.key());
            words.append(it.key());
            words.append(QStringLiteral("#&"));
            continue;
        }
        for (qsizetype i = 0; i < values.size(); ++i) {
            words.append(it.key() + QLatin1Char('=') + values[i]);
            // One join follows each value after the first: a, b and c under "name" give "name=a",
            // "name=b", "#|", "name=c", "#|".
            if (i > 0)
                words.append(QStringLiteral("#|"));
        }
    }
    return words;
}

} // namespace corvane
