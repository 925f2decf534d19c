// The router's own objects through the real application window and the
// relay, on the simulated v7 and v6 routers: cards disabled, assigned a
// profile and deleted with their sessions and assignments from the cards
// tab; a profile created and edited on the profiles page; a session closed
// from the sessions tab; the service settings changed and read back.
#include "core/presentation/record_list_model.h"
#include "features/resources/resource_screen_state.h"
#include "features/resources/ui/resource_editor_sheet.h"
#include "features/resources/ui/resource_record_list.h"
#include "features/resources/ui/resource_screen.h"
#include "features/router_settings/ui/user_manager_settings_screen.h"
#include "features/sessions/sessions_tab_state.h"
#include "features/sessions/ui/sessions_screen.h"
#include "features/settings/ui/more_screen.h"
#include "features/users/ui/users_card_actions.h"
#include "features/users/ui/users_screen.h"
#include "features/users/users_tab_state.h"
#include "main/ui/corvane_app.h"
#include "testbed/routeros/simulated_api_router.h"
#include "testbed/routeros/simulated_rest_router.h"
#include "widgets/ui/confirm_dialog.h"
#include "widgets/ui/form_field.h"
#include "widgets/ui/modal_sheet.h"
#include "widgets/ui/page_navigator.h"

#include "support/app_road.h"
#include "support/screen_render.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QtTest>

using namespace corvane;
using Row = corvane::testbed::RouterMenuStore::Row;

namespace {

// Runs a signed-in application against a v7 router and then a v6 one, changing things through the
// screens and checking the result in the simulated router's own store. Road holds the connected
// window, and its step methods receive the store of the router in use. A step finds its own tab,
// but the steps share one router, so the deletions in cards() are already made when sessions()
// reads the list. The waits matter because the screens answer asynchronously: a step goes on once
// the store or the screen's state shows the change, not after a fixed pause.
constexpr int slow = test::roadTimeout;

// Polls for the sheet on top of the window until it carries the wanted object name, and gives null
// when the time runs out. The pointer is read anew at each poll, so another sheet still on its way
// out is passed over.
ModalSheet *sheetNamed(QWidget &over, const QString &name)
{
    ModalSheet *sheet = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            sheet = ModalSheet::openOver(&over);
            return sheet && sheet->objectName() == name;
        },
        slow);
    return sheet && sheet->objectName() == name ? sheet : nullptr;
}

// v7 keeps a user's name under "name" and v6 under "username"; matching either key lets the same
// lookup serve both user menus and the profile menus. The row is a copy, so a caller that waits
// for a change has to ask again.
std::optional<Row> named(testbed::RouterMenuStore &store, const QString &path, const QString &name)
{
    for (const Row &row : store.rows(path)) {
        if (row.value("name") == name || row.value("username") == name)
            return row;
    }
    return std::nullopt;
}

struct Road : test::AppRoad
{
    // Works by toggling, so it expects an empty selection: a card that is already selected would
    // be taken out again. Callers wait for the selection to clear before they pick the next cards.
    void select(UsersScreen *tab, const QStringList &names)
    {
        for (const RouterRow &row : tab->state().users()) {
            if (names.contains(UsersTabState::nameOf(row)))
                tab->state().toggle(row);
        }
    }

    // Disable two cards, give three a profile, delete two with their sessions and assignments.
    void cards(testbed::RouterMenuStore &store)
    {
        UsersScreen *tab = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((tab = openTab<UsersScreen>()), slow);
        QTRY_VERIFY_WITH_TIMEOUT(!tab->state().loading() && !tab->state().users().isEmpty(), slow);
        const QList<Row> users = store.rows(store.userMenu());
        const QString key = store.isV6() ? "username" : "name";
        // Index 12 needs at least 13 seeded users. The first two names are disabled and later
        // deleted; the third (index 7) takes part in the assignment alone and remains.
        const QStringList picked{users.at(0).value(key), users.at(12).value(key), users.at(7).value(key)};
        select(tab, picked.mid(0, 2));
        tab->actions().panelButton("إيقاف")->click();
        QTRY_VERIFY_WITH_TIMEOUT(named(store, store.userMenu(), picked[1])->value("disabled") == "true", slow);
        QCOMPARE(named(store, store.userMenu(), picked[0])->value("disabled"), "true");
        QTRY_VERIFY_WITH_TIMEOUT(!tab->state().busy() && tab->state().selection().isEmpty(), slow);

        QTRY_VERIFY_WITH_TIMEOUT(!tab->state().profiles().isEmpty(), slow);
        // Assignments the picked users had already (the seeded router gives some users that profile).
        const auto monthAssignments = [&] {
            return std::count_if(
                store.rows("/user-manager/user-profile").begin(), store.rows("/user-manager/user-profile").end(),
                [&](const Row &a) { return picked.contains(a.value("user")) && a.value("profile") == "1-Month"; });
        };
        // The count serves v7; on v6 the profile is read from the user row itself.
        const auto monthBefore = store.isV6() ? 0 : monthAssignments();
        // v6: a seeded user may hold that profile already; none of the picked does now.
        if (store.isV6()) {
            for (const QString &name : picked)
                QVERIFY(store.setRowFields(store.userMenu(), name, {{"actual-profile", "1-Hour"}}));
        }
        select(tab, picked);
        tab->actions().panelButton("إسناد / تمديد")->click();
        ModalSheet *assign = sheetNamed(window(), "assignSheet");
        QVERIFY(assign);
        {
            // Names are shown isolated; the choice carries the router's own name.
            auto *choice = assign->findChild<QComboBox *>("profileChoice");
            choice->setCurrentIndex(choice->findData(QStringLiteral("1-Month")));
        }
        assign->finish(ModalSheet::accepted);
        // The list is read again once every card has it, which clears the selection.
        QTRY_VERIFY_WITH_TIMEOUT(!tab->state().busy() && tab->state().selection().isEmpty(), slow);
        if (store.isV6()) {
            for (const QString &name : picked)
                QCOMPARE(named(store, store.userMenu(), name)->value("actual-profile"), "1-Month");
        } else {
            // One new row per picked card, even for a user who held the profile before: with one
            // such user the count goes from 1 to 4.
            QCOMPARE(monthAssignments(), monthBefore + 3);
        }

        test::renderScreen(window(), QSize(1280, 720), store.isV6() ? "road_cards_v6" : "road_cards_v7");
        select(tab, picked.mid(0, 2));
        tab->actions().panelButton("حذف وتنظيف")->click();
        ModalSheet *confirm = sheetNamed(window(), "deleteSheet");
        QVERIFY(confirm);
        confirm->finish(ModalSheet::accepted);
        // The user rows may go before the rest of the clean-up has run, so the busy flag is waited
        // for as well before sessions and assignments are looked at.
        QTRY_VERIFY_WITH_TIMEOUT(
            !named(store, store.userMenu(), picked[0]) && !named(store, store.userMenu(), picked[1]), slow);
        QTRY_VERIFY_WITH_TIMEOUT(!tab->state().busy(), slow);
        if (!store.isV6()) {
            // A deleted user's sessions may stay as rows as long as they are closed, whereas the
            // assignments must be gone.
            for (const Row &s : store.rows(store.sessionMenu())) {
                if (picked.mid(0, 2).contains(s.value("user")))
                    QCOMPARE(s.value("active"), "false");
            }
            for (const Row &a : store.rows("/user-manager/user-profile"))
                QVERIFY(!picked.mid(0, 2).contains(a.value("user")));
        }
    }

    // A profile created and then edited on the profiles page of the More tab.
    void profiles(testbed::RouterMenuStore &store)
    {
        const QString menu = store.isV6() ? "/tool/user-manager/profile" : "/user-manager/profile";
        MoreScreen *more = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((more = openTab<MoreScreen>()), slow);
        QVERIFY(more->openTile("الباقات"));
        ResourceScreen *page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = window().findChild<ResourceScreen *>()) && page->isVisible(), slow);
        QTRY_VERIFY_WITH_TIMEOUT(!page->state().loading() && !page->state().records().isEmpty(), slow);
        page->addButton()->click();
        // The cast passes null through, so the one check below covers both a sheet that did not
        // open and one of another type.
        auto *sheet = qobject_cast<ResourceEditorSheet *>(sheetNamed(window(), "resourceEditor"));
        QVERIFY(sheet);
        sheet->textField("name")->setText("Road-Pass");
        sheet->textField("price")->setText("4200");
        sheet->saveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(named(store, menu, "Road-Pass"), slow);
        QCOMPARE(named(store, menu, "Road-Pass")->value("price"), "4200");
        int row = -1;
        // The lambda is called in place, so the macro scans the model again at each try; the new
        // profile may appear there some time after the router has it.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int i = 0; i < page->model().rowCount(); ++i) {
                    if (page->model().index(i).data(RecordListModel::TitleRole) == "Road-Pass")
                        row = i;
                }
                return row >= 0;
            }(),
            slow);
        page->openEditor(row);
        sheet = qobject_cast<ResourceEditorSheet *>(sheetNamed(window(), "resourceEditor"));
        QVERIFY(sheet);
        sheet->textField("price")->setText("4800");
        sheet->saveButton()->click();
        // The row existed before the edit, so the wait is on the new price and not on the name.
        QTRY_COMPARE_WITH_TIMEOUT(named(store, menu, "Road-Pass")->value("price"), "4800", slow);
        test::renderScreen(window(), QSize(1280, 720), store.isV6() ? "road_profiles_v6" : "road_profiles_v7");
        QVERIFY(PageNavigator::of(page)->pop());
    }

    // A session closed from the sessions tab.
    void sessions(testbed::RouterMenuStore &store)
    {
        SessionsScreen *tab = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((tab = openTab<SessionsScreen>()), slow);
        QTRY_VERIFY_WITH_TIMEOUT(
            tab->state().loadedFilter() && !tab->state().loading() && !tab->state().rows().isEmpty(), slow);
        // A copy taken before the click, since its id is needed to find the session in the store
        // after the list has changed.
        const QVariantMap first = tab->state().rows().first();
        tab->state().toggle(first);
        // Answers the confirmation with yes in place of a person. It is removed as soon as click()
        // returns, so the question has to come up while the click is being handled, and later
        // dialogs are not answered by it.
        ConfirmDialog::setAnswerer([](const QString &, const QString &) { return true; });
        tab->closeButton()->click();
        ConfirmDialog::setAnswerer({});
        QTRY_COMPARE_WITH_TIMEOUT(store.find(store.sessionMenu(), first.value(".id").toString())->value("active"),
                                  "false", slow);
        test::renderScreen(window(), QSize(1280, 720), "road_sessions_v7");
    }

    // The service settings changed and read back.
    void serviceSettings(testbed::RouterMenuStore &store)
    {
        MoreScreen *more = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((more = openTab<MoreScreen>()), slow);
        QVERIFY(more->openTile("إعدادات Corvane"));
        UserManagerSettingsScreen *page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = window().findChild<UserManagerSettingsScreen *>()) && !page->loading(), slow);
        QCOMPARE(page->accountingPort()->text(), "1813");
        page->accountingPort()->setText("1823");
        page->saveButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(store.rows("/user-manager").first().value("accounting-port"), "1823", slow);
        QTRY_VERIFY_WITH_TIMEOUT(!page->loading() && !page->saving(), slow);
        QCOMPARE(page->accountingPort()->text(), "1823");
        test::renderScreen(window(), QSize(1280, 720), "road_service_settings_v7");
        QVERIFY(PageNavigator::of(page)->pop());
    }
};

} // namespace

class ResourcesRoadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        initialiseApplication();
        test::useTheme(false);
    }

    // One slot serves both generations because the application reads the testbed's addresses once
    // per program. v7 runs four steps; v6 runs the cards and the profiles.
    void routerObjectsOnBothGenerations()
    {
        Road road;
        QVERIFY(road.signUp(QStringLiteral("resources@corvane.test"), QStringLiteral("resources-secret-1")));
        QVERIFY(road.addAndConnect(RouterOsGeneration::v7, QStringLiteral("برج v7")));
        testbed::RouterMenuStore &v7 = road.bed().restRouter()->store();
        road.cards(v7);
        // A failed check inside a step returns from that step alone; this stops the road before
        // the next one builds on a half-done state.
        if (QTest::currentTestFailed())
            return;
        road.sessions(v7);
        if (QTest::currentTestFailed())
            return;
        road.serviceSettings(v7);
        if (QTest::currentTestFailed())
            return;
        road.profiles(v7);
        if (QTest::currentTestFailed())
            return;

        QVERIFY(road.disconnect());
        QVERIFY(road.addAndConnect(RouterOsGeneration::v6, QStringLiteral("برج v6")));
        testbed::RouterMenuStore &v6 = road.bed().apiRouter()->store();
        road.cards(v6);
        if (QTest::currentTestFailed())
            return;
        road.profiles(v6);
    }
};

// The class with Q_OBJECT is declared in this .cpp, so its moc output has to be included after it.
QTEST_MAIN(ResourcesRoadTest)
#include "tst_resources_road.moc"
