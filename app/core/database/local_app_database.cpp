#include "core/database/local_app_database.h"

#include "core/database/local_app_database_rows.h"

#include "core/clock.h"
#include "core/json_text.h"
#include "core/data/sync_key_registry.h"
#include "core/routeros_time.h"
#include "platform/app_directories.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <map>
#include <thread>
#include <vector>

namespace corvane {

using namespace database_rows;

namespace {

QString connectionNameForNextInstance()
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("corvane-local-db-%1").arg(++counter);
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The times of the entries of a record's clock (`syncClock`) that this
// device (`self`) changed, in microseconds: [time, device, ...] under
// "items" and "removed".
void appendOwnChangeTimes(const QJsonObject &clock, const QString &self, std::vector<qint64> &times)
{
    for (const char *part : {"items", "removed"}) {
        const QJsonObject entries = clock.value(QLatin1String(part)).toObject();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            const QJsonArray stamp = it.value().toArray();
            if (stamp.size() < 2 || stamp.at(1).toString() != self)
                continue;
            if (const auto at = Timestamp::parse(stamp.at(0).toString()))
                times.push_back(at->microsecondsSinceEpoch());
        }
    }
}

quint64 nextTypeVersion()
{
    static std::atomic<quint64> next{0};
    return ++next;
}

} // namespace

namespace {

// One gate per file of this process.
std::shared_ptr<LocalAppDatabase::WriteGate> writeGateOf(const QString &path)
{
    static std::mutex mutex;
    static QHash<QString, std::weak_ptr<LocalAppDatabase::WriteGate>> gates;
    const QString key = QFileInfo(path).absoluteFilePath();
    const std::lock_guard lock(mutex);
    if (auto gate = gates.value(key).lock())
        return gate;
    auto gate = std::make_shared<LocalAppDatabase::WriteGate>();
    gates.insert(key, gate);
    return gate;
}

// The newest entries of the log of written rows that a trim keeps.
constexpr qint64 keptPendingWrites = 20000;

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

struct LocalAppDatabase::PendingRows
{
    QString nameSpace;
    QString lastSync; // as stored
    std::optional<Timestamp> since;
    qint64 seenWrite = 0; // the last entry of `pending_writes` taken into account
    // A dirty row: when it was written, and the times its clock gives this
    // device's own changes (in microseconds, sorted, whenever made).
    struct Row
    {
        qint64 updatedMs = 0;
        std::vector<qint64> own;
    };
    // Per dirty row (by import key).
    QHash<QString, Row> rows;
    // All of those times, with how many rows hold each, and how many changes
    // they make: a time more than a moment after the one before starts one.
    std::map<qint64, int> times;
    int changeCount = 0;

    bool startsChange(std::map<qint64, int>::const_iterator at) const
    {
        return at == times.cbegin() || at->first - std::prev(at)->first > oneChangeMs;
    }
    void addTime(qint64 time)
    {
        const auto [at, added] = times.try_emplace(time, 0);
        ++at->second;
        if (!added)
            return;
        const auto next = std::next(at);
        if (next != times.end()) {
            const bool before = at == times.begin() || next->first - std::prev(at)->first > oneChangeMs;
            changeCount += int(startsChange(next)) - int(before);
        }
        changeCount += int(startsChange(at));
    }
    void removeTime(qint64 time)
    {
        const auto at = times.find(time);
        if (at == times.end() || --at->second > 0)
            return;
        changeCount -= int(startsChange(at));
        const auto next = std::next(at);
        if (next != times.end()) {
            const bool after = at == times.begin() || next->first - std::prev(at)->first > oneChangeMs;
            changeCount += int(after) - int(startsChange(next));
        }
        times.erase(at);
    }
    // The times a row's changes count at: its own changes since the last
    // sync; a row without any, when it was written.
    template<typename Each>
    void eachCountedTime(const Row &row, Each each) const
    {
        bool any = false;
        const qint64 from = since ? since->microsecondsSinceEpoch() : std::numeric_limits<qint64>::min();
        for (auto it = std::lower_bound(row.own.begin(), row.own.end(), from); it != row.own.end(); ++it) {
            each(Timestamp::fromMicroseconds(*it).millisecondsSinceEpoch());
            any = true;
        }
        if (!any)
            each(row.updatedMs);
    }
    void add(const QString &key, Row row)
    {
        eachCountedTime(row, [this](qint64 time) { addTime(time); });
        rows.insert(key, std::move(row));
    }
    void forget(const QString &key)
    {
        const auto found = rows.find(key);
        if (found == rows.end())
            return;
        eachCountedTime(*found, [this](qint64 time) { removeTime(time); });
        rows.erase(found);
    }
    // A sync since: the rows kept are counted again from what was read of
    // them, without reading them again. (Only a row with changes of its own
    // may count at other times.)
    void setLastSync(const QString &stored)
    {
        for (const Row &row : std::as_const(rows))
            if (!row.own.empty())
                eachCountedTime(row, [this](qint64 time) { removeTime(time); });
        lastSync = stored;
        since = Timestamp::parse(stored);
        for (const Row &row : std::as_const(rows))
            if (!row.own.empty())
                eachCountedTime(row, [this](qint64 time) { addTime(time); });
    }
};

LocalAppDatabase::LocalAppDatabase(QString path, std::shared_ptr<const Clock> clock)
    : m_path(std::move(path))
    , m_connectionName(connectionNameForNextInstance())
    , m_clock(std::move(clock))
{
    Q_ASSERT(m_clock);
}

LocalAppDatabase::~LocalAppDatabase()
{
    close();
}

QCoro::Task<std::shared_ptr<LocalAppDatabase>> LocalAppDatabase::open(const platform::AppDirectories &directories,
                                                                      std::shared_ptr<const Clock> clock)
{
    const QString folder = QDir(directories.applicationSupportDir()).filePath(QStringLiteral("database"));
    co_return co_await openFile(QDir(folder).filePath(QStringLiteral("corvane.sqlite3")), std::move(clock));
}

QCoro::Task<std::shared_ptr<LocalAppDatabase>> LocalAppDatabase::openFile(QString path,
                                                                          std::shared_ptr<const Clock> clock)
{
    // QtSql connections are bound to the thread that made them, so the work
    // stays on the caller's (the GUI) thread.
    co_return openNow(path, std::move(clock));
}

std::shared_ptr<LocalAppDatabase> LocalAppDatabase::openNow(const QString &path, std::shared_ptr<const Clock> clock)
{
    std::shared_ptr<LocalAppDatabase> database(new LocalAppDatabase(path, std::move(clock)));
    database->openConnection();
    database->migrate();
    database->undoUnfinishedRestores();
    std::call_once(database->m_gate->clockCorrectionRead, [&] {
        database->m_gate->clockCorrectionMs = database->getMeta(clockCorrectionKey).value_or(QString()).toLongLong();
    });
    return database;
}

void LocalAppDatabase::openConnection()
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        throw DatabaseError(QStringLiteral("تعذر إنشاء مجلد قاعدة البيانات المحلية: ") + folder);
    // Readable by this user alone; SQLite gives its journal files the same mode.
    {
        QFile file(m_path);
        if (!file.exists() && !file.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw DatabaseError(QStringLiteral("تعذر إنشاء ملف قاعدة البيانات المحلية: ") + file.errorString());
    }
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(m_path);
    if (!m_db.open()) {
        const QString error = m_db.lastError().text();
        close();
        throw DatabaseError(QStringLiteral("تعذر فتح قاعدة البيانات المحلية: ") + error);
    }
    m_gate = writeGateOf(m_path);
}

void LocalAppDatabase::close()
{
    m_statements.clear();
    if (!m_db.isValid())
        return;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool LocalAppDatabase::isOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

// --- statements ---

QSqlQuery &LocalAppDatabase::statement(const char *sql)
{
    if (!isOpen())
        throw DatabaseError(QStringLiteral("قاعدة البيانات المحلية مغلقة."));
    auto found = m_statements.find(sql);
    if (found != m_statements.end()) {
        found->second->finish();
        return *found->second;
    }
    auto query = std::make_unique<QSqlQuery>(m_db);
    // Read row by row: a kept statement holds no copy of every row it read
    // (a whole type, the workspace) until it runs again, when freeing them
    // would stop the thread that runs it.
    query->setForwardOnly(true);
    if (!query->prepare(QString::fromUtf8(sql)))
        throw DatabaseError(QStringLiteral("تعذر تجهيز استعلام قاعدة البيانات المحلية: ") + query->lastError().text());
    return *m_statements.emplace(sql, std::move(query)).first->second;
}

void LocalAppDatabase::letGoOfLarge(QSqlQuery &query, qsizetype bytes)
{
    if (bytes < largeTextBytes)
        return;
    for (auto it = m_statements.begin(); it != m_statements.end(); ++it)
        if (it->second.get() == &query) {
            m_statements.erase(it);
            return;
        }
}

void LocalAppDatabase::exec(QSqlQuery &query, const char *what)
{
    std::unique_lock<std::mutex> held;
    if (m_gate && m_gate->restores.load() > 0 && !query.lastQuery().startsWith(QLatin1String("SELECT")) &&
        !query.lastQuery().startsWith(QLatin1String("PRAGMA")))
        held = holdWriteGate();
    if (!query.exec()) {
        const QString error = query.lastError().text();
        query.finish();
        throw DatabaseError(
            QStringLiteral("فشل استعلام قاعدة البيانات المحلية (%1): %2").arg(QString::fromLatin1(what), error));
    }
}

bool LocalAppDatabase::fetch(QSqlQuery &query)
{
    if (query.next())
        return true;
    // The end of the rows, or a page SQLite could not read: a damaged file
    // must not pass for a shorter one.
    const QSqlError error = query.lastError();
    if (!error.isValid())
        return false;
    query.finish();
    throw DatabaseError(QStringLiteral("ملف قاعدة البيانات المحلية تالف: تعذرت قراءة صفوفه: ") + error.text());
}

void LocalAppDatabase::execScript(const QString &sql)
{
    if (!isOpen())
        throw DatabaseError(QStringLiteral("قاعدة البيانات المحلية مغلقة."));
    QSqlQuery query(m_db);
    if (!query.exec(sql)) {
        throw DatabaseError(QStringLiteral("فشل استعلام قاعدة البيانات المحلية: ") + query.lastError().text() +
                            QStringLiteral(" (") + sql.simplified().left(80) + QLatin1Char(')'));
    }
}

void LocalAppDatabase::transaction(const std::function<void()> &body)
{
    if (m_transactionDepth > 0) {
        ++m_transactionDepth;
        try {
            body();
        } catch (...) {
            --m_transactionDepth;
            throw;
        }
        --m_transactionDepth;
        return;
    }
    const std::unique_lock<std::mutex> held = holdWriteGate();
    execScript(QStringLiteral("BEGIN IMMEDIATE"));
    m_transactionDepth = 1;
    try {
        body();
        saveClientTimes();
        for (auto &entry : m_statements)
            entry.second->finish();
        execScript(QStringLiteral("COMMIT"));
        m_transactionDepth = 0;
    } catch (...) {
        m_transactionDepth = 0;
        // Values cached from rows written in the transaction are gone with it.
        m_lastClientTimes.clear();
        m_unsavedClientTimes.clear();
        m_deviceId.reset();
        m_pending.reset();
        for (auto &entry : m_statements)
            entry.second->finish();
        QSqlQuery rollback(m_db);
        rollback.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

// --- layout ---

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

// --- meta ---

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

void LocalAppDatabase::setNamespace(const QString &workspaceId)
{
    const QString trimmed = workspaceId.trimmed();
    const QString next = trimmed.isEmpty() ? localNamespace : trimmed;
    if (next != m_namespace)
        m_everyTypeVersion = nextTypeVersion();
    m_namespace = next;
}

Timestamp LocalAppDatabase::now() const
{
    return m_clock->now().toUtc();
}

Timestamp LocalAppDatabase::changeTime(std::optional<Timestamp> changedAt) const
{
    return changedAt ? changedAt->toUtc() : now();
}

qint64 LocalAppDatabase::clockCorrectionMs() const
{
    return m_gate ? m_gate->clockCorrectionMs.load() : 0;
}

void LocalAppDatabase::setClockCorrectionMs(qint64 correction)
{
    if (!m_gate || m_gate->clockCorrectionMs.load() == correction)
        return;
    const qint64 before = m_gate->clockCorrectionMs.load();
    m_gate->clockCorrectionMs = correction;
    transaction([&] {
        setMeta(clockCorrectionKey, QString::number(correction));
        const qint64 pending = getMeta(clockShiftKey).value_or(QString()).toLongLong();
        setMeta(clockShiftKey, QString::number(pending + correction - before));
    });
}

int LocalAppDatabase::bringBackOwnTimes()
{
    const qint64 shift = getMeta(clockShiftKey).value_or(QString()).toLongLong();
    if (shift == 0)
        return 0;
    const QString self = deviceId();
    int moved = 0;
    transaction([&] {
        const Timestamp current = now();
        const Timestamp limit = current.addMilliseconds(allowedSkewMs);
        for (const SyncEntity &row : dirtyEntities()) {
            bool changed = false;
            QJsonObject payload = SyncMerge::withOwnTimesShifted(row.payload, self, shift, limit, current, &changed);
            const bool rowAhead = row.deviceId == self && limit < row.updatedAt.toUtc();
            if (!changed && !rowAhead)
                continue;
            // Another device's row: what it changed with the row itself stays
            // its change under this device's stamp.
            if (row.deviceId != self)
                if (const auto rule = SyncKeyRegistry::mergeRuleFor(row.entityType, row.entityId))
                    payload = SyncMerge::withItemStamps(*rule, payload, row.updatedAt, row.deviceId);
            // Stamped here and not pushed yet: no other device holds this
            // version, which keeps its place (the items its clock does not
            // name keep the row's time, moved with it). Another version
            // (one that won over the cloud's) becomes this device's anew.
            // (Handed out as any time is: a later write here is stamped after it.)
            Timestamp at = current;
            if (rowAhead && !(limit < row.updatedAt.toUtc().addMilliseconds(shift)))
                at = row.updatedAt.toUtc().addMilliseconds(shift);
            at = nextClientTimestamp(at);
            writeRow(m_namespace, row.entityType, row.entityId, canonicalJson(payload), timestampText(at), row.deleted,
                     true, self);
            ++moved;
        }
        setMeta(clockShiftKey, QStringLiteral("0"));
    });
    return moved;
}

Timestamp LocalAppDatabase::clientTimestampAfter(Timestamp time)
{
    Timestamp next = time.toUtc();
    const QString key = workspaceMetaKey(QStringLiteral("last_client_timestamp"));
    std::optional<Timestamp> last;
    // Another connection of the file (a worker's) may have handed out later
    // times since this one last read the clock: the stored value is read
    // again whenever the file changed elsewhere.
    const qint64 dataVersion = readInteger("PRAGMA data_version");
    if (dataVersion != m_clockDataVersion) {
        m_clockDataVersion = dataVersion;
        if (const auto stored = getMeta(key)) {
            if (const auto parsed = Timestamp::parse(*stored)) {
                const auto cached = m_lastClientTimes.constFind(m_namespace);
                if (cached == m_lastClientTimes.constEnd() || *cached < parsed->toUtc())
                    m_lastClientTimes.insert(m_namespace, parsed->toUtc());
            }
        }
    }
    auto cached = m_lastClientTimes.constFind(m_namespace);
    if (cached != m_lastClientTimes.constEnd()) {
        last = *cached;
    } else if (const auto stored = getMeta(key)) {
        last = Timestamp::parse(*stored);
    }
    // A last time far ahead of now came from a clock that ran ahead (or
    // from another device before such times were refused): it is not
    // followed, or every later edit would carry it.
    if (last && now().addMilliseconds(allowedSkewMs) < last->toUtc())
        last.reset();
    if (last && !(next > *last))
        next = last->toUtc().addMilliseconds(1);
    return next;
}

Timestamp LocalAppDatabase::nextClientTimestamp(Timestamp time)
{
    const Timestamp next = clientTimestampAfter(time);
    const QString key = workspaceMetaKey(QStringLiteral("last_client_timestamp"));
    m_lastClientTimes.insert(m_namespace, next);
    // Inside a transaction the stored value is written once, before the commit.
    if (m_transactionDepth > 0)
        m_unsavedClientTimes.insert(m_namespace);
    else
        writeMeta(key, timestampText(next));
    return next;
}

// --- entities ---

void LocalAppDatabase::writeRow(const QString &ns, const QString &entityType, const QString &entityId,
                                const QString &payload, const QString &updatedAt, bool deleted, bool dirty,
                                const QString &deviceId)
{
    QSqlQuery &query = statement(
        "INSERT INTO sync_entities "
        "(namespace, entity_type, entity_id, payload, updated_at, deleted, dirty, device_id) "
        "VALUES (?, ?, ?, CAST(? AS TEXT), ?, ?, ?, ?) ON CONFLICT(namespace, entity_type, entity_id) DO UPDATE SET "
        "payload = excluded.payload, updated_at = excluded.updated_at, deleted = excluded.deleted, "
        "dirty = excluded.dirty, device_id = excluded.device_id");
    query.addBindValue(ns);
    query.addBindValue(entityType);
    query.addBindValue(entityId);
    // Given as its UTF-8 bytes, which SQLite keeps as they are: given as
    // UTF-16, a long text would be converted with a buffer twice its size.
    QByteArray utf8 = payload.toUtf8();
    if (utf8.isNull())
        utf8 = QByteArray(""); // (a null one binds NULL)
    const qsizetype bytes = utf8.size();
    query.addBindValue(utf8);
    query.addBindValue(updatedAt);
    query.addBindValue(deleted ? 1 : 0);
    query.addBindValue(dirty ? 1 : 0);
    query.addBindValue(deviceId);
    exec(query, "writeRow");
    noteKnownChanges(query);
    query.finish();
    letGoOfLarge(query, bytes);
    const quint64 version = nextTypeVersion();
    m_typeVersions.insert(entityType, version);
    WriteLog &log = m_writeLogs[entityType];
    log.writes.emplace_back(version, entityId);
    constexpr size_t keptWrites = 4096;
    if (log.writes.size() > 2 * keptWrites) {
        const auto forgotten = log.writes.end() - keptWrites;
        log.floor = (forgotten - 1)->first;
        log.writes.erase(log.writes.begin(), forgotten);
    }
}

std::optional<QStringList> LocalAppDatabase::entityIdsWrittenSince(const QString &entityType, quint64 version) const
{
    if (version < m_everyTypeVersion)
        return std::nullopt;
    const auto log = m_writeLogs.constFind(entityType);
    if (log == m_writeLogs.constEnd())
        return QStringList();
    if (version < log->floor)
        return std::nullopt;
    QStringList ids;
    const auto first = std::upper_bound(log->writes.begin(), log->writes.end(), version,
                                        [](quint64 v, const std::pair<quint64, QString> &w) { return v < w.first; });
    for (auto it = first; it != log->writes.end(); ++it)
        ids.append(it->second);
    return ids;
}

void LocalAppDatabase::noteKnownChanges(const QSqlQuery &query)
{
    // Until the first version is asked for, nothing is being compared.
    if (m_knownChanges >= 0) {
        const int rows = std::max(0, query.numRowsAffected());
        // A row of sync_entities written is also logged (pending_writes).
        m_knownChanges += query.lastQuery().contains(QLatin1String("sync_entities")) ? 2 * rows : rows;
    }
}

qint64 LocalAppDatabase::readInteger(const char *sql)
{
    QSqlQuery &query = statement(sql);
    exec(query, "readInteger");
    const qint64 value = fetch(query) ? query.value(0).toLongLong() : -1;
    query.finish();
    return value;
}

quint64 LocalAppDatabase::entityTypeVersion(const QString &entityType)
{
    // total_changes() counts every row this connection changed; data_version
    // moves when another connection commits. A difference from what the
    // writes above accounted for may have touched any type.
    const qint64 changes = readInteger("SELECT total_changes()");
    const qint64 dataVersion = readInteger("PRAGMA data_version");
    if (changes != m_knownChanges || dataVersion != m_dataVersion || m_everyTypeVersion == 0) {
        m_knownChanges = changes;
        m_dataVersion = dataVersion;
        m_everyTypeVersion = nextTypeVersion();
    }
    return std::max(m_everyTypeVersion, m_typeVersions.value(entityType));
}

QList<SyncEntity> LocalAppDatabase::readEntities(QSqlQuery &query)
{
    QList<SyncEntity> entities;
    qsizetype largest = 0;
    while (fetch(query)) {
        SyncEntity entity;
        entity.entityType = query.value(0).toString();
        entity.entityId = query.value(1).toString();
        {
            // (Read as bytes: see the queries that give rows to this.)
            const QByteArray payload = query.value(2).toByteArray();
            largest = std::max(largest, payload.size());
            entity.payload = parseObject(payload);
        }
        entity.updatedAt = parseStoredTime(query.value(3).toString());
        entity.deleted = query.value(4).toLongLong() == 1;
        entity.dirty = query.value(5).toLongLong() == 1;
        entity.deviceId = query.value(6).toString();
        entities.append(std::move(entity));
    }
    query.finish();
    letGoOfLarge(query, largest);
    return entities;
}

bool LocalAppDatabase::captureEntityNow(const QString &entityType, const QString &entityId, const QJsonObject &payload,
                                        std::optional<Timestamp> changedAt, bool deleted)
{
    if (const auto rule = SyncKeyRegistry::mergeRuleFor(entityType, entityId)) {
        // The clock is the store's own: the write is compared without it.
        const QJsonObject plain = SyncMerge::withoutClock(payload);
        const auto stored = getEntity(entityType, entityId);
        if (stored && stored->deleted == deleted && sameCanonicalJson(stored->payload, plain, SyncMerge::clockKey))
            return false;
        const Timestamp time = nextClientTimestamp(changeTime(changedAt));
        writeStamped(*rule, entityType, entityId, plain, time, deleted, stored);
        return true;
    }
    const QString canonical = canonicalJson(payload);
    {
        QSqlQuery &query =
            statement("SELECT payload, deleted FROM sync_entities WHERE namespace = ? AND entity_type = ? "
                      "AND entity_id = ?");
        query.addBindValue(m_namespace);
        query.addBindValue(entityType);
        query.addBindValue(entityId);
        exec(query, "captureEntity");
        bool unchanged = false;
        if (fetch(query)) {
            const QString stored = query.value(0).toString();
            // Stored payloads are canonical; an older writer's may not be.
            const bool samePayload = stored == canonical || canonicalJson(parseObject(stored)) == canonical;
            unchanged = samePayload && (query.value(1).toLongLong() == 1) == deleted;
        }
        query.finish();
        if (unchanged)
            return false;
    }
    const Timestamp time = nextClientTimestamp(changeTime(changedAt));
    writeRow(m_namespace, entityType, entityId, canonical, timestampText(time), deleted, true, deviceId());
    return true;
}

void LocalAppDatabase::captureChangedEntityNow(const QString &entityType, const QString &entityId,
                                               const QJsonObject &payload, std::optional<Timestamp> changedAt)
{
    if (const auto rule = SyncKeyRegistry::mergeRuleFor(entityType, entityId)) {
        const auto stored = getEntity(entityType, entityId);
        const Timestamp time = nextClientTimestamp(changeTime(changedAt));
        writeStamped(*rule, entityType, entityId, SyncMerge::withoutClock(payload), time, false, stored);
        return;
    }
    const Timestamp time = nextClientTimestamp(changeTime(changedAt));
    writeRow(m_namespace, entityType, entityId, canonicalJson(payload), timestampText(time), false, true, deviceId());
}

QCoro::Task<void> LocalAppDatabase::captureEntity(QString entityType, QString entityId, QJsonObject payload,
                                                  std::optional<Timestamp> changedAt, bool deleted)
{
    captureEntityNow(entityType, entityId, payload, changedAt, deleted);
    co_return;
}

int LocalAppDatabase::captureEntities(const QList<Capture> &captures)
{
    // Nothing to write takes no write lock: a worker's long write is not waited for.
    if (captures.isEmpty())
        return 0;
    int written = 0;
    transaction([&] {
        for (const Capture &capture : captures) {
            if (captureEntityNow(capture.entityType, capture.entityId, capture.payload, capture.changedAt,
                                 capture.deleted))
                ++written;
        }
    });
    return written;
}

std::optional<SyncEntity> LocalAppDatabase::getEntity(const QString &entityType, const QString &entityId)
{
    return getEntityIn(m_namespace, entityType, entityId);
}

std::optional<SyncEntity> LocalAppDatabase::getEntityIn(const QString &nameSpace, const QString &entityType,
                                                        const QString &entityId)
{
    QSqlQuery &query =
        statement("SELECT entity_type, entity_id, CAST(payload AS BLOB), updated_at, deleted, dirty, device_id "
                  "FROM sync_entities WHERE namespace = ? AND entity_type = ? AND entity_id = ?");
    query.addBindValue(nameSpace);
    query.addBindValue(entityType);
    query.addBindValue(entityId);
    exec(query, "getEntity");
    QList<SyncEntity> found = readEntities(query);
    if (found.isEmpty())
        return std::nullopt;
    return found.takeFirst();
}

QList<SyncEntity> LocalAppDatabase::entitiesByType(const QString &entityType, bool includeDeleted)
{
    return entitiesByTypeIn(m_namespace, entityType, includeDeleted);
}

QList<SyncEntity> LocalAppDatabase::entitiesByTypeIn(const QString &nameSpace, const QString &entityType,
                                                     bool includeDeleted)
{
    QSqlQuery &query =
        statement("SELECT entity_type, entity_id, CAST(payload AS BLOB), updated_at, deleted, dirty, device_id "
                  "FROM sync_entities WHERE namespace = ? AND entity_type = ? AND (? OR deleted = 0) "
                  "ORDER BY updated_at DESC, entity_id ASC");
    query.addBindValue(nameSpace);
    query.addBindValue(entityType);
    query.addBindValue(includeDeleted ? 1 : 0);
    exec(query, "entitiesByType");
    return readEntities(query);
}

QList<LocalAppDatabase::LivePayload> LocalAppDatabase::livePayloadsByType(const QString &entityType)
{
    // Read as bytes and ordered here: the texts skip two conversions, and
    // SQLite would otherwise carry every payload through its sorter (spilling
    // to temporary files on large types). Byte order is SQLite's BINARY order.
    QSqlQuery &query = statement("SELECT CAST(updated_at AS BLOB), CAST(entity_id AS BLOB), CAST(payload AS BLOB) "
                                 "FROM sync_entities WHERE namespace = ? AND entity_type = ? AND deleted = 0");
    query.setForwardOnly(true);
    query.addBindValue(m_namespace);
    query.addBindValue(entityType);
    exec(query, "livePayloadsByType");
    struct Row
    {
        QByteArray updatedAt, entityId, payload;
    };
    std::vector<Row> rows;
    qsizetype largest = 0;
    while (fetch(query)) {
        rows.push_back({query.value(0).toByteArray(), query.value(1).toByteArray(), query.value(2).toByteArray()});
        largest = std::max(largest, rows.back().payload.size());
    }
    query.finish();
    letGoOfLarge(query, largest);
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.updatedAt != b.updatedAt)
            return a.updatedAt > b.updatedAt;
        return a.entityId < b.entityId;
    });
    QList<LivePayload> payloads;
    payloads.reserve(qsizetype(rows.size()));
    for (Row &row : rows)
        payloads.append({QString::fromUtf8(row.entityId), std::move(row.payload)});
    return payloads;
}

QList<SyncEntity> LocalAppDatabase::allEntities(bool includeDeleted)
{
    QSqlQuery &query =
        statement("SELECT entity_type, entity_id, CAST(payload AS BLOB), updated_at, deleted, dirty, device_id "
                  "FROM sync_entities WHERE namespace = ? AND (? OR deleted = 0) "
                  "ORDER BY entity_type ASC, entity_id ASC");
    query.addBindValue(m_namespace);
    query.addBindValue(includeDeleted ? 1 : 0);
    exec(query, "allEntities");
    return readEntities(query);
}

QList<SyncEntity> LocalAppDatabase::entitiesOfTypeById(const QString &entityType)
{
    QSqlQuery &query =
        statement("SELECT entity_type, entity_id, CAST(payload AS BLOB), updated_at, deleted, dirty, device_id "
                  "FROM sync_entities WHERE namespace = ? AND entity_type = ? ORDER BY entity_id ASC");
    query.addBindValue(m_namespace);
    query.addBindValue(entityType);
    exec(query, "entitiesOfTypeById");
    return readEntities(query);
}

QList<SyncEntity> LocalAppDatabase::dirtyEntities()
{
    QSqlQuery &query =
        statement("SELECT entity_type, entity_id, CAST(payload AS BLOB), updated_at, deleted, dirty, device_id "
                  "FROM sync_entities WHERE namespace = ? AND dirty = 1 ORDER BY updated_at ASC");
    query.addBindValue(m_namespace);
    exec(query, "dirtyEntities");
    return readEntities(query);
}

void LocalAppDatabase::readPendingRow(PendingRows &pending, const QString &entityType, const QString &entityId,
                                      const QByteArray &payload, const QString &updatedAt)
{
    // Router records that name another workspace are never pushed here,
    // so they are not waiting for anything.
    if (entityType == routerProfileType && !belongsToWorkspace(routerProfileType, parseObject(payload), m_namespace))
        return;
    PendingRows::Row row;
    row.updatedMs = parseStoredTime(updatedAt).millisecondsSinceEpoch();
    // Only a row that keeps a clock is read whole.
    static const QByteArray clockKey = SyncMerge::clockKey.toUtf8();
    if (payload.contains(clockKey)) {
        appendOwnChangeTimes(parseObject(payload).value(SyncMerge::clockKey).toObject(), deviceId(), row.own);
        std::sort(row.own.begin(), row.own.end());
    }
    pending.add(importKey(entityType, entityId), std::move(row));
}

int LocalAppDatabase::pendingCount()
{
    // What the operator changed, not how many rows that wrote: one change may
    // write several rows at once (a VIP note: the router's customer list and
    // the card's notes), and two changes may land in one row (two customers
    // added to one list). So the changes are told apart by when they were
    // made: the entries of a list each keep the time of their own change, and
    // what was written within a moment of each other is one change.
    // The rows are read whole once; later counts read again only the rows
    // that the log of writes names since, whoever wrote them.
    deviceId();
    const QString lastSync = getWorkspaceMeta(QStringLiteral("last_sync_at")).value_or(QString());
    const auto firstAndLast = [&] {
        QSqlQuery &query =
            statement("SELECT (SELECT min(seq) FROM pending_writes), (SELECT max(seq) FROM pending_writes)");
        exec(query, "pendingCount");
        std::pair<qint64, qint64> seqs{0, 0};
        if (fetch(query))
            seqs = {query.value(0).toLongLong(), query.value(1).toLongLong()};
        query.finish();
        return seqs;
    };
    // The rows the log of writes names since the count last looked, read again.
    const auto readWritten = [&](qint64 last) {
        QSet<QPair<QString, QString>> written;
        {
            QSqlQuery &query = statement("SELECT entity_type, entity_id FROM pending_writes "
                                         "WHERE seq > ? AND seq <= ? AND namespace = ?");
            query.addBindValue(m_pending->seenWrite);
            query.addBindValue(last);
            query.addBindValue(m_namespace);
            exec(query, "pendingCount");
            while (fetch(query))
                written.insert({query.value(0).toString(), query.value(1).toString()});
            query.finish();
        }
        m_pending->seenWrite = last;
        for (const auto &[type, id] : std::as_const(written)) {
            m_pending->forget(importKey(type, id));
            QSqlQuery &query = statement("SELECT CAST(payload AS BLOB), updated_at FROM sync_entities "
                                         "WHERE namespace = ? AND entity_type = ? AND entity_id = ? AND dirty = 1");
            query.addBindValue(m_namespace);
            query.addBindValue(type);
            query.addBindValue(id);
            exec(query, "pendingCount");
            qsizetype bytes = 0;
            if (fetch(query)) {
                const QByteArray payload = query.value(0).toByteArray();
                bytes = payload.size();
                readPendingRow(*m_pending, type, id, payload, query.value(1).toString());
            }
            query.finish();
            letGoOfLarge(query, bytes);
        }
    };
    const auto [first, last] = firstAndLast();
    // Entries this count has not seen were dropped from the log: it cannot tell which rows they name.
    const bool fellBehind = m_pending && last > m_pending->seenWrite && first > m_pending->seenWrite + 1;
    // After more writes than there are rows waiting (a whole merge), one read of those rows costs less.
    const bool many = m_pending && last - m_pending->seenWrite > std::max<qint64>(1000, qint64(m_pending->rows.size()));
    // (A new last sync only changes which of the times kept count.)
    if (!m_pending || m_pending->nameSpace != m_namespace || fellBehind || many || last < m_pending->seenWrite) {
        m_pending = std::make_unique<PendingRows>();
        m_pending->nameSpace = m_namespace;
        m_pending->lastSync = lastSync;
        m_pending->since = Timestamp::parse(lastSync);
        m_pending->seenWrite = last;
        QSqlQuery &query = statement("SELECT entity_type, entity_id, CAST(payload AS BLOB), updated_at "
                                     "FROM sync_entities WHERE namespace = ? AND dirty = 1");
        query.addBindValue(m_namespace);
        exec(query, "pendingCount");
        qsizetype largest = 0;
        while (fetch(query)) {
            const QByteArray payload = query.value(2).toByteArray();
            largest = std::max(largest, payload.size());
            readPendingRow(*m_pending, query.value(0).toString(), query.value(1).toString(), payload,
                           query.value(3).toString());
        }
        query.finish();
        letGoOfLarge(query, largest);
    } else {
        if (m_pending->lastSync != lastSync)
            m_pending->setLastSync(lastSync);
        if (last > m_pending->seenWrite)
            readWritten(last);
    }
    return m_pending->changeCount;
}

void LocalAppDatabase::markClean(const QList<SyncEntity> &entities)
{
    transaction([&] {
        for (const SyncEntity &entity : entities) {
            QSqlQuery &query = statement("UPDATE sync_entities SET dirty = 0 WHERE namespace = ? AND entity_type = ? "
                                         "AND entity_id = ? AND updated_at = ?");
            query.addBindValue(m_namespace);
            query.addBindValue(entity.entityType);
            query.addBindValue(entity.entityId);
            query.addBindValue(timestampText(entity.updatedAt));
            exec(query, "markClean");
            noteKnownChanges(query); // the dirty flag is not part of a live row
        }
        // The log of writes keeps what a count that fell far behind needs to
        // see that it did (it then reads every dirty row again).
        QSqlQuery &trim =
            statement("DELETE FROM pending_writes WHERE seq <= (SELECT max(seq) FROM pending_writes) - ?");
        trim.addBindValue(keptPendingWrites);
        exec(trim, "markClean");
        if (m_knownChanges >= 0)
            m_knownChanges += std::max(0, trim.numRowsAffected());
    });
}

bool LocalAppDatabase::storedRowWins(const QString &entityType, const QString &entityId, Timestamp incomingTime,
                                     const QString &incomingDeviceId)
{
    QSqlQuery &query = statement("SELECT updated_at, device_id FROM sync_entities WHERE namespace = ? "
                                 "AND entity_type = ? AND entity_id = ?");
    query.addBindValue(m_namespace);
    query.addBindValue(entityType);
    query.addBindValue(entityId);
    exec(query, "merge");
    bool storedWins = false;
    if (fetch(query)) {
        storedWins = !remoteWins(incomingTime, incomingDeviceId, parseStoredTime(query.value(0).toString()),
                                 query.value(1).toString());
    }
    query.finish();
    return storedWins;
}

// --- audit log and backup history ---

void LocalAppDatabase::addAuditEvent(const QString &action, const QString &entityId, const QString &entityType,
                                     const QJsonObject &details)
{
    QSqlQuery &query = statement("INSERT INTO audit_events "
                                 "(id, namespace, action, entity_type, entity_id, details, created_at, device_id) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    query.addBindValue(newUuid());
    query.addBindValue(m_namespace);
    query.addBindValue(action);
    query.addBindValue(entityType);
    query.addBindValue(entityId);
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
    query.addBindValue(auditEventLimit);
    exec(query, "loadAuditEvents");
    QList<QJsonObject> events;
    while (fetch(query)) {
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

std::function<std::shared_ptr<LocalAppDatabase>()> LocalAppDatabase::opener() const
{
    return [path = m_path, clock = m_clock, nameSpace = m_namespace] {
        auto database = openNow(path, clock);
        database->setNamespace(nameSpace);
        return database;
    };
}

// --- a restore beside the program's own writes ---

std::unique_lock<std::mutex> LocalAppDatabase::holdWriteGate()
{
    if (!m_gate || m_writesPieces || m_transactionDepth > 0 || m_gate->restores.load() == 0)
        return {};
    ++m_gate->waiting;
    std::unique_lock lock(m_gate->mutex);
    --m_gate->waiting;
    return lock;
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
