/*
 * Runs the voucher batch sheet as an operator would, through its named child widgets and its
 * setters, against accounting books read from the fixture's container and a fake runner. Each test
 * builds its own fixture, connects it and opens a new sheet in a window. Choosing a sales point
 * opens the price and commission fields; creating hands the form to the runner, which goes on
 * until the test calls finish(), and the sheet then closes with the result. Books load in the
 * background, so tests wait for them before relying on their points.
 */
#include "widgets/ui/app_text.h"
#include "core/presentation/display_text.h"
#include "support/visual_text.h"
#include "widgets/ui/form_field.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/accounting_providers.h"
#include "features/accounting/accounting_repository.h"
#include "features/vouchers/ui/voucher_batch_sheet.h"
#include "support/fake_voucher_batch_backend.h"
#include "support/layout_probe.h"
#include "support/router_app_fixture.h"
#include "support/screen_render.h"
#include "support/voucher_batch_fixture.h"

#include <QComboBox>
#include <QCoroSignal>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

using namespace corvane;
using corvane::test::RouterAppFixture;
using corvane::test::RouterTestRig;

namespace {

// Milliseconds. Loading the books may take longer than the five seconds QTRY macros wait by
// default, so waits for a load pass this limit instead.
constexpr int slow = 30000;

using test::shopDraft;

// The order matters: the sheet starts on the first profile. No test here picks one, yet they
// expect "1-Day" in the runner's form and 2500 as the price taken from the router.
QList<QVariantMap> profiles()
{
    return {test::oneDayProfile(), QVariantMap{{"name", "Free"}, {"validity", "1h"}, {"price", "0"}}};
}

// Looks the label up and reads it anew on each call, so a QTRY macro wrapped around it sees the
// text change.
QString lineText(VoucherBatchSheet &sheet)
{
    return sheet.findChild<AppLabel *>(QStringLiteral("salesPointLine"))->text();
}

// The name must be the widget's exact object name: findChild gives null for an unknown one, and
// callers use the pointer at once.
FormField *field(VoucherBatchSheet &sheet, const char *name)
{
    return sheet.findChild<FormField *>(QLatin1String(name));
}

} // namespace

// Keeps no members, so a test depends on nothing another one left behind except the theme, which
// is set once for them all.
class VoucherBatchSheetTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::useTheme(false); }

    // The sales points come from the books as they load and change while the sheet is open.
    void salesPointsFollowTheBooks()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        window.resize(1000, 760);
        window.show();
        auto *sheet = new VoucherBatchSheet(&window, f.app.container, profiles(), {},
                                            std::make_shared<test::FakeVoucherBatchBackend>());
        sheet->open();
        auto *choice = sheet->findChild<QComboBox *>(QStringLiteral("batchSalesPoint"));
        // Nothing has waited for the books yet, so the sheet opens while they load. These two
        // checks must come before the first wait, because a running event loop could finish the
        // load.
        QCOMPARE(lineText(*sheet), QStringLiteral("جار تحميل نقاط البيع..."));
        QVERIFY(!choice->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(
            lineText(*sheet),
            QStringLiteral(
                "لا توجد نقاط بيع نشطة. يمكنك إنشاء الدفعة بدون تسجيل محاسبي ثم إضافة نقاط البيع من مركز المحاسبة."),
            slow);
        // Entry 0 stands for "no accounting" and is there even with no points, so sales points
        // start at index 1 and the count is always one more than the number of points.
        QCOMPARE(choice->count(), 1);
        QCOMPARE(choice->itemText(0), QStringLiteral("بدون تسجيل محاسبي"));
        QVERIFY(choice->isEnabled());

        // The sheet was given the same container, so a point created through this controller
        // reaches the open list without the sheet being touched.
        auto books = f.app.container.read(accountingControllerProvider);
        const auto point = test::run(books->createSalesPoint(shopDraft(1250)));
        QTRY_COMPARE(choice->count(), 2);
        QCOMPARE(lineText(*sheet),
                 QStringLiteral("اختر نقطة البيع لتسجيل جميع كروت الدفعة كمخزون لديها بعد نجاح الإنشاء على الراوتر."));
        QCOMPARE(choice->itemData(1).toString(), point.id);

        // Choosing it: the commission of the point, the price of the printed card, the per-card line.
        auto *price = field(*sheet, "batchSalePrice");
        QVERIFY(!price->isVisibleTo(sheet));
        // QComboBox emits activated only when a user chooses, not on setCurrentIndex. The test
        // therefore emits it by hand, after the index is set, to stand for a real choice.
        choice->setCurrentIndex(1);
        Q_EMIT choice->activated(1);
        QVERIFY(price->isVisibleTo(sheet));
        // The draft's number is in hundredths of a percent: 1250 shows as 12.50, while the 1000
        // used in the next test shows as plain 10.
        QCOMPARE(field(*sheet, "batchSaleCommission")->text(), QStringLiteral("12.50"));
        QCOMPARE(price->text(), QStringLiteral("2500"));
        sheet->setSaleCommission(QStringLiteral("10"));
        auto *perCard = sheet->findChild<AppLabel *>(QStringLiteral("perCardLine"));
        // Worked through: 10 percent of 2,500 is 250, which leaves 2,250 for the network.
        // Direction marks are taken out first, since they are invisible characters that would make
        // the comparison fail.
        QCOMPARE(withoutDirectionMarks(perCard->text()),
                 QStringLiteral("لكل كرت: 2,500 YER • عمولة 250 YER • صافي الشبكة 2,250 YER"));
        // Each amount reads as typed, its currency after it.
        QCOMPARE(test::wordsLeftToRight(*perCard, {"2,500", "YER"}), (QStringList{"2,500", "YER"}));
        // Without a readable price there is nothing to work out, so the per-card line hides
        // instead of keeping its last amounts.
        sheet->setSalePrice(QStringLiteral("x"));
        QVERIFY(!perCard->isVisibleTo(sheet));

        // A point of another currency: the router's rial price is no price in
        // it, so it is not taken, and the field says why; back at the rial
        // point, it is taken again.
        SalesPointDraft omr = shopDraft(1000);
        omr.name = QStringLiteral("Muscat");
        omr.currencyCode = QStringLiteral("OMR");
        // Three decimals make 1.250 a proper price at this point.
        omr.decimalDigits = 3;
        const auto muscat = test::run(books->createSalesPoint(omr));
        QTRY_COMPARE(choice->count(), 3);
        // This puts back the router's own 2500 in place of the "x". A price equal to the router's
        // is dropped when the currency changes, even though it came through setSalePrice, while
        // the 1.250 entered further down stays.
        sheet->setSalePrice(QStringLiteral("2500"));
        sheet->selectSalesPoint(muscat.id);
        QCOMPARE(price->text(), QString());
        QCOMPARE(price->helper(), QStringLiteral("سعر الباقة على الراوتر بالريال اليمني ولا يُنسخ إلى نقطة بعملة "
                                                 "OMR: أدخل سعر الكرت بهذه العملة."));
        QVERIFY(!perCard->isVisibleTo(sheet));
        sheet->setSalePrice(QStringLiteral("1.250"));
        QVERIFY(perCard->isVisibleTo(sheet));
        // Only the start is compared, so the test does not fix how many zeros follow 1.25 or what
        // comes after the price.
        QVERIFY(withoutDirectionMarks(perCard->text()).startsWith(QStringLiteral("لكل كرت: 1.25")));
        sheet->selectSalesPoint(point.id);
        QCOMPARE(price->text(), QStringLiteral("1.250")); // typed by the operator: kept
        // An emptied price is filled from the router again when a point is selected, even if that
        // point is already the chosen one.
        sheet->setSalePrice(QString());
        sheet->selectSalesPoint(point.id);
        QCOMPARE(price->text(), QStringLiteral("2500"));
        QCOMPARE(price->helper(), QString());
        sheet->dismiss();
    }

    // The chosen point stays chosen across a new controller of the same books
    // (it loads afresh), and is let go when the point goes away.
    void choiceFollowsANewControllerAndAGonePoint()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        auto books = f.app.container.read(accountingControllerProvider);
        // Points are created only once the first load is over, so the sheet opened later starts
        // from books that are complete.
        QTRY_VERIFY_WITH_TIMEOUT(!books->loading(), slow);
        const auto shop = test::run(books->createSalesPoint(shopDraft(1000)));
        SalesPointDraft kiosk = shopDraft();
        kiosk.name = QStringLiteral("Kiosk");
        const auto other = test::run(books->createSalesPoint(kiosk));
        QWidget window;
        window.resize(1000, 760);
        window.show();
        auto *sheet = new VoucherBatchSheet(&window, f.app.container, profiles(), {},
                                            std::make_shared<test::FakeVoucherBatchBackend>());
        sheet->open();
        auto *choice = sheet->findChild<QComboBox *>(QStringLiteral("batchSalesPoint"));
        auto *price = field(*sheet, "batchSalePrice");
        // Compared without waiting: the books are already loaded, so opening the sheet fills the
        // list at once with the "no accounting" entry and two points.
        QCOMPARE(choice->count(), 3);
        sheet->selectSalesPoint(shop.id);
        QCOMPARE(sheet->sale().salesPointId, shop.id);

        // A new controller: loading first, then the same choice.
        f.app.container.invalidate(accountingControllerProvider);
        // The earlier pointer belongs to the controller just invalidated. It has to be read again
        // before the test waits on the load or deletes a point through it.
        books = f.app.container.read(accountingControllerProvider);
        QTRY_VERIFY_WITH_TIMEOUT(!books->loading(), slow);
        QTRY_COMPARE(choice->count(), 3);
        // The choice is found again by the id in the entry's data, which stays the same when the
        // list is rebuilt.
        QCOMPARE(choice->currentData().toString(), shop.id);
        QVERIFY(price->isVisibleTo(sheet));
        QCOMPARE(sheet->sale().salesPointId, shop.id);
        QCOMPARE(field(*sheet, "batchSaleCommission")->text(), QStringLiteral("10"));

        // The point is deleted: no point, no sale fields, the other one still offered.
        test::run(books->deleteSalesPoint(shop.id));
        QTRY_COMPARE(choice->count(), 2);
        QCOMPARE(choice->currentIndex(), 0);
        QCOMPARE(choice->itemData(1).toString(), other.id);
        QVERIFY(!price->isVisibleTo(sheet));
        QCOMPARE(sheet->sale().salesPointId, QString());
        // The commission returns to 0, so the 10 percent of the deleted point does not stay behind
        // in the hidden field.
        QCOMPARE(field(*sheet, "batchSaleCommission")->text(), QStringLiteral("0"));
        sheet->dismiss();
    }

    // With a point chosen, the price and the commission sit side by side on a
    // wide sheet and one under the other on a narrow one; nothing is cut.
    void salesPointSectionFitsTheSheet_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("oneColumn");
        // One width for each arrangement: at 480 the fields are stacked, at 1000 they share a row.
        QTest::newRow("480") << 480 << true;
        QTest::newRow("1000") << 1000 << false;
    }
    void salesPointSectionFitsTheSheet()
    {
        QFETCH(int, width);
        QFETCH(bool, oneColumn);
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        auto books = f.app.container.read(accountingControllerProvider);
        QTRY_VERIFY_WITH_TIMEOUT(!books->loading(), slow);
        const auto point = test::run(books->createSalesPoint(shopDraft(1250)));
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        window.resize(width, 700);
        window.show();
        auto *sheet = new VoucherBatchSheet(&window, f.app.container, profiles(), {},
                                            std::make_shared<test::FakeVoucherBatchBackend>());
        sheet->open();
        sheet->selectSalesPoint(point.id);
        auto *price = field(*sheet, "batchSalePrice");
        auto *commission = field(*sheet, "batchSaleCommission");
        auto *perCard = sheet->findChild<AppLabel *>(QStringLiteral("perCardLine"));
        QTRY_VERIFY(perCard->isVisible());
        // The list is empty when nothing sticks out sideways. It is retried because layouts settle
        // in the event loop after the sale fields appear.
        QTRY_COMPARE(test::sidewaysOverflow(sheet->panel()), QStringList());
        // One comparison serves both rows: fields side by side have the same y, so "greater" is
        // false, and it turns true only when the commission sits lower.
        QCOMPARE(commission->y() > price->y(), oneColumn);
        auto *scroll = sheet->findChild<QScrollArea *>();
        // The casts give the list one element type. Each widget is scrolled into view first, with
        // no extra margin, because at a height of 700 it may lie outside the visible part.
        for (QWidget *shown : {static_cast<QWidget *>(commission), static_cast<QWidget *>(perCard)}) {
            scroll->ensureWidgetVisible(shown, 0, 0);
            QTRY_VERIFY2(test::wholeShown(shown), qPrintable(shown->objectName()));
        }
        test::renderScreen(window, QSize(width, 700), QStringLiteral("voucher_batch_sale_%1").arg(width));
        sheet->dismiss();
    }

    // Messages show under their fields and nothing is run; a price of 0 is a price.
    void validationUnderEachField()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        auto books = f.app.container.read(accountingControllerProvider);
        QTRY_VERIFY_WITH_TIMEOUT(!books->loading(), slow);
        const auto point = test::run(books->createSalesPoint(shopDraft()));
        QWidget window;
        window.resize(1000, 760);
        window.show();
        auto runner = std::make_shared<test::FakeVoucherBatchBackend>();
        auto *sheet = new VoucherBatchSheet(&window, f.app.container, profiles(), {}, runner);
        sheet->open();
        sheet->selectSalesPoint(point.id);
        // Three wrong values go in together, because create() must report every field in one pass
        // and not stop at the first. The username length is left valid to show that a good field
        // gets no message.
        sheet->setCount(QStringLiteral("0"));
        sheet->setSalePrice(QStringLiteral("-3"));
        sheet->setSaleCommission(QStringLiteral("150"));
        sheet->create();
        QCOMPARE(runner->calls, 0);
        QCOMPARE(field(*sheet, "batchCount")->error(), QStringLiteral("من 1 إلى 5000."));
        QCOMPARE(field(*sheet, "batchSalePrice")->error(), QStringLiteral("أدخل سعرًا صحيحًا."));
        QCOMPARE(field(*sheet, "batchSaleCommission")->error(), QStringLiteral("من 0 إلى 100."));
        QCOMPARE(field(*sheet, "usernameLength")->error(), QString());

        sheet->setCount(QStringLiteral("5"));
        // Zero is the lower limit for both price and commission, so this run must start where -3
        // and 150 were refused.
        sheet->setSalePrice(QStringLiteral("0"));
        sheet->setSaleCommission(QStringLiteral("0"));
        sheet->create();
        QCOMPARE(runner->calls, 1);
        QCOMPARE(field(*sheet, "batchSalePrice")->error(), QString());
        QCOMPARE(runner->form.batchCount, QStringLiteral("5"));
        QCOMPARE(runner->form.selectedProfile, std::optional<QString>(QStringLiteral("1-Day")));
        // The sheet is deleted after it closes, so the raw pointer must not be used after
        // finish(). The guard turns null at that moment and shows the closing.
        QPointer<VoucherBatchSheet> guard(sheet);
        VoucherCredential card;
        card.username = QStringLiteral("k1");
        // The outcome has to be filled before finish(), which ends the run with it. One card is
        // enough although five were asked for.
        runner->outcome.cards = {card};
        runner->finish();
        // A run that ends without a failure closes the sheet; the made card goes to the chosen point.
        QTRY_VERIFY(!guard);
        // The test shares ownership of the runner, so what it recorded can still be read once the
        // sheet is gone.
        QCOMPARE(runner->sale.salesPointId, point.id);
        QCOMPARE(runner->sale.price, QStringLiteral("0"));
    }

    // The sheet shows the runner's progress, stops it, and closes with its result.
    void showsProgressStopAndResult()
    {
        RouterAppFixture f(RouterTestRig::Kind::Api, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        QWidget window;
        window.resize(1000, 760);
        window.show();
        auto runner = std::make_shared<test::FakeVoucherBatchBackend>();
        QPointer<VoucherBatchSheet> sheet = new VoucherBatchSheet(&window, f.app.container, profiles(), {}, runner);
        sheet->open();
        sheet->setCount(QStringLiteral("10"));
        // No sales point is chosen and the books are not waited for: a batch can be run without
        // either.
        sheet->create();
        QVERIFY(sheet->isBusy());
        // dismiss() returns false while a run is going, so the sheet stays open until the runner
        // finishes.
        QVERIFY(!sheet->dismiss());
        auto *progress = sheet->findChild<AppLabel *>(QStringLiteral("progressText"));
        auto *stop = sheet->findChild<QPushButton *>(QStringLiteral("cancelButton"));
        auto *createButton = sheet->findChild<QPushButton *>(QStringLiteral("createButton"));
        QVERIFY(stop->isVisible() && stop->isEnabled());
        QVERIFY(!createButton->isEnabled());
        runner->advance(3);
        QCOMPARE(progress->text(), QStringLiteral("تم إنشاء 3 من 10"));
        // Stopping is a request, not an end: cards under way still complete, and the sheet waits
        // for finish(). The button goes off so that the request is made once.
        stop->click();
        QVERIFY(runner->stopped);
        QVERIFY(!stop->isEnabled());
        QCOMPARE(progress->text(), QStringLiteral("جارٍ الإيقاف بعد الكروت الجارية..."));
        VoucherCredential card;
        card.username = QStringLiteral("k7");
        runner->outcome.batchTag = QStringLiteral("CV-1");
        runner->outcome.cards = {card};
        QSignalSpy notices(sheet.data(), &VoucherBatchSheet::notice);
        std::optional<int> answer;
        // -1 means no result at all, which keeps that case apart from a result holding zero cards.
        qsizetype resultCards = -1;
        // The result is read inside the handler, because the sheet may already be deleted when the
        // wait below returns. Spy and handler are both attached before finish() so that no signal
        // is missed.
        connect(sheet.data(), &ModalSheet::finished, this, [&](int a) {
            answer = a;
            resultCards = sheet->result() ? sheet->result()->vouchers.size() : -1;
        });
        runner->finish();
        QTRY_VERIFY(answer.has_value());
        // A stopped run that made cards still closes as accepted, so the caller receives those
        // cards.
        QCOMPARE(*answer, int(ModalSheet::accepted));
        QCOMPARE(resultCards, 1);
        QCOMPARE(notices.size(), 1);
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included here for
// Q_OBJECT to link.
QTEST_MAIN(VoucherBatchSheetTest)
#include "tst_voucher_batch_sheet.moc"
