// The VIP screen and its sheets through the real widgets, offscreen: panels,
// filters, search and selection, the editor, the billing sheet with its
// editors, rendered light and dark, wide and narrow.
#include "core/data/sync_bounds.h"
#include "core/detached_task.h"
#include "core/presentation/display_text.h"
#include "core/theme/app_theme.h"
#include "features/accounting/ui/payment_reversal_sheet.h"
#include "features/vip/ui/vip_billing_sheet.h"
#include "features/vip/ui/vip_card_grid.h"
#include "features/vip/ui/vip_customers_screen.h"
#include "features/vip/ui/vip_editor_sheet.h"
#include "features/vip/ui/vip_payment_editor.h"
#include "features/vip/ui/vip_renewal_editor.h"
#include "features/vip/vip_billing_controller.h"
#include "features/vip/vip_billing_repository.h"
#include "features/vip/vip_controller.h"
#include "features/vip/vip_customers_workflow.h"
#include "features/vip/vip_providers.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/loading_view.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/modal_sheet.h"
#include "platform/preferences_store.h"

#include "support/app_fixture.h"
#include "support/declined_question.h"
#include "support/fake_vip_backend.h"
#include "support/layout_probe.h"
#include "support/screen_render.h"
#include "support/wheel_turn.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/toast.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace corvane;

namespace {

// Turns a day count, fractions and negatives included, into a time counted from the moment of the
// call: 3.5 becomes 302400 seconds ahead, -1 becomes 86400 seconds back. Two calls therefore
// differ by the time between them, so the tests compare states and counts, not exact dates.
Timestamp inDays(double days)
{
    return Timestamp::nowLocal().addSeconds(qint64(days * 86400));
}

// Builds a record whose id, card number, number format and expiry mode all follow from `i`, so a
// test can foretell them. For i = 1: id "c1", card "700101", WhatsApp "967771234101", manual
// expiry. No `days` leaves both expiry dates unset.
VipCustomer customer(int i, const QString &name, std::optional<double> days, const QString &profile)
{
    VipCustomer c;
    c.id = QStringLiteral("c%1").arg(i);
    c.cardNumber = QString::number(700100 + i);
    c.customerName = name;
    // Odd indexes get bare digits, even ones a number written with a plus and spaces, so both ways
    // of writing it reach the screen.
    c.whatsapp = i % 2 ? QStringLiteral("967771234%1").arg(100 + i) : QStringLiteral("+967 77 123 4567");
    c.profile = profile;
    // Indexes divisible by three take their expiry from the router. Of the five seeded customers
    // these are c0 and c3; c1, c2 and c4 are manual.
    c.expiryMode = i % 3 ? VipExpiryMode::manual : VipExpiryMode::router;
    if (days) {
        // The date goes only into the field that belongs to the mode; the other one stays empty.
        if (c.expiryMode == VipExpiryMode::manual)
            c.manualExpiryAt = inDays(*days);
        else
            c.routerExpiryAt = inDays(*days);
    }
    // The sync status has to agree with the mode chosen above, or the record would describe a
    // state that contradicts itself.
    c.syncStatus =
        c.expiryMode == VipExpiryMode::manual ? VipRouterSyncStatus::manualOverride : VipRouterSyncStatus::synced;
    return c;
}

// The seeded application and the VIP screen in a shown window. Members are destroyed in reverse
// order, so `window`, and the screen inside it, goes before the controllers and the fixture whose
// container the screen was built on. Keep `window` declared after them.
struct Screen
{
    test::AppFixture fixture;
    std::shared_ptr<VipController> store;
    std::shared_ptr<VipBillingController> billing;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    VipCustomersScreen *screen = nullptr;

    // Seeds in the order the data depends on: router, customers, invoices, payments, and only then
    // the screen, which therefore finds everything in place when it is built. Each `test::run`
    // finishes its step before the next one uses the result.
    Screen()
    {
        // The router is connected before the controllers are read from the container. Its "r1" is
        // the same id the invoices below are created with.
        fixture.connectRouter(QStringLiteral("10.0.0.1"), RouterOsGeneration::v7, QStringLiteral("r1"));
        store = fixture.container.read(vipControllerProvider);
        // The first load must be over before the seed is written, so that loading and seeding do
        // not overlap.
        QTRY_VERIFY(!store->loading());
        // Five customers chosen for the filters: 3.5 and 7.9 days left, 12 days left, one expired
        // yesterday, and one with neither name, date nor profile. Several tests count on these
        // numbers, for example the six customers expected after one is added.
        const QList<VipCustomer> seed{
            customer(0, QStringLiteral("أحمد سالم"), 3.5, QStringLiteral("1-Month")),
            customer(1, QStringLiteral("فاطمة علي"), 12, QStringLiteral("1-Month")),
            customer(2, QStringLiteral("Omar"), -1, QStringLiteral("1-Week")),
            customer(3, QString(), std::nullopt, QString()),
            customer(4, QStringLiteral("خالد"), 7.9, QStringLiteral("VIP-Unlimited")),
        };
        test::run(store->upsertMany(seed));
        billing = fixture.container.read(vipBillingControllerProvider);
        QTRY_VERIFY(!billing->loading());
        // Amounts are in minor units with the digit count beside them: 30000 with 0 digits is
        // 30,000 YER. Paying 10,000 of it leaves c0 with an invoice partly paid and a payment,
        // "TX-1", that can still be reversed.
        const auto invoice = test::run(billing->createImportedCustomerInvoice(Money(30000, "YER", 0), seed[0], "r1"));
        test::run(billing->recordPayment(Money(10000, "YER", 0), *invoice, VipPaymentMethod::cash, "", "TX-1"));
        // 2500 with 2 digits is 25.00 USD. The invoice is paid in full and that payment then
        // reversed, so c1's ledger holds a reversed payment to draw.
        const auto paid = test::run(billing->createImportedCustomerInvoice(Money(2500, "USD", 2), seed[1], "r1"));
        const auto payment =
            test::run(billing->recordPayment(Money(2500, "USD", 2), *paid, VipPaymentMethod::electronic, "", ""));
        test::run(billing->reversePayment(*payment, QStringLiteral("سداد مكرر")));
        // 1255 with 3 digits is 1.255 OMR, left unpaid for the test that pays it in full.
        test::run(billing->createImportedCustomerInvoice(Money(1255, "OMR", 3), seed[2], "r1"));
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new VipCustomersScreen(fixture.container, window.get());
        layout->addWidget(screen);
        window->resize(1280, 720);
        window->show();
        QTRY_VERIFY(screen->grid()->isVisible());
        // Builds the page at once, so a test starts from a finished list and need not wait for a
        // scheduled rebuild.
        screen->rebuildNow();
    }

    // Waits until the sheet open over the window is a `T` and returns it. While another kind of
    // sheet is in front the cast gives null and the wait goes on; if the time runs out, the
    // failure is recorded and null is returned.
    template<typename T>
    T *sheet()
    {
        T *found = nullptr;
        // QTRY_VERIFY leaves its function with a plain `return;`, which does not compile in one
        // that returns a pointer. The lambda gives it a void function to leave.
        [&] { QTRY_VERIFY((found = qobject_cast<T *>(ModalSheet::openOver(window.get())))); }();
        return found;
    }
};

// The application on a v7 router with a customer store of its own, empty and loaded.
struct OwnStore
{
    test::AppFixture fixture;
    QTemporaryDir dir;
    std::shared_ptr<VipController> store;

    OwnStore()
    {
        fixture.connectRouter(QStringLiteral("10.0.0.1"), RouterOsGeneration::v7, QStringLiteral("r1"));
        // The preferences live in the temporary directory, so each `OwnStore` starts with no
        // customers and its file goes away with `dir`.
        auto prefs = std::make_shared<platform::PreferencesStore>(dir.filePath(QStringLiteral("p.json")));
        // Built by hand, not read from the container: the tests hand this same store to their fake
        // backend and can then check in it what the screen's actions wrote.
        store = std::make_shared<VipController>(prefs, nullptr, nullptr, QString(), QStringList(), QStringLiteral("s"),
                                                QString());
        QTRY_VERIFY(!store->loading());
    }

    // The VIP screen over `backend`, shown in a window of the wide size.
    VipCustomersScreen *show(VipCustomersBackend *backend)
    {
        // Unlike `Screen`, no rebuild is forced here; a test that needs the panels laid out at
        // once calls `rebuildNow()` itself. Call it once per `OwnStore`, since the window takes a
        // single layout.
        auto *layout = new QVBoxLayout(&window);
        auto *screen = new VipCustomersScreen(fixture.container, backend, &window);
        layout->addWidget(screen);
        window.resize(1280, 720);
        window.show();
        // The lambda takes the bare `return;` of QTRY_VERIFY, as this method has a pointer to
        // return.
        [&] { QTRY_VERIFY(screen->grid()->isVisible()); }();
        return screen;
    }

    // Declared last so that it is destroyed first: the screen inside it goes while the store, its
    // directory and the fixture still exist.
    QWidget window;
};

// Closes the sheet and waits until it is gone, so that the step awaiting it
// has resumed before the test goes on. A form the test changed asks first;
// its changes are let go.
void dismissAndWait(ModalSheet *sheet)
{
    // The pointer clears itself when the sheet is destroyed, which makes the deletion something
    // that can be waited for.
    QPointer<ModalSheet> guard(sheet);
    // `dismiss()` answers false when the sheet does not close at once. The only accepted reason is
    // a changed form asking whether to drop its edits; anything else fails the check below.
    if (!sheet->dismiss()) {
        QVERIFY(sheet->askingToLeave());
        // The question is looked up over the sheet itself and not over the window, because it
        // belongs to the form being left.
        ModalSheet *question = ModalSheet::openOver(sheet);
        QVERIFY(question && question->title() == QStringLiteral("تجاهل التعديلات؟"));
        // The button is found by its text, which is the question's title without the question
        // mark. Clicking it lets the edits go, and the sheet then closes.
        for (QPushButton *button : question->panel()->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("تجاهل التعديلات"))
                button->click();
    }
    QTRY_VERIFY(guard.isNull());
}

// For sheets that close by themselves after a submit or a click; it only waits and dismisses
// nothing. Call it while the sheet still exists, before anything else runs the event loop, because
// the guard has to be made from a live pointer.
void waitGone(ModalSheet *sheet)
{
    QPointer<ModalSheet> guard(sheet);
    QTRY_VERIFY(guard.isNull());
}

} // namespace

// Each test builds its own application, store and window, so their order does not matter. The
// theme is the state they share: a test that turns it dark sets it back to light at its end.
class VipCustomersScreenTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::useTheme(false); }

    // The floating buttons lie over nothing the page shows, the empty list's
    // card and the customers' panels alike, as the page rests and when it is
    // scrolled, at every page height from a short window to a tall one, wide
    // and narrow.
    void floatingButtonsCoverNothing()
    {
        Screen s;
        auto *scroll = s.screen->findChild<QScrollArea *>(QStringLiteral("vipScroll"));
        QList<QSize> sizes;
        // Heights from 420 to 900 in steps of 20 make 25 per width, 50 sizes in all. With two list
        // states and three scroll positions that is 300 checks.
        for (const int width : {1366, 480})
            for (int height = 420; height <= 900; height += 20)
                sizes.append(QSize(width, height));
        for (const bool empty : {true, false}) {
            // A search nobody matches empties the list without touching the store; an empty search
            // brings the five customers back.
            s.screen->setSearch(empty ? QStringLiteral("لا أحد بهذا الاسم") : QString());
            for (const QSize size : std::as_const(sizes)) {
                s.window->resize(size);
                s.screen->rebuildNow();
                // The header built anew replaces the old one (and its card) once the loop runs.
                QTRY_COMPARE(s.screen->findChildren<QWidget *>(QStringLiteral("vipEmpty")).size(), 1);
                // The card exists in both states and only its visibility changes. The count just
                // awaited matters here: with the old header still around, `findChild` could return
                // the card that is about to go.
                QTRY_COMPARE(s.screen->findChild<QWidget *>(QStringLiteral("vipEmpty"))->isVisible(), empty);
                QScrollBar *bar = scroll->verticalScrollBar();
                for (const int step : {0, 1, 2}) {
                    // Top, middle and end of the page. On a page that needs no scrolling the
                    // maximum is 0 and the three steps look at the same place.
                    bar->setValue(step == 0 ? 0 : step == 1 ? bar->maximum() / 2 : bar->maximum());
                    const QStringList covered = test::coveredByFloatingButtons(s.window.get());
                    QVERIFY2(covered.isEmpty(), qPrintable(QStringLiteral("%1x%2%3 at %4: ")
                                                               .arg(size.width())
                                                               .arg(size.height())
                                                               .arg(empty ? " (empty)" : "")
                                                               .arg(bar->value()) +
                                                           covered.join(QLatin1Char('\n'))));
                }
            }
        }
    }

    // An editor's save, and the list read again after it (a sync brings the
    // change back), leave the page where the operator scrolled it.
    void aSaveKeepsThePlace()
    {
        Screen s;
        // A narrow, short window gives a page long enough to scroll.
        s.window->resize(480, 768);
        auto *scroll = s.screen->findChild<QScrollArea *>(QStringLiteral("vipScroll"));
        QScrollBar *bar = scroll->verticalScrollBar();
        // More than 400 pixels of scrolling puts the middle over 200 pixels from either end, so a
        // jump to the top or the bottom cannot pass for the page having stayed.
        QTRY_VERIFY(bar->maximum() > 400);
        // The focus in the header (a filter chip clicked before), out of sight at the top.
        test::settle();
        // More than one button can carry this name, so the visible one is taken. The guarded
        // pointer is used because a rebuild replaces the header and the button with it.
        QPointer<QPushButton> selectAll;
        for (QPushButton *button : s.screen->findChildren<QPushButton *>(QStringLiteral("vipSelectAll")))
            if (button->isVisible())
                selectAll = button;
        QVERIFY(selectAll);
        // The difficult case: the widget with the focus is above the visible part and is replaced
        // by the rebuild, and a scroll area may move to wherever the focus goes next.
        selectAll->setFocus(Qt::MouseFocusReason);
        QVERIFY(selectAll->hasFocus());
        const int place = bar->maximum() / 2;
        bar->setValue(place);
        test::settle();
        // The place must hold before anything is rebuilt; otherwise a later mismatch would say
        // nothing about the rebuild.
        QCOMPARE(bar->value(), place);

        // The list drawn anew (a save, a change that arrives) with the focus there.
        s.screen->rebuildNow();
        test::settle();
        QCOMPARE(bar->value(), place);

        // `openEditor` ends only once its sheet has been answered, so it is started detached and
        // the test goes on to play the operator.
        runDetached(s.screen->openEditor(s.store->customers().at(1)));
        auto *editor = s.sheet<VipEditorSheet>();
        editor->nameField()->setText(QStringLiteral("فاطمة علي الحداد"));
        QVERIFY(editor->submit());
        QTRY_VERIFY(!ModalSheet::openOver(s.window.get()));
        // The save goes on after its sheet has closed. The place is compared only once that work
        // is over and the page has settled.
        QTRY_VERIFY(!s.screen->isBusy());
        test::settle();
        QCOMPARE(bar->value(), place);

        // The store read again, as a change that arrives from the cloud makes
        // it, with the focus in the search field (typed in before).
        test::settle();
        // The visible search box is chosen and the line edit inside it given the focus, as if the
        // operator had been typing there.
        for (QWidget *w : s.screen->findChildren<QWidget *>(QStringLiteral("vipSearch")))
            if (w->isVisible())
                for (QLineEdit *edit : w->findChildren<QLineEdit *>())
                    edit->setFocus(Qt::MouseFocusReason);
        // Set again after the focus moved, as taking the focus may itself have scrolled the page.
        bar->setValue(place);
        runDetached(s.store->reload());
        QTRY_VERIFY(!s.store->loading());
        test::settle();
        QCOMPARE(bar->value(), place);
    }

    // A save without an expiry date asks for the date; only where the sheet
    // offers the automatic expiry (v7) does it name that choice too.
    void missingExpiryAsksForWhatTheSheetOffers_data()
    {
        QTest::addColumn<bool>("v6");
        QTest::addColumn<QString>("notice");
        QTest::newRow("v6") << true << QStringLiteral("حدد تاريخ ووقت الانتهاء.");
        QTest::newRow("v7") << false << QStringLiteral("حدد تاريخ الانتهاء اليدوي أو اختر المزامنة التلقائية.");
    }
    void missingExpiryAsksForWhatTheSheetOffers()
    {
        QFETCH(bool, v6);
        QFETCH(QString, notice);
        // Set up by hand because `Screen` is fixed to a v7 router and this test needs both
        // generations.
        const RouterOsGeneration generation = v6 ? RouterOsGeneration::v6 : RouterOsGeneration::v7;
        test::AppFixture fixture;
        fixture.connectRouter(QStringLiteral("10.0.0.1"), generation, QStringLiteral("r1"));
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *screen = new VipCustomersScreen(fixture.container, &window);
        layout->addWidget(screen);
        window.resize(1280, 720);
        window.show();
        QTRY_VERIFY(screen->grid()->isVisible());
        runDetached(screen->openEditor());
        VipEditorSheet *editor = nullptr;
        QTRY_VERIFY((editor = qobject_cast<VipEditorSheet *>(ModalSheet::openOver(&window))));
        // The button for automatic expiry exists on v7 and is absent on v6. This is the difference
        // the two notices reflect.
        QCOMPARE(editor->findChild<QPushButton *>(QStringLiteral("vipModeRouter")) != nullptr,
                 generation == RouterOsGeneration::v7);
        // Manual mode is chosen and no date given, while the card and the number are filled in
        // properly, so the date is the one thing left to refuse.
        editor->setExpiryMode(VipExpiryMode::manual);
        editor->cardField()->setText(QStringLiteral("vip-77"));
        editor->whatsappField()->setText(QStringLiteral("+967 771 234 567"));
        // The spy has to exist before the submit, since the notice is emitted during that call.
        // Exactly one is expected, carrying the text as its first argument.
        QSignalSpy shown(editor, &VipEditorSheet::noticeShown);
        QVERIFY(!editor->submit());
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().first().toString(), notice);
        // The form was changed, so leaving it goes through the question about dropping the edits.
        dismissAndWait(editor);
    }

    void filtersSearchAndSelection()
    {
        Screen s;
        // With no filter all five seeded customers are listed, the one without name, date and
        // profile included.
        QCOMPARE(s.screen->filtered().size(), 5);
        s.screen->setFilter(VipCustomersScreen::Filter::expiring);
        QCOMPARE(s.screen->filtered().size(), 2); // 3.5 and 7.9 days away
        s.screen->setFilter(VipCustomersScreen::Filter::ready);
        QCOMPARE(s.screen->filtered().size(), 2); // 3.5 days (pre-expiry) and the expired one
        s.screen->setFilter(VipCustomersScreen::Filter::all);
        // Spaces around the text and letter case are ignored: "  omar " finds "Omar".
        s.screen->setSearch(QStringLiteral("  omar "));
        QCOMPARE(s.screen->filtered().size(), 1);
        // c0 is selected while the search still shows only c2, so selection goes by id and does
        // not need the customer to be listed.
        s.screen->setSelected(QStringLiteral("c0"), true);
        s.screen->setSearch(QStringLiteral("1-month"));
        // "1-month" matches the profile of c0 and c1. As c1 is not selected yet, the first toggle
        // completes the selection to two; with both selected, the second one clears it.
        s.screen->toggleSelectAll();
        QCOMPARE(s.screen->selectedIds().size(), 2);
        s.screen->toggleSelectAll();
        QVERIFY(s.screen->selectedIds().isEmpty());
        s.screen->setSearch(QString());
        // Columns follow from the available width: 520 gives one, 952 and 1052 two, 1552 three.
        // These fix the results on both sides of each change without fixing the exact width where
        // it happens.
        QCOMPARE(VipCardGrid::columnsFor(952), 2);
        QCOMPARE(VipCardGrid::columnsFor(1552), 3);
        QCOMPARE(VipCardGrid::columnsFor(1052), 2);
        QCOMPARE(VipCardGrid::columnsFor(520), 1);
        // An unbroken run of digits after the plus counts as technical; the same kind of number
        // split by spaces does not.
        QVERIFY(VipCustomerCardDelegate::looksTechnical(QStringLiteral("+967771234567")));
        QVERIFY(!VipCustomerCardDelegate::looksTechnical(QStringLiteral("+967 77 123")));
    }

    void rendersLightDarkWideNarrow()
    {
        for (const bool dark : {false, true}) {
            test::useTheme(dark);
            // Built after the theme is set, so every widget is created under the theme it is
            // rendered in.
            Screen s;
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            // One selected customer, so the pictures show a selected panel beside ordinary ones.
            s.screen->setSelected(QStringLiteral("c1"), true);
            test::renderScreen(*s.window, QSize(1280, 720), QStringLiteral("vip_screen_wide_") + theme);
            test::renderScreen(*s.window, QSize(480, 800), QStringLiteral("vip_screen_narrow_") + theme);
            s.screen->setSearch(QStringLiteral("لا أحد بهذا الاسم"));
            test::renderScreen(*s.window, QSize(1366, 768), QStringLiteral("vip_empty_wide_") + theme);
            test::renderScreen(*s.window, QSize(480, 700), QStringLiteral("vip_empty_narrow_") + theme);
            s.screen->setSearch(QString());
            // The panels themselves, as the grid paints them.
            for (const QSize size : {QSize(1280, 720), QSize(480, 800)}) {
                // The renders above left the window at another size and with an empty list; the
                // page is resized and rebuilt before the grid is grabbed.
                s.window->resize(size);
                s.screen->rebuildNow();
                // A grid taller than 300 pixels shows that the panels are back after the empty
                // search.
                QTRY_VERIFY(s.screen->grid()->height() > 300);
                // Only the top 720 pixels are taken, however long the narrow single column grows.
                const QPixmap panels = s.screen->grid()->grab(QRect(0, 0, s.screen->grid()->width(), 720));
                QVERIFY(!panels.isNull());
                // The pictures are written only when this variable names a directory; otherwise
                // the test just checks that the grid could be grabbed.
                const QString dir = qEnvironmentVariable("CORVANE_RENDER_DIR");
                if (!dir.isEmpty())
                    panels.save(dir + QStringLiteral("/vip_cards_") + (size.width() > 600 ? "wide_" : "narrow_") +
                                theme + QStringLiteral(".png"));
            }
            for (const QSize size : {QSize(1280, 720), QSize(480, 800)}) {
                const QString suffix =
                    (size.width() > 600 ? QStringLiteral("wide_") : QStringLiteral("narrow_")) + theme;
                s.window->resize(size);
                runDetached(s.screen->openEditor());
                auto *editor = s.sheet<VipEditorSheet>();
                // Manual mode brings out the date field, the fuller form of the editor.
                editor->setExpiryMode(VipExpiryMode::manual);
                test::renderScreen(*s.window, size, QStringLiteral("vip_editor_") + suffix);
                dismissAndWait(editor);
                runDetached(s.screen->openBilling(*s.store->customerById(QStringLiteral("c1"))));
                auto *bill = s.sheet<VipBillingSheet>();
                test::renderScreen(*s.window, size, QStringLiteral("vip_billing_") + suffix);
                // Its actions' labels whole and inside the sheet, on a narrow window too.
                const QRect panel(bill->panel()->mapTo(s.window.get(), QPoint()), bill->panel()->size());
                for (const char *name : {"vipRenewButton", "vipPayButton", "vipPaymentReminderButton"}) {
                    auto *button = bill->findChild<QPushButton *>(QLatin1String(name));
                    // A button narrower than its size hint would cut its label. The second check
                    // compares both rectangles in window coordinates, because the button and the
                    // panel have different parents.
                    QVERIFY2(button->width() >= button->sizeHint().width(), name);
                    QVERIFY2(panel.contains(QRect(button->mapTo(s.window.get(), QPoint()), button->size())), name);
                }
                // c0's billing opens over c1's, which stays open beneath it until both are
                // dismissed below.
                runDetached(s.screen->openBilling(*s.store->customerById(QStringLiteral("c0"))));
                // Both sheets are of the same type, so `sheet<VipBillingSheet>()` alone could
                // return c1's again. Wait first until another sheet is in front.
                QTRY_VERIFY(ModalSheet::openOver(s.window.get()) != bill);
                auto *bill0 = s.sheet<VipBillingSheet>();
                runDetached(bill0->pay());
                // The result is not needed; the call waits for the editor to be open before the
                // picture is taken.
                s.sheet<VipPaymentEditor>();
                test::renderScreen(*s.window, size, QStringLiteral("vip_payment_editor_") + suffix);
                dismissAndWait(ModalSheet::openOver(s.window.get()));
                runDetached(bill0->renew());
                s.sheet<VipRenewalEditor>();
                test::renderScreen(*s.window, size, QStringLiteral("vip_renewal_editor_") + suffix);
                dismissAndWait(ModalSheet::openOver(s.window.get()));
                // A sheet is dismissed only once it is in front again: first c0's billing, then
                // c1's. Going on earlier would act while the step above it is still closing.
                QTRY_COMPARE(ModalSheet::openOver(s.window.get()), bill0);
                dismissAndWait(bill0);
                QTRY_COMPARE(ModalSheet::openOver(s.window.get()), bill);
                dismissAndWait(bill);
            }
        }
        // The loop ends in dark mode; the tests after this one expect light.
        test::useTheme(false);
    }

    // A panel's name and card number begin beside its badge, at the start side, whatever their script.
    void namesStartBesideTheBadge()
    {
        Screen s;
        VipCardGrid *grid = s.screen->grid();
        const Qt::LayoutDirection dir = grid->layoutDirection();
        // The measurement below assumes right to left: check box and badge at the right, menu at
        // the left, and the name running leftwards from the badge.
        QCOMPARE(dir, Qt::RightToLeft);
        const QImage image = grid->grab().toImage();
        // The image is in device pixels and the cell rectangles in logical ones. Coordinates are
        // multiplied by this ratio before a pixel is read; at ratio 2, x = 100 reads column 200.
        const qreal ratio = image.devicePixelRatio();
        const QColor ink = AppTheme::current().mainText;
        int checked = 0;
        for (int i = 0; i < 5; ++i) {
            const QRect cell = grid->cellRect(i);
            // A panel that reaches past the grabbed image cannot be measured and is skipped.
            if (cell.bottom() * ratio >= image.height())
                continue;
            const QRect box = grid->delegate().hitRect(cell, VipCustomerCardDelegate::Hit::checkBox, dir);
            const QRect menu = grid->delegate().hitRect(cell, VipCustomerCardDelegate::Hit::menu, dir);
            // The name's line, from the menu to just before the badge.
            const int from = menu.right() + 4;
            const int to = box.left() - 60;
            int inkEnd = -1;
            // Scans the rows from just above the check box to its middle, where the name is drawn,
            // and remembers the rightmost pixel in the text colour. With no such pixel `inkEnd`
            // stays -1 and the check fails.
            for (int y = box.top() - 8; y <= box.center().y(); ++y) {
                for (int x = from; x <= to; ++x) {
                    const QColor c = image.pixelColor(QPoint(qRound(x * ratio), qRound(y * ratio)));
                    // Near in lightness and fully opaque is enough, since smoothed letter edges
                    // blend into the panel and seldom have the exact colour.
                    if (qAbs(c.lightness() - ink.lightness()) < 40 && c.alpha() == 255)
                        inkEnd = std::max(inkEnd, x);
                }
            }
            // Text starting at the badge has ink within 20 pixels of `to`. A Latin name or card
            // number aligned to the left would end well short of it.
            QVERIFY2(
                inkEnd >= to - 20,
                qPrintable(QStringLiteral("panel %1: name ends at %2, badge side at %3").arg(i).arg(inkEnd).arg(to)));
            ++checked;
        }
        // Skipped panels must not let the test pass unmeasured, so at least three have to be
        // checked.
        QVERIFY(checked >= 3);
    }

    // The wheel over the billing currency and the payment method scrolls the
    // sheet: neither sheet opens with the focus on its drop-down.
    void wheelLeavesMoneyChoices()
    {
        Screen s;
        s.window->resize(480, 700);
        runDetached(s.screen->openBilling(*s.store->customerById(QStringLiteral("c0"))));
        auto *bill = s.sheet<VipBillingSheet>();
        // The helper turns the wheel over the drop-down and returns a description of the fault, or
        // an empty string when the choice did not change.
        QString fault = test::wheelChangesChoice(bill->findChild<QComboBox *>(QStringLiteral("vipBillingCurrency")));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        runDetached(bill->pay());
        auto *editor = s.sheet<VipPaymentEditor>();
        // The amount field holds the focus when the editor opens, so the wheel meets a drop-down
        // that does not have it.
        QCOMPARE(QApplication::focusWidget(), editor->amountField()->edit());
        fault = test::wheelChangesChoice(editor->findChild<QComboBox *>(QStringLiteral("vipPaymentMethod")));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        dismissAndWait(editor);
        QTRY_COMPARE(ModalSheet::openOver(s.window.get()), bill);
        dismissAndWait(bill);
    }

    // An OMR invoice is kept with three digits; its payment is typed with
    // three, so the whole amount can be paid.
    void omrInvoicePaidInFull()
    {
        Screen s;
        runDetached(s.screen->openBilling(*s.store->customerById(QStringLiteral("c2"))));
        auto *bill = s.sheet<VipBillingSheet>();
        runDetached(bill->pay());
        auto *editor = s.sheet<VipPaymentEditor>();
        // The editor opens with the whole open amount filled in: 1255 minor units at three digits
        // read "1.255". With two digits the same sum could not be typed exactly, and a remainder
        // would stay open.
        QCOMPARE(editor->amountField()->text(), QStringLiteral("1.255"));
        QVERIFY(editor->submit());
        waitGone(editor);
        QTRY_VERIFY(s.billing->openInvoicesForCustomer(QStringLiteral("c2")).isEmpty());
        QCOMPARE(s.billing->paymentsForCustomer(QStringLiteral("c2")).first().amount, Money(1255, "OMR", 3));
        // The billing sheet is still finishing after its editor has closed; it is dismissed only
        // when no longer busy.
        QTRY_VERIFY(!bill->isBusy());
        dismissAndWait(bill);
    }

    // While the router's profiles load, the profile list has a spinner beside it.
    void profileListShowsItsLoading()
    {
        Screen s;
        for (const bool loading : {true, false}) {
            // Built directly, so the loading flag can be given as each value in turn. The sheet
            // lives on the stack and leaves its parent window at the end of each pass.
            VipEditorSheet editor(s.window.get(), *s.screen->workflow(), std::nullopt, false, {{{"name", "1-Day"}}},
                                  loading, false);
            auto *spinner = editor.findChild<LoadingView *>(QStringLiteral("vipProfilesLoading"));
            // The spinner exists only while loading; the profile box is there in both cases.
            QCOMPARE(spinner != nullptr, loading);
            QVERIFY(editor.findChild<QComboBox *>(QStringLiteral("vipProfileBox")));
        }
    }

    // With the router switch off the notice claims no router sync.
    void savingWithoutRouterSync()
    {
        Screen s;
        QStringList messages;
        // Connected before the editor opens, so that no message of this save is missed.
        QObject::connect(s.screen, &VipCustomersScreen::messageShown, s.screen,
                         [&](const QString &t) { messages << t; });
        runDetached(s.screen->openEditor());
        auto *editor = s.sheet<VipEditorSheet>();
        editor->cardField()->setText(QStringLiteral("800900"));
        // Six Arabic-Indic digits: they are read as digits, and the number is refused for its
        // length, not its script.
        editor->whatsappField()->setText(QStringLiteral("٩٦٧٧٧١"));
        QVERIFY(!editor->submit());
        QCOMPARE(editor->whatsappField()->error(), QStringLiteral("رقم واتساب غير مكتمل."));
        // The same number at its full twelve digits is accepted, still in Arabic-Indic digits.
        editor->whatsappField()->setText(QStringLiteral("٩٦٧٧٧١٢٣٤٥٦٧"));
        editor->setSyncWithRouter(false);
        QVERIFY(editor->submit());
        waitGone(editor);
        QTRY_VERIFY(!messages.isEmpty());
        QCOMPARE(messages.last(), QStringLiteral("تم حفظ عميل VIP داخل التطبيق."));
        // The five seeded customers and the new one.
        QTRY_COMPARE(s.store->customers().size(), 6);
    }

    // A note longer than the other computers take is refused at the field,
    // with the reason under it; one at the bound is saved.
    void aNoteBeyondTheBoundIsRefusedAtSave()
    {
        Screen s;
        runDetached(s.screen->openEditor());
        auto *editor = s.sheet<VipEditorSheet>();
        editor->cardField()->setText(QStringLiteral("800901"));
        editor->setSyncWithRouter(false);
        // 70000 one-byte characters are over the bound, which the error text below gives as 65536.
        editor->noteField()->setText(QStringLiteral("x").repeated(70000));
        QVERIFY(!editor->submit());
        QCOMPARE(editor->noteField()->error(), sync_bounds::fieldTooLongText());
        QVERIFY(editor->noteField()->error().contains(QStringLiteral("65536")));
        // A refused save leaves the sheet open with the text in it, so it can be shortened and
        // submitted again.
        QVERIFY(editor->isVisible());
        // "x" takes one byte in UTF-8, so this many characters is exactly the bound in bytes.
        // Arabic letters take two each and would reach it at half the length.
        editor->noteField()->setText(QStringLiteral("x").repeated(sync_bounds::maxFieldBytes));
        QVERIFY(editor->submit());
        QVERIFY(editor->noteField()->error().isEmpty());
        waitGone(editor);
        QTRY_COMPARE(s.store->customers().size(), 6);
    }

    // Pushed over another page (the More tile, the dashboard), the page has a
    // way back: its arrow, Esc, Alt+Left and the mouse's back button; as the
    // navigator's home (the VIP tab) it has none. In dark mode it paints the
    // dark page, not a light one.
    // The message templates are held to the bound of every note: a longer
    // one is refused under its field and the sheet stays; one at the bound
    // is saved.
    void templatesBeyondTheBoundAreRefusedAtSave()
    {
        Screen s;
        QTest::mouseClick(s.screen->findChild<QPushButton *>(QStringLiteral("vipTemplatesButton")), Qt::LeftButton);
        // Asked for as a plain `ModalSheet`, which any sheet would satisfy; the object name
        // checked next tells that it is the right one.
        ModalSheet *sheet = s.sheet<ModalSheet>();
        QCOMPARE(sheet->objectName(), QStringLiteral("vipTemplatesSheet"));
        auto *pre = sheet->findChild<FormField *>(QStringLiteral("vipTemplatePre"));
        auto *day = sheet->findChild<FormField *>(QStringLiteral("vipTemplateDay"));
        auto *save = sheet->findChild<QPushButton *>(QStringLiteral("vipTemplatesSave"));
        // Kept so that the last line can show the store held a different text before; otherwise
        // finding the long text there would prove nothing.
        const QString before = day->text();
        // One byte past the bound is the smallest length that must be refused.
        day->setText(QStringLiteral("x").repeated(sync_bounds::maxFieldBytes + 1));
        save->click();
        QCOMPARE(day->error(), sync_bounds::fieldTooLongText());
        // The error belongs to the field that is too long; the other template keeps none.
        QCOMPARE(pre->error(), QString());
        QCOMPARE(ModalSheet::openOver(s.window.get()), sheet);
        day->setText(QStringLiteral("x").repeated(sync_bounds::maxFieldBytes));
        save->click();
        waitGone(sheet);
        QTRY_COMPARE(s.store->expiryMessage(), QStringLiteral("x").repeated(sync_bounds::maxFieldBytes));
        QVERIFY(before != QStringLiteral("x").repeated(sync_bounds::maxFieldBytes));
    }

    // The renewal and payment sheets' note sits right under its label, as every field does.
    void noteBoxesSitUnderTheirLabels()
    {
        Screen s;
        runDetached(s.screen->openBilling(*s.store->customerById(QStringLiteral("c0"))));
        auto *bill = s.sheet<VipBillingSheet>();
        // Measures from the bottom of the label to the top of the text box, in the field's own
        // coordinates, and gives -1 when no visible note field is found. `bottom()` is the label's
        // last row, so a box touching it measures 1.
        const auto gapUnderNoteLabel = [](ModalSheet *sheet) {
            for (FormField *field : sheet->findChildren<FormField *>())
                if (field->label() == QStringLiteral("ملاحظة") && field->isVisible())
                    return field->textEdit()->mapTo(field, QPoint()).y() - field->labelWidget()->geometry().bottom();
            return -1;
        };
        runDetached(bill->renew());
        auto *renewal = s.sheet<VipRenewalEditor>();
        // Waits until the note field is visible and laid out; the limit of 12 pixels is checked
        // only then.
        QTRY_VERIFY(gapUnderNoteLabel(renewal) >= 0);
        QVERIFY2(gapUnderNoteLabel(renewal) <= 12, qPrintable(QString::number(gapUnderNoteLabel(renewal))));
        dismissAndWait(renewal);
        QTRY_COMPARE(ModalSheet::openOver(s.window.get()), bill);
        runDetached(bill->pay());
        auto *payment = s.sheet<VipPaymentEditor>();
        QTRY_VERIFY(gapUnderNoteLabel(payment) >= 0);
        QVERIFY2(gapUnderNoteLabel(payment) <= 12, qPrintable(QString::number(gapUnderNoteLabel(payment))));
        dismissAndWait(payment);
    }

    // The renewal sheet's currency reads like the price beside it: its label
    // right above the drop-down, starting at the drop-down's edge, and the
    // drop-down level with the price's box; wide and narrow.
    void currencySitsUnderItsLabelBesideThePrice()
    {
        for (const int width : {1366, 480}) {
            Screen s;
            s.window->resize(width, 760);
            runDetached(s.screen->openBilling(*s.store->customerById(QStringLiteral("c0"))));
            auto *bill = s.sheet<VipBillingSheet>();
            runDetached(bill->renew());
            auto *renewal = s.sheet<VipRenewalEditor>();
            auto *combo = renewal->findChild<QComboBox *>(QStringLiteral("vipRenewalCurrency"));
            auto *price = renewal->findChild<FormField *>(QStringLiteral("vipRenewalPrice"));
            QVERIFY(combo && price);
            QTRY_VERIFY(combo->isVisible() && combo->width() > 0);
            // Delivers the layout requests still queued, so the rectangles below are the final
            // ones and not those from before the last relayout.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            AppLabel *label = nullptr;
            // The drop-down has its label as a separate widget, unlike the price's form field, so
            // it is found by its visible text.
            for (AppLabel *candidate : renewal->findChildren<AppLabel *>())
                if (candidate->text() == QStringLiteral("العملة") && candidate->isVisible())
                    label = candidate;
            QVERIFY(label);
            // Every rectangle is brought into the sheet's coordinates; positions relative to
            // different parents could not be compared.
            const auto in = [renewal](QWidget *w) { return QRect(w->mapTo(renewal, QPoint()), w->size()); };
            const QRect labelRect = in(label), comboRect = in(combo), edit = in(price->edit());
            const QRect priceLabel = in(price->labelWidget());
            const auto text = [](QRect r) {
                return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
            };
            const QString where = QString::number(width) + QStringLiteral(": label ") + text(labelRect) +
                                  QStringLiteral(" combo ") + text(comboRect) + QStringLiteral(" price label ") +
                                  text(priceLabel) + QStringLiteral(" price ") + text(edit);
            // The start side is the right one here, so the label and the drop-down must share
            // their right edge.
            QVERIFY2(labelRect.right() == comboRect.right(), qPrintable(where));
            QVERIFY2(std::abs(labelRect.y() - priceLabel.y()) <= 2, qPrintable(where));
            // Label and box must be equally far apart in both columns. The gap has to match
            // exactly, while the positions around it may differ by a pixel or two.
            QVERIFY2(comboRect.top() - labelRect.bottom() == edit.top() - priceLabel.bottom(), qPrintable(where));
            QVERIFY2(std::abs(comboRect.top() - edit.top()) <= 1, qPrintable(where));
            QVERIFY2(std::abs(comboRect.height() - edit.height()) <= 1, qPrintable(where));
            test::renderScreen(*s.window, s.window->size(), QStringLiteral("vip_renewal_%1").arg(width));
            dismissAndWait(renewal);
            QTRY_COMPARE(ModalSheet::openOver(s.window.get()), bill);
            dismissAndWait(bill);
        }
    }

    // Leaves a pushed page in each of four ways and checks that home is on top again, then tries
    // Escape on a page that is itself the navigator's home. The dark theme is on throughout for
    // the colour check.
    void pushedPageHasAWayBack()
    {
        test::useTheme(true);
        test::AppFixture fixture;
        fixture.connectRouter(QStringLiteral("10.0.0.1"), RouterOsGeneration::v7, QStringLiteral("r1"));
        auto *home = new QWidget;
        PageNavigator navigator(home);
        navigator.resize(1366, 768);
        navigator.show();
        // Keys reach the window the operator works in.
        navigator.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&navigator));
        QPointer<VipCustomersScreen> page;
        // Each way back uses up its page, so a new one is pushed every time. The guarded pointer
        // avoids keeping the address of a page the navigator has let go.
        const auto push = [&] {
            page = new VipCustomersScreen(fixture.container);
            navigator.push(page);
        };
        push();
        QTRY_VERIFY(page->backButton()->isVisible());
        const QImage shot = page->grab().toImage();
        // Samples the middle of the page four pixels from the top; on a scale of 0 to 255, a
        // lightness below 100 counts as dark.
        QVERIFY2(QColor(shot.pixel(shot.width() / 2, 4)).lightness() < 100, "the pushed page is not dark");
        page->backButton()->click();
        QTRY_COMPARE(navigator.top(), home);

        push();
        QTRY_VERIFY(page->backButton()->isVisible());
        QTest::keyClick(page, Qt::Key_Escape);
        QTRY_COMPARE(navigator.top(), home);
        push();
        QTRY_VERIFY(page->backButton()->isVisible());
        QTest::keyClick(page, Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE(navigator.top(), home);
        push();
        QTRY_VERIFY(page->backButton()->isVisible());
        // Clicked on the scroll area's viewport, where the pointer usually is, so the back button
        // must work from inside the page's content too.
        QTest::mouseClick(page->findChild<QScrollArea *>(QStringLiteral("vipScroll"))->viewport(), Qt::BackButton);
        QTRY_COMPARE(navigator.top(), home);

        // The tab itself stays where it is.
        auto *tab = new VipCustomersScreen(fixture.container);
        // The screen is the navigator's home here, with nothing beneath it to return to: the arrow
        // is hidden and Escape leaves it on top.
        PageNavigator tabs(tab);
        tabs.resize(1366, 768);
        tabs.show();
        QTRY_VERIFY(tab->isVisible());
        QVERIFY(!tab->backButton()->isVisible());
        QTest::keyClick(tab, Qt::Key_Escape);
        QCOMPARE(tabs.top(), tab);
        test::useTheme(false);
    }

    // At 1366x768 the editor keeps every field at its full height, also with
    // the manual date shown, and scrolls instead.
    void editorFieldsKeepTheirHeight()
    {
        Screen s;
        s.window->resize(1366, 768);
        runDetached(s.screen->openEditor());
        auto *editor = s.sheet<VipEditorSheet>();
        editor->setExpiryMode(VipExpiryMode::manual);
        QTRY_VERIFY(editor->findChild<QScrollArea *>(QStringLiteral("vipEditorScroll")));
        for (FormField *field : {editor->nameField(), editor->cardField(), editor->passwordField(),
                                 editor->whatsappField(), editor->noteField()}) {
            // Two conditions: the field is not squeezed below what its layout needs, and it is at
            // least 40 pixels high even if that minimum were small. The wait gives the manual date
            // time to be laid out.
            QTRY_VERIFY2(field->height() >= field->minimumSizeHint().height(), qPrintable(field->objectName()));
            QVERIFY(field->height() >= 40);
        }
        dismissAndWait(editor);
    }

    // With no customer the empty state and both add buttons are in view, in a
    // tab frame as the shell gives it, wide and narrow.
    void emptyStateShowsBothAddButtons()
    {
        // `Screen` would seed customers, so the application is set up here without any.
        test::AppFixture fixture;
        fixture.connectRouter(QStringLiteral("10.0.0.1"), RouterOsGeneration::v7, QStringLiteral("r1"));
        QScrollArea frame;
        // The frame sizes the screen to its viewport, so the page has to fit the given width as it
        // would in the shell.
        frame.setWidgetResizable(true);
        frame.setFrameShape(QFrame::NoFrame);
        auto *screen = new VipCustomersScreen(fixture.container);
        frame.setWidget(screen);
        for (const QSize size : {QSize(1366, 768), QSize(480, 700)}) {
            frame.resize(size);
            frame.show();
            QTRY_VERIFY(screen->grid()->isVisible());
            screen->rebuildNow();
            QTRY_VERIFY(screen->findChild<QWidget *>(QStringLiteral("vipEmpty"))->isVisible());
            // The buttons are mapped into this viewport and must lie wholly inside it, so they are
            // reachable without scrolling the frame.
            const QRect view = frame.viewport()->rect();
            for (const char *name : {"vipAddButton", "vipAdoptButton"}) {
                auto *button = screen->findChild<QPushButton *>(QLatin1String(name));
                const QRect shown(button->mapTo(frame.viewport(), QPoint(0, 0)), button->size());
                QVERIFY2(view.contains(shown), name);
            }
            test::renderScreen(frame, size,
                               QStringLiteral("vip_empty_") + (size.width() > 600 ? "wide" : "narrow") + "_light");
        }
    }

    // A failure the flow reports is shown in the error tone; the record stays.
    void failureShowsAsAnError()
    {
        OwnStore own;
        const std::shared_ptr<VipController> store = own.store;
        VipCustomer c = customer(1, QStringLiteral("فاطمة"), 12, QStringLiteral("1-Month"));
        // An id on the router ties the record to a user there, so withdrawing it has router work
        // to do, and that work can fail.
        c.routerUserId = QStringLiteral("*9");
        test::run(store->upsert(c));
        auto *backend = new test::FakeVipBackend(store);
        // Makes the fake router fail on the users path; set before the screen starts anything.
        backend->router->failOn = test::kVipUsersPath;
        QWidget &window = own.window;
        VipCustomersScreen *screen = own.show(backend);
        runDetached(screen->withdraw(c));
        ModalSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = ModalSheet::openOver(&window)));
        // The withdrawal asks first. Only after this click does it go to the router and meet the
        // failure.
        sheet->findChild<QPushButton *>(QStringLiteral("vipWithdrawConfirm"))->click();
        Toast *toast = nullptr;
        QTRY_VERIFY((toast = window.findChild<Toast *>()));
        QVERIFY(toast->tone() == AppStatusTone::danger);
        QVERIFY(store->customerById(c.id));
        // The flow must have ended before the window and the store are destroyed.
        QTRY_VERIFY(!screen->isBusy());
    }

    // The question asked back from WhatsApp, each way it is answered from the
    // panel's reminder button: only "نعم، تم الإرسال" marks the reminder sent
    // and writes the card's details; "استعادة الافتراضي" puts back both
    // default messages and marks nothing; "لا", Escape and a click beside it
    // change nothing, so the reminder stays due.
    void reminderQuestionAnswers_data()
    {
        // Either the object name of the button to click or the name of a way to decline; the test
        // tells them apart by comparing with `declineName`.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("restored");
        QTest::newRow("yes") << QStringLiteral("vipReminderYes") << true << false;
        QTest::newRow("restore") << QStringLiteral("vipReminderRestore") << false << true;
        QTest::newRow("no") << QStringLiteral("vipReminderNo") << false << false;
        QTest::newRow("escape") << test::declineName(test::Decline::escape) << false << false;
        QTest::newRow("backdrop") << test::declineName(test::Decline::backdrop) << false << false;
    }
    void reminderQuestionAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(bool, sent);
        QFETCH(bool, restored);
        OwnStore own;
        const std::shared_ptr<VipController> store = own.store;
        const VipCustomer c = customer(1, QStringLiteral("فاطمة"), 3.5, QStringLiteral("1-Month"));
        // Confirms the starting point: 3.5 days ahead, this reminder is due. The final check on
        // `isReady` would mean little otherwise.
        QCOMPARE(c.reminderState(Timestamp::nowLocal()).action, VipReminderAction::preExpiryReady);
        test::run(store->upsert(c));
        // Texts of its own for both messages, different from the defaults, so restoring them can
        // be told from leaving them alone.
        const QString pre = QStringLiteral("تذكير خاص {name}"), day = QStringLiteral("اليوم ينتهي {card}");
        test::run(store->saveMessages(pre, day));
        auto *backend = new test::FakeVipBackend(store);
        VipCustomersScreen *screen = own.show(backend);
        screen->rebuildNow();
        VipCardGrid *grid = screen->grid();
        // The panels are painted by the grid and are not widgets, so the reminder button is a
        // rectangle computed from the cell. Until the cell has a height there is nothing to click.
        QTRY_VERIFY(grid->cellRect(0).height() > 0);
        const QRect button = grid->delegate().hitRect(grid->cellRect(0), VipCustomerCardDelegate::Hit::reminder,
                                                      grid->layoutDirection());
        QTest::mouseClick(grid, Qt::LeftButton, {}, button.center());
        ModalSheet *question = nullptr;
        QTRY_VERIFY((question = ModalSheet::openOver(&own.window)));
        QCOMPARE(question->objectName(), QStringLiteral("vipReminderConfirm"));
        // The chat link has already been opened when the question appears, and exactly once. The
        // end of the test checks that no answer opens it again.
        QCOMPARE(backend->opened.size(), 1);
        QCOMPARE(backend->opened.first().host(), QStringLiteral("wa.me"));
        if (answer == test::declineName(test::Decline::escape)) {
            QVERIFY(test::decline(question, test::Decline::escape));
        } else if (answer == test::declineName(test::Decline::backdrop)) {
            QVERIFY(test::decline(question, test::Decline::backdrop));
        } else {
            QTest::mouseClick(question->findChild<QPushButton *>(answer), Qt::LeftButton);
            waitGone(question);
        }
        // Marking the reminder and writing the card's details happen after the sheet has closed,
        // so both are awaited. For card 700101 the entry reads "save 700101".
        if (sent) {
            QTRY_VERIFY(store->customerById(c.id)->preExpirySentAt);
            QTRY_COMPARE(backend->metadata, QStringList{QStringLiteral("save ") + c.cardNumber});
        }
        if (restored)
            QTRY_COMPARE(store->preExpiryMessage(), VipController::defaultPreExpiryMessage());
        // Four of the five answers must leave the reminder unmarked. Settling gives a mistaken
        // late write the chance to show before the state is read.
        test::settle();
        const VipCustomer stored = *store->customerById(c.id);
        QCOMPARE(stored.preExpirySentAt.has_value(), sent);
        QVERIFY(!stored.expirySentAt);
        // The reminder stays due for every answer except "yes".
        QCOMPARE(VipCustomer::isReady(stored.reminderState(Timestamp::nowLocal()).action), !sent);
        if (!sent)
            QVERIFY(backend->metadata.isEmpty());
        QCOMPARE(store->preExpiryMessage(), restored ? VipController::defaultPreExpiryMessage() : pre);
        QCOMPARE(store->expiryMessage(), restored ? store->defaultExpiryMessage() : day);
        QCOMPARE(ModalSheet::openOver(&own.window), nullptr);
        QCOMPARE(backend->opened.size(), 1);
    }

    // The question before a save takes away the package a card runs on,
    // answered "no" through the screen each way an operator says it: the
    // router's packages stay as they were and the customer keeps the running one.
    void aDeclinedReplaceKeepsTheRunningPackage_data()
    {
        QTest::addColumn<test::Decline>("how");
        for (test::Decline how : {test::Decline::cancelButton, test::Decline::escape, test::Decline::backdrop})
            QTest::newRow(qPrintable(test::declineName(how))) << how;
    }
    void aDeclinedReplaceKeepsTheRunningPackage()
    {
        QFETCH(test::Decline, how);
        OwnStore own;
        const std::shared_ptr<VipController> store = own.store;
        auto *backend = new test::FakeVipBackend(store);
        // Card 7001 runs "1-Hour" on the router, while the save below asks for "1-Month". This
        // conflict is what raises the question.
        backend->router->users = {{{".id", "*7"}, {"name", "7001"}}};
        backend->router->assignments = {
            {{".id", "*5"}, {"user", "7001"}, {"profile", "1-Hour"}, {"state", "running-active"}}};
        QWidget &window = own.window;
        VipCustomersScreen *screen = own.show(backend);
        // The save is called on the screen's own workflow and not through the editor; the question
        // still appears over the screen's window.
        auto *workflow = screen->findChild<VipCustomersWorkflow *>();
        QVERIFY(workflow);
        VipEditorResult entered;
        entered.customer.id = QStringLiteral("id-7001");
        entered.customer.cardNumber = QStringLiteral("7001");
        entered.customer.customerName = QStringLiteral("عميل 7001");
        entered.customer.profile = QStringLiteral("1-Month");
        entered.customer.expiryMode = VipExpiryMode::manual;
        entered.customer.manualExpiryAt = inDays(3);
        // Declared before `running` because the task is given its address: locals are destroyed in
        // reverse order, so the result outlives the task that fills it.
        test::detail::Outcome<WorkflowOutcome> saved;
        auto running = test::detail::capture(workflow->save(entered, std::nullopt), &saved);
        ModalSheet *question = nullptr;
        QTRY_VERIFY((question = ModalSheet::openOver(&window)));
        QVERIFY(test::decline(question, how));
        // Runs the event loop until the save has ended; only then are the router's calls and the
        // stored record final.
        test::detail::spin(saved);
        // Calls are recorded as a verb followed by a path. Reads of the packages are allowed; none
        // that creates or removes one may appear.
        QCOMPARE(backend->router->calls.filter(QStringLiteral("user-profile"))
                     .filter(QRegularExpression(QStringLiteral("^(create|remove)"))),
                 QStringList());
        const auto stored = store->customerById(QStringLiteral("id-7001"));
        QVERIFY(stored);
        // The record takes the package still running and not the "1-Month" that was entered, so
        // the store and the router agree.
        QCOMPARE(stored->profile, QStringLiteral("1-Hour"));
        QVERIFY2(saved.value->text.contains(QStringLiteral("بقيت الباقة الجارية على الكرت كما هي")),
                 qPrintable(saved.value->text));
    }

    // The screen going while the router write of a save is held: the write
    // ends, and nothing of the screen that went is touched after it.
    void screenGoingWhileASaveWrites()
    {
        OwnStore own;
        test::AppFixture &fixture = own.fixture;
        const std::shared_ptr<VipController> store = own.store;
        auto *backend = new test::FakeVipBackend(store);
        // A share of its own in the fake router, which is still needed after the window and the
        // screen have been destroyed.
        const std::shared_ptr<test::FakeVipRouter> router = backend->router;
        router->hold = true;
        // Not `own.window`: this one has to be destroyed in the middle of the test.
        auto window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        auto *screen = new VipCustomersScreen(fixture.container, backend, window.get());
        layout->addWidget(screen);
        window->resize(1280, 720);
        window->show();
        QTRY_VERIFY(screen->grid()->isVisible());
        runDetached(screen->openEditor());
        VipEditorSheet *editor = nullptr;
        QTRY_VERIFY((editor = qobject_cast<VipEditorSheet *>(ModalSheet::openOver(window.get()))));
        editor->cardField()->setText(QStringLiteral("800900"));
        editor->whatsappField()->setText(QStringLiteral("٩٦٧٧٧١٢٣٤٥٦٧"));
        QVERIFY(editor->submit());
        // The create call is recorded while the router holds it, so the window is destroyed with
        // the write truly under way and not before it began.
        QTRY_VERIFY(router->calls.contains(QStringLiteral("create ") + test::kVipUsersPath));
        window.reset();
        // Lets the held write finish. The user appearing in the router shows that it ran to its
        // end without the screen.
        Q_EMIT router->released();
        QTRY_COMPARE(router->users.size(), 1);
    }

    // The billing sheet closing while its currency change is held in the
    // books: the change ends, and nothing of the sheet that went is touched.
    void billingSheetGoingWhileItWrites()
    {
        OwnStore own;
        test::AppFixture &fixture = own.fixture;
        const std::shared_ptr<VipController> store = own.store;
        const VipCustomer c = customer(1, QStringLiteral("فاطمة"), 12, QStringLiteral("1-Month"));
        test::run(store->upsert(c));
        // On the stack and declared before the workflow that points to it, so it outlives both the
        // workflow and the sheet.
        test::FakeVipBackend backend(store);
        backend.holdBilling = true;
        VipCustomersWorkflow workflow(&backend);
        QWidget window;
        window.resize(1280, 720);
        window.show();
        auto *sheet = new VipBillingSheet(&window, fixture.container, workflow, c);
        sheet->open();
        runDetached(sheet->changeCurrency(QStringLiteral("USD")));
        // A busy sheet means that the change has begun and is being held; deleting it earlier
        // would miss the case.
        QTRY_VERIFY(sheet->isBusy());
        // Deleted outright and not dismissed, so the sheet is gone before the change is released
        // on the next line.
        delete sheet;
        backend.releaseBilling();
        // The workflow outlives the sheet and has to come to rest by itself; one billing call
        // shows that the change was neither lost nor repeated.
        QTRY_VERIFY(!workflow.billingBusy());
        QCOMPARE(backend.billingCalls.size(), 1);
    }

    // Reverses c0's payment of 10,000 YER from the billing sheet and follows it through: the
    // details in the reversal sheet, the books, the button that goes away, and the wording of the
    // ledger.
    void reversalUsesTheSharedSheet()
    {
        Screen s;
        runDetached(s.screen->openBilling(*s.store->customerById(QStringLiteral("c0"))));
        auto *bill = s.sheet<VipBillingSheet>();
        const VipPayment payment = s.billing->paymentsForCustomer(QStringLiteral("c0")).first();
        QVERIFY(bill->reversalButton(payment.id));
        bill->reversalButton(payment.id)->click();
        auto *reversal = s.sheet<PaymentReversalSheet>();
        // The reversal sheet must show the reference of the payment whose button was clicked.
        QCOMPARE(reversal->detailValue(QStringLiteral("المرجع")), QStringLiteral("TX-1"));
        test::renderScreen(*s.window, QSize(1280, 720), QStringLiteral("vip_reversal_wide_light"));
        reversal->reasonField()->setText(QStringLiteral("سجل على الحساب الخطأ"));
        reversal->submit();
        waitGone(reversal);
        QTRY_VERIFY(s.billing->isPaymentReversed(payment.id));
        // A payment can be reversed once, so its button goes when the ledger is drawn again.
        QTRY_VERIFY(!bill->reversalButton(payment.id));
        QTRY_VERIFY(!bill->isBusy());
        // The ledger's rows in Arabic words, the reference and the amount as
        // left-to-right runs inside them.
        QStringList texts;
        // The labels are read only after the sheet has come to rest, so the texts are those of the
        // ledger with the reversal in it.
        for (const AppLabel *label : bill->findChildren<AppLabel *>())
            texts.append(label->text());
        for (const QString &text : std::as_const(texts))
            QVERIFY2(!text.startsWith(QStringLiteral("Ref:")) && !text.startsWith(QStringLiteral("Reversed ")),
                     qPrintable(text));
        // The expected texts are built with `leftToRightRun`, since that is how the sheet must
        // embed Latin references and amounts in Arabic lines.
        QVERIFY(texts.contains(QStringLiteral("المرجع: ") + leftToRightRun(QStringLiteral("TX-1"))));
        QVERIFY(texts.contains(leftToRightRun(QStringLiteral("10,000 YER"))));
        dismissAndWait(bill);
    }
};

// Supplies `main` with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(VipCustomersScreenTest)
#include "tst_vip_customers_screen.moc"
