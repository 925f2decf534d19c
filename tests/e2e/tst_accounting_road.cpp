// The books through the real application window over the in-process testbed:
// a sales point is made from the accounting centre, a batch made on the v7
// router is handed to it from the voucher tab, the router shows sessions of
// some of its cards, opening the point books exactly those as sold, the cycle
// is closed, a payment recorded and reversed, and the statement PDF is read back.
#include "core/providers/providers.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/accounting_providers.h"
#include "features/accounting/ui/accounting_entry_sheet.h"
#include "features/accounting/ui/accounting_inventory_screen.h"
#include "features/accounting/ui/accounting_pdf_preview_screen.h"
#include "features/accounting/ui/accounting_workspace_screen.h"
#include "features/accounting/ui/payment_reversal_sheet.h"
#include "features/accounting/ui/sales_point_editor_sheet.h"
#include "features/accounting/ui/sales_point_statement_screen.h"
#include "features/accounting/ui/sales_point_workspace_screen.h"
#include "features/accounting/ui/sales_points_hub_screen.h"
#include "features/settings/ui/more_screen.h"
#include "features/vouchers/ui/voucher_batch_sheet.h"
#include "features/vouchers/ui/voucher_center_screen.h"
#include "main/ui/corvane_app.h"
#include "testbed/routeros/simulated_rest_router.h"
#include "testbed/testbed.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/toast.h"

#include "support/app_road.h"
#include "support/screen_render.h"
#include "support/test_support.h"
#include "support/voucher_pdf_probe.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

using namespace corvane;

namespace {

// Given to the waits that depend on loading or on the router. The plain QTRY_ macros in this test
// keep Qt Test's own default of five seconds.
constexpr int slow = test::roadTimeout;

// Looks at the window's direct children alone, so a toast has to be parented to the window itself
// to be seen. With several on screen the last in child order counts. No toast gives an empty
// string, which lets a QTRY_COMPARE on this function go on polling until the expected message
// turns up.
QString lastToast(QWidget &window)
{
    const auto toasts = window.findChildren<Toast *>(QString(), Qt::FindDirectChildrenOnly);
    return toasts.isEmpty() ? QString() : toasts.last()->message();
}

// The page on top of the navigator that holds `widget`.
template<typename T>
T *topPage(QWidget *widget)
{
    // Any widget inside the navigator serves as the starting point, so a test can pass the page it
    // is leaving and get the page that replaced it.
    PageNavigator *navigator = PageNavigator::of(widget);
    if (!navigator)
        return nullptr;
    // The pushed widget may be the page itself or a wrapper around it, so the cast is tried first
    // and the search below it second. Until the wanted page is on top the result is null, which is
    // what the QTRY_VERIFY callers poll on.
    QWidget *top = navigator->top();
    if (auto *page = qobject_cast<T *>(top))
        return page;
    return top ? top->findChild<T *>() : nullptr;
}

// Null both when no sheet is open and when the open one is of another type, so a caller can poll
// it until the expected sheet appears.
template<typename T>
T *openSheet(QWidget &window)
{
    return qobject_cast<T *>(ModalSheet::openOver(&window));
}

// Delivers a left click straight to the widget with sendEvent, without hit testing, so a label or
// icon lying over the centre does not take it. Both events have been handled when this returns. A
// null widget records a failure, but QVERIFY returns from this helper alone and the calling test
// runs on to its own next check.
void tap(QWidget *widget)
{
    QVERIFY(widget);
    const QPoint centre = widget->rect().center();
    // The press reports the left button both as the cause and as held down. The release further on
    // reports it as the cause with nothing held, as a real mouse would.
    QMouseEvent press(QEvent::MouseButtonPress, centre, widget->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, widget->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// The tiles and cards of one kind share an object name, so the accessible name tells them apart.
// Hidden ones are passed over because a page that is covered or on its way out can still own a
// widget with the same two names.
QWidget *named(QWidget *root, const QString &objectName, const QString &accessibleName)
{
    for (QWidget *widget : root->findChildren<QWidget *>(objectName))
        if (widget->accessibleName() == accessibleName && widget->isVisible())
            return widget;
    return nullptr;
}

} // namespace

// One long test whose stages feed each other: 8 cards in stock, 3 of them sold, 4.500 OMR gross,
// 4.050 due, paid down to 0, then back to 4.050 by the reversal. A stage cannot be moved or
// dropped without changing the figures the later ones expect.
class AccountingRoadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        initialiseApplication();
        test::useTheme(false);
    }

    void pointSellsSettlesAndStatesItsBooks()
    {
        test::AppRoad road;
        QVERIFY(road.signUp(QStringLiteral("books@corvane.test"), QStringLiteral("books-secret-1")));
        QVERIFY(road.addAndConnect(RouterOsGeneration::v7, QStringLiteral("برج v7")));
        QWidget &window = road.window();
        // Taken from the road's own container, so the checks read the controller's state directly
        // while the actions go through the widgets. The wait below lets it finish loading before
        // its lists are counted.
        auto books = road.container().read(accountingControllerProvider);
        QTRY_VERIFY_WITH_TIMEOUT(!books->loading(), slow);

        // More tab → accounting centre → sales points → a new point.
        MoreScreen *more = nullptr;
        // The assignment belongs to the polled expression: each poll looks the screen up again and
        // keeps the result. The inner parentheses mark the assignment as intended. The other
        // lookups in this test work the same way.
        QTRY_VERIFY_WITH_TIMEOUT((more = road.openTab<MoreScreen>()), slow);
        QWidget *tile = nullptr;
        QTRY_VERIFY((tile = named(more, QStringLiteral("tile"), QStringLiteral("المحاسبة ونقاط البيع"))));
        tap(tile);
        AccountingWorkspaceScreen *centre = nullptr;
        QTRY_VERIFY((centre = topPage<AccountingWorkspaceScreen>(more)));
        tap(named(centre, QStringLiteral("destination"), QStringLiteral("نقاط البيع")));
        SalesPointsHubScreen *hub = nullptr;
        QTRY_VERIFY((hub = topPage<SalesPointsHubScreen>(centre)));
        // The button can exist before it is enabled, and a disabled button ignores a mouse click,
        // so both are waited for.
        QTRY_VERIFY(hub->addButton() && hub->addButton()->isEnabled());
        QTest::mouseClick(hub->addButton(), Qt::LeftButton);
        SalesPointEditorSheet *editor = nullptr;
        QTRY_VERIFY((editor = openSheet<SalesPointEditorSheet>(window)));
        // The blanks around the name are deliberate: the point must be stored under the trimmed
        // name, which is compared below.
        editor->nameField()->setText(QStringLiteral("  بقالة النور "));
        // The currency is picked by its code in the item data, so neither the order nor the
        // wording of the list matters.
        editor->currencyBox()->setCurrentIndex(editor->currencyBox()->findData(QStringLiteral("OMR")));
        editor->commissionField()->setText(QStringLiteral("10"));
        QTest::mouseClick(editor->submitButton(), Qt::LeftButton);
        // The toast marks the end of the save. Once it shows, the controller's list can be
        // compared without another wait.
        QTRY_COMPARE(lastToast(window), QStringLiteral("تمت إضافة نقطة البيع بنجاح."));
        QCOMPARE(books->salesPoints().size(), 1);
        // Held as a copy, since its id is needed through the rest of the test while the
        // controller's list goes on changing.
        const SalesPoint point = books->salesPoints().first();
        QCOMPARE(point.name, QStringLiteral("بقالة النور"));
        // Commission is held in basis points, hundredths of a percent: the typed 10 becomes 10 ×
        // 100 = 1000.
        QCOMPARE(point.defaultCommissionBasisPoints, 1000);
        QCOMPARE(point.decimalDigits, 3);

        // Voucher tab: a batch of 8 cards handed to the point at 1.5 OMR each.
        PageNavigator::of(hub)->popToHome();
        // The pages pushed from the More tab were popped first, so the later visit starts again
        // from that tab's home page.
        VoucherCenterScreen *vouchers = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((vouchers = road.openTab<VoucherCenterScreen>()), slow);
        QList<QWidget *> opened;
        // Connected before the button is clicked, so the sheet's opening cannot be missed. The
        // slot writes to a local list by reference, which works because the connection is used
        // within this function.
        QObject::connect(vouchers, &VoucherCenterScreen::sheetOpened, vouchers, [&](QWidget *w) { opened.append(w); });
        // The profile list has to be there as well, because the batch form below selects one of
        // its entries by name.
        QTRY_VERIFY_WITH_TIMEOUT(!vouchers->isLoading() && !vouchers->profiles().isEmpty(), slow);
        QVERIFY(test::clickButton(vouchers, "newBatchButton"));
        QTRY_VERIFY(!opened.isEmpty());
        // A QPointer, because the sheet's deletion is the sign that the batch has been made: the
        // wait after the click on the create button ends when this turns null.
        QPointer<VoucherBatchSheet> batch = qobject_cast<VoucherBatchSheet *>(opened.last());
        QVERIFY(batch);
        batch->setCount(QStringLiteral("8"));
        batch->selectProfile(QStringLiteral("1-Week"));
        batch->selectSalesPoint(point.id);
        batch->setSalePrice(QStringLiteral("1.5"));
        batch->setSaleCommission(QStringLiteral("10"));
        QVERIFY(test::clickButton(batch, "createButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!batch, slow);
        const QList<VoucherCredential> cards = vouchers->lastBatch();
        QCOMPARE(cards.size(), 8);
        // The hand-over to the point is waited for separately, as the sheet being gone does not by
        // itself show that the stock has reached the books.
        QTRY_COMPARE_WITH_TIMEOUT(books->availableVoucherStock().size(), 8, slow);
        for (const VoucherStockItem &item : books->voucherStock()) {
            QCOMPARE(item.salesPointId, point.id);
            // The price is kept in minor units at the currency's three decimals: 1.5 × 1000 =
            // 1500.
            QCOMPARE(item.unitPrice, Money(1500, QStringLiteral("OMR"), 3));
        }

        // The router shows sessions of three of them.
        testbed::RouterMenuStore &store = road.bed().restRouter()->store();
        // Cards 1, 4 and 6 are neither at the start nor next to each other, so a reconciliation
        // that just booked the first three would fail. The rows go straight into the router's
        // store, and the application has to find them by asking the router.
        const QStringList used = {cards[1].username, cards[4].username, cards[6].username};
        for (const QString &user : used)
            store.insertRow(store.sessionMenu(), {{QStringLiteral("user"), user},
                                                  {QStringLiteral("active"), QStringLiteral("true")},
                                                  {QStringLiteral("uptime"), QStringLiteral("5m")}});

        // Opening the point books exactly those three.
        QTRY_VERIFY((more = road.openTab<MoreScreen>()));
        QTRY_VERIFY((tile = named(more, QStringLiteral("tile"), QStringLiteral("المحاسبة ونقاط البيع"))));
        tap(tile);
        QTRY_VERIFY((centre = topPage<AccountingWorkspaceScreen>(more)));
        tap(named(centre, QStringLiteral("destination"), QStringLiteral("نقاط البيع")));
        QTRY_VERIFY((hub = topPage<SalesPointsHubScreen>(centre)));
        QWidget *pointCard = nullptr;
        QTRY_VERIFY((pointCard = named(hub, QStringLiteral("pointCard"), QStringLiteral("بقالة النور"))));
        tap(pointCard);
        SalesPointEntryScreen *entry = nullptr;
        QTRY_VERIFY((entry = topPage<SalesPointEntryScreen>(hub)));
        // The start is checked along with the idle state: before the reconciliation begins the
        // books are idle too, and waiting on that alone could end too early.
        QTRY_VERIFY_WITH_TIMEOUT(entry->reconciliationStarted() && !books->busy(), slow);
        QTRY_COMPARE_WITH_TIMEOUT(books->activeVoucherSales().size(), 3, slow);
        // Both lists are sorted before the comparison, since the order in which the sales were
        // booked is not part of what is tested.
        QStringList soldUsers;
        for (const VoucherSale &sale : books->activeVoucherSales())
            soldUsers.append(sale.username);
        soldUsers.sort();
        QStringList expected = used;
        expected.sort();
        QCOMPARE(soldUsers, expected);
        SalesPointWorkspaceScreen *workspace = entry->workspace();
        workspace->setFilter(SalesPointStockFilter::sold);
        QTRY_COMPARE(workspace->shownCount(), 3);
        test::renderScreen(window, QSize(1280, 720), QStringLiteral("accounting_road_workspace"));

        // Inventory: close the cycle with nothing received now.
        PageNavigator::of(entry)->pop();
        // Second of two pops: the point's page went first and the hub goes now, which leaves the
        // accounting centre on top again.
        PageNavigator::of(hub)->pop();
        QTRY_VERIFY((centre = topPage<AccountingWorkspaceScreen>(more)));
        tap(named(centre, QStringLiteral("destination"), QStringLiteral("المخزون والجرد")));
        AccountingInventoryScreen *inventory = nullptr;
        QTRY_VERIFY((inventory = topPage<AccountingInventoryScreen>(centre)));
        QPushButton *close = nullptr;
        QTRY_VERIFY((close = inventory->findChild<QPushButton *>(QStringLiteral("closeCycle"))) && close->isEnabled());
        QTest::mouseClick(close, Qt::LeftButton);
        SalesPointSettlementSheet *closing = nullptr;
        QTRY_VERIFY((closing = openSheet<SalesPointSettlementSheet>(window)));
        // The answer is that no money is handed over at closing, so the whole net amount stays
        // open for the payment recorded on the statement page.
        closing->choose(false);
        QTest::mouseClick(closing->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(lastToast(window), QStringLiteral("تم إقفال الدورة. أصبح المخزون الحالي افتتاح الدورة الجديدة."));
        QCOMPARE(books->settlements().size(), 1);
        const SalesPointSettlement settlement = books->settlements().first();
        // 3 × 1.500 gross, 10 % commission: 4.050 OMR due to the network.
        QCOMPARE(settlement.grossSales, Money(4500, QStringLiteral("OMR"), 3));
        QCOMPARE(settlement.networkNetDue, Money(4050, QStringLiteral("OMR"), 3));

        // Statement: pay in full, then reverse the payment.
        QTRY_VERIFY((inventory->findChild<QPushButton *>(QStringLiteral("openStatement"))));
        QTest::mouseClick(inventory->findChild<QPushButton *>(QStringLiteral("openStatement")), Qt::LeftButton);
        SalesPointStatementScreen *statement = nullptr;
        QTRY_VERIFY((statement = topPage<SalesPointStatementScreen>(inventory)));
        QPushButton *pay = nullptr;
        QTRY_VERIFY((pay = statement->findChild<QPushButton *>(QStringLiteral("recordPayment"))));
        QTest::mouseClick(pay, Qt::LeftButton);
        SalesPointPaymentSheet *paying = nullptr;
        QTRY_VERIFY((paying = openSheet<SalesPointPaymentSheet>(window)));
        // The sheet is submitted as it opened, with no amount typed. The balance of zero checked
        // below shows that it proposes the full amount due.
        QTest::mouseClick(paying->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(lastToast(window), QStringLiteral("تم تسجيل السداد وتحديث الرصيد."));
        QCOMPARE(books->payments().size(), 1);
        QCOMPARE(books->accountSummaryForPoint(point.id).totalOutstanding.minorUnits(), 0);
        test::renderScreen(window, QSize(1280, 720), QStringLiteral("accounting_road_statement_paid"));

        QToolButton *undo = nullptr;
        QTRY_VERIFY((undo = statement->findChild<QToolButton *>(QStringLiteral("reversePayment"))) &&
                    undo->isEnabled());
        QTest::mouseClick(undo, Qt::LeftButton);
        PaymentReversalSheet *reversing = nullptr;
        QTRY_VERIFY((reversing = openSheet<PaymentReversalSheet>(window)));
        // The displayed amount drops the trailing zero: 4050 minor units at three decimals read as
        // 4.05.
        QCOMPARE(reversing->detailValue(QStringLiteral("المبلغ")), QStringLiteral("4.05 OMR"));
        // Padded with blanks like the point's name, since the stored reason must come out trimmed.
        reversing->reasonField()->setText(QStringLiteral(" سداد مكرر "));
        QTest::mouseClick(reversing->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(lastToast(window), QStringLiteral("تم عكس السداد وإعادة حساب الرصيد."));
        QCOMPARE(books->paymentReversals().size(), 1);
        QCOMPARE(books->paymentReversals().first().reason, QStringLiteral("سداد مكرر"));
        // Undoing the payment adds a reversal record and brings the outstanding amount back to the
        // full 4.050.
        QCOMPARE(books->accountSummaryForPoint(point.id).totalOutstanding, Money(4050, QStringLiteral("OMR"), 3));

        // The statement PDF, read back.
        QTRY_VERIFY(statement->pdfAction()->isEnabled());
        // The position on the screen is noted before the click, while the action is still laid out
        // on the visible page. It is used below to see what has come to lie at the same spot.
        const QPoint clicked = statement->pdfAction()->mapToGlobal(statement->pdfAction()->rect().center());
        QTest::mouseClick(statement->pdfAction(), Qt::LeftButton);
        AccountingPdfPreviewScreen *preview = nullptr;
        QTRY_VERIFY((preview = topPage<AccountingPdfPreviewScreen>(statement)));
        QTRY_VERIFY_WITH_TIMEOUT(!preview->building(), slow);
        // A second click where the first one was (a double click) does not save.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Pending layout requests were delivered just before, so the lookup sees the preview's
        // final geometry rather than a half-arranged page.
        QWidget *under = QApplication::widgetAt(clicked);
        QVERIFY(under);
        // The save button's children are ruled out too, because a click on one of them can end up
        // at the button.
        QVERIFY(under != preview->saveButton() && !preview->saveButton()->isAncestorOf(under));
        // Checked ahead of the document, so a failed build reports its own message instead of an
        // unreadable PDF.
        QVERIFY2(preview->failure().isEmpty(), qPrintable(preview->failure()));
        test::VoucherPdfProbe pdf(preview->document());
        QVERIFY(pdf.isReady());
        const QString text = pdf.text();
        QVERIFY2(text.contains(QStringLiteral("بقالة النور")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("4.05")), qPrintable(text));
        // The amounts are matched as parts of the text: 4.50 for the gross sales and 4.05 for the
        // net due, which a form with a third decimal would satisfy as well.
        QVERIFY2(text.contains(QStringLiteral("4.50")), qPrintable(text));
        test::renderScreen(window, QSize(1280, 720), QStringLiteral("accounting_road_statement_pdf"));
    }
};

// Supplies a main function with a QApplication, which the widgets need. The moc file is included
// after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(AccountingRoadTest)
#include "tst_accounting_road.moc"
