/*
 * Times a full rebuild and a changed search text on one VIP customers window, each with its
 * repaint. The World constructor builds the app's container on fake plugins, writes customers into
 * the preferences and billing rows into the local database, reloads the two controllers and only
 * then creates the screen. Both benchmarks share that one world through g_world, so each must
 * leave the screen fit for the other. main creates it after QApplication and destroys it before
 * QApplication goes.
 */
#include "core/app_controller.h"
#include "core/database/local_app_database.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/providers/providers.h"
#include "core/providers/router_providers.h"
#include "features/vip/ui/vip_card_grid.h"
#include "features/vip/ui/vip_customers_screen.h"
#include "features/vip/vip_billing_controller.h"
#include "features/vip/vip_billing_models.h"
#include "features/vip/vip_controller.h"
#include "features/vip/vip_providers.h"
#include "main/app_composition.h"
#include "platform/platform_plugins.h"
#include "platform/plugin_registry.h"
#include "platform/preferences_store.h"

#include "bench/bench_support.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

// The VIP screen with 2,000 customers and 40,000 billing records (10,000
// renewals, invoices, payments and a few thousand reversals): building its view
// (billing summaries of every customer, filters, heading, analytics and the
// first screenful of panels painted), and one search keystroke.

namespace {

using namespace corvane;

constexpr int kCustomers = 2000;

// Members are destroyed in reverse order, so the window and its screen go before the container,
// the registry and the temporary folder they were built on. Keep that order when adding members.
struct World
{
    QTemporaryDir home;
    platform::PluginRegistry registry;
    std::shared_ptr<AppDiagnostics> diagnostics = std::make_shared<AppDiagnostics>();
    ProviderContainer container;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Owned by window as a Qt child, so it is not deleted here.
    VipCustomersScreen *screen = nullptr;

    World()
    {
        composeFeatures(container);
        platform::registerFakePlugins(registry, home.path());
        // The registry is a member of World, so the shared pointer gets a deleter that does
        // nothing; the default one would delete memory that World owns.
        container.overrideWithValue(pluginRegistryProvider, std::shared_ptr<platform::PluginRegistry>(
                                                                &registry, [](platform::PluginRegistry *) {}));
        container.overrideWithValue(diagnosticsProvider, diagnostics);
        auto store = container.read(vipControllerProvider);
        // The scope is read only once loading has ended. Events are processed by hand here,
        // because app.exec() is not running.
        while (store->loading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const QString scope = store->scope();

        // Customers straight into the store's key, then read by a fresh store.
        QJsonArray customers;
        const Timestamp now = Timestamp::nowLocal();
        for (int i = 0; i < kCustomers; ++i) {
            VipCustomer c;
            c.id = QStringLiteral("c%1").arg(i);
            c.cardNumber = QString::number(700000 + i);
            c.customerName = QStringLiteral("عميل رقم %1").arg(i);
            c.whatsapp = QStringLiteral("9677712%1").arg(10000 + i);
            c.profile = QStringLiteral("P-%1").arg(i % 9);
            c.expiryMode = i % 2 ? VipExpiryMode::manual : VipExpiryMode::router;
            // Expiries run from 20 days ago to 39 days ahead: customer 0 gets -20, customer 20
            // gets now, customer 59 gets +39. The remainder by 60 keeps the parity of i, so both
            // expiry modes get past and future dates.
            const Timestamp expiry = now.addSeconds(qint64(i % 60 - 20) * 86400);
            (c.expiryMode == VipExpiryMode::manual ? c.manualExpiryAt : c.routerExpiryAt) = expiry;
            customers.append(c.toJson());
        }
        registry.plugin<platform::PreferencesStore>()->setString(
            store->customersKey(), QString::fromUtf8(QJsonDocument(customers).toJson(QJsonDocument::Compact)));

        // 10,000 renewals with their invoices and payments, 3,000 reversals.
        auto db = bench::await(container.read(localDatabaseProvider)->get());
        QList<LocalAppDatabase::Capture> rows;
        // Each customer gets 5 renewals, 2,000 minutes apart: c3 has i = 3, 2003, 4003, 6003 and
        // 8003.
        for (int i = 0; i < 10000; ++i) {
            const QString customer = QStringLiteral("c%1").arg(i % kCustomers);
            const QString id = QStringLiteral("r-%1").arg(i);
            const Money amount(30000, QStringLiteral("YER"), 0);
            VipRenewalRecord r;
            r.id = id;
            r.scope = scope;
            r.customerId = customer;
            r.routerId = QStringLiteral("router-1");
            r.cardNumber = QString::number(700000 + i % kCustomers);
            r.profileName = QStringLiteral("P-1");
            r.amount = amount;
            r.requestedAt = Timestamp::nowUtc().addSeconds(-i * 60);
            r.status = VipRenewalStatus::succeeded;
            r.completedAt = r.requestedAt;
            // Renewal and invoice share one id, so r.invoiceId and inv.renewalId refer to each
            // other.
            r.invoiceId = id;
            VipInvoice inv;
            inv.id = id;
            inv.scope = scope;
            inv.customerId = customer;
            inv.renewalId = id;
            // The counter is hexadecimal, padded to six digits: i = 9999 gives
            // VIP-20250101-00270F.
            inv.invoiceNumber = QStringLiteral("VIP-20250101-%1").arg(i, 6, 16, QLatin1Char('0')).toUpper();
            inv.profileName = r.profileName;
            inv.amount = amount;
            inv.issuedAt = r.requestedAt;
            VipPayment p;
            p.id = QStringLiteral("p-%1").arg(i);
            p.scope = scope;
            p.customerId = customer;
            p.invoiceId = id;
            // Where i divides by 3, only 10,000 of the 30,000 is paid, which leaves open balances:
            // c3 pays 10,000 + 30,000 + 30,000 + 10,000 + 30,000 = 110,000 of 150,000.
            p.amount = Money(i % 3 ? 30000 : 10000, QStringLiteral("YER"), 0);
            p.method = VipPaymentMethod::cash;
            p.paidAt = r.requestedAt;
            rows.append({vip_entity::renewal, r.id, r.toJson(), r.requestedAt, false});
            rows.append({vip_entity::invoice, inv.id, inv.toJson(), inv.issuedAt, false});
            rows.append({vip_entity::payment, p.id, p.toJson(), p.paidAt, false});
            // 2,000 is a multiple of 10, so i % 10 is also the last digit of the customer number:
            // the reversals fall on customers ending in 0, 1 or 2, and cover all five of their
            // payments.
            if (i % 10 < 3) {
                const VipPaymentReversal rev(p.id, scope, customer, id, p.id, p.amount, QStringLiteral("مكرر"),
                                             p.paidAt, p.paidAt);
                rows.append({vip_entity::paymentReversal, rev.id, rev.toJson(), rev.reversedAt, false});
            }
        }
        db->captureEntities(rows);
        bench::await(store->reload());
        auto billing = container.read(vipBillingControllerProvider);
        bench::await(billing->reload());

        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new VipCustomersScreen(container, window.get());
        layout->addWidget(screen);
        window->resize(1280, 720);
        window->show();
        QCoreApplication::processEvents();
        // The view is built before the check below, which ends the program rather than let a short
        // data set be timed.
        screen->rebuildNow();
        if (screen->filtered().size() != kCustomers || billing->invoices().size() != 10000)
            qFatal("the VIP world was not loaded");
    }
};

std::unique_ptr<World> g_world;

void paint()
{
    // repaint() paints before it returns; update() would only queue the work and could leave it
    // outside the timed iteration.
    g_world->window->repaint();
}

void BM_VipScreenBuildView(benchmark::State &state)
{
    for (auto _ : state) {
        g_world->screen->rebuildNow();
        paint();
    }
}
BENCHMARK(BM_VipScreenBuildView)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_VipScreenSearchKeystroke(benchmark::State &state)
{
    // The list goes round, so each step types or deletes one character. Card numbers run from
    // 700000 to 701999: 7 and 70 occur in all of them, while 701 begins only the upper half.
    const QStringList queries{QStringLiteral("7"), QStringLiteral("70"), QStringLiteral("701"), QStringLiteral("70")};
    int i = 0;
    for (auto _ : state) {
        g_world->screen->setSearch(queries[i++ % queries.size()]);
        paint();
    }
    // The screen is shared, so a leftover search would still filter it for a benchmark run
    // afterwards.
    g_world->screen->setSearch(QString());
}
BENCHMARK(BM_VipScreenSearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char **argv)
{
    // Qt chooses its platform plugin when QApplication is constructed, so this must come first;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_world = std::make_unique<World>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // As a global, g_world would otherwise outlive app, and widgets must be destroyed while
    // QApplication exists.
    g_world.reset();
    return 0;
}
