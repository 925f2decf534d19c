#pragma once

#include "core/timestamp.h"
#include "features/accounting/money.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace corvane {

// The stock of one profile left with a sales point when a cycle was closed.
struct SettlementProfileSnapshot
{
    QString profileName; // trimmed; may be empty
    qint64 remainingQuantity = 0;
    Money remainingValue;

    static SettlementProfileSnapshot checked(SettlementProfileSnapshot draft);
    QJsonObject toJson() const;
    static SettlementProfileSnapshot fromJson(const QJsonObject &json);
};

// The closing of a sales point's cycle: its figures and the sales it covers, frozen.
struct SalesPointSettlement
{
    QString id;
    QString salesPointId;
    Timestamp periodStart;
    Timestamp periodEnd;
    Money grossSales;
    Money commissionAmount;
    Money networkNetDue;
    Money receivedAmount;
    Money outstandingAmount;
    Money inventoryValueAtClose;
    QStringList saleIds;
    QList<SettlementProfileSnapshot> profileSnapshots;
    Timestamp createdAt;
    QString note;

    static SalesPointSettlement checked(SalesPointSettlement draft);
    QJsonObject toJson() const;
    static SalesPointSettlement fromJson(const QJsonObject &json);
    // The figures that identify the closing (not the note, the creation time or the snapshots).
    bool sameFigures(const SalesPointSettlement &other) const;
};

// The append-only undoing of a settlement; repeats its figures.
struct SalesPointSettlementReversal
{
    QString id; // the settlement's id
    QString settlementId;
    QString salesPointId;
    Timestamp periodStart;
    Timestamp periodEnd;
    Money grossSales;
    Money commissionAmount;
    Money networkNetDue;
    Money receivedAmount;
    Money outstandingAmount;
    Money inventoryValueAtClose;
    QStringList saleIds;
    QString reason;
    Timestamp reversedAt;
    Timestamp createdAt;

    static SalesPointSettlementReversal checked(SalesPointSettlementReversal draft);
    QJsonObject toJson() const;
    static SalesPointSettlementReversal fromJson(const QJsonObject &json);
    // Whether the reversal still describes the stored settlement.
    bool matches(const SalesPointSettlement &settlement) const;
};

} // namespace corvane
