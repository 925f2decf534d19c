// The accounting reports over real books (a SQLite file) in a real window
// offscreen: periods, ledgers, corrections, charts and the report centre's
// refusals, drawn light and dark, wide and narrow.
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
#include "features/accounting/reports/accounting_reports_workflow.h"
#include "widgets/ui/status_badge.h"
#include "widgets/ui/toast.h"
#include "widgets/ui/visual_analytics_charts.h"
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QToolButton>
#include <QtTest>

#include <limits>
#include <algorithm>
#include <ctime>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
using namespace corvane;
using test::run;
using namespace corvane::test::accounting;

// Each page test fills a local Books with sales, settlements and corrections, hands its container
// to AccountingReportsRouteScreen or AccountingReportsScreen inside a Window, and compares what
// the widgets show with figures worked out from those records. A change of books, width, filter or
// theme can rebuild the page, so widgets are looked up again by object name and accessible name,
// and the QTRY checks wait for the new ones. Period arithmetic, ledger subtitles and hand-made
// sale rows are tested on AccountingReportsWorkflow and AccountingReportLedgers directly, with no
// page. The theme is shared by the whole run, so a test that turns it dark puts it back to light.
class TestAccountingReportScreens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The rows below that expect 167, 719 and 721 hours hold only where the local clock changes in
    // late March and late October, so the zone has to be set before the first test runs.
    void initTestCase() { startInBerlin(); }

    // Today counts as one of the days, so a preset of n days starts n - 1 days back: seven days
    // ending on 7 March start on the 1st, and thirty start 29 days back, on 6 February. The label
    // names the last day itself, while the hours run to the midnight after it.
    void reportPeriodsAreCalendarDays_data()
    {
        QTest::addColumn<int>("preset");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QString>("label");
        QTest::addColumn<qint64>("hours");
        using P = AccountingReportPreset;
        QTest::newRow("today") << int(P::today) << QDate(2025, 3, 7) << QDate(2025, 3, 7)
                               << QStringLiteral("2025-03-07 → 2025-03-07") << qint64(24);
        QTest::newRow("7 days") << int(P::last7Days) << QDate(2025, 3, 7) << QDate(2025, 3, 1)
                                << QStringLiteral("2025-03-01 → 2025-03-07") << qint64(168);
        QTest::newRow("30 days") << int(P::last30Days) << QDate(2025, 3, 7) << QDate(2025, 2, 6)
                                 << QStringLiteral("2025-02-06 → 2025-03-07") << qint64(720);
        // Across the change to summer time: still seven whole days, one hour short.
        QTest::newRow("7 days over the change") << int(P::last7Days) << QDate(2026, 3, 31) << QDate(2026, 3, 25)
                                                << QStringLiteral("2026-03-25 → 2026-03-31") << qint64(167);
        // Thirty days are 720 hours; the hour lost at the end of March leaves 719. A start found
        // by taking 720 hours from the end would fall an hour off midnight, which this row would
        // catch.
        QTest::newRow("30 days over the change") << int(P::last30Days) << QDate(2026, 4, 10) << QDate(2026, 3, 12)
                                                 << QStringLiteral("2026-03-12 → 2026-04-10") << qint64(719);
        // The hour gained in late October gives 720 + 1 = 721 hours for the same thirty calendar
        // days.
        QTest::newRow("30 days over the change back") << int(P::last30Days) << QDate(2026, 11, 5) << QDate(2026, 10, 7)
                                                      << QStringLiteral("2026-10-07 → 2026-11-05") << qint64(721);
    }
    void reportPeriodsAreCalendarDays()
    {
        QFETCH(int, preset);
        QFETCH(QDate, today);
        QFETCH(QDate, first);
        QFETCH(QString, label);
        QFETCH(qint64, hours);
        const auto [text, range] = AccountingReportsWorkflow::rangeFor(AccountingReportPreset(preset), today);
        QCOMPARE(text, label);
        QVERIFY(range.start() && range.end());
        QCOMPARE(range.start()->toDateTime().toLocalTime(), QDateTime(first, QTime(0, 0)));
        // The end is the midnight after today and so lies outside the range: for 7 March it is 8
        // March 00:00, which keeps a sale made at 23:59 inside the period.
        QCOMPARE(range.end()->toDateTime().toLocalTime(), QDateTime(today.addDays(1), QTime(0, 0)));
        // Measured in UTC milliseconds, so the length shows the hours that really passed and not
        // 24 for each day. Over the change in March that is 601200000 / 3600000 = 167.
        QCOMPARE((range.end()->millisecondsSinceEpoch() - range.start()->millisecondsSinceEpoch()) / 3600000, hours);
        const auto all = AccountingReportsWorkflow::rangeFor(AccountingReportPreset::all, today);
        QCOMPARE(all.first, QStringLiteral("كل الفترات"));
        // The "all" preset carries no bounds, so it must come back as an open range and not as a
        // very long one.
        QVERIFY(all.second.isOpen());
    }

    void reportsReverseASaleAndTakeExpenses()
    {
        Books b;
        // The shop starts with three cards of which two are sold. Closing the settlement locks
        // those two, and the sale of c2 made afterwards is the only one that can still be
        // reversed, which the count of one button further down relies on.
        const SalesPoint point = b.shop(3, 2);
        run(b.books->closeSettlement(point.id, QString()));
        b.sell(QStringLiteral("c2"));
        auto *route = new AccountingReportsRouteScreen(b.container);
        Window window(route);
        AccountingReportsScreen *reports = route->reports();
        QTRY_COMPARE(reports->findChildren<QWidget *>(QStringLiteral("saleRow")).size(), 3);
        render(window.root, QStringLiteral("accounting_reports"));
        // The period's badge stands beside the hero's texts on a wide window, under them on a narrow one.
        // (The page may be built again on a resize: the row is looked up each time.)
        const auto heroStacked = [&] {
            // A missing row gives -1, which matches neither 0 nor 1, so the QTRY checks keep
            // polling while the page is between two builds instead of taking an absent row for an
            // unstacked one.
            auto *row = reports->findChild<AccountingReflowRow *>(QStringLiteral("heroReflow"));
            return row && row->findChild<StatusBadge *>(QStringLiteral("periodBadge")) ? int(row->stacked()) : -1;
        };
        QTRY_COMPARE(heroStacked(), 0);
        {
            // The period reads from its first day to its last in the Arabic
            // line: the first on the left, an arrow pointing on to the last.
            const auto days =
                AccountingReportsWorkflow::periodDays(AccountingReportPreset::last30Days, QDate::currentDate());
            // The expected days come from the same preset function the page uses, for the
            // thirty-day preset, which is therefore also a check that the page opens on that
            // period.
            QVERIFY(days);
            const QString first = days->first.toString(QStringLiteral("yyyy-MM-dd"));
            const QString last = days->second.toString(QStringLiteral("yyyy-MM-dd"));
            const QString shown = reports->findChild<StatusBadge *>(QStringLiteral("periodBadge"))->label();
            const QStringList reading{first, QStringLiteral("→"), last};
            // Compares the order in which the words are drawn under a right-to-left layout, since
            // the plain string would look correct even if the dates changed places on screen.
            QCOMPARE(test::wordsLeftToRight(shown, reading, Qt::RightToLeft), reading);
        }
        window.root.resize(480, 800);
        QTRY_COMPARE(heroStacked(), 1);
        window.root.resize(1280, 720);
        QTRY_COMPARE(heroStacked(), 0);
        // Only the unsettled sale can be reversed; a settled one shows no button.
        QTRY_COMPARE(reports->findChildren<QPushButton *>(QStringLiteral("reverseSale")).size(), 1);
        QTest::mouseClick(reports->findChild<QPushButton *>(QStringLiteral("reverseSale")), Qt::LeftButton);
        VoucherSaleReversalSheet *sheet = nullptr;
        // The sheet opens from the event loop after the click, so it is polled for; the assignment
        // inside the condition keeps the pointer once it is there.
        QTRY_VERIFY((sheet = window.sheet<VoucherSaleReversalSheet>()));
        // On a short window the empty reason's error is scrolled into view above
        // the buttons, and the field is outlined in red.
        window.root.resize(480, 700);
        // Waits until the panel has taken the narrow layout, 480 less a margin of 24 on both
        // sides, which is 432. Submitting earlier would test the scrolling against the old size.
        QTRY_COMPARE(sheet->panel()->width(), 480 - 2 * 24);
        sheet->submit();
        QCOMPARE(sheet->reasonField()->error(), QStringLiteral("سبب عكس بيع الكرت مطلوب."));
        {
            AppLabel *error = nullptr;
            // The error label is found by its text because its position is needed, and the field
            // itself only gives the message.
            for (AppLabel *label : sheet->reasonField()->findChildren<AppLabel *>())
                if (label->text() == sheet->reasonField()->error())
                    error = label;
            QVERIFY(error);
            auto *scroll = sheet->findChild<QScrollArea *>();
            // The label's rectangle is moved into the viewport's coordinates and has to fit there
            // whole; a label cut by the edge fails. It is polled because the scrolling may come
            // after submit returns.
            QTRY_VERIFY(scroll->viewport()->rect().contains(
                QRect(error->mapTo(scroll->viewport(), QPoint(0, 0)), error->size())));
            const QImage field = sheet->reasonField()->textEdit()->grab().toImage();
            // Samples the middle of the top pixel row, where the outline runs and no rounded
            // corner or text gets in the way. Strong red with little green tells the error colour
            // from a neutral border.
            const QColor edge = field.pixelColor(field.width() / 2, 0);
            QVERIFY2(edge.red() > 200 && edge.green() < 120, qPrintable(edge.name()));
        }
        window.root.resize(1280, 720);
        // The blanks around the reason are deliberate: the stored reason is compared without them
        // below, so the text has to be trimmed on its way into the books.
        sheet->reasonField()->setText(QStringLiteral(" خطأ في الاحتساب "));
        sheet->submit();
        QTRY_VERIFY(window.toast().startsWith(QStringLiteral("تم عكس بيع الكرت ماليًا.")));
        QCOMPARE(b.books->voucherSaleReversals().size(), 1);
        QCOMPARE(b.books->voucherSaleReversals().first().reason, QStringLiteral("خطأ في الاحتساب"));
        // No router: the restore button is there but cannot run.
        QTRY_VERIFY(reports->findChild<QPushButton *>(QStringLiteral("restoreSale")));
        // The button is asserted to exist first and to be disabled second, so a page that simply
        // left it out would not pass.
        QVERIFY(!reports->findChild<QPushButton *>(QStringLiteral("restoreSale"))->isEnabled());

        // The floating button records an expense of the period.
        saveAnExpense(route, window);
        // A failed check inside a helper returns from the helper only, so the test has to ask for
        // itself whether to go on; otherwise the lines below would report follow-on failures.
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE(window.toast(), QStringLiteral("تم حفظ المصروف وسيظهر في التقرير والملخص المالي."));
        QTRY_COMPARE(reports->findChildren<QWidget *>(QStringLiteral("expenseRow")).size(), 1);
        // A profile filter hides the settlement ledger.
        reports->setProfileFilter(QStringLiteral("1-day"));
        // Read without waiting, so setProfileFilter must have rebuilt the ledgers by the time it
        // returns.
        QCOMPARE(reports->findChildren<QWidget *>(QStringLiteral("settlementRow")).size(), 0);
        render(window.root, QStringLiteral("accounting_reports_filtered"));
    }

    // The page goes while its question is open: the answer writes nothing
    // and touches nothing of the page.
    void aPageThatWentWhileAskingWritesNothing_data()
    {
        QTest::addColumn<bool>("expense");
        QTest::newRow("expense sheet") << true;
        QTest::newRow("sale reversal sheet") << false;
    }
    void aPageThatWentWhileAskingWritesNothing()
    {
        QFETCH(bool, expense);
        Books b;
        b.shop(1, 1);
        auto *route = new AccountingReportsRouteScreen(b.container);
        Window window(route);
        if (expense) {
            QTest::mouseClick(route->addExpenseButton(), Qt::LeftButton);
            NetworkExpenseSheet *sheet = nullptr;
            QTRY_VERIFY((sheet = window.sheet<NetworkExpenseSheet>()));
            // The page is deleted while its sheet stands over the window. The sheet has to outlive
            // it, and whatever the page planned to do with the answer must notice that the page is
            // gone.
            delete route;
            // All the fields are filled so that the form accepts the submission and closes. With
            // an empty field the sheet would stay open, and finding no expense would prove nothing
            // about the deleted page.
            sheet->titleField()->setText(QStringLiteral("Starlink"));
            sheet->payeeField()->setText(QStringLiteral("Starlink"));
            sheet->reasonField()->setText(QStringLiteral("اشتراك"));
            sheet->amountField()->setText(QStringLiteral("25000"));
            sheet->submit();
        } else {
            // The shop has one card and it is sold, so one button is the sign that the ledger has
            // been drawn and can be clicked.
            QTRY_COMPARE(route->reports()->findChildren<QPushButton *>(QStringLiteral("reverseSale")).size(), 1);
            QTest::mouseClick(route->reports()->findChild<QPushButton *>(QStringLiteral("reverseSale")),
                              Qt::LeftButton);
            VoucherSaleReversalSheet *sheet = nullptr;
            QTRY_VERIFY((sheet = window.sheet<VoucherSaleReversalSheet>()));
            delete route;
            sheet->reasonField()->setText(QStringLiteral("خطأ"));
            sheet->submit();
        }
        // The sheet closing shows that the answer was taken. The events are then run once more, so
        // that a write still queued behind the closing would show up in the checks that follow.
        QTRY_VERIFY(!ModalSheet::openOver(&window.root));
        QCoreApplication::processEvents();
        QVERIFY(b.books->networkExpenses().isEmpty());
        QVERIFY(b.books->voucherSaleReversals().isEmpty());
        // Books left busy would mean that an operation was started and never finished, even though
        // no record appeared.
        QVERIFY(!b.books->busy());
    }

    // "إضافة مصروف" floats over the reports at 1366 and 480 wide: wherever the
    // page is scrolled to, it lies over none of its controls (the sales log's
    // buttons, the point filter), and the page ends above it.
    void theAddExpenseButtonCoversNothing()
    {
        Books b;
        b.shop(6, 0);
        for (const QString &user : {QStringLiteral("c0"), QStringLiteral("c1"), QStringLiteral("c2")})
            b.sell(user);
        // Reversing c1 puts both kinds of row in the log: c0 and c2 keep a reverse button, c1 gets
        // a restore button, and the floating button is tested against both.
        for (const VoucherSale &sale : b.books->voucherSales())
            if (sale.username == QLatin1String("c1"))
                run(b.books->reverseVoucherSale(QStringLiteral("بيع بالخطأ"), sale));
        auto *route = new AccountingReportsRouteScreen(b.container);
        Window window(route, QSize(1366, 768));
        AccountingReportsScreen *reports = route->reports();
        QTRY_COMPARE(reports->findChildren<QWidget *>(QStringLiteral("saleRow")).size(), 3);
        QScrollBar *bar = reports->scrollArea()->verticalScrollBar();
        for (const QSize size : {QSize(1366, 768), QSize(480, 768)}) {
            window.root.resize(size);
            // A new width schedules another build of the page. The scroll range is only worth
            // reading once that build is done and the layout has settled.
            QTRY_VERIFY(!reports->refreshPending());
            test::settle();
            QTRY_VERIFY(bar->maximum() > 0);
            // The top, a small step, the middle and the very end. The end matters most, because
            // there the last row can move no higher, and only free space below it keeps it clear
            // of the button.
            for (const int value : {0, 120, bar->maximum() / 2, bar->maximum()}) {
                bar->setValue(value);
                const QStringList covered = test::coveredByFloatingButtons(&window.root);
                // The message gives the window size, the real scroll position and the covered
                // controls, since the same check runs eight times in this loop.
                QVERIFY2(
                    covered.isEmpty(),
                    qPrintable(QStringLiteral("%1x%2 at %3: ").arg(size.width()).arg(size.height()).arg(bar->value()) +
                               covered.join(QLatin1Char('\n'))));
            }
        }
    }

    // Saving an expense or reversing a sale rebuilds the page under the
    // reader: it stays where it was scrolled to.
    void reportsPageKeepsItsPlaceAcrossAnAction()
    {
        Books b;
        const SalesPoint point = b.shop(6, 0);
        for (const QString &user : {QStringLiteral("c0"), QStringLiteral("c1"), QStringLiteral("c2")})
            b.sell(user);
        auto *route = new AccountingReportsRouteScreen(b.container);
        Window window(route, QSize(1280, 600));
        AccountingReportsScreen *reports = route->reports();
        QTRY_COMPARE(reports->findChildren<QPushButton *>(QStringLiteral("reverseSale")).size(), 3);
        QScrollBar *bar = reports->scrollArea()->verticalScrollBar();
        // The test needs room to scroll both ways. With a range above 600 the middle lies at 300
        // or more, so a page thrown back to its top or pushed to its end is told from one that
        // stayed.
        QTRY_VERIFY(bar->maximum() > 600);
        const int place = bar->maximum() / 2;
        bar->setValue(place);
        // The first record-naming widget that starts in sight, and where it stands in the view.
        QWidget *viewport = reports->scrollArea()->viewport();
        // Picks the topmost visible widget that has both an object name and an accessible name and
        // starts inside the view. The search begins at the largest int, so the first match is
        // taken and only a higher one replaces it; with no match the key stays empty, which is
        // checked before use.
        const auto firstInSight = [&]() -> std::pair<QString, int> {
            std::pair<QString, int> found{QString(), std::numeric_limits<int>::max()};
            for (QWidget *w : reports->scrollArea()->widget()->findChildren<QWidget *>()) {
                if (w->objectName().isEmpty() || w->accessibleName().isEmpty() || !w->isVisible())
                    continue;
                const int y = w->mapTo(viewport, QPoint(0, 0)).y();
                // A widget that begins above the view has a negative y and is passed over, even
                // when its lower part can be seen.
                if (y >= 0 && y < viewport->height() && y < found.second)
                    found = {w->objectName() + QLatin1Char('/') + w->accessibleName(), y};
            }
            return found;
        };
        // Finds the remembered widget again by its key of object name and accessible name. The
        // rebuild may have replaced the widget, so a pointer kept from before could dangle.
        const auto standing = [&](const QString &key) {
            for (QWidget *w : reports->scrollArea()->widget()->findChildren<QWidget *>())
                if (w->isVisible() && w->objectName() + QLatin1Char('/') + w->accessibleName() == key)
                    return w->mapTo(viewport, QPoint(0, 0)).y();
            return std::numeric_limits<int>::min();
        };
        test::settle();
        const auto seen = firstInSight();
        QVERIFY(!seen.first.isEmpty());

        saveAnExpense(route, window);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE(reports->findChildren<QWidget *>(QStringLiteral("expenseRow")).size(), 1);
        // What was in sight stays where it stood, though a row was added above it.
        test::settle();
        // One pixel of difference is allowed for rounding: a widget first seen at 210 may stand at
        // 209 to 211 afterwards. It is polled because the page may restore its place only after
        // the new layout is in.
        QTRY_VERIFY2(
            std::abs(standing(seen.first) - seen.second) <= 1,
            qPrintable(QStringLiteral("%1: %2 then %3").arg(seen.first).arg(seen.second).arg(standing(seen.first))));

        // Reversing a sale from its row, scrolled to it: the row, and what is
        // in sight with it, stay where they stood on the screen, though the
        // figures above them gained lines.
        auto *reverse = reports->findChildren<QPushButton *>(QStringLiteral("reverseSale")).first();
        // The button must be inside the viewport for the mouse click to reach it. This also moves
        // the page, so the position to hold is measured afresh below.
        reports->scrollArea()->ensureWidgetVisible(reverse);
        QVERIFY(bar->value() > 0);
        // Climbs to the enclosing sale row whatever lies between, so the test does not depend on
        // how deep the button is nested in the card.
        QWidget *row = reverse->parentWidget();
        while (row && row->objectName() != QLatin1String("saleRow"))
            row = row->parentWidget();
        QVERIFY(row);
        // The accessible name is copied now because the row widget may be gone after the reversal;
        // the new row of the same sale is recognised by this name.
        const QString user = row->accessibleName();
        const auto rowTop = [&]() -> int {
            for (QWidget *r : reports->findChildren<QWidget *>(QStringLiteral("saleRow")))
                if (r->accessibleName() == user && r->isVisible())
                    return r->mapTo(reports->scrollArea()->viewport(), QPoint(0, 0)).y();
            return std::numeric_limits<int>::min();
        };
        // Taken before the click, while the row still stands where the reader left it.
        const int before = rowTop();
        QTest::mouseClick(reverse, Qt::LeftButton);
        VoucherSaleReversalSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = window.sheet<VoucherSaleReversalSheet>()));
        sheet->reasonField()->setText(QStringLiteral("خطأ"));
        sheet->submit();
        // Three reversible sales become two, which shows that the rebuild after the reversal has
        // happened. Measuring the row before that would compare the old page with itself.
        QTRY_COMPARE(reports->findChildren<QPushButton *>(QStringLiteral("reverseSale")).size(), 2);
        test::settle();
        QTRY_VERIFY2(std::abs(rowTop() - before) <= 1,
                     qPrintable(QStringLiteral("%1 then %2").arg(before).arg(rowTop())));

        // Scrolling by hand afterwards is the reader's own.
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        // The bar was moved to its top with triggerAction, which emits actionTriggered as a step
        // made by hand does and setValue does not. The refresh must now keep 0 and not pull the
        // page back to the place held for the reversal.
        reports->refreshNow();
        test::settle();
        QCOMPARE(bar->value(), 0);
    }

    // A switch to dark while a page is open repaints its header icons and
    // rebuilds its column in the new colours.
    void pagesFollowASwitchOfTheme()
    {
        Books b;
        auto *reports = new AccountingReportsScreen(b.container);
        Window window(reports);
        auto *refresh = reports->findChild<QToolButton *>(QStringLiteral("refreshAction"));
        QVERIFY(refresh);
        // Reads the colour from the drawn icon, so a header icon that was not painted again for
        // the new theme is caught.
        const auto tone = [refresh] {
            // The darkest pixel of the icon: the glyph's colour.
            const QImage image = refresh->icon().pixmap(22, 22).toImage();
            // Starting at white means that an icon with no solid pixel counts as 255. Pixels with
            // an alpha of 200 or less are left out, because the smoothed edges of the glyph do not
            // carry its true colour.
            int darkest = 255;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) > 200)
                        darkest = std::min(darkest, qGray(image.pixel(x, y)));
            return darkest;
        };
        // In the light theme the glyph has to be dark, below 100; after the switch it must be
        // above 150. The gap between the two limits keeps a middling grey from passing as either.
        QVERIFY(tone() < 100);
        // Kept only to be compared: the scroll area holding another widget proves that the column
        // was built anew and not just repainted.
        QWidget *column = reports->scrollArea()->widget();
        test::useTheme(true);
        QTRY_VERIFY(reports->scrollArea()->widget() != column);
        QVERIFY2(tone() > 150, qPrintable(QString::number(tone())));
        // Switching back checks the other direction and also leaves the light theme for the tests
        // that follow.
        test::useTheme(false);
        QTRY_VERIFY(tone() < 100);
    }

    // The rows sit on both sides of each limit, 100 sales and 50 settlements: at the limit the
    // subtitle gives the plain count, one above it says how many of how many are listed. The last
    // row has no standing settlement and two reversed ones, which still have to be mentioned.
    void ledgerSubtitlesCountWhatTheyCannotShow_data()
    {
        QTest::addColumn<bool>("sales");
        QTest::addColumn<int>("listed");
        QTest::addColumn<int>("reversed");
        QTest::addColumn<QString>("subtitle");
        const QString tail =
            QStringLiteral(" عمليات البيع المعكوسة تبقى ظاهرة للتدقيق ولا تدخل في الإجماليات المالية.");
        QTest::newRow("100 sales") << true << 100 << 0 << QStringLiteral("100 عملية ضمن الفلاتر الحالية.") + tail;
        QTest::newRow("101 sales") << true << 101 << 0 << QStringLiteral("يعرض أحدث 100 من 101 عملية.") + tail;
        QTest::newRow("50 settlements") << false << 50 << 0 << QStringLiteral("50 تسوية ضمن الفترة.");
        QTest::newRow("51 settlements") << false << 51 << 0 << QStringLiteral("يعرض أحدث 50 من 51 تسوية.");
        QTest::newRow("with reversed") << false << 0 << 2 << QStringLiteral("لا تسويات فعالة • تسويتان معكوستان.");
    }
    void ledgerSubtitlesCountWhatTheyCannotShow()
    {
        QFETCH(bool, sales);
        QFETCH(int, listed);
        QFETCH(int, reversed);
        QFETCH(QString, subtitle);
        // One table serves both functions. The sales subtitle takes no count of reversed records,
        // so that column is 0 in its rows.
        QCOMPARE(sales ? AccountingReportLedgers::salesSubtitle(listed)
                       : AccountingReportLedgers::settlementsSubtitle(listed, reversed),
                 subtitle);
    }

    // Builds rows and cards straight from a sale and a set of callbacks, so that each state of the
    // router can be given without connecting to one.
    void saleRowsOfferOnlyTheCorrectionAllowed()
    {
        // The router id has blanks around it, yet the last case below expects it to match the
        // active "r1", so the comparison must ignore them. The point "gone" is not among the
        // input's points, which forces the fallback name.
        const VoucherSale sale{.id = QStringLiteral("s1"),
                               .routerId = QStringLiteral(" r1 "),
                               .username = QStringLiteral("c1"),
                               .salesPointId = QStringLiteral("gone"),
                               .profileName = QStringLiteral("1-Day"),
                               .grossAmount = omr(1500),
                               .commissionAmount = omr(150),
                               .networkNetAmount = omr(1350),
                               .soldAt = Timestamp::nowUtc()};
        // The reversal copies the three amounts of the sale, where 1500 gross less 150 commission
        // leaves 1350 net, and shares its id.
        const VoucherSaleReversal reversal{.id = sale.id,
                                           .saleId = sale.id,
                                           .grossAmount = sale.grossAmount,
                                           .commissionAmount = sale.commissionAmount,
                                           .networkNetAmount = sale.networkNetAmount,
                                           .reason = QStringLiteral("خطأ"),
                                           .reversedAt = Timestamp::nowUtc()};
        int reversed = 0;
        int restored = 0;
        AccountingReportLedgers::Sales input;
        // Answers for any id, so the sale counts as reversed in all the cases, while the empty
        // rearm says that its card has not gone back to stock. Only the router's state then
        // decides what is offered.
        input.reversalFor = [&](const QString &) { return std::optional(reversal); };
        input.rearmFor = [](const QString &) { return std::optional<VoucherStockRearm>(); };
        input.reverse = [&](const VoucherSale &) { ++reversed; };
        input.restore = [&](const VoucherSale &) { ++restored; };
        const QString connectFirst = QStringLiteral(
            "اتصل بالراوتر المرتبط بالكرت أولًا حتى يتمكن التطبيق من التحقق من Corvane قبل إعادة المخزون.");
        const QString otherRouter = QStringLiteral(
            "الراوتر النشط مختلف عن الراوتر الذي خرج منه هذا الكرت. افتح الراوتر الصحيح ثم أعد المحاولة.");
        // No router, another router, no active id: a hint and no restore; its own router: the restore.
        const struct
        {
            bool client;
            std::optional<QString> active;
            QString hint;
            bool restore;
        } cases[] = {{false, QStringLiteral("r1"), connectFirst, false},
                     {true, QStringLiteral("r2"), otherRouter, false},
                     {true, std::nullopt, otherRouter, false},
                     {true, QStringLiteral("r1"),
                      QStringLiteral("سيتم فحص RouterOS/Corvane عند التنفيذ، ولن يعاد الكرت إذا وُجد دليل استخدام أو "
                                     "تعذر التحقق."),
                      true}};
        for (const auto &c : cases) {
            input.clientActive = c.client;
            input.activeRouterId = c.active;
            const VoucherSaleLedgerRow row = AccountingReportLedgers::saleRow(input, sale);
            QCOMPARE(row.pointName, QStringLiteral("نقطة غير موجودة"));
            QCOMPARE(row.restoreHint, std::optional(c.hint));
            // The restore callback is set only when the restore may run, while the hint is filled
            // in all four cases. The reverse callback must be empty, since this sale is already
            // reversed.
            QCOMPARE(bool(row.restore), c.restore);
            QVERIFY(!row.reverse);
            VoucherSaleLedgerCard card(row, true);
            QCOMPARE(card.badges(), (QStringList{QStringLiteral("معكوس"), QStringLiteral("المخزون لم يُعد")}));
            QCOMPARE(card.notices().size(), 2);
            // Marks that steer the text direction are removed before comparing. They change how
            // the line is drawn and not what it says, and startsWith would fail on them.
            QVERIFY(withoutDirectionMarks(card.notices()[0]).startsWith(QStringLiteral("سبب العكس: خطأ\nعُكس في ")));
            QVERIFY(withoutDirectionMarks(card.notices()[0])
                        .endsWith(QStringLiteral("\nرقم البيع: ") + recordNumberText(QStringLiteral("s1"))));
            QCOMPARE(card.notices()[1], c.hint);
            QCOMPARE(card.button()->objectName(), QStringLiteral("restoreSale"));
            // The button stays in the card when the restore is refused, but disabled. The click
            // below then does nothing, because a disabled Qt button ignores click().
            QCOMPARE(card.button()->isEnabled(), c.restore);
            card.button()->click();
        }
        // Four cards were clicked and only the one with its own router active had an enabled
        // button, so the count is 1. A count of 0 for the reversal shows that the two callbacks
        // were not mixed up.
        QCOMPARE(restored, 1);
        QCOMPARE(reversed, 0);

        // Returned to stock: green, both badges, both notices, no button.
        VoucherSaleLedgerRow rearmed = AccountingReportLedgers::saleRow(input, sale);
        // The input still holds the last case, where the right router is active and a restore was
        // offered. Setting the rearm on that row shows that a card already back in stock wins over
        // it and gets no button.
        rearmed.rearm = VoucherStockRearm{.id = sale.id,
                                          .newLifecycleId = QStringLiteral("life-2"),
                                          .rearmedAt = Timestamp::nowUtc(),
                                          .verificationSource = QStringLiteral("routeros-v7-verified-unused")};
        VoucherSaleLedgerCard card(rearmed, true);
        QCOMPARE(card.accent(), QColor::fromRgba(0xFF22C55E));
        QCOMPARE(card.badges(), (QStringList{QStringLiteral("معكوس"), QStringLiteral("أعيد للمخزون")}));
        QCOMPARE(card.notices().size(), 2);
        // Words, the date before the time, and no raw source or lifecycle id.
        const QString local =
            rearmed.rearm->rearmedAt.toDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd' الساعة 'HH:mm"));
        // The time is compared in the local zone, and the verification source appears as a
        // sentence in place of its stored key.
        QCOMPARE(withoutDirectionMarks(card.notices()[1]),
                 QStringLiteral("تم التحقق من RouterOS وإعادة الكرت للمخزون في ") + local +
                     QStringLiteral(".\nتحقق من إسنادات وجلسات RouterOS v7"));
        QVERIFY(!card.button());
    }

    void ledgersKeepEveryCorrectionInSight()
    {
        Books b;
        const SalesPoint point = b.shop(5, 0);
        // A settlement closed and reversed, then its sales settled again with a payment reversed on it.
        b.sell(QStringLiteral("c0"));
        b.sell(QStringLiteral("c1"));
        const auto first = run(b.books->closeSettlement(point.id, QString()));
        // Reversing the first settlement frees c0 and c1. With c2 they go into the second one,
        // hence the three sale ids checked below, and c0 then belongs to a reversed and to a
        // standing settlement at once.
        run(b.books->reverseSalesPointSettlement(QStringLiteral("إقفال مبكر"), first));
        b.sell(QStringLiteral("c2"));
        const auto second = run(b.books->closeSettlement(point.id, QString()));
        QCOMPARE(second.saleIds.size(), 3);
        const auto payment =
            run(b.books->recordSalesPointPayment(omr(1000), SalesPointPaymentMethod::cash, QString(), second));
        // The payment of 1000 is recorded and then taken back, so the row must show 1000 as
        // reversed and 0 as received, and the settlement is still due.
        run(b.books->reverseSalesPointPayment(payment, QStringLiteral("مبلغ خاطئ")));
        // One sale reversed outside any settlement, one left open.
        b.sell(QStringLiteral("c3"));
        b.sell(QStringLiteral("c4"));
        // c3 is reversed and c4 left alone. With the settled c0, c1 and c2 the ledger now holds
        // each of the three states a sale can show here.
        for (const VoucherSale &sale : b.books->voucherSales())
            if (sale.username == QLatin1String("c3"))
                run(b.books->reverseVoucherSale(QStringLiteral("بيع بالخطأ"), sale));

        auto *route = new AccountingReportsRouteScreen(b.container);
        Window window(route);
        AccountingReportsScreen *reports = route->reports();
        // The page is drawn again for the window's width: the cards of that drawing are the ones to hold.
        QTRY_VERIFY(!reports->refreshPending());
        QCOMPARE(reports->findChildren<VoucherSaleLedgerCard *>().size(), 5);
        // Looks a card up by username on each call. Later steps redraw the page, and a card held
        // from before could be a deleted one.
        const auto sale = [reports](const QString &user) {
            for (VoucherSaleLedgerCard *card : reports->findChildren<VoucherSaleLedgerCard *>())
                if (card->accessibleName() == user)
                    return card;
            return static_cast<VoucherSaleLedgerCard *>(nullptr);
        };
        QVERIFY(reports->findChild<SectionHeader *>(QStringLiteral("salesLedgerHeader"))
                    ->subtitleLabel()
                    ->text()
                    .startsWith(QStringLiteral("5 عمليات ضمن الفلاتر الحالية.")));
        // Settled now: the lock and no button, whatever its first settlement became.
        QCOMPARE(sale(QStringLiteral("c0"))->badges(), QStringList{QStringLiteral("مصفى")});
        QVERIFY(
            sale(QStringLiteral("c0"))->notices().first().startsWith(QStringLiteral("عملية البيع ضمن تسوية فعالة.")));
        QVERIFY(!sale(QStringLiteral("c0"))->button());
        // 10 percent of 1500 is the commission of 150, which leaves 1350 as the net.
        QCOMPARE(sale(QStringLiteral("c0"))->amounts(),
                 (QStringList{QStringLiteral("البيع: ") + accountingMoneyText(omr(1500)),
                              QStringLiteral("العمولة: ") + accountingMoneyText(omr(150)),
                              QStringLiteral("الصافي: ") + accountingMoneyText(omr(1350))}));
        // Reversed, no router: the hint to connect in the warning tone and a restore that cannot run.
        VoucherSaleLedgerCard *reversedSale = sale(QStringLiteral("c3"));
        QCOMPARE(reversedSale->accent(), QColor::fromRgba(0xFFEF4444));
        QCOMPARE(reversedSale->button()->objectName(), QStringLiteral("restoreSale"));
        QVERIFY(!reversedSale->button()->isEnabled());
        // Open: amber, and the reversal can start.
        VoucherSaleLedgerCard *open = sale(QStringLiteral("c4"));
        QCOMPARE(open->badges(), QStringList{QStringLiteral("غير مصفى")});
        QCOMPARE(open->accent(), QColor::fromRgba(0xFFF59E0B));
        QVERIFY(open->button()->isEnabled());

        // Settlements: the standing one with its reversed payment, then the reversed one.
        QCOMPARE(reports->findChild<SectionHeader *>(QStringLiteral("settlementLedgerHeader"))->subtitleLabel()->text(),
                 QStringLiteral("تسوية واحدة فعالة • تسوية واحدة معكوسة."));
        const auto standing = reports->findChildren<AccountingLedgerCard *>(QStringLiteral("settlementRow"));
        QCOMPARE(standing.size(), 1);
        // The badges name the reversed payment beside the amount still due, so the correction can
        // be seen without opening the settlement.
        QCOMPARE(standing.first()->badges(),
                 (QStringList{QStringLiteral("دفعة واحدة معكوسة"), QStringLiteral("مستحق")}));
        QVERIFY(standing.first()->amounts().contains(QStringLiteral("سداد معكوس: ") + accountingMoneyText(omr(1000))));
        QVERIFY(standing.first()->amounts().contains(QStringLiteral("المستلم: ") + accountingMoneyText(omr(0))));
        QCOMPARE(standing.first()->accent(), QColor::fromRgba(0xFFEF4444));
        QVERIFY(reports->findChild<QWidget *>(QStringLiteral("reversedSettlementsHeading")));
        const auto reversedCards =
            reports->findChildren<AccountingLedgerCard *>(QStringLiteral("reversedSettlementRow"));
        QCOMPARE(reversedCards.size(), 1);
        QCOMPARE(withoutDirectionMarks(
                     reversedCards.first()->findChild<AppLabel *>(QStringLiteral("reversalReason"))->text()),
                 QStringLiteral("سبب العكس: إقفال مبكر"));
        QVERIFY(
            withoutDirectionMarks(reversedCards.first()->findChild<AppLabel *>(QStringLiteral("reversalIds"))->text())
                .contains(QStringLiteral("رقم التسوية: ") + recordNumberText(first.id)));
        QCOMPARE(reversedCards.first()->badges(), QStringList{QStringLiteral("تسوية معكوسة")});

        // From 700 wide the figures stand beside the details; below, under them, with the button across.
        const auto c4 = [&] { return sale(QStringLiteral("c4")); };
        QTRY_VERIFY(c4()->sideBySide());
        window.root.resize(480, 800);
        // The pending refresh is asked about first, so the card is looked up only once the page of
        // the new width is there.
        QTRY_VERIFY(!reports->refreshPending() && !c4()->sideBySide());
        // Within 60 pixels of the card's width the button counts as running across it, the rest
        // being the card's padding. In the wide layout it must take less than half.
        QTRY_VERIFY(c4()->button()->width() > c4()->width() - 60);
        window.root.resize(1280, 720);
        QTRY_VERIFY(!reports->refreshPending() && c4()->sideBySide());
        QTRY_VERIFY(c4()->button()->width() < c4()->width() / 2);

        // Reversing the standing settlement frees its sales: the lock goes and the reversal is offered.
        run(b.books->reverseSalesPointSettlement(QStringLiteral("تصحيح"), second));
        QTRY_COMPARE(reports->findChildren<AccountingLedgerCard *>(QStringLiteral("reversedSettlementRow")).size(), 2);
        // The lookup gives null while the page is being rebuilt, so the pointer is tested before
        // its badges are read.
        QTRY_VERIFY(sale(QStringLiteral("c0")) &&
                    sale(QStringLiteral("c0"))->badges() == QStringList{QStringLiteral("غير مصفى")});
        QCOMPARE(sale(QStringLiteral("c0"))->button()->objectName(), QStringLiteral("reverseSale"));
        // No settlement stands any more, and the reversed ones do not count as standing, so the
        // ledger has to show its placeholder as well as the two reversed rows.
        QVERIFY(reports->findChild<QWidget *>(QStringLiteral("noSettlements")));

        // Drawn where the ledgers are.
        run(b.books->closeSettlement(point.id, QString()));
        // The closing above took in the open sales again, which puts a standing settlement beside
        // the two reversed ones for the drawings.
        QTRY_COMPARE(reports->findChildren<AccountingLedgerCard *>(QStringLiteral("settlementRow")).size(), 1);
        // The whole page drawn at once, cut where the ledgers begin.
        for (const bool dark : {false, true}) {
            test::useTheme(dark);
            for (const QSize size : {QSize(1280, 6000), QSize(480, 12000)}) {
                window.root.resize(size);
                // Gives 0 until the ledger exists and is visible, so the wait below covers the
                // rebuild that follows each change of size or theme.
                const auto ledgerTop = [&] {
                    const QWidget *ledger = reports->findChild<QWidget *>(QStringLiteral("salesLedger"));
                    return ledger && ledger->isVisible() ? ledger->mapTo(&window.root, QPoint(0, 0)).y() : 0;
                };
                test::settle();
                QTRY_VERIFY(ledgerTop() > 0);
                const QImage page = window.root.grab().toImage();
                const int top = ledgerTop();
                const QString dir = qEnvironmentVariable("CORVANE_RENDER_DIR");
                // Images are written only when CORVANE_RENDER_DIR is set. The cut starts 20 pixels
                // above the ledger and is taller for the narrow page, 3600 against 2000, because
                // its cards stack and take more height.
                if (!dir.isEmpty())
                    page.copy(0, top - 20, size.width(), size.width() > 700 ? 2000 : 3600)
                        .save(QDir(dir).filePath(QStringLiteral("accounting_report_ledgers_%1_%2.png")
                                                     .arg(size.width())
                                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))));
            }
        }
        test::useTheme(false);
    }

    void reportSectionsShowIncomeCorrectionsAndCharts()
    {
        Books b;
        // One moment serves the invoices and the expenses, so they fall into the same period. The
        // OMR invoice lies 60 days back, outside the thirty days the page opens on, and the second
        // rial invoice is voided; of the three, only the 5000 may count.
        const Timestamp now = Timestamp::nowUtc();
        // VIP invoices: one of the period in rials, one voided, one long before the period.
        b.container.overrideWithValue(accountingVipInvoicesProvider,
                                      std::make_shared<AccountingVipInvoices>(QList<VipInvoiceFigures>{
                                          {Money(5000, QStringLiteral("YER"), 0), std::nullopt, now},
                                          {Money(999, QStringLiteral("YER"), 0), now, now},
                                          {omr(2000), std::nullopt, now.addSeconds(-60LL * 86400)}}));
        // Ten cards of 1500 are handed out and eight sold: 12000 recorded, 3000 of it reversed
        // with c0 and c1, 9000 net. Two cards stay in stock. The figures checked below come from
        // these numbers.
        const SalesPoint point = b.shop(10, 0);
        for (int i = 0; i < 8; ++i)
            b.sell(QStringLiteral("c%1").arg(i));
        // Eight sales, two of them reversed; the six others are settled and a payment on them reversed.
        for (const VoucherSale &sale : b.books->voucherSales())
            if (sale.username == QLatin1String("c0") || sale.username == QLatin1String("c1"))
                run(b.books->reverseVoucherSale(QStringLiteral("خطأ"), sale));
        const auto settlement = run(b.books->closeSettlement(point.id, QString()));
        const auto payment =
            run(b.books->recordSalesPointPayment(omr(2000), SalesPointPaymentMethod::cash, QString(), settlement));
        // With its only payment reversed the settlement is owed in full again, which is why its
        // remaining amount is expected in the warning tone.
        run(b.books->reverseSalesPointPayment(payment, QStringLiteral("مبلغ خاطئ")));
        const auto expense = [&](Money amount, std::optional<ExactDecimal> rate, const QString &title) {
            run(b.books->createNetworkExpense({.amount = amount,
                                               .exchangeRateToYer = rate,
                                               .expenseDate = now,
                                               .payee = QStringLiteral("المورد"),
                                               .reason = QStringLiteral("تشغيل"),
                                               .title = title}));
        };
        // 15000 with two decimals is 150.00 dollars, and at a rate of 1500 that makes 225000
        // rials. The 20000 entered in rials bring the total to 245000; the SAR expense has no rate
        // and so no rial amount to add.
        expense(Money(15000, QStringLiteral("USD"), 2), ExactDecimal::parse(QStringLiteral("1500")),
                QStringLiteral("Starlink"));
        expense(Money(20000, QStringLiteral("YER"), 0), std::nullopt, QStringLiteral("كهرباء"));
        expense(Money(1000, QStringLiteral("SAR"), 2), std::nullopt, QStringLiteral("قطع غيار"));

        auto *route = new AccountingReportsRouteScreen(b.container);
        Window window(route);
        AccountingReportsScreen *reports = route->reports();
        QTRY_VERIFY(cardOf(reports, QStringLiteral("currencySummary"), QStringLiteral("YER")));
        QVERIFY(reports->pdfAction()->isEnabled());

        // Rials: only VIP income of the period and the expenses that have a rial amount.
        const QWidget *yer = cardOf(reports, QStringLiteral("currencySummary"), QStringLiteral("YER"));
        const auto rial = [](qint64 units) { return accountingMoneyText(Money(units, QStringLiteral("YER"), 0)); };
        QCOMPARE(metric(yer, QStringLiteral("الدخل الإجمالي")), rial(5000));
        QCOMPARE(metric(yer, QStringLiteral("فواتير VIP")), rial(5000));
        QCOMPARE(metric(yer, QStringLiteral("فواتير VIP"), "metricCaption"), QStringLiteral("فاتورة واحدة"));
        QCOMPARE(metric(yer, QStringLiteral("مصروفات الشبكة")), rial(245000));
        // 5000 of income less 245000 of expenses gives -240000. A loss has to appear as a negative
        // amount and not stop at zero.
        QCOMPARE(metric(yer, QStringLiteral("الدخل بعد المصروفات قبل العمولات")), rial(-240000));
        QCOMPARE(metric(yer, QStringLiteral("صافي المبيعات")), rial(0));
        // The rial card rests on an invoice and on expenses alone; the sales were all in OMR, so
        // no chart is drawn for rials.
        QVERIFY(!cardOf(reports, QStringLiteral("visualCard"), QStringLiteral("YER")));
        // The rial is reported apart from the rial card.
        const QWidget *omani = cardOf(reports, QStringLiteral("currencySummary"), QStringLiteral("OMR"));
        QVERIFY(omani);
        // No expense was made in OMR, so this card has no such figure at all, whereas the VIP
        // figure below is present with an amount of 0.
        QCOMPARE(metric(omani, QStringLiteral("مصروفات الشبكة")), QString());
        QCOMPARE(metric(omani, QStringLiteral("فواتير VIP")), accountingMoneyText(omr(0)));
        QCOMPARE(metric(omani, QStringLiteral("صافي المبيعات")), accountingMoneyText(omr(9000)));
        QCOMPARE(metric(omani, QStringLiteral("المبيعات قبل العكس")), accountingMoneyText(omr(12000)));
        // Two sales were reversed, but neither card was put back into stock, and the caption says
        // both things because one does not follow from the other.
        QCOMPARE(metric(omani, QStringLiteral("المبيعات المعكوسة"), "metricCaption"),
                 QStringLiteral("عمليتان • لا كروت أعيدت للمخزون"));
        QCOMPARE(metric(omani, QStringLiteral("متبقي التسويات"), "metricTone"), QStringLiteral("warning"));

        // The expenses card: the rial total leaves the riyal expense out; a chip per currency.
        const auto *total = reports->findChild<AppLabel *>(QStringLiteral("expenseRialTotal"));
        QVERIFY(total);
        QVERIFY(total->text().contains(rial(245000)));
        // Three expenses in three currencies, so the SAR one without a rial value still gets its
        // own chip and row although the total passes it over.
        QCOMPARE(reports->findChildren<StatusBadge *>(QStringLiteral("expenseChip")).size(), 3);
        QCOMPARE(reports->findChildren<QWidget *>(QStringLiteral("expenseRow")).size(), 3);

        // The reversed payment.
        const QWidget *correction = cardOf(reports, QStringLiteral("financialCorrection"), QStringLiteral("OMR"));
        QVERIFY(correction);
        QCOMPARE(metric(correction, QStringLiteral("سداد معكوس")), accountingMoneyText(omr(2000)));
        QCOMPARE(metric(correction, QStringLiteral("دفعات السداد الصافية"), "metricCaption"),
                 QStringLiteral("لا دفعات بعد استبعاد العكس"));

        // The chart: 6 net of 8 recorded, 2 reversed, 2 left in stock.
        const QWidget *chart = cardOf(reports, QStringLiteral("visualCard"), QStringLiteral("OMR"));
        QVERIFY(chart);
        // 6 of 8 sales are net, and so are 9000 of 12000; both give 75 percent.
        QCOMPARE(chart->findChild<StatusBadge *>(QStringLiteral("netShareBadge"))->label(),
                 QStringLiteral("75% صافي من المبيعات المسجلة"));
        QVERIFY(chart->findChild<VisualAnalyticsDonut *>(QStringLiteral("reportDonut")));
        QCOMPARE(chart->findChild<VisualAnalyticsBarList *>(QStringLiteral("pointBars"))->shownBars(), 1);
        QVERIFY(chart->findChild<VisualAnalyticsBarList *>(QStringLiteral("paymentCorrectionBars")));
        QVERIFY(chart->findChild<VisualAnalyticsBalanceBar *>(QStringLiteral("balanceBar")));
        // Beside a bar, an amount reads left to right and counts in words right to left.
        const auto barValue = [chart](const char *list) {
            // The second label in the list holds the value of the first bar, the first being its
            // name.
            return chart->findChild<QWidget *>(QLatin1String(list))->findChildren<AppLabel *>().at(1);
        };
        QCOMPARE(barValue("pointBars")->text(), accountingMoneyText(omr(9000)));
        QCOMPARE(barValue("pointBars")->layoutDirection(), Qt::LeftToRight);
        // 10 handed out less 8 sold leaves 2. The two reversed cards do not raise this to 4,
        // because a reversal alone does not return a card to stock.
        QCOMPARE(barValue("profileBars")->text(), QStringLiteral("كرتان متبقيان • 6 كروت مباعة صافي"));
        QCOMPARE(barValue("profileBars")->layoutDirection(), Qt::RightToLeft);
        // A profile's lines name what they count.
        QStringList allocated;
        // The lines share one object name, so the wanted one is picked by its accessible name and
        // its labels are collected in order: the first is the name, the second the count.
        for (const QWidget *line : reports->findChild<QWidget *>(QStringLiteral("profileRow"))
                                       ->findChildren<QWidget *>(QStringLiteral("compactLine")))
            if (line->accessibleName() == QStringLiteral("الموزع في الفترة"))
                for (const AppLabel *label : line->findChildren<AppLabel *>())
                    allocated.append(label->text());
        QCOMPARE(allocated.mid(0, 2), (QStringList{"الموزع في الفترة", "10 كروت"}));
        // From 900 wide the donut stands beside the bars, below that above them.
        const auto beside = [reports]() -> std::optional<bool> {
            // The card is fetched on each call, and an empty result stands for a card that is
            // missing or hidden during a rebuild. It equals neither true nor false, so the QTRY
            // checks go on waiting.
            const QWidget *card = cardOf(reports, QStringLiteral("visualCard"), QStringLiteral("OMR"));
            if (!card || !card->isVisible())
                return std::nullopt;
            const QRect chartBlock = card->findChild<QWidget *>(QStringLiteral("chartBlock"))->geometry();
            const QRect barsBlock = card->findChild<QWidget *>(QStringLiteral("barsBlock"))->geometry();
            // The blocks are side by side when the bars start above the chart's lower edge. With a
            // chart from 0 to 200, bars starting at 0 are beside it and bars starting at 216 are
            // below it.
            return barsBlock.top() < chartBlock.bottom();
        };
        QTRY_COMPARE(beside(), std::optional(true));
        window.root.resize(480, 800);
        QTRY_COMPARE(beside(), std::optional(false));
        window.root.resize(1280, 720);
        render(window.root, QStringLiteral("accounting_report_sections"));
        // The whole page at once, to look at every section.
        for (const bool dark : {false, true}) {
            test::useTheme(dark);
            for (const QSize size : {QSize(1280, 3600), QSize(480, 7600)}) {
                window.root.resize(size);
                test::renderScreen(window.root, size,
                                   QStringLiteral("accounting_report_sections_page_%1_%2")
                                       .arg(size.width())
                                       .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
            }
        }
        test::useTheme(false);
        window.root.resize(1280, 720);

        // A profile filter: no settlement figures, the note instead, no payment corrections.
        reports->setProfileFilter(QStringLiteral("1-Day"));
        // Looked for without waiting, so the filter must have rebuilt the page before
        // setProfileFilter returned.
        QVERIFY(reports->findChild<QWidget *>(QStringLiteral("settlementsNote")));
        QVERIFY(!reports->findChild<QWidget *>(QStringLiteral("financialCorrectionsSection")));
        QVERIFY(!reports->findChild<VisualAnalyticsBalanceBar *>(QStringLiteral("balanceBar")));
        QCOMPARE(metric(cardOf(reports, QStringLiteral("currencySummary"), QStringLiteral("OMR")),
                        QStringLiteral("متبقي التسويات")),
                 QString());
    }

    // A chosen range reads from its first day to its last in the Arabic page
    // as one left-to-right run: the first day first, the arrow pointing on to
    // the last, on its chip and on the report's period badge.
    void aCustomRangeReadsForwards()
    {
        Books b;
        b.shop(2, 1);
        auto *reports = new AccountingReportsScreen(b.container);
        Window window(reports, QSize(1366, 768));
        // The dates are given in the wrong order, December before November. The expected text
        // starts with 2026-11-18, so the screen has to sort them.
        reports->setCustomRange(QDate(2026, 12, 17), QDate(2026, 11, 18));
        const QStringList days{QStringLiteral("2026-11-18"), QStringLiteral("→"), QStringLiteral("2026-12-17")};
        const QStringList &drawn = days;
        QPushButton *chip = nullptr;
        // The chip is looked up on each poll and must already carry the first day; a chip from
        // before the range was chosen would not contain it.
        QTRY_VERIFY((chip = reports->findChild<QPushButton *>(QStringLiteral("periodChipCustom"))) &&
                    chip->text().contains(days.first()));
        QCOMPARE(test::wordsLeftToRight(chip->text(), days, Qt::RightToLeft, chip->font()), drawn);
        // The sales were made at the moment of the run, which may fall inside or outside the
        // chosen range. Either a currency card or the empty state shows that the report for the
        // range is ready.
        QTRY_VERIFY(cardOf(reports, QStringLiteral("currencySummary"), QStringLiteral("OMR")) ||
                    reports->findChild<EmptyStateWidget *>());
        const auto *badge = reports->findChild<StatusBadge *>(QStringLiteral("periodBadge"));
        QVERIFY(badge);
        QCOMPARE(test::wordsLeftToRight(badge->label(), days, Qt::RightToLeft, badge->font()), drawn);
    }

    // A refused action is the action's to tell: the report stays as it was,
    // where the reader had scrolled, and no exception text reaches the page.
    void refusedActionLeavesTheReport()
    {
        Books b;
        const SalesPoint point = b.shop(3, 1);
        // Settling the shop's only sale is what makes the reversal below a refused one.
        run(b.books->closeSettlement(point.id, QString()));
        auto *reports = new AccountingReportsScreen(b.container);
        Window window(reports, QSize(480, 700));
        QTRY_VERIFY(cardOf(reports, QStringLiteral("currencySummary"), QStringLiteral("OMR")));
        QScrollBar *bar = reports->scrollArea()->verticalScrollBar();
        // A scroll bar cuts a value down to its maximum, so the page must be long enough before
        // 400 can be set and later expected again.
        QTRY_VERIFY(bar->maximum() > 400);
        bar->setValue(400);

        const VoucherSale sale = b.books->voucherSales().constFirst();
        // The call goes through the page's own workflow because the row of a settled sale has no
        // button to click. The refusal comes back as an outcome with a text to show and not as an
        // exception.
        const WorkflowOutcome refused = run(reports->workflow()->reverseVoucherSale(sale, QStringLiteral("خطأ")));
        QVERIFY(!refused.isDone());
        QVERIFY2(refused.text.startsWith(QStringLiteral("هذه العملية موجودة داخل تسوية فعالة.")),
                 qPrintable(refused.text));
        // A refresh right after the refusal would bring out an error state if the workflow had
        // kept one; the figures and the scroll position have to survive it.
        reports->refreshNow();
        QVERIFY(!reports->findChild<QWidget *>(QStringLiteral("reportError")));
        QVERIFY(cardOf(reports, QStringLiteral("currencySummary"), QStringLiteral("OMR")));
        QTRY_COMPARE(bar->value(), 400);
        // "Bad state" marks the wording of an exception, so all labels of the page are searched
        // for it.
        for (const QLabel *label : reports->findChildren<QLabel *>())
            QVERIFY2(!label->text().contains(QLatin1String("Bad state")), qPrintable(label->text()));
    }

    // An empty report's PDF button looks disabled in both themes and says
    // why; one invoice of the period is enough for the report.
    void reportsOfVipInvoicesAloneAreNotEmpty_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void reportsOfVipInvoicesAloneAreNotEmpty()
    {
        QFETCH(bool, dark);
        test::useTheme(dark);
        // A failed check returns from the test at once, so the light theme is restored by a guard,
        // which runs on that way out too.
        const auto light = qScopeGuard([] { test::useTheme(false); });
        Books b;
        auto invoices = std::make_shared<AccountingVipInvoices>();
        // The override comes before the screen is built, so the page reads this feed from the
        // start. The test keeps the shared pointer to change the invoices while the page is open.
        b.container.overrideWithValue(accountingVipInvoicesProvider, invoices);
        auto *reports = new AccountingReportsScreen(b.container);
        Window window(reports);
        QTRY_VERIFY(reports->findChild<EmptyStateWidget *>());
        QVERIFY(!reports->pdfAction()->isEnabled());
        QCOMPARE(reports->pdfAction()->toolTip(), QStringLiteral("لا توجد بيانات في التقرير لتصديرها إلى PDF"));
        // How far the button's drawing stands from its background.
        const auto ink = [&] {
            // Grabs the button as it is drawn in the window, background included, since a disabled
            // look can lie in the painting alone and not in any property.
            QWidget *button = reports->pdfAction();
            const QImage image =
                window.root.grab(QRect(button->mapTo(&window.root, QPoint()), button->size())).toImage();
            // The corner pixel is taken as the background. Each pixel then adds its distance from
            // it over the three channels, so a black one on white adds 3 and a pale grey one much
            // less.
            const QColor ground = image.pixelColor(0, 0);
            double sum = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    sum += std::abs(c.redF() - ground.redF()) + std::abs(c.greenF() - ground.greenF()) +
                           std::abs(c.blueF() - ground.blueF());
                }
            return sum;
        };
        const double disabled = ink();
        // The page follows the feed.
        invoices->setInvoices({{Money(7000, QStringLiteral("YER"), 0), std::nullopt, Timestamp::nowUtc()}});
        // Nothing asks the page to refresh here; the card appears only if the page listens to the
        // invoice feed.
        QTRY_VERIFY(cardOf(reports, QStringLiteral("currencySummary"), QStringLiteral("YER")));
        QVERIFY(reports->pdfAction()->isEnabled());
        QCOMPARE(reports->pdfAction()->toolTip(), QStringLiteral("معاينة وطباعة التقرير"));
        const double enabled = ink();
        // The disabled drawing must have less than 0.6 of the enabled one's contrast: against 500
        // for the enabled button it has to stay under 300. A ratio works in both themes, where
        // fixed colours would not.
        QVERIFY2(disabled < enabled * 0.6, qPrintable(QStringLiteral("%1 against %2").arg(disabled).arg(enabled)));
        // An invoice fills the summary, but there are no sales to draw, so the section with the
        // charts stays out.
        QVERIFY(!reports->findChild<QWidget *>(QStringLiteral("visualAnalyticsSection")));
    }
};

// QTEST_MAIN supplies the main function and the application object that widgets need. The moc file
// is included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestAccountingReportScreens)
#include "tst_accounting_report_screens.moc"
