#pragma once

#include "features/accounting/accounting_ledger_calculator.h"
#include "features/accounting/network_expense.h"
#include "features/accounting/sales_point.h"
#include "features/accounting/sales_point_payment.h"
#include "features/accounting/sales_point_settlement.h"
#include "features/accounting/voucher_sale.h"
#include "features/accounting/voucher_stock_item.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AppDataEvents;
class Clock;
class LocalAppDatabase;

// The entity types of the books, one per record.
namespace accounting_entity {
inline const QString salesPoint = QStringLiteral("sales_point");
inline const QString voucherBatch = QStringLiteral("voucher_batch");
inline const QString voucherStockItem = QStringLiteral("voucher_stock_item");
inline const QString voucherStockRearm = QStringLiteral("voucher_stock_rearm");
inline const QString voucherSale = QStringLiteral("voucher_sale");
inline const QString voucherSaleReversal = QStringLiteral("voucher_sale_reversal");
inline const QString settlement = QStringLiteral("sales_point_settlement");
inline const QString settlementReversal = QStringLiteral("sales_point_settlement_reversal");
inline const QString payment = QStringLiteral("sales_point_payment");
inline const QString paymentReversal = QStringLiteral("sales_point_payment_reversal");
inline const QString networkExpense = QStringLiteral("network_expense");
} // namespace accounting_entity

// What is asked to hand a set of cards to a sales point as its stock.
struct VoucherBatchRegistration
{
    QString batchTag; // marks the batch on the router, or a tag made for cards picked by hand
    QString comment;
    int commissionBasisPoints = 0;
    QString profileName;
    QString routerId;
    QString routerLabel;
    QString salesPointId;
    Money unitPrice;       // in the point's currency and scale
    QStringList usernames; // trimmed, empty ones and repeats dropped
};

struct SalesPointDraft
{
    QString currencyCode;
    int decimalDigits = 3;
    int defaultCommissionBasisPoints = 0;
    QString location;
    QString name;
    QString notes;
    QString phone;
};

struct NetworkExpenseDraft
{
    Money amount;
    NetworkExpenseCategory category = NetworkExpenseCategory::other;
    std::optional<ExactDecimal> exchangeRateToYer;
    Timestamp expenseDate;
    QString note;
    QString payee;
    QString reason;
    NetworkExpenseRecurrence recurrence = NetworkExpenseRecurrence::none;
    QString title;
};

// The one writer and main reader of the books. Every record is one sync entity
// of the local database (active workspace); every write adds an audit event
// and ends with one local change notice (the sale recorder leaves that to its
// caller). Keeps no state of its own: everything is read at the time of the
// call. Every operation first waits for the database to be open.
class AccountingRepository
{
public:
    using DatabaseOpener = std::function<QCoro::Task<std::shared_ptr<LocalAppDatabase>>()>;

    AccountingRepository(DatabaseOpener database, QPointer<AppDataEvents> events, std::shared_ptr<const Clock> clock);
    ~AccountingRepository();

    // --- loaders (rows with the deleted flag and unreadable payloads are left out) ---
    QCoro::Task<QList<SalesPoint>> loadSalesPoints();
    QCoro::Task<QList<VoucherStockItem>> loadVoucherStock(std::optional<QString> routerId = std::nullopt,
                                                          std::optional<QString> salesPointId = std::nullopt);
    QCoro::Task<QList<VoucherStockRearm>> loadVoucherStockRearms();
    QCoro::Task<QList<VoucherSale>> loadVoucherSales();
    QCoro::Task<QList<VoucherSaleReversal>> loadVoucherSaleReversals();
    QCoro::Task<QList<SalesPointSettlement>> loadSettlements(std::optional<QString> salesPointId = std::nullopt);
    QCoro::Task<QList<SalesPointSettlementReversal>>
    loadSalesPointSettlementReversals(std::optional<QString> salesPointId = std::nullopt);
    QCoro::Task<QList<SalesPointPayment>> loadSalesPointPayments(std::optional<QString> salesPointId = std::nullopt,
                                                                 std::optional<QString> settlementId = std::nullopt);
    QCoro::Task<QList<SalesPointPaymentReversal>>
    loadSalesPointPaymentReversals(std::optional<QString> salesPointId = std::nullopt,
                                   std::optional<QString> settlementId = std::nullopt);
    QCoro::Task<QList<NetworkExpense>> loadNetworkExpenses();

    // --- sales points ---
    QCoro::Task<std::optional<SalesPoint>> getSalesPoint(QString id);
    QCoro::Task<SalesPoint> createSalesPoint(SalesPointDraft draft);
    QCoro::Task<void> saveSalesPoint(SalesPoint point, QString auditAction = QStringLiteral("sales_point_updated"));
    QCoro::Task<void> deleteSalesPoint(QString id);

    // --- voucher stock and sales ---
    // Hands the named cards to the sales point as available stock. A card that
    // is live stock already (of any point) stays with its owner; it counts in
    // the batch's quantity but is not written again.
    QCoro::Task<VoucherBatchRecord> registerVoucherBatch(VoucherBatchRegistration registration);
    // Books the sale of a stock card once the router showed its use; raises no
    // change notice (the caller raises one per run).
    QCoro::Task<VoucherSaleRecordResult> recordVoucherSale(QString detectionSource, VoucherStockItem item,
                                                           Timestamp soldAt);
    // Records several detections one after the other in one database
    // transaction (a reconciliation run). A failure ends the run with that
    // failure; the sales recorded before it stay recorded.
    struct SaleDetection
    {
        QString detectionSource;
        VoucherStockItem item;
        Timestamp soldAt;
    };
    QCoro::Task<QList<VoucherSaleRecordResult>> recordVoucherSales(QList<SaleDetection> detections);
    QCoro::Task<VoucherSaleReversal> reverseVoucherSale(QString reason, VoucherSale sale);
    QCoro::Task<VoucherStockRearm> rearmVoucherInventory(VoucherSaleReversal reversal, VoucherSale sale,
                                                         Timestamp routerVerifiedAt, QString verificationSource);
    static QString voucherSaleEntityIdForStock(const VoucherStockItem &item);
    QCoro::Task<std::optional<VoucherStockItem>> getVoucherStockItem(QString id);
    QCoro::Task<std::optional<VoucherSaleReversal>> getVoucherSaleReversal(QString saleId);

    // --- settlements, payments, expenses ---
    // Closes the point's open cycle. Refuses when a sale of the summary is
    // already listed by an active settlement (a stale summary, or a cycle that
    // another device closed meanwhile).
    QCoro::Task<SalesPointSettlement> createSettlement(QString note, SalesPoint point, AccountingPointSummary summary);
    QCoro::Task<SalesPointPayment> recordSalesPointPayment(Money amount, SalesPointPaymentMethod method, QString note,
                                                           SalesPointSettlement settlement);
    QCoro::Task<SalesPointSettlementReversal> reverseSalesPointSettlement(QString reason,
                                                                          SalesPointSettlement settlement);
    QCoro::Task<SalesPointPaymentReversal> reverseSalesPointPayment(SalesPointPayment payment, QString reason);
    QCoro::Task<NetworkExpense> createNetworkExpense(NetworkExpenseDraft draft);

    void notifyLocalChanged();
    // The program's time (UTC), that the books stamp and judge by.
    Timestamp now() const;

    // URI component encoding of the trimmed text (the parts of the made ids).
    static QString encodeIdPart(const QString &text);

private:
    QCoro::Task<std::shared_ptr<LocalAppDatabase>> database();
    // Reads the stored record of a stock card (none when absent, deleted or unreadable).
    using StoredStockReader = std::function<std::optional<VoucherStockItem>(const QString &id)>;
    VoucherSaleRecordResult recordVoucherSaleNow(LocalAppDatabase &db, const QString &detectionSource,
                                                 const VoucherStockItem &item, Timestamp soldAt,
                                                 const StoredStockReader &readStored);
    QList<VoucherStockItem> stockRecords(LocalAppDatabase &db);
    static bool hasSalesPointAccountingHistory(LocalAppDatabase &database, const QString &salesPointId);

    // Each type's records as last read, reused while its rows are unchanged.
    struct RecordCaches;
    template<typename T, typename Less>
    QList<T> liveRecords(LocalAppDatabase &db, const QString &type, Less less);

    DatabaseOpener m_database;
    std::unique_ptr<RecordCaches> m_caches;
    QPointer<AppDataEvents> m_events;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace corvane
