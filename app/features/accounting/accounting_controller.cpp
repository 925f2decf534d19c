/*
 * Keeps the accounting lists in memory, answers questions about them synchronously and passes
 * writes to the repository. reload() and the re-read after a write fill the lists through
 * refreshWithoutLoading(), and the queries scan what is loaded. A mutation calls
 * refuseWhileBusy(), makes its own checks, then hands a closure to mutate(), which runs it and
 * re-reads. m_busy and m_reconciling keep writes and stock checks apart: a check is not started
 * during a write, while a write waits for the check to end. The asynchronous work is awaited
 * through m_scope, which dispose() ends.
 */
#include "features/accounting/accounting_controller.h"

#include "core/data/app_data_events.h"
#include "core/detached_task.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/signal_wait.h"
#include "core/api/routeros_client.h"
#include "features/accounting/voucher_sales_reconciliation_service.h"

namespace corvane {

namespace {

const QString kUnknownPoint = QStringLiteral("نقطة البيع غير موجودة.");

// Copies the matching items into a new list in their old order, so a result stays usable after a
// reload replaces the source list.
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
    // Without an event hub there is no subscription: the lists are then read at the start, after
    // writes and on a direct reload().
    if (m_events) {
        m_subscription =
            connect(m_events.data(), &AppDataEvents::changes, this, [this](qint64) { runDetached(reload()); });
    }
    // The first load starts on the next turn of the event loop, so that the
    // new controller is seen loading with empty lists.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // dispose() may have run between the constructor and this turn of the loop; no load
            // may start then.
            if (!m_scope.ended())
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
    // The subscription goes first, so that no further event starts a reload on an ended scope.
    // Without a hub the connection is empty and disconnecting it does nothing.
    disconnect(m_subscription);
    m_scope.end();
}

void AccountingController::notify()
{
    // Once dispose() has run, work that is still unwinding no longer reaches the screens.
    if (!m_scope.ended())
        Q_EMIT changed();
}

QString AccountingController::cleanError(std::exception_ptr failure)
{
    return failureLine(failure, QStringLiteral("حدث خطأ غير محدد في المحاسبة."), FailureLineForm::printed);
}

QCoro::Task<void> AccountingController::reload()
{
    // The flag and the cleared error are announced before the read, while the earlier lists are
    // still in place. The failure comes back as a value, so the loading flag is lowered on both
    // outcomes.
    m_loading = true;
    m_loadError.reset();
    notify();
    const Attempt<void> loaded = co_await m_scope.attempt([this] { return refreshWithoutLoading(); });
    if (!loaded)
        m_loadError = cleanError(loaded.failure());
    m_loading = false;
    notify();
}

QCoro::Task<void> AccountingController::refreshWithoutLoading()
{
    // This copy lives in the coroutine frame and keeps the repository alive over all the reads;
    // the closures below may refer to it because each one is awaited before the next starts.
    std::shared_ptr<AccountingRepository> repository = m_repository;
    // Each list is replaced as soon as its own read ends. If loadVoucherSales() throws, the three
    // lists before it are new and the other seven stay as they were. Replacing this list also ends
    // the life of pointers given out by salesPoint().
    m_salesPoints = co_await m_scope.step([&] { return repository->loadSalesPoints(); });
    m_voucherStock = co_await m_scope.step([&] { return repository->loadVoucherStock(); });
    m_voucherStockRearms = co_await m_scope.step([&] { return repository->loadVoucherStockRearms(); });
    m_voucherSales = co_await m_scope.step([&] { return repository->loadVoucherSales(); });
    m_voucherSaleReversals = co_await m_scope.step([&] { return repository->loadVoucherSaleReversals(); });
    m_settlements = co_await m_scope.step([&] { return repository->loadSettlements(); });
    m_settlementReversals = co_await m_scope.step([&] { return repository->loadSalesPointSettlementReversals(); });
    m_payments = co_await m_scope.step([&] { return repository->loadSalesPointPayments(); });
    m_paymentReversals = co_await m_scope.step([&] { return repository->loadSalesPointPaymentReversals(); });
    m_networkExpenses = co_await m_scope.step([&] { return repository->loadNetworkExpenses(); });
}

void AccountingController::refuseWhileBusy() const
{
    // Only a write refuses here; a stock check does not, since mutate() waits for it. No mutation
    // suspends between this test and the moment mutate() raises the flag, so of two calls made in
    // a row the second is refused.
    if (m_busy)
        throw StateError(QString(), FailureKind::unknown, QStringLiteral("books-busy"));
}

// Expects the caller to have passed refuseWhileBusy(). The operation is a closure rather than a
// started task, so that nothing is written before the wait below is over.
template<typename T, typename Operation>
QCoro::Task<T> AccountingController::mutate(Operation operation)
{
    // Raised before the wait, not after it: reconcileSalesPoint() declines while this is set, so
    // no new check can slip in ahead of the waiting write.
    m_busy = true;
    m_loadError.reset();
    notify();
    // A stock check in progress books sales from what it read: the write
    // runs after it, never between its read and its booking.
    while (m_reconciling)
        co_await m_scope.step([this] { return nextEmission(this, &AccountingController::reconciliationEnded); });
    // The failure is kept as a value so that the busy flag can be lowered and announced before it
    // is thrown on. The lists are not re-read in that case.
    Attempt<T> written = co_await m_scope.attempt(std::move(operation));
    if (!written) {
        m_busy = false;
        notify();
        std::rethrow_exception(written.failure());
    }
    // The busy flag stays up during the re-read, so the next write is checked against lists that
    // already had their chance to take in this one.
    const Attempt<void> refreshed = co_await m_scope.attempt([this] { return refreshWithoutLoading(); });
    if (!refreshed) {
        // The write stands; only the lists are behind.
        m_loadError =
            QStringLiteral("تم حفظ العملية، لكن تعذر تحديث بيانات المحاسبة: ") + cleanError(refreshed.failure());
    }
    m_busy = false;
    notify();
    // A void operation has no value to hand back; for other types the result is moved out, whether
    // or not the re-read succeeded.
    if constexpr (!std::is_void_v<T>)
        co_return std::move(written).value();
}

const SalesPoint *AccountingController::salesPoint(const QString &id) const
{
    // The pointer leads into m_salesPoints itself. Use it before the next co_await, or look the
    // point up again afterwards, as closeSettlement() does.
    for (const SalesPoint &p : m_salesPoints) {
        if (p.id == id)
            return &p;
    }
    return nullptr;
}

// --- queries ---

QList<AccountingPointSummary> AccountingController::pointSummaries() const
{
    // One summary for each loaded point, in list order, with disabled points included.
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
    // Unlike summaryForPoint(), this account is worked out from payments, settlements and their
    // reversals alone; sales and stock are not passed in.
    const SalesPoint *point = salesPoint(salesPointId);
    if (!point)
        throw StateError(kUnknownPoint);
    return SalesPointLedgerCalculator::pointSummary(*point, m_payments, m_paymentReversals, m_settlementReversals,
                                                    m_settlements);
}

QList<AccountingCurrencySummary> AccountingController::networkCurrencySummaries() const
{
    // Nothing is cached: each call works out all point summaries again from the current lists.
    return AccountingLedgerCalculator::networkByCurrency(pointSummaries());
}

QList<VoucherStockItem> AccountingController::availableVoucherStock() const
{
    return filtered(m_voucherStock, [](const VoucherStockItem &i) { return i.state == VoucherStockState::available; });
}

QList<VoucherSale> AccountingController::activeVoucherSales() const
{
    // Each sale is looked up again in both lists: with 1,000 sales and 50 reversals, up to 1,050
    // records are visited for one sale. Keep that in mind before calling this in a loop.
    return filtered(m_voucherSales, [this](const VoucherSale &s) { return !isVoucherSaleReversed(s.id); });
}

QList<SalesPoint> AccountingController::activeSalesPoints() const
{
    return filtered(m_salesPoints, [](const SalesPoint &p) { return p.enabled; });
}

QList<SalesPointSettlement> AccountingController::settlementsForPoint(const QString &salesPointId) const
{
    // Reversed settlements are included; activeSettlementsForPoint() leaves them out.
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
    // Reversed settlements are dropped before the comparison. A sale listed in a reversed
    // settlement and again in a later active one is therefore not an overlap.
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
    // The loaded sale is needed because matches() compares the reversal with the whole record. An
    // id that is not loaded gives none, even if a reversal names it.
    const auto sale = std::find_if(m_voucherSales.begin(), m_voucherSales.end(),
                                   [&](const VoucherSale &s) { return s.id == saleId; });
    if (sale == m_voucherSales.end())
        return std::nullopt;
    for (const VoucherSaleReversal &r : m_voucherSaleReversals) {
        // The same sale id is not enough: a reversal that does not match the sale is passed over,
        // and the sale goes on counting as active.
        if (r.saleId == saleId && r.matches(*sale))
            return r;
    }
    return std::nullopt;
}

std::optional<VoucherStockRearm> AccountingController::rearmForVoucherSale(const QString &saleId) const
{
    // Goes by the sale id alone, with no matching against the sale, and gives the first record
    // found.
    for (const VoucherStockRearm &r : m_voucherStockRearms) {
        if (r.saleId == saleId)
            return r;
    }
    return std::nullopt;
}

std::optional<SalesPointSettlementReversal>
AccountingController::reversalForSalesPointSettlement(const QString &settlementId) const
{
    // Same rule as for sales: the settlement must be loaded, and the reversal must both name it
    // and match it.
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

QCoro::Task<SalesPoint> AccountingController::createSalesPoint(SalesPointDraft draft)
{
    refuseWhileBusy();
    // The closure holds its own share of the repository and its own copy of the draft, since it
    // may run much later, after a stock check has ended. The other mutations capture their values
    // for the same reason.
    auto repository = m_repository;
    co_return co_await mutate<SalesPoint>([repository, draft] { return repository->createSalesPoint(draft); });
}

QCoro::Task<void> AccountingController::saveSalesPoint(SalesPoint point)
{
    refuseWhileBusy();
    // A point that is not in the loaded lists skips this check and goes straight to the
    // repository. The pointer is used only before the first co_await.
    if (const SalesPoint *loaded = salesPoint(point.id)) {
        // Generic, because the four lists hold different record types that share a salesPointId
        // field.
        const auto refers = [&point](const auto &list) {
            return std::any_of(list.begin(), list.end(),
                               [&point](const auto &record) { return record.salesPointId == point.id; });
        };
        // Any record counts, reversed or not: reversing a point's only sale does not free its
        // currency again.
        const bool history =
            refers(m_voucherStock) || refers(m_voucherSales) || refers(m_settlements) || refers(m_payments);
        // Only the currency code and the number of decimal digits are locked. With one stock item
        // on record, a change from 2 digits to 3 is refused, while a change to other fields
        // passes.
        if (history && (loaded->currencyCode != point.currencyCode || loaded->decimalDigits != point.decimalDigits))
            throw StateError(QStringLiteral("لا يمكن تغيير عملة نقطة البيع بعد وجود مخزون أوحركات مالية. أنشئ نقطة "
                                            "جديدة إذا احتجت عملة مختلفة."));
    }
    auto repository = m_repository;
    co_await mutate<void>([repository, point] { return repository->saveSalesPoint(point); });
}

QCoro::Task<void> AccountingController::deleteSalesPoint(QString salesPointId)
{
    // Makes no check of the point's records here; whether it can be deleted is left to the
    // repository, whose failure mutate() throws on.
    refuseWhileBusy();
    auto repository = m_repository;
    co_await mutate<void>([repository, salesPointId] { return repository->deleteSalesPoint(salesPointId); });
}

QCoro::Task<VoucherBatchRecord> AccountingController::registerVoucherBatch(VoucherBatchRegistration registration)
{
    refuseWhileBusy();
    auto repository = m_repository;
    co_return co_await mutate<VoucherBatchRecord>(
        [repository, registration] { return repository->registerVoucherBatch(registration); });
}

QCoro::Task<SalesPointSettlement> AccountingController::closeSettlement(QString salesPointId, QString note)
{
    refuseWhileBusy();
    // Refuses an unknown point at once, before the busy flag is raised or a stock check is waited
    // for.
    if (!salesPoint(salesPointId))
        throw StateError(kUnknownPoint);
    auto repository = m_repository;
    co_return co_await mutate<SalesPointSettlement>([this, repository, salesPointId, note] {
        // The summary of the lists as they stand once the mutation runs; a
        // sync may have taken the point away meanwhile.
        const SalesPoint *point = salesPoint(salesPointId);
        if (!point)
            throw StateError(kUnknownPoint);
        // The point and its summary are taken in the same run with no suspension between them, so
        // both come from the same state of the lists, including sales a finished check has just
        // brought in.
        return repository->createSettlement(note, *point, summaryForPoint(salesPointId));
    });
}

QCoro::Task<SalesPointPayment> AccountingController::recordSalesPointPayment(Money amount,
                                                                             SalesPointPaymentMethod method,
                                                                             QString note,
                                                                             SalesPointSettlement settlement)
{
    refuseWhileBusy();
    auto repository = m_repository;
    co_return co_await mutate<SalesPointPayment>([repository, amount, method, note, settlement] {
        return repository->recordSalesPointPayment(amount, method, note, settlement);
    });
}

QCoro::Task<VoucherSaleReversal> AccountingController::reverseVoucherSale(QString reason, VoucherSale sale)
{
    refuseWhileBusy();
    // Asked before the reason is looked at: repeating a reversal gives the existing record, even
    // with an empty reason, and writes nothing.
    if (auto existing = reversalForVoucherSale(sale.id))
        co_return *existing;
    // A reason of spaces only is refused. Trimming serves this test alone; the repository receives
    // the text as it was typed.
    if (reason.trimmed().isEmpty())
        throw StateError(QStringLiteral("سبب عكس بيع الكرت مطلوب."));
    auto repository = m_repository;
    co_return co_await mutate<VoucherSaleReversal>(
        [repository, reason, sale] { return repository->reverseVoucherSale(reason, sale); });
}

QCoro::Task<SalesPointSettlementReversal>
AccountingController::reverseSalesPointSettlement(QString reason, SalesPointSettlement settlement)
{
    refuseWhileBusy();
    // The existing reversal again comes before the check of the reason, so a repeated request does
    // not write a second one.
    if (auto existing = reversalForSalesPointSettlement(settlement.id))
        co_return *existing;
    if (reason.trimmed().isEmpty())
        throw StateError(QStringLiteral("سبب عكس التسوية مطلوب."));
    auto repository = m_repository;
    co_return co_await mutate<SalesPointSettlementReversal>(
        [repository, reason, settlement] { return repository->reverseSalesPointSettlement(reason, settlement); });
}

QCoro::Task<SalesPointPaymentReversal> AccountingController::reverseSalesPointPayment(SalesPointPayment payment,
                                                                                      QString reason)
{
    refuseWhileBusy();
    // Found through the loaded payment, so a payment missing from the lists goes on to the
    // repository.
    if (auto existing = reversalForSalesPointPayment(payment.id))
        co_return *existing;
    if (reason.trimmed().isEmpty())
        throw StateError(QStringLiteral("سبب عكس الدفعة مطلوب."));
    auto repository = m_repository;
    co_return co_await mutate<SalesPointPaymentReversal>(
        [repository, payment, reason] { return repository->reverseSalesPointPayment(payment, reason); });
}

QCoro::Task<NetworkExpense> AccountingController::createNetworkExpense(NetworkExpenseDraft draft)
{
    refuseWhileBusy();
    auto repository = m_repository;
    co_return co_await mutate<NetworkExpense>([repository, draft] { return repository->createNetworkExpense(draft); });
}

QCoro::Task<VoucherStockRearm>
AccountingController::restoreReversedVoucherInventory(std::shared_ptr<RouterOsClient> client, VoucherSale sale)
{
    refuseWhileBusy();
    // A card already put back gives its earlier record, and the router is not contacted.
    if (auto existing = rearmForVoucherSale(sale.id))
        co_return *existing;
    auto repository = m_repository;
    co_return co_await mutate<VoucherStockRearm>([repository, client, sale]() -> QCoro::Task<VoucherStockRearm> {
        // The service gets plain pointers, so the captured shared pointers must outlive it.
        // Awaiting here, instead of returning the task, keeps the service alive until its work is
        // done.
        VoucherSalesReconciliationService service(client.get(), repository.get(), sale.routerId.trimmed());
        co_return co_await service.restoreReversedSaleInventory(sale);
    });
}

namespace {

// One point's stock checked against the router, with everything it needs held.
QCoro::Task<VoucherSalesReconciliationResult> checkPointStock(std::shared_ptr<RouterOsClient> client,
                                                              std::shared_ptr<AccountingRepository> repository,
                                                              QString routerId, QString salesPointId)
{
    // The parameters are copies held in this coroutine's frame, and they keep alive what the
    // service points to. The service is a local too, hence the co_await before returning.
    SalesPointAutoReconciliationService service(client.get(), repository.get(), routerId, salesPointId);
    co_return co_await service.reconcile();
}

} // namespace

QCoro::Task<std::optional<VoucherSalesReconciliationResult>>
AccountingController::reconcileSalesPoint(std::shared_ptr<RouterOsClient> client, QString routerId,
                                          QString salesPointId)
{
    // Declines without throwing or queueing. The flag is raised with no suspension after this
    // test, so two checks cannot both pass it.
    if (m_busy || m_reconciling)
        co_return std::nullopt;
    m_reconciling = true;
    notify();
    const Attempt<VoucherSalesReconciliationResult> checked =
        co_await m_scope.attempt([&] { return checkPointStock(client, m_repository, routerId, salesPointId); });
    std::exception_ptr failure = checked.failure();
    // The lists are re-read only when the check booked something; with createdSales at 0 they are
    // left alone. A failed re-read goes to the diagnostics below and does not set m_loadError.
    if (checked && checked->createdSales > 0) {
        const Attempt<void> refreshed = co_await m_scope.attempt([this] { return refreshWithoutLoading(); });
        failure = refreshed.failure();
    }
    std::optional<VoucherSalesReconciliationResult> result;
    // Depends on the check alone: if only the re-read failed, the caller still gets the result,
    // because the sales are booked.
    if (checked)
        result = *checked;
    // A check can succeed and still carry warnings; each one becomes its own diagnostics entry.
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
    // The flag must fall before the signal. A write waiting in mutate() tests it again on waking,
    // and if it were still set the write would wait for another signal.
    m_reconciling = false;
    notify();
    Q_EMIT reconciliationEnded();
    co_return result;
}

} // namespace corvane
