// The accounting pages over real books (a SQLite file) in a real window
// offscreen: what the hub, a point's workspace, the inventory and the
// statement show and do, drawn light and dark, wide and narrow.
#include "support/accounting_screen_fixture.h"
#include "support/screen_render.h"
#include "support/test_support.h"
#include "support/visual_text.h"
#include "support/wheel_turn.h"
#include "core/app_controller.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "core/presentation/display_text.h"
#include "core/presentation/record_number.h"
#include "widgets/ui/loading_view.h"
#include "core/providers/provider_container.h"
#include "core/providers/providers.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/accounting_providers.h"
#include "core/presentation/plural_text.h"
#include "features/accounting/accounting_vip_invoices.h"
#include "features/accounting/pdf/sales_point_statement_pdf.h"
#include "features/accounting/ui/accounting_entry_sheet.h"
#include "features/accounting/ui/accounting_inventory_screen.h"
#include "features/accounting/ui/accounting_overview_screen.h"
#include "features/accounting/ui/accounting_pdf_actions.h"
#include "features/accounting/ui/accounting_pdf_preview_screen.h"
#include "features/accounting/ui/accounting_report_ledgers.h"
#include "features/accounting/ui/accounting_reports_screen.h"
#include "features/accounting/ui/accounting_workspace_screen.h"
#include "features/accounting/ui/network_expense_sheet.h"
#include "features/accounting/ui/payment_reversal_sheet.h"
#include "features/accounting/ui/sales_point_editor_sheet.h"
#include "features/accounting/ui/sales_point_statement_screen.h"
#include "features/accounting/settlement_overlap_notice.h"
#include "features/accounting/ui/sales_point_workspace_screen.h"
#include "features/accounting/ui/accounting_sheet_parts.h"
#include "features/accounting/ui/stock_card_view.h"
#include "features/accounting/ui/sales_points_hub_screen.h"
#include "features/accounting/ui/settlement_reversal_sheet.h"
#include "features/accounting/ui/voucher_sale_reversal_sheet.h"
#include "main/ui/corvane_app.h"
#include "support/layout_probe.h"
#include "support/voucher_pdf_probe.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/empty_state_widget.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/notice.h"
#include "widgets/ui/page_navigator.h"
#include "widgets/ui/section_header.h"
#include "widgets/ui/status_badge.h"
#include "widgets/ui/toast.h"
#include "widgets/ui/visual_analytics_charts.h"
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QProgressBar>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QTableView>
#include <QHeaderView>
#include <QSet>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QToolButton>
#include <QCoroTimer>
#include <QtTest>
#include <algorithm>
#include <ctime>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
using namespace corvane;
using test::run;
using namespace corvane::test::accounting;

// A document build that waits until released.
struct HeldBuild
{
    // The coroutine sets started and ended and the test sets release, so a test can wait for
    // started, do what it wants while the build hangs, and then let it end.
    bool started = false;
    bool release = false;
    bool ended = false;
    // The coroutine keeps a pointer to this struct and copies nothing, so the struct has to stay
    // alive until ended is true. A test that releases the build therefore waits for ended before
    // it returns.
    QCoro::Task<QByteArray> run() { return wait(this); }
    // Polls release between sleeps of one millisecond. Each co_await hands control back to the
    // event loop, so the test goes on running in the meantime; a plain loop here would hold the
    // thread that has to set release.
    static QCoro::Task<QByteArray> wait(HeldBuild *held)
    {
        held->started = true;
        while (!held->release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        held->ended = true;
        // Only a PDF's opening marker, not a page that could be drawn. That is enough, since the
        // test using it has deleted the preview by the time these bytes arrive.
        co_return QByteArray("%PDF-1.4");
    }
};

// An Arabic window of the given size with the expense sheet open on it.
struct ExpenseSheetOnScreen
{
    // The window owns the sheet through Qt's parent and child rule and deletes it on destruction.
    // The sheet pointer is for looking only and must not be deleted by the test.
    QWidget root;
    NetworkExpenseSheet *sheet = nullptr;
    explicit ExpenseSheetOnScreen(QSize size)
    {
        // Direction and size are set before the sheet is created, so the sheet takes the
        // right-to-left direction from its parent and is laid out for the final width from the
        // start.
        root.setLayoutDirection(Qt::RightToLeft);
        root.resize(size);
        root.show();
        sheet = new NetworkExpenseSheet(&root);
        sheet->open();
    }
};

// Qt Test runs each private slot as a test; a slot ending in _data fills the rows that the slot of
// the same name then runs through one by one. The tests that need books build their own, so no
// record passes from one to the next. The theme, the save path chooser and the default locale
// belong to the whole process, so a test that changes one of them puts it back.
class TestAccountingScreens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this slot once, before the first test, so what it sets up holds for the whole
    // run.
    void initTestCase() { startInBerlin(); }

    void centreOpensItsFourDestinations()
    {
        Books b;
        auto *centre = new AccountingWorkspaceScreen(b.container);
        Window window(centre);
        render(window.root, QStringLiteral("accounting_centre"));
        QCOMPARE(AccountingWorkspaceScreen::destinations().size(), 4);
        auto *grid = centre->findChild<AccountingGrid *>(QStringLiteral("destinationGrid"));
        QVERIFY(grid);
        // The grid answers for a width it is handed, so the breakpoints can be checked without
        // resizing. The step from four columns to two lies exactly between 1080 and 1079, and at
        // 719 one column is left.
        QCOMPARE(grid->columnsFor(1080), 4);
        QCOMPARE(grid->columnsFor(1079), 2);
        QCOMPARE(grid->columnsFor(719), 1);
        // The content has its own side margins (the frame none).
        const auto contentMargin = [&] { return grid->parentWidget()->layout()->contentsMargins().left(); };
        QTRY_COMPARE(contentMargin(), 24);
        // The content takes the page's width up to its bound, and its whole
        // height: every destination shows whole, and a page taller than the
        // window scrolls.
        const auto wholeCards = [grid] {
            // Only direct children count as destinations; a card nested deeper would otherwise
            // raise the number. The size is tested before all_of because all_of over an empty list
            // is true, and a grid without cards would pass.
            const auto cards = grid->findChildren<AppCard *>(QString(), Qt::FindDirectChildrenOnly);
            return cards.size() == 4 && std::all_of(cards.cbegin(), cards.cend(), [grid](const AppCard *card) {
                       // A card's geometry is given in its parent's coordinates, and the parent is
                       // the grid, so it can be compared with the grid's own rectangle without
                       // mapping.
                       return grid->rect().contains(card->geometry());
                   });
        };
        QTRY_COMPARE(grid->columnsFor(grid->width()), 4);
        QTRY_VERIFY(wholeCards());
        // A width of 480 lies below 719, where one column was just checked. The four cards then
        // stand on top of each other and need more than the 800 px of height, which is why the
        // scroll bar must have a range further down.
        window.root.resize(480, 800);
        QTRY_COMPARE(contentMargin(), 16);
        QTRY_VERIFY(wholeCards());
        auto *scroll = centre->findChild<QScrollArea *>();
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        window.root.resize(1280, 720);
        // Destinations are opened by their index from zero, so 1 is the second one. The page that
        // comes to the top of the navigator shows which destination that is, and changing their
        // order breaks this line.
        centre->open(1);
        QTRY_VERIFY(qobject_cast<SalesPointsHubScreen *>(window.navigator->top()));
    }

    void overviewShowsEachCurrencyApart()
    {
        Books b;
        auto *overview = new AccountingOverviewScreen(b.container);
        Window window(overview);
        // Books without any record show the empty state. It is drawn here first, since the records
        // added below replace it with cards.
        QTRY_VERIFY(overview->findChild<EmptyStateWidget *>());
        render(window.root, QStringLiteral("accounting_overview_empty"));
        const SalesPoint omani = b.shop(2, 1);
        // A dollar expense with its rate is counted in rials: a rial card in loss.
        run(b.books->createNetworkExpense({.amount = Money(2500, QStringLiteral("USD"), 2),
                                           .exchangeRateToYer = ExactDecimal::parse(QStringLiteral("1500")),
                                           .expenseDate = Timestamp::nowUtc(),
                                           .payee = QStringLiteral("Starlink"),
                                           .reason = QStringLiteral("اشتراك"),
                                           .title = QStringLiteral("Starlink")}));
        // The page follows the books by itself: nothing here refreshes it, so the test waits until
        // both currencies have their card.
        QTRY_COMPARE(overview->findChildren<QWidget *>(QStringLiteral("financialCard")).size(), 2);
        const auto cards = overview->findChildren<QWidget *>(QStringLiteral("financialCard"));
        // The rial card comes after the Omani one, and summaries() is read with the same index
        // below, so cards and summaries have to keep one order.
        QCOMPARE(cards[0]->accessibleName(), QStringLiteral("OMR"));
        QCOMPARE(cards[0]->findChild<AppLabel *>(QStringLiteral("profitOrLoss"))->text(), QStringLiteral("ربح"));
        QCOMPARE(cards[1]->accessibleName(), QStringLiteral("YER"));
        QCOMPARE(cards[1]->findChild<AppLabel *>(QStringLiteral("profitOrLoss"))->text(), QStringLiteral("خسارة"));
        // The expense was 2500 minor units with two decimals, that is 25 dollars. At 1500 rials
        // each it makes 25 × 1500 = 37500, and the rial has no decimals, so the minor units are
        // 37500 too.
        QCOMPARE(overview->summaries()[1].expenses, Money(37500, QStringLiteral("YER"), 0));
        render(window.root, QStringLiteral("accounting_overview"));
    }

    void hubCreatesEditsAndTogglesPoints()
    {
        Books b;
        auto *hub = new SalesPointsHubScreen(b.container);
        Window window(hub);
        QTRY_VERIFY(hub->addButton());
        render(window.root, QStringLiteral("sales_points_hub_empty"));
        QTest::mouseClick(hub->addButton(), Qt::LeftButton);
        SalesPointEditorSheet *editor = nullptr;
        // The sheet is looked up again on each try until it is there, and the assignment inside
        // the condition keeps the pointer for the lines below.
        QTRY_VERIFY((editor = window.sheet<SalesPointEditorSheet>()));
        QVERIFY(!editor->enabledSwitch()); // a new point is always enabled
        // Refused: a blank name and a commission above 100.
        editor->nameField()->setText(QStringLiteral("   "));
        editor->commissionField()->setText(QStringLiteral("100.5"));
        // One submit reports both faults, so the check doesn't stop at the first bad field. The
        // sheet stays open and the same fields are corrected below.
        editor->submit();
        QCOMPARE(editor->nameField()->error(), QStringLiteral("أدخل اسم نقطة البيع."));
        QCOMPARE(editor->commissionField()->error(), QStringLiteral("اكتب نسبة من 0 إلى 100."));
        // The blanks around the name are there to be trimmed: the saved name is compared without
        // them.
        editor->nameField()->setText(QStringLiteral(" كشك الساحة "));
        // The comma is read as a decimal sign: 12,5 is 12.5 percent. The rate is stored in basis
        // points, a hundred to the percent, which gives 1250.
        editor->commissionField()->setText(QStringLiteral("12,5"));
        // The currency also decides the number of decimals. Nothing is typed for them, yet the
        // saved point has 0, as the rial needs.
        editor->currencyBox()->setCurrentIndex(editor->currencyBox()->findData(QStringLiteral("YER")));
        QTest::mouseClick(editor->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(window.toast(), QStringLiteral("تمت إضافة نقطة البيع بنجاح."));
        QCOMPARE(b.books->salesPoints().size(), 1);
        // This is a copy, so it doesn't follow later changes in the books. It is read again after
        // the point has been disabled.
        SalesPoint point = b.books->salesPoints().first();
        QCOMPARE(point.name, QStringLiteral("كشك الساحة"));
        QCOMPARE(point.defaultCommissionBasisPoints, 1250);
        QCOMPARE(point.currencyCode, QStringLiteral("YER"));
        QCOMPARE(point.decimalDigits, 0);

        // These two cards are what ties the point to its currency: the refusal further down rests
        // on the point having stock.
        b.stock(point, QStringLiteral("1-Day"), 2, 500, QStringLiteral("k"));
        // Disabling keeps it, amber, with the "تفعيل" item.
        run(hub->togglePoint(point));
        QCOMPARE(window.toast(), QStringLiteral("تم إيقاف نقطة البيع مع الاحتفاظ بسجلها المالي."));
        QTRY_VERIFY(!b.books->salesPoints().first().enabled);
        // A point with stock keeps its currency: the books refuse, the hub says why.
        point = b.books->salesPoints().first();
        // The copy starts from the point as it was just read, already disabled, so the currency
        // and its decimals are the only differences the books can object to.
        SalesPoint changed = point;
        changed.currencyCode = QStringLiteral("USD");
        changed.decimalDigits = 2;
        // The macro hands back the text of the caught error, so the test checks the reason for the
        // refusal and not just that something was thrown.
        QVERIFY(CORVANE_VERIFY_THROWS(run(b.books->saveSalesPoint(changed)), StateError)
                    .contains(QStringLiteral("لا يمكن تغيير عملة")));
        // Redraws the page at once, so the badge read on the next line belongs to the present
        // state and needs no waiting.
        hub->refreshNow();
        QCOMPARE(hub->findChildren<StatusBadge *>().last()->label(), QStringLiteral("متوقفة"));
        render(window.root, QStringLiteral("sales_points_hub"));
    }

    // The editor changes only what the operator changed: a location another
    // device saved while it was open stays.
    void editorKeepsWhatChangedMeanwhile()
    {
        Books b;
        const SalesPoint point = b.point(QStringLiteral("كشك"));
        auto *hub = new SalesPointsHubScreen(b.container);
        Window window(hub);
        // The task of editing ends only when the sheet closes. It is therefore started detached:
        // waiting for it here would keep the test from ever typing into the sheet.
        runDetached(hub->editPoint(point));
        SalesPointEditorSheet *editor = nullptr;
        QTRY_VERIFY((editor = window.sheet<SalesPointEditorSheet>()));
        // This copy stands for the other device's version. It is saved while the editor still
        // holds the point it was opened with, which has the old location.
        SalesPoint arrived = point;
        arrived.location = QStringLiteral("السوق الجديد");
        run(b.books->saveSalesPoint(arrived));
        // The commission is the only field touched. If the editor wrote back its whole old point,
        // the new location would be lost here.
        editor->commissionField()->setText(QStringLiteral("15"));
        QTest::mouseClick(editor->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(window.toast(), QStringLiteral("تم حفظ تعديلات نقطة البيع."));
        // Read from the books after the save, so it shows both changes merged: the location that
        // arrived and the typed 15 percent, stored as 1500 basis points.
        const SalesPoint *saved = b.books->salesPoint(point.id);
        QCOMPARE(saved->location, QStringLiteral("السوق الجديد"));
        QCOMPARE(saved->defaultCommissionBasisPoints, 1500);
    }

    void workspaceFiltersTheStockOfOnePoint()
    {
        Books b;
        const SalesPoint point = b.point(QStringLiteral("بقالة النور"));
        b.stock(point, QStringLiteral("1-Day"), 4, 1500, QStringLiteral("day"));
        b.stock(point, QStringLiteral("1-Week"), 3, 5000, QStringLiteral("week"));
        // One card of each profile is sold. That leaves three day cards and two week cards
        // available, the numbers the filters are checked against.
        b.sell(QStringLiteral("day1"));
        b.sell(QStringLiteral("week2"));
        auto *workspace = new SalesPointWorkspaceScreen(b.container, point.id);
        Window window(workspace);
        QTRY_VERIFY(workspace->searchEdit());
        // Without a filter the whole stock is shown: four day cards and three week cards make
        // seven.
        QCOMPARE(workspace->shownCount(), 7);
        // Two sales of the open cycle and no settlement: the statement's figure
        // says it is what the settlements still owe, so 0 is not read as nothing owed.
        auto *statement = workspace->findChild<QPushButton *>(QStringLiteral("heroStatement"));
        QVERIFY(statement);
        QVERIFY2(withoutDirectionMarks(statement->text()).startsWith(QStringLiteral("كشف الحساب • متبقي التسويات ")),
                 qPrintable(statement->text()));
        workspace->setFilter(SalesPointStockFilter::sold);
        QCOMPARE(workspace->shownCount(), 2);
        workspace->setFilter(SalesPointStockFilter::available);
        QCOMPARE(workspace->shownCount(), 5);
        // The chips count the whole stock while the search narrows the cards.
        auto *soldChip = workspace->findChild<QPushButton *>(QStringLiteral("stockChip2"));
        // Capital letters find the lower-case names, so the search ignores case. The available
        // filter is still on: of three week cards one is sold, so two remain.
        QTest::keyClicks(workspace->searchEdit(), QStringLiteral("WEEK"));
        QCOMPARE(workspace->shownCount(), 2);
        // The chip still says two although the search now hides one of the sold cards, the day
        // card.
        QCOMPARE(soldChip->text(), QStringLiteral("مباع (2)"));
        // Filter, search and profile all have to match. No card of the 1-Day profile has a name
        // with "week" in it, so nothing is left and the empty state appears.
        workspace->profileBox()->setCurrentIndex(workspace->profileBox()->findData(QStringLiteral("1-Day")));
        QCOMPARE(workspace->shownCount(), 0);
        QPushButton *clear = nullptr;
        // The empty state may not have been built yet, so its button is asked for only once the
        // widget is found. Until then the condition is null and is tried again.
        QTRY_VERIFY((clear = workspace->findChild<EmptyStateWidget *>()
                                 ? workspace->findChild<EmptyStateWidget *>()->actionButton()
                                 : nullptr));
        // This one button takes back all three limits. A count of seven could not come back if the
        // profile were still chosen.
        QTest::mouseClick(clear, Qt::LeftButton);
        QTRY_COMPARE(workspace->shownCount(), 7);
        QCOMPARE(workspace->filter(), SalesPointStockFilter::all);
        QVERIFY(workspace->searchEdit()->text().isEmpty());
        // The toolbar reflows with the window: the same search field, stacked when narrow.
        auto *fields = workspace->findChild<AccountingReflowRow *>(QStringLiteral("toolbarFields"));
        QVERIFY(fields);
        QTRY_VERIFY(!fields->stacked());
        QLineEdit *search = workspace->searchEdit();
        window.root.resize(480, 800);
        QTRY_VERIFY(fields->stacked());
        // The pointer is the same before and after, so the toolbar moves its widgets instead of
        // building new ones. A rebuilt field would lose the typed text and the focus in the middle
        // of a resize.
        QCOMPARE(workspace->searchEdit(), search);
        QTRY_VERIFY(search->width() > 300);
        test::renderScreen(window.root, QSize(480, 1600), QStringLiteral("sales_point_workspace_toolbar_narrow"));
        window.root.resize(1280, 720);
        QTRY_VERIFY(!fields->stacked());
        render(window.root, QStringLiteral("sales_point_workspace"));
        // The search's clear button is named; a double click on a card copies the card's name.
        auto *clearSearch = search->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction"));
        QVERIFY(clearSearch);
        QCOMPARE(clearSearch->toolTip(), QStringLiteral("مسح البحث"));
        // Emptied first, so that text left over from earlier can't make the comparison below
        // succeed.
        QGuiApplication::clipboard()->clear();
        auto *grid = workspace->findChild<StockCardGrid *>();
        // The click needs a place to go. Until the grid is laid out the rectangle of the third
        // card is empty, and its centre would not be on a card.
        QTRY_VERIFY(grid && grid->isVisible() && !grid->visualRect(grid->model()->index(2, 0)).isEmpty());
        // Item views take their mouse events on the viewport, and visualRect is given in the
        // viewport's coordinates, so the event goes there and not to the grid itself.
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(2, 0)).center());
        QCOMPARE(QGuiApplication::clipboard()->text(), grid->cards()->item(2).username);
        // The first row holds as many cards as the grid's width asks for, the
        // next card starts the second row (the page may build a new grid as
        // it reflows).
        const auto firstRowFull = [workspace] {
            // Looked up on each try rather than captured, because a pointer taken before the
            // resize could belong to a grid that has been replaced.
            const auto *grid = workspace->findChild<StockCardGrid *>();
            if (!grid || !grid->isVisible())
                return false;
            const int columns = grid->columnsFor(grid->viewport()->width());
            // Cards of one row share the top of the first card. With four columns, cards 1 to 3
            // must have that top and card 4 must lie lower.
            const int top = grid->visualRect(grid->model()->index(0, 0)).top();
            for (int k = 1; k < columns; ++k) {
                if (grid->visualRect(grid->model()->index(k, 0)).top() != top)
                    return false;
            }
            // The index after a full row has to be an existing card. The seven cards of this stock
            // are enough only as long as the widest window here gives fewer than seven columns.
            return grid->visualRect(grid->model()->index(columns, 0)).top() > top;
        };
        // The narrow width comes last, so the grid is checked both while it gains room and after a
        // large drop from 1700 to 480.
        for (const int width : {1280, 1366, 1700, 480}) {
            window.root.resize(width, 720);
            QTRY_VERIFY2(firstRowFull(), qPrintable(QString::number(width)));
        }
    }

    // A reversed sale whose card was not put back in stock is no sale: the
    // point counts it among the other states, as the books count its sales,
    // and its card says so.
    void workspaceCountsAReversedSaleOnce()
    {
        Books b;
        const SalesPoint point = b.point(QStringLiteral("بقالة النور"));
        b.stock(point, QStringLiteral("1-Day"), 3, 1500, QStringLiteral("day"));
        b.sell(QStringLiteral("day1"));
        b.sell(QStringLiteral("day2"));
        // The books hand out their sales as a list, so the one to reverse is searched by its
        // card's name. The optional stays empty if no sale has that name, which the check after
        // the loop reports.
        std::optional<VoucherSale> reversed;
        for (const VoucherSale &sale : b.books->voucherSales())
            if (sale.username == QLatin1String("day2"))
                reversed = sale;
        QVERIFY(reversed);
        run(b.books->reverseVoucherSale(QStringLiteral("بيع بالخطأ"), *reversed));
        // Two sales were made and one was reversed, so one active sale is left. This is the number
        // the point's page has to agree with.
        QCOMPARE(b.books->activeVoucherSales().size(), 1);
        auto *workspace = new SalesPointWorkspaceScreen(b.container, point.id);
        Window window(workspace);
        QTRY_VERIFY(workspace->searchEdit());
        // The chips are named by position. Here 2 is the sold chip and 3 the one for other states.
        const auto chip = [workspace](int i) {
            return workspace->findChild<QPushButton *>(QStringLiteral("stockChip%1").arg(i))->text();
        };
        QCOMPARE(chip(2), QStringLiteral("مباع (1)"));
        QCOMPARE(chip(3), QStringLiteral("حالات أخرى (1)"));
        QStringList pills;
        for (const QLabel *pill : workspace->findChildren<QLabel *>(QStringLiteral("heroBadge")))
            pills.append(pill->text());
        // The badge in the page's head must give the same single sale. The expected text comes
        // from the same plural helper, so the test doesn't repeat the Arabic number forms.
        QVERIFY2(pills.contains(pluralText(1, plural::soldCards())), qPrintable(pills.join(QLatin1Char('|'))));
        // The chips show numbers, and the filters must list the same cards: one under sold, and
        // the reversed one under other and not in both.
        workspace->setFilter(SalesPointStockFilter::sold);
        QCOMPARE(workspace->shownCount(), 1);
        workspace->setFilter(SalesPointStockFilter::other);
        QCOMPARE(workspace->shownCount(), 1);
        auto *grid = workspace->findChild<StockCardGrid *>();
        QTRY_VERIFY(grid);
        // With the other filter on there is one card in the model, so item 0 is the reversed one.
        const VoucherStockItem &card = grid->cards()->item(0);
        QCOMPARE(card.username, QStringLiteral("day2"));
        // The footer is built from the card, its sale and whether that sale was reversed, all
        // taken from the model. It can be checked as text without painting the card.
        QVERIFY(StockCardDelegate::footerText(card, grid->cards()->saleOf(card), grid->cards()->saleReversed(card))
                    .startsWith(QStringLiteral("بيع معكوس")));
    }

    void inventoryClosesACycleAndRecordsTheFirstPayment_data()
    {
        // The received column is what gets typed into the amount field, except for the word
        // "full", which tells the test to leave the sheet as it opens. The payments column is the
        // number of payment records expected afterwards.
        QTest::addColumn<QString>("received");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("payments");
        QTest::newRow("nothing now") << QString()
                                     << QStringLiteral("تم إقفال الدورة. أصبح المخزون الحالي افتتاح الدورة الجديدة.")
                                     << 0;
        // A typed zero closes the cycle just as an empty field does, with no payment record of
        // nothing.
        QTest::newRow("zero") << QStringLiteral("0")
                              << QStringLiteral("تم إقفال الدورة. أصبح المخزون الحالي افتتاح الدورة الجديدة.") << 0;
        // Arabic digits with the Arabic decimal sign, read as 1.5. Two sales of 1.500 less 10
        // percent make 2.700 due, so 1.200 stays open and the message speaks of a part payment.
        QTest::newRow("part") << QStringLiteral("١٫٥")
                              << QStringLiteral("تم إقفال الدورة وتسجيل دفعة جزئية. الرصيد المتبقي مرحل في كشف الحساب.")
                              << 1;
        QTest::newRow("all") << QStringLiteral("full") << QStringLiteral("تم إقفال الدورة وتسجيل السداد كاملًا.") << 1;
    }
    void inventoryClosesACycleAndRecordsTheFirstPayment()
    {
        QFETCH(QString, received);
        QFETCH(QString, message);
        QFETCH(int, payments);
        Books b;
        const SalesPoint point = b.shop(3, 2);
        auto *inventory = new AccountingInventoryScreen(b.container);
        Window window(inventory);
        // The page looks the same before the sheet opens in each row, so it is drawn for one of
        // them only.
        if (received == QLatin1String("full"))
            render(window.root, QStringLiteral("accounting_inventory"));
        QTRY_VERIFY(inventory->findChild<QPushButton *>(QStringLiteral("closeCycle")));
        // Two of the three cards are sold, so one third is left: 33.3 percent. After the close
        // that one card is the opening stock of the new cycle, and one of one is 100 percent.
        QCOMPARE(inventory->findChildren<InventoryRing *>().first()->text(), QStringLiteral("33.3%"));
        QTest::mouseClick(inventory->findChild<QPushButton *>(QStringLiteral("closeCycle")), Qt::LeftButton);
        SalesPointSettlementSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = window.sheet<SalesPointSettlementSheet>()));
        // The sheet opens with payment in full chosen. The other rows have to switch to the typed
        // amount first, and for "full" the untouched sheet is exactly what is tested.
        if (received != QLatin1String("full")) {
            sheet->choose(false);
            sheet->amountField()->setText(received);
        }
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(window.toast(), message);
        QCOMPARE(b.books->settlements().size(), 1);
        // A settlement is recorded in each row, but a payment only where money was received.
        QCOMPARE(b.books->payments().size(), payments);
        // The new cycle starts again at 100 %.
        QTRY_COMPARE(inventory->findChildren<InventoryRing *>().first()->text(), QStringLiteral("100%"));
    }

    void settlementSheetChecksTheAmount_data()
    {
        // Each row is a text the sheet has to refuse, together with the message it must show. Text
        // that is no amount and a negative amount share one message; too large an amount has its
        // own.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");
        QTest::newRow("letters") << QStringLiteral("abc") << QStringLiteral("أدخل مبلغًا صحيحًا أو اتركه فارغًا.");
        QTest::newRow("negative") << QStringLiteral("-1") << QStringLiteral("أدخل مبلغًا صحيحًا أو اتركه فارغًا.");
        // The Omani rial has three decimals, so 2.701 is the smallest amount above the 2.700 due.
        // It shows that the limit is exact to one minor unit.
        QTest::newRow("one unit over") << QStringLiteral("2.701")
                                       << QStringLiteral("المبلغ لا يمكن أن يتجاوز صافي مستحق الشبكة.");
    }
    void settlementSheetChecksTheAmount()
    {
        QFETCH(QString, typed);
        QFETCH(QString, error);
        Books b;
        const SalesPoint point = b.shop(2, 2);
        QWidget root;
        root.resize(900, 700);
        root.show();
        // The sheet works from the summary it is handed, so it can be tested on a bare window
        // without the page that normally opens it.
        auto *sheet = new SalesPointSettlementSheet(&root, b.books->summaryForPoint(point.id));
        sheet->open();
        // 3.000 gross, 10 %: 2.700 due to the network.
        sheet->choose(false);
        sheet->amountField()->setText(typed);
        sheet->submit();
        QCOMPARE(sheet->errorText(), error);
        // A refused amount must not close the sheet, or the operator would have to start again.
        QVERIFY(sheet->isOpen());
        // Choosing a tile clears the error and keeps the typed amount.
        sheet->choose(true);
        QVERIFY(sheet->errorText().isEmpty());
        QCOMPARE(sheet->amountField()->text(), typed);
        // Closes the sheet as if it were cancelled, while the window on the stack that owns it
        // still exists.
        sheet->finish(ModalSheet::rejected);
    }

    void paymentSheetStaysWithinTheBalance_data()
    {
        // A row with an error expects a refusal, and its paid value is then not looked at. A row
        // without one expects an entry with paid in thousandths of a rial.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");
        QTest::addColumn<qint64>("paid");
        QTest::newRow("empty") << QString() << QStringLiteral("أدخل مبلغ سداد أكبر من صفر.") << qint64(0);
        // Zero is refused here, although the sheet that closes a cycle accepts it: a payment
        // recorded on its own has to be of something.
        QTest::newRow("zero") << QStringLiteral("0") << QStringLiteral("أدخل مبلغ سداد أكبر من صفر.") << qint64(0);
        QTest::newRow("over") << QStringLiteral("2.701") << QStringLiteral("مبلغ السداد أكبر من الرصيد المتبقي.")
                              << qint64(0);
        // The whole balance may be paid, so the limit itself is allowed. 2.7 is 2700 minor units
        // because the Omani rial has three decimals.
        QTest::newRow("exact") << QStringLiteral("2.7") << QString() << qint64(2700);
        QTest::newRow("arabic digits") << QStringLiteral("١٫٥") << QString() << qint64(1500);
    }
    void paymentSheetStaysWithinTheBalance()
    {
        QFETCH(QString, typed);
        QFETCH(QString, error);
        QFETCH(qint64, paid);
        Books b;
        const SalesPoint point = b.shop(2, 2);
        // A payment belongs to a closed cycle, so the two sales are settled first. The balance
        // handed to the sheet is then 2.700.
        const auto settlement = run(b.books->closeSettlement(point.id, QString()));
        QWidget root;
        root.resize(900, 700);
        root.show();
        auto *sheet = new SalesPointPaymentSheet(&root, b.books->settlementBalance(settlement));
        // Filled only by the submitted signal, so an empty value after submit means that the sheet
        // refused.
        std::optional<SalesPointPaymentEntry> entry;
        connect(sheet, &SalesPointPaymentSheet::submitted, this, [&](const SalesPointPaymentEntry &e) { entry = e; });
        sheet->open();
        sheet->choose(false);
        sheet->amountField()->setText(typed);
        // A note of blanks only counts as no note: the entry is expected to carry an empty text.
        sheet->noteField()->setText(QStringLiteral("   "));
        sheet->submit();
        if (!error.isEmpty()) {
            QCOMPARE(sheet->errorText(), error);
            sheet->finish(ModalSheet::rejected);
            return;
        }
        QVERIFY(entry);
        QCOMPARE(entry->amount, omr(paid));
        QVERIFY(entry->note.isEmpty());
    }

    void statementOrdersSettlementsAndAllowsOnlyTheLatestReversal()
    {
        Books b;
        // The sale that comes with the shop goes into the older settlement. The card sold after
        // that close is the only one in the newer settlement, so each has one sale.
        const SalesPoint point = b.shop(4, 1);
        const auto older = run(b.books->closeSettlement(point.id, QStringLiteral("الدورة الأولى")));
        b.sell(QStringLiteral("c1"));
        const auto newer = run(b.books->closeSettlement(point.id, QString()));
        auto *statement = new SalesPointStatementScreen(b.container, point.id);
        Window window(statement);
        QTRY_COMPARE(statement->findChildren<QWidget *>(QStringLiteral("settlementCard")).size(), 2);
        auto cards = statement->findChildren<QWidget *>(QStringLiteral("settlementCard"));
        // The newest settlement stands at the top. The cards are told apart by the id kept as a
        // property, since their texts could be alike.
        QCOMPARE(cards.first()->property("settlementId").toString(), newer.id);
        // Only the newest active settlement without live payments may be reversed.
        QCOMPARE(statement->findChildren<QPushButton *>(QStringLiteral("reverseSettlement")).size(), 1);
        // One reversal button was counted on the page; this shows that it stands on the newest
        // card and not on the older one.
        QVERIFY(cards.first()->findChild<QPushButton *>(QStringLiteral("reverseSettlement")));
        // A payment on it takes the button away; reversing the payment brings it back.
        const auto payment =
            run(b.books->recordSalesPointPayment(omr(1000), SalesPointPaymentMethod::cash, QString(), newer));
        // The payment was written straight into the books, so the page is redrawn here before its
        // buttons are counted without waiting.
        statement->refreshNow();
        QCOMPARE(statement->findChildren<QPushButton *>(QStringLiteral("reverseSettlement")).size(), 0);
        render(window.root, QStringLiteral("sales_point_statement"));
        // The operations tile reads in cyan.
        auto *operations = statement->findChild<AccountingDetailTile *>(QStringLiteral("operationsTile"));
        QVERIFY(operations);
        const auto operationLabels = operations->findChildren<AppLabel *>();
        // The second label is read next, so the test first makes sure that there are exactly two.
        QCOMPARE(operationLabels.size(), 2);
        QCOMPARE(operationLabels[1]->palette().color(QPalette::WindowText), QColor::fromRgba(0xFF06B6D4));
        QToolButton *undo = statement->findChild<QToolButton *>(QStringLiteral("reversePayment"));
        QVERIFY(undo);
        QTest::mouseClick(undo, Qt::LeftButton);
        PaymentReversalSheet *reversal = nullptr;
        QTRY_VERIFY((reversal = window.sheet<PaymentReversalSheet>()));
        QCOMPARE(reversal->detailValue(QStringLiteral("طريقة السداد")), QStringLiteral("نقدًا"));
        // The payment was recorded with an empty reference, and the sheet gives an empty text for
        // that detail.
        QCOMPARE(reversal->detailValue(QStringLiteral("المرجع")), QString());
        reversal->reasonField()->setText(QStringLiteral("سداد مكرر"));
        QTest::mouseClick(reversal->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(window.toast(), QStringLiteral("تم عكس السداد وإعادة حساب الرصيد."));
        // A reversed payment no longer counts as live, so the settlement may be reversed again.
        // The whole order is thus: payments first, then their settlement.
        QTRY_COMPARE(statement->findChildren<QPushButton *>(QStringLiteral("reverseSettlement")).size(), 1);
        // When it was reversed reads date first from the line's Arabic start, then the time.
        AppLabel *reversedAt = nullptr;
        QTRY_VERIFY((reversedAt = statement->findChild<AppLabel *>(QStringLiteral("paymentReversedAt"))));
        // The books keep the moment of the reversal as a timestamp, while the line on the page
        // shows local time, so the expected text is converted first.
        const QDateTime at = b.books->paymentReversals().first().reversedAt.toDateTime().toLocalTime();
        // The words are listed from left to right as they stand on the screen. Read from the
        // right, as Arabic is, the line begins with the verb, followed by the date, the word for
        // the hour and the time.
        const QStringList drawn{at.toString(QStringLiteral("HH:mm")), QStringLiteral("الساعة"),
                                at.toString(QStringLiteral("yyyy-MM-dd")), QStringLiteral("عكس")};
        QCOMPARE(test::wordsLeftToRight(*reversedAt, drawn), drawn);
        // Reversing the newest settlement makes the older one the newest.
        QTest::mouseClick(statement->findChild<QPushButton *>(QStringLiteral("reverseSettlement")), Qt::LeftButton);
        SettlementReversalSheet *settlementSheet = nullptr;
        QTRY_VERIFY((settlementSheet = window.sheet<SettlementReversalSheet>()));
        // The newest settlement holds only the card sold after the first close, hence one sale.
        QCOMPARE(settlementSheet->detailValue(QStringLiteral("عدد المبيعات")), QStringLiteral("1"));
        // The first submit has no reason and must be refused in the field. The sheet stays open
        // for the second one.
        settlementSheet->submit();
        QCOMPARE(settlementSheet->reasonField()->error(), QStringLiteral("سبب عكس التسوية مطلوب."));
        settlementSheet->reasonField()->setText(QStringLiteral("  أقفلت بالخطأ "));
        settlementSheet->submit();
        QTRY_COMPARE(window.toast(), QStringLiteral("تم عكس التسوية وإعادة فتح الدورة."));
        // The typed reason had blanks on both sides, and the books keep it without them.
        QCOMPARE(b.books->settlementReversals().first().reason, QStringLiteral("أقفلت بالخطأ"));
        // The last card is the older settlement. With the newer one reversed it is now the newest
        // active one, so the button moves there.
        QTRY_VERIFY(statement->findChildren<QWidget *>(QStringLiteral("settlementCard"))
                        .last()
                        ->findChild<QPushButton *>(QStringLiteral("reverseSettlement")));
        render(window.root, QStringLiteral("sales_point_statement_reversed"));
    }

    // A payment whose note runs to 95 lines shows two of them: its row is as
    // tall as what it shows, live or reversed, with its amount and buttons
    // beside them, at both widths.
    void aLongNoteLeavesThePaymentRowShort()
    {
        Books b;
        const SalesPoint point = b.shop(4, 1);
        const auto settlement = run(b.books->closeSettlement(point.id, QString()));
        QStringList lines;
        // Each line has its own number, so the note is truly 95 lines long and can't be taken for
        // repeated text.
        for (int i = 1; i <= 95; ++i)
            lines << QStringLiteral("سطر الملاحظة رقم %1").arg(i);
        const auto payment = run(b.books->recordSalesPointPayment(omr(1000), SalesPointPaymentMethod::cash,
                                                                  lines.join(QLatin1Char('\n')), settlement));
        auto *statement = new SalesPointStatementScreen(b.container, point.id);
        Window window(statement);
        // Returns a description of what is wrong, or an empty text when the row fits. QTRY_COMPARE
        // can then repeat the measurement until the layout has settled, and on failure it prints
        // the measured height.
        const auto rowFits = [&](const QString &where) -> QString {
            // Delivers pending layout requests at once. Otherwise the row could still have the
            // height it had before the window was resized.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            // Searched for on each call, because the refresh after the reversal may replace the
            // row.
            auto *row = statement->findChild<QWidget *>(QStringLiteral("paymentRow"));
            if (!row)
                return where + QStringLiteral(": no row");
            const auto *amount = row->findChild<QWidget *>(QStringLiteral("paymentAmount"));
            const auto *receipt = row->findChild<QWidget *>(QStringLiteral("paymentReceipt"));
            // The limit grows with the font. With a line of 16 px a live row may have 4 × 2 × 16 +
            // 40 = 168 px and a reversed one 264, while 95 lines would need 1520.
            const int line = QFontMetrics(fontFor(TextStyle::BodySmall)).lineSpacing();
            // Method, date, two lines of the note and, reversed, the reason (two lines) and its date.
            const int most = (row->property("reversed").toBool() ? 7 : 4) * 2 * line + 40;
            if (row->height() > most)
                return where + QStringLiteral(": %1 px tall, at most %2").arg(row->height()).arg(most);
            // Positions are mapped into the row, since the amount and the receipt button may sit
            // in inner layouts. Their lower edges must not pass the bottom of the row.
            if (amount->mapTo(row, QPoint()).y() + amount->height() > row->height() ||
                receipt->mapTo(row, QPoint()).y() + receipt->height() > row->height())
                return where + QStringLiteral(": amount or receipt outside the row");
            return {};
        };
        for (const QSize size : {QSize(1280, 720), QSize(480, 800)}) {
            window.root.resize(size);
            QTRY_COMPARE(rowFits(QStringLiteral("live %1").arg(size.width())), QString());
        }
        run(b.books->reverseSalesPointPayment(payment, QStringLiteral("سداد مكرر")));
        // After this the row has its reversed property set, and the same check allows for the
        // lines about the reversal.
        statement->refreshNow();
        for (const QSize size : {QSize(1280, 720), QSize(480, 800)}) {
            window.root.resize(size);
            QTRY_COMPARE(rowFits(QStringLiteral("reversed %1").arg(size.width())), QString());
        }
        render(window.root, QStringLiteral("sales_point_statement_long_note"));
    }

    void statementDocumentIsOneReadingOfTheBooks()
    {
        Books b;
        const SalesPoint point = b.shop(4, 1);
        const auto first = run(b.books->closeSettlement(point.id, QString()));
        b.sell(QStringLiteral("c1"));
        b.sell(QStringLiteral("c2"));
        const auto second = run(b.books->closeSettlement(point.id, QString()));
        // The first cycle has one sale, 1.500 less 10 percent, so this payment of 1.350 settles it
        // in full.
        const auto paid = run(b.books->recordSalesPointPayment(omr(1350), SalesPointPaymentMethod::cash, {}, first));
        // This payment is reversed on the next line. It stays in the list of payments, so a total
        // that simply adds up the rows would be 0.500 too high.
        const auto wrong = run(b.books->recordSalesPointPayment(omr(500), SalesPointPaymentMethod::other, {}, second));
        run(b.books->reverseSalesPointPayment(wrong, QStringLiteral("مكرر")));
        // The snapshot takes rows and totals together. The checks below use nothing but this one
        // input, so they compare the document with itself and not with the books.
        const SalesPointStatementPdfInput input = salesPointStatementSnapshot(*b.books, point.id, Timestamp::nowUtc());
        // The printed totals are the sums of the printed rows.
        qint64 live = 0;
        // Adds up the payments again by hand and leaves out each one that has a matching reversal.
        // Here 1350 is added and the 500 counts as 0.
        for (const SalesPointPayment &payment : input.payments) {
            bool reversed = false;
            for (const SalesPointPaymentReversal &r : input.paymentReversals)
                reversed = reversed || r.matches(payment);
            live += reversed ? 0 : payment.amount.minorUnits();
        }
        QCOMPARE(input.summary.totalReceived.minorUnits(), live);
        QCOMPARE(input.summary.totalReceived, omr(1350));
        QCOMPARE(input.summary.settlements.size(), input.settlements.size());
        QCOMPARE(input.summary.totalOutstanding, omr(2700)); // 1.350 + 2.700 due, 1.350 received
        // The document itself, through the preview page, read back.
        Window window(new QWidget);
        // The builder holds its own copies of the books handle and the point's id. The snapshot is
        // taken when the build runs, so the document shows the books at that moment and not when
        // the page was created.
        auto *preview = new AccountingPdfPreviewScreen(
            b.container, QStringLiteral("كشف حساب"), QStringLiteral("statement.pdf"),
            [books = b.books, id = point.id]() -> QCoro::Task<QByteArray> {
                co_return SalesPointStatementPdf::build(salesPointStatementSnapshot(*books, id, Timestamp::nowUtc()));
            });
        window.navigator->push(preview);
        // Laying out a document with its fonts can take longer than the five seconds that the
        // macro waits by default.
        QTRY_VERIFY_WITH_TIMEOUT(!preview->building(), 20000);
        QVERIFY2(preview->failure().isEmpty(), qPrintable(preview->failure()));
        QVERIFY(preview->pageCount() >= 1);
        test::VoucherPdfProbe pdf(preview->document());
        const QString text = pdf.text();
        // The amounts are searched without their last zero, so the check holds whether the
        // document prints two or three decimals.
        QVERIFY2(text.contains(QStringLiteral("2.70")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("1.35")), qPrintable(text));
        render(window.root, QStringLiteral("accounting_pdf_preview"));
        // While the save runs, a spinner stands in the save button's place.
        bool spinning = false;
        // Stands in for the file dialog, and is called while the save is under way. That makes it
        // the one moment at which the test can look at the page in that state.
        AccountingPdfPreviewScreen::setSavePathChooser([&](QWidget *, const QString &) -> std::optional<QString> {
            auto *spinner = preview->findChild<LoadingView *>(QStringLiteral("savingPdf"));
            spinning = spinner && spinner->isVisibleTo(preview) && !preview->saveButton()->isVisibleTo(preview);
            // No path means that the operator cancelled, so this first save ends without writing a
            // file.
            return std::nullopt;
        });
        run(preview->save());
        QVERIFY(spinning);
        // The statement is written readable by the user alone, also over a
        // file others could read.
        QTemporaryDir out;
        // The path lies in a temporary directory, which is removed with everything in it at the
        // end of the test.
        const QString chosen = out.filePath(QStringLiteral("statement.pdf"));
        {
            // The inner block closes the file before its permissions are changed and before the
            // save replaces it.
            QFile old(chosen);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        QVERIFY(QFile::setPermissions(chosen, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ReadOther));
        // From here on the chooser returns a path, so the save really writes. The lambda refers to
        // a local of this test and has to be taken out again once the save is done.
        AccountingPdfPreviewScreen::setSavePathChooser(
            [&](QWidget *, const QString &) -> std::optional<QString> { return chosen; });
        run(preview->save());
        AccountingPdfPreviewScreen::setSavePathChooser({});
        // The sizes match, so the whole document was written and nothing of the old text is left
        // behind it.
        QCOMPARE(QFileInfo(chosen).size(), qint64(preview->document().size()));
        // The mask keeps the bits for group and others only. In Qt's permission values these are
        // the two lowest hex digits, and none of them may be set, although the old file had read
        // rights for both.
        QCOMPARE(QFileInfo(chosen).permissions() & QFileDevice::Permissions(0x0077), QFileDevice::Permissions());
        // When the save has ended, the spinner gives the place back and the button can be used
        // again.
        QVERIFY(preview->saveButton()->isVisibleTo(preview) && preview->saveButton()->isEnabled());
        // On a narrow window the sheet shrinks to the width: nothing of it is cut off.
        window.root.resize(480, 800);
        auto *pages = preview->findChild<QScrollArea *>(QStringLiteral("pdfPages"));
        QWidget *page = preview->findChild<QWidget *>(QStringLiteral("pdfPage"));
        // The page image is scaled after the resize, so the test waits for it. Then there is
        // nothing to scroll sideways, and the sheet is still taller than wide.
        QTRY_VERIFY(page->width() <= pages->viewport()->width());
        QCOMPARE(pages->horizontalScrollBar()->maximum(), 0);
        QVERIFY(page->height() > page->width());
    }

    // The preview's header is one row: the title whole, then three labelled
    // actions of their own size (no wide area around one that a click meant
    // for the page below would hit), on a wide and on a 480 px window.
    void previewHeaderIsOneLabelledRow_data()
    {
        // One short and one long title, because a long one is what may wrap on the narrow window.
        QTest::addColumn<QString>("title");
        QTest::newRow("receipt") << QStringLiteral("إيصال قبض متجر النور");
        QTest::newRow("statement") << QStringLiteral("كشف حساب كشك الجامعة الشرقية");
    }
    void previewHeaderIsOneLabelledRow()
    {
        QFETCH(QString, title);
        Books b;
        Window window(new QWidget, QSize(1366, 768));
        // The builder returns no bytes, since only the header is looked at. It still has to
        // finish, as the actions are measured in their idle state.
        auto *preview = new AccountingPdfPreviewScreen(b.container, title, QStringLiteral("receipt.pdf"),
                                                       []() -> QCoro::Task<QByteArray> { co_return QByteArray(); });
        window.navigator->push(preview);
        QTRY_VERIFY(!preview->building());
        auto *header = preview->findChild<QWidget *>(QStringLiteral("AppShellHeader"));
        auto *shellTitle = preview->findChild<AppLabel *>(QStringLiteral("shellTitle"));
        QVERIFY(header && shellTitle);
        for (const bool dark : {false, true}) {
            test::useTheme(dark);
            for (const QSize size : {QSize(1366, 768), QSize(480, 700)}) {
                window.root.resize(size);
                // The page follows the window a little later. Measuring before it has the new
                // width would give the header of the size before.
                QTRY_COMPARE(preview->width(), size.width());
                QCoreApplication::processEvents();
                const QString where = QStringLiteral("%1 %2").arg(size.width()).arg(dark ? "dark" : "light");
                // A narrow window gives the actions their icons alone: laid out for them once settled.
                QTRY_VERIFY2(header->height() <= 100,
                             qPrintable(where + QStringLiteral(": ") + QString::number(header->height())));
                QStringList labels;
                for (const char *name : {"printPdf", "rebuildPdf", "savePdf"}) {
                    auto *button = preview->findChild<QToolButton *>(QLatin1String(name));
                    // The text stays set on the button even where only its icon is drawn, so the
                    // three labels are expected at both widths.
                    labels.append(button->text());
                    // One pixel of rounding is allowed. Anything larger would mean that the button
                    // had been stretched over space that doesn't look like part of it.
                    QVERIFY2(button->width() <= button->sizeHint().width() + 1 &&
                                 button->height() <= button->sizeHint().height() + 1,
                             qPrintable(where + QLatin1Char(' ') + QLatin1String(name)));
                    if (button == preview->saveButton()) // its slot, the spinner's too, is no larger
                        QCOMPARE(button->parentWidget()->size(), button->sizeHint());
                    // In the title's row.
                    const QRect inHeader(button->mapTo(header, QPoint()), button->size());
                    // The title's rectangle is widened by 10000 px to both sides, so a button
                    // meets it whenever their heights overlap. Only the row matters here, not the
                    // distance along it.
                    QVERIFY(inHeader.intersects(
                        QRect(shellTitle->mapTo(header, QPoint()), shellTitle->size()).adjusted(-10000, 0, 10000, 0)));
                }
                QCOMPARE(labels, (QStringList{"طباعة", "إعادة إنشاء PDF", "حفظ PDF"}));
                // The title whole, in at most its two lines.
                const QFontMetrics metrics(shellTitle->font());
                // Measures the wrapped title at the label's present width with more height than it
                // could need. The result is what the text really takes, and it must fit into what
                // the label has.
                const QRect needed = metrics.boundingRect(QRect(0, 0, shellTitle->contentsRect().width(), 10000),
                                                          Qt::TextWordWrap, title);
                QVERIFY2(needed.height() <= shellTitle->contentsRect().height(), qPrintable(where));
                test::renderScreen(window.root, size,
                                   QStringLiteral("accounting_pdf_preview_header_%1_%2")
                                       .arg(size.width())
                                       .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
            }
        }
        // The theme is shared by the whole process, so the light one is put back for the tests
        // that follow.
        test::useTheme(false);
    }

    // The preview goes while its document is built: the build ends without
    // touching it.
    void aPreviewThatWentWhileBuildingIsLeftAlone()
    {
        Books b;
        Window window(new QWidget);
        // Declared before the page and used by its builder, so it outlives the build that reads
        // it.
        HeldBuild held;
        auto *preview = new AccountingPdfPreviewScreen(b.container, QStringLiteral("كشف حساب"),
                                                       QStringLiteral("statement.pdf"), [&held] { return held.run(); });
        window.navigator->push(preview);
        QTRY_VERIFY(held.started);
        QVERIFY(preview->building());
        // The build is asleep at this moment, with the page waiting for its result. Deleting the
        // page now is the case under test.
        delete preview;
        held.release = true;
        QTRY_VERIFY(held.ended);
        // Gives whatever was queued by the end of the build a chance to run. If it still used the
        // deleted page, it would do so here, inside the test.
        QCoreApplication::processEvents();
    }

    void previewShowsAFailureOnOneLine()
    {
        Books b;
        Window window(new QWidget);
        auto *preview = new AccountingPdfPreviewScreen(
            b.container, QStringLiteral("كشف حساب"), QStringLiteral("statement.pdf"), []() -> QCoro::Task<QByteArray> {
                // An exception thrown inside a coroutine is kept in its task and comes out where
                // the task is awaited. It therefore reaches the page the way a failing build
                // would.
                throw StateError(QStringLiteral("StateError:  no\n  data   here"));
                // Not reached, but a co_return in the body is what makes the lambda a coroutine.
                // Without it the exception would leave the call directly and not through the task.
                co_return QByteArray();
            });
        window.navigator->push(preview);
        QTRY_VERIFY(!preview->building());
        // The name of the error class is cut off and each run of blanks and line breaks becomes a
        // single space: "StateError:  no\n  data   here" reads "no data here".
        QCOMPARE(preview->failure(), QStringLiteral("no data here"));
        // A message of nothing but blanks would leave an empty line, so a general text takes its
        // place.
        QCOMPARE(AccountingPdfPreviewScreen::cleanError(QStringLiteral(" \n ")), QStringLiteral("خطأ غير معروف."));
        // Saving a failed document opens no dialog and says why.
        bool asked = false;
        // The chooser only notes that it was asked. It refers to a local variable, which is why it
        // is removed at the end of the test.
        AccountingPdfPreviewScreen::setSavePathChooser([&](QWidget *, const QString &) -> std::optional<QString> {
            asked = true;
            return std::nullopt;
        });
        run(preview->save());
        QVERIFY(!asked);
        QCOMPARE(window.toast(), QStringLiteral("تعذر حفظ PDF: no data here"));
        AccountingPdfPreviewScreen::setSavePathChooser({});
    }

    // The close of a cycle made on a second device before the two synced:
    // the statement and the workspace name both settlements and the remedy.
    void overlappingSettlementsAreNamedWithTheirRemedy()
    {
        Books b;
        // Two of the three cards are sold, so the settlement covers two sales. Its copy covers the
        // same two, and that is the overlap.
        const SalesPoint point = b.shop(3, 2);
        const auto first = run(b.books->closeSettlement(point.id, QString()));
        // The other device's copy of the same close, one day later.
        SalesPointSettlement copy = first;
        // Only the id and the dates differ. With the same id the copy would replace the first
        // settlement instead of standing beside it.
        copy.id = QStringLiteral("device-2-close");
        // A day is 86400 seconds. The messages name a cycle by the date of its end, so the two
        // need different dates to be told apart.
        copy.periodEnd = first.periodEnd.addSeconds(86400);
        copy.createdAt = first.createdAt.addSeconds(86400);
        // The copy goes straight into the database and not through the closing of a cycle, as a
        // record from another device would. The books learn of it only by the reload that follows.
        b.db->captureChangedEntityNow(accounting_entity::settlement, copy.id, copy.toJson());
        run(b.books->reload());
        QCOMPARE(b.books->overlappingSettledSaleIds(point.id).size(), 2);

        auto *statement = new SalesPointStatementScreen(b.container, point.id);
        Window window(statement);
        Notice *notice = nullptr;
        QTRY_VERIFY((notice = statement->findChild<Notice *>(QStringLiteral("settlementOverlap"))));
        // Direction marks keep the Latin dates in place within Arabic text. They are invisible but
        // would break a plain comparison, so they are removed first.
        const QString text = withoutDirectionMarks(notice->message());
        // The label is put together from the local date of the period's end, the same form the
        // notice uses.
        const QString newer = QStringLiteral("دورة ") + copy.periodEnd.toLocal().toDateTime().toString("yyyy-MM-dd");
        const QString older = QStringLiteral("دورة ") + first.periodEnd.toLocal().toDateTime().toString("yyyy-MM-dd");
        // The sentence has a direction: the newer settlement repeats sales of the older one.
        // Swapping the two names would tell the operator to reverse the wrong one.
        QVERIFY2(text.contains(QStringLiteral("تسوية ") + newer + QStringLiteral(" تكرر عمليتا بيع من مبيعات تسوية ") +
                               older),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("اعكس التسوية الأحدث (") + newer + QStringLiteral(")")));
        render(window.root, QStringLiteral("sales_point_statement_overlap"));

        auto *workspace = new SalesPointWorkspaceScreen(b.container, point.id);
        // The workspace is pushed on top of the statement. The statement stays alive below it and
        // is used again after the pop.
        window.navigator->push(workspace);
        QTRY_VERIFY(workspace->findChild<Notice *>(QStringLiteral("settlementOverlap")));

        // The statement's PDF says it too.
        test::VoucherPdfProbe pdf(
            SalesPointStatementPdf::build(salesPointStatementSnapshot(*b.books, point.id, Timestamp::nowUtc())));
        // Text read back from a PDF is broken where the lines break on paper. Joining all blanks
        // into single spaces lets a sentence be found across such a break.
        const QString printed = withoutDirectionMarks(pdf.text()).simplified();
        QVERIFY2(printed.contains(QStringLiteral("تسويات متداخلة")), qPrintable(printed));
        QVERIFY2(printed.contains(QStringLiteral("للتصحيح اعكس التسوية الأحدث")), qPrintable(printed));
        // One line per pair, naming both cycles and the sales counted twice.
        for (const QString &line : settlementOverlapNotices(b.books->accountSummaryForPoint(point.id).overlaps)) {
            const QString plain = withoutDirectionMarks(line);
            QVERIFY2(plain.contains(newer) && plain.contains(older) && plain.contains(QStringLiteral("عمليتا بيع")),
                     qPrintable(plain));
        }
        // Two sales are counted twice, but they belong to one pair of settlements, so there is one
        // line and not two.
        QCOMPARE(settlementOverlapNotices(b.books->accountSummaryForPoint(point.id).overlaps).size(), 1);

        // Reversing the newer one clears the warning, on the screen and in the PDF.
        run(b.books->reverseSalesPointSettlement(QStringLiteral("إقفال مكرر"), copy));
        // Back on the statement, which has to drop its notice by itself: the test only waits and
        // doesn't refresh it.
        window.navigator->pop();
        QTRY_VERIFY(!statement->findChild<Notice *>(QStringLiteral("settlementOverlap")));
        // A new document is built for this, because the first one keeps the state of the books it
        // was made from.
        test::VoucherPdfProbe after(
            SalesPointStatementPdf::build(salesPointStatementSnapshot(*b.books, point.id, Timestamp::nowUtc())));
        QVERIFY(!withoutDirectionMarks(after.text()).simplified().contains(QStringLiteral("تسويات متداخلة")));
    }

    // The header's figures each name their period: the cards since they were
    // handed out, the sales of the cycle not closed yet.
    void workspaceFiguresNameTheirPeriod()
    {
        Books b;
        const SalesPoint point = b.shop(3, 1);
        // The shop's own sale is closed here and the next one falls into the new cycle. The two
        // periods named in the header then really differ.
        run(b.books->closeSettlement(point.id, QString()));
        b.sell(QStringLiteral("c1"));
        auto *workspace = new SalesPointWorkspaceScreen(b.container, point.id);
        Window window(workspace);
        QWidget *stats = nullptr;
        QTRY_VERIFY((stats = workspace->findChild<QWidget *>(QStringLiteral("pointStats"))));
        QStringList texts;
        // The texts of all labels are gathered first, so the check doesn't depend on the order in
        // which the figures stand.
        for (const AppLabel *label : stats->findChildren<AppLabel *>())
            texts.append(withoutDirectionMarks(label->text()));
        QVERIFY2(texts.contains(QStringLiteral("منذ تسليم الكروت")), qPrintable(texts.join('|')));
        QVERIFY(texts.contains(QStringLiteral("الدورة الحالية (غير المقفلة)")));
    }

    // The sheet's hints that open with a Latin name read as typed in the Arabic sheet.
    // The wheel over a sheet's money choices scrolls past them: the expense
    // category and the payment method keep what they show.
    void wheelLeavesMoneyChoices_data()
    {
        // The sheetKind column decides which sheet is built, and the combo column is the object
        // name of the choice under the wheel.
        QTest::addColumn<QString>("sheetKind");
        QTest::addColumn<QString>("combo");
        QTest::newRow("expense category") << QStringLiteral("expense") << QStringLiteral("expenseCategory");
        QTest::newRow("expense currency") << QStringLiteral("expense") << QStringLiteral("expenseCurrency");
        QTest::newRow("payment method") << QStringLiteral("payment") << QStringLiteral("methodBox");
    }
    void wheelLeavesMoneyChoices()
    {
        QFETCH(QString, sheetKind);
        QFETCH(QString, combo);
        Books b;
        QWidget root;
        root.setLayoutDirection(Qt::RightToLeft);
        root.resize(480, 700);
        root.show();
        root.activateWindow();
        // The sheet is opened only once the window is active, since focus and wheel events in an
        // inactive window may go elsewhere.
        QVERIFY(QTest::qWaitForWindowActive(&root));
        ModalSheet *sheet = nullptr;
        if (sheetKind == QLatin1String("expense")) {
            sheet = new NetworkExpenseSheet(&root);
        } else {
            // The payment sheet needs a balance to be paid, so a cycle is closed first. The
            // expense sheet needs nothing from the books.
            const SalesPoint point = b.shop(2, 1);
            const auto settlement = run(b.books->closeSettlement(point.id, QString()));
            sheet = new SalesPointPaymentSheet(&root, b.books->settlementBalance(settlement));
        }
        sheet->open();
        // Returns a description of the fault, or an empty text when the choice kept its value.
        const QString fault = test::wheelChangesChoice(sheet->findChild<QComboBox *>(combo));
        // The sheet is closed before the result is checked, because a failing check leaves the
        // test at once.
        sheet->finish(ModalSheet::rejected);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // The expense date's calendar, a day just clicked, keeps its month under
    // the wheel while the sheet scrolls; confirming the date gives the focus
    // back to the date's button, not to the next field.
    void expenseCalendarKeepsItsMonth()
    {
        QWidget root;
        root.setLayoutDirection(Qt::RightToLeft);
        root.resize(640, 760);
        root.show();
        root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&root));
        auto *sheet = new NetworkExpenseSheet(&root);
        sheet->open();
        QTest::mouseClick(sheet->dateButton(), Qt::LeftButton);
        QCalendarWidget *calendar = sheet->calendar();
        QTRY_VERIFY(calendar->isVisible());
        auto *grid = calendar->findChild<QAbstractItemView *>();
        QVERIFY(grid);
        const QDate opened = calendar->selectedDate();
        // Rows 2 to 4 are weeks that lie wholly inside the month, so the click can't turn the
        // page. If the first cell is the day already selected, the loop goes on to the next week.
        for (int row = 2; row < 5 && calendar->selectedDate() == opened; ++row)
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualRect(grid->model()->index(row, 2)).center());
        const QDate picked = calendar->selectedDate();
        // A day has to be really clicked, because that click gives the calendar the focus with
        // which it could react to the wheel.
        QVERIFY(picked != opened);
        const int month = calendar->monthShown();
        auto *scroll = sheet->findChild<QScrollArea *>();
        QVERIFY(scroll);
        // The pointer over the middle of the month, with room to scroll on.
        scroll->verticalScrollBar()->setValue(0);
        scroll->ensureWidgetVisible(grid, 0, 0);
        // Makes sure that the middle of the month is the topmost widget at that point. If
        // something covered it, the wheel would turn over another widget and prove nothing.
        QCOMPARE(QApplication::widgetAt(grid->viewport()->mapToGlobal(grid->viewport()->rect().center())),
                 grid->viewport());
        const int scrolled = scroll->verticalScrollBar()->value();
        // If the sheet were already at its end it could not move, and the last check of the wheel
        // would fail for the wrong reason.
        QVERIFY(scrolled < scroll->verticalScrollBar()->maximum());
        // Three things are expected from this one turn: the month shown and the picked day stay,
        // and the sheet behind them moves.
        test::turnWheelOver(grid->viewport());
        QCOMPARE(calendar->monthShown(), month);
        QCOMPARE(calendar->selectedDate(), picked);
        QVERIFY2(scroll->verticalScrollBar()->value() > scrolled, "the sheet scrolls under the calendar");
        QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("confirmExpenseDate")), Qt::LeftButton);
        QTRY_VERIFY(!calendar->isVisible());
        // The calendar is hidden by now, and Qt moves the focus on when the widget holding it
        // disappears. The sheet has to set it back to the button itself.
        QCOMPARE(QApplication::focusWidget(), sheet->dateButton());
        sheet->finish(ModalSheet::rejected);
    }

    void expenseHintsReadAsTyped()
    {
        QWidget root;
        root.setLayoutDirection(Qt::RightToLeft);
        root.resize(1366, 768);
        root.show();
        auto *sheet = new NetworkExpenseSheet(&root);
        sheet->open();
        // The words are listed as they stand from left to right, so Starlink, the first word to be
        // read, is the last in each list.
        for (const auto &[name, drawn] : {std::pair{"expenseTitle", QStringList{"الراوتر", "صيانة", "أو", "Starlink"}},
                                          std::pair{"expensePayee", QStringList{"الشخص", "اسم", "أو", "Starlink"}}}) {
            auto *field = sheet->findChild<FormField *>(QString::fromLatin1(name));
            QVERIFY(field);
            // With the automatic direction the first strong letter decides. A hint that simply
            // began with a Latin name would run from left to right and put Starlink at the left
            // end, so the hint itself has to carry the Arabic direction.
            QCOMPARE(test::wordsLeftToRight(field->edit()->placeholderText(), drawn, Qt::LayoutDirectionAuto), drawn);
        }
        sheet->finish(ModalSheet::rejected);
    }

    // The expense sheet closes from its cancel action, filled in or not, and
    // nothing is recorded.
    void expenseSheetCancelsWithoutSaving()
    {
        Books b;
        auto *route = new AccountingReportsRouteScreen(b.container);
        Window window(route, QSize(480, 800));
        // The button works only once the page is ready for it, and a click before that would be
        // lost.
        QTRY_VERIFY(route->addExpenseButton()->isEnabled());
        QTest::mouseClick(route->addExpenseButton(), Qt::LeftButton);
        NetworkExpenseSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = window.sheet<NetworkExpenseSheet>()));
        // Becomes null when the sheet is deleted. The plain pointer would keep its old value, so
        // the end of the sheet is watched through this one.
        const QPointer<NetworkExpenseSheet> open(sheet);
        sheet->titleField()->setText(QStringLiteral("Starlink"));
        sheet->payeeField()->setText(QStringLiteral("Starlink"));
        sheet->reasonField()->setText(QStringLiteral("اشتراك"));
        sheet->amountField()->setText(QStringLiteral("25000"));
        // On this narrow window the button has to be in sight without scrolling, even with a
        // filled sheet.
        QVERIFY(test::wholeShown(sheet->cancelButton()));
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!open);
        QCOMPARE(window.toast(), QString());
        // Looked for in two places: the list held by the books and what the repository loads anew.
        QVERIFY(b.books->networkExpenses().isEmpty());
        QVERIFY(run(b.repo->loadNetworkExpenses()).isEmpty());
    }

    // The expense's date is taken with a button, not only by a double-click.
    void expenseDatePickerHasAConfirmButton()
    {
        QWidget root;
        root.resize(1366, 768);
        root.show();
        auto *sheet = new NetworkExpenseSheet(&root);
        sheet->open();
        // Holds the time of day as well as the date, so the comparison after the cancel shows that
        // neither was touched.
        const QDateTime opened = sheet->expenseDate();
        QVERIFY(!sheet->datePicker()->isVisible());
        QTest::mouseClick(sheet->dateButton(), Qt::LeftButton);
        QTRY_VERIFY(sheet->datePicker()->isVisible());
        QCOMPARE(sheet->calendar()->selectedDate(), opened.date());
        // A single click on a day, then cancel: the date stays.
        sheet->calendar()->setSelectedDate(QDate(2025, 3, 7));
        QTest::mouseClick(sheet->datePicker()->findChild<QPushButton *>(QStringLiteral("cancelExpenseDate")),
                          Qt::LeftButton);
        QVERIFY(!sheet->datePicker()->isVisible());
        // The selection in the calendar is only a proposal. It reaches the expense with the
        // confirm button, so after a cancel the sheet still has its first value.
        QCOMPARE(sheet->expenseDate(), opened);
        // A single click on a day, then the confirm button: taken at midnight.
        QTest::mouseClick(sheet->dateButton(), Qt::LeftButton);
        sheet->calendar()->setSelectedDate(QDate(2025, 3, 7));
        QTest::mouseClick(sheet->confirmDateButton(), Qt::LeftButton);
        QVERIFY(!sheet->datePicker()->isVisible());
        // The calendar gives a day without a time, and the sheet takes its start, 00:00.
        QCOMPARE(sheet->expenseDate(), QDateTime(QDate(2025, 3, 7), QTime(0, 0)));
        QCOMPARE(withoutDirectionMarks(sheet->dateButton()->text()), QStringLiteral("تاريخ المصروف: 2025-03-07"));
        sheet->finish(ModalSheet::rejected);
    }

    // The whole week is on the sheet at both widths: each of the seven day
    // columns is inside the month's grid and inside what the sheet shows of
    // it, wide enough for a day's number, and every day of the month takes a click.
    void expenseCalendarShowsTheWholeWeek_data()
    {
        // The narrow size is the harder one: there the seven columns have to share less than 480
        // px.
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1366, 768);
        QTest::newRow("narrow") << QSize(480, 700);
    }
    void expenseCalendarShowsTheWholeWeek()
    {
        QFETCH(QSize, size);
        ExpenseSheetOnScreen screen(size);
        // The places of the columns are compared in screen coordinates below, so the window has to
        // be shown first.
        QVERIFY(QTest::qWaitForWindowExposed(&screen.root));
        QWidget &root = screen.root;
        NetworkExpenseSheet *sheet = screen.sheet;
        QTest::mouseClick(sheet->dateButton(), Qt::LeftButton);
        QTRY_VERIFY(sheet->datePicker()->isVisible());
        QCalendarWidget *calendar = sheet->calendar();
        // Selecting a day also turns the calendar to its month. A fixed month makes the number of
        // days to be found, 31, independent of the day the test is run.
        calendar->setSelectedDate(QDate(2026, 12, 1));
        // This is the name Qt gives the table inside its calendar widget. There is no public
        // access to it, so it is found by name.
        auto *days = calendar->findChild<QAbstractItemView *>(QStringLiteral("qt_calendar_calendarview"));
        auto *scroll = sheet->findChild<QScrollArea *>();
        QVERIFY(days && scroll);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Across, the part of the grid the sheet shows: each day's column inside it.
        const auto across = [](QWidget *w) {
            const int left = w->mapToGlobal(QPoint()).x();
            return std::pair{left, left + w->width()};
        };
        // Two bounds matter: the table's own viewport and the part of the sheet that the scroll
        // area shows. Either of them could cut off a column.
        const auto [gridLeft, gridRight] = across(days->viewport());
        const auto [sheetLeft, sheetRight] = across(scroll->viewport());
        const int digits = days->fontMetrics().horizontalAdvance(QStringLiteral("30"));
        QSet<QDate> december;
        // Row 0 holds the names of the days and is as wide as the rows below it, so one row is
        // enough to check the columns.
        for (int column = 0; column < 7; ++column) {
            const QRect cell = days->visualRect(days->model()->index(0, column));
            const int left = days->viewport()->mapToGlobal(cell.topLeft()).x();
            // The tighter bound counts on each side. With a table from 20 to 460 and a sheet
            // showing 30 to 450, a column has to lie between 30 and 450.
            QVERIFY2(left >= std::max(gridLeft, sheetLeft) && left + cell.width() <= std::min(gridRight, sheetRight),
                     qPrintable(QStringLiteral("column %1 is cut").arg(column)));
            QVERIFY(cell.width() >= digits);
        }
        // Every day of December takes a click in the grid, its Fridays and Saturdays too.
        for (int column = 0; column < 7; ++column) {
            // Starts at row 1, below the names of the days.
            for (int row = 1; row < days->model()->rowCount(); ++row) {
                // Set back before each click. A click on a day of the month before or after may
                // turn the page, and the next cell would then belong to another month.
                calendar->setSelectedDate(QDate(2026, 12, 1));
                const QModelIndex index = days->model()->index(row, column);
                QTest::mouseClick(days->viewport(), Qt::LeftButton, {}, days->visualRect(index).center());
                const QDate picked = calendar->selectedDate();
                // The first and last rows also hold days of the neighbouring months. Those are
                // left out, so the set counts December only.
                if (picked.year() == 2026 && picked.month() == 12)
                    december.insert(picked);
            }
        }
        // A set keeps each date once, so 31 means that every day was reached and not that there
        // were 31 clicks.
        QCOMPARE(december.size(), 31);
        for (const bool dark : {false, true}) {
            test::useTheme(dark);
            test::renderScreen(root, size,
                               QStringLiteral("expense_calendar_%1_%2").arg(size.width()).arg(dark ? "dark" : "light"));
        }
        test::useTheme(false);
        sheet->finish(ModalSheet::rejected);
    }

    // The calendar opens in view: its days and its buttons inside what the
    // sheet shows, without scrolling inside it; a second opening too.
    void expenseCalendarOpensInView_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1366, 768);
        QTest::newRow("narrow") << QSize(480, 700);
        // Here the height is short and not the width: at 560 px the month and its buttons barely
        // have room below the fields.
        QTest::newRow("low") << QSize(1280, 560);
    }
    void expenseCalendarOpensInView()
    {
        QFETCH(QSize, size);
        ExpenseSheetOnScreen screen(size);
        QVERIFY(QTest::qWaitForWindowExposed(&screen.root));
        QWidget &root = screen.root;
        NetworkExpenseSheet *sheet = screen.sheet;
        auto *scroll = sheet->findChild<QScrollArea *>();
        QVERIFY(scroll);
        const auto shown = [&](const QWidget *w) {
            // Both rectangles are given in the window's coordinates. The viewport is what the
            // operator can see, so containment in it means that nothing is scrolled away or cut.
            const QRect view(scroll->viewport()->mapTo(&root, QPoint()), scroll->viewport()->size());
            return view.contains(QRect(w->mapTo(&root, QPoint()), w->size()));
        };
        // The second round begins with the sheet wherever the first one left it scrolled, and has
        // to end in view all the same.
        for (int opening = 0; opening < 2; ++opening) {
            QTest::mouseClick(sheet->dateButton(), Qt::LeftButton);
            QTRY_VERIFY(sheet->datePicker()->isVisible());
            auto *days = sheet->calendar()->findChild<QAbstractItemView *>(QStringLiteral("qt_calendar_calendarview"));
            QVERIFY(days);
            // Opening the calendar sets off layout and scrolling, so both are given time to finish
            // before anything is measured.
            test::settle();
            QVERIFY2(shown(days), qPrintable(QStringLiteral("opening %1: the days are cut off").arg(opening)));
            QVERIFY(shown(sheet->confirmDateButton()));
            if (!opening)
                test::renderScreen(root, size, QStringLiteral("expense_calendar_in_view_%1").arg(size.width()));
            // Cancelled and not confirmed, so the second opening starts from the same date.
            QTest::mouseClick(sheet->datePicker()->findChild<QPushButton *>(QStringLiteral("cancelExpenseDate")),
                              Qt::LeftButton);
            QVERIFY(!sheet->datePicker()->isVisible());
        }
        sheet->finish(ModalSheet::rejected);
    }

    // The weekend drawn apart is the operator's locale's, and its first day leads the week.
    void expenseCalendarTakesTheWeekFromTheLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QList<int>>("weekend");
        // The two rows differ in the weekend and also in the first day of the week, so a calendar
        // with fixed values would fail in one of them.
        QTest::newRow("Yemen") << QLocale(QLocale::Arabic, QLocale::Yemen) << QList<int>{Qt::Friday, Qt::Saturday};
        QTest::newRow("Britain") << QLocale(QLocale::English, QLocale::UnitedKingdom)
                                 << QList<int>{Qt::Saturday, Qt::Sunday};
    }
    void expenseCalendarTakesTheWeekFromTheLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(QList<int>, weekend);
        // A default-constructed QLocale is a copy of the default at this moment, so it has to be
        // made before the default is changed.
        const QLocale before;
        QLocale::setDefault(locale);
        // A failing check returns from the test at once. The guard restores the locale in that
        // case too, so the tests that follow don't run with this one.
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        QWidget root;
        root.setLayoutDirection(Qt::RightToLeft);
        root.resize(1366, 768);
        root.show();
        auto *sheet = new NetworkExpenseSheet(&root);
        sheet->open();
        QTest::mouseClick(sheet->dateButton(), Qt::LeftButton);
        QTRY_VERIFY(sheet->datePicker()->isVisible());
        QCalendarWidget *calendar = sheet->calendar();
        QCOMPARE(calendar->firstDayOfWeek(), locale.firstDayOfWeek());
        // Wednesday is a working day in both rows, so its colour serves as the plain one.
        const QColor plain = calendar->weekdayTextFormat(Qt::Wednesday).foreground().color();
        for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
            const QColor drawn = calendar->weekdayTextFormat(Qt::DayOfWeek(day)).foreground().color();
            // Both sides are yes or no and have to agree: a day has its own colour exactly when it
            // is in the weekend. A plain weekend day fails just as a coloured working day does.
            QVERIFY2((drawn != plain) == weekend.contains(day), qPrintable(QString::number(day)));
        }
        sheet->finish(ModalSheet::rejected);
    }

    // On a narrow window the month fits the sheet: both arrows and all seven days are inside it.
    void expenseCalendarFitsANarrowWindow()
    {
        QWidget root;
        root.setLayoutDirection(Qt::RightToLeft);
        root.resize(480, 700);
        root.show();
        auto *sheet = new NetworkExpenseSheet(&root);
        sheet->open();
        QTest::mouseClick(sheet->dateButton(), Qt::LeftButton);
        QTRY_VERIFY(sheet->datePicker()->isVisible());
        QCalendarWidget *calendar = sheet->calendar();
        // The panel is the visible body of the sheet. Its rectangle is taken in the window's
        // coordinates, the same ones in which the lambda below measures the widgets.
        const QRect panel(sheet->panel()->mapTo(&root, QPoint()), sheet->panel()->size());
        const auto inside = [&](const QWidget *w) {
            return panel.contains(QRect(w->mapTo(&root, QPoint()), w->size()));
        };
        QTRY_VERIFY(inside(calendar));
        // These are the names Qt gives the two arrow buttons inside its calendar. They sit at the
        // far ends of its header, so they are the first to be cut off.
        for (const char *arrow : {"qt_calendar_prevmonth", "qt_calendar_nextmonth"}) {
            auto *button = calendar->findChild<QWidget *>(QLatin1String(arrow));
            QVERIFY(button && button->isVisible() && inside(button));
        }
        auto *days = calendar->findChild<QAbstractItemView *>(QStringLiteral("qt_calendar_calendarview"));
        QVERIFY(days && inside(days));
        // The amount and its currency stand one under the other, each as wide as the sheet's fields.
        QTRY_VERIFY(sheet->findChild<AccountingReflowRow *>(QStringLiteral("amountRow"))->stacked());
        // The title field stands alone in its row and gives the full width to compare with. Two
        // fields still side by side would each have about half of it.
        QTRY_COMPARE(sheet->amountField()->width(), sheet->titleField()->width());
        QCOMPARE(sheet->currencyBox()->width(), sheet->titleField()->width());
        sheet->finish(ModalSheet::rejected);
    }

    // Every accounting preview is laid out off the GUI thread (the page shows
    // its progress meanwhile) and drawn on white paper, also in dark mode.
    void previewsBuildOffTheWindowOnWhitePaper()
    {
        Books b;
        const SalesPoint point = b.shop(2, 1);
        const auto settlement = run(b.books->closeSettlement(point.id, QString()));
        const auto payment =
            run(b.books->recordSalesPointPayment(omr(500), SalesPointPaymentMethod::cash, {}, settlement));
        // The dark theme is set before anything is opened, so white pages can only come from the
        // drawing of the document itself.
        test::useTheme(true);
        Window window(new QWidget);
        // Each entry opens one kind of document on top of the page now shown. They refer to the
        // locals above, so they can be used only within this test.
        const std::function<void()> opens[] = {
            [&] { openSalesPointStatementPdf(window.navigator->top(), b.container, b.books, point); },
            [&] { openPaymentReceiptPdf(window.navigator->top(), b.container, b.books, point, payment, settlement); },
            [&] {
                openSettlementCloseoutPdf(window.navigator->top(), b.container, b.books, point, settlement,
                                          b.books->paymentsForPoint(point.id));
            },
        };
        for (const auto &open : opens) {
            open();
            auto *preview = qobject_cast<AccountingPdfPreviewScreen *>(window.navigator->top());
            QVERIFY(preview);
            // Still building when the call returns: the window was never held.
            QVERIFY(preview->building());
            // While the build runs, the page shows a progress bar in place of the document.
            QVERIFY(preview->findChild<QProgressBar *>());
            QTRY_VERIFY_WITH_TIMEOUT(!preview->building(), 20000);
            QVERIFY2(preview->failure().isEmpty(), qPrintable(preview->failure()));
            QVERIFY(!preview->pageImages().isEmpty());
            const QImage page = preview->pageImages().first();
            // The paper is tested close to two opposite corners, where no text stands. The points
            // lie two pixels in, away from the very edge of the image.
            QCOMPARE(page.pixelColor(2, 2), QColor(Qt::white));
            QCOMPARE(page.pixelColor(page.width() - 3, page.height() - 3), QColor(Qt::white));
            // Takes the preview away again, so the next document opens from the same plain page.
            window.navigator->pop();
        }
        test::useTheme(false);
    }

    // A refused amount shows under the amount field on the first click; an
    // empty reason under the reason field; both in sight.
    void errorsShowWhereTheOperatorLooks()
    {
        Books b;
        const SalesPoint point = b.shop(2, 1);
        const auto settlement = run(b.books->closeSettlement(point.id, QString()));
        QWidget root;
        root.resize(1366, 768);
        root.show();
        auto *sheet = new SalesPointPaymentSheet(&root, b.books->settlementBalance(settlement));
        sheet->open();
        // The sheet is clicked with the mouse below, so it first has to reach its final place.
        test::settle();
        sheet->choose(false);
        // One sale leaves 1.350 to be paid, so 99 is far above the balance.
        sheet->amountField()->setText(QStringLiteral("99"));
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QCOMPARE(sheet->amountField()->error(), QStringLiteral("مبلغ السداد أكبر من الرصيد المتبقي."));
        // The visible region is empty for a widget that is scrolled away or covered, even when
        // isVisible says true. It therefore shows that the message can really be seen.
        QTRY_VERIFY(!sheet->amountField()->errorWidget()->visibleRegion().isEmpty());
        sheet->finish(ModalSheet::rejected);

        // The shop's first sale is already in a closed cycle. This one is still open and is the
        // one offered for reversal.
        b.sell(QStringLiteral("c1"));
        std::optional<VoucherSale> sale;
        for (const VoucherSale &s : b.books->voucherSales())
            if (s.username == QStringLiteral("c1"))
                sale = s;
        QVERIFY(sale);
        auto *reversal = new VoucherSaleReversalSheet(&root, *sale, point.name);
        reversal->open();
        test::settle();
        // Clicked with the reason still empty, which has to be refused in the field itself.
        QTest::mouseClick(reversal->findChild<QPushButton *>(QStringLiteral("confirmReversal")), Qt::LeftButton);
        QCOMPARE(reversal->reasonField()->error(), QStringLiteral("سبب عكس بيع الكرت مطلوب."));
        QTRY_VERIFY(!reversal->reasonField()->errorWidget()->visibleRegion().isEmpty());
        reversal->finish(ModalSheet::rejected);
    }

    void sheetsDrawn()
    {
        Books b;
        const SalesPoint point = b.shop(2, 1);
        const auto settlement = run(b.books->closeSettlement(point.id, QString()));
        Window window(new QWidget);
        // Opens, draws and closes one sheet, so each picture has a single sheet on it.
        const auto draw = [&](ModalSheet *sheet, const QString &name) {
            sheet->open();
            render(window.root, name);
            sheet->finish(ModalSheet::rejected);
        };
        draw(new SalesPointEditorSheet(&window.root, point), QStringLiteral("sales_point_editor_sheet"));
        draw(new SalesPointSettlementSheet(&window.root, b.books->summaryForPoint(point.id)),
             QStringLiteral("settlement_entry_sheet"));
        draw(new SalesPointPaymentSheet(&window.root, b.books->settlementBalance(settlement)),
             QStringLiteral("payment_entry_sheet"));
        draw(new SettlementReversalSheet(&window.root, point.name, settlement),
             QStringLiteral("settlement_reversal_sheet"));
        // This sheet is filled in before it is handed to draw, so that the picture shows the rate
        // with an amount in dollars.
        auto *expense = new NetworkExpenseSheet(&window.root);
        expense->currencyBox()->setCurrentIndex(expense->currencyBox()->findData(QStringLiteral("USD")));
        expense->rateField()->setText(QStringLiteral("1,500"));
        draw(expense, QStringLiteral("network_expense_sheet"));
    }

    void expenseSheetReadsTheRateAsTyped_data()
    {
        // An empty notice means that the sheet accepts the input. An empty storedRate means that
        // no rate is expected in the result, whatever was typed.
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<qint64>("minor");
        QTest::addColumn<QString>("storedRate");
        // A comma followed by three digits separates thousands, so 1,500 is fifteen hundred. The
        // amount of 25 dollars has two decimals and becomes 2500 minor units.
        QTest::newRow("thousands") << "USD"
                                   << "25"
                                   << "1,500" << QString() << qint64(2500) << "1500";
        // With a single digit after it the same comma is a decimal sign, and the rate is one and a
        // half.
        QTest::newRow("decimal comma") << "USD"
                                       << "25"
                                       << "1,5" << QString() << qint64(2500) << "1.5";
        // Amount and rate are both in Arabic digits, and the rate has the Arabic thousands sign.
        // The result has to equal that of the first row.
        QTest::newRow("arabic digits") << "USD"
                                       << "٢٥"
                                       << "١٬٥٠٠" << QString() << qint64(2500) << "1500";
        QTest::newRow("persian digits") << "USD"
                                        << "25"
                                        << "۱۵۳۰" << QString() << qint64(2500) << "1530";
        // An expense in dollars can't be saved without its rate, and zero in the next row counts
        // as none.
        QTest::newRow("empty rate") << "USD"
                                    << "25"
                                    << ""
                                    << "أدخل سعر شراء الدولار بالريال اليمني." << qint64(0) << "";
        QTest::newRow("zero rate") << "USD"
                                   << "25"
                                   << "0"
                                   << "أدخل سعر شراء الدولار بالريال اليمني." << qint64(0) << "";
        QTest::newRow("zero amount") << "YER"
                                     << "0"
                                     << ""
                                     << "أدخل مبلغًا صحيحًا أكبر من صفر." << qint64(0) << "";
        QTest::newRow("negative amount") << "YER"
                                         << "-5"
                                         << ""
                                         << "أدخل مبلغًا صحيحًا أكبر من صفر." << qint64(0) << "";
        // For an expense in rials a rate has no meaning, so what was typed there is dropped. The
        // rial has no decimals, and 1500 stays 1500.
        QTest::newRow("rial, rate ignored") << "YER"
                                            << "1500"
                                            << "1,500" << QString() << qint64(1500) << "";
        // Three decimals turn 1.25 into 1250 minor units. Unlike dollars, this currency is
        // accepted with an empty rate.
        QTest::newRow("omani three places") << "OMR"
                                            << "1.25"
                                            << "" << QString() << qint64(1250) << "";
    }
    void expenseSheetReadsTheRateAsTyped()
    {
        QFETCH(QString, currency);
        QFETCH(QString, amount);
        QFETCH(QString, rate);
        QFETCH(QString, notice);
        QFETCH(qint64, minor);
        QFETCH(QString, storedRate);
        QWidget root;
        root.resize(900, 800);
        root.show();
        auto *sheet = new NetworkExpenseSheet(&root);
        // Filled only when the sheet sends its result, so it tells an accepted input from a
        // refused one.
        std::optional<NetworkExpenseInput> input;
        connect(sheet, &NetworkExpenseSheet::submitted, this, [&](const NetworkExpenseInput &v) { input = v; });
        sheet->open();
        sheet->titleField()->setText(QStringLiteral(" Starlink "));
        sheet->payeeField()->setText(QStringLiteral("Starlink"));
        sheet->reasonField()->setText(QStringLiteral("اشتراك شهري"));
        sheet->currencyBox()->setCurrentIndex(sheet->currencyBox()->findData(currency));
        sheet->amountField()->setText(amount);
        sheet->rateField()->setText(rate);
        // The hint below the field shows the rate as it was understood while it is being typed.
        // The operator can see whether 1,500 was taken as 1500 before saving.
        if (!storedRate.isEmpty())
            QVERIFY2(sheet->rateField()->helper().contains(storedRate), qPrintable(sheet->rateField()->helper()));
        sheet->submit();
        if (!notice.isEmpty()) {
            // A refused input has to do both: show the right message and send nothing.
            QCOMPARE(sheet->noticeText(), notice);
            QVERIFY(!input);
            sheet->finish(ModalSheet::rejected);
            return;
        }
        QVERIFY(input);
        QCOMPARE(input->amount.minorUnits(), minor);
        QCOMPARE(input->amount.currencyCode(), currency);
        // The title was typed with a blank on each side and arrives without them.
        QCOMPARE(input->title, QStringLiteral("Starlink"));
        // A rate is present exactly when the row expects one. The two are compared as numbers on
        // the next lines, so the way the rate is written doesn't matter.
        QCOMPARE(input->exchangeRateToYer.has_value(), !storedRate.isEmpty());
        if (input->exchangeRateToYer)
            QCOMPARE(input->exchangeRateToYer->toDouble(), storedRate.toDouble());
    }
};

// Creates the QApplication that the widgets need and runs the slots in the order in which they are
// declared.
QTEST_MAIN(TestAccountingScreens)
#include "tst_accounting_screens.moc"
