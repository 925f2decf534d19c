/*
 * Tests VIP invoicing, payments, reversals and renewals against a local database in a temporary
 * directory, with simulated routers for the renewals. A customer is saved through the store, the
 * billing controller turns it into invoices and payments, and the checks read back balances, card
 * snapshots and renewal records. Two tests follow the same invoices on into accounting through a
 * provider container. Controllers load asynchronously, so a test waits for loading to end before
 * it acts. Expected failures show as an empty result plus a message in the controller's error().
 */
#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/providers/provider_container.h"
#include "core/providers/providers.h"
#include "features/accounting/accounting_providers.h"
#include "features/accounting/accounting_vip_invoices.h"
#include "features/vip/vip_billing_controller.h"
#include "features/vip/vip_billing_repository.h"
#include "features/vip/vip_billing_summary.h"
#include "features/vip/vip_controller.h"
#include "features/vip/vip_providers.h"
#include "platform/preferences_store.h"

#include "support/router_test_rig.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using corvane::test::RouterTestRig;
using Row = corvane::testbed::RouterMenuStore::Row;

namespace {

// Member order matters: each member is built from those above it, and destruction runs in reverse.
// The billing controller therefore goes before the store, repository and event hub it uses, and
// the temporary directory goes last, after the database and preferences inside it.
struct Fixture
{
    QTemporaryDir dir;
    std::shared_ptr<LocalAppDatabase> db =
        LocalAppDatabase::openNow(dir.filePath(QStringLiteral("app.db")), std::make_shared<SystemClock>());
    AppDataEvents events;
    std::shared_ptr<platform::PreferencesStore> prefs =
        std::make_shared<platform::PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
    std::shared_ptr<VipController> store = std::make_shared<VipController>(
        prefs, nullptr, &events, QString(), QStringList(), QStringLiteral("ws_r1"), QStringLiteral("ws"));
    // The lambda captures its own shared_ptr to the database, so the repository's opener does not
    // depend on the fixture member staying set.
    std::shared_ptr<VipBillingRepository> repo = std::make_shared<VipBillingRepository>(
        [db = db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return db; }, &events,
        std::make_shared<SystemClock>());
    VipBillingController billing{&events, repo, QStringLiteral("ws_r1"), store};

    // QTRY_VERIFY keeps the event loop turning while it polls, which lets both asynchronous loads
    // finish before a test body starts.
    Fixture() { QTRY_VERIFY(!billing.loading() && !store->loading()); }

    VipCustomer customer(const QString &card, VipExpiryMode mode = VipExpiryMode::router)
    {
        VipCustomer c;
        c.id = QStringLiteral("id-") + card;
        c.cardNumber = card;
        c.profile = QStringLiteral("1-Day");
        c.expiryMode = mode;
        // Set on purpose, so that a renewal test can prove the renewal clears it.
        c.preExpirySentAt = Timestamp::nowLocal();
        test::run(store->upsert(c));
        return c;
    }
};

} // namespace

// Every slot builds its own Fixture, so no invoices or customers carry over from one test to the
// next.
class VipBillingControllerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void paymentsAndReversals()
    {
        Fixture f;
        const VipCustomer c = f.customer("p1");
        const VipInvoice invoice = *test::run(f.billing.createImportedCustomerInvoice(Money(1255, "OMR", 3), c, "r1"));
        // The same customer and "r1" give back the first invoice, although the amount is now 9.
        // The balance below thus remains 1255 minor units, or 1.255 OMR at three decimals.
        QCOMPARE(test::run(f.billing.createImportedCustomerInvoice(Money(9, "OMR", 3), c, "r1"))->id, invoice.id);

        // One minor unit above the 1255 balance, the smallest overpayment possible.
        QVERIFY(!test::run(f.billing.recordPayment(Money(1256, "OMR", 3), invoice, VipPaymentMethod::cash, "", "")));
        QCOMPARE(*f.billing.error(), QStringLiteral("مبلغ السداد أكبر من الرصيد المتبقي على الفاتورة."));
        // The number 5 is well under the balance, so only the currency can cause the refusal.
        QVERIFY(!test::run(f.billing.recordPayment(Money(5, "USD", 2), invoice, VipPaymentMethod::cash, "", "")));
        QCOMPARE(*f.billing.error(), QStringLiteral("عملة السداد لا تطابق عملة الفاتورة."));

        const auto part =
            test::run(f.billing.recordPayment(Money(1000, "OMR", 3), invoice, VipPaymentMethod::cash, "", ""));
        QVERIFY(part);
        QCOMPARE(vipBillingCardSnapshot(f.billing, c.id).state, VipBillingCardState::partial);
        // 1000 + 255 = 1255 settles the invoice exactly, and the two parts may use different
        // payment methods.
        QVERIFY(
            test::run(f.billing.recordPayment(Money(255, "OMR", 3), invoice, VipPaymentMethod::bankTransfer, "", "")));
        QCOMPARE(f.billing.balanceForInvoice(invoice).state, VipInvoicePaymentState::paid);
        QCOMPARE(vipBillingCardSnapshot(f.billing, c.id).balanceText, QStringLiteral("مسدد"));

        // A reason made only of spaces counts as missing.
        QVERIFY(!test::run(f.billing.reversePayment(*part, "  ")));
        QCOMPARE(*f.billing.error(), QStringLiteral("سبب عكس السداد مطلوب."));
        const auto reversal = test::run(f.billing.reversePayment(*part, QStringLiteral("مكرر")));
        QVERIFY(reversal);
        QVERIFY(test::run(f.billing.reversePayment(*part, QString()))); // the loaded one, even with no reason
        // Reversing the 1000 leaves 255 paid of 1255, so the card drops from paid to partial. The
        // count of 1 and the 1.00 OMR total also show that the repeated reversal added nothing.
        const VipBillingCardSnapshot snapshot = vipBillingCardSnapshot(f.billing, c.id);
        QCOMPARE(snapshot.state, VipBillingCardState::partial);
        QCOMPARE(snapshot.reversedPaymentCount, 1);
        QCOMPARE(snapshot.reversedAmountText, QStringLiteral("1.00 OMR"));

        // Only this local copy is marked void. The refusal therefore follows from the invoice
        // passed in, and the zero amount keeps the overpayment rule out of it.
        VipInvoice voided = invoice;
        voided.voidedAt = Timestamp::nowUtc();
        QVERIFY(!test::run(f.billing.recordPayment(Money(0, "OMR", 3), voided, VipPaymentMethod::cash, "", "")));
        QCOMPARE(*f.billing.error(), QStringLiteral("لا يمكن تسجيل سداد على فاتورة ملغاة."));
    }

    // The books count the VIP invoices through the composed feed, and follow each new one.
    void theBooksFollowTheInvoices()
    {
        Fixture f;
        ProviderContainer container;
        feedVipInvoicesToAccounting(container);
        // The fixture owns the controller, so the shared_ptr gets a deleter that does nothing;
        // otherwise it would be deleted twice.
        container.overrideWithValue(vipBillingControllerProvider,
                                    std::shared_ptr<VipBillingController>(&f.billing, [](VipBillingController *) {}));
        QObject page;
        int changes = 0;
        QVERIFY(container.watch(accountingVipInvoicesProvider, &page, [&] { ++changes; })->invoices().isEmpty());
        const VipCustomer c = f.customer("p1");
        const VipInvoice invoice = *test::run(f.billing.createImportedCustomerInvoice(Money(1255, "OMR", 3), c, "r1"));
        // The change may arrive through the event loop, so this polls rather than checking at
        // once.
        QTRY_VERIFY(changes > 0);
        const QList<VipInvoiceFigures> invoices = container.read(accountingVipInvoicesProvider)->invoices();
        QCOMPARE(invoices.size(), 1);
        QCOMPARE(invoices.first().amount, Money(1255, "OMR", 3));
        QCOMPARE(invoices.first().issuedAt, invoice.issuedAt);
        QVERIFY(!invoices.first().voidedAt);
        // The watch callback refers to changes, which is declared after the container and so dies
        // before it. Disposing here happens while changes and page still exist.
        container.dispose();
    }

    // The books sum up the whole network: the invoices of every router, not
    // only of the router connected now.
    void theBooksCountEveryRoutersInvoices()
    {
        Fixture f;
        // Shares the events, repository and store with the fixture's controller and differs only
        // in its "ws_r2" id.
        VipBillingController other{&f.events, f.repo, QStringLiteral("ws_r2"), f.store};
        QTRY_VERIFY(!other.loading());
        const VipCustomer c = f.customer("p1");
        QVERIFY(test::run(f.billing.createImportedCustomerInvoice(Money(1255, "OMR", 3), c, "r1")));
        QVERIFY(test::run(other.createImportedCustomerInvoice(Money(32500, "YER", 0), f.customer("p2"), "r2")));
        ProviderContainer container;
        feedVipInvoicesToAccounting(container);
        container.overrideWithValue(vipBillingControllerProvider,
                                    std::shared_ptr<VipBillingController>(&f.billing, [](VipBillingController *) {}));
        container.overrideWithValue(vipBillingRepositoryProvider, f.repo);
        container.overrideWithValue(appDataEventsProvider,
                                    std::shared_ptr<AppDataEvents>(&f.events, [](AppDataEvents *) {}));
        // Reads the provider afresh on each call, so QTRY_COMPARE can poll it. Each entry joins
        // minor units and currency, as in "1255OMR", and sorting makes the result independent of
        // invoice order.
        const auto amounts = [&container] {
            QStringList out;
            for (const VipInvoiceFigures &invoice : container.read(accountingVipInvoicesProvider)->invoices())
                out.append(QString::number(invoice.amount.minorUnits()) + invoice.amount.currencyCode());
            out.sort();
            return out;
        };
        QTRY_COMPARE(amounts(), (QStringList{"1255OMR", "32500YER"}));
        container.dispose();
    }

    void renewalOnV7AddsAWaitingAssignment()
    {
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        CORVANE_SIMULATED_ONLY(rig);
        auto client = std::shared_ptr<RouterOsClient>(rig.restClient());
        // The card has to be a user the simulated router already holds.
        const QString card = rig.restRouter().store().rows("/user-manager/user").first().value("name");
        Fixture f;
        const VipCustomer c = f.customer(card);
        // The profile is padded with spaces on purpose: the store and the router row must both end
        // up with "1-Month".
        const auto result = test::run(f.billing.renewCustomer(Money(30000, "YER", 0), client, c, "n", true,
                                                              VipPaymentMethod::cash, " 1-Month ", "r1"));
        QVERIFY(result);
        QVERIFY(result->payment);
        QCOMPARE(f.billing.balanceForInvoice(result->invoice).state, VipInvoicePaymentState::paid);
        const VipCustomer renewed = *f.store->customerById(c.id);
        QCOMPARE(*renewed.routerWaitingProfile, QStringLiteral("1-Month"));
        QVERIFY(renewed.routerWaitingUserProfileId);
        QVERIFY(!renewed.preExpirySentAt);
        QCOMPARE(f.billing.renewals().first().status, VipRenewalStatus::succeeded);
        bool assigned = false;
        for (const Row &row : rig.restRouter().store().rows("/user-manager/user-profile"))
            assigned |= row.value("user") == card && row.value("profile") == "1-Month";
        QVERIFY(assigned);

        // A router that refuses: one failed record with the cleaned text, no invoice.
        const int invoices = int(f.billing.invoices().size());
        // Same customer id, with only the card number blanked to two spaces.
        VipCustomer blank = c;
        blank.cardNumber = QStringLiteral("  ");
        QVERIFY(!test::run(f.billing.renewCustomer(Money(0, "YER", 0), client, blank, "", true, VipPaymentMethod::cash,
                                                   "1-Month", "r1")));
        QCOMPARE(*f.billing.error(), QStringLiteral("رقم كرت VIP غير صالح للتجديد."));
        // The failed attempt now comes first, ahead of the earlier success, so renewals() lists
        // the newest first.
        QCOMPARE(f.billing.renewals().first().status, VipRenewalStatus::failed);
        QCOMPARE(int(f.billing.invoices().size()), invoices);
        test::run(client->close());
    }

    void renewalOnV6ActivatesAndZeroIsNotPaid()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        auto client = std::shared_ptr<RouterOsClient>(rig.apiClient());
        testbed::RouterMenuStore &router = rig.apiRouter().store();
        const QString card = router.rows(router.userMenu()).first().value("username");
        Fixture f;
        // Manual expiry mode is what the manualOverride status below depends on.
        const VipCustomer c = f.customer(card, VipExpiryMode::manual);
        const auto result = test::run(
            f.billing.renewCustomer(Money(0, "YER", 0), client, c, "", true, VipPaymentMethod::cash, "1-Week", "r1"));
        QVERIFY(result);
        // Nothing is owed on a zero renewal, so no payment is recorded even though the same true
        // flag produced one for 30000 YER in the v7 test.
        QVERIFY(!result->payment);
        const VipCustomer renewed = *f.store->customerById(c.id);
        QCOMPARE(renewed.syncStatus, VipRouterSyncStatus::manualOverride);
        // Here the profile takes effect at once, seen in the user's actual-profile, so nothing is
        // left waiting.
        QVERIFY(!renewed.routerWaitingProfile);
        for (const Row &row : router.rows(router.userMenu())) {
            if (row.value("username") == card)
                QCOMPARE(row.value("actual-profile"), QStringLiteral("1-Week"));
        }
        test::run(client->close());
    }
};

// Runs on a QCoreApplication without a GUI, which still supplies the event loop the polling macros
// need. The moc include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(VipBillingControllerTest)
#include "tst_vip_billing_controller.moc"
