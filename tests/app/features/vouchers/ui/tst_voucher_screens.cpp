/*
 * Drives the voucher screens, from creating cards to print sheet, template studio and PDF archive,
 * against a router rig that the fixture sets up, and checks what the user sees together with what
 * the router store, the studio controller and the disk hold afterwards. Each test builds its own
 * fixture first and its widgets after it, so the widgets go before the container they read from.
 * The studio taken from that container is the shared state: a screen changes it, and the test or
 * another screen reads it back. Work that finishes later is awaited by polling, while plain checks
 * mark what must already be true when a call returns.
 */
#include "core/presentation/display_text.h"
#include "core/presentation/plural_text.h"
#include "core/presentation/router_value_text.h"
#include "core/providers/providers.h"
#include "features/users/ui/users_screen.h"
#include "features/users/users_tab_state.h"
#include "features/vouchers/ui/voucher_batch_sheet.h"
#include "features/vouchers/ui/voucher_center_screen.h"
#include "features/vouchers/ui/voucher_page_layout_editor.h"
#include "features/vouchers/ui/voucher_pdf_archive_screen.h"
#include "features/vouchers/ui/voucher_print_sheet.h"
#include "features/vouchers/ui/voucher_template_editor_screen.h"
#include "features/vouchers/ui/voucher_template_preview.h"
#include "features/vouchers/ui/voucher_template_screen.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "features/vouchers/voucher_archive_paths.h"
#include "features/vouchers/voucher_studio_controller.h"
#include "features/vouchers/vouchers_providers.h"
#include "platform/preferences_store.h"
#include "support/router_app_fixture.h"
#include "support/layout_probe.h"
#include "support/screen_render.h"
#include "support/voucher_pdf_probe.h"
#include "support/wheel_turn.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/loading_view.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/toast.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QScrollArea>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace corvane;
using corvane::test::RouterAppFixture;
using corvane::test::RouterTestRig;
using Row = corvane::testbed::RouterMenuStore::Row;

namespace {

// Milliseconds allowed where a test waits for the router or for a PDF to be written. The Qt Test
// waits without an explicit timeout give up after 5000, which is kept for changes inside the
// window.
constexpr int slow = 30000;

// Builds a credential in memory only; nothing reaches the router or the studio until a test hands
// it over. With just a name, as in card("a"), the password is empty and profile, validity and
// price stay as the struct leaves them.
VoucherCredential card(const QString &name, const QString &password = {}, const QString &profile = {})
{
    VoucherCredential c;
    c.username = name;
    c.password = password;
    // Validity and price come along only with a profile. A print sheet given such cards finds the
    // same "1d" on each of them, which renders() relies on when it checks the validity text the
    // sheet fills in.
    if (!profile.isEmpty()) {
        c.profile = profile;
        c.validity = QStringLiteral("1d");
        c.price = QStringLiteral("2500");
    }
    return c;
}

// Waits up to five seconds for the newest entry in `opened` to be a T, and gives null if that does
// not happen, so callers check the result before using it. Only the last entry is looked at. With
// T as ModalSheet the cast accepts any sheet derived from it, which is why callers then check the
// object name to know which sheet came.
template<typename T>
T *waitForSheet(VoucherCenterScreen &, QList<QWidget *> &opened)
{
    T *sheet = nullptr;
    // The cast sits inside the polled condition, so `sheet` is filled by the same attempt that
    // ends the wait. The emptiness test comes first because last() must not be called on an empty
    // list.
    const bool seen =
        QTest::qWaitFor([&] { return !opened.isEmpty() && (sheet = qobject_cast<T *>(opened.last())); }, 5000);
    return seen ? sheet : nullptr;
}

// The application's voucher studio, once it has read what it keeps.
std::shared_ptr<VoucherStudioController> loadedStudio(RouterAppFixture &f)
{
    auto studio = f.app.container.read(voucherStudioProvider);
    // QTRY_VERIFY leaves its function with a bare return on failure, which does not compile in one
    // that returns a pointer. The void lambda around it gives the macro a place to return from.
    [&] { QTRY_VERIFY(!studio->loading()); }();
    return studio;
}

// The voucher centre as the home page of `navigator`, shown at `size`; it
// starts loading the router's packages at once.
VoucherCenterScreen *showCentre(PageNavigator &navigator, ProviderContainer &container, QSize size = QSize(1280, 720))
{
    auto *centre = new VoucherCenterScreen(container);
    navigator.setHome(centre);
    navigator.resize(size);
    navigator.show();
    return centre;
}

} // namespace

// Each slot whose name ends in _data feeds rows to the slot of the same name without the ending,
// and the test runs once per row. The theme is state shared by the whole process, so the tests
// that switch to dark set light again for those after them.
class VoucherScreensTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the other slots, so that a test which never sets a theme starts in the
    // light one.
    void initTestCase() { test::useTheme(false); }

    // One row for each kind of router, since the two differ in the key that holds a card's name
    // and in whether a stored card can be edited on the router. The counts are chosen apart from
    // multiples of 20, so that the last PDF page is a partly filled one in both rows.
    void batchThenPrint_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("count");
        QTest::newRow("v7") << int(RouterTestRig::Kind::Rest) << 50;
        QTest::newRow("v6") << int(RouterTestRig::Kind::Api) << 30;
    }
    // Follows one batch through its whole life: created in the sheet, shown in the centre, found
    // on the router, saved as a PDF, edited from the stored batch and handed to the print sheet
    // again. The steps build on each other, because each one reads the batch or the studio state
    // left by the one before.
    void batchThenPrint()
    {
        QFETCH(int, kind);
        QFETCH(int, count);
        RouterAppFixture f(RouterTestRig::Kind(kind), 40);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        PageNavigator navigator;
        VoucherCenterScreen *screen = showCentre(navigator, f.app.container);
        QList<QWidget *> opened;
        // Connected before any sheet is opened, because waitForSheet sees only what this slot has
        // collected; a sheet announced earlier would never be found.
        connect(screen, &VoucherCenterScreen::sheetOpened, screen, [&](QWidget *w) { opened.append(w); });
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), slow);
        // The sheet is about to be asked for the "1-Day" profile, so the packages must have
        // arrived first.
        QVERIFY(!screen->profiles().isEmpty());

        screen->openBatchCreator();
        auto *sheet = waitForSheet<VoucherBatchSheet>(*screen, opened);
        QVERIFY(sheet);
        sheet->setCount(QString::number(count));
        sheet->selectProfile(QStringLiteral("1-Day"));
        // The validity the cards will print reads as words, not as the router's "1d".
        QCOMPARE(sheet->findChild<FormField *>(QStringLiteral("printedValidity"))->text(),
                 routerDurationText(QStringLiteral("1d")));
        // Guards the comparison above: if routerDurationText handed "1d" back unchanged, the field
        // could show the router's raw text and still compare equal.
        QVERIFY(routerDurationText(QStringLiteral("1d")) != QStringLiteral("1d"));
        // The sheet deletes itself when its work is done, so the raw pointer cannot be asked
        // whether it is still there. The QPointer turns null at that moment, and the wait below
        // uses that as the sign that the batch is complete.
        QPointer<VoucherBatchSheet> guard(sheet);
        sheet->create();
        // A plain check, not a polled one: create() has to mark the sheet busy before it returns,
        // or there would be a moment in which the sheet could be closed with the batch under way.
        QVERIFY(sheet->isBusy());
        // While the batch is being made the sheet stays: neither Escape nor
        // its close button take it away.
        QVERIFY(!sheet->dismiss());
        QTest::keyClick(sheet, Qt::Key_Escape);
        QVERIFY(guard && guard->isOpen());
        QTRY_VERIFY_WITH_TIMEOUT(!guard, slow);
        QCOMPARE(screen->lastBatch().size(), count);
        // Each card of the batch names its profile as the router spells it,
        // and on a narrow window the batch's tag and print button sit whole
        // under the title.
        int profileLines = 0;
        // Counts labels whose whole text is the profile's display text. The comparison with
        // `count` is exact, so a card without its profile line fails it, and so does any
        // additional label on the screen with that same text.
        for (AppLabel *label : screen->findChildren<AppLabel *>())
            profileLines += label->text() == displayText(QStringLiteral("1-Day")) ? 1 : 0;
        QCOMPARE(profileLines, count);
        // At 1280 the button must start above the title's bottom edge, which means both share a
        // row; at 420, below the 610 limit, it must start at or under that edge. The width check
        // against the size hint catches a button that has been squeezed and would cut its text.
        for (const int width : {1280, 420}) {
            navigator.resize(width, 720);
            // The lambda runs again on each attempt and looks the widgets up afresh, so it copes
            // with a layout that settles a little later and with widgets rebuilt after the resize.
            QTRY_VERIFY([&] {
                auto *print = screen->findChild<QPushButton *>(QStringLiteral("printLastBatchButton"));
                AppLabel *title = nullptr;
                for (AppLabel *label : screen->findChildren<AppLabel *>())
                    title = label->text() == QStringLiteral("آخر دفعة") ? label : title;
                if (!print || !title || print->width() < print->sizeHint().width())
                    return false;
                // Both edges are mapped into the screen's coordinates, because the button and the
                // title may sit in different parents and their own y values could not be compared.
                const int printTop = print->mapTo(screen, QPoint()).y();
                const int titleBottom = title->mapTo(screen, QPoint(0, title->height())).y();
                return width < 610 ? printTop >= titleBottom : printTop < titleBottom;
            }());
        }
        navigator.resize(1280, 720);
        auto studio = f.app.container.read(voucherStudioProvider);
        QCOMPARE(studio->createdBatches().size(), 1);
        QCOMPARE(studio->createdBatches().first().vouchers.size(), count);
        {
            // The tab made anew (another router was connected meanwhile) counts the batch made here.
            PageNavigator again;
            VoucherCenterScreen *reopened = showCentre(again, f.app.container);
            QTRY_VERIFY_WITH_TIMEOUT(!reopened->isLoading(), slow);
            QCOMPARE(reopened->lastBatch().size(), count);
            QCOMPARE(reopened->lastBatchTag(), screen->lastBatchTag());
        }

        // On the router with the batch comment and the profile.
        auto &store = f.store();
        // A set, so two rows with the same name count once: reaching `count` proves that many
        // different cards on the router, not merely that many rows. Rows with another comment are
        // passed over.
        QSet<QString> onRouter;
        for (const Row &row : store.rows(store.userMenu())) {
            if (row.value(QStringLiteral("comment")) == *screen->lastBatchTag())
                onRouter.insert(row.value(store.isV6() ? QStringLiteral("username") : QStringLiteral("name")));
        }
        QCOMPARE(onRouter.size(), count);

        screen->openPrintOptions();
        auto *print = waitForSheet<VoucherPrintSheet>(*screen, opened);
        QVERIFY(print);
        // The page count checked further down depends on this preset, which puts 20 cards on a
        // page.
        print->applyPreset(1);
        print->setFieldEnabled(VoucherFieldKey::qr, true);
        print->savePdf();
        // The log entry is the sign that the file is complete, so the PDF is opened only after
        // this wait. Only one entry is expected, as this is the first output of the test.
        QTRY_COMPARE_WITH_TIMEOUT(studio->printLogs().size(), 1, slow);
        const VoucherPrintLogEntry entry = studio->printLogs().first();
        QCOMPARE(entry.usernames.size(), count);
        QFile file(*entry.filePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        test::VoucherPdfProbe pdf(file.readAll());
        // Division rounded up at 20 cards a page: 50 cards give 69 / 20 = 3 pages, 30 cards give
        // 49 / 20 = 2.
        QCOMPARE(pdf.pageCount(), (count + 19) / 20);
        const QString text = pdf.text();
        for (const VoucherCredential &c : screen->lastBatch())
            QVERIFY2(text.contains(c.username), qPrintable(c.username));
        for (const VoucherCredential &c : screen->lastBatch())
            QVERIFY(studio->isPrinted(c.username));
        // Saving alone leaves the sheet open; its close button ends it.
        QPointer<VoucherPrintSheet> printGuard(print);
        QVERIFY(print->isOpen() && !print->busy());
        auto *close = print->findChild<QPushButton *>(QStringLiteral("closeButton"));
        QVERIFY(close);
        close->click();
        QTRY_VERIFY(!printGuard);

        // A stored card edited from its batch: the router row and the stored batch follow (v7).
        screen->openCreatedBatch(studio->createdBatches().first());
        auto *stored = waitForSheet<ModalSheet>(*screen, opened);
        QVERIFY(stored && stored->objectName() == QStringLiteral("CreatedBatchSheet"));
        QAction *edit = nullptr;
        // Each card row has its own menu, so several actions carry this text. Keeping the first
        // match pairs the action with the first voucher of the batch, the one read below as
        // `first`.
        for (QMenu *menu : stored->findChildren<QMenu *>()) {
            for (QAction *action : menu->actions())
                if (!edit && action->text() == QStringLiteral("تعديل الكرت"))
                    edit = action;
        }
        QVERIFY(edit);
        // A copy, taken before the edit. It keeps the old password, which the v6 branch compares
        // against, and the name by which the router row is looked up afterwards.
        const VoucherCredential first = studio->createdBatches().first().vouchers.first();
        edit->trigger();
        auto *editor = waitForSheet<ModalSheet>(*screen, opened);
        QVERIFY(editor && editor->objectName() == QStringLiteral("EditCreatedVoucherSheet"));
        // openOver gives the topmost sheet: the editor now, and the stored batch again once the
        // editor has gone.
        QCOMPARE(ModalSheet::openOver(screen), editor);
        editor->findChild<FormField *>(QStringLiteral("voucherPassword"))->setText(QStringLiteral("NewPw9"));
        editor->findChild<QPushButton *>(QStringLiteral("saveVoucherButton"))->click();
        // Reads the password straight from the router's rows at the time of each call, so it can
        // be polled. An empty string means that no row bears the card's name.
        const auto routerPassword = [&] {
            for (const Row &row : store.rows(store.userMenu()))
                if (row.value(store.isV6() ? QStringLiteral("username") : QStringLiteral("name")) == first.username)
                    return row.value(QStringLiteral("password"));
            return QString();
        };
        if (store.isV6()) {
            // Cards of a v6 batch carry no router id: the edit changes nothing.
            QCOMPARE(routerPassword(), first.password);
            QCOMPARE(studio->createdBatches().first().vouchers.first().password, first.password);
        } else {
            // The router row is awaited first and the studio's copy second. Checking only the
            // stored batch would not show that the change ever reached the router.
            QTRY_COMPARE_WITH_TIMEOUT(routerPassword(), QStringLiteral("NewPw9"), slow);
            QTRY_COMPARE(studio->createdBatches().first().vouchers.first().password, QStringLiteral("NewPw9"));
        }
        // The batch stays open under the editor; reprinting it hands its cards to the print sheet.
        QCOMPARE(ModalSheet::openOver(screen), stored);
        stored->findChild<QPushButton *>(QStringLiteral("reprintAllButton"))->click();
        auto *reprint = waitForSheet<VoucherPrintSheet>(*screen, opened);
        QVERIFY(reprint);
        // The print sheet must take the complete batch, not only the card that has just been
        // edited.
        QCOMPARE(reprint->effectiveVouchers().size(), count);
        QPointer<VoucherPrintSheet> reprintGuard(reprint);
        QVERIFY(reprint->dismiss());
        QTRY_VERIFY(!reprintGuard);
    }

    // While the router takes its time over the packages the tab shows the
    // waiting view; a refused listing brings the error view with the router's
    // reason and a retry, and the retry, answered this time, brings the page.
    void loadingErrorThenRetry()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 4);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        // The fault is set after connect(), so the connection itself is answered normally, and
        // before showCentre(), because the centre asks for the packages as soon as it is made.
        testbed::RestFault refused{"POST", QStringLiteral("/rest/user-manager/profile/print"), 400,
                                   R"({"error":400,"message":"Bad Request","detail":"not enough permissions"})"};
        // The answer is held back for a second and a half, which leaves the waiting view on screen
        // long enough to be seen by the checks below.
        refused.delayMs = 1500;
        refused.count = -1;
        f.rig.restRouter().addFault(refused);
        PageNavigator navigator;
        VoucherCenterScreen *screen = showCentre(navigator, f.app.container);
        // What the tab shows now: the waiting view, the error view or the page.
        const auto shown = [screen]() -> QString {
            for (LoadingView *view : screen->findChildren<LoadingView *>())
                if (view->isVisible())
                    return QStringLiteral("loading: ") + view->message();
            for (ErrorView *view : screen->findChildren<ErrorView *>())
                if (view->isVisible())
                    return QStringLiteral("error: ") +
                           view->findChild<QLabel *>(QStringLiteral("errorMessage"))->text();
            for (QPushButton *button : screen->findChildren<QPushButton *>(QStringLiteral("newBatchButton")))
                if (button->isVisible())
                    return QStringLiteral("page");
            return {};
        };
        // Checked without waiting, since loading has to be under way as soon as the centre is
        // shown.
        QVERIFY(screen->isLoading());
        QTRY_COMPARE(shown(), QStringLiteral("loading: جارٍ تحميل الباقات..."));

        QTRY_VERIFY_WITH_TIMEOUT(shown().startsWith(QStringLiteral("error: ")), slow);
        QVERIFY2(shown().contains(QStringLiteral("not enough permissions")), qPrintable(shown()));
        QVERIFY(!screen->isLoading());
        QVERIFY(screen->profiles().isEmpty());

        QPushButton *retry = nullptr;
        for (ErrorView *view : screen->findChildren<ErrorView *>())
            if (view->isVisible())
                retry = view->findChild<QPushButton *>(QStringLiteral("retryButton"));
        QVERIFY(retry && retry->isVisible());
        // The fault has to go before the click. Cleared later, the retry could meet the same
        // refusal and the page would not come.
        f.rig.restRouter().clearFaults();
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(shown(), QStringLiteral("page"), slow);
        // As many profiles as the router's store holds rows, so a listing that came only in part
        // fails here.
        QCOMPARE(screen->profiles().size(), f.store().rows(QStringLiteral("/user-manager/profile")).size());
        QVERIFY(!screen->profiles().isEmpty());
    }

    // The wheel over the print sheet scrolls it: the template stays chosen,
    // in the sheet and in the studio that keeps it for next time.
    void wheelLeavesTheTemplate()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        const auto studio = loadedStudio(f);
        // Read before the sheet exists, so the check on the combo box shows that the sheet starts
        // from the studio's choice and did not bring its own.
        const QString chosen = studio->selectedTemplateId();
        QWidget window;
        window.resize(480, 700);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *sheet = new VoucherPrintSheet(&window, f.app.container, std::nullopt, {}, QStringLiteral("10.0.0.1"),
                                            {card(QStringLiteral("a"))});
        sheet->open();
        auto *choice = sheet->findChild<QComboBox *>(QStringLiteral("templateChoice"));
        QVERIFY(choice);
        QCOMPARE(choice->currentData().toString(), chosen);
        // The helper returns its complaint as text and an empty string when there is none. The
        // text is only kept here and checked after the sheet is finished, because a failing
        // QVERIFY2 returns at once and the sheet would still be open.
        const QString fault = test::wheelChangesChoice(choice);
        // The template picked with the mouse is the one kept, whatever the wheel did after.
        QCOMPARE(studio->selectedTemplateId(), choice->currentData().toString());
        sheet->finish(ModalSheet::rejected);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // A layout changed in the print sheet while a built-in template is selected goes into a new
    // template with an id starting "custom-", which becomes the selected one. The built-in keeps
    // its own columns.
    void layoutSavedIntoABuiltInBecomesACopy()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        const auto studio = loadedStudio(f);
        QWidget window;
        window.resize(1280, 720);
        window.show();
        auto *sheet = new VoucherPrintSheet(&window, f.app.container, std::nullopt, {}, QStringLiteral("10.0.0.1"),
                                            {card(QStringLiteral("a"))});
        sheet->open();
        auto *editor = sheet->findChild<VoucherPageLayoutEditor *>();
        VoucherPageLayout layout = editor->layout();
        layout.columns = 2;
        editor->setLayout(layout, 1.75);
        // The test sends the signal itself, in place of a change made by hand in the editor, so
        // that the sheet learns of the two columns before it is told to save.
        Q_EMIT editor->layoutChanged(layout);
        sheet->saveLayoutIntoTemplate();
        QTRY_VERIFY(studio->selectedTemplateId().startsWith(QStringLiteral("custom-")));
        QCOMPARE(studio->selectedTemplate().pageLayout.columns, 2);
        // The other half of the rule: the first template still has its 4 columns, so the 2 went
        // into the copy alone.
        QCOMPARE(studio->templates().first().pageLayout.columns, 4);
    }

    // The window under the print sheet closing while the sheet writes its
    // PDF: the PDF is still kept in the print log, and its end touches
    // nothing of the sheet that went.
    void printSheetGoingWhileItSaves()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        const auto studio = loadedStudio(f);
        auto window = std::make_unique<QWidget>();
        window->resize(1280, 720);
        window->show();
        auto *sheet = new VoucherPrintSheet(window.get(), f.app.container, std::nullopt, {}, QStringLiteral("10.0.0.1"),
                                            {card(QStringLiteral("a")), card(QStringLiteral("b"))});
        sheet->open();
        // The count is taken relative to what the log already holds, so the test does not depend
        // on it starting empty.
        const qsizetype logged = studio->printLogs().size();
        sheet->savePdf();
        // Still unchanged right after savePdf() returns, which shows that the writing goes on in
        // the background. Without this the window could close after the work was over, and the
        // test would prove nothing.
        QCOMPARE(studio->printLogs().size(), logged);
        // Deletes the window and with it the sheet, its child, so `sheet` must not be used from
        // here on. The studio pointer held by the test is what remains to be asked about the
        // result.
        window.reset();
        QTRY_COMPARE_WITH_TIMEOUT(studio->printLogs().size(), logged + 1, slow);
    }

    // The template studio opened over the print sheet: closed, it goes and
    // the sheet stays; the sheet closed while it is open takes it along.
    void studioPageOverThePrintSheet()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        const auto studio = loadedStudio(f);
        VoucherCenterScreen::registerScreens();
        QWidget window;
        window.resize(1280, 720);
        window.show();
        // The first round closes the page and then dismisses the sheet, the second deletes the
        // sheet under the open page. Each round makes its own sheet in the same window.
        for (const bool closeTheSheet : {false, true}) {
            auto *sheet = new VoucherPrintSheet(&window, f.app.container, std::nullopt, {}, QStringLiteral("10.0.0.1"),
                                                {card(QStringLiteral("a"))});
            sheet->open();
            auto *button = sheet->findChild<QPushButton *>(QStringLiteral("openStudioButton"));
            QVERIFY(button);
            button->click();
            QDialog *page = nullptr;
            // The page is searched for among the sheet's children, so finding it also shows that
            // it belongs to the sheet. That is what makes it go when the sheet is deleted.
            QTRY_VERIFY((page = sheet->findChild<QDialog *>(QStringLiteral("studioPage"))));
            const QPointer<QDialog> shown(page);
            if (closeTheSheet) {
                delete sheet;
                // No waiting here: a QObject deletes its children inside its own destructor, so
                // the page is gone as soon as the delete returns. After reject() below, the page
                // may take a turn of the event loop to go, hence the polled check there.
                QVERIFY(!shown);
                continue;
            }
            page->reject();
            QTRY_VERIFY(!shown);
            QVERIFY(sheet->isVisible());
            sheet->dismiss();
        }
    }

    // The way back from the template editor asks before it drops edits: Esc
    // or "إلغاء" stays with them, the confirm leaves; untouched, it just leaves.
    void templateEditorAsksBeforeDroppingEdits()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        const auto studio = loadedStudio(f);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        // An empty widget serves as the home page, so a count of 1 means that the editor has left
        // and only the home remains.
        auto *navigator = new PageNavigator(new QWidget);
        column->addWidget(navigator);
        window.resize(1280, 720);
        window.show();
        auto *editor = new VoucherTemplateEditorScreen(f.app.container, studio->selectedTemplate());
        navigator->push(editor);
        // goBack() answers false even for an untouched editor, and the page leaves afterwards. The
        // return value alone therefore does not tell whether a page stays, which is why the count
        // is awaited.
        QVERIFY(!navigator->goBack());
        QTRY_COMPARE(navigator->count(), 1); // untouched: no question

        editor = new VoucherTemplateEditorScreen(f.app.container, studio->selectedTemplate());
        navigator->push(editor);
        // Any change to the working copy will do; moving the selected field by 0.05 makes the
        // editor hold an edit worth asking about.
        editor->moveField(editor->selectedField(), 0.05, 0.0);
        // The order matters: the round that stays comes first and leaves the same editor on top
        // with its edit, so the second round can ask again. The round that leaves ends the editor,
        // and `editor` is not used after it.
        for (const bool leave : {false, true}) {
            navigator->goBack();
            ModalSheet *question = nullptr;
            QTRY_VERIFY((question = ModalSheet::openOver(&window)));
            QCOMPARE(question->objectName(), QStringLiteral("confirmDialog"));
            QPointer<ModalSheet> open(question);
            if (leave) {
                question->accept();
                QTRY_COMPARE(navigator->count(), 1);
            } else {
                QTest::keyClick(question, Qt::Key_Escape);
                // The question has to be gone before the next goBack(), or the next round could
                // find the old one and take it for the new.
                QTRY_VERIFY(open.isNull());
                QCOMPARE(navigator->top(), editor);
            }
        }
    }

    // "نسخ وتخصيص" then leaving the copy's editor without a save keeps the
    // copy in the list and selects again what was selected before.
    void copyLeftUnsavedGivesTheChoiceBack()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        const auto studio = loadedStudio(f);
        const QString before = studio->selectedTemplateId();
        const int templates = int(studio->templates().size());
        // Answers the question for a name with the suggested one, so that no dialog waits for
        // input during the test. It is set on the class, not on one screen, and an empty one is
        // put back at the end for the tests that follow.
        VoucherTemplateScreen::setNameAsker([](QWidget *, const QString &initial) { return initial; });
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *screen = new VoucherTemplateScreen(f.app.container);
        auto *navigator = new PageNavigator(screen);
        column->addWidget(navigator);
        window.resize(1280, 720);
        window.show();
        QPushButton *copy = nullptr;
        // The list of templates may be built after the window is shown, so the button is searched
        // for repeatedly. Hidden buttons with the same text are passed over, and among several
        // visible ones the last is taken.
        QTRY_VERIFY([&] {
            for (QPushButton *button : screen->findChildren<QPushButton *>())
                if (button->text() == QStringLiteral("نسخ وتخصيص") && button->isVisible())
                    copy = button;
            return copy != nullptr;
        }());
        copy->click();
        VoucherTemplateEditorScreen *editor = nullptr;
        QTRY_VERIFY((editor = qobject_cast<VoucherTemplateEditorScreen *>(navigator->top())));
        // The copy is already in the list before anything is saved in its editor, which is why
        // leaving without a save cannot make it vanish.
        QCOMPARE(studio->templates().size(), templates + 1);
        QVERIFY(studio->selectedTemplateId() != before); // the copy, while it is edited
        editor->moveField(editor->selectedField(), 0.05, 0.0);
        navigator->goBack();
        ModalSheet *question = nullptr;
        QTRY_VERIFY((question = ModalSheet::openOver(&window)));
        question->accept();
        QTRY_COMPARE(navigator->count(), 1);
        // Selecting the former template again happens after the page has left, so it is awaited;
        // the number of templates must then still include the copy.
        QTRY_COMPARE(studio->selectedTemplateId(), before);
        QCOMPARE(studio->templates().size(), templates + 1);
        VoucherTemplateScreen::setNameAsker({});
    }

    // An empty archive's texts run across its card, not down a narrow column
    // that cuts their dots and hamzas, at both widths.
    void emptyArchiveReadsWhole()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        const auto studio = loadedStudio(f);
        // The archive draws its empty card only without saved files, so this is checked before
        // anything is rendered.
        QVERIFY(studio->printLogs().isEmpty());
        for (const QSize size : {QSize(1366, 768), QSize(480, 700)}) {
            PageNavigator navigator(new VoucherPdfArchiveScreen(f.app.container));
            test::renderScreen(navigator, size, QStringLiteral("voucher_pdf_archive_empty"));
            auto *card = navigator.findChild<QWidget *>(QStringLiteral("archiveEmpty"));
            QVERIFY(card);
            for (const char *name : {"emptyTitle", "emptyHint"}) {
                auto *text = card->findChild<QLabel *>(QLatin1String(name));
                QVERIFY(text);
                // Wider than half the card is the sign that the text runs across it. A label
                // squeezed into a narrow column stays under that and wraps into many short lines.
                QVERIFY2(text->width() > card->width() / 2, name);
            }
            const QStringList cut = test::labelsCutAtEdge(&navigator);
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
        }
    }

    // A saved PDF that went from the disk: previewing, printing or sharing it
    // says so over the archive in the error tone, and the archive stays.
    void archiveFileGoneIsTold_data()
    {
        QTest::addColumn<int>("action");
        QTest::newRow("preview") << 0;
        QTest::newRow("print") << 1;
        QTest::newRow("share") << 2;
    }
    // The rows differ only in the action taken; message, tone and what stays behind must be the
    // same for all three.
    void archiveFileGoneIsTold()
    {
        QFETCH(int, action);
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        const auto studio = loadedStudio(f);
        // Registers a log entry for a path at which the test never writes a file, which gives the
        // same state as a file deleted behind the program's back. test::run sees the operation
        // through, so the entry can be read below.
        test::run(studio->registerOutput(QStringLiteral("saved"), std::nullopt, QStringLiteral("gone.pdf"),
                                         studio->documentsDir() + QStringLiteral("/gone.pdf"), 10,
                                         studio->selectedTemplate(), {card(QStringLiteral("c1"))}));
        auto *archive = new VoucherPdfArchiveScreen(f.app.container);
        PageNavigator navigator(archive);
        navigator.resize(900, 700);
        navigator.show();
        const VoucherPrintLogEntry entry = studio->printLogs().first();
        if (action == 0)
            archive->preview(entry);
        else if (action == 1)
            archive->print(entry);
        else
            archive->share(entry);
        Toast *toast = nullptr;
        QTRY_VERIFY((toast = navigator.findChild<Toast *>()));
        QCOMPARE(toast->message(), QStringLiteral("ملف PDF غير موجود على الجهاز."));
        QVERIFY(toast->tone() == AppStatusTone::danger);
        QCOMPARE(navigator.top(), archive);
        // The entry stays in the log: a missing file is reported, not tidied away.
        QCOMPARE(studio->printLogs().size(), 1);
    }

    // "حذف" on one file's question takes that file from the disk and its entry
    // from the log, and nothing else; "مسح الكل" takes every saved file and its
    // entry, and leaves the entry that had no file, a file the log never
    // named, and the cards' printed marks.
    void archiveDeleteAndClearAnsweredYes()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        const auto studio = loadedStudio(f);
        // Uses the same path rules as the program for account, router and month, so the files lie
        // in the archive's own folder. The stray file is put beside them, where a clearing that
        // emptied the whole folder would take it too.
        const QString folder = VoucherArchivePaths(studio->documentsDir())
                                   .pdfMonthFolder(studio->accountScope(), studio->routerScope(), QDate::currentDate());
        QVERIFY(QDir().mkpath(folder));
        // Writes a tiny file and gives back its path. Its contents never get displayed here; only
        // whether the file exists counts. The check sits in a void lambda because the outer one
        // returns a string and the macro needs a bare return.
        const auto write = [&folder](const QString &name) {
            QFile pdf(folder + QLatin1Char('/') + name);
            [&] { QVERIFY(pdf.open(QIODevice::WriteOnly) && pdf.write("%PDF-1.4\n%%EOF\n") > 0); }();
            return pdf.fileName();
        };
        QStringList files;
        for (const QString &name :
             {QStringLiteral("CV_a.pdf"), QStringLiteral("CV_b.pdf"), QStringLiteral("CV_c.pdf")}) {
            files.append(write(name));
            // The card is named after the file's letter: mid(3, 1) of "CV_a.pdf" is "a". The
            // printed marks can so be checked per file later.
            test::run(studio->registerOutput(QStringLiteral("saved"), std::nullopt, name, files.last(), 15,
                                             studio->selectedTemplate(), {card(name.mid(3, 1))}));
        }
        // An entry for a direct print, with neither file name nor path. It appears as "-" in
        // logged() and must outlive both the deletion and the clearing.
        test::run(studio->registerOutput(QStringLiteral("print"), std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, studio->selectedTemplate(), {card(QStringLiteral("d"))}));
        const QString stray = write(QStringLiteral("stray.pdf"));
        const auto logged = [&studio] {
            QStringList names;
            for (const VoucherPrintLogEntry &entry : studio->printLogs())
                names.append(entry.fileName.value_or(QStringLiteral("-")));
            return names;
        };
        // The newest entry comes first, so the order is the reverse of the registering. `files`,
        // on the other hand, keeps the order of writing: files.at(1) is CV_b.pdf.
        QCOMPARE(logged(), (QStringList{"-", "CV_c.pdf", "CV_b.pdf", "CV_a.pdf"}));

        auto *archive = new VoucherPdfArchiveScreen(f.app.container);
        PageNavigator navigator(archive);
        navigator.resize(900, 700);
        navigator.show();
        // Waits for the question, makes sure by its title that it is the expected one, and clicks
        // the button bearing the given text. It returns only when the question has gone, so a
        // later call cannot find the old one.
        const auto answerYes = [&navigator](const QString &title, const QString &button) {
            ModalSheet *question = nullptr;
            QTRY_VERIFY((question = ModalSheet::openOver(&navigator)));
            QCOMPARE(question->title(), title);
            QPushButton *yes = nullptr;
            for (QPushButton *candidate : question->panel()->findChildren<QPushButton *>())
                if (candidate->text() == button)
                    yes = candidate;
            QVERIFY(yes);
            QPointer<ModalSheet> open(question);
            QTest::mouseClick(yes, Qt::LeftButton);
            QTRY_VERIFY(!open);
        };
        const auto count = [archive] { return archive->findChild<QLabel *>(QStringLiteral("archiveCount"))->text(); };
        // Three files for four log entries: the entry without a file is not counted.
        QTRY_COMPARE(count(), pluralText(3, plural::files()));

        // The menu of the middle file's card.
        QAction *remove = nullptr;
        // A card is recognised by the labels around its menu button: the button's parent must hold
        // one that contains the file name. A button without a parent gives an empty list, and one
        // without a menu is skipped.
        for (QToolButton *button : archive->findChildren<QToolButton *>()) {
            QWidget *card = button->parentWidget();
            bool isB = false;
            for (QLabel *title : card ? card->findChildren<QLabel *>() : QList<QLabel *>())
                isB = isB || title->text().contains(QStringLiteral("CV_b.pdf"));
            if (isB && button->menu())
                for (QAction *action : button->menu()->actions())
                    if (action->text() == QStringLiteral("حذف"))
                        remove = action;
        }
        QVERIFY(remove);
        remove->trigger();
        answerYes(QStringLiteral("حذف ملف PDF"), QStringLiteral("حذف"));
        QTRY_COMPARE(logged(), (QStringList{"-", "CV_c.pdf", "CV_a.pdf"}));
        // Checked at once after the log has changed, so the file must be off the disk by the time
        // its entry is gone. Otherwise a file could stay behind that no entry names any more.
        QVERIFY(!QFileInfo::exists(files.at(1)));
        QVERIFY(QFileInfo::exists(files.at(0)) && QFileInfo::exists(files.at(2)) && QFileInfo::exists(stray));
        // Deleting a PDF does not undo the fact that its card was printed.
        QVERIFY(studio->isPrinted(QStringLiteral("b")));
        QTRY_COMPARE(count(), pluralText(2, plural::files()));

        QToolButton *clear = nullptr;
        // The button is known by its tooltip and searched for from the navigator down, so it is
        // found wherever in the window the page's actions are placed.
        for (QToolButton *button : navigator.findChildren<QToolButton *>())
            if (button->toolTip() == QStringLiteral("مسح الأرشيف") && button->isVisible())
                clear = button;
        QVERIFY(clear && clear->isEnabled());
        QTest::mouseClick(clear, Qt::LeftButton);
        answerYes(QStringLiteral("مسح أرشيف PDF"), QStringLiteral("مسح الكل"));
        QTRY_COMPARE(logged(), QStringList{"-"});
        QVERIFY(!QFileInfo::exists(files.at(0)) && !QFileInfo::exists(files.at(2)));
        QVERIFY(QFileInfo::exists(stray));
        for (const char *user : {"a", "b", "c", "d"})
            QVERIFY2(studio->isPrinted(QLatin1String(user)), user);
        QTRY_COMPARE(count(), pluralText(0, plural::files()));
        // One entry is still in the log, yet the button is off: it follows the number of saved
        // files, not the number of entries.
        QVERIFY(!clear->isEnabled());
        QVERIFY(archive->findChild<QWidget *>(QStringLiteral("archiveEmpty")));
        QCOMPARE(navigator.top(), archive);
    }

    // A save that cannot be written must be announced through saveFailed and leave the editor
    // usable, with its busy state ended and the save button enabled, so that the user can try
    // again.
    void failedTemplateSaveFreesTheEditor()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        const auto studio = loadedStudio(f);
        VoucherTemplate tpl = studio->selectedTemplate();
        // The selected template is given an id of the "custom-" form, the form the studio uses for
        // templates that are not built in.
        tpl.id = QStringLiteral("custom-7");
        VoucherTemplateEditorScreen editor(f.app.container, tpl);
        editor.show();
        // The preferences file can no longer be written.
        auto preferences = f.app.container.read(preferencesProvider);
        // A directory is put where the file was. Opening a directory for writing fails whatever
        // rights the user has, which taking away write permission would not ensure.
        QFile::remove(preferences->filePath());
        QVERIFY(QDir().mkpath(preferences->filePath()));
        QSignalSpy failed(&editor, &VoucherTemplateEditorScreen::saveFailed);
        editor.save();
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(!editor.isBusy());
        auto *button = editor.findChild<QPushButton *>(QStringLiteral("saveTemplateButton"));
        QVERIFY(button && button->isEnabled());
        // Takes the directory away again; rmdir removes it only while it is empty.
        QDir().rmdir(preferences->filePath());
    }

    // Saving from the print sheet marks the cards printed where the cards tab
    // reads them: its chip and filter follow at once. The saved file then
    // opens from its print history row, on white paper in the dark theme.
    void printedMarksReachTheCardsTab()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 12);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        const auto studio = loadedStudio(f);
        PageNavigator navigator;
        auto *users = new UsersScreen(f.app.container);
        navigator.setHome(users);
        navigator.resize(1280, 720);
        navigator.show();
        UsersTabState &state = users->state();
        QTRY_VERIFY_WITH_TIMEOUT(!state.loading() && !state.users().isEmpty(), slow);
        const int total = int(state.users().size());
        // Gives the full text of the chip, whose number is the count of unprinted cards. The
        // buttons are searched anew each time, so the text is right even if the chips have been
        // rebuilt.
        const auto unprintedChip = [users] {
            for (QPushButton *b : users->findChildren<QPushButton *>())
                if (b->text().startsWith(QStringLiteral("غير مطبوعة (")))
                    return b->text();
            return QString();
        };
        // At the start every card is unprinted, so the number in the chip equals the total. That
        // makes the later `total - 2` the effect of the two cards saved here.
        QCOMPARE(unprintedChip(), QStringLiteral("غير مطبوعة (%1)").arg(total));
        QList<VoucherCredential> cards;
        for (int i = 0; i < 2; ++i)
            cards.append(card(UsersTabState::nameOf(state.users().at(i)), QStringLiteral("pw")));

        auto *print =
            new VoucherPrintSheet(users, f.app.container, std::nullopt, {}, QStringLiteral("10.0.0.1"), cards);
        print->open();
        print->savePdf();
        QTRY_COMPARE_WITH_TIMEOUT(unprintedChip(), QStringLiteral("غير مطبوعة (%1)").arg(total - 2), slow);
        state.setStatusFilter(CardFilter::unprinted);
        QCOMPARE(state.filtered().size(), total - 2);
        // The third card was not in the sheet and must stay unmarked, while the first one is
        // marked.
        QVERIFY(!state.isPrinted(UsersTabState::nameOf(state.users().at(2))));
        QVERIFY(state.isPrinted(cards.first().username));
        // The marks can reach the tab before the sheet has finished its work, and a busy sheet
        // refuses to be dismissed, so its end is awaited first.
        QTRY_VERIFY(!print->busy());
        print->dismiss();

        // Switched before the history page is made, so that the page and the preview opened from
        // it are built in the dark theme.
        test::useTheme(true);
        auto *history = new VoucherPrintHistoryScreen(f.app.container);
        navigator.push(history);
        const QString entryId = studio->printLogs().first().id;
        auto *row = history->findChild<AppCard *>(QStringLiteral("historyEntry_") + entryId);
        QVERIFY(row);
        // The card's signal is sent directly, so the test does not depend on where the row lies on
        // the page.
        Q_EMIT row->clicked();
        QTRY_VERIFY(navigator.top() && navigator.top()->objectName() == QStringLiteral("VoucherPdfPreviewPage"));
        auto *page = navigator.top()->findChild<QLabel *>(QStringLiteral("pdfPage0"));
        QVERIFY(page);
        // Opaque paper: nothing of the dark page shows through.
        QVERIFY(!page->pixmap().toImage().hasAlphaChannel());
        test::useTheme(false);
    }

    // After a drag or a wheel step the studio's sliders and readout show the
    // field's real place; a field that is not drawn cannot be dragged.
    void studioControlsFollowTheField()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 10);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        const auto studio = loadedStudio(f);
        // The first template, given a custom id and a hidden password field. withField() returns a
        // changed template, so the result has to be assigned back.
        VoucherTemplate tpl = studio->templates().first();
        tpl.id = QStringLiteral("custom-7");
        VoucherFieldLayout hidden = tpl.field(VoucherFieldKey::password);
        hidden.visible = false;
        tpl = tpl.withField(hidden);
        VoucherTemplateEditorScreen editor(f.app.container, tpl);
        editor.resize(1280, 720);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        auto *preview = editor.findChild<VoucherTemplatePreview *>(QStringLiteral("editorPreview"));
        // Builds the text the readout should show from the working copy, as percentages with two
        // decimals: x = 0.125 and y = 0.5 give "X 12.50%  •  Y 50.00%".
        const auto readoutOf = [&](VoucherFieldKey key) {
            const VoucherFieldLayout l = editor.workingCopy().field(key);
            return QStringLiteral("X %1%  •  Y %2%").arg(100 * l.x, 0, 'f', 2).arg(100 * l.y, 0, 'f', 2);
        };
        // Sends press, move and release straight to the preview, `dx` pixels sideways. Field
        // places are fractions of the card, so they are multiplied by the preview's size to get
        // the point to grab.
        const auto drag = [&](VoucherFieldKey key, int dx) {
            const VoucherFieldLayout l = editor.workingCopy().field(key);
            // Grabs the field near its left side at half its height. The inset is half the field's
            // width but at most a tenth of the card: a width of 0.1 gives 0.05, a width of 0.6
            // gives 0.1 instead of 0.3. This keeps the grab close to the field's start even if the
            // field is very wide.
            const QPointF at((l.x + std::min(l.width, 0.2) / 2) * preview->width(),
                             (l.y + l.height / 2) * preview->height());
            const auto send = [&](QEvent::Type type, QPointF point, Qt::MouseButtons buttons) {
                QMouseEvent event(type, point, preview->mapToGlobal(point), Qt::LeftButton, buttons, Qt::NoModifier);
                QApplication::sendEvent(preview, &event);
            };
            send(QEvent::MouseButtonPress, at, Qt::LeftButton);
            send(QEvent::MouseMove, at + QPointF(dx, 0), Qt::LeftButton);
            send(QEvent::MouseButtonRelease, at + QPointF(dx, 0), Qt::NoButton);
        };

        editor.selectField(VoucherFieldKey::username);
        // Picking a field builds its controls afresh (the old ones are on their way out).
        const auto readout = [&] {
            return editor.findChildren<AppLabel *>(QStringLiteral("fieldPositionReadout")).last();
        };
        const double x0 = editor.workingCopy().field(VoucherFieldKey::username).x;
        drag(VoucherFieldKey::username, 30);
        const VoucherFieldLayout moved = editor.workingCopy().field(VoucherFieldKey::username);
        // Pixels become a fraction of the card: on a preview 600 px wide, 30 px are 0.05. The
        // result may be off by up to a hundredth of the card.
        QVERIFY(std::abs(moved.x - (x0 + 30.0 / preview->width())) < 0.01);
        QCOMPARE(readout()->text(), readoutOf(VoucherFieldKey::username));
        auto *xSlider = editor.findChildren<QSlider *>(QStringLiteral("fieldSlider_5")).last();
        QVERIFY(xSlider);
        // The field may go right only until its right edge meets the card's, so the slider's range
        // of 50 steps covers 0 to 1 - width. With a width of 0.4 and x at 0.3 the range is 0.6 and
        // the slider stands at 0.3 / 0.6 * 50 = 25.
        const double maxX = 1 - moved.width;
        QCOMPARE(xSlider->value(), int(std::lround(moved.x / maxX * 50)));

        // A key step on the focused slider (the wheel scrolls the panel instead).
        xSlider->setFocus();
        const QString before = readout()->text();
        QTest::keyClick(xSlider, Qt::Key_PageUp);
        // The step must change the readout at all before it is compared with the working copy; if
        // nothing had moved, that comparison would hold as well.
        QVERIFY(readout()->text() != before);
        QCOMPARE(readout()->text(), readoutOf(VoucherFieldKey::username));

        // The hidden field stays where it is.
        editor.selectField(VoucherFieldKey::password);
        // Read after the selection and before the drag, so that the comparison measures the drag
        // alone.
        const VoucherFieldLayout still = editor.workingCopy().field(VoucherFieldKey::password);
        drag(VoucherFieldKey::password, 40);
        QCOMPARE(editor.workingCopy().field(VoucherFieldKey::password).x, still.x);
    }

    // Wide, the card stands beside its controls; below 980 px the controls
    // come under the card, both full width and scrolled together; wide again,
    // side by side.
    void templateEditorTakesOneColumnWhenNarrow()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 4);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        const auto studio = loadedStudio(f);
        VoucherTemplateEditorScreen editor(f.app.container, studio->templates().first());
        editor.resize(1280, 720);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        auto *preview = editor.findChild<VoucherTemplatePreview *>(QStringLiteral("editorPreview"));
        // Places a widget in the editor's coordinates, so the card and the controls can be
        // compared although they have different parents.
        const auto rectOf = [&](QWidget *w) { return QRect(w->mapTo(&editor, QPoint(0, 0)), w->size()); };
        // The card around the field choice. It is looked up at each call and the last match is
        // taken, since the controls can be built afresh while older ones are still waiting to be
        // deleted.
        const auto fieldCard = [&] {
            return editor.findChildren<QComboBox *>(QStringLiteral("fieldChoice")).last()->parentWidget();
        };
        // The nearest scroll area at or above the widget, or null if there is none. This tells the
        // two arrangements apart: side by side the preview is in no scroll area, in one column it
        // is.
        const auto scrollOf = [](QWidget *w) -> QScrollArea * {
            for (; w; w = w->parentWidget())
                if (auto *scroll = qobject_cast<QScrollArea *>(w))
                    return scroll;
            return nullptr;
        };
        const auto sideBySide = [&] {
            // Lets pending layout work run before the positions are read, since a resize alone
            // does not yet move the children.
            QApplication::processEvents();
            QVERIFY(!scrollOf(preview));
            const QRect card = rectOf(preview);
            const QRect controls = rectOf(fieldCard());
            // Right to left: the card on the right, its controls on the left.
            QVERIFY2(controls.right() < card.left(),
                     qPrintable(QStringLiteral("%1 / %2").arg(controls.right()).arg(card.left())));
            // The tops may differ by less than 120 px, enough for margins and headings but not for
            // controls that have slipped under the card.
            QVERIFY(std::abs(controls.top() - card.top()) < 120);
        };
        sideBySide();

        // 979 is the largest width that still counts as narrow, and 480 is a small window; both
        // must give the same single column.
        for (const int width : {979, 480}) {
            editor.resize(width, 700);
            QTRY_COMPARE(editor.width(), width);
            QApplication::processEvents();
            const QRect card = rectOf(preview);
            const QRect controls = rectOf(fieldCard());
            QVERIFY2(controls.top() > card.bottom(),
                     qPrintable(QStringLiteral("%1 / %2").arg(controls.top()).arg(card.bottom())));
            // Full width less room for margins: at 979 the controls must be wider than 859 and the
            // card wider than 819, at 480 wider than 360 and 320.
            QVERIFY(controls.width() > width - 120);
            QVERIFY(card.width() > width - 160);
            // Card and controls scroll together.
            QScrollArea *scroll = scrollOf(preview);
            QVERIFY(scroll && scroll->isAncestorOf(fieldCard()));
        }
        editor.resize(1366, 768);
        QTRY_COMPARE(editor.width(), 1366);
        sideBySide();
    }

    // Dark, then light: the hero's router chips take the light theme's fill.
    void chipsFollowTheTheme()
    {
        // Dark is set before the centre is built, and the same centre lives through the change to
        // light, so its chips have to be repainted rather than made anew.
        test::useTheme(true);
        RouterAppFixture f(RouterTestRig::Kind::Rest, 4);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        VoucherCenterScreen centre(f.app.container);
        centre.resize(1000, 700);
        centre.show();
        QTRY_VERIFY_WITH_TIMEOUT(!centre.isLoading(), slow);
        // Takes the lightness, from 0 to 255, of one pixel near the chip's left edge at half its
        // height, where the fill is expected and not the text. It gives -1 when no such chip is
        // found.
        const auto chipFill = [&centre] {
            for (QPushButton *chip : centre.findChildren<QPushButton *>()) {
                if (chip->property("voucherChip").toBool() && chip->text() == QStringLiteral("RouterOS v7"))
                    return chip->grab().toImage().pixelColor(6, chip->height() / 2).lightness();
            }
            return -1;
        };
        // The lower bound keeps the -1 of a missing chip from passing as dark. The check for light
        // needs no such bound, as -1 is not above 180.
        QTRY_VERIFY(chipFill() >= 0 && chipFill() < 100);
        test::useTheme(false);
        QTRY_VERIFY2(chipFill() > 180, qPrintable(QString::number(chipFill())));
    }

    // The Create tab draws the current template in the card's proportions, as
    // the templates screen does, and the batch card beside it is as tall as
    // what it holds: its button under its texts, not far below them.
    void createTabDrawsTheTemplateInProportion_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280") << QSize(1280, 720);
        QTest::newRow("480") << QSize(480, 800);
    }
    void createTabDrawsTheTemplateInProportion()
    {
        QFETCH(QSize, size);
        test::useTheme(true);
        RouterAppFixture f(RouterTestRig::Kind::Api, 4);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        PageNavigator navigator;
        VoucherCenterScreen *centre = showCentre(navigator, f.app.container, size);
        QTRY_VERIFY_WITH_TIMEOUT(!centre->isLoading(), slow);
        // Renders the page once in the dark theme under a name holding the width; the measurements
        // below are made after the return to light.
        test::renderScreen(navigator, size, QStringLiteral("voucher_center_template_%1").arg(size.width()));
        test::useTheme(false);
        VoucherTemplatePreview *preview = nullptr;
        QTRY_VERIFY((preview = centre->findChild<VoucherTemplatePreview *>()) && preview->isVisible());
        // The card's size as the page layout works it out, with the template's aspect ratio passed
        // in. The drawn ratio is compared with this one, since the layout can have a say in the
        // card's shape.
        const auto [wMm, hMm] =
            preview->cardTemplate().pageLayout.resolvedCardSize(preview->cardTemplate().aspectRatio);
        QVERIFY(std::abs(preview->cardRatio() - wMm / hMm) < 0.01);
        // The widget holds the card and little more: no band above or below it.
        QVERIFY2(std::abs(preview->height() - preview->width() / preview->cardRatio()) <= 3,
                 qPrintable(QStringLiteral("%1x%2 for a card of %3")
                                .arg(preview->width())
                                .arg(preview->height())
                                .arg(preview->cardRatio())));
        auto *create = centre->findChild<QPushButton *>(QStringLiteral("newBatchButton"));
        QVERIFY(create);
        QWidget *card = create->parentWidget();
        // Finds the lowest bottom edge among the visible widgets that start above the button in
        // the same card. Only direct children are taken, because y() is relative to the parent. If
        // there is nothing above, the distance is measured from the card's top.
        int above = 0;
        for (const QWidget *w : card->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (w != create && w->isVisible() && w->y() < create->y())
                above = std::max(above, w->y() + w->height());
        // With the texts ending at 150 and the button starting at 180 the gap is 30 and passes; a
        // card stretched to its neighbour's height would leave more than 40.
        QVERIFY2(create->y() - above <= 40,
                 qPrintable(QStringLiteral("%1 px empty above the button").arg(create->y() - above)));
    }

    void renders_data() { test::addThemeSizeRows(QSize(420, 820)); }
    // Renders the voucher screens and sheets in turn for one theme and size, and checks on the way
    // that nothing is wider than the window. The sheets come first, over the centre; the other
    // pages are then pushed on top of it in the same navigator.
    void renders()
    {
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        test::useTheme(dark);
        RouterAppFixture f(RouterTestRig::Kind::Rest, 20);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        const auto studio = loadedStudio(f);
        QList<VoucherCredential> cards;
        for (int i = 0; i < 6; ++i)
            cards.append(
                card(QStringLiteral("k7%1m2").arg(i), QStringLiteral("Pw%1x").arg(i), QStringLiteral("1-Day")));
        // Puts a batch straight into the studio's store, without creating the cards on the router,
        // so that the stored batch sheet has something to show.
        test::run(studio->registerCreatedBatch(QStringLiteral("CV-1734200000000"), QStringLiteral("shop A"), cards));

        PageNavigator navigator;
        VoucherCenterScreen *centre = showCentre(navigator, f.app.container, size);
        QTRY_VERIFY_WITH_TIMEOUT(!centre->isLoading(), slow);
        // No page forces the window wider than it is.
        QCOMPARE(test::renderScreen(navigator, size, QStringLiteral("voucher_center_") + tag).width(), size.width());

        // The sheets over the window, as the operator sees them.
        centre->openCreatedBatch(studio->createdBatches().first());
        QPointer<ModalSheet> stored = ModalSheet::openOver(&navigator);
        QVERIFY(stored);
        test::renderScreen(navigator, size, QStringLiteral("voucher_created_batch_") + tag);
        QVERIFY(stored->dismiss());
        // Each sheet must be gone before the next is opened, so that the pictures show one sheet
        // at a time.
        QTRY_VERIFY(!stored);
        QPointer<VoucherBatchSheet> batch = new VoucherBatchSheet(centre, f.app.container, centre->profiles(), {});
        batch->open();
        test::renderScreen(navigator, size, QStringLiteral("voucher_batch_sheet_") + tag);
        // The sheet keeps inside the window.
        QVERIFY(navigator.rect().contains(batch->panel()->geometry()));
        QVERIFY(batch->dismiss());
        QTRY_VERIFY(!batch);

        QPointer<VoucherPrintSheet> print =
            new VoucherPrintSheet(centre, f.app.container, QStringLiteral("CV-1734200000000"),
                                  QStringLiteral("http://hs/login"), QStringLiteral("10.0.0.1"), cards);
        print->open();
        print->setFieldEnabled(VoucherFieldKey::qr, true);
        // The cards' common "1d" reads as words, as the printed card shows it.
        QCOMPARE(print->findChild<QLineEdit *>(QStringLiteral("override1"))->text(),
                 routerDurationText(QStringLiteral("1d")));
        QVERIFY(!routerDurationText(QStringLiteral("1d")).contains(QLatin1Char('d')));
        test::renderScreen(navigator, size, QStringLiteral("voucher_print_sheet_") + tag);
        QVERIFY(navigator.rect().contains(print->panel()->geometry()));
        // Nothing in it is cut at a side or scrolls sideways.
        const QStringList sideways = test::sidewaysOverflow(print->panel());
        QVERIFY2(sideways.isEmpty(), qPrintable(sideways.join(QStringLiteral(", "))));
        // While the PDF is written the sheet is busy and stays.
        print->savePdf();
        // Busy at once when savePdf() returns, so the refused dismissal on the next line does not
        // depend on how fast the PDF is written.
        QVERIFY(print->busy());
        QVERIFY(!print->dismiss());
        QTRY_COMPARE_WITH_TIMEOUT(studio->printLogs().size(), 1, slow);
        // The log entry may come before the sheet has ended its work, so the busy state is awaited
        // as well; until then dismiss() would refuse.
        QTRY_VERIFY(!print->busy());
        QVERIFY(print->dismiss());
        QTRY_VERIFY(!print);

        auto *templatesScreen = new VoucherTemplateScreen(f.app.container);
        navigator.push(templatesScreen);
        QCOMPARE(test::renderScreen(navigator, size, QStringLiteral("voucher_template_studio_") + tag).width(),
                 size.width());
        // Wide, the templates sit side by side; narrow, one under another.
        const auto sideBySide = [templatesScreen] {
            const QList<QWidget *> shown =
                templatesScreen->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^templateCard_")));
            return shown.size() >= 2 &&
                   shown.at(0)->mapToGlobal(QPoint()).y() == shown.at(1)->mapToGlobal(QPoint()).y();
        };
        // Side by side is expected from 700 px up, one under another below that. It is polled
        // because the cards may be built or moved a little later.
        QTRY_COMPARE(sideBySide(), size.width() >= 700);
        navigator.push(new VoucherTemplateEditorScreen(f.app.container, studio->templates().at(1)));
        QCOMPARE(test::renderScreen(navigator, size, QStringLiteral("voucher_field_editor_") + tag).width(),
                 size.width());
        navigator.push(new VoucherPdfArchiveScreen(f.app.container));
        QCOMPARE(test::renderScreen(navigator, size, QStringLiteral("voucher_pdf_archive_") + tag).width(),
                 size.width());
        // The empty archive's texts keep their dots and hamzas.
        const QStringList cut = test::labelsCutAtEdge(navigator.top());
        // Only the page on top is examined, so the labels of the pages beneath it in the navigator
        // have no part in the result.
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
        test::useTheme(false);
    }
};

// Provides main() with the QApplication that the widgets need. The class is declared in this .cpp,
// not in a header, so the moc output has to be included here, after the class, for its slots to be
// found and run.
QTEST_MAIN(VoucherScreensTest)
#include "tst_voucher_screens.moc"
