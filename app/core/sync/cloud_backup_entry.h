#pragma once

#include "core/timestamp.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace corvane {

// A row of the cloud table `backup_snapshots`.
struct CloudBackupEntry
{
    QString id{};
    QString fileName{};
    QString storagePath{}; // the object's path in the backup bucket
    qint64 sizeBytes = 0;
    Timestamp createdAt{}; // local time
    QString checksum{};    // lower-case SHA-256 hex of the archive, or empty
    std::optional<QString> label{};

    static inline const QString automaticLabel = QStringLiteral("automatic");
    bool isAutomatic() const { return label == automaticLabel; }

    // Lenient: a missing file name is "backup.cvbackup", a missing or bad
    // creation time is `now`.
    static CloudBackupEntry fromJson(const QJsonObject &row, Timestamp now);

    bool operator==(const CloudBackupEntry &other) const = default;
};

} // namespace corvane
