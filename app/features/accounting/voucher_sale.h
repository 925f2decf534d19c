#pragma once

#include "core/timestamp.h"
#include "features/accounting/money.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace corvane {

// One detected sale of a stock card; never edited or deleted.
struct VoucherSale
{
    QString id;
    QString voucherId; // the stock item's id
    QString routerId;
    QString username;
    QString salesPointId;
    QString profileName;
    Money grossAmount;
    int commissionBasisPoints = 0;
    Money commissionAmount;
    Money networkNetAmount;
    Timestamp soldAt;     // the time of use the router showed
    Timestamp detectedAt; // when the sale was recorded
    QString detectionSource;

    static VoucherSale checked(VoucherSale draft);
    QJsonObject toJson() const;
    static VoucherSale fromJson(const QJsonObject &json);
    // Every field equal (texts exactly, amounts, instants).
    bool sameAs(const VoucherSale &other) const;
};

// Some sales of a loaded list in an order of their own, without copying a
// record: the list is shared, the choice is a list of positions in it.
class VoucherSaleSelection
{
public:
    VoucherSaleSelection() = default;
    VoucherSaleSelection(QList<VoucherSale> all, QList<qsizetype> positions)
        : m_all(std::move(all))
        , m_positions(std::move(positions))
    {}
    // Every sale of `sales`, in their order.
    static VoucherSaleSelection of(QList<VoucherSale> sales);

    qsizetype size() const { return m_positions.size(); }
    bool isEmpty() const { return m_positions.isEmpty(); }
    const VoucherSale &operator[](qsizetype i) const { return m_all[m_positions[i]]; }
    QList<VoucherSale> toList() const;

private:
    QList<VoucherSale> m_all;
    QList<qsizetype> m_positions;
};

// The append-only undoing of one sale; it repeats the sale's figures.
struct VoucherSaleReversal
{
    QString id; // the sale's id
    QString saleId;
    QString voucherId;
    QString routerId;
    QString username;
    QString salesPointId;
    QString profileName;
    Money grossAmount;
    int commissionBasisPoints = 0;
    Money commissionAmount;
    Money networkNetAmount;
    Timestamp soldAt;
    Timestamp detectedAt;
    QString detectionSource;
    QString reason;
    Timestamp reversedAt;
    Timestamp createdAt;

    static VoucherSaleReversal checked(VoucherSaleReversal draft);
    // The checked reversal of `sale` (its id is the sale's).
    static VoucherSaleReversal of(const VoucherSale &sale, QString reason, Timestamp reversedAt, Timestamp createdAt);
    // The sale as the reversal repeats it.
    VoucherSale sale() const;
    // The sale's fields as the sale writes them, with the reversal's own.
    QJsonObject toJson() const;
    static VoucherSaleReversal fromJson(const QJsonObject &json);
    // Whether the reversal still describes the stored sale (reason and times of
    // the reversal itself are not compared).
    bool matches(const VoucherSale &sale) const;
};

// A reversed sale's card back in stock after the router showed no use of it.
struct VoucherStockRearm
{
    QString id; // the sale's id
    QString saleId;
    QString saleReversalId;
    QString voucherId;
    QString routerId;
    QString username;
    QString salesPointId;
    QString profileName;
    QString previousLifecycleId;
    QString newLifecycleId;
    QString reversalReason;
    Timestamp rearmedAt;
    Timestamp routerVerifiedAt;
    QString verificationSource;
    Timestamp createdAt;

    static VoucherStockRearm checked(VoucherStockRearm draft);
    QJsonObject toJson() const;
    static VoucherStockRearm fromJson(const QJsonObject &json);
    bool matches(const VoucherSaleReversal &reversal, const VoucherSale &sale) const;
    // How the router showed the card unused, in words for screens and prints.
    QString verificationText() const;
};

// The answer of recording a sale: whether a new sale was written.
struct VoucherSaleRecordResult
{
    bool created = false;
};

} // namespace corvane
