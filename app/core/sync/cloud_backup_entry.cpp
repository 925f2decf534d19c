/*
 * Builds a CloudBackupEntry from a JSON row without ever refusing it: a field that is absent gets
 * a default.
 */
#include "core/sync/cloud_backup_entry.h"

#include "core/json_text.h"

namespace corvane {

CloudBackupEntry CloudBackupEntry::fromJson(const QJsonObject &row, Timestamp now)
{
    const auto value = [&row](const char *key) { return row.value(QLatin1String(key)); };
    CloudBackupEntry entry;
    entry.id = jsonText(value("id"));
    entry.storagePath = jsonText(value("storage_path"));
    entry.checksum = jsonText(value("checksum"));
    const QJsonValue fileName = value("file_name");
    entry.fileName =
        fileName.isNull() || fileName.isUndefined() ? QStringLiteral("backup.cvbackup") : jsonText(fileName);
    // A size that is no integer becomes 0, so 0 can also mean that the size is unknown.
    entry.sizeBytes = jsonInteger(value("size_bytes")).value_or(0);
    const auto created = Timestamp::parse(jsonText(value("created_at")));
    entry.createdAt = (created ? *created : now).toLocal();
    // Null and a missing key leave the label unset, which keeps "no label" apart from an empty
    // one.
    const QJsonValue label = value("label");
    if (!label.isNull() && !label.isUndefined())
        entry.label = jsonText(label);
    return entry;
}

} // namespace corvane
