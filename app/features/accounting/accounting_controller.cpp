#include "features/accounting/accounting_controller.h"

#include "core/data/app_data_events.h"
#include "core/detached_task.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/signal_wait.h"
#include "features/accounting/voucher_sales_reconciliation_service.h"

namespace corvane {

namespace {

const QString kUnknownPoint = QStringLiteral("نقطة البيع غير موجودة.");

template<typename T, typename Pred>
QList<T> filtered(const QList<T> &list, Pred pred)
{
    QList<T> out;
    for (const T &item : list) {
        if (pred(item))
            out.append(item);
    }
    return out;
}

} // namespace

AccountingController::AccountingController(QPointer<AppDataEvents> events,
                                           std::shared_ptr<AccountingRepository> repository, QObject *parent)
    : QObject(parent)
    , m_events(std::move(events))
    , m_repository(std::move(repository))
{
    if (m_events) {
        m_subscription =
            connect(m_events.data(), &AppDataEvents::changes, this, [this](qint64) { runDetached(reload()); });
    }
    // The first load starts on the next turn of the event loop, so that the
    // new controller is seen loading with empty lists.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_disposed)
                runDetached(reload());
        },
        Qt::QueuedConnection);
}

AccountingController::~AccountingController()
{
    dispose();
}

void AccountingController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    disconnect(m_subscription);
}

void AccountingController::notify()
{
    if (!m_disposed)
        Q_EMIT changed();
}

namespace {

QString failureCode(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CorvaneError &error) {
        return error.code();
    } catch (...) {
        return {};
    }
}

} // namespace

QString AccountingController::cleanError(std::exception_ptr failure)
{
    return failureLine(failure, QStringLiteral("حدث خطأ غير محدد في المحاسبة."), FailureLineForm::printed);
}

QCoro::Task<void> AccountingController::reload()
{
    QPointer<AccountingController> self(this);
    m_loading = true;
    m_error.reset();
    m_errorCode.clear();
    m_errorKind = FailureKind::unknown;
    notify();
    try {
        co_await refreshWithoutLoading();
    } catch (...) {
        if (!self)
            co_return;
        m_error = cleanError(std::current_exception());
        m_errorOfData = true;
    }
    if (!self)
        co_return;
    m_loading = false;
    notify();
}

QCoro::Task<void> AccountingController::refreshWithoutLoading()
{
    QPointer<AccountingController> self(this);
    std::shared_ptr<AccountingRepository> repository = m_repository;
    auto salesPoints = co_await repository->loadSalesPoints();
    if (!self)
        co_return;
    m_salesPoints = std::move(salesPoints);
    auto stock = co_await repository->loadVoucherStock();
    if (!self)
        co_return;
    m_voucherStock = std::move(stock);
    auto rearms = co_await repository->loadVoucherStockRearms();
    if (!self)
        co_return;
    m_voucherStockRearms = std::move(rearms);
    auto sales = co_await repository->loadVoucherSales();
    if (!self)
        co_return;
    m_voucherSales = std::move(sales);
    auto saleReversals = co_await repository->loadVoucherSaleReversals();
    if (!self)
        co_return;
    m_voucherSaleReversals = std::move(saleReversals);
    auto settlements = co_await repository->loadSettlements();
    if (!self)
        co_return;
    m_settlements = std::move(settlements);
    auto settlementReversals = co_await repository->loadSalesPointSettlementReversals();
    if (!self)
        co_return;
    m_settlementReversals = std::move(settlementReversals);
    auto payments = co_await repository->loadSalesPointPayments();
    if (!self)
        co_return;
    m_payments = std::move(payments);
    auto paymentReversals = co_await repository->loadSalesPointPaymentReversals();
    if (!self)
        co_return;
    m_paymentReversals = std::move(paymentReversals);
    auto expenses = co_await repository->loadNetworkExpenses();
    if (!self)
        co_return;
    m_networkExpenses = std::move(expenses);
}

void AccountingController::setRefusal(const QString &text)
{
    m_error = text;
    m_errorOfData = false;
    m_errorCode.clear();
    m_errorKind = FailureKind::unknown;
    notify();
}

template<typename T, typename Operation>
QCoro::Task<std::optional<T>> AccountingController::mutate(Operation operation)
{
    QPointer<AccountingController> self(this);
    m_busy = true;
    m_error.reset();
    m_errorCode.clear();
    m_errorKind = FailureKind::unknown;
    notify();
    std::optional<T> result;
    try {
        // A stock check in progress books sales from what it read: the write
        // runs after it, never between its read and its booking.
        while (m_reconciling) {
            co_await nextEmission(this, &AccountingController::reconciliationEnded);
            if (!self)
                co_return std::nullopt;
        }
        result.emplace(co_await operation());
    } catch (...) {
        if (!self)
            co_return std::nullopt;
        m_error = cleanError(std::current_exception());
        m_errorOfData = false;
        m_errorCode = failureCode(std::current_exception());
        m_errorKind = failureOf(std::current_exception()).kind;
        m_busy = false;
        notify();
        co_return std::nullopt;
    }
    if (!self)
        co_return result;
    try {
        co_await refreshWithoutLoading();
    } catch (...) {
        if (!self)
            co_return result;
        // The write stands; only the lists are behind.
        m_error =
            QStringLiteral("تم حفظ العملية، لكن تعذر تحديث بيانات المحاسبة: ") + cleanError(std::current_exception());
        m_errorOfData = true;
    }
    if (!self)
        co_return result;
    m_busy = false;
    notify();
    co_return result;
}

const SalesPoint *AccountingController::salesPoint(const QString &id) const
{
    for (const SalesPoint &p : m_salesPoints) {
        if (p.id == id)
            return &p;
    }
    return nullptr;
}

// --- queries ---

QList<AccountingPointSummary> AccountingController::pointSummaries() const
{
    QList<AccountingPointSummary> out;
    out.reserve(m_salesPoints.size());
    for (const SalesPoint &p : m_salesPoints)
        out.append(AccountingLedgerCalculator::pointSummary(p, m_voucherSaleReversals, m_voucherSales,
                                                            m_settlementReversals, m_settlements, m_voucherStock));
    return out;
}

AccountingPointSummary AccountingController::summaryForPoint(const QString &salesPointId) const
{
    const SalesPoint *point = salesPoint(salesPointId);
    if (!point)
        throw StateError(kUnknownPoint);
    return AccountingLedgerCalculator::pointSummary(*point, m_voucherSaleReversals, m_voucherSales,
                                                    m_settlementReversals, m_settlements, m_voucherStock);
}

SalesPointAccountSummary AccountingController::accountSummaryForPoint(const QString &salesPointId) const
{
    const SalesPoint *point = salesPoint(salesPointId);
    if (!point)
        throw StateError(kUnknownPoint);
    return SalesPointLedgerCalculator::pointSummary(*point, m_payments, m_paymentReversals, m_settlementReversals,
                                                    m_settlements);
}

QList<AccountingCurrencySummary> AccountingController::networkCurrencySummaries() const
{
    return AccountingLedgerCalculator::networkByCurrency(pointSummaries());
}

QList<VoucherStockItem> AccountingController::availableVoucherStock() const
{
    return filtered(m_voucherStock, [](const VoucherStockItem &i) { return i.state == VoucherStockState::available; });
}

QList<VoucherSale> AccountingController::activeVoucherSales() const
{
    return filtered(m_voucherSales, [this](const VoucherSale &s) { return !isVoucherSaleReversed(s.id); });
}

QList<SalesPoint> AccountingController::activeSalesPoints() const
{
    return filtered(m_salesPoints, [](const SalesPoint &p) { return p.enabled; });
}

QList<SalesPointSettlement> AccountingController::settlementsForPoint(const QString &salesPointId) const
{
    return filtered(m_settlements, [&](const SalesPointSettlement &s) { return s.salesPointId == salesPointId; });
}

QList<SalesPointSettlement> AccountingController::activeSettlementsForPoint(const QString &salesPointId) const
{
    return filtered(m_settlements, [&](const SalesPointSettlement &s) {
        return s.salesPointId == salesPointId && !isSalesPointSettlementReversed(s.id);
    });
}

QStringList AccountingController::overlappingSettledSaleIds(const QString &salesPointId) const
{
    return SalesPointLedgerCalculator::overlappingSaleIds(activeSettlementsForPoint(salesPointId));
}

QList<SalesPointPayment> AccountingController::paymentsForPoint(const QString &salesPointId) const
{
    return filtered(m_payments, [&](const SalesPointPayment &p) { return p.salesPointId == salesPointId; });
}

SalesPointSettlementBalance AccountingController::settlementBalance(const SalesPointSettlement &settlement) const
{
    return SalesPointLedgerCalculator::settlementBalance(m_payments, settlement, m_paymentReversals);
}

std::optional<VoucherSaleReversal> AccountingController::reversalForVoucherSale(const QString &saleId) const
{
    const auto sale = std::find_if(m_voucherSales.begin(), m_voucherSales.end(),
                                   [&](const VoucherSale &s) { return s.id == saleId; });
    if (sale == m_voucherSales.end())
        return std::nullopt;
    for (const VoucherSaleReversal &r : m_voucherSaleReversals) {
        if (r.saleId == saleId && r.matches(*sale))
            return r;
    }
    return std::nullopt;
}

std::optional<VoucherStockRearm> AccountingController::rearmForVoucherSale(const QString &saleId) const
{
    for (const VoucherStockRearm &r : m_voucherStockRearms) {
        if (r.saleId == saleId)
            return r;
    }
    return std::nullopt;
}

std::optional<SalesPointSettlementReversal>
AccountingController::reversalForSalesPointSettlement(const QString &settlementId) const
{
    const auto settlement = std::find_if(m_settlements.begin(), m_settlements.end(),
                                         [&](const SalesPointSettlement &s) { return s.id == settlementId; });
    if (settlement == m_settlements.end())
        return std::nullopt;
    for (const SalesPointSettlementReversal &r : m_settlementReversals) {
        if (r.settlementId == settlementId && r.matches(*settlement))
            return r;
    }
    return std::nullopt;
}

std::optional<SalesPointPaymentReversal>
AccountingController::reversalForSalesPointPayment(const QString &paymentId) const
{
    const auto payment = std::find_if(m_payments.begin(), m_payments.end(),
                                      [&](const SalesPointPayment &p) { return p.id == paymentId; });
    if (payment == m_payments.end())
        return std::nullopt;
    for (const SalesPointPaymentReversal &r : m_paymentReversals) {
        if (r.matches(*payment))
            return r;
    }
    return std::nullopt;
}

// --- mutations ---

QCoro::Task<std::optional<SalesPoint>> AccountingController::createSalesPoint(SalesPointDraft draft)
{
    if (m_busy)
        co_return std::nullopt;
    auto repository = m_repository;
    auto task = mutate<SalesPoint>([repository, draft] { return repository->createSalesPoint(draft); });
    co_return co_await std::move(task);
}

QCoro::Task<bool> AccountingController::saveSalesPoint(SalesPoint point)
{
    if (m_busy)
        co_return false;
    if (const SalesPoint *loaded = salesPoint(point.id)) {
        const auto refers = [&point](const auto &list) {
            return std::any_of(list.begin(), list.end(),
                               [&point](const auto &record) { return record.salesPointId == point.id; });
        };
        const bool history =
            refers(m_voucherStock) || refers(m_voucherSales) || refers(m_settlements) || refers(m_payments);
        if (history && (loaded->currencyCode != point.currencyCode || loaded->decimalDigits != point.decimalDigits)) {
            setRefusal(QStringLiteral("لا يمكن تغيير عملة نقطة البيع بعد وجود مخزون أوحركات مالية. أنشئ نقطة جديدة "
                                      "إذا احتجت عملة مختلفة."));
            co_return false;
        }
    }
    auto repository = m_repository;
    auto task = mutate<bool>([repository, point]() -> QCoro::Task<bool> {
        co_await repository->saveSalesPoint(point);
        co_return true;
    });
    const auto done = co_await std::move(task);
    co_return done.value_or(false);
}

QCoro::Task<bool> AccountingController::deleteSalesPoint(QString salesPointId)
{
    if (m_busy)
        co_return false;
    auto repository = m_repository;
    auto task = mutate<bool>([repository, salesPointId]() -> QCoro::Task<bool> {
        co_await repository->deleteSalesPoint(salesPointId);
        co_return true;
    });
    const auto done = co_await std::move(task);
    co_return done.value_or(false);
}

QCoro::Task<std::optional<VoucherBatchRecord>>
AccountingController::registerVoucherBatch(VoucherBatchRegistration registration)
{
    if (m_busy)
        co_return std::nullopt;
    auto repository = m_repository;
    auto task = mutate<VoucherBatchRecord>(
        [repository, registration] { return repository->registerVoucherBatch(registration); });
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<SalesPointSettlement>> AccountingController::closeSettlement(QString salesPointId,
                                                                                       QString note)
{
    if (m_busy)
        co_return std::nullopt;
    if (!salesPoint(salesPointId)) {
        setRefusal(kUnknownPoint);
        co_return std::nullopt;
    }
    auto repository = m_repository;
    QPointer<AccountingController> self(this);
    auto task = mutate<SalesPointSettlement>([repository, self, salesPointId, note]() {
        // The summary of the lists as they stand once the mutation runs.
        const SalesPoint point = *self->salesPoint(salesPointId);
        return repository->createSettlement(note, point, self->summaryForPoint(salesPointId));
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<SalesPointPayment>>
AccountingController::recordSalesPointPayment(Money amount, SalesPointPaymentMethod method, QString note,
                                              SalesPointSettlement settlement)
{
    if (m_busy)
        co_return std::nullopt;
    auto repository = m_repository;
    auto task = mutate<SalesPointPayment>([repository, amount, method, note, settlement] {
        return repository->recordSalesPointPayment(amount, method, note, settlement);
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<VoucherSaleReversal>> AccountingController::reverseVoucherSale(QString reason,
                                                                                         VoucherSale sale)
{
    if (m_busy)
        co_return std::nullopt;
    if (auto existing = reversalForVoucherSale(sale.id))
        co_return existing;
    if (reason.trimmed().isEmpty()) {
        setRefusal(QStringLiteral("سبب عكس بيع الكرت مطلوب."));
        co_return std::nullopt;
    }
    auto repository = m_repository;
    auto task = mutate<VoucherSaleReversal>(
        [repository, reason, sale] { return repository->reverseVoucherSale(reason, sale); });
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<SalesPointSettlementReversal>>
AccountingController::reverseSalesPointSettlement(QString reason, SalesPointSettlement settlement)
{
    if (m_busy)
        co_return std::nullopt;
    if (auto existing = reversalForSalesPointSettlement(settlement.id))
        co_return existing;
    if (reason.trimmed().isEmpty()) {
        setRefusal(QStringLiteral("سبب عكس التسوية مطلوب."));
        co_return std::nullopt;
    }
    auto repository = m_repository;
    auto task = mutate<SalesPointSettlementReversal>(
        [repository, reason, settlement] { return repository->reverseSalesPointSettlement(reason, settlement); });
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<SalesPointPaymentReversal>>
AccountingController::reverseSalesPointPayment(SalesPointPayment payment, QString reason)
{
    if (m_busy)
        co_return std::nullopt;
    if (auto existing = reversalForSalesPointPayment(payment.id))
        co_return existing;
    if (reason.trimmed().isEmpty()) {
        setRefusal(QStringLiteral("سبب عكس الدفعة مطلوب."));
        co_return std::nullopt;
    }
    auto repository = m_repository;
    auto task = mutate<SalesPointPaymentReversal>(
        [repository, payment, reason] { return repository->reverseSalesPointPayment(payment, reason); });
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<NetworkExpense>> AccountingController::createNetworkExpense(NetworkExpenseDraft draft)
{
    if (m_busy)
        co_return std::nullopt;
    auto repository = m_repository;
    auto task = mutate<NetworkExpense>([repository, draft] { return repository->createNetworkExpense(draft); });
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<VoucherStockRearm>>
AccountingController::restoreReversedVoucherInventory(RouterOsClient *client, VoucherSale sale)
{
    if (m_busy)
        co_return std::nullopt;
    if (auto existing = rearmForVoucherSale(sale.id))
        co_return existing;
    auto repository = m_repository;
    QPointer<RouterOsClient> guardedClient(client);
    auto task = mutate<VoucherStockRearm>([repository, guardedClient, sale]() -> QCoro::Task<VoucherStockRearm> {
        VoucherSalesReconciliationService service(guardedClient.data(), repository.get(), sale.routerId.trimmed());
        co_return co_await service.restoreReversedSaleInventory(sale);
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<VoucherSalesReconciliationResult>>
AccountingController::reconcileSalesPoint(RouterOsClient *client, QString routerId, QString salesPointId)
{
    if (m_busy || m_reconciling)
        co_return std::nullopt;
    QPointer<AccountingController> self(this);
    std::shared_ptr<AccountingRepository> repository = m_repository;
    QPointer<RouterOsClient> guardedClient(client);
    m_reconciling = true;
    notify();
    std::optional<VoucherSalesReconciliationResult> result;
    std::exception_ptr failure;
    try {
        SalesPointAutoReconciliationService service(guardedClient.data(), repository.get(), routerId, salesPointId);
        result.emplace(co_await service.reconcile());
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && !failure && result && result->createdSales > 0) {
        try {
            co_await refreshWithoutLoading();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (result)
        for (const QString &warning : std::as_const(result->warnings))
            AppDiagnostics::instance().record(
                QStringLiteral("accounting"), QStringLiteral("SALES-POINT-RECONCILE-PARTIAL"),
                QStringLiteral("Sales point auto-reconciliation read the router in part: ") + warning,
                routerId.trimmed(), DiagnosticSeverity::warning, {{QStringLiteral("salesPointId"), salesPointId}});
    if (failure) {
        const Failure seen = failureOf(failure);
        AppDiagnostics::instance().record(
            QStringLiteral("accounting"), QStringLiteral("SALES-POINT-RECONCILE-FAILED"),
            QStringLiteral("Sales point auto-reconciliation failed: ") + seen.message, routerId.trimmed(),
            DiagnosticSeverity::warning,
            {{QStringLiteral("salesPointId"), salesPointId}, {QStringLiteral("code"), seen.code}});
    }
    if (!self)
        co_return result;
    m_reconciling = false;
    notify();
    Q_EMIT reconciliationEnded();
    co_return result;
}

} // namespace corvane
