/*
 * Wires the accounting objects into the provider container and describes the stored accounting
 * types to the sync registry. The controller provider reads the repository provider, which in turn
 * reads the database, the change hub and the clock. registerAccountingSyncKeys stands apart from
 * the providers and has to be called on its own.
 */
#include "features/accounting/accounting_providers.h"

#include "core/corrected_clock.h"
#include "core/data/app_data_events.h"
#include "core/data/sync_key_registry.h"
#include "core/database/local_app_database.h"
#include "core/providers/providers.h"
#include "core/providers/router_providers.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/accounting_repository.h"
#include "features/accounting/accounting_vip_invoices.h"

namespace corvane {

Provider<AccountingRepository> accountingRepositoryProvider("accountingRepositoryProvider", [](ProviderRef &ref) {
    auto database = ref.read(localDatabaseProvider);
    // The opener holds the database provider's object and waits for it on each call, so the
    // repository can be built before the database is open.
    return std::make_shared<AccountingRepository>(
        [database]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return co_await database->get(); },
        ref.read(appDataEventsProvider).get(), ref.read(clockProvider));
});

Provider<AccountingController> accountingControllerProvider("accountingControllerProvider", [](ProviderRef &ref) {
    // The result is not used; the call is there to tie the controller to the selected workspace
    // id.
    ref.select(syncStateProvider, &workspaceIdOf);
    auto controller = std::make_shared<AccountingController>(ref.read(appDataEventsProvider).get(),
                                                             ref.read(accountingRepositoryProvider));
    // A weak pointer, so that the dispose hook does not itself keep the controller alive.
    ref.onDispose([weak = std::weak_ptr<AccountingController>(controller)] {
        if (auto c = weak.lock())
            c->dispose();
    });
    return controller;
});

Provider<AccountingVipInvoices> accountingVipInvoicesProvider("accountingVipInvoicesProvider", [](ProviderRef &) {
    return std::make_shared<AccountingVipInvoices>();
});

void registerAccountingSyncKeys()
{
    SyncedPreferences accounting;
    accounting.owner = QStringLiteral("accounting");
    SyncMergeRule salesPoint;
    // saveSalesPoint stamps updatedAt on each save, so two copies of a point can differ in it
    // without any other difference.
    salesPoint.quietFields = {QStringLiteral("updatedAt")};
    accounting.mergedTypes = {{accounting_entity::salesPoint, salesPoint}};
    namespace E = accounting_entity;
    // Each record type is paired with its Arabic label.
    accounting.kinds = {
        {E::salesPoint, QStringLiteral("نقاط البيع")},
        {E::voucherBatch, QStringLiteral("دفعات الكروت")},
        {E::voucherStockItem, QStringLiteral("كروت المخزون")},
        {E::voucherStockRearm, QStringLiteral("إعادة الكروت للمخزون")},
        {E::voucherSale, QStringLiteral("مبيعات الكروت")},
        {E::voucherSaleReversal, QStringLiteral("عكس مبيعات الكروت")},
        {E::settlement, QStringLiteral("تسويات نقاط البيع")},
        {E::settlementReversal, QStringLiteral("عكس تسويات نقاط البيع")},
        {E::payment, QStringLiteral("دفعات نقاط البيع")},
        {E::paymentReversal, QStringLiteral("عكس دفعات نقاط البيع")},
        {E::networkExpense, QStringLiteral("مصروفات الشبكة")},
    };
    SyncKeyRegistry::add(std::move(accounting));
}

} // namespace corvane
