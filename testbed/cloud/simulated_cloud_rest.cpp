// The REST side of the simulated cloud: tables with row checks and the RPCs.
#include "testbed/cloud/simulated_cloud.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace corvane::testbed {

namespace {

QByteArray compact(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A scalar: wrap it to let Qt encode it, then unwrap.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Cuts off the two brackets: true is encoded as "[true]", six characters, and the middle four
    // are the answer.
    return wrapped.mid(1, wrapped.size() - 2);
}

// Builds the four-field error body of PostgREST. The HTTP status and the code in the body are
// separate: a missing table is status 404 with code 42P01. Details are null unless given, and the
// hint is null throughout.
HttpResponse pgError(int status, const QString &code, const QString &message, const QJsonValue &details = {})
{
    return HttpResponse::json(
        status,
        compact(QJsonObject{{"code", code}, {"message", message}, {"details", details}, {"hint", QJsonValue()}}));
}

HttpResponse rlsError(const QString &table)
{
    return pgError(403, QStringLiteral("42501"),
                   QStringLiteral("new row violates row-level security policy for table \"%1\"").arg(table));
}

// Answers as a function that raised an exception would: status 400 and, unless another code is
// given, PostgreSQL's P0001 for a plain RAISE.
HttpResponse raise(const QString &message, const QString &code = QStringLiteral("P0001"))
{
    return pgError(400, code, message);
}

HttpResponse ok(const QJsonValue &value)
{
    return HttpResponse::json(200, compact(value));
}

// The columns of each table and those that must be given on insert.
struct TableShape
{
    // Serves as the list of names accepted in filters, selections and inserts, and as the set of
    // columns upsertRows fills with null when a new row leaves them out.
    QStringList columns;
    QStringList required;
    // Columns whose incoming text upsertRows rewrites with normalTimestamp before storing.
    QStringList timestamps;
};

// The names here must agree with SimulatedCloud::table(). A table known there but absent here
// would get an empty shape, and each filter or inserted column would then be refused as unknown.
// workspace_members needs no required columns because writes to it are turned away before the
// shape is used.
const QHash<QString, TableShape> &shapes()
{
    static const QHash<QString, TableShape> all{
        {QStringLiteral("sync_records"),
         {{"id", "workspace_id", "entity_type", "entity_id", "payload", "client_updated_at", "deleted", "device_id",
           "updated_at", "created_at"},
          {"workspace_id", "entity_type", "entity_id", "payload", "client_updated_at"},
          {"client_updated_at"}}},
        {QStringLiteral("devices"),
         {{"workspace_id", "device_id", "name", "platform", "last_seen_at", "created_at"},
          {"workspace_id", "device_id"},
          {"last_seen_at"}}},
        {QStringLiteral("backup_snapshots"),
         {{"id", "workspace_id", "file_name", "storage_path", "size_bytes", "checksum", "label", "created_by",
           "created_at"},
          {"id", "workspace_id", "storage_path"},
          {}}},
        {QStringLiteral("workspace_members"), {{"workspace_id", "user_id", "role", "created_at"}, {}, {}}},
    };
    return all;
}

// Reads a timestamp as the database would, keeping microseconds; none when it is no timestamp.
std::optional<QString> normalTimestamp(const QString &text)
{
    // Accepts "T" or a space between date and time, up to nine fraction digits, and a zone written
    // as Z, +02, +0200 or +02:00, or left out.
    static const QRegularExpression shape(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2})[T ](\\d{2}:\\d{2}:\\d{2})(?:\\.(\\d{1,9}))?(Z|[+-]\\d{2}(?::?\\d{2})?)?$"));
    const auto match = shape.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // Pads or cuts to exactly six digits, without rounding: "5" becomes "500000" and "123456789"
    // becomes "123456".
    const QString fraction = (match.captured(3) + QStringLiteral("000000")).left(6);
    QString zone = match.captured(4);
    // Brings the zone to the one form with a colon: "+02" has three characters and gains ":00",
    // "+0230" has five and becomes "+02:30". A missing zone counts as UTC.
    if (zone.isEmpty())
        zone = QStringLiteral("Z");
    else if (zone.size() == 3)
        zone += QStringLiteral(":00");
    else if (zone.size() == 5)
        zone.insert(3, QLatin1Char(':'));
    // QDateTime keeps milliseconds, so it is given just three fraction digits. It does the
    // calendar check, which the pattern cannot do (month 13 fits the pattern), and the shift to
    // UTC.
    const QDateTime parsed = QDateTime::fromString(match.captured(1) + QLatin1Char('T') + match.captured(2) +
                                                       QLatin1Char('.') + fraction.left(3) + zone,
                                                   Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    // Puts the full fraction back, which is sound because a zone offset is whole minutes and
    // leaves it untouched. For example, "2024-05-01 12:00:00.1234567+02" ends as
    // "2024-05-01T10:00:00.123456+00:00". With fixed width and one zone, such values sort
    // correctly as plain text.
    return parsed.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('.') + fraction +
           QStringLiteral("+00:00");
}

// Two numbers are compared by value, so 9 comes before 10; any other pair is compared as text,
// where "10" would come before "9". Callers deal with nulls first, because here null would just be
// the text "null".
int compareValues(const QJsonValue &a, const QJsonValue &b)
{
    if (a.isDouble() && b.isDouble())
        return a.toDouble() < b.toDouble() ? -1 : (a.toDouble() > b.toDouble() ? 1 : 0);
    const QString left = a.isString() ? a.toString() : QString::fromUtf8(compact(a));
    const QString right = b.isString() ? b.toString() : QString::fromUtf8(compact(b));
    return QString::compare(left, right);
}

// Gives a stored value the form it has in a query string, so that it can be compared with a filter
// operand: 42 becomes "42" and true becomes "true". Null and a missing value both become empty
// text, so a caller that must tell null from "" has to test for it beforehand.
QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    if (value.isNull() || value.isUndefined())
        return {};
    return QString::fromUtf8(compact(value));
}

// Evaluates one condition of the form "operator.operand", split at the first dot so that later
// dots stay in the operand: "gte.2024-05-01T10:00:00.5" keeps its fraction. An operator that is
// not handled below matches no row and raises no error.
bool matchesFilter(const QJsonObject &row, const QString &column, const QString &expression)
{
    const qsizetype dot = expression.indexOf(QLatin1Char('.'));
    const QString op = expression.left(dot);
    const QString operand = expression.mid(dot + 1);
    const QJsonValue value = row.value(column);
    // As in SQL, a null equals nothing and differs from nothing, so such a row passes neither "eq"
    // nor "neq". It is found with "is.null".
    if (op == QLatin1String("eq"))
        return !value.isNull() && !value.isUndefined() && textOf(value) == operand;
    if (op == QLatin1String("neq"))
        return !value.isNull() && !value.isUndefined() && textOf(value) != operand;
    if (op == QLatin1String("is")) {
        if (operand == QLatin1String("null"))
            return value.isNull() || value.isUndefined();
        return textOf(value) == operand;
    }
    if (op == QLatin1String("in")) {
        QString list = operand;
        // "in.(a,b)" arrives here as "(a,b)", loses its parentheses and is split into "a" and "b".
        // The comma is the separator, so an element cannot contain one.
        list.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
        return list.split(QLatin1Char(',')).contains(textOf(value));
    }
    if (op == QLatin1String("gt") || op == QLatin1String("gte") || op == QLatin1String("lt") ||
        op == QLatin1String("lte")) {
        if (value.isNull() || value.isUndefined())
            return false;
        // The operand is turned into a number only when the stored value is one: 9 fails "gt.10"
        // although "9" sorts after "10" as text. Timestamps take the text branch, so the operand
        // must be written in the same form as the stored value to compare correctly.
        const int c = value.isDouble() ? compareValues(value, QJsonValue(operand.toDouble()))
                                       : QString::compare(textOf(value), operand);
        if (op == QLatin1String("gt"))
            return c > 0;
        if (op == QLatin1String("gte"))
            return c >= 0;
        if (op == QLatin1String("lt"))
            return c < 0;
        return c <= 0;
    }
    return false;
}

// Splits the Prefer header at commas into exact, case-sensitive entries, so
// "resolution=merge-duplicates, return=representation" can be tested for either part on its own.
QSet<QString> preferences(const HttpRequest &request)
{
    QSet<QString> result;
    for (const QByteArray &part : request.header("prefer").split(','))
        result.insert(QString::fromLatin1(part.trimmed()));
    return result;
}

// Tells control parameters from column filters. A name not reserved here is taken for a column, so
// a new control parameter must be added or requests using it fail with "column does not exist".
bool isFilterKey(const QString &key)
{
    static const QSet<QString> reserved{QStringLiteral("select"),      QStringLiteral("order"),
                                        QStringLiteral("limit"),       QStringLiteral("offset"),
                                        QStringLiteral("on_conflict"), QStringLiteral("columns")};
    return !reserved.contains(key);
}

} // namespace

// Hands out the live array, so that upsertRows and deleteRows change it in place. Null stands for
// an unknown table, which handleRest turns into a 404 before any row function runs.
QJsonArray *SimulatedCloud::table(const QString &name)
{
    if (name == QLatin1String("sync_records"))
        return &m_syncRecords;
    if (name == QLatin1String("devices"))
        return &m_devices;
    if (name == QLatin1String("backup_snapshots"))
        return &m_backups;
    if (name == QLatin1String("workspace_members"))
        return &m_members;
    return nullptr;
}

// Returns an empty string for someone who is not a member; canRead and canWrite rely on that.
QString SimulatedCloud::roleIn(const QString &workspaceId, const QString &userId) const
{
    for (const QJsonValue &value : m_members)
        if (value["workspace_id"].toString() == workspaceId && value["user_id"].toString() == userId)
            return value["role"].toString();
    return {};
}

bool SimulatedCloud::canRead(const Caller &caller, const QString &workspaceId) const
{
    return caller.valid() && !roleIn(workspaceId, caller.userId).isEmpty();
}

// Excludes "viewer" by name instead of listing the writing roles, so any other non-empty role may
// write.
bool SimulatedCloud::canWrite(const Caller &caller, const QString &workspaceId) const
{
    const QString role = caller.valid() ? roleIn(workspaceId, caller.userId) : QString();
    return !role.isEmpty() && role != QLatin1String("viewer");
}

// Plays the part of the row-level read policy: rows of foreign workspaces are left out silently,
// so they do not show up in the counts of selectRows either. The table name must be one that
// table() knows, since the pointer is used unchecked. The const_cast merely reaches that lookup;
// nothing is modified.
QJsonArray SimulatedCloud::visibleRows(const QString &tableName, const Caller &caller) const
{
    QJsonArray visible;
    const QJsonArray *rows = const_cast<SimulatedCloud *>(this)->table(tableName);
    for (const QJsonValue &value : *rows)
        if (canRead(caller, value["workspace_id"].toString()))
            visible.append(value);
    return visible;
}

// Takes the route behind the REST prefix, either "/rpc/name" or "/table". Authentication comes
// first and the table check precedes the method dispatch, which allows the row functions to look
// up their table without testing for null.
HttpResponse SimulatedCloud::handleRest(const HttpRequest &request, const QString &route)
{
    Caller caller;
    if (auto failure = authenticate(request, caller))
        return *failure;
    if (route.startsWith(QLatin1String("/rpc/"))) {
        if (request.method != "POST")
            return pgError(405, QStringLiteral("PGRST101"), QStringLiteral("Only POST is supported for this function"));
        // "/rpc/" has five characters, so "/rpc/can_write_workspace" leaves "can_write_workspace".
        // The function receives the request and not the caller, and authenticates again for
        // itself.
        return handleRpc(request, route.mid(5));
    }
    const QString tableName = route.mid(1);
    if (!table(tableName))
        return pgError(404, QStringLiteral("42P01"),
                       QStringLiteral("relation \"public.%1\" does not exist").arg(tableName));
    if (request.method == "GET")
        return selectRows(request, tableName, caller);
    if (request.method == "POST")
        return upsertRows(request, tableName, caller);
    if (request.method == "DELETE")
        return deleteRows(request, tableName, caller);
    return pgError(405, QStringLiteral("PGRST117"), QStringLiteral("Unsupported HTTP method"));
}

// The steps depend on their order: visible rows, filters, sorting, total, paging, then the choice
// of columns. Sorting and filtering before the projection lets a request use columns it does not
// select, and counting before paging gives the total of the whole result.
HttpResponse SimulatedCloud::selectRows(const HttpRequest &request, const QString &tableName, const Caller &caller)
{
    const TableShape &shape = shapes()[tableName];
    QJsonArray rows = visibleRows(tableName, caller);
    const auto items = request.query.queryItems(QUrl::FullyDecoded);
    for (const auto &[key, expression] : items) {
        if (!isFilterKey(key))
            continue;
        if (!shape.columns.contains(key))
            return pgError(400, QStringLiteral("42703"),
                           QStringLiteral("column %1.%2 does not exist").arg(tableName, key));
        // Each filter narrows what the previous one left, so filters combine as AND. The same
        // column may appear twice, for instance with "gte" and "lt" to form a range.
        QJsonArray kept;
        for (const QJsonValue &row : rows)
            if (matchesFilter(row.toObject(), key, expression))
                kept.append(row);
        rows = kept;
    }
    const QString order = request.query.queryItemValue(QStringLiteral("order"), QUrl::FullyDecoded);
    if (!order.isEmpty()) {
        QList<QJsonValue> sorted(rows.begin(), rows.end());
        const QStringList terms = order.split(QLatin1Char(','));
        // Terms are tried from left to right until one decides. The sort is stable, so rows equal
        // in all terms keep their stored order and successive pages of unchanged data fit
        // together.
        std::stable_sort(sorted.begin(), sorted.end(), [&terms](const QJsonValue &a, const QJsonValue &b) {
            for (const QString &term : terms) {
                const QStringList parts = term.split(QLatin1Char('.'));
                const bool descending = parts.contains(QStringLiteral("desc"));
                // Follows PostgreSQL's default: nulls come last when ascending and first when
                // descending. "updated_at.desc" starts with the nulls, "updated_at.desc.nullslast"
                // ends with them.
                const bool nullsFirst = parts.contains(QStringLiteral("nullsfirst")) ||
                                        (descending && !parts.contains(QStringLiteral("nullslast")));
                const QJsonValue x = a[parts[0]];
                const QJsonValue y = b[parts[0]];
                const bool xNull = x.isNull() || x.isUndefined();
                const bool yNull = y.isNull() || y.isUndefined();
                // With exactly one null, x goes first if x is the null and nulls lead, or if it is
                // not and they trail. With two nulls the term decides nothing and the next one is
                // tried.
                if (xNull != yNull)
                    return xNull == nullsFirst;
                if (xNull)
                    continue;
                const int c = compareValues(x, y);
                if (c != 0)
                    return descending ? c > 0 : c < 0;
            }
            return false;
        });
        rows = QJsonArray();
        for (const QJsonValue &value : sorted)
            rows.append(value);
    }
    const qsizetype total = rows.size();
    qsizetype offset = request.query.queryItemValue(QStringLiteral("offset")).toLongLong();
    qsizetype limit = request.query.hasQueryItem(QStringLiteral("limit"))
                          ? request.query.queryItemValue(QStringLiteral("limit")).toLongLong()
                          : -1;
    // The Range header is inclusive at both ends: "10-19" starts at 10 and allows 19 - 10 + 1 = 10
    // rows. "10-" has no readable end and leaves the limit as it was. The start is added to an
    // offset from the query, and of two limits the smaller holds; a missing or negative start is
    // answered with 416.
    const QByteArray range = request.header("range");
    if (!range.isEmpty()) {
        const QList<QByteArray> bounds = range.split('-');
        bool firstOk = false;
        const qsizetype first = bounds.value(0).toLongLong(&firstOk);
        if (!firstOk || first < 0)
            return pgError(416, QStringLiteral("PGRST103"), QStringLiteral("Requested range not satisfiable"));
        offset += first;
        bool lastOk = false;
        const qsizetype last = bounds.value(1).toLongLong(&lastOk);
        if (lastOk && last >= first)
            limit = limit < 0 ? last - first + 1 : std::min(limit, last - first + 1);
    }
    // A missing limit (-1) and one above maxRows both become maxRows. The page is then shortened
    // without an error, so a client has to go on paging to get everything.
    if (limit < 0 || limit > m_options.maxRows)
        limit = m_options.maxRows;
    QJsonArray page;
    for (qsizetype i = offset; i < total && page.size() < limit; ++i)
        page.append(rows[i]);

    QStringList columns = request.query.queryItemValue(QStringLiteral("select"), QUrl::FullyDecoded)
                              .split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString &column : columns)
        column = column.trimmed();
    if (!columns.isEmpty() && columns != QStringList{QStringLiteral("*")}) {
        for (const QString &column : columns)
            if (!shape.columns.contains(column))
                return pgError(400, QStringLiteral("42703"),
                               QStringLiteral("column %1.%2 does not exist").arg(tableName, column));
        QJsonArray projected;
        for (const QJsonValue &value : page) {
            QJsonObject row;
            // A column absent from a row is returned as null, so all rows of the answer have the
            // same keys.
            for (const QString &column : columns)
                row.insert(column, value[column].isUndefined() ? QJsonValue() : value[column]);
            projected.append(row);
        }
        page = projected;
    }
    const bool exact = preferences(request).contains(QStringLiteral("count=exact"));
    const QString totalText = exact ? QString::number(total) : QStringLiteral("*");
    const QString contentRange =
        page.isEmpty() ? QStringLiteral("*/%1").arg(totalText)
                       : QStringLiteral("%1-%2/%3").arg(offset).arg(offset + page.size() - 1).arg(totalText);
    // This media type asks for a bare object instead of an array, which works for exactly one row.
    // The page is counted after the limit, so limit=1 makes a request with several matches
    // succeed.
    if (request.header("accept").contains("application/vnd.pgrst.object+json")) {
        if (page.size() != 1)
            return pgError(406, QStringLiteral("PGRST116"),
                           QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                           QStringLiteral("The result contains %1 rows").arg(page.size()));
        return ok(page.first()).withHeader("Content-Range", contentRange.toLatin1());
    }
    return ok(page).withHeader("Content-Range", contentRange.toLatin1());
}

// Works in passes: parse, check and normalise the rows, look for conflicts with stored rows, then
// write and announce. No check that can refuse a row may move into the writing pass, or a batch
// could be stored halfway. Memberships cannot be written through this route at all.
HttpResponse SimulatedCloud::upsertRows(const HttpRequest &request, const QString &tableName, const Caller &caller)
{
    if (tableName == QLatin1String("workspace_members"))
        return rlsError(tableName);
    const TableShape &shape = shapes()[tableName];
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || (!document.isArray() && !document.isObject()))
        return pgError(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
    const QJsonArray input = document.isArray() ? document.array() : QJsonArray{document.object()};
    const QSet<QString> prefer = preferences(request);
    const bool merge = prefer.contains(QStringLiteral("resolution=merge-duplicates"));
    QStringList conflict = request.query.queryItemValue(QStringLiteral("on_conflict"), QUrl::FullyDecoded)
                               .split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Without on_conflict the table's natural key decides what counts as the same row. For
    // sync_records that is the entity within its workspace and not the id, which the server
    // assigns itself.
    if (conflict.isEmpty())
        conflict = tableName == QLatin1String("sync_records") ? QStringList{"workspace_id", "entity_type", "entity_id"}
                   : tableName == QLatin1String("devices")    ? QStringList{"workspace_id", "device_id"}
                                                              : QStringList{"id"};
    // Check everything first: one bad row fails the whole statement.
    QList<QJsonObject> incoming;
    for (const QJsonValue &value : input) {
        if (!value.isObject())
            return pgError(400, QStringLiteral("PGRST102"), QStringLiteral("All object keys must match"));
        QJsonObject row = value.toObject();
        for (auto it = row.begin(); it != row.end(); ++it)
            if (!shape.columns.contains(it.key()))
                return pgError(400, QStringLiteral("PGRST204"),
                               QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                                   .arg(it.key(), tableName));
        // Missing and null are treated alike. The check does not know yet whether the row exists,
        // so a merge into a stored row must also send all required columns.
        for (const QString &column : shape.required)
            if (row.value(column).isNull() || row.value(column).isUndefined())
                return pgError(
                    400, QStringLiteral("23502"),
                    QStringLiteral("null value in column \"%1\" of relation \"%2\" violates not-null constraint")
                        .arg(column, tableName));
        for (const QString &column : shape.timestamps) {
            if (!row.contains(column) || row[column].isNull())
                continue;
            const auto normal = normalTimestamp(row[column].toString());
            if (!normal)
                return pgError(400, QStringLiteral("22007"),
                               QStringLiteral("invalid input syntax for type timestamp with time zone: \"%1\"")
                                   .arg(row[column].toString()));
            // Storing one uniform form lets filters and sorting compare timestamps as text. Null
            // is left alone, which an optional column such as last_seen_at may be.
            row[column] = *normal;
        }
        // The required columns include workspace_id for all three writable tables, so an absent
        // workspace has already been reported as 23502 before rights are judged. A backup row must
        // also name the caller as its creator.
        if (!canWrite(caller, row["workspace_id"].toString()))
            return rlsError(tableName);
        if (tableName == QLatin1String("backup_snapshots") && row["created_by"].toString() != caller.userId)
            return rlsError(tableName);
        incoming << row;
    }
    QJsonArray *rows = table(tableName);
    // Searches for a stored row that agrees in all conflict columns, compared as text. It returns
    // an index because the writing pass replaces or appends by position; -1 means none.
    auto findExisting = [&](const QJsonObject &row) -> qsizetype {
        for (qsizetype i = 0; i < rows->size(); ++i) {
            const QJsonObject existing = (*rows)[i].toObject();
            bool same = true;
            for (const QString &column : conflict)
                same = same && textOf(existing.value(column)) == textOf(row.value(column));
            if (same)
                return i;
        }
        return -1;
    };
    for (const QJsonObject &row : incoming) {
        const qsizetype at = findExisting(row);
        // Rights are checked a second time, on the stored row. With on_conflict=id a row may name
        // a workspace the caller can write and still hit a record of another one; the check on the
        // incoming row alone would let that be overwritten. Without the merge preference any hit
        // is a 409.
        if (at >= 0 && (!merge || !canWrite(caller, (*rows)[at].toObject()["workspace_id"].toString())))
            return merge ? rlsError(tableName)
                         : pgError(409, QStringLiteral("23505"),
                                   QStringLiteral("duplicate key value violates unique constraint \"%1_pkey\"")
                                       .arg(tableName));
    }
    QJsonArray written;
    QStringList touchedWorkspaces;
    for (const QJsonObject &row : incoming) {
        // The search is repeated because earlier rows of this batch may have been appended since
        // the conflict check. In a merge, two new rows with the same key thus end as one: the
        // first is inserted and the second updates it.
        const qsizetype at = findExisting(row);
        QJsonObject stored;
        QJsonObject old;
        if (at >= 0) {
            old = (*rows)[at].toObject();
            stored = old;
            // Lays the sent columns over the stored ones. A column left out keeps its value, while
            // one sent as null is overwritten with null.
            for (auto it = row.begin(); it != row.end(); ++it)
                stored.insert(it.key(), it.value());
        } else {
            stored = row;
            // New rows get all columns of the shape, so readers find null and not a missing key.
            // created_at is set afterwards and replaces whatever the client sent.
            for (const QString &column : shape.columns)
                if (!stored.contains(column))
                    stored.insert(column, QJsonValue());
            stored["created_at"] = ts(now());
            if (tableName == QLatin1String("sync_records")) {
                // The counter replaces an id sent by the client, and a record without a "deleted"
                // value starts as not deleted.
                stored["id"] = m_nextRecordId++;
                if (stored["deleted"].isNull())
                    stored["deleted"] = false;
            }
        }
        // Set on inserts and updates, after the merge, so a value from the client does not
        // survive. It has to happen before the row is stored and announced, as both use this copy.
        if (tableName == QLatin1String("sync_records"))
            stored["updated_at"] = ts(now());
        if (at >= 0)
            (*rows)[at] = stored;
        else
            rows->append(stored);
        written.append(stored);
        if (tableName == QLatin1String("sync_records")) {
            // Subscribers get one message per row. For an insert the old record is empty; for an
            // update it is the complete row from before the merge.
            announceChange(at >= 0 ? QStringLiteral("UPDATE") : QStringLiteral("INSERT"), stored, old);
            if (!touchedWorkspaces.contains(stored["workspace_id"].toString()))
                touchedWorkspaces << stored["workspace_id"].toString();
        }
    }
    // Emitted once per workspace and after the whole batch is stored, so a receiver that reads the
    // table finds all of its rows.
    for (const QString &workspaceId : touchedWorkspaces)
        Q_EMIT recordsChanged(workspaceId);
    if (prefer.contains(QStringLiteral("return=representation"))) {
        if (request.header("accept").contains("application/vnd.pgrst.object+json")) {
            if (written.size() != 1)
                return pgError(406, QStringLiteral("PGRST116"),
                               QStringLiteral("JSON object requested, multiple (or no) rows returned"));
            HttpResponse response = ok(written.first());
            response.status = 201;
            return response;
        }
        HttpResponse response = ok(written);
        // ok() answers with 200, so the status is raised to 201 afterwards. Without
        // return=representation the client gets 201 with no rows.
        response.status = 201;
        return response;
    }
    HttpResponse response;
    response.status = 201;
    return response;
}

HttpResponse SimulatedCloud::deleteRows(const HttpRequest &request, const QString &tableName, const Caller &caller)
{
    if (tableName == QLatin1String("workspace_members"))
        return rlsError(tableName);
    const TableShape &shape = shapes()[tableName];
    const auto items = request.query.queryItems(QUrl::FullyDecoded);
    bool filtered = false;
    for (const auto &[key, expression] : items) {
        if (!isFilterKey(key))
            continue;
        if (!shape.columns.contains(key))
            return pgError(400, QStringLiteral("42703"),
                           QStringLiteral("column %1.%2 does not exist").arg(tableName, key));
        filtered = true;
    }
    // At least one column filter is demanded, so a request with none, or with nothing but reserved
    // parameters like "select", cannot empty the table. Column names were checked in the loop
    // above, before any row is touched.
    if (!filtered)
        return pgError(400, QStringLiteral("21000"), QStringLiteral("DELETE requires a WHERE clause"));
    QJsonArray *rows = table(tableName);
    QJsonArray removed;
    // Goes backwards so that removeAt() does not shift the rows still to be visited; prepend()
    // then restores the stored order in the answer.
    for (qsizetype i = rows->size() - 1; i >= 0; --i) {
        const QJsonObject row = (*rows)[i].toObject();
        // A row the caller may not write is passed over as if it did not match, as a row policy
        // does for DELETE. The request still succeeds, possibly having removed nothing.
        bool hit = canWrite(caller, row["workspace_id"].toString());
        for (const auto &[key, expression] : items)
            if (isFilterKey(key))
                hit = hit && matchesFilter(row, key, expression);
        if (!hit)
            continue;
        removed.prepend(row);
        rows->removeAt(i);
        // The old record carries the id, and the workspace_id by which announceChange picks its
        // subscribers.
        if (tableName == QLatin1String("sync_records"))
            announceChange(QStringLiteral("DELETE"), {},
                           QJsonObject{{"id", row["id"]}, {"workspace_id", row["workspace_id"]}});
    }
    if (preferences(request).contains(QStringLiteral("return=representation")))
        return ok(removed);
    HttpResponse response;
    response.status = 204;
    return response;
}

// ---------------------------------------------------------------- RPCs

SimulatedCloud::RouterControl *SimulatedCloud::findRouter(const QString &workspaceId, const QString &routerId)
{
    // The pointer leads into m_routers and holds until that list grows or shrinks, so it must be
    // fetched again after a call that may add a router.
    for (RouterControl &router : m_routers)
        if (router.workspaceId == workspaceId && router.routerId == routerId)
            return &router;
    return nullptr;
}

// Generation 7 is reported as controlled over "rest_http", any other as "api"; pairingScript makes
// the same split, so both must change together. paired_at is updatedAt of an online router and
// therefore moves when the router is registered again.
QJsonObject SimulatedCloud::routerControlJson(const RouterControl &router) const
{
    return {{"router_id", router.routerId},
            {"workspace_id", router.workspaceId},
            {"display_name", router.displayName},
            {"routeros_major", router.major},
            {"control_mode", router.major == 7 ? "rest_http" : "api"},
            {"control_port", router.controlPort},
            {"paired_at", router.online ? QJsonValue(ts(router.updatedAt)) : QJsonValue()},
            {"agent_status", router.online ? "online" : "waiting"},
            {"online", router.online},
            {"vpn_enabled", false},
            {"tunnel_ip", QJsonValue()},
            {"pending_command", QJsonValue()},
            {"last_error", QJsonValue()}};
}

QString SimulatedCloud::pairingScript(const RouterControl &router) const
{
    const QString service = router.major == 7 ? QStringLiteral("www") : QStringLiteral("api");
    // arg() replaces the lowest-numbered placeholders first, so the calls must follow the
    // numbering: name and service, port, then the two ids. Generation 7 with port 8080 gives "/ip
    // service set www disabled=no port=8080".
    return QStringLiteral("# Corvane pairing for \"%1\"\n"
                          "/ip service set %2 disabled=no port=%3\n"
                          ":global cvRouterId \"%4\"\n"
                          ":global cvWorkspaceId \"%5\"\n"
                          "/system script run corvane-relay-join\n")
        .arg(router.displayName, service)
        .arg(router.controlPort)
        .arg(router.routerId, router.workspaceId);
}

QJsonObject SimulatedCloud::ensureWorkspace(const Caller &caller, const QString &requested, const QString &name)
{
    // A requested workspace that does not exist or that the caller cannot read is ignored without
    // an error, and the search below takes over.
    if (!requested.isEmpty() && canRead(caller, requested) && m_workspaces.contains(requested))
        return m_workspaces[requested];
    // The oldest workspace the user owns, then any he is a member of.
    QString found;
    for (const QJsonObject &workspace : std::as_const(m_workspaces))
        if (workspace["owner_id"].toString() == caller.userId &&
            (found.isEmpty() || workspace["created_at"].toString() < m_workspaces[found]["created_at"].toString()))
            found = workspace["id"].toString();
    // value(0) gives an empty string when the user belongs to no workspace, and that alone leads
    // to creating one. A blank name becomes "Corvane".
    if (found.isEmpty())
        found = workspacesOf(caller.userId).value(0);
    if (found.isEmpty())
        found = createWorkspace(caller.userId, name.isEmpty() ? QStringLiteral("Corvane") : name);
    return m_workspaces[found];
}

// Runs in a fixed order: parameters, signature, authentication, overrides, the check for a
// signed-in caller, and then the function itself. An empty body counts as a call without
// parameters.
HttpResponse SimulatedCloud::handleRpc(const HttpRequest &request, const QString &name)
{
    QJsonObject params;
    if (!request.body.trimmed().isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return pgError(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
        params = document.object();
    }
    // The names in each list must stand in ascending order, since they are compared with the
    // sorted keys of the request. A list out of order would make its function unreachable.
    static const QHash<QString, QStringList> signatures{
        {"ensure_user_workspace", {"requested_name", "requested_workspace"}},
        {"begin_login_verification", {"p_device_id"}},
        {"complete_login_verification", {"p_challenge_id", "p_device_id"}},
        {"rearm_login_verification", {"p_challenge_id", "p_device_id"}},
        {"trust_current_device",
         {"p_device_id", "p_device_name", "p_device_secret_hash", "p_platform", "p_trust_method"}},
        {"verify_trusted_device", {"p_device_id", "p_device_secret_hash"}},
        {"revoke_trusted_device", {"p_device_id"}},
        {"can_write_workspace", {"target_workspace"}},
        {"issue_router_relay_ticket", {"p_router_id", "p_workspace_id"}},
        {"issue_router_relay_capabilities", {"p_workspace_id"}},
        {"list_workspace_router_control", {"p_workspace_id"}},
        {"get_or_create_router_pairing_script",
         {"p_control_port", "p_display_name", "p_router_id", "p_routeros_major", "p_workspace_id"}},
        {"get_router_pairing_script", {"p_router_id", "p_workspace_id"}},
        {"update_router_registration_metadata", {"p_control_port", "p_display_name", "p_router_id", "p_workspace_id"}},
        {"account_deletion_preview", {}},
        {"delete_current_account", {"p_confirmation_email"}},
        {"list_router_device_vpn_selections", {"p_workspace_id"}},
        {"set_router_device_vpn", {"p_enabled", "p_router_id", "p_workspace_id"}},
        {"list_vpn_management_devices", {"p_workspace_id"}},
    };
    QStringList given = params.keys();
    std::sort(given.begin(), given.end());
    // Names must match as a whole set, because PostgREST finds a function by its argument names.
    // issue_router_relay_ticket with just p_router_id is therefore a 404, the same as an unknown
    // function; there are no optional parameters.
    if (!signatures.contains(name) || signatures[name] != given)
        return pgError(404, QStringLiteral("PGRST202"),
                       QStringLiteral("Could not find the function public.%1(%2) in the schema cache")
                           .arg(name, given.join(QStringLiteral(", "))));
    Caller caller;
    if (auto failure = authenticate(request, caller))
        return *failure;
    // An override replaces the function body, but the call must still pass the signature check and
    // authenticate(). It comes before the valid() test, so it also answers callers that
    // authenticate() admits without a user.
    if (m_rpcOverrides.contains(name))
        return m_rpcOverrides[name](params);
    if (!caller.valid())
        return pgError(401, QStringLiteral("42501"), QStringLiteral("permission denied for function %1").arg(name));

    // A missing parameter and one that is no string both read as empty text, which the functions
    // below reject or find no match for.
    const auto text = [&params](const char *key) { return params.value(QLatin1String(key)).toString(); };
    // Returns the finished 403 answer when access is denied and nothing when it is granted, so the
    // functions can pass it on with a single if.
    const auto workspaceParam = [&](const char *key, bool write) -> std::optional<HttpResponse> {
        const QString workspaceId = text(key);
        if (write ? !canWrite(caller, workspaceId) : !canRead(caller, workspaceId))
            return pgError(403, QStringLiteral("42501"), QStringLiteral("workspace access denied"));
        return std::nullopt;
    };

    // The VPN functions get the first look at the name; without an answer from them the call goes
    // on below.
    if (auto vpn = handleVpnRpc(name, params, caller))
        return *vpn;
    if (name == QLatin1String("ensure_user_workspace"))
        return ok(ensureWorkspace(caller, text("requested_workspace"), text("requested_name").trimmed()));

    // Opens a challenge bound to this user and device. The returned id is what the complete and
    // rearm calls must present, together with the same device id.
    if (name == QLatin1String("begin_login_verification")) {
        if (text("p_device_id").trimmed().isEmpty())
            return raise(QStringLiteral("device id is required"));
        Challenge challenge{newId(), caller.userId, text("p_device_id"),
                            now().addSecs(m_options.loginChallengeSeconds)};
        m_challenges.insert(challenge.id, challenge);
        return ok(challenge.id);
    }
    // Both calls share the checks on owner, device and completion. Expiry stops completing but not
    // rearming, so an expired challenge can be given a new deadline, whereas a completed one is
    // used up for both.
    if (name == QLatin1String("complete_login_verification") || name == QLatin1String("rearm_login_verification")) {
        const bool complete = name == QLatin1String("complete_login_verification");
        // contains() is asked first because operator[] would insert an empty challenge for an
        // unknown id.
        Challenge *challenge =
            m_challenges.contains(text("p_challenge_id")) ? &m_challenges[text("p_challenge_id")] : nullptr;
        if (!challenge || challenge->userId != caller.userId || challenge->deviceId != text("p_device_id") ||
            challenge->completed || (complete && challenge->expiresAt <= now()))
            return raise(QStringLiteral("login verification challenge is invalid or expired"));
        if (complete) {
            // Only a session opened by the e-mail code completes the challenge.
            if (m_sessions[caller.sessionId].method != QLatin1String("otp"))
                return raise(QStringLiteral("login verification requires the e-mail code session"));
            challenge->completed = true;
        } else {
            // The new deadline counts from now, not from the old one.
            challenge->expiresAt = now().addSecs(m_options.loginChallengeSeconds);
        }
        return ok(true);
    }
    if (name == QLatin1String("trust_current_device")) {
        static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
        const QString method = text("p_trust_method");
        if (method != QLatin1String("biometric") && method != QLatin1String("remembered"))
            return raise(QStringLiteral("unsupported trust method"));
        // The pattern takes lowercase digits only, so the same hash in capitals is refused.
        // verify_trusted_device compares the stored text exactly.
        if (!hex64.match(text("p_device_secret_hash")).hasMatch() || text("p_device_id").trimmed().isEmpty())
            return raise(QStringLiteral("device secret hash must be 64 hexadecimal digits"));
        // Drops the former entry for this user and device, so trusting it again replaces the
        // secret and starts a new term, and the old secret stops working.
        m_trusted.removeIf([&](const TrustedDevice &device) {
            return device.userId == caller.userId && device.deviceId == text("p_device_id");
        });
        TrustedDevice device{caller.userId,
                             text("p_device_id"),
                             text("p_device_name"),
                             text("p_platform"),
                             method,
                             text("p_device_secret_hash"),
                             now().addDays(m_options.trustedDeviceDays)};
        m_trusted.append(device);
        return ok(ts(device.trustedUntil));
    }
    if (name == QLatin1String("verify_trusted_device")) {
        for (const TrustedDevice &device : std::as_const(m_trusted)) {
            // User, device and secret must all agree. A wrong secret therefore gives the same
            // answer as an unknown device, while expiry is reported separately and only to a
            // caller who holds the right secret. Verifying does not extend the term.
            if (device.userId != caller.userId || device.deviceId != text("p_device_id") ||
                device.secretHash != text("p_device_secret_hash"))
                continue;
            if (device.trustedUntil <= now())
                return raise(QStringLiteral("device trust has expired"));
            return ok(ts(device.trustedUntil));
        }
        return raise(QStringLiteral("device is not trusted"));
    }
    if (name == QLatin1String("revoke_trusted_device")) {
        // Revoking a device that has no entry is no error; the answer is then false.
        const qsizetype removed = m_trusted.removeIf([&](const TrustedDevice &device) {
            return device.userId == caller.userId && device.deviceId == text("p_device_id");
        });
        return ok(removed > 0);
    }
    if (name == QLatin1String("can_write_workspace"))
        return ok(canWrite(caller, text("target_workspace")));

    if (name == QLatin1String("issue_router_relay_ticket")) {
        // Reading rights are enough here, so a viewer can get a ticket too. Membership is tested
        // before the router is looked up, so an outsider gets the same refusal whether or not the
        // router exists.
        if (auto denied = workspaceParam("p_workspace_id", false))
            return *denied;
        if (!findRouter(text("p_workspace_id"), text("p_router_id")))
            return raise(QStringLiteral("router is not registered in this workspace"), QStringLiteral("P0002"));
        return ok(issueRelayTicket(caller, text("p_workspace_id"), text("p_router_id")));
    }
    if (name == QLatin1String("issue_router_relay_capabilities")) {
        if (auto denied = workspaceParam("p_workspace_id", false))
            return *denied;
        return ok(issueRelayCapabilities(caller, text("p_workspace_id")));
    }
    if (name == QLatin1String("list_workspace_router_control")) {
        if (auto denied = workspaceParam("p_workspace_id", false))
            return *denied;
        QJsonArray rows;
        for (const RouterControl &router : std::as_const(m_routers))
            if (router.workspaceId == text("p_workspace_id"))
                rows.append(routerControlJson(router));
        return ok(rows);
    }
    // Three functions share this path. The two that change a registration need writing rights; the
    // plain lookup needs reading rights. Only get_or_create may go on when the router is unknown,
    // so router is not null from the reply onwards.
    if (name == QLatin1String("get_or_create_router_pairing_script") ||
        name == QLatin1String("update_router_registration_metadata") ||
        name == QLatin1String("get_router_pairing_script")) {
        if (auto denied = workspaceParam("p_workspace_id", name != QLatin1String("get_router_pairing_script")))
            return *denied;
        const QString routerId = text("p_router_id").trimmed();
        if (routerId.isEmpty())
            return raise(QStringLiteral("router id is required"));
        RouterControl *router = findRouter(text("p_workspace_id"), routerId);
        const bool create = name == QLatin1String("get_or_create_router_pairing_script");
        if (!router && !create)
            return raise(QStringLiteral("router pairing script not found"), QStringLiteral("P0002"));
        if (name != QLatin1String("get_router_pairing_script")) {
            // toInt(-1) returns -1 for a number with a fraction, so 80.5 fails the range check
            // just as 0 and 65536 do. A port sent as text is caught by isDouble().
            const int port = params.value(QLatin1String("p_control_port")).toInt(-1);
            if (!params.value(QLatin1String("p_control_port")).isDouble() || port < 1 || port > 65535)
                return raise(QStringLiteral("control port must lie between 1 and 65535"));
            // An update keeps the stored generation. get_or_create must name 6 or 7, and for a
            // known router the same one as before; a repeated call refreshes its name and port.
            int major = router ? router->major : 0;
            if (create) {
                const QJsonValue wanted = params.value(QLatin1String("p_routeros_major"));
                if (!wanted.isDouble() || (wanted.toInt() != 6 && wanted.toInt() != 7))
                    return raise(QStringLiteral("unsupported RouterOS generation"));
                if (router && router->major != wanted.toInt())
                    return raise(QStringLiteral("the router generation cannot change"));
                major = wanted.toInt();
            }
            registerRouter(text("p_workspace_id"), routerId, text("p_display_name"), major, port);
            // Fetched again because registerRouter may have appended the entry: for a new router
            // the earlier pointer is null.
            router = findRouter(text("p_workspace_id"), routerId);
        }
        QJsonObject reply = routerControlJson(*router);
        // A metadata update leaves the script out of its reply, although registerRouter has
        // rebuilt it from the new name and port.
        if (name != QLatin1String("update_router_registration_metadata")) {
            reply.insert(QStringLiteral("script"), router->script);
            reply.insert(QStringLiteral("created_at"), ts(router->createdAt));
            reply.insert(QStringLiteral("expires_at"), QJsonValue());
            reply.insert(QStringLiteral("persistent"), true);
        }
        return ok(QJsonArray{reply}); // a one-row table, as a set-returning function answers
    }
    if (name == QLatin1String("account_deletion_preview")) {
        QJsonArray workspaces;
        for (const QJsonObject &workspace : std::as_const(m_workspaces))
            if (workspace["owner_id"].toString() == caller.userId)
                workspaces.append(QJsonObject{{"id", workspace["id"]}, {"name", workspace["name"]}});
        QJsonArray files;
        // Lists at most 100 files over all buckets together. The slash is part of the prefix, so a
        // user "u1" does not pick up files under "u10/".
        for (auto bucket = m_buckets.cbegin(); bucket != m_buckets.cend(); ++bucket)
            for (auto it = bucket->cbegin(); it != bucket->cend() && files.size() < 100; ++it)
                if (it.key().startsWith(caller.userId + QLatin1Char('/')))
                    files.append(QJsonObject{{"bucket", bucket.key()}, {"name", it.key()}});
        return ok(QJsonObject{{"workspaces", workspaces}, {"files", files}});
    }
    // All refusals come before the first removal, so a rejected call leaves the account untouched.
    // The typed address is trimmed and lowercased, which presumes that caller.email is held in
    // lowercase.
    if (name == QLatin1String("delete_current_account")) {
        if (text("p_confirmation_email").trimmed().toLower() != caller.email)
            return raise(QStringLiteral("confirmation email does not match the account"));
        const Session &session = m_sessions[caller.sessionId];
        // Demands a session opened with the e-mail code and at most 300 seconds old; at 301
        // seconds the user has to verify again.
        if (session.method != QLatin1String("otp") || session.createdAt.secsTo(now()) > 300)
            return raise(QStringLiteral("FRESH_VERIFICATION_REQUIRED"));
        QStringList owned;
        for (const QJsonObject &workspace : std::as_const(m_workspaces)) {
            if (workspace["owner_id"].toString() != caller.userId)
                continue;
            // A workspace with any other member blocks the deletion, since its data would vanish
            // for them as well.
            for (const QJsonValue &member : std::as_const(m_members))
                if (member["workspace_id"] == workspace["id"] && member["user_id"].toString() != caller.userId)
                    return raise(QStringLiteral("TRANSFER_WORKSPACE_OWNERSHIP_FIRST"));
            owned << workspace["id"].toString();
        }
        // Stored files are not removed here. The caller has to delete them first and then repeat
        // the call.
        for (const auto &bucket : std::as_const(m_buckets))
            for (auto it = bucket.cbegin(); it != bucket.cend(); ++it)
                if (it.key().startsWith(caller.userId + QLatin1Char('/')))
                    return raise(QStringLiteral("CLOUD_FILES_REMAIN_RETRY"));
        // Removes rows of the owned workspaces and also rows that carry the user's id, which takes
        // out his memberships in workspaces of others. His sync records there have no user_id
        // column and stay. The index runs backwards because removal shifts later rows.
        const auto dropRows = [&owned, &caller](QJsonArray &rows) {
            for (qsizetype i = rows.size() - 1; i >= 0; --i)
                if (owned.contains(rows[i].toObject()["workspace_id"].toString()) ||
                    rows[i].toObject()["user_id"].toString() == caller.userId)
                    rows.removeAt(i);
        };
        dropRows(m_syncRecords);
        dropRows(m_devices);
        dropRows(m_backups);
        dropRows(m_members);
        for (const QString &id : owned)
            m_workspaces.remove(id);
        m_routers.removeIf([&owned](const RouterControl &router) { return owned.contains(router.workspaceId); });
        m_trusted.removeIf([&caller](const TrustedDevice &device) { return device.userId == caller.userId; });
        // Goes through endSession instead of setting the flag, so that the relay grants of each
        // session end too.
        for (Session &each : m_sessions)
            if (each.userId == caller.userId)
                endSession(each);
        // Codes are kept by e-mail address and users by id. Both come from the local caller
        // object, which outlives the removal.
        m_otps.remove(caller.email);
        m_users.remove(caller.userId);
        return ok(true);
    }
    // Reached by a name that has a signature but no branch above, for instance a VPN function that
    // handleVpnRpc did not answer.
    return pgError(404, QStringLiteral("PGRST202"), QStringLiteral("Could not find the function public.%1").arg(name));
}

} // namespace corvane::testbed
