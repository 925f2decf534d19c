#pragma once

// What the files of LocalAppDatabase share (the database itself and its
// restores): the forms its rows are stored in and the gate of a file's
// writers. For those files only.

#include "core/database/local_app_database.h"

#include "core/routeros_time.h"

#include <QJsonDocument>
#include <QSet>

#include <atomic>
#include <mutex>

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

namespace database_rows {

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
