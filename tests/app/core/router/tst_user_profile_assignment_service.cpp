/*
 * Checks how UserProfileAssignmentService ties a user to a profile, on RouterOS v7 through a REST
 * client and on v6 through an API client. A test builds a rig or a scripted client, constructs the
 * service over a shared pointer to that client, and blocks on each call through test::run.
 * Outcomes are read back from the simulated router's tables and its log of received commands, or
 * through the client itself where a real router may be at the other end. The v7 and v6 tests
 * expect different things, because v7 keeps assignment rows and v6 keeps the profile on the user.
 */
#include "core/errors.h"
#include "core/router/user_profile_assignment_service.h"
#include "support/router_test_rig.h"
#include "support/scripted_router_client.h"
#include "support/test_support.h"

#include <QDateTime>

using namespace corvane;
using corvane::test::RouterTestRig;

namespace {

const QString kAssignments = QStringLiteral("/user-manager/user-profile");

// The simulated user table must hold at least one row, since the first one is taken without a
// check.
QString firstV6User(RouterTestRig &rig)
{
    return rig.apiRouter().store().rows(QStringLiteral("/tool/user-manager/user")).first().value("username");
}

} // namespace

class UserProfileAssignmentServiceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs against a real router too, on a scratch user it removes again. A
    // router's refusal fails this test alone, with the router's words.
    void v7AssignTrimsAndActivates()
    {
        // The steps live in a private method, which Qt Test does not run by itself, so an
        // exception from any of them passes through this one catch.
        try {
            assignTrimsAndActivates();
        } catch (const std::exception &error) {
            QFAIL(qPrintable(QStringLiteral("the router refused: ") + QString::fromUtf8(error.what())));
        }
    }

    void v7AssignManyStopsAtBlankName()
    {
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        CORVANE_SIMULATED_ONLY(rig);
        auto client = std::shared_ptr<RouterOsClient>(rig.restClient());
        UserProfileAssignmentService service(client);
        // The simulated router may start with assignments of its own, so the test compares against
        // this count and not against zero.
        const qsizetype before = rig.restRouter().store().rows(kAssignments).size();

        // A blank package name is refused before the list of users is worked through: the user
        // here is a usable name, yet no row appears.
        QCOMPARE(CORVANE_VERIFY_THROWS(test::run(service.assignMany(QStringLiteral(" "), {QStringLiteral("a")})),
                                       ArgumentError),
                 QStringLiteral("اسم الباقة مطلوب."));
        QCOMPARE(rig.restRouter().store().rows(kAssignments).size(), before);

        // Names are checked one at a time as the list is worked through, so a blank in the middle
        // does not undo what was sent before it: one row more, not zero or two.
        const QStringList users{QStringLiteral("100000"), QStringLiteral("  "), QStringLiteral("100007")};
        QCOMPARE(CORVANE_VERIFY_THROWS(test::run(service.assignMany(QStringLiteral("1-Day"), users)), ArgumentError),
                 QStringLiteral("اسم المستخدم والباقة مطلوبان."));
        // The first one stays, the one after the blank name never went.
        QCOMPARE(rig.restRouter().store().rows(kAssignments).size(), before + 1);
        // Relies on the store adding new rows at the end of the table.
        QCOMPARE(rig.restRouter().store().rows(kAssignments).last().value("user"), QStringLiteral("100000"));
        test::run(client->close());
    }

    void blankIdsSendNothing()
    {
        auto client = std::make_shared<test::ScriptedRouterClient>(test::confirmedProfile("10.0.0.1"));
        UserProfileAssignmentService service(client);
        // A blank id and a null one meet the same check, hence the same message from both calls.
        QCOMPARE(CORVANE_VERIFY_THROWS(test::run(service.setActive(true, QStringLiteral(" "))), ArgumentError),
                 QStringLiteral("معرّف الإسناد مطلوب."));
        QCOMPARE(CORVANE_VERIFY_THROWS(test::run(service.deleteById(QString())), ArgumentError),
                 QStringLiteral("معرّف الإسناد مطلوب."));
        // A create whose answer carries no id cannot be activated.
        QCOMPARE(CORVANE_VERIFY_THROWS(test::run(service.assign(QStringLiteral("1-Day"), QStringLiteral("u"), true)),
                                       StateError),
                 QStringLiteral("تعذر تحديد الإسناد الجديد لتفعيله."));
    }

    void v6UsesCreateAndActivateProfile()
    {
        RouterTestRig rig(RouterTestRig::Kind::Api);
        CORVANE_SIMULATED_ONLY(rig);
        auto client = std::shared_ptr<RouterOsClient>(rig.apiClient());
        UserProfileAssignmentService service(client);
        const QString user = firstV6User(rig);

        // With the log emptied, its last entry can only come from the assign below.
        rig.apiRouter().clearReceived();
        test::run(service.assign(QStringLiteral("VIP-Unlimited"), user));
        const QStringList sent = rig.apiRouter().received().last();
        QCOMPARE(sent.first(), QStringLiteral("/tool/user-manager/user/create-and-activate-profile"));
        // The user goes by name in the numbers word. The customer word checked next was not passed
        // by the test, so it is filled in further down.
        QVERIFY(sent.contains(QStringLiteral("=numbers=") + user));
        QVERIFY(sent.contains(QStringLiteral("=customer=admin")));
        QCOMPARE(rig.apiRouter().store().find("/tool/user-manager/user", user)->value("actual-profile"),
                 QStringLiteral("VIP-Unlimited"));

        // On v6 a second assignment replaces the profile on the user: VIP-Unlimited becomes
        // 1-Hour.
        test::run(service.assignMany(QStringLiteral("1-Hour"), {user}));
        QCOMPARE(rig.apiRouter().store().find("/tool/user-manager/user", user)->value("actual-profile"),
                 QStringLiteral("1-Hour"));

        // The router's own refusal reaches the caller unchanged.
        CORVANE_VERIFY_THROWS(test::run(service.assign(QStringLiteral("No-Such-Profile"), user, true)),
                              RouterOsException);

        // v6 has no assignment rows: acting on one by id is refused, not faked.
        rig.apiRouter().clearReceived();
        CORVANE_VERIFY_THROWS(test::run(service.setActive(false, QStringLiteral("*1"))), StateError);
        CORVANE_VERIFY_THROWS(test::run(service.deleteById(QStringLiteral("*1"))), StateError);
        // The log was cleared just before the two calls, so an empty one shows both were refused
        // without sending a command.
        QVERIFY(rig.apiRouter().received().isEmpty());
        test::run(client->close());
    }

private:
    // Walks one scratch user through one assignment, two, one and none, then removes the user. Row
    // counts hold on a router with other data because the queries are filtered by that user.
    void assignTrimsAndActivates()
    {
        RouterTestRig rig(RouterTestRig::Kind::Rest, 80);
        auto client = std::shared_ptr<RouterOsClient>(rig.restClient());
        UserProfileAssignmentService service(client);
        const auto profiles = test::run(client->list(QStringLiteral("/user-manager/profile"), {}, {"name"}));
        // The skip comes before the first create, so it leaves no user behind.
        if (profiles.size() < 2)
            QSKIP("needs two profiles on the router");
        const QString first = profiles.at(0).value("name").toString();
        const QString second = profiles.at(1).value("name").toString();
        // The time in milliseconds keeps the name apart from a user that an earlier run left on
        // the same router.
        const QString user = QStringLiteral("cv-test-%1").arg(QDateTime::currentMSecsSinceEpoch());
        const QString userId =
            test::run(client->create(QStringLiteral("/user-manager/user"), {{"name", user}, {"password", "p"}}))
                .value(".id")
                .toString();
        QVERIFY(!userId.isEmpty());
        // Queries the router again at each call, so each check sees the state after the step
        // before it.
        auto assignments = [&] { return test::run(client->list(kAssignments, {{"user", user}})); };
        // Gives an empty map when the user has no row for the profile; callers test for that
        // before using the id.
        auto assignmentOf = [&](const QString &profile) {
            for (const RouterRow &row : assignments()) {
                if (row.value("profile").toString() == profile)
                    return row.toMap();
            }
            return QVariantMap();
        };

        // The rows are then looked up by the clean names, so finding one shows that the spaces and
        // the tab were not stored.
        test::run(service.assign(QStringLiteral("  ") + first + QStringLiteral(" "),
                                 QStringLiteral(" ") + user + QStringLiteral("\t")));
        QCOMPARE(assignments().size(), 1);
        QVERIFY(!assignmentOf(first).isEmpty());

        test::run(service.assign(second, user, true));
        QCOMPARE(assignments().size(), 2);
        const QString id = assignmentOf(second).value(".id").toString();
        QVERIFY(!id.isEmpty());
        // The states are only noted here and compared after the cleanup. A failed QCOMPARE returns
        // at once and would leave the scratch user on a real router.
        const QString activeState = assignmentOf(second).value("state").toString();
        test::run(service.setActive(false, QStringLiteral(" ") + id));
        const QString stoppedState = assignmentOf(second).value("state").toString();
        test::run(service.deleteById(id));
        QCOMPARE(assignments().size(), 1);
        // The list is fetched once for the loop, so deleting rows does not disturb the iteration.
        for (const RouterRow &row : assignments())
            test::run(service.deleteById(row.value(".id").toString()));
        test::run(client->remove(QStringLiteral("/user-manager/user"), userId));
        // The exact state words are checked on the simulated router alone: running-active after
        // activation, waiting after it is stopped.
        if (!rig.isReal()) {
            QCOMPARE(activeState, QStringLiteral("running-active"));
            QCOMPARE(stoppedState, QStringLiteral("waiting"));
        }
        test::run(client->close());
    }
};

// The Q_OBJECT class is defined in this .cpp, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(UserProfileAssignmentServiceTest)
#include "tst_user_profile_assignment_service.moc"
