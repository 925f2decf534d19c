// VIP customers through the real application window against the simulated v7
// and v6 routers, reached through the relay: a customer with a new card, an
// adopted card with its automatic invoice, a renewal that assigns the package
// on the router and invoices it, a payment in two parts, a reversal, and the
// expiry (v7) or the holder's comment (v6) following the router.
#include "core/detached_task.h"
#include "core/presentation/display_text.h"
#include "features/accounting/ui/payment_reversal_sheet.h"
#include "features/vip/ui/vip_billing_sheet.h"
#include "features/vip/ui/vip_customers_screen.h"
#include "features/vip/ui/vip_editor_sheet.h"
#include "features/vip/ui/vip_payment_editor.h"
#include "features/vip/ui/vip_renewal_editor.h"
#include "features/vip/vip_billing_controller.h"
#include "features/vip/vip_controller.h"
#include "features/vip/vip_providers.h"
#include "features/vip/vip_router_sync_service.h"
#include "main/ui/corvane_app.h"
#include "testbed/routeros/simulated_api_router.h"
#include "testbed/routeros/simulated_rest_router.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/modal_sheet.h"

#include "support/app_road.h"
#include "support/screen_render.h"
#include "support/test_support.h"

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using namespace corvane;
using Row = corvane::testbed::RouterMenuStore::Row;

namespace {

// Takes a VIP customer through a whole life on one router, then repeats it on the other
// generation. The screens are worked through their sheets, while results are read from the two VIP
// controllers and from the simulated router's store. The steps build on one another: the card made
// first is the one renewed, the renewal's invoice is the one paid in parts, and the second payment
// is the one reversed. A step starts after the sheet before it is gone and the screen or billing
// sheet is no longer busy.
constexpr int slow = test::roadTimeout;

// QTRY_VERIFY_WITH_TIMEOUT contains a bare return, which does not compile in a function that gives
// a value back; the void lambda gives it a place to return from. A sheet of another type casts to
// null, so the wait goes on until a T is on top. On a timeout the test is marked failed and null
// is returned.
template<typename T>
T *openSheet(QWidget &window)
{
    T *found = nullptr;
    [&] { QTRY_VERIFY_WITH_TIMEOUT((found = qobject_cast<T *>(ModalSheet::openOver(&window))), slow); }();
    return found;
}

// Waits for the sheet to be destroyed, not just hidden, as QPointer turns null on destruction.
// Call it while the sheet still exists, directly after submitting, because the guard has to be set
// on a live object.
void waitGone(QObject *sheet)
{
    QPointer<QObject> guard(sheet);
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), slow);
}

std::optional<VipCustomer> byCard(VipController &store, const QString &card)
{
    for (const VipCustomer &c : store.customers()) {
        if (c.cardNumber == card)
            return c;
    }
    return std::nullopt;
}

Row userRow(testbed::RouterMenuStore &router, const QString &name)
{
    const QString key = router.isV6() ? QStringLiteral("username") : QStringLiteral("name");
    for (const Row &row : router.rows(router.userMenu())) {
        if (row.value(key) == name)
            return row;
    }
    return {};
}

void pickProfile(QComboBox *box, const QString &name)
{
    const int index = box->findData(name);
    QVERIFY(index >= 0);
    // The router's name reads as typed ("1-Week", not "Week-1").
    QCOMPARE(box->itemText(index), displayText(name));
    box->setCurrentIndex(index);
    // setCurrentIndex does not emit activated(), which Qt keeps for a choice made by the user, so
    // it is sent by hand for whoever listens to it.
    Q_EMIT box->activated(index);
}

struct Road : test::AppRoad
{
    // The flag must match the store: it decides whether a manual expiry is given and where the
    // assigned package is looked for. Failed checks return from this method alone, so the caller
    // has to ask whether it failed.
    void vipScenario(testbed::RouterMenuStore &router, bool v6, const QString &picture)
    {
        VipCustomersScreen *screen = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((screen = openTab<VipCustomersScreen>()), slow);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->profiles().isEmpty(), slow);
        auto store = container().read(vipControllerProvider);
        auto billing = container().read(vipBillingControllerProvider);
        QTRY_VERIFY_WITH_TIMEOUT(!store->loading() && !billing->loading(), slow);
        // Worked out once, so that a run past midnight still compares with the same date. It has
        // no seconds, and the v6 check at the end expects it back unchanged.
        const QDateTime manualExpiry(QDate::currentDate().addDays(30), QTime(23, 59));

        // A customer with a new card.
        QVERIFY(test::clickButton(screen, "vipAddButton"));
        auto *editor = openSheet<VipEditorSheet>(window());
        editor->nameField()->setText(QStringLiteral("منصور الحكيمي"));
        editor->cardField()->setText(QStringLiteral("vip-road-1"));
        editor->passwordField()->setText(QStringLiteral("4455"));
        editor->whatsappField()->setText(QStringLiteral("+967 771 234 567"));
        pickProfile(editor->profileBox(), QStringLiteral("1-Week"));
        if (v6)
            editor->setManualExpiry(manualExpiry);
        QVERIFY(editor->submit());
        waitGone(editor);
        // The customer may be stored before its card is on the router; the router id shows that
        // the second part is done. The presence test comes first because an empty result must not
        // be dereferenced.
        QTRY_VERIFY_WITH_TIMEOUT(byCard(*store, "vip-road-1") && byCard(*store, "vip-road-1")->routerUserId, slow);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), slow);
        const Row made = userRow(router, "vip-road-1");
        QCOMPARE(made.value("comment"), QStringLiteral("منصور الحكيمي"));
        // v6 keeps the package in the user row, v7 as separate rows that name the user.
        if (v6) {
            QCOMPARE(made.value("actual-profile"), QStringLiteral("1-Week"));
        } else {
            bool assigned = false;
            for (const Row &row : router.rows("/user-manager/user-profile"))
                assigned |= row.value("user") == "vip-road-1" && row.value("profile") == "1-Week";
            QVERIFY(assigned);
        }

        // A card that already exists on the router, with its automatic invoice.
        QVERIFY(test::clickButton(screen, "vipAdoptButton"));
        auto *adopt = openSheet<VipEditorSheet>(window());
        QTRY_VERIFY_WITH_TIMEOUT(!adopt->loadingCards() && !adopt->existingCards().isEmpty(), slow);
        QString existing;
        for (const QVariantMap &row : adopt->existingCards()) {
            // Passes over cards without a package and those with the vip- prefix, which would
            // include the card made a moment ago.
            if (!row.value("profile").toString().isEmpty() && !row.value("name").toString().startsWith("vip-")) {
                existing = VipEditorSheet::cardName(row);
                break;
            }
        }
        QVERIFY(!existing.isEmpty());
        QVERIFY(adopt->suggestions(existing.left(4)).contains(existing));
        adopt->selectExistingCard(existing);
        adopt->nameField()->setText(QStringLiteral("زبون قديم"));
        if (v6)
            adopt->setManualExpiry(manualExpiry); // a v6 card is adopted with a date of its own
        QVERIFY(adopt->submit());
        waitGone(adopt);
        QTRY_VERIFY_WITH_TIMEOUT(byCard(*store, existing).has_value(), slow);
        const VipCustomer adopted = *byCard(*store, existing);
        QVERIFY(adopted.routerUserId);
        QTRY_VERIFY_WITH_TIMEOUT(!billing->invoicesForCustomer(adopted.id).isEmpty(), slow);
        QCOMPARE(billing->invoicesForCustomer(adopted.id).first().amount.currencyCode(), adopted.currencyCode);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), slow);

        // Renewal: the package is assigned on the router and invoiced.
        const VipCustomer first = *byCard(*store, "vip-road-1");
        // Started without waiting for its end, so that the test can work the billing sheet while
        // the call is still under way.
        runDetached(screen->openBilling(first));
        auto *bill = openSheet<VipBillingSheet>(window());
        bill->renewButton()->click();
        auto *renewal = openSheet<VipRenewalEditor>(window());
        renewal->chooseProfile(QStringLiteral("1-Month"));
        QVERIFY(renewal->submit());
        waitGone(renewal);
        QTRY_VERIFY_WITH_TIMEOUT(!billing->invoicesForCustomer(first.id).isEmpty() && !bill->isBusy(), slow);
        const VipInvoice invoice = billing->invoicesForCustomer(first.id).first();
        // This amount is the base for the payments below: 30,000 less 10,000 leaves the 20,000
        // that the second editor offers.
        QCOMPARE(invoice.amount, Money(30000, "YER", 0));
        QCOMPARE(billing->renewalsForCustomer(first.id).first().status, VipRenewalStatus::succeeded);
        if (v6) {
            QCOMPARE(userRow(router, "vip-road-1").value("actual-profile"), QStringLiteral("1-Month"));
        } else {
            // The check proves that the new package is on the router, not that it has started; it
            // is started by hand further down.
            bool waiting = false;
            for (const Row &row : router.rows("/user-manager/user-profile"))
                waiting |= row.value("user") == "vip-road-1" && row.value("profile") == "1-Month";
            QVERIFY(waiting);
        }

        // A payment in two parts.
        bill->payButton()->click();
        auto *pay = openSheet<VipPaymentEditor>(window());
        pay->amountField()->setText(QStringLiteral("10,000"));
        QVERIFY(pay->submit());
        waitGone(pay);
        QTRY_COMPARE_WITH_TIMEOUT(billing->balanceForInvoice(invoice).state, VipInvoicePaymentState::partial, slow);
        // click() on a disabled button does nothing, so the button has to be enabled again first.
        QTRY_VERIFY_WITH_TIMEOUT(!bill->isBusy() && bill->payButton()->isEnabled(), slow);
        bill->payButton()->click();
        auto *rest = openSheet<VipPaymentEditor>(window());
        QCOMPARE(rest->amountField()->text(), QStringLiteral("20,000"));
        QVERIFY(rest->submit());
        waitGone(rest);
        QTRY_COMPARE_WITH_TIMEOUT(billing->balanceForInvoice(invoice).state, VipInvoicePaymentState::paid, slow);
        QTRY_VERIFY_WITH_TIMEOUT(!bill->isBusy(), slow);
        test::renderScreen(window(), QSize(1280, 720), picture + QStringLiteral("_billing"));

        // A reversal through the shared sheet: the invoice is due again in part.
        const VipPayment second = billing->paymentsForCustomer(first.id).first();
        QTRY_VERIFY_WITH_TIMEOUT(bill->reversalButton(second.id), slow);
        bill->reversalButton(second.id)->click();
        auto *reverse = openSheet<PaymentReversalSheet>(window());
        reverse->reasonField()->setText(QStringLiteral("سداد مكرر"));
        reverse->submit();
        waitGone(reverse);
        QTRY_VERIFY_WITH_TIMEOUT(billing->isPaymentReversed(second.id), slow);
        QCOMPARE(billing->balanceForInvoice(invoice).outstanding, Money(20000, "YER", 0));
        QTRY_VERIFY_WITH_TIMEOUT(!bill->isBusy(), slow);
        QVERIFY(bill->dismiss());
        waitGone(bill);

        // The expiry follows the router.
        auto sync = container().read(vipRouterSyncProvider);
        QVERIFY(sync);
        if (v6) {
            // The date given by hand must survive the renewal unchanged.
            QCOMPARE(byCard(*store, "vip-road-1")->expiryAt()->toDateTime().toLocalTime(), manualExpiry);
            QCOMPARE(userRow(router, existing).value("comment"), QStringLiteral("زبون قديم"));
        } else {
            // A run the billing steps started may still be going with the
            // router's rows from before: let it end before the router changes,
            // so that the run asked for next reads the new assignment.
            test::run(sync->syncNow());
            // Plays the router's part by starting the 1-Month package that was waiting, from 5
            // January to 4 February 2031, which is 30 days; the customer's expiry must then be the
            // end date.
            QVERIFY(router.startWaitingAssignment("vip-road-1", "2031-01-05 10:00:00", "2031-02-04 10:00:00"));
            test::run(sync->syncNow());
            const VipCustomer followed = *byCard(*store, "vip-road-1");
            QCOMPARE(followed.routerExpiryAt->toDateTime().toLocalTime(), QDateTime(QDate(2031, 2, 4), QTime(10, 0)));
            QCOMPARE(followed.syncStatus, VipRouterSyncStatus::synced);
        }
        test::renderScreen(window(), QSize(1280, 720), picture);
    }
};

} // namespace

class VipRoadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        initialiseApplication();
        test::useTheme(false);
    }

    void customersOnBothRouters()
    {
        Road road;
        QVERIFY(road.signUp(QStringLiteral("vip@corvane.test"), QStringLiteral("vip-secret-7")));
        QVERIFY(road.addAndConnect(RouterOsGeneration::v7, QStringLiteral("برج v7")));
        road.vipScenario(road.bed().restRouter()->store(), false, QStringLiteral("vip_road_v7"));
        // The v6 pass is skipped when the v7 one failed, since the window may be left with an open
        // sheet or a busy screen.
        if (QTest::currentTestFailed())
            return;

        QVERIFY(road.disconnect());
        QVERIFY(road.addAndConnect(RouterOsGeneration::v6, QStringLiteral("برج v6")));
        road.vipScenario(road.bed().apiRouter()->store(), true, QStringLiteral("vip_road_v6"));
    }
};

QTEST_MAIN(VipRoadTest)
#include "tst_vip_road.moc"
