#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace corvane {

// The printable data of one card (one Corvane user).
struct VoucherCredential
{
    QString username;
    QString password;
    std::optional<QString> profile;
    std::optional<QString> validity;
    std::optional<QString> price;
    std::optional<QString> dataLimit;
    std::optional<QString> speed;
    std::optional<QString> comment;
    std::optional<QString> id;
    std::optional<QString> customerName;
    std::optional<QString> whatsapp;

    // A card from a RouterOS user row; the given texts win over the row's.
    static VoucherCredential fromUser(const QVariantMap &user, std::optional<QString> profile = std::nullopt,
                                      std::optional<QString> price = std::nullopt,
                                      std::optional<QString> validity = std::nullopt,
                                      std::optional<QString> dataLimit = std::nullopt,
                                      std::optional<QString> speed = std::nullopt);
    // rx "/" tx, the one that is set, or none.
    static std::optional<QString> joinSpeed(const std::optional<QString> &rx, const std::optional<QString> &tx);

    bool operator==(const VoucherCredential &) const = default;
};

// A batch the application created on the router.
struct VoucherCreatedBatch
{
    QString id;
    QString batchTag;
    QDateTime createdAt;
    QList<VoucherCredential> vouchers;
    std::optional<QString> comment;

    QJsonObject toJson() const;
    // Fails with an ArgumentError when `vouchers` is not an array. A batch
    // stored without its time takes `readAt` (the program's time of reading).
    static VoucherCreatedBatch fromJson(const QJsonObject &json, const QDateTime &readAt);
};

// One PDF output (printed, shared or saved).
struct VoucherPrintLogEntry
{
    QString id;
    QDateTime createdAt;
    QString templateId;
    QString templateName;
    QStringList usernames;
    std::optional<QString> batchTag;
    QString action = QStringLiteral("print");
    std::optional<QString> filePath;
    std::optional<QString> fileName;
    std::optional<qint64> fileSizeBytes;
    QStringList profiles;

    bool hasSavedFile() const { return filePath && !filePath->isEmpty(); }

    QJsonObject toJson() const;
    // An entry stored without its time (or id) takes `readAt` (the program's
    // time of reading) for it.
    static VoucherPrintLogEntry fromJson(const QJsonObject &json, const QDateTime &readAt);
};

// Local date and time as ISO-8601 text with milliseconds and no zone.
QString voucherLocalTimeText(const QDateTime &time);

} // namespace corvane
