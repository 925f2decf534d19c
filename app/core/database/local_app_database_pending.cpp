// The count of the operator's changes that wait to be pushed, kept between
// calls and brought up to date from the file's log of written rows.
#include "core/database/local_app_database.h"

#include "core/database/local_app_database_rows.h"

#include <QJsonArray>
#include <QSqlQuery>

namespace corvane {

using namespace database_rows;

namespace {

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

} // namespace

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

} // namespace corvane
