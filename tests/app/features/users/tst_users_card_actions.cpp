/*
 * Drives the users tab's card actions (disable, assign, delete, print, insights) through a real
 * UsersScreen connected to a test router, v7 over REST or v6 over its API. A case seeds the
 * router's store, connects, waits until the list has loaded, selects cards through the tab's
 * state, presses a panel button and answers the modal sheet, then reads the store to see what
 * really changed. The tab runs one action at a time, so cases wait for busy() to fall before the
 * next step. The two router kinds differ in column names and menus, which the helpers and cases
 * bridge.
 */
#include "core/app_controller.h"
#include "core/data/local_metadata_store.h"
#include "core/presentation/display_text.h"
#include "core/presentation/router_value_text.h"
#include "widgets/ui/app_card.h"
#include "widgets/ui/app_text.h"
#include "widgets/ui/icon_tile.h"
#include "widgets/ui/modal_sheet.h"
#include "core/providers/providers.h"
#include "features/users/ui/users_card_actions.h"
#include "features/users/ui/users_screen.h"
#include "features/users/users_bulk_actions.h"
#include "features/users/users_list_model.h"
#include "features/users/users_tab_state.h"
#include "features/vip/vip_controller.h"
#include "features/vip/vip_customer.h"
#include "features/vip/vip_providers.h"
#include "features/vouchers/ui/voucher_print_sheet.h"
#include "features/vouchers/voucher_models.h"
#include "support/layout_probe.h"
#include "support/router_app_fixture.h"
#include "support/screen_render.h"
#include "widgets/ui/toast.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>

#include <memory>

using namespace corvane;
using corvane::test::RouterAppFixture;
using corvane::test::RouterTestRig;
using Row = corvane::testbed::RouterMenuStore::Row;

namespace {

// Waits for the first read to end, then reports the tab's own error text if it failed. The checks
// return from this helper alone, so a caller goes on with an unloaded list after a failure.
void waitLoaded(UsersScreen &screen)
{
    QTRY_VERIFY_WITH_TIMEOUT(!screen.state().loading(), 15000);
    QVERIFY2(!screen.state().errorText(), qPrintable(screen.state().errorText().value_or(QString())));
}

// Polls for up to 10 seconds, because a sheet can open after a read from the router. Returns null
// on a timeout, so callers check the result before using it. The pointer is not guarded and
// dangles once the sheet is deleted.
ModalSheet *sheetNamed(QWidget &screen, const QString &name)
{
    ModalSheet *sheet = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            sheet = ModalSheet::openOver(&screen);
            return sheet && sheet->objectName() == name;
        },
        10000);
    // After a timeout the variable can still hold some other open sheet, so the name is checked
    // again.
    return sheet && sheet->objectName() == name ? sheet : nullptr;
}

// Selects the users whose names are given, through the tab's state.
void select(UsersScreen &screen, const QStringList &names)
{
    for (const RouterRow &row : screen.state().users()) {
        // This toggles and does not set, so a card that is already selected would drop out.
        // Callers count on an empty selection, or use a second call to undo the first.
        if (names.contains(UsersTabState::nameOf(row)))
            screen.state().toggle(row);
    }
}

// Looks in "name" (v7) and in "username" (v6), so that one helper serves both routers. The row is
// a copy: it does not follow later changes, and callers polling for a change must ask again.
std::optional<Row> userNamed(testbed::RouterMenuStore &store, const QString &name)
{
    for (const Row &row : store.rows(store.userMenu())) {
        if (row.value("name") == name || row.value("username") == name)
            return row;
    }
    return std::nullopt;
}

// Whether the sheet has an action button that reads `text`.
bool sheetHasButton(ModalSheet *sheet, const char *text)
{
    for (const QPushButton *button : sheet->findChildren<QPushButton *>())
        if (button->text() == QString::fromUtf8(text))
            return true;
    return false;
}

} // namespace

class UsersCardActionsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::useTheme(false); }

    void salesPointNeedsOneProfile_data()
    {
        QTest::addColumn<QStringList>("profiles");
        QTest::addColumn<bool>("refused");
        // The names differ only by spaces, so they count as one profile, and the trimmed name is
        // handed on.
        QTest::newRow("one profile") << QStringList{"1-Day", " 1-Day "} << false;
        QTest::newRow("two profiles") << QStringList{"1-Day", "1-Week"} << true;
        // A card without a profile is not ignored. It makes the choice ambiguous, just as a second
        // profile does.
        QTest::newRow("one without") << QStringList{"1-Day", ""} << true;
    }
    void salesPointNeedsOneProfile()
    {
        QFETCH(QStringList, profiles);
        const auto handOff = UsersBulkActions::salesPointProfile(profiles, "2500");
        QTEST(handOff.refusal.has_value(), "refused");
        if (!handOff.refusal)
            QCOMPARE(handOff.profile, "1-Day");
    }

    void deleteSummary()
    {
        // Counts that are zero are left out of the summary: at first it names the deletions and
        // the errors alone, and the assignments and sessions appear between them once they are
        // set.
        UsersBulkActions::DeleteOutcome outcome;
        outcome.deleted = 2;
        outcome.failures = {"x: boom"};
        QCOMPARE(outcome.summary(), "حُذف مستخدمين • أخطاء 1");
        outcome.assignments = 2;
        outcome.sessions = 1;
        // The counts are worded by number: two has its own Arabic dual form without a digit, and
        // one is spelled out as a single session.
        QCOMPARE(outcome.summary(), "حُذف مستخدمين • إسنادا باقة • فُصلت جلسة واحدة • أخطاء 1");
    }

    // Bulk disable and delete of selected cards, and a profile assigned to several cards, through the tab.
    void v7BulkActionsChangeTheRouter()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 60);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UsersScreen screen(f.app.container);
        screen.resize(1280, 800);
        screen.show();
        waitLoaded(screen);
        // Users 0 and 12 have active sessions in the seeded router.
        const QList<Row> users = f.store().rows("/user-manager/user");
        // The order matters further down: the first two cards, both with sessions, are deleted at
        // the end, and the third must survive.
        const QStringList picked{users.at(0).value("name"), users.at(12).value("name"), users.at(5).value("name")};
        select(screen, picked);
        QVERIFY(screen.actions().selectionPanel()->isVisibleTo(&screen));

        screen.actions().panelButton("إيقاف")->click();
        // Waits for both the stored change and the end of the action. The loop below then checks
        // each card once, without retrying.
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state().busy() && userNamed(f.store(), picked[0])->value("disabled") == "true",
                                 10000);
        for (const QString &name : picked)
            QCOMPARE(userNamed(f.store(), name)->value("disabled"), "true");

        // Assign a profile to the three.
        select(screen, picked);
        screen.actions().panelButton("إسناد / تمديد")->click();
        ModalSheet *assign = sheetNamed(screen, "assignSheet");
        QVERIFY(assign);
        QVERIFY(sheetHasButton(assign, "تطبيق على الجميع"));
        // The profile is chosen by its name, so the router's seed has to offer it.
        assign->findChild<QComboBox *>("profileChoice")->setCurrentText("VIP-Unlimited");
        // Counted before the sheet is accepted, since accepting starts the writes. Each of the
        // three cards then has to add one row.
        const int before = f.store().rows("/user-manager/user-profile").size();
        assign->finish(ModalSheet::accepted);
        QTRY_COMPARE_WITH_TIMEOUT(f.store().rows("/user-manager/user-profile").size(), before + 3, 10000);
        // The rows can be there before the action has ended, and a busy tab would not start the
        // deletion that follows.
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state().busy(), 10000);

        // Delete two with their sessions and assignments.
        const QStringList doomed{picked[0], picked[1]};
        select(screen, doomed);
        screen.actions().panelButton("حذف وتنظيف")->click();
        ModalSheet *confirm = sheetNamed(screen, "deleteSheet");
        QVERIFY(confirm);
        QCOMPARE(confirm->findChild<AppLabel *>("deleteIntro")->text(),
                 "سيتم حذف الحسابين المحددين. اختر التنظيف المرتبط الذي تريده:");
        // Ticked from the start, so accepting the sheet unchanged also closes the sessions.
        QVERIFY(confirm->findChild<QCheckBox *>("closeSessions")->isChecked());
        confirm->finish(ModalSheet::accepted);
        QTRY_VERIFY_WITH_TIMEOUT(!userNamed(f.store(), doomed[0]) && !userNamed(f.store(), doomed[1]), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state().busy(), 10000);
        // Session rows may stay after the deletion, but not as active ones. The assignments below
        // must be gone altogether.
        for (const Row &s : f.store().rows("/user-manager/session")) {
            if (doomed.contains(s.value("user")))
                QCOMPARE(s.value("active"), "false");
        }
        for (const Row &a : f.store().rows("/user-manager/user-profile"))
            QVERIFY(!doomed.contains(a.value("user")));
        QVERIFY(userNamed(f.store(), picked[2]));
    }

    // Leaving the tab while an action writes leaves it busy: no second action
    // starts over the first, and the panel with its bar stays until it ends,
    // though coming back read the list again (and cleared the selection).
    void oneActionAtATimeAcrossLeavingTheTab()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 20);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UsersScreen screen(f.app.container);
        screen.resize(1280, 800);
        screen.show();
        waitLoaded(screen);
        const QList<Row> users = f.store().rows("/user-manager/user");
        const QStringList picked{users.at(1).value("name"), users.at(2).value("name")};
        select(screen, picked);
        // The router takes its time over the first change.
        testbed::RestFault slow{"PATCH", {}, 200, "{}"};
        // Four seconds keep the first change open while the tab is hidden, shown again and read
        // anew. The fault answers with success by itself and does not write the change to the
        // store.
        slow.delayMs = 4000;
        f.rig.restRouter().addFault(slow);
        // Empties the log so that the check at the end sees the requests of this action and
        // nothing from connecting or loading.
        f.rig.restRouter().clearReceived();
        screen.actions().panelButton("إيقاف")->click();
        QVERIFY(screen.state().busy());
        auto *bar = screen.actions().selectionPanel()->findChild<QProgressBar *>("actionProgress");
        QVERIFY(bar && bar->isVisibleTo(&screen));
        // Kept for later: the title must stay the same even when the selection it was made from
        // has been cleared.
        const QString title = screen.actions().selectionPanel()->findChild<AppLabel *>()->text();

        screen.hide();
        screen.show();
        // The limit of 3 seconds lies below the fault's 4, so the new read is seen to finish while
        // the change is still waiting.
        QTRY_VERIFY_WITH_TIMEOUT(screen.state().selection().isEmpty(), 3000);
        QVERIFY(screen.state().busy());
        QVERIFY(screen.actions().selectionPanel()->isVisibleTo(&screen));
        QVERIFY(bar->isVisibleTo(&screen));
        QCOMPARE(screen.actions().selectionPanel()->findChild<AppLabel *>()->text(), title);
        QVERIFY(!screen.actions().panelButton("تفعيل")->isEnabled());
        // Calls the action directly, past the greyed button, to check that the action itself
        // refuses while another one runs.
        screen.actions().setDisabled(false);
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state().busy(), 10000);
        // The bar goes at once with the end of the action. The panel may take a moment longer, and
        // it goes because nothing is selected any more.
        QVERIFY(!bar->isVisibleTo(&screen));
        QTRY_VERIFY(!screen.actions().selectionPanel()->isVisibleTo(&screen));
        // The refused call would have sent "no" as the disabled value, so no PATCH body may
        // contain it.
        for (const testbed::RestRequest &request : f.rig.restRouter().received()) {
            if (request.method == "PATCH")
                QVERIFY2(!request.body.contains("\"no\""), request.body.constData());
        }
        // The first change was answered by the fault; the second reached the store.
        QCOMPARE(userNamed(f.store(), picked[1])->value("disabled"), "true");
    }

    // The tab closing while a change writes: the change reaches the router,
    // and its end touches nothing of the tab that went.
    void closingTheTabWhileAChangeWrites()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 20);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        // On the heap, so that the tab can be closed in mid-case while the fixture keeps the
        // router and the connection.
        auto screen = std::make_unique<UsersScreen>(f.app.container);
        screen->resize(1280, 800);
        screen->show();
        waitLoaded(*screen);
        const QString name = f.store().rows("/user-manager/user").at(3).value("name");
        select(*screen, {name});
        screen->actions().panelButton("إيقاف")->click();
        QVERIFY(screen->state().busy());
        // Nothing has turned the event loop since the click, so the answer to the change cannot
        // have been handled yet.
        screen.reset();
        QTRY_COMPARE_WITH_TIMEOUT(userNamed(f.store(), name)->value("disabled"), "true", 10000);
        // A tab opened again reads the list after the change's answer came back.
        UsersScreen again(f.app.container);
        again.show();
        waitLoaded(again);
        QVERIFY(!again.state().busy());
    }

    void v6ActionsUseTheRouterIds()
    {
        RouterAppFixture f(RouterTestRig::Kind::Api, 30);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UsersScreen screen(f.app.container);
        screen.resize(900, 800);
        screen.show();
        waitLoaded(screen);
        // The v6 menu keeps the card's name in "username", and the store itself knows which menu
        // holds its users.
        const QList<Row> users = f.store().rows(f.store().userMenu());
        const QStringList picked{users.at(1).value("username"), users.at(2).value("username")};
        select(screen, picked);
        screen.actions().panelButton("إيقاف")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state().busy() && userNamed(f.store(), picked[1])->value("disabled") == "true",
                                 10000);
        // The card to delete is a VIP customer's; another customer holds a card that stays.
        auto vip = f.app.container.read(vipControllerProvider);
        // The VIP list loads by itself, and the customers are added once that load is over, so
        // that the load cannot run over them.
        QTRY_VERIFY_WITH_TIMEOUT(!vip->loading(), 10000);
        // One customer for the card that will be deleted and one for the card that stays, to show
        // that the clean-up matches by card number.
        for (const auto &[id, card] : {std::pair{"vip-gone", picked[0]}, std::pair{"vip-kept", picked[1]}}) {
            VipCustomer customer;
            customer.id = id;
            customer.cardNumber = card;
            customer.customerName = "Holder " + card;
            test::run(vip->upsert(customer));
        }
        select(screen, {picked[0]});
        // One card is spoken of as one, in the title and the text, and assigned to as one.
        screen.actions().panelButton("إسناد / تمديد")->click();
        ModalSheet *assignOne = sheetNamed(screen, "assignSheet");
        QVERIFY(assignOne);
        QVERIFY(sheetHasButton(assignOne, "تطبيق على الكرت"));
        QVERIFY(!sheetHasButton(assignOne, "تطبيق على الجميع"));
        {
            // Rejecting may close the sheet or also delete it, and either is enough. The selection
            // has to survive it, since the deletion below selects nothing again.
            const QPointer<ModalSheet> gone(assignOne);
            assignOne->finish(ModalSheet::rejected);
            QTRY_VERIFY(!gone || !gone->isOpen());
        }
        screen.actions().panelButton("حذف وتنظيف")->click();
        ModalSheet *confirm = sheetNamed(screen, "deleteSheet");
        QVERIFY(confirm);
        // The title can carry invisible direction marks around its text, so it is compared without
        // them.
        QCOMPARE(withoutDirectionMarks(confirm->title()), "حذف كرت واحد نهائيًا");
        QCOMPARE(confirm->findChild<AppLabel *>("deleteIntro")->text(),
                 "سيتم حذف الحساب المحدد. اختر التنظيف المرتبط الذي تريده:");
        // The v6 sheet offers no box for closing sessions, where the v7 one shows it ticked.
        QVERIFY(!confirm->findChild<QCheckBox *>("closeSessions"));
        confirm->finish(ModalSheet::accepted);
        QTRY_VERIFY_WITH_TIMEOUT(!userNamed(f.store(), picked[0]), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state().busy(), 10000);
        // Deleting the card took its VIP customer along, and the holder of the other card is
        // untouched.
        QVERIFY(!vip->customerById("vip-gone"));
        QVERIFY(vip->customerById("vip-kept"));

        // A card the router has no id for fails visibly and changes nothing.
        UsersBulkActions actions(f.app.container);
        // The row carries a name but no id, so the action has nothing to address the card by. It
        // must throw and name the card instead of passing over it.
        QVariantMap ghost{{"username", "no-such-card"}};
        const QString failure = CORVANE_VERIFY_THROWS(test::run(actions.setDisabled({ghost}, true)), StateError);
        QCOMPARE(failure, "تعذر تحديد رقم المستخدم no-such-card");
    }

    // Printing reads the cards again: their real passwords, never empty ones.
    void printingReadsThePasswords_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("v7") << int(RouterTestRig::Kind::Rest);
        QTest::newRow("v6") << int(RouterTestRig::Kind::Api);
    }
    void printingReadsThePasswords()
    {
        QFETCH(int, kind);
        RouterAppFixture f(RouterTestRig::Kind(kind), 20);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        const QList<Row> users = f.store().rows(f.store().userMenu());
        // The listed rows carry their name under the column that the router kind uses.
        const QString key = kind == int(RouterTestRig::Kind::Api) ? "username" : "name";
        // These rows hold a name and no password, so a password in the result can only come from
        // the new read.
        QList<QVariantMap> listed;
        for (int i : {4, 7})
            listed.append(QVariantMap{{key, users.at(i).value(key)}});
        UsersBulkActions actions(f.app.container);
        const QList<QVariantMap> rows = test::run(actions.readForPrinting(listed));
        // One row for each card, in the order they were listed: position 4 first, then 7.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).value("password").toString(), users.at(4).value("password"));
        QCOMPARE(rows.at(1).value("password").toString(), users.at(7).value("password"));
        // The comparisons above would also pass with two empty texts, so the password is checked
        // to hold something.
        QVERIFY(!rows.at(0).value("password").toString().isEmpty());
    }

    // The toolbar prints the waiting cards of the chosen profile that pass the
    // search, with their real passwords, through the voucher print sheet. On
    // v7 a card whose package runs from its assignment and whose customer
    // logged off shows as waiting, and its closed session keeps it from print.
    void printsTheWaitingCardsOfAProfile_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("v7") << int(RouterTestRig::Kind::Rest);
        QTest::newRow("v6") << int(RouterTestRig::Kind::Api);
    }
    void printsTheWaitingCardsOfAProfile()
    {
        QFETCH(int, kind);
        RouterAppFixture f(RouterTestRig::Kind(kind), 20);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        // Unused cards: four of one profile and one of another. On v6 a card
        // with a profile and no use is waiting; on v7 its assignment waits.
        testbed::RouterMenuStore &store = f.store();
        const bool v6 = store.isV6();
        const QString profile = "Week-1";
        // x-1004 shares the profile but not the prefix and w-2001 has another profile, so the
        // profile filter and the search each have a card to drop.
        const QList<std::pair<QString, QString>> waiting{
            {"w-1001", profile}, {"w-1002", profile}, {"w-1003", profile}, {"x-1004", profile}, {"w-2001", "Day-1"}};
        for (const auto &[name, of] : waiting) {
            // On v6 the profile and the zero use are columns of the user row itself. On v7 the
            // user row names no package, and a separate assignment row carries the profile and its
            // state.
            if (v6) {
                store.insertRow(store.userMenu(), {{"username", name},
                                                   {"password", "pw-" + name},
                                                   {"customer", "admin"},
                                                   {"actual-profile", of},
                                                   {"uptime-used", "0s"},
                                                   {"download-used", "0"},
                                                   {"upload-used", "0"},
                                                   {"disabled", "false"}});
            } else {
                store.insertRow(
                    store.userMenu(),
                    {{"name", name}, {"password", "pw-" + name}, {"group", "default"}, {"disabled", "false"}});
                store.insertRow("/user-manager/user-profile", {{"user", name}, {"profile", of}, {"state", "waiting"}});
            }
        }
        // Turns w-1003 into a used card on v7: its assignment is running and it has one session,
        // which has ended. This is why the expected lists below differ by that card.
        if (!v6) {
            for (const auto &row : store.rows("/user-manager/user-profile"))
                if (row.value("user") == "w-1003")
                    QVERIFY(store.setRowFields("/user-manager/user-profile", row.value(".id"),
                                               {{"state", "running"}, {"start-time", "2026-01-05 09:00:00"}}));
            store.insertRow(store.sessionMenu(), {{"user", "w-1003"},
                                                  {"active", "false"},
                                                  {"started", "2026-01-05 10:00:00"},
                                                  {"ended", "2026-01-05 10:04:22"}});
        }
        UsersScreen screen(f.app.container);
        screen.resize(1280, 800);
        screen.show();
        waitLoaded(screen);
        UsersTabState &state = screen.state();
        // The button needs both filters, the waiting status and a profile. With neither, or with
        // the status alone, it stays disabled.
        QVERIFY(!screen.printWaitingButton()->isEnabled());
        state.setStatusFilter(CardFilter::waiting);
        QVERIFY(!screen.printWaitingButton()->isEnabled());
        state.setProfileFilter(profile);
        QVERIFY(screen.printWaitingButton()->isEnabled());
        // filtered() gives positions in users(), not rows, so the names are looked up through it.
        const auto filteredNames = [&] {
            QStringList names;
            for (int i : state.filtered())
                names.append(UsersTabState::nameOf(state.users().at(i)));
            return names;
        };
        // On v7 the card whose customer logged off (a closed session) is used, not waiting.
        const QStringList waitingOfProfile =
            v6 ? QStringList{"w-1001", "w-1002", "w-1003", "x-1004"} : QStringList{"w-1001", "w-1002", "x-1004"};
        QCOMPARE(filteredNames(), waitingOfProfile);
        // The search narrows what is printed as well.
        screen.searchEdit()->setText("w-100");
        // The search "w-100" drops x-1004 on both routers, and w-1003 was already missing on v7.
        const QStringList expected = v6 ? QStringList{"w-1001", "w-1002", "w-1003"} : QStringList{"w-1001", "w-1002"};
        QCOMPARE(filteredNames(), expected);

        const QStringList unused = expected;
        screen.printWaitingButton()->click();
        // The cards are read again before the sheet can open, so it does not appear at once with
        // the click.
        QTRY_VERIFY_WITH_TIMEOUT(screen.findChild<VoucherPrintSheet *>(), 10000);
        auto *sheet = screen.findChild<VoucherPrintSheet *>();
        QStringList printed;
        for (const VoucherCredential &card : sheet->effectiveVouchers()) {
            printed.append(card.username);
            QCOMPARE(card.profile.value_or(QString()), profile);
            QVERIFY(!card.password.isEmpty());
            // Each password was seeded from its own card's name, so a password paired with the
            // wrong card fails here.
            QCOMPARE(card.password, "pw-" + card.username);
        }
        QCOMPARE(printed, unused);
        sheet->reject();
        // The old sheet must be deleted first, or the last check of this case would find it and
        // take it for a new one.
        QTRY_VERIFY(!screen.findChild<VoucherPrintSheet *>());

        // With no waiting card left by the search, the operator is told so and nothing opens.
        screen.searchEdit()->setText("no-such-card");
        screen.printWaitingButton()->click();
        // Looked for straight after the click, without waiting, so the message has to come before
        // any read from the router.
        const QList<Toast *> toasts = screen.window()->findChildren<Toast *>();
        QVERIFY(std::any_of(toasts.begin(), toasts.end(),
                            [](Toast *t) { return t->message() == "لا توجد كروت انتظار في هذه الباقة."; }));
        QVERIFY(!screen.findChild<VoucherPrintSheet *>());
    }

    void insightsOpenOnATap()
    {
        RouterAppFixture f(RouterTestRig::Kind::Api, 20);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UsersScreen screen(f.app.container);
        screen.resize(1280, 800);
        screen.show();
        waitLoaded(screen);
        // The list draws its rows without a widget for each one, so the click goes to the viewport
        // at the centre of the first row's cell.
        const QRect cell = screen.listView()->visualRect(screen.model().index(0));
        QTest::mouseClick(screen.listView()->viewport(), Qt::LeftButton, {}, cell.center());
        ModalSheet *sheet = sheetNamed(screen, "userInsights");
        QVERIFY(sheet);
        QVERIFY(sheet->findChild<QProgressBar *>("usageBar"));
        QVERIFY(sheet->findChild<QWidget *>("usageNote"));
        // The four figures, each on a tile of its own colour with its icon.
        const QList<AppCard *> metrics = sheet->findChildren<AppCard *>("insightsMetric");
        QCOMPARE(metrics.size(), 4);
        // The expected icons in the order of the cards, so the order of the four figures is
        // checked as well.
        const QStringList icons{"download", "upload", "timer", "history"};
        QSet<QRgb> colours;
        for (int i = 0; i < metrics.size(); ++i) {
            auto *icon = metrics[i]->findChild<IconTile *>("insightsIcon");
            QVERIFY2(icon && metrics[i]->accent(), qPrintable(icons[i]));
            QCOMPARE(icon->iconName(), icons[i]);
            // On Qt's scale of 0 to 255, so a grey or a very pale accent fails.
            QVERIFY(metrics[i]->accent()->hsvSaturation() > 100);
            colours.insert(metrics[i]->accent()->rgb());
        }
        // A set keeps equal colours once, so four entries mean that no two tiles share one.
        QCOMPARE(colours.size(), 4);
        // The card's values are read and copied: selected with the mouse or the keys.
        const QList<AppLabel *> values = sheet->findChildren<AppLabel *>("detailValue");
        // Some values are picked by their position below, the first and the one at index 6, so a
        // new or moved line in the card changes which label is tested.
        QCOMPARE(values.size(), 9);
        for (AppLabel *value : values)
            QVERIFY(value->textInteractionFlags().testFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
        AppLabel *profileValue = values.first();
        // Brings the label into view, since a click on a part that is scrolled away would not be a
        // click the operator can make.
        sheet->findChild<QScrollArea *>("insightsScroll")->ensureWidgetVisible(profileValue);
        QTest::mouseDClick(profileValue, Qt::LeftButton, {}, profileValue->contentsRect().center());
        QTRY_VERIFY(profileValue->hasSelectedText());
        AppLabel *groupValue = values.at(6);
        groupValue->setFocus();
        // Ctrl+A needs the focus set just above and has to select the whole text, where the double
        // click needed to select just something.
        QTest::keyClick(groupValue, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(groupValue->selectedText(), groupValue->text());
        for (AppLabel *line : sheet->findChildren<AppLabel *>("sessionLine"))
            QVERIFY(line->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
        test::renderScreen(screen, QSize(1280, 800), "users_insights_v6");
        // Dismissing deletes the sheet, possibly after a delay, so it is watched through a guarded
        // pointer from here on.
        const QPointer<ModalSheet> gone(sheet);
        sheet->dismiss();
        QTRY_VERIFY(!gone);
        // Opening and closing the insights must not leave the tab marked as busy.
        QVERIFY(!screen.state().busy());

        select(screen, {UsersTabState::nameOf(screen.state().users().first())});
        test::renderScreen(screen, QSize(1280, 800), "users_selection_panel");
        test::renderScreen(screen, QSize(480, 800), "users_selection_panel_narrow");
    }

    // v6 binds a card to one profile: once another is added, the open sheet shows that one, not the last.
    void v6InsightsShowTheAddedProfile()
    {
        RouterAppFixture f(RouterTestRig::Kind::Api, 20);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UsersScreen screen(f.app.container);
        screen.resize(1280, 800);
        screen.show();
        waitLoaded(screen);
        QVariantMap row;
        // Keeps the last user that has a profile, since the test needs one whose profile can be
        // replaced.
        for (const RouterRow &u : screen.state().users()) {
            if (!u.text("actual-profile").isEmpty())
                row = u.toMap();
        }
        QVERIFY(!row.isEmpty());
        const QString before = row.value("actual-profile").toString();
        screen.actions().openInsights(row);
        ModalSheet *sheet = sheetNamed(screen, "userInsights");
        QVERIFY(sheet);
        // The line reads as the profile, a spaced dash and further details, so the part before the
        // dash is the profile. It is empty as long as there is no active line, which lets the
        // checks below retry.
        const auto shownProfile = [&] {
            const auto *line = sheet->findChild<AppLabel *>("activeAssignment");
            return line ? withoutDirectionMarks(line->text()).section(QStringLiteral("  —  "), 0, 0) : QString();
        };
        QTRY_COMPARE(shownProfile(), before);
        sheet->findChild<QPushButton *>("addAssignment")->click();
        ModalSheet *add = sheetNamed(screen, "addAssignmentSheet");
        QVERIFY(add);
        auto *choice = add->findChild<QComboBox *>("profileChoice");
        // Picks an entry that differs from the present profile: index 1 if that one is at 0,
        // otherwise 0. This also holds when the profile is not in the list and findData gives -1.
        const int other = choice->findData(before) == 0 ? 1 : 0;
        QVERIFY(choice->count() > 1);
        choice->setCurrentIndex(other);
        // Read before the sheet is accepted, because the combo box may go away with its sheet.
        const QString after = choice->itemData(other).toString();
        QVERIFY(after != before);
        add->accept();
        QTRY_COMPARE_WITH_TIMEOUT(shownProfile(), after, 10000);
        // The new profile replaced the old line and was not added under it.
        QCOMPARE(sheet->findChildren<AppLabel *>("activeAssignment").size(), 1);
        QTRY_VERIFY(!sheet->busy());
        const QPointer<ModalSheet> gone(sheet);
        sheet->dismiss();
        QTRY_VERIFY(!gone);
    }

    // A v7 card's insights: which card it is under a customer name, its status, each session's
    // uptime, the limit of its 5 GB profile; an assignment action keeps the sheet open and shows
    // the change, and an "inactive" assignment is not taken for an active one.
    void insightsShowTheCardAndFollowItsAssignments()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 24);
        CORVANE_SIMULATED_ONLY(f.rig);
        // The store is prepared before connect(), so the first read already finds these rows.
        const QString name = f.store().rows("/user-manager/user").first().value("name");
        for (const Row &a : f.store().rows("/user-manager/user-profile")) {
            if (a.value("user") == name)
                f.store().setRowFields("/user-manager/user-profile", a.value(".id"),
                                       {{"profile", "5GB"}, {"state", "running-active"}});
        }
        // The text "inactive" contains "active", so a test by substring would take this assignment
        // for a running one.
        f.store().insertRow("/user-manager/user-profile",
                            Row{{"user", name}, {"profile", "1-Day"}, {"state", "inactive"}, {"end-time", ""}});
        // A long uptime: its reading must show whole in a narrow window.
        const QString uptime = QStringLiteral("1w4h5m33s");
        // Makes sure that the chosen user really has an active session. Without one, the uptime
        // set here would show nowhere.
        bool active = false;
        for (const Row &s : f.store().rows("/user-manager/session")) {
            if (s.value("user") == name && s.value("active") == "true") {
                f.store().setRowFields("/user-manager/session", s.value(".id"), {{"uptime", uptime}});
                active = true;
            }
        }
        QVERIFY(active);
        f.connect();
        auto app = f.app.container.read(appControllerProvider);
        // The customer name is saved for this router profile and card, so it needs the connection
        // made above and has to be there before the list is read.
        test::run(f.app.container.read(localMetadataStoreProvider)
                      ->saveUserMetadata(*app->profile(), name, QJsonObject{{"customerName", "سعيد"}}));
        UsersScreen screen(f.app.container);
        screen.resize(1280, 800);
        screen.show();
        waitLoaded(screen);
        QVariantMap row;
        for (const RouterRow &u : screen.state().users()) {
            if (UsersTabState::nameOf(u) == name)
                row = u.toMap();
        }
        screen.actions().openInsights(row);
        ModalSheet *sheet = sheetNamed(screen, "userInsights");
        QVERIFY(sheet);
        // With a customer name known, the title shows that name and the card's own name moves to
        // the start of the subtitle.
        QCOMPARE(withoutDirectionMarks(sheet->title()), "سعيد");
        auto *subtitle = sheet->findChild<AppLabel *>("insightsSubtitle");
        QVERIFY(subtitle);
        QVERIFY2(withoutDirectionMarks(subtitle->text()).startsWith(name), qPrintable(subtitle->text()));
        auto *tile = sheet->findChild<IconTile *>("statusTile");
        QVERIFY(tile);
        QCOMPARE(tile->iconName(), "play_circle_outline");
        auto *uptimeLabel = sheet->findChild<AppLabel *>("sessionUptime");
        QVERIFY(uptimeLabel);
        // Compared with the shared formatting function, so the sheet has to show the duration in
        // the same words.
        QCOMPARE(uptimeLabel->text(), routerDurationText(uptime));
        auto *bar = sheet->findChild<QProgressBar *>("usageBar");
        // The bar counts in thousandths. The " / " in the figure below appears when a limit was
        // found, here the one of the 5GB profile.
        QCOMPARE(bar->maximum(), 1000);
        QVERIFY(sheet->findChild<AppLabel *>("usageFigure")->text().contains(" / "));
        // One line of each kind: the running assignment as active, and the inactive one as idle.
        QCOMPARE(sheet->findChildren<AppLabel *>("activeAssignment").size(), 1);
        QCOMPARE(sheet->findChildren<AppLabel *>("idleAssignment").size(), 1);
        // Narrow, the figures' two columns keep one width, however long each figure reads.
        screen.resize(480, 800);
        const QList<AppCard *> metrics = sheet->findChildren<AppCard *>("insightsMetric");
        QCOMPARE(metrics.size(), 4);
        // The pairs 0 and 1, 2 and 3 are the two rows. One pixel of difference is allowed, since
        // an odd width cannot be halved evenly.
        QTRY_VERIFY(metrics[0]->width() > 0 && qAbs(metrics[0]->width() - metrics[1]->width()) <= 1 &&
                    qAbs(metrics[2]->width() - metrics[3]->width()) <= 1);
        // Each figure shows whole: a long one takes a second line.
        for (const AppLabel *value : sheet->findChildren<AppLabel *>("insightsValue")) {
            // Measures the wrapped text at the label's present width and compares its height with
            // the room it got. Retried because the new width reaches the labels through the event
            // loop.
            QTRY_VERIFY2(QFontMetrics(value->font())
                                 .boundingRect(value->contentsRect(), Qt::TextWordWrap, value->text())
                                 .height() <= value->contentsRect().height(),
                         qPrintable(withoutDirectionMarks(value->text())));
            QVERIFY(value->wordWrap());
        }
        screen.resize(1280, 800);

        sheet->findChild<QPushButton *>("addAssignment")->click();
        ModalSheet *add = sheetNamed(screen, "addAssignmentSheet");
        QVERIFY(add);
        // Any profile will do here, since the check below counts assignments and does not read
        // their names.
        add->findChild<QComboBox *>("profileChoice")->setCurrentIndex(0);
        add->accept();
        // The new assignment does not replace the running one on v7. It joins the inactive one,
        // which makes two idle lines.
        QTRY_COMPARE_WITH_TIMEOUT(sheet->findChildren<AppLabel *>("idleAssignment").size(), 2, 10000);
        // The insights sheet is on top again, and it is the same object: it was refreshed in place
        // and not opened anew.
        QCOMPARE(ModalSheet::openOver(&screen), sheet);
        QTRY_VERIFY(!sheet->busy());
        QVERIFY(!screen.state().busy());
        test::renderScreen(screen, QSize(1280, 800), "users_insights_after_assignment");
        const QPointer<ModalSheet> gone(sheet);
        sheet->dismiss();
        QTRY_VERIFY(!gone);
    }

    // In a 480 px window the insights sheet fits its width: its lines wrap, an
    // assignment's buttons go under its line, and nothing scrolls sideways.
    void insightsFitANarrowWindow()
    {
        RouterAppFixture f(RouterTestRig::Kind::Rest, 20);
        CORVANE_SIMULATED_ONLY(f.rig);
        const QString name = f.store().rows("/user-manager/user").first().value("name");
        // Guarantees an idle line with its buttons in the sheet, since the layout check below
        // starts from that label.
        f.store().insertRow("/user-manager/user-profile",
                            Row{{"user", name}, {"profile", "1-Day"}, {"state", "inactive"}, {"end-time", ""}});
        f.connect();
        UsersScreen screen(f.app.container);
        screen.setLayoutDirection(Qt::RightToLeft);
        screen.resize(480, 800);
        screen.show();
        waitLoaded(screen);
        QVariantMap row;
        for (const RouterRow &u : screen.state().users()) {
            if (UsersTabState::nameOf(u) == name)
                row = u.toMap();
        }
        screen.actions().openInsights(row);
        ModalSheet *sheet = sheetNamed(screen, "userInsights");
        QVERIFY(sheet);
        auto *assignment = sheet->findChild<AppLabel *>("idleAssignment");
        QVERIFY(assignment);
        // The probe returns a list of what sticks out sideways, so a failure shows the culprits.
        // It is retried until the layout has settled.
        QTRY_COMPARE(test::sidewaysOverflow(sheet->panel()), QStringList());
        QVERIFY(sheet->panel()->width() <= 480);
        // Each assignment's buttons on a row of their own, under its line.
        const QWidget *card = assignment->parentWidget();
        const auto buttons = card->findChildren<QPushButton *>();
        // Without buttons the loop below would pass with nothing checked.
        QVERIFY(buttons.size() >= 2);
        // The pattern matches the active and the idle lines alike. A button passes if it lies
        // wholly below or wholly above a line, since the card can hold several lines with their
        // buttons.
        for (const AppLabel *line : card->findChildren<AppLabel *>(QRegularExpression("Assignment$")))
            for (const QPushButton *button : buttons)
                QVERIFY(button->y() > line->geometry().bottom() || button->geometry().bottom() < line->y());
        test::renderScreen(screen, QSize(480, 800), "users_insights_narrow");
        const QPointer<ModalSheet> gone(sheet);
        sheet->dismiss();
        QTRY_VERIFY(!gone);
    }

    // The selection panel and the insights sheet in the dark theme, on v7.
    void rendersDark()
    {
        // Set before the screen is built, and put back to light at the end because the theme
        // outlives this case.
        test::useTheme(true);
        RouterAppFixture f(RouterTestRig::Kind::Rest, 20);
        CORVANE_SIMULATED_ONLY(f.rig);
        f.connect();
        UsersScreen screen(f.app.container);
        screen.resize(1280, 800);
        screen.show();
        waitLoaded(screen);
        select(screen, {UsersTabState::nameOf(screen.state().users().first())});
        test::renderScreen(screen, QSize(1280, 800), "users_selection_panel_dark");
        test::renderScreen(screen, QSize(480, 800), "users_selection_panel_dark_narrow");
        // The helper toggles, so naming the same user again clears the selection before the
        // insights open.
        select(screen, {UsersTabState::nameOf(screen.state().users().first())});
        screen.actions().openInsights(screen.state().users().at(0).toMap());
        ModalSheet *sheet = sheetNamed(screen, "userInsights");
        QVERIFY(sheet);
        test::renderScreen(screen, QSize(1280, 800), "users_insights_v7_dark");
        test::renderScreen(screen, QSize(480, 800), "users_insights_v7_dark_narrow");
        const QPointer<ModalSheet> gone(sheet);
        sheet->dismiss();
        QTRY_VERIFY(!gone);
        test::useTheme(false);
    }
};

QTEST_MAIN(UsersCardActionsTest)
#include "tst_users_card_actions.moc"
