#pragma once

#include "core/api/routeros_client.h"
#include "features/accounting/voucher_sale.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

namespace corvane {

class AccountingRepository;

// The outcome of one reconciliation run.
struct VoucherSalesReconciliationResult
{
    int createdSales = 0;  // sales newly recorded
    int existingSales = 0; // detections whose sale was already on record
    QStringList warnings;  // one per router list that could not be read
};

// One run over the available stock that one sales point holds on one router:
// reads the router's active sessions and, by generation, the v7 assignments or
// the v6 users, and records a sale for every card that shows use. A router
// read that fails becomes a warning and only means fewer sales.
class SalesPointAutoReconciliationService
{
public:
    SalesPointAutoReconciliationService(RouterOsClient *client, AccountingRepository *repository, QString routerId,
                                        QString salesPointId);
    QCoro::Task<VoucherSalesReconciliationResult> reconcile();

private:
    QPointer<RouterOsClient> m_client;
    AccountingRepository *m_repository;
    QString m_routerId;
    QString m_salesPointId;
};

// Puts the card of a reversed sale back into available stock, only after the
// router showed that the card is not in use and was not used at or after the
// reversal. Router read failures end it (nothing is written).
class VoucherSalesReconciliationService
{
public:
    VoucherSalesReconciliationService(RouterOsClient *client, AccountingRepository *repository, QString routerId);
    QCoro::Task<VoucherStockRearm> restoreReversedSaleInventory(VoucherSale sale);

    static inline const QString v7VerificationSource = QStringLiteral("routeros-v7-verified-unused");
    static inline const QString v6VerificationSource = QStringLiteral("routeros-v6-verified-unused");

private:
    QPointer<RouterOsClient> m_client;
    AccountingRepository *m_repository;
    QString m_routerId;
};

} // namespace corvane
