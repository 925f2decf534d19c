#pragma once

// What the files of LocalAppDatabase share (the database itself, its layout,
// meta, audit log, pending count and restores): the forms its rows are stored
// in, the gate of a file's writers and what the pending count keeps. For those
// files only.

#include "core/database/local_app_database.h"

#include "core/routeros_time.h"

#include <QJsonDocument>
#include <QSet>
#include <QUuid>

#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

namespace corvane {

struct LocalAppDatabase::WriteGate
{
    // Held by a restore for each piece it writes, and by every other writer
    // of the file while a restore writes pieces.
    std::mutex mutex;
    std::atomic<int> restores{0}; // restores writing (or undoing) pieces now
    std::atomic<int> waiting{0};  // writers waiting for a piece to end
    // Restores of this process not finished yet: an opening leaves them be.
    std::mutex runningMutex;
    QSet<QString> running;
    // How far this device's clock is behind the cloud's (negative: ahead),
    // for every connection of the file; read from the file at its first opening.
    std::atomic<qint64> clockCorrectionMs{0};
    std::once_flag clockCorrectionRead;
};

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

namespace database_rows {

inline QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

inline const QString routerProfileType = QStringLiteral("router_profile");

inline QString timestampText(Timestamp time)
{
    return time.toUtc().toIso8601();
}

inline Timestamp parseStoredTime(const QString &text)
{
    // Stored times are ISO-8601 written by this class; the hand-written reader
    // keeps whole-table reads fast.
    const auto parsed = parseIsoTime(text, UnzonedTime::local);
    return parsed ? parsed->toUtc() : Timestamp();
}

inline QJsonObject parseObject(const QString &text)
{
    if (text.isEmpty())
        return {};
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A payload read as its UTF-8 bytes (`CAST(payload AS BLOB)`): no copy as
// UTF-16 on the way.
inline QJsonObject parseObject(const QByteArray &utf8)
{
    if (utf8.isEmpty())
        return {};
    return QJsonDocument::fromJson(utf8).object();
}

// An entity's key within an import: type, unit separator, id.
inline QString importKey(const QString &entityType, const QString &entityId)
{
    return entityType + QChar(0x1F) + entityId;
}

inline const char *const createSyncEntities = R"(
CREATE TABLE IF NOT EXISTS sync_entities (
  namespace TEXT NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  payload TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  dirty INTEGER NOT NULL DEFAULT 1,
  device_id TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (namespace, entity_type, entity_id)
))";

} // namespace database_rows

} // namespace corvane
