/*
 * Runs the card workflow against a fake backend and checks the three things it leaves behind: the
 * outcome it returns, the calls the backend logged as strings, and the busy flag of the tab's
 * state. Fixture loads a small set of cards, profiles, sessions and assignments into a
 * UsersTabState, shaped for v7 or v6, and the workflow reads its cards from there. Coroutine
 * results are fetched through test::run, so most tests read as plain sequential code. Call logs
 * are compared as exact lists in many tests, so changing the order or number of backend calls
 * shows up as a failure.
 */
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/providers/provider_container.h"
#include "features/users/users_card_workflow.h"
#include "features/users/users_tab_state.h"

#include <QCoroSignal>
#include <QSignalSpy>
#include <QTest>

#include "support/fake_users_card_backend.h"
#include "support/test_support.h"

using namespace corvane;

namespace {

using Gate = test::UsersCardGate;
using FakeBackend = test::FakeUsersCardBackend;

// Member order matters: state is built from container, and workflow from state and backend.
// Destruction runs in reverse, so the workflow goes before the state it refers to.
struct Fixture
{
    ProviderContainer container;
    UsersTabState state{container};
    // A plain pointer kept for the tests to script and inspect the fake. The unique_ptr handed to
    // workflow on the next line owns it, so nothing here may delete it.
    FakeBackend *backend = new FakeBackend;
    UsersCardWorkflow workflow{state, std::unique_ptr<UsersCardBackend>(backend)};

    explicit Fixture(bool v7 = true)
    {
        // The backend's flag and the last argument of setLoaded below get the same value, so
        // workflow and tab agree on the version.
        backend->v7 = v7;
        QList<QVariantMap> users;
        // The two versions keep a card's package in different places. On v7 the user row holds
        // just id and name, and the package sits in an assignment row; on v6 the user row itself
        // carries actual-profile and till-time. Ids are the name with a star, so u1 has the id
        // *u1.
        for (const char *name : {"u1", "u2", "u3"})
            users.append(v7 ? QVariantMap{{".id", QStringLiteral("*") + name}, {"name", name}}
                            : QVariantMap{{".id", QStringLiteral("*") + name},
                                          {"name", name},
                                          {"actual-profile", "1-Day"},
                                          {"till-time", "jul/01/2024 18:22:10"}});
        // The prices differ on purpose: u1 on 1-Day costs 500 and u2 on 5GB costs 3000, which is
        // what makes a mixed sales batch refusable.
        const QList<QVariantMap> profiles = {{{"name", "1-Day"}, {"price", "500"}, {"validity", "1d"}},
                                             {{"name", "5GB"}, {"price", "3000"}}};
        // u3 gets no assignment, which leaves it free for the test that adds one. On v6 the list
        // stays empty, so an assignment seen there has to come from the user row.
        const QList<QVariantMap> assignments =
            v7 ? QList<QVariantMap>{{{".id", "*a1"}, {"user", "u1"}, {"profile", "1-Day"}, {"state", "running-active"}},
                                    {{".id", "*a2"}, {"user", "u2"}, {"profile", "5GB"}, {"state", "waiting"}}}
               : QList<QVariantMap>{};
        const QList<QVariantMap> sessions = {{{"user", "u1"}, {"active", true}, {"download", "5"}}};
        state.setLoaded(RouterRow::fromMaps(users), RouterRow::fromMaps(profiles), RouterRow::fromMaps(sessions),
                        RouterRow::fromMaps(assignments), v7);
    }
    // Returns a copy of the row as a map. The index must be 0 to 2, as at() does not accept one
    // out of range.
    QVariantMap user(int i) const { return state.users().at(i).toMap(); }
};

// Turns a task into its plain result. A QCoro task can be moved but not copied, hence the
// std::move.
template<typename T>
T await(QCoro::Task<T> task)
{
    return test::run(std::move(task));
}

} // namespace

class UsersCardWorkflowTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // v7: monitor, the user's own sessions, the profile's limit from its limitations, local data.
    void insightsGatherTheCard()
    {
        Fixture f;
        f.backend->monitorRow = {{"total-download", "100"}};
        // The second row belongs to another user, so the single session expected below shows that
        // the answer is filtered by the card's name.
        f.backend->sessionRows = {{{"user", "u1"}, {"active", "true"}, {"uptime", "1h"}},
                                  {{"user", "other"}, {"active", "true"}}};
        // The first limitation has a limit of 0 and the second 5368709120 (5 × 1024³ bytes).
        // Expecting the second shows that a zero does not win just by coming first.
        f.backend->limitations = {{{"name", "x"}, {"transfer-limit", "0"}},
                                  {{"name", "y"}, {"transfer-limit", "5368709120"}}};
        f.backend->local = {{"customerName", "سعيد"}};
        QSignalSpy changed(&f.state, &UsersTabState::changed);
        const auto insights = await(f.workflow.gatherInsights(f.user(0)));
        QVERIFY(insights);
        // The monitor is asked by the row's id, sessions and local data by the card's name, and
        // limitations by the profile found through the assignment.
        QCOMPARE(f.backend->calls, QStringList({"monitor *u1", "sessions u1", "limitations 1-Day", "local u1"}));
        QCOMPARE(insights->monitor.value("total-download").toString(), "100");
        QCOMPARE(insights->sessions.size(), 1);
        QCOMPARE(insights->profile.value("transfer-limit").toString(), "5368709120");
        // The price comes from the tab's profile row and the limit from the backend, so the
        // sheet's profile is a merge of both.
        QCOMPARE(insights->profile.value("price").toString(), "500");
        QCOMPARE(insights->assignments.size(), 1);
        QCOMPARE(insights->local.value("customerName").toString(), "سعيد");
        QVERIFY(insights->v7 && insights->canAdd);
        QVERIFY(!f.state.busy());
        QVERIFY(changed.size() >= 2); // busy on, busy off
    }

    // v6: no monitor, a failed session read reaches the sheet and keeps the tab's rows, and the
    // card's own profile stands for its assignment.
    void v6InsightsSurviveAFailedSessionRead()
    {
        Fixture f(false);
        f.backend->sessionsFailure = QStringLiteral("انقطع");
        const auto insights = await(f.workflow.gatherInsights(f.user(0)));
        QVERIFY(insights);
        QVERIFY(!f.backend->calls.contains("monitor *u1"));
        QCOMPARE(f.backend->calls.first(), "sessions u1");
        QCOMPARE(insights->sessionsError, failureText(std::make_exception_ptr(StateError("انقطع"))));
        QCOMPARE(insights->sessions.size(), 1); // the tab's own row stays
        // The fixture loads no assignments for v6, so this one is built from the card's
        // actual-profile and till-time and marked with _v6Synthetic.
        QCOMPARE(insights->assignments.size(), 1);
        QCOMPARE(insights->assignments.first().value("profile").toString(), "1-Day");
        QCOMPARE(insights->assignments.first().value("till-time").toString(), "jul/01/2024 18:22:10");
        QVERIFY(insights->assignments.first().value("_v6Synthetic").toBool());
        QVERIFY(!f.state.busy());
    }

    // A cancel while the monitor runs: nothing further is asked, the tab is free, no sheet.
    void cancelStopsTheGathering()
    {
        Fixture f;
        Gate gate;
        // Holds the monitor call open until the gate's signal, which gives the test a point in
        // mid-run at which to cancel.
        f.backend->monitorGate = &gate;
        // Two layers keep two cases apart: the outer optional is empty until the coroutine ends,
        // the inner one is empty when it ended without insights.
        std::optional<std::optional<CardInsights>> result;
        // Fixture and result are passed as parameters instead of captured, because the closure is
        // a temporary that is gone after this statement while the coroutine is still suspended.
        // References to the two locals stay valid.
        auto task = [](Fixture &fixture, auto &out) -> QCoro::Task<void> {
            out = co_await fixture.workflow.gatherInsights(fixture.user(0));
        }(f, result);
        // The coroutine runs at once up to the gate, so the tab is busy before any event loop has
        // turned.
        QVERIFY(f.state.busy());
        f.workflow.cancel();
        // The tab is freed by the cancel itself, while the monitor call is still pending.
        QVERIFY(!f.state.busy());
        // Lets the pending monitor call return. QTRY_VERIFY then keeps the event loop turning
        // until the coroutine has written its result.
        Q_EMIT gate.opened();
        QTRY_VERIFY(result.has_value());
        QVERIFY(!result->has_value());
        QCOMPARE(f.backend->calls, QStringList({"monitor *u1"}));
        QVERIFY(!f.state.busy());
    }

    // A failure midway ends the run with the failure's text and no reload; success reloads quietly.
    void changesRunThroughTheRunner()
    {
        Fixture f;
        f.backend->failOnUser = "u2";
        WorkflowOutcome outcome = await(f.workflow.setDisabled(toMaps(f.state.users()), true));
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::failed);
        QCOMPARE(outcome.text, failureText(std::make_exception_ptr(StateError("تعذر إيقاف u2"))));
        // Cards are handled one after another: u1 was done before u2 failed, stays done, and u3 is
        // never reached.
        QCOMPARE(f.backend->disabledUsers, QStringList({"u1"}));
        QVERIFY(!f.backend->calls.contains("reload 0"));
        QVERIFY(!f.state.busy());

        f.backend->failOnUser.clear();
        // The log grows across runs, so it is emptied before each exact comparison.
        f.backend->calls.clear();
        outcome = await(f.workflow.setDisabled(toMaps(f.state.users().mid(0, 1)), false));
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::done);
        QCOMPARE(outcome.text, "تم تفعيل الكرت.");
        QCOMPARE(f.backend->calls, QStringList({"disabled u1 0", "reload 0"}));

        f.backend->calls.clear();
        outcome = await(f.workflow.assignProfile(toMaps(f.state.users()), "5GB"));
        QCOMPARE(outcome.text, "تم إسناد أو تمديد الباقة للكروت المحددة.");
        // Assigning goes to the backend as one call for the 3 cards, unlike disabling, which logs
        // a call per user.
        QCOMPARE(f.backend->calls, QStringList({"assign 3 5GB", "reload 0"}));
        // One card is told of as one.
        outcome = await(f.workflow.assignProfile(toMaps(f.state.users().mid(0, 1)), "5GB"));
        QCOMPARE(outcome.text, "تم إسناد أو تمديد الباقة للكرت المحدد.");
    }

    // Deleting reports the summary (in the failure tone when some failed) and reloads with the loader.
    void deleteReportsItsSummary()
    {
        Fixture f;
        f.backend->deleteOutcome.deleted = 1;
        f.backend->deleteOutcome.failures = {"u2: x"};
        const WorkflowOutcome outcome = await(f.workflow.deleteUsers(toMaps(f.state.users()), true, false));
        QCOMPARE(outcome.kind, WorkflowOutcome::Kind::failed);
        QCOMPARE(outcome.text, QStringLiteral("حُذف مستخدم واحد • أخطاء 1"));
        // The log reads 3 cards, then the two flags true and false. The reload still runs although
        // one card failed, because another was deleted; a failure in setDisabled ends without one.
        QCOMPARE(f.backend->calls, QStringList({"delete 3 1 0", "reload 1"}));
        QVERIFY(!f.state.busy());
    }

    // An empty calls list has a second meaning: the test expects the refused kind for it, and done
    // otherwise. The v6 rows pass an assignment with an id, so their refusal comes from the
    // version and not from a missing id.
    void assignmentActions_data()
    {
        QTest::addColumn<bool>("v7");
        QTest::addColumn<QVariantMap>("assignment");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("calls");
        const QVariantMap withId{{".id", "*a1"}, {"profile", "1-Day"}};
        const QVariantMap noId{{"profile", "1-Day"}};
        QTest::newRow("v6 toggle") << false << withId << false
                                   << "إدارة إسنادات الباقات المنفصلة متاحة في Corvane v7 فقط." << QStringList();
        QTest::newRow("v6 delete") << false << withId << true
                                   << "إدارة إسنادات الباقات المنفصلة متاحة في Corvane v7 فقط." << QStringList();
        QTest::newRow("no id toggle") << true << noId << false << "تعذر تحديد الإسناد لتغيير حالته." << QStringList();
        QTest::newRow("no id delete") << true << noId << true << "تعذر تحديد الإسناد لحذفه." << QStringList();
        QTest::newRow("toggle") << true << withId << false << "تم إيقاف الإسناد."
                                << QStringList({"active *a1 0", "reload 0"});
        QTest::newRow("delete") << true << withId << true << "تم حذف إسناد الباقة."
                                << QStringList({"unassign *a1", "reload 0"});
    }
    void assignmentActions()
    {
        QFETCH(bool, v7);
        QFETCH(QVariantMap, assignment);
        QFETCH(bool, remove);
        QFETCH(QString, message);
        QFETCH(QStringList, calls);
        Fixture f(v7);
        const WorkflowOutcome outcome =
            await(remove ? f.workflow.deleteAssignment(assignment) : f.workflow.setAssignmentActive(assignment, false));
        QCOMPARE(outcome.text, message);
        QCOMPARE(outcome.kind, calls.isEmpty() ? WorkflowOutcome::Kind::refused : WorkflowOutcome::Kind::done);
        QCOMPARE(f.backend->calls, calls);
    }

    // v6 always activates a new assignment; v7 only when asked.
    void addingAnAssignment()
    {
        for (bool v7 : {true, false}) {
            Fixture f(v7);
            const WorkflowOutcome outcome = await(f.workflow.addAssignment("u3", "5GB", false));
            // The caller passes false both times, so the last figure shows the version's effect: 0
            // on v7, 1 on v6. The fixture is new in each pass, which keeps first() on this pass's
            // call.
            QCOMPARE(f.backend->calls.first(), QStringLiteral("add 5GB u3 %1").arg(!v7));
            QCOMPARE(outcome.text, v7 ? "تمت إضافة الإسناد." : "تمت إضافة الإسناد وتفعيله.");
        }
    }

    // Goes through the hand-off in its two steps: salesPointOffer checks the cards and either
    // refuses or yields an offer, and handToSalesPoint takes that offer with the chosen point. The
    // fake starts with no points, which gives the first refusal.
    void salesPointHandOff()
    {
        Fixture f;
        auto offer = f.workflow.salesPointOffer(toMaps(f.state.users().mid(0, 1)));
        QVERIFY(offer.refusal);
        QCOMPARE(offer.refusal->text, "لا توجد نقطة بيع نشطة. أنشئ نقطة بيع أولًا.");

        SalesPoint point;
        point.id = "p1";
        point.name = "الكشك";
        f.backend->points = {point};
        // u1 holds 1-Day, u2 5GB: one batch cannot carry two prices.
        offer = f.workflow.salesPointOffer(toMaps(f.state.users().mid(0, 2)));
        QVERIFY(offer.refusal);
        QCOMPARE(offer.refusal->kind, WorkflowOutcome::Kind::refused);
        // Neither refusal has left a trace in the backend's log.
        QVERIFY(f.backend->calls.isEmpty());

        offer = f.workflow.salesPointOffer(toMaps(f.state.users().mid(0, 1)));
        QVERIFY(!offer.refusal);
        const WorkflowOutcome outcome =
            await(f.workflow.handToSalesPoint(toMaps(f.state.users().mid(0, 1)), offer, point));
        QCOMPARE(outcome.text, "تمت إضافة الكرت المحدد إلى نقطة البيع.");
        // One card, its profile and the price 500 from the fixture's 1-Day row reach the backend,
        // followed by a quiet reload.
        QCOMPARE(f.backend->calls, QStringList({"sell 1 1-Day 500", "reload 0"}));
    }

    // The printed marks come through the backend, and its change notice
    // reaches the screen's callback.
    void printMarksFollowTheBackend()
    {
        Fixture f;
        QObject screen;
        int rebuilt = 0;
        f.workflow.followPrintMarks(&screen, [&rebuilt] { ++rebuilt; });
        QVERIFY(f.backend->marksChanged);
        // The mark is set without sending the notice, so the next two checks show that isPrinted
        // asks the backend at that moment. The notice is needed just to make the screen rebuild.
        f.backend->printed = {QStringLiteral("u1")};
        QVERIFY(f.state.isPrinted(QStringLiteral("u1")));
        QVERIFY(!f.state.isPrinted(QStringLiteral("u2")));
        f.backend->marksChanged();
        QCOMPARE(rebuilt, 1);
    }

    // The password comes from the rows the backend reads for printing, while the price is not in
    // them and is taken from the tab's profile. When the backend returns no rows for the selected
    // card, the job carries a refusal.
    void printingHandsOverTheCards()
    {
        Fixture f;
        f.backend->printRows = {{{".id", "*u1"}, {"name", "u1"}, {"password", "77"}}};
        auto job = await(f.workflow.preparePrint(toMaps(f.state.users().mid(0, 1))));
        QVERIFY(!job.refusal);
        QCOMPARE(job.credentials.size(), 1);
        QCOMPARE(job.credentials.first().password, "77");
        QCOMPARE(job.credentials.first().price, QString("500"));
        QCOMPARE(job.host, "10.0.0.1");

        f.backend->printRows.clear();
        job = await(f.workflow.preparePrint(toMaps(f.state.users().mid(0, 1))));
        QVERIFY(job.refusal);
        QCOMPARE(job.refusal->text, "لم يعد الراوتر يعرض الكروت المحددة.");
    }

    // "طباعة كروت الانتظار" prints the cards nobody used: of a package that
    // starts at the first log-in, a running one (logged off, or started
    // without a state) was used; of one that starts when assigned, or of an
    // unlisted profile, running says nothing, and only a session of the card,
    // open or closed, says it was used. A failed read of the sessions prints
    // nothing; on v6 the card's own counters tell and no session is read.
    void waitingPrintLeavesUsedCardsOut_data()
    {
        QTest::addColumn<QString>("startsWhen"); // "unlisted": no profile row
        QTest::addColumn<bool>("v7");
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<QStringList>("waiting");
        const QStringList unused{"waits"};
        // A card with a start time and no state names no profile the filter knows.
        const QStringList assignedToo{"waits", "running", "running, no start time"};
        // Logged off and in session are listed by the fake as having sessions, so they drop out in
        // the v7 rows whatever the package. With first-auth, the two running cards without a
        // session drop out as well, leaving waits.
        QTest::newRow("first-auth") << "first-auth" << true << false << unused;
        QTest::newRow("assigned") << "assigned" << true << false << assignedToo;
        QTest::newRow("no starts-when") << "" << true << false << assignedToo;
        QTest::newRow("unlisted profile") << "unlisted" << true << false << assignedToo;
        QTest::newRow("sessions unreadable") << "assigned" << true << true << QStringList();
        // Without v7 no session is read: the rows stand as the tab classified them.
        QTest::newRow("v6: no session read")
            << "assigned" << false << false << (assignedToo + QStringList{"logged off"});
    }
    void waitingPrintLeavesUsedCardsOut()
    {
        QFETCH(QString, startsWhen);
        QFETCH(bool, v7);
        QFETCH(bool, readFails);
        QFETCH(QStringList, waiting);
        ProviderContainer container;
        UsersTabState state{container};
        auto backend = std::make_unique<FakeBackend>();
        FakeBackend *fake = backend.get();
        fake->v7 = v7;
        // Names the backend reports as having had a session. Logged off has the same state as
        // running, so this list is what tells them apart for a package that starts when assigned.
        fake->sessionUsers = {"logged off", "in session"};
        if (readFails)
            fake->sessionUsersFailure = QStringLiteral("لا رد");
        UsersCardWorkflow workflow{state, std::move(backend)};
        const QList<std::pair<QString, QVariantMap>> cards = {
            {"waits", {{"state", "waiting"}}},
            {"running", {{"state", "running"}, {"start-time", "2024-06-02 08:00:00"}}},
            {"running, no start time", {{"state", "running"}}},
            {"logged off", {{"state", "running"}, {"start-time", "2024-06-02 09:00:00"}}},
            {"start time only", {{"start-time", "2024-06-02 08:00:00"}}},
            {"in session", {{"state", "running-active"}, {"start-time", "2024-06-02 08:00:00"}}},
            {"used up", {{"state", "used"}, {"start-time", "2024-06-01 08:00:00"}}}};
        QList<QVariantMap> users, assignments;
        for (const auto &[name, fields] : cards) {
            users.append({{".id", "*" + name}, {"name", name}});
            QVariantMap a = fields;
            // Merges user and profile into the card's own fields, so each card has one assignment
            // to 1-Day.
            a.insert({{"user", name}, {"profile", "1-Day"}});
            assignments.append(a);
        }
        // 5GB is listed with first-auth in every row, so the unlisted case also shows that another
        // profile's start rule is not applied to 1-Day.
        QList<QVariantMap> profiles{{{"name", "5GB"}, {"starts-when", "first-auth"}}};
        if (startsWhen != QLatin1String("unlisted"))
            profiles.append({{"name", "1-Day"}, {"starts-when", startsWhen}});
        // The tab is loaded as v7 in every row, since the cards are described by assignments. Just
        // the fake's flag changes, and it decides whether sessions are read.
        state.setLoaded(RouterRow::fromMaps(users), RouterRow::fromMaps(profiles), {}, RouterRow::fromMaps(assignments),
                        true);
        // unusedWaitingCardsOfProfile takes no arguments, so the filters have to be set on the
        // state before the call.
        state.setStatusFilter(CardFilter::waiting);
        state.setProfileFilter(QStringLiteral("1-Day"));
        const UsersCardWorkflow::WaitingCards shown = test::run(workflow.unusedWaitingCardsOfProfile());
        QStringList printed;
        for (const QVariantMap &user : shown.users)
            printed.append(UsersTabState::nameOf(user));
        // With unreadable sessions the refusal must carry the backend's own error text. The return
        // skips the checks below, which expect no refusal.
        if (readFails) {
            QVERIFY(shown.refusal && shown.refusal->text.contains(QStringLiteral("لا رد")));
            return;
        }
        QVERIFY(!shown.refusal);
        // Compares order as well as names, so the cards must come out in the order they were
        // loaded.
        QCOMPARE(printed, waiting);
        QCOMPARE(fake->calls.contains(QStringLiteral("session users")), v7);
    }
};

// Runs the tests with a core application and no GUI, which still provides the event loop. The moc
// include that follows is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(UsersCardWorkflowTest)
#include "tst_users_card_workflow.moc"
