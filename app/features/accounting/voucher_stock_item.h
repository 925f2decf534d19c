#pragma once

#include "core/timestamp.h"
#include "features/accounting/money.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace corvane {

// Stored by name, in this order. The books set only available and sold; the
// others are kept as they were read.
enum class VoucherStockState { available, sold, missing, returned, transferred };
QString voucherStockStateName(VoucherStockState state);

// One handing-out of cards to a sales point; written, never read back.
struct VoucherBatchRecord
{
    QString id;
    QString batchTag;
    QString routerId;
    QString routerLabel;
    QString salesPointId;
    QString profileName;
    qint64 quantity = 0;
    Money unitPrice;
    int commissionBasisPoints = 0;
    Timestamp createdAt;
    QString comment;

    static VoucherBatchRecord checked(VoucherBatchRecord draft);
    QJsonObject toJson() const;
};

// One card held as stock by a sales point, known by its router and user name.
struct VoucherStockItem
{
    QString id;
    QString routerId;
    QString username;
    QString batchId;
    QString batchTag;
    QString salesPointId;
    QString profileName;
    Money unitPrice;
    int commissionBasisPoints = 0;
    Timestamp allocatedAt;
    VoucherStockState state = VoucherStockState::available;
    // When the card's current sale took place.
    std::optional<Timestamp> firstUsedAt;
    // The card's current stay in stock; empty for the first.
    QString saleLifecycleId;
    // When the card last returned to stock.
    std::optional<Timestamp> rearmedAt;

    static VoucherStockItem checked(VoucherStockItem draft);

    struct Changes
    {
        std::optional<Timestamp> firstUsedAt;
        bool clearFirstUsedAt = false; // wins over firstUsedAt
        std::optional<QString> saleLifecycleId;
        std::optional<Timestamp> rearmedAt;
    };
    VoucherStockItem copyWith(VoucherStockState newState) const;
    VoucherStockItem copyWith(VoucherStockState newState, const Changes &changes) const;

    QJsonObject toJson() const;
    static VoucherStockItem fromJson(const QJsonObject &json);
};

} // namespace corvane
