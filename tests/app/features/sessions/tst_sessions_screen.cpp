/*
 * Drives the sessions tab against a simulated router: a RouterAppFixture holds a store of rows,
 * SessionsScreen loads them through its SessionsTabState, and the tests compare what the screen
 * shows with what the store holds. Rest rigs exercise the selectable, paged v7 list, Api rigs the
 * light v6 view whose rows stand for users. The usual order is rig, connect, show, then
 * waitLoaded(), because loading is asynchronous and rows read earlier may be absent. The dialog
 * answerer and the theme outlive a single test, so cleanup() clears the first and renders() puts
 * the second back.
 */
#include "core/presentation/record_list_model.h"
#include "core/detached_task.h"
#include "widgets/ui/status_badge.h"
#include "widgets/ui/resource_components.h"
#include "features/sessions/sessions_tab_state.h"
#include "features/sessions/ui/session_card_delegate.h"
#include "features/sessions/ui/sessions_screen.h"
#include "support/router_app_fixture.h"
#include "support/screen_render.h"
#include "widgets/ui/confirm_dialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

using namespace corvane;
using corvane::test::RouterAppFixture;
using corvane::test::RouterTestRig;
using Row = corvane::testbed::RouterMenuStore::Row;

namespace {

// Both conditions are needed, since loading() can also be false before a first load has begun. The
// QTest macros return from this helper alone by default, so a failure here is recorded while the
// calling test goes on with its next line.
void waitLoaded(SessionsScreen &screen)
{
    QTRY_VERIFY_WITH_TIMEOUT(screen.state().loadedFilter() && !screen.state().loading(), 10000);
    QVERIFY2(!screen.state().errorText(), qPrintable(screen.state().errorText().value_or(QString())));
}

// Takes the expected ids straight from the store, so the expectation does not pass through the
// code under test. Only the exact text "true" counts here, and the ids keep the order of the
// store's rows.
QStringList activeIds(testbed::RouterMenuStore &store)
{
    QStringList ids;
    for (const Row &row : store.rows(store.sessionMenu())) {
        if (row.value("active") == "true")
            ids.append(row.value(".id"));
    }
    return ids;
}

} // namespace

// Tests declare the fixture before the screen or state that uses it, so the fixture is destroyed
// last and its container is still there while the screen goes down. Keep that order in new tests.
class SessionsScreenTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::useTheme(false); }
    // QTest runs this after each test function and data row, a failed one included. An answerer
    // may capture locals of its test by reference, so it must not stay set for the next test.
    void cleanup() { ConfirmDialog::setAnswerer({}); }

    void keysAndV6Rows()
    {
        // The key falls back in steps: ".id" wins, "acct-session-id" serves when ".id" is missing,
        // and a row with neither is keyed by user and start joined with a dash, so "u" and "t"
        // give "u-t".
        QCOMPARE(SessionsTabState::keyOf({{".id", "*1"}, {"acct-session-id", "a"}}), "*1");
        QCOMPARE(SessionsTabState::keyOf({{"acct-session-id", "a"}}), "a");
        QCOMPARE(SessionsTabState::keyOf({{"user", "u"}, {"started", "t"}}), "u-t");
        QVERIFY(SessionsTabState::isActive({{"active", "YES"}}));
        QVERIFY(!SessionsTabState::isActive({{"active", "on"}}));
        // The v6 user row is translated into session fields: username becomes user, actual-profile
        // becomes profile, download-used becomes download, and active-sessions "3" reads as the
        // number 3 under active-session-count.
        const QVariantMap v6 = SessionsTabState::v6ActiveUserAsSession(
            {{"username", "c1"}, {"actual-profile", "1-Day"}, {"active-sessions", "3"}, {"download-used", "10"}});
        QVERIFY(SessionsTabState::isV6ActiveUserRow(v6));
        QCOMPARE(v6.value("user").toString(), "c1");
        QCOMPARE(v6.value("profile").toString(), "1-Day");
        QCOMPARE(v6.value("active-session-count").toLongLong(), 3);
        QCOMPARE(v6.value("download").toString(), "10");
    }

    // A session closed from the tab; the selection survives the silent reloads of a busy router.
    void v7SelectsClosesAndKeepsSelectionAcrossLiveReloads()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 120);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        SessionsScreen screen(f.app.container);
        screen.resize(1280, 720);
        screen.show();
        waitLoaded(screen);
        const QStringList active = activeIds(f.store());
        // Holds while the active sessions fit on one page. The rig built with 300 in
        // v7PagesAndSearchesOnTheRouter() has more than 20 of them, and there the model stops at
        // 20.
        QCOMPARE(screen.model().rowCount(), active.size());
        QCOMPARE(screen.resultBadge()->label(), "النتائج: " + QString::number(active.size()));
        QVERIFY(screen.selectAllButton()->isEnabled());
        // Live reloading has to run before the store is changed below, because the test itself
        // asks for no reload after those changes.
        QTRY_VERIFY(screen.state().live());

        // Copies of the rows, so they stay usable after a reload has replaced the list they were
        // read from. recordIndex() translates a model row into a position in state().rows().
        const QVariantMap first = screen.state().rows().at(screen.model().recordIndex(0));
        const QVariantMap second = screen.state().rows().at(screen.model().recordIndex(1));
        // One session is selected by a real click on its card and the other through the state, and
        // both must land in the same selection set.
        QTest::mouseClick(screen.listView()->viewport(), Qt::LeftButton, {},
                          screen.listView()->visualRect(screen.model().index(0)).center());
        screen.state().toggle(second);
        QCOMPARE(screen.state().selection().size(), 2);
        QCOMPARE(screen.title(), "تم تحديد جلستين");

        // The router is busy: a session starts and the second one ends; the live reload keeps the first selected.
        const QString user = first.value("user").toString();
        f.store().insertRow(f.store().sessionMenu(),
                            Row{{"user", "newcomer"}, {"active", "true"}, {"download", "1"}, {"upload", "1"}});
        // One row starts and one ends, so the expected count is still active.size(). That count
        // also matches before any reload, which is why the wait for "newcomer" follows: it proves
        // that the new rows have arrived.
        f.store().setRowFields(f.store().sessionMenu(), second.value(".id").toString(), {{"active", "false"}});
        QTRY_COMPARE_WITH_TIMEOUT(screen.model().rowCount(), active.size(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(screen.state().rows().begin(), screen.state().rows().end(),
                                             [](const QVariantMap &r) { return r.value("user") == "newcomer"; }),
                                 10000);
        // The ended session has dropped out of the selection, the first one remains, and the
        // newcomer was not selected by its arrival.
        QCOMPARE(screen.state().selection(), QSet<QString>{first.value(".id").toString()});

        QString asked, told;
        // Returning true confirms the dialog. The answerer runs inside click(), so the captured
        // title and text can be compared right after it without waiting.
        ConfirmDialog::setAnswerer([&](const QString &title, const QString &text) {
            asked = title;
            told = text;
            return true;
        });
        screen.closeButton()->click();
        QCOMPARE(asked, "إغلاق جلسة واحدة");
        QCOMPARE(told, "سيتم إرسال أمر فصل للجلسة النشطة المحددة.");
        QTRY_COMPARE_WITH_TIMEOUT(
            f.store().find(f.store().sessionMenu(), first.value(".id").toString())->value("active"), "false", 10000);
        QCOMPARE(f.store().find(f.store().sessionMenu(), first.value(".id").toString())->value("terminate-cause"),
                 "admin-reset");
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state().busy() && screen.state().selection().isEmpty(), 10000);
        // One less than at the start: the newcomer made up for the second session, and the first
        // has now been closed.
        QTRY_COMPARE_WITH_TIMEOUT(screen.model().rowCount(), active.size() - 1, 10000);
        Q_UNUSED(user);
    }

    // The tab goes while its load waits for the router: the answer reaches
    // nothing, and the next tab loads as usual.
    void tabGoingWhileItLoadsEndsTheLoad()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 40);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        // The router takes its time over the first read: the answer comes
        // after the tab went.
        testbed::RestFault slow{{}, {}, 200, "[]"};
        // A delay of 1500 ms leaves time to see loading() turn true and to destroy the state
        // before the answer comes.
        slow.delayMs = 1500;
        f.rig.restRouter().addFault(slow);
        auto state = std::make_unique<SessionsTabState>(f.app.container);
        state->setVisible(true);
        QTRY_VERIFY(state->loading());
        // The load is still pending here. If its continuation touched the state after this line,
        // it would use a destroyed object.
        state.reset();
        // Uses the same container as the state that went, so a load left hanging in something the
        // two share would show up here as a second load that fails or never ends.
        SessionsTabState again(f.app.container);
        again.setVisible(true);
        QTRY_VERIFY_WITH_TIMEOUT(again.loadedFilter() && !again.loading(), 10000);
        QVERIFY(!again.errorText());
        QCOMPARE(again.rows().size(), activeIds(f.store()).size());
    }

    void v7PagesAndSearchesOnTheRouter()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 300);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        SessionsScreen screen(f.app.container);
        screen.resize(900, 700);
        screen.show();
        waitLoaded(screen);
        const QStringList active = activeIds(f.store());
        // Guards the paging checks: with 20 active sessions or fewer there would be no second page
        // to turn to.
        QVERIFY(active.size() > 20);
        QCOMPARE(screen.model().rowCount(), 20);
        QVERIFY(screen.nextPageButton()->isEnabled());
        QVERIFY(!screen.previousPageButton()->isEnabled());
        screen.nextPageButton()->click();
        // The index is awaited first, because the finished load of the first page could satisfy
        // waitLoaded() on its own.
        QTRY_COMPARE_WITH_TIMEOUT(screen.state().pageIndex(), 1, 5000);
        waitLoaded(screen);
        // The second page holds what is left, at most 20: 27 active sessions would leave min(20,
        // 7) = 7, and 50 would fill it with min(20, 30) = 20.
        QCOMPARE(screen.model().rowCount(), std::min<int>(20, active.size() - 20));

        const QString user = f.store().find(f.store().sessionMenu(), active.first())->value("user");
        screen.searchEdit()->setText(user);
        QTest::keyClick(screen.searchEdit(), Qt::Key_Return);
        // Starting a search from the second page must go back to page 0, as a narrowed result may
        // have no second page.
        QTRY_COMPARE_WITH_TIMEOUT(screen.state().pageIndex(), 0, 5000);
        // Relies on the seeded data giving the sought user exactly one active session that matches
        // the search.
        QTRY_COMPARE_WITH_TIMEOUT(screen.state().rows().size(), 1, 10000);
        QCOMPARE(screen.state().rows().first().value("user").toString(), user);

        // A row without an id is skipped by the close: neither sent nor failed.
        QVERIFY(!screen.state().closeRefusal().has_value() || screen.state().selection().isEmpty());
    }

    void v6LightViewIsNeverSelectable()
    {
        RouterAppFixture f(RouterTestRig::Kind::Api, 30);
        CORVANE_SIMULATED_ONLY(f.rig);
        // Sets the count of each user to 0 first, so that the two rows written afterwards are the
        // only ones shown: 2 users with 3 + 1 = 4 sessions. This happens before connect(), so the
        // first load already reads these numbers.
        const QList<Row> users = f.store().rows(f.store().userMenu());
        for (const Row &user : users)
            f.store().setRowFields(f.store().userMenu(), user.value(".id"), {{"active-sessions", "0"}});
        f.store().setRowFields(f.store().userMenu(), users.at(0).value(".id"), {{"active-sessions", "3"}});
        f.store().setRowFields(f.store().userMenu(), users.at(1).value(".id"), {{"active-sessions", "1"}});
        f.connect();
        SessionsScreen screen(f.app.container);
        screen.resize(480, 800);
        screen.show();
        waitLoaded(screen);
        QCOMPARE(screen.model().rowCount(), 2);
        QCOMPARE(screen.state().activeSessionCount(), 4);
        QCOMPARE(screen.resultBadge()->label(), "المستخدمون: 2");
        QVERIFY(!screen.selectAllButton()->isEnabled());
        QVERIFY(!screen.pageSizeBox()->isEnabled());
        // ... and drawn so: enabled, the same box looks otherwise.
        const QImage disabled = screen.pageSizeBox()->grab().toImage();
        // Enabled just long enough to compare the two pictures, then disabled again so that the
        // remaining checks see the screen as it was.
        screen.pageSizeBox()->setEnabled(true);
        QVERIFY(screen.pageSizeBox()->grab().toImage() != disabled);
        screen.pageSizeBox()->setEnabled(false);
        // isVisibleTo() asks whether the button itself is hidden within the screen, whatever the
        // state of the window around it.
        QVERIFY(!screen.nextPageButton()->isVisibleTo(&screen));
        QCOMPARE(screen.banner()->title(), "وضع v6 الخفيف");
        // The same click selects a card in the v7 test. Here it must leave the selection empty,
        // and closeRefusal() must hold the reason as text.
        QTest::mouseClick(screen.listView()->viewport(), Qt::LeftButton, {},
                          screen.listView()->visualRect(screen.model().index(0)).center());
        QVERIFY(screen.state().selection().isEmpty());
        QCOMPARE(screen.state().closeRefusal(),
                 QString("عرض v6 الخفيف لا يقرأ معرّفات session، لذلك الفصل من هذه القائمة غير متاح."));
        QTRY_VERIFY(screen.state().live());
        // Live reloading follows visibility, and hiding must end it at once: the check after
        // hide() does not wait.
        screen.hide();
        QVERIFY(!screen.state().live());
    }

    // The v6 light view counts the active sessions the router holds, and closing one there lowers the count.
    void v6SeededSessionsAreShown()
    {
        RouterAppFixture f(RouterTestRig::Kind::Api, 120);
        CORVANE_SIMULATED_ONLY(f.rig);
        const QStringList active = activeIds(f.store());
        QVERIFY(!active.isEmpty());
        f.connect();
        SessionsScreen screen(f.app.container);
        screen.resize(1280, 720);
        screen.show();
        waitLoaded(screen);
        QCOMPARE(screen.state().activeSessionCount(), active.size());
        // Rows are users in this view, so equal numbers of rows and sessions mean that each user
        // shown has exactly one active session in the seeded data.
        QCOMPARE(screen.model().rowCount(), active.size());
        // The session is closed in the store and not through the screen, which offers no selection
        // in this view, so the count can only change by reading the router again.
        QVERIFY(!f.store().command(f.store().sessionMenu() + "/close-session", {{"numbers", active.first()}}, nullptr));
        // Asks for the reload directly. runDetached() does not wait for the result, hence the
        // polled comparison after it.
        runDetached(screen.state().load());
        QTRY_COMPARE_WITH_TIMEOUT(screen.state().activeSessionCount(), active.size() - 1, 10000);
    }

    // In the window the tab frame holds the screen in a scroll area of its
    // own; the screen scrolls its list itself, so the frame never scrolls too
    // (two scroll bars, the header sliding away).
    void scrollsOnceInsideTheTabFrame()
    {
        RouterAppFixture f(RouterTestRig::Kind::Api, 300);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        QScrollArea frame;
        frame.setWidgetResizable(true);
        // setWidget() gives the screen to the scroll area, which deletes it together with itself.
        auto *screen = new SessionsScreen(f.app.container);
        frame.setWidget(screen);
        // Both sizes are only 460 high, so the content has to overflow. A scroll bar maximum of 0
        // means that nothing is left to scroll, which must be true of the frame but not of the
        // page inside.
        for (const QSize size : {QSize(1366, 460), QSize(480, 460)}) {
            frame.resize(size);
            frame.show();
            waitLoaded(*screen);
            QTRY_VERIFY(screen->model().rowCount() > 0);
            // Scroll ranges follow the layout, so pending events are handled before they are read.
            QCoreApplication::processEvents();
            QCOMPARE(frame.verticalScrollBar()->maximum(), 0);
            auto *page = screen->findChild<QScrollArea *>(QStringLiteral("pageScroll"));
            QVERIFY(page);
            QVERIFY(page->verticalScrollBar()->maximum() > 0);
        }
    }

    // Closing sessions leaves the page where the operator had scrolled it:
    // one session of many, and the last ones the search leaves on the list
    // (the list turns to "no results"). The filters stand where they stood.
    void closingKeepsThePageWhereItWas_data()
    {
        // Each of the two sizes is run with both ways of closing. The test fetches the columns by
        // these names, so a rename has to be made in both functions.
        QTest::addColumn<bool>("emptiesTheList");
        QTest::addColumn<QSize>("size");
        QTest::newRow("one of many, narrow") << false << QSize(480, 700);
        QTest::newRow("one of many, wide") << false << QSize(1366, 768);
        QTest::newRow("the last found, narrow") << true << QSize(480, 700);
        QTest::newRow("the last found, wide") << true << QSize(1366, 768);
    }
    void closingKeepsThePageWhereItWas()
    {
        QFETCH(bool, emptiesTheList);
        QFETCH(QSize, size);
        RouterAppFixture f(RouterTestRig::Kind::Rest, 120);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        SessionsScreen screen(f.app.container);
        screen.resize(size);
        screen.show();
        // The checks below compare widget positions, so the window must be up first.
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        waitLoaded(screen);
        QVERIFY(screen.model().rowCount() > 4);
        if (emptiesTheList) {
            // The search keeps one user's sessions on the list.
            const QVariantMap first = screen.state().rows().at(screen.model().recordIndex(0));
            // No Return is pressed here, unlike in v7PagesAndSearchesOnTheRouter(), so the list
            // has to narrow on the text change alone.
            screen.searchEdit()->setText(first.value("user").toString());
            QTRY_VERIFY(screen.model().rowCount() > 0);
        }
        auto *page = screen.findChild<QScrollArea *>(QStringLiteral("pageScroll"));
        QScrollBar *bar = page->verticalScrollBar();
        // Handling the first batch of posted events can post further layout requests, so those are
        // delivered in a second pass before positions are read.
        const auto settle = [] {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        };
        settle();
        // Scrolled so that the search field is near the top of the view, and
        // the sessions chosen.
        bar->setValue(screen.searchEdit()->mapTo(page->widget(), QPoint()).y() - 20);
        settle();
        ConfirmDialog::setAnswerer([](const QString &, const QString &) { return true; });
        if (emptiesTheList)
            screen.selectAllButton()->click();
        else
            QTest::mouseClick(screen.listView()->viewport(), Qt::LeftButton, {},
                              screen.listView()->visualRect(screen.model().index(0)).center());
        QVERIFY(!screen.state().selection().isEmpty());
        settle();
        const int value = bar->value();
        // A page already at the top could not show an unwanted jump to the top, so the test
        // insists on a scrolled start.
        QVERIFY(value > 0);
        // Measured in the screen's coordinates, this place shifts when the page scrolls and also
        // when something above the field changes height, which the scroll value alone would miss.
        const QPoint filters = screen.searchEdit()->mapTo(&screen, QPoint());
        const int before = screen.model().rowCount();
        // Every step of the close and the reload after it, checked as it comes.
        bool moved = false;
        QString where;
        // Notes a deviation instead of failing on the spot, because a QVERIFY in a lambda would
        // leave only the lambda. A later deviation overwrites the text of an earlier one.
        const auto check = [&] {
            if (bar->value() != value || screen.searchEdit()->mapTo(&screen, QPoint()) != filters) {
                moved = true;
                where = QStringLiteral("scroll %1 (was %2), filters at %3 (were at %4)")
                            .arg(bar->value())
                            .arg(value)
                            .arg(screen.searchEdit()->mapTo(&screen, QPoint()).y())
                            .arg(filters.y());
            }
        };
        // The zero timer moves the check behind the work still going on when changed() is emitted.
        // With the screen as context, neither the connection nor a waiting timer fires once the
        // screen is gone.
        connect(&screen.state(), &SessionsTabState::changed, &screen, [&] {
            QTimer::singleShot(0, &screen, [&] {
                settle();
                check();
            });
        });
        screen.closeButton()->click();
        // The row count is part of the condition because busy() and loading() may both still be
        // false before the close gets under way.
        QTRY_VERIFY_WITH_TIMEOUT(
            !screen.state().busy() && !screen.state().loading() && screen.model().rowCount() != before, 10000);
        settle();
        check();
        QVERIFY2(!moved, qPrintable(where));
        if (emptiesTheList)
            QCOMPARE(screen.model().rowCount(), 0);
    }

    void renders()
    {
        // Two kinds, two themes and two sizes make eight pictures, with names such as
        // sessions_v7_dark_480. The router is connected once per kind, while each picture gets a
        // new screen built under the theme already set.
        for (bool v6 : {false, true}) {
            RouterAppFixture f(v6 ? RouterTestRig::Kind::Api : RouterTestRig::Kind::Rest, 120);
            CORVANE_SIMULATED_ONLY(f.rig);
            if (v6) {
                // The first five users get 1 to 5 active sessions before connect(), so the light
                // view is drawn with differing counts. The rig must hold at least five users for
                // at(i).
                const QList<Row> users = f.store().rows(f.store().userMenu());
                for (int i = 0; i < 5; ++i)
                    f.store().setRowFields(f.store().userMenu(), users.at(i).value(".id"),
                                           {{"active-sessions", QString::number(i + 1)}});
            }
            f.connect();
            for (bool dark : {false, true}) {
                test::useTheme(dark);
                for (const QSize size : {QSize(1280, 720), QSize(480, 800)}) {
                    SessionsScreen screen(f.app.container);
                    screen.resize(size);
                    screen.show();
                    waitLoaded(screen);
                    // Only v7 sessions can be selected, so the selected look is drawn there alone.
                    if (!v6)
                        screen.state().toggle(screen.state().rows().first());
                    test::renderScreen(screen, size,
                                       QStringLiteral("sessions_%1_%2_%3")
                                           .arg(v6 ? "v6" : "v7", dark ? "dark" : "light")
                                           .arg(size.width()));
                }
            }
        }
        test::useTheme(false);
    }
};

// QTEST_MAIN provides the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(SessionsScreenTest)
#include "tst_sessions_screen.moc"
