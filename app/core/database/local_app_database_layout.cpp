// The file's layout: its tables made or brought up to date when it opens,
// the layout before namespaces moved into `legacy`.
#include "core/database/local_app_database.h"

#include "core/database/local_app_database_rows.h"

#include <QSqlError>
#include <QSqlQuery>

namespace corvane {

using namespace database_rows;

namespace {

const char *const createRestoreUndo = R"(
CREATE TABLE IF NOT EXISTS restore_undo (
  restore_id TEXT NOT NULL,
  seq INTEGER NOT NULL,
  namespace TEXT NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  had_row INTEGER NOT NULL,
  payload TEXT,
  updated_at TEXT,
  deleted INTEGER,
  dirty INTEGER,
  device_id TEXT,
  written_at TEXT NOT NULL,
  written_by TEXT NOT NULL,
  PRIMARY KEY (restore_id, seq)
))";

} // namespace

bool LocalAppDatabase::tableExists(const QString &table)
{
    QSqlQuery &query = statement("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    query.addBindValue(table);
    exec(query, "sqlite_master");
    const bool found = fetch(query);
    query.finish();
    return found;
}

QStringList LocalAppDatabase::tableColumns(const QString &table)
{
    // The table name is one of ours, never outside input.
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        throw DatabaseError(QStringLiteral("تعذر قراءة بنية الجدول ") + table + QStringLiteral(": ") +
                            query.lastError().text());
    QStringList columns;
    while (fetch(query))
        columns.append(query.value(1).toString());
    return columns;
}

void LocalAppDatabase::requireColumns(const QString &table, const QStringList &columns)
{
    const QStringList present = tableColumns(table);
    for (const QString &column : columns) {
        if (!present.contains(column))
            throw DatabaseError(
                QStringLiteral("ملف قاعدة البيانات المحلية ليس بتنسيق Corvane: ينقص الجدول %1 العمود %2.")
                    .arg(table, column));
    }
}

void LocalAppDatabase::migrate()
{
    // The first statement, a read, is where a damaged or foreign file shows itself.
    {
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("PRAGMA schema_version")))
            throw DatabaseError(QStringLiteral("ملف قاعدة البيانات المحلية تالف أو ليس قاعدة بيانات: ") +
                                query.lastError().text());
    }
    // A file of a newer layout is left as it stands: relabelling it would
    // only make its first write fail.
    if (tableExists(QStringLiteral("app_meta"))) {
        bool ok = false;
        const int stored = getMeta(QStringLiteral("schema_version")).value_or(QString()).toInt(&ok);
        if (ok && stored > schemaVersion)
            throw DatabaseError(
                QStringLiteral("قاعدة البيانات المحلية من إصدار أحدث من Corvane (بنية رقم %1، وهذا الإصدار يعرف حتى "
                               "%2). حدّث التطبيق لفتحها؛ لم يُغيَّر الملف.")
                    .arg(stored)
                    .arg(schemaVersion));
    }
    {
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
            throw DatabaseError(QStringLiteral("ملف قاعدة البيانات المحلية تالف أو ليس قاعدة بيانات: ") +
                                query.lastError().text());
    }
    execScript(QStringLiteral("PRAGMA foreign_keys=ON"));
    // With WAL a commit needs no sync of its own; the file stays consistent.
    execScript(QStringLiteral("PRAGMA synchronous=NORMAL"));
    execScript(QStringLiteral("CREATE TABLE IF NOT EXISTS app_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"));
    requireColumns(QStringLiteral("app_meta"), {QStringLiteral("key"), QStringLiteral("value")});

    if (tableExists(QStringLiteral("sync_entities"))) {
        if (!tableColumns(QStringLiteral("sync_entities")).contains(QStringLiteral("namespace")))
            migrateLegacyEntities();
    } else {
        execScript(QString::fromLatin1(createSyncEntities));
    }
    requireColumns(QStringLiteral("sync_entities"),
                   {QStringLiteral("namespace"), QStringLiteral("entity_type"), QStringLiteral("entity_id"),
                    QStringLiteral("payload"), QStringLiteral("updated_at"), QStringLiteral("deleted"),
                    QStringLiteral("dirty"), QStringLiteral("device_id")});
    execScript(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sync_entities_namespace_dirty "
                              "ON sync_entities(namespace, dirty, updated_at)"));
    // Every write of a row is logged by the file itself, whoever wrote it
    // (this connection, a worker's, another process): the count of pending
    // changes reads again only the rows logged since it last counted. (One
    // log row for each row written, so that a connection can tell its own
    // writes in the count of the rows it changed.)
    execScript(QStringLiteral("CREATE TABLE IF NOT EXISTS pending_writes (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                              "namespace TEXT NOT NULL, entity_type TEXT NOT NULL, entity_id TEXT NOT NULL)"));
    execScript(QStringLiteral("CREATE TRIGGER IF NOT EXISTS pending_writes_insert AFTER INSERT ON sync_entities "
                              "BEGIN INSERT INTO pending_writes (namespace, entity_type, entity_id) "
                              "VALUES (new.namespace, new.entity_type, new.entity_id); END"));
    execScript(
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS pending_writes_update AFTER UPDATE ON sync_entities BEGIN "
                       "INSERT INTO pending_writes (namespace, entity_type, entity_id) "
                       "VALUES (new.namespace, new.entity_type, new.entity_id); "
                       "INSERT INTO pending_writes (namespace, entity_type, entity_id) "
                       "SELECT old.namespace, old.entity_type, old.entity_id WHERE old.namespace IS NOT new.namespace "
                       "OR old.entity_type IS NOT new.entity_type OR old.entity_id IS NOT new.entity_id; END"));
    execScript(QStringLiteral("CREATE TRIGGER IF NOT EXISTS pending_writes_delete AFTER DELETE ON sync_entities "
                              "BEGIN INSERT INTO pending_writes (namespace, entity_type, entity_id) "
                              "VALUES (old.namespace, old.entity_type, old.entity_id); END"));

    execScript(QStringLiteral("CREATE TABLE IF NOT EXISTS audit_events (id TEXT PRIMARY KEY, "
                              "namespace TEXT NOT NULL DEFAULT 'legacy', action TEXT NOT NULL, "
                              "entity_type TEXT NOT NULL, entity_id TEXT NOT NULL, details TEXT NOT NULL, "
                              "created_at TEXT NOT NULL, device_id TEXT NOT NULL)"));
    if (!tableColumns(QStringLiteral("audit_events")).contains(QStringLiteral("namespace")))
        execScript(QStringLiteral("ALTER TABLE audit_events ADD COLUMN namespace TEXT NOT NULL DEFAULT 'legacy'"));
    requireColumns(QStringLiteral("audit_events"),
                   {QStringLiteral("id"), QStringLiteral("action"), QStringLiteral("entity_type"),
                    QStringLiteral("entity_id"), QStringLiteral("details"), QStringLiteral("created_at"),
                    QStringLiteral("device_id")});
    execScript(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_audit_events_namespace_created "
                              "ON audit_events(namespace, created_at DESC)"));

    execScript(QStringLiteral("CREATE TABLE IF NOT EXISTS backup_history (id TEXT PRIMARY KEY, "
                              "namespace TEXT NOT NULL DEFAULT 'legacy', file_name TEXT NOT NULL, "
                              "file_path TEXT NOT NULL, size_bytes INTEGER NOT NULL, destination TEXT NOT NULL, "
                              "created_at TEXT NOT NULL, checksum TEXT NOT NULL DEFAULT '')"));
    if (!tableColumns(QStringLiteral("backup_history")).contains(QStringLiteral("namespace")))
        execScript(QStringLiteral("ALTER TABLE backup_history ADD COLUMN namespace TEXT NOT NULL DEFAULT 'legacy'"));
    requireColumns(QStringLiteral("backup_history"),
                   {QStringLiteral("id"), QStringLiteral("file_name"), QStringLiteral("file_path"),
                    QStringLiteral("size_bytes"), QStringLiteral("destination"), QStringLiteral("created_at"),
                    QStringLiteral("checksum")});
    execScript(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_backup_history_namespace_created "
                              "ON backup_history(namespace, created_at DESC)"));

    execScript(QString::fromLatin1(createRestoreUndo));

    setMeta(QStringLiteral("schema_version"), QString::number(schemaVersion));
    const auto device = getMeta(QStringLiteral("device_id"));
    if (!device)
        setMeta(QStringLiteral("device_id"), newUuid());
}

void LocalAppDatabase::migrateLegacyEntities()
{
    // The layout before namespaces: the same columns without `namespace`. Rows
    // move into `legacy` with everything else unchanged. Done in one
    // transaction so that a failure cannot strand the rows in the renamed table.
    const QStringList old = tableColumns(QStringLiteral("sync_entities"));
    if (!old.contains(QStringLiteral("entity_type")) || !old.contains(QStringLiteral("entity_id")))
        throw DatabaseError(QStringLiteral("ملف قاعدة البيانات المحلية ليس بتنسيق Corvane: جدول sync_entities "
                                           "بلا أعمدة entity_type وentity_id."));
    // Columns of the old table that the new one has; NOT NULL ones get a
    // fallback so a row with a missing value is kept rather than refused.
    struct Column
    {
        const char *name;
        const char *fallback;
    };
    static const Column columns[] = {{"entity_type", "''"}, {"entity_id", "''"}, {"payload", "'{}'"},
                                     {"updated_at", "''"},  {"deleted", "0"},    {"dirty", "1"},
                                     {"device_id", "''"}};
    QStringList targets{QStringLiteral("namespace")};
    QStringList sources{QStringLiteral("'legacy'")};
    for (const Column &column : columns) {
        const QString name = QString::fromLatin1(column.name);
        if (!old.contains(name))
            continue;
        targets.append(name);
        sources.append(QStringLiteral("COALESCE(%1, %2)").arg(name, QString::fromLatin1(column.fallback)));
    }
    transaction([&] {
        execScript(QStringLiteral("DROP INDEX IF EXISTS idx_sync_entities_dirty"));
        execScript(QStringLiteral("ALTER TABLE sync_entities RENAME TO sync_entities_legacy"));
        execScript(QString::fromLatin1(createSyncEntities));
        execScript(QStringLiteral("INSERT OR REPLACE INTO sync_entities (%1) SELECT %2 FROM sync_entities_legacy")
                       .arg(targets.join(QLatin1Char(',')), sources.join(QLatin1Char(','))));
        execScript(QStringLiteral("DROP TABLE sync_entities_legacy"));
    });
}

} // namespace corvane
