// The audit log and the backup history of the current namespace.
#include "core/database/local_app_database.h"

#include "core/database/local_app_database_rows.h"

#include "core/json_text.h"

#include <QSqlQuery>

namespace corvane {

using namespace database_rows;

// Writes audit and backup rows under the current namespace and reads the audit rows back as JSON
// objects. Both writers stamp the row with now() and then pass the finished query to
// noteKnownChanges. Only audit rows carry the device id. The merge code looks for an existing
// event with the same key before it calls addAuditEvent, because each call here inserts a new row.
void LocalAppDatabase::addAuditEvent(const QString &action, const QString &entityId, const QString &entityType,
                                     const QJsonObject &details)
{
    QSqlQuery &query = statement("INSERT INTO audit_events "
                                 "(id, namespace, action, entity_type, entity_id, details, created_at, device_id) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    query.addBindValue(newUuid());
    query.addBindValue(m_namespace);
    query.addBindValue(action);
    // Type is bound before id, the reverse of the parameter order; both are QString, so a swap
    // would still compile.
    query.addBindValue(entityType);
    query.addBindValue(entityId);
    // addRefusalEvent and addConflictEvent find earlier events with LIKE on this text, so a key
    // and its value must stay joined as "refusalKey":"..." without spaces.
    query.addBindValue(canonicalJson(details));
    query.addBindValue(timestampText(now()));
    query.addBindValue(deviceId());
    exec(query, "addAuditEvent");
    noteKnownChanges(query);
}

QList<QJsonObject> LocalAppDatabase::loadAuditEvents()
{
    // Newest first; events of the same time in the reverse of the order they
    // were written.
    QSqlQuery &query = statement("SELECT id, action, entity_type, entity_id, details, created_at, device_id "
                                 "FROM audit_events WHERE namespace = ? ORDER BY created_at DESC, rowid DESC LIMIT ?");
    query.addBindValue(m_namespace);
    // Applied after the sort, so the oldest events are the ones left out.
    query.addBindValue(auditEventLimit);
    exec(query, "loadAuditEvents");
    QList<QJsonObject> events;
    while (fetch(query)) {
        // Values are read by position, so this list must follow the SELECT's column order.
        events.append(QJsonObject{
            {QLatin1String("id"), query.value(0).toString()},
            {QLatin1String("action"), query.value(1).toString()},
            {QLatin1String("entityType"), query.value(2).toString()},
            {QLatin1String("entityId"), query.value(3).toString()},
            {QLatin1String("details"), parseObject(query.value(4).toString())},
            {QLatin1String("createdAt"), query.value(5).toString()},
            {QLatin1String("deviceId"), query.value(6).toString()},
        });
    }
    query.finish();
    return events;
}

void LocalAppDatabase::addBackupHistory(const QString &checksum, const QString &destination, const QString &fileName,
                                        const QString &filePath, const QString &id, qint64 sizeBytes)
{
    // The primary key is id alone: a repeated id replaces the whole earlier row, even one of
    // another namespace, and gets a new created_at.
    QSqlQuery &query = statement("INSERT OR REPLACE INTO backup_history "
                                 "(id, namespace, file_name, file_path, size_bytes, destination, created_at, checksum) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    query.addBindValue(id);
    query.addBindValue(m_namespace);
    query.addBindValue(fileName);
    query.addBindValue(filePath);
    query.addBindValue(sizeBytes);
    query.addBindValue(destination);
    query.addBindValue(timestampText(now()));
    query.addBindValue(checksum);
    exec(query, "addBackupHistory");
    noteKnownChanges(query);
}

} // namespace corvane
