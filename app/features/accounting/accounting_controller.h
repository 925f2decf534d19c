#pragma once

#include "core/errors.h"
#include "core/lifetime_scope.h"
#include "features/accounting/accounting_ledger_calculator.h"
#include "features/accounting/accounting_repository.h"
#include "features/accounting/sales_point_ledger_calculator.h"
#include "features/accounting/voucher_sales_reconciliation_service.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

class AppDataEvents;
class RouterOsClient;

// The state of the whole accounting feature for the screens: the ten lists of
// the active workspace's books as the repository loaded them, synchronous
// answers about them, and every change the operator makes, one at a time
// (busy flag). Reloads on every data-changed event of the hub.
//
// A mutation throws its failure: the repository's (a refusal carries its code,
// "sale-in-active-settlement", "voucher-in-use:<evidence>", ...) or the
// controller's own check. A request while busy is refused at once (not
// queued) with a state error of the code "books-busy" and no text. When the
// write succeeded but re-reading the lists after it failed, the mutation still
// gives its result (so nobody writes it twice) and `loadError()` tells that
// the lists could not be refreshed.
class AccountingController : public QObject
{
    Q_OBJECT
public:
    AccountingController(QPointer<AppDataEvents> events, std::shared_ptr<AccountingRepository> repository,
                         QObject *parent = nullptr);
    ~AccountingController() override;

    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    // A sales point's stock is being checked against the router (opening a
    // point). Apart from `busy`: the screens' write buttons stay usable, and
    // a write started meanwhile waits for the check to end before it runs.
    bool reconciling() const { return m_reconciling; }
    // Why the books could not be read (a reload, or the re-read after a
    // write); none when they were. An action's failure is the action's to
    // tell: it is thrown, and the books shown stay as they were.
    const std::optional<QString> &loadError() const { return m_loadError; }

    const QList<SalesPoint> &salesPoints() const { return m_salesPoints; }
    // The loaded sales point with that id, or none; valid until the books change.
    const SalesPoint *salesPoint(const QString &id) const;
    const QList<VoucherStockItem> &voucherStock() const { return m_voucherStock; }
    const QList<VoucherStockRearm> &voucherStockRearms() const { return m_voucherStockRearms; }
    const QList<VoucherSale> &voucherSales() const { return m_voucherSales; }
    const QList<VoucherSaleReversal> &voucherSaleReversals() const { return m_voucherSaleReversals; }
    const QList<SalesPointSettlement> &settlements() const { return m_settlements; }
    const QList<SalesPointSettlementReversal> &settlementReversals() const { return m_settlementReversals; }
    const QList<SalesPointPayment> &payments() const { return m_payments; }
    const QList<SalesPointPaymentReversal> &paymentReversals() const { return m_paymentReversals; }
    const QList<NetworkExpense> &networkExpenses() const { return m_networkExpenses; }
    AccountingRepository &repository() const { return *m_repository; }

    // --- queries ---
    QList<AccountingPointSummary> pointSummaries() const;
    // Fail with the state error "نقطة البيع غير موجودة." for an id that is not loaded.
    AccountingPointSummary summaryForPoint(const QString &salesPointId) const;
    SalesPointAccountSummary accountSummaryForPoint(const QString &salesPointId) const;
    QList<AccountingCurrencySummary> networkCurrencySummaries() const;
    QList<VoucherStockItem> availableVoucherStock() const;
    QList<VoucherSale> activeVoucherSales() const;
    QList<SalesPoint> activeSalesPoints() const;
    QList<SalesPointSettlement> settlementsForPoint(const QString &salesPointId) const;
    QList<SalesPointSettlement> activeSettlementsForPoint(const QString &salesPointId) const;
    // Sales listed by more than one active settlement of the point (closings
    // of two devices that overlapped before they synced); empty normally.
    QStringList overlappingSettledSaleIds(const QString &salesPointId) const;
    QList<SalesPointPayment> paymentsForPoint(const QString &salesPointId) const;
    SalesPointSettlementBalance settlementBalance(const SalesPointSettlement &settlement) const;
    std::optional<VoucherSaleReversal> reversalForVoucherSale(const QString &saleId) const;
    bool isVoucherSaleReversed(const QString &saleId) const { return reversalForVoucherSale(saleId).has_value(); }
    std::optional<VoucherStockRearm> rearmForVoucherSale(const QString &saleId) const;
    std::optional<SalesPointSettlementReversal> reversalForSalesPointSettlement(const QString &settlementId) const;
    bool isSalesPointSettlementReversed(const QString &settlementId) const
    {
        return reversalForSalesPointSettlement(settlementId).has_value();
    }
    // The reversal that undoes the loaded payment the way the ledger counts it
    // (same payment, point, settlement and amount).
    std::optional<SalesPointPaymentReversal> reversalForSalesPointPayment(const QString &paymentId) const;
    bool isSalesPointPaymentReversed(const QString &paymentId) const
    {
        return reversalForSalesPointPayment(paymentId).has_value();
    }

    // --- life ---
    QCoro::Task<void> reload();
    void dispose();

    // --- mutations (each throws its failure) ---
    QCoro::Task<SalesPoint> createSalesPoint(SalesPointDraft draft);
    QCoro::Task<void> saveSalesPoint(SalesPoint point);
    QCoro::Task<void> deleteSalesPoint(QString salesPointId);
    // Hands cards to a sales point as stock (the voucher batch sheet and the
    // users tab register created or picked cards through it).
    QCoro::Task<VoucherBatchRecord> registerVoucherBatch(VoucherBatchRegistration registration);
    QCoro::Task<SalesPointSettlement> closeSettlement(QString salesPointId, QString note);
    QCoro::Task<SalesPointPayment> recordSalesPointPayment(Money amount, SalesPointPaymentMethod method, QString note,
                                                           SalesPointSettlement settlement);
    // A sale, settlement or payment already reversed gives its reversal again.
    QCoro::Task<VoucherSaleReversal> reverseVoucherSale(QString reason, VoucherSale sale);
    QCoro::Task<SalesPointSettlementReversal> reverseSalesPointSettlement(QString reason,
                                                                          SalesPointSettlement settlement);
    QCoro::Task<SalesPointPaymentReversal> reverseSalesPointPayment(SalesPointPayment payment, QString reason);
    QCoro::Task<NetworkExpense> createNetworkExpense(NetworkExpenseDraft draft);
    // The router check over `client` (held while it runs), then the card back into stock.
    QCoro::Task<VoucherStockRearm> restoreReversedVoucherInventory(std::shared_ptr<RouterOsClient> client,
                                                                   VoucherSale sale);
    // Books the sales that the router shows for one point's available stock
    // on that router, under its own flag: no other write of the books (a
    // cycle closing, a reversal, a second check) runs between reading the
    // stock and booking it, yet nothing else is disabled while the router is
    // read. None while busy, while another check runs, or on failure; a
    // failure goes to the diagnostics log, never to the operator.
    QCoro::Task<std::optional<VoucherSalesReconciliationResult>>
    reconcileSalesPoint(std::shared_ptr<RouterOsClient> client, QString routerId, QString salesPointId);

    // One line of a failure's text ("Bad state: " before a state error's message);
    // "حدث خطأ غير محدد في المحاسبة." when it is empty.
    static QString cleanError(std::exception_ptr failure);

Q_SIGNALS:
    void changed();
    // A stock check ended (waiting writes go on).
    void reconciliationEnded();

private:
    // Runs `operation` under the busy flag (after a stock check in progress),
    // then re-reads the lists; throws the operation's failure.
    template<typename T, typename Operation>
    QCoro::Task<T> mutate(Operation operation);
    // Throws the state error "books-busy" while a write runs.
    void refuseWhileBusy() const;
    void notify();
    QCoro::Task<void> refreshWithoutLoading();

    QPointer<AppDataEvents> m_events;
    std::shared_ptr<AccountingRepository> m_repository;
    QMetaObject::Connection m_subscription;
    bool m_loading = true;
    bool m_busy = false;
    bool m_reconciling = false;
    std::optional<QString> m_loadError;
    QList<SalesPoint> m_salesPoints;
    QList<VoucherStockItem> m_voucherStock;
    QList<VoucherStockRearm> m_voucherStockRearms;
    QList<VoucherSale> m_voucherSales;
    QList<VoucherSaleReversal> m_voucherSaleReversals;
    QList<SalesPointSettlement> m_settlements;
    QList<SalesPointSettlementReversal> m_settlementReversals;
    QList<SalesPointPayment> m_payments;
    QList<SalesPointPaymentReversal> m_paymentReversals;
    QList<NetworkExpense> m_networkExpenses;
    // Last: ends the loads and writes under way first when the books go.
    LifetimeScope m_scope;
};

} // namespace corvane
