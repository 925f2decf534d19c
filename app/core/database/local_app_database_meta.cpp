// The meta table (this installation's id, each workspace's values) and
// whole namespaces: a namespace's export and the purge of deleted workspaces.
#include "core/database/local_app_database.h"

#include "core/database/local_app_database_rows.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>

namespace corvane {

using namespace database_rows;

std::optional<QString> LocalAppDatabase::getMeta(const QString &key)
{
    if (!m_unsavedClientTimes.isEmpty() && key.endsWith(QLatin1String("::last_client_timestamp")))
        saveClientTimes();
    QSqlQuery &query = statement("SELECT value FROM app_meta WHERE key = ?");
    query.addBindValue(key);
    exec(query, "getMeta");
    std::optional<QString> value;
    if (fetch(query))
        value = query.value(0).toString();
    query.finish();
    return value;
}

void LocalAppDatabase::setMeta(const QString &key, const QString &value)
{
    writeMeta(key, value);
    if (key == QLatin1String("device_id")) {
        m_deviceId.reset();
    } else if (key.endsWith(QLatin1String("::last_client_timestamp"))) {
        m_lastClientTimes.clear();
        m_unsavedClientTimes.clear();
    }
}

void LocalAppDatabase::writeMeta(const QString &key, const QString &value)
{
    QSqlQuery &query = statement("INSERT INTO app_meta (key, value) VALUES (?, ?) "
                                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    query.addBindValue(key);
    // (A null text would bind as SQL NULL, which the column refuses.)
    query.addBindValue(value.isNull() ? QStringLiteral("") : value);
    exec(query, "setMeta");
    noteKnownChanges(query);
}

void LocalAppDatabase::removeMeta(const QString &key)
{
    QSqlQuery &query = statement("DELETE FROM app_meta WHERE key = ?");
    query.addBindValue(key);
    exec(query, "removeMeta");
    noteKnownChanges(query);
}

void LocalAppDatabase::saveClientTimes()
{
    for (const QString &ns : std::as_const(m_unsavedClientTimes)) {
        writeMeta(QStringLiteral("workspace::") + ns + QStringLiteral("::last_client_timestamp"),
                  timestampText(m_lastClientTimes.value(ns)));
    }
    m_unsavedClientTimes.clear();
}

QString LocalAppDatabase::workspaceMetaKey(const QString &shortKey) const
{
    return QStringLiteral("workspace::") + m_namespace + QStringLiteral("::") + shortKey;
}

std::optional<QString> LocalAppDatabase::getWorkspaceMeta(const QString &shortKey)
{
    return getMeta(workspaceMetaKey(shortKey));
}

void LocalAppDatabase::setWorkspaceMeta(const QString &shortKey, const QString &value)
{
    setMeta(workspaceMetaKey(shortKey), value);
}

QString LocalAppDatabase::deviceId()
{
    if (m_deviceId)
        return *m_deviceId;
    auto stored = getMeta(QStringLiteral("device_id"));
    if (!stored || stored->isEmpty()) {
        stored = newUuid();
        setMeta(QStringLiteral("device_id"), *stored);
    }
    m_deviceId = stored;
    return *stored;
}

// --- whole namespaces ---

QJsonObject LocalAppDatabase::exportJson()
{
    // The entities and the audit events are read as of one moment, also on a
    // worker's connection while the window writes: a savepoint opens a
    // deferred read, which holds no writer back in WAL mode (and nests inside
    // a transaction already open on this connection).
    execScript(QStringLiteral("SAVEPOINT export_read"));
    const auto release = qScopeGuard([this] { QSqlQuery(m_db).exec(QStringLiteral("RELEASE export_read")); });
    QJsonArray entities;
    for (const SyncEntity &entity : allEntities(true))
        entities.append(entity.toBackupJson());
    QJsonArray audit;
    for (const QJsonObject &event : loadAuditEvents())
        audit.append(event);
    return QJsonObject{
        {QLatin1String("schemaVersion"), schemaVersion}, {QLatin1String("workspaceId"), m_namespace},
        {QLatin1String("deviceId"), deviceId()},         {QLatin1String("exportedAt"), timestampText(now())},
        {QLatin1String("entities"), entities},           {QLatin1String("auditEvents"), audit},
    };
}

void LocalAppDatabase::purgeDeletedWorkspaces(const QStringList &workspaceIds)
{
    static const QRegularExpression validId(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-fA-F-]{36}")));
    transaction([&] {
        for (const QString &id : workspaceIds) {
            if (!validId.match(id).hasMatch())
                throw ArgumentError(QStringLiteral("Invalid workspace id"));
            for (const char *sql :
                 {"DELETE FROM sync_entities WHERE namespace = ?", "DELETE FROM pending_writes WHERE namespace = ?",
                  "DELETE FROM audit_events WHERE namespace = ?", "DELETE FROM backup_history WHERE namespace = ?"}) {
                QSqlQuery &query = statement(sql);
                query.addBindValue(id);
                exec(query, "purgeDeletedWorkspaces");
            }
            // The id holds only hex digits and hyphens, so it has no LIKE wildcards.
            QSqlQuery &meta = statement("DELETE FROM app_meta WHERE key LIKE ?");
            meta.addBindValue(QStringLiteral("workspace::") + id + QStringLiteral("::%"));
            exec(meta, "purgeDeletedWorkspaces");
            m_lastClientTimes.remove(id);
            m_unsavedClientTimes.remove(id);
        }
    });
}

} // namespace corvane
