#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace corvane {

// The words of a RouterOS query (without the API's leading "?"; REST's
// ".query") that select the rows matching every entry of `query`: "name=value"
// for a value, written by `valueText`. A value that is a list of texts
// (QStringList) selects the rows whose field holds any one of them ("name=a",
// "name=b", "#|", ...); an empty list selects no row. A name that begins with
// ">" or "<" (">ended") selects the rows whose field is past (or before) the
// value, as the router orders that field's values, and the rows that lack the
// field or hold it empty (">ended=value", "-ended", "#|", "ended=", "#|"): a
// router that orders the texts would pass over an empty one.
QStringList routerQueryWords(const QVariantMap &query, QString (*valueText)(const QVariant &));

} // namespace corvane
