// The database's connection, statements, transactions, client clock and the
// reads and writes of its entities. Its layout, meta, audit log, pending count,
// merges and restores are in the files beside this one.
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
#include <QJsonDocument>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <atomic>
#include <chrono>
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

} // namespace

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
    return captureStamped(entityType, entityId, payload, deleted,
                          [&] { return nextClientTimestamp(changeTime(changedAt)); });
}

bool LocalAppDatabase::captureStamped(const QString &entityType, const QString &entityId, const QJsonObject &payload,
                                      bool deleted, const std::function<Timestamp()> &stamp)
{
    if (const auto rule = SyncKeyRegistry::mergeRuleFor(entityType, entityId)) {
        // The clock is the store's own: the write is compared without it.
        const QJsonObject plain = SyncMerge::withoutClock(payload);
        const auto stored = getEntity(entityType, entityId);
        if (stored && stored->deleted == deleted && sameCanonicalJson(stored->payload, plain, SyncMerge::clockKey))
            return false;
        writeStamped(*rule, entityType, entityId, plain, stamp(), deleted, stored);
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
    writeRow(m_namespace, entityType, entityId, canonical, timestampText(stamp()), deleted, true, deviceId());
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

// --- other connections of the file ---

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

} // namespace corvane
