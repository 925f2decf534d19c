/*
 * Checks the dashboard's figures as plain functions from rows to numbers: status counts, package
 * shares, percentages and the latest sessions. row() builds the router rows from literals, so no
 * router, database or widget takes part. The four numbers in Counts stand for in use, waiting,
 * used up and disabled, in that order, and DashboardCardState values serve as indexes into them.
 * For v7 cards the result is also held against UsersTabState::buildCardInfos, so the two places
 * cannot drift apart unnoticed.
 */
#include "core/timestamp.h"
#include "features/dashboard/dashboard_figures.h"
#include "features/users/users_tab_state.h"

#include <QtTest>

using namespace corvane;
using namespace corvane::dashboard_figures;
using Rows = QList<RouterRow>;
using Counts = std::array<int, 4>;

// Lets a Counts travel through a QVariant, as addColumn and QFETCH need. The alias matters, since
// the comma in std::array<int, 4> would split the macro's argument. The macro must also stand
// outside any namespace.
Q_DECLARE_METATYPE(Counts)

namespace {

// Fields left out stay absent from the map, which is how the cases make a row without a name or
// start time. A key given twice would keep its last value.
RouterRow row(std::initializer_list<std::pair<const char *, QVariant>> fields)
{
    QVariantMap map;
    for (const auto &[key, value] : fields)
        map.insert(QLatin1String(key), value);
    return RouterRow(map);
}

} // namespace

class DashboardFiguresTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void v7StatusCounts_data()
    {
        QTest::addColumn<Rows>("users");
        QTest::addColumn<Rows>("assignments");
        QTest::addColumn<Rows>("sessions");
        QTest::addColumn<Counts>("expected");
        QTest::newRow("no users") << Rows{} << Rows{} << Rows{} << Counts{0, 0, 0, 0};
        // The used assignment stands first on purpose: the active one has to win wherever it is in
        // the list.
        QTest::newRow("running active beats used")
            << Rows{row({{"name", "a"}})}
            << Rows{row({{"user", "a"}, {"state", "used"}}), row({{"user", "a"}, {"state", "running-active"}})}
            << Rows{} << Counts{1, 0, 0, 0};
        // No profiles are passed in this table, so nothing says that the package starts at first
        // log-in, and a merely running assignment counts as waiting.
        QTest::newRow("running in any letter case waits")
            << Rows{row({{"name", "a"}})} << Rows{row({{"user", "a"}, {"state", "RUNNING"}})} << Rows{}
            << Counts{0, 1, 0, 0};
        QTest::newRow("used expires") << Rows{row({{"name", "a"}})} << Rows{row({{"user", "a"}, {"state", "used"}})}
                                      << Rows{} << Counts{0, 0, 1, 0};
        QTest::newRow("disabled wins over assignments")
            << Rows{row({{"name", "a"}, {"disabled", "true"}})}
            << Rows{row({{"user", "a"}, {"state", "running active"}})} << Rows{} << Counts{0, 0, 0, 1};
        // Without assignments the session decides: a is connected and counts as in use, b has a
        // session marked "no" and waits, giving 1, 1, 0, 0.
        QTest::newRow("no assignment, active session")
            << Rows{row({{"name", "a"}}), row({{"name", "b"}})} << Rows{}
            << Rows{row({{"user", "a"}, {"active", "yes"}}), row({{"user", "b"}, {"active", "no"}})}
            << Counts{1, 1, 0, 0};
        // A row that cannot be matched to anything is still counted, which keeps the total equal
        // to the number of users.
        QTest::newRow("no name waits") << Rows{row({{"comment", "x"}})} << Rows{} << Rows{} << Counts{0, 1, 0, 0};
        QTest::newRow("username when no name")
            << Rows{row({{"username", "u"}})} << Rows{row({{"user", "u"}, {"state", "used"}})} << Rows{}
            << Counts{0, 0, 1, 0};
    }
    void v7StatusCounts()
    {
        QFETCH(Rows, users);
        QFETCH(Rows, assignments);
        QFETCH(Rows, sessions);
        QFETCH(Counts, expected);
        // The last argument picks the v6 rules when true. Profiles and closed sessions are left at
        // their defaults here.
        const Counts counts = statusCounts(users, assignments, sessions, false);
        QCOMPARE(counts, expected);
        // A user falls into exactly one state, so the four numbers add up to the users given.
        QCOMPARE(counts[0] + counts[1] + counts[2] + counts[3], int(users.size()));
    }

    // The dashboard judges a v7 card by the cards tab's own rule: a card used
    // since its hand-out is never waiting, whether its package started at the
    // first log-in (between sessions now) or when assigned (a closed session
    // since shows the use), and a card connected now is in use even with no
    // assignment left (stopped while connected).
    void v7CountsAsTheCardsTab_data()
    {
        QTest::addColumn<Rows>("assignments");
        QTest::addColumn<Rows>("sessions");
        QTest::addColumn<int>("expected");
        // Starts an hour after the 10:00 assignment made by running(), so it shows use of this
        // hand-out.
        const RouterRow closedSince = row(
            {{"user", "a"}, {"active", "false"}, {"started", "2024-06-01 11:00:00"}, {"ended", "2024-06-01 12:00:00"}});
        // Ended a month before the assignment, so it belongs to an earlier hand-out and must not
        // count as use.
        const RouterRow closedBefore = row(
            {{"user", "a"}, {"active", "false"}, {"started", "2024-05-01 11:00:00"}, {"ended", "2024-05-01 12:00:00"}});
        // The profile name selects the start rule: the slot below defines "login" as starting at
        // first-auth and "assigned" as starting when assigned.
        const auto running = [](const char *profile) {
            return Rows{row(
                {{"user", "a"}, {"profile", profile}, {"state", "running"}, {"start-time", "2024-06-01 10:00:00"}})};
        };
        QTest::newRow("first log-in package between sessions: used")
            << running("login") << Rows{} << int(DashboardCardState::active);
        QTest::newRow("package started when assigned, closed session since: used")
            << running("assigned") << Rows{closedSince} << int(DashboardCardState::active);
        QTest::newRow("package started when assigned, a session of an earlier hand-out: waiting")
            << running("assigned") << Rows{closedBefore} << int(DashboardCardState::waiting);
        QTest::newRow("package started when assigned, no session: waiting")
            << running("assigned") << Rows{} << int(DashboardCardState::waiting);
        QTest::newRow("assignment stopped while connected: in use")
            << Rows{} << Rows{row({{"user", "a"}, {"active", "true"}, {"started", "2024-06-01 11:00:00"}})}
            << int(DashboardCardState::active);
        // The used state alone would put the card under used up. The open session outranks it.
        QTest::newRow("used up and connected still: in use")
            << Rows{row({{"user", "a"}, {"profile", "login"}, {"state", "used"}})}
            << Rows{row({{"user", "a"}, {"active", "yes"}})} << int(DashboardCardState::active);
        QTest::newRow("never logged in: waiting")
            << Rows{row({{"user", "a"}, {"profile", "login"}, {"state", "waiting"}})} << Rows{}
            << int(DashboardCardState::waiting);
    }
    void v7CountsAsTheCardsTab()
    {
        QFETCH(Rows, assignments);
        QFETCH(Rows, sessions);
        QFETCH(int, expected);
        const Rows users{row({{"name", "a"}, {"disabled", "false"}})};
        const Rows profiles{row({{"name", "login"}, {"starts-when", "first-auth"}}),
                            row({{"name", "assigned"}, {"starts-when", "assigned"}})};
        Rows open;
        Rows closed;
        // statusCounts() takes open and closed sessions apart, while buildCardInfos() gets the
        // whole list. Both "yes" and "true" count as open.
        for (const RouterRow &session : sessions)
            (yes(session.value(QStringLiteral("active"))) ? open : closed).append(session);
        Counts want{0, 0, 0, 0};
        // There is one user, so the expected counts are a single 1 at the index of the expected
        // state.
        want[std::size_t(expected)] = 1;
        QCOMPARE(statusCounts(users, assignments, open, false, profiles, closed), want);
        const CardStatus tab =
            UsersTabState::buildCardInfos(users, assignments, profiles, true, sessions).value("a").status;
        // Compared as numbers, which needs CardStatus and DashboardCardState to keep their
        // matching values in the same order.
        QCOMPARE(int(tab), expected);
    }

    void v6CountsEachRowAlone()
    {
        const Rows users{row({{"username", "a"}, {"disabled", "true"}}),
                         row({{"username", "b"}, {"actual-profile", "p"}, {"uptime-used", "1h"}}),
                         row({{"username", "c"}})};
        // With v6 rows the user row alone carries the facts, so assignments and sessions stay
        // empty. The case fixes the disabled count and the total of 3, and leaves open how b and c
        // are divided.
        const Counts counts = statusCounts(users, {}, {}, true);
        QCOMPARE(counts[3], 1);
        QCOMPARE(counts[0] + counts[1] + counts[2] + counts[3], 3);
    }

    void profileDistribution_data()
    {
        QTest::addColumn<Rows>("assignments");
        QTest::addColumn<Rows>("users");
        QTest::addColumn<QStringList>("expected");
        Rows seven;
        // Profiles p1..p7 with 1, 3, 3, 2, 1, 4, 1 running assignments.
        const int counts[] = {1, 3, 3, 2, 1, 4, 1};
        for (int i = 0; i < 7; ++i)
            for (int n = 0; n < counts[i]; ++n)
                seven.append(row({{"profile", QStringLiteral("p%1").arg(i + 1)}, {"state", "running"}}));
        // p2 and p3 tie at 3 and keep the order in which they were met. p1, p5 and p7 tie at 1 for
        // the last place, and p1 gets it for coming first.
        QTest::newRow("five largest, ties first met")
            << seven << Rows{} << QStringList{"p6=4", "p2=3", "p3=3", "p4=2", "p1=1"};
        // A running assignment without a profile is counted under its own label, while the used
        // one is not counted at all.
        QTest::newRow("no profile") << Rows{row({{"state", "running-active"}}),
                                            row({{"state", "used"}, {"profile", "x"}})}
                                    << Rows{} << QStringList{"بدون باقة=1"};
        // No assignment runs, so the users' own profiles are counted. "profile" and
        // "actual-profile" both lead to a, making 2, and the user with an empty profile is left
        // out.
        QTest::newRow("users when nothing runs")
            << Rows{row({{"state", "used"}, {"profile", "x"}})}
            << Rows{row({{"profile", "a"}}), row({{"actual-profile", "a"}}), row({{"profile", ""}})}
            << QStringList{"a=2"};
    }
    void profileDistribution()
    {
        QFETCH(Rows, assignments);
        QFETCH(Rows, users);
        QFETCH(QStringList, expected);
        QStringList got;
        // The namespace is needed here: inside the class the plain name would find the test slot
        // and not the function.
        for (const auto &entry : dashboard_figures::profileDistribution(assignments, users))
            got << entry.first + QLatin1Char('=') + QString::number(entry.second);
        QCOMPARE(got, expected);
    }

    void percentages()
    {
        QCOMPARE(percent(1, 8), 13); // 12.5 rounds up
        // An empty total gives 0 and does not divide by zero.
        QCOMPARE(percent(0, 0), 0);
        QCOMPARE(percent(3, 3), 100);
    }

    void recentSessionsNewestFirst()
    {
        // The start times sort as text, because year-first dates of fixed width have the same
        // order as the times. Newest first that gives c, the row without a user, a, and last b,
        // which has no start.
        const Rows sessions{row({{"user", "a"}, {"started", "2024-06-01 10:00:00"}, {"active", "true"}}),
                            row({{"user", "b"}}),
                            row({{"user", "c"}, {"started", "2024-06-02 09:00:00"}, {"download", "2048"}}),
                            row({{"started", "2024-06-01 11:00:00"}})};
        const QList<DashboardRecentSession> recent = recentSessions(sessions);
        QCOMPARE(recent.size(), 4);
        QCOMPARE(recent[0].user, QStringLiteral("c"));
        // 2048 bytes / 1024 = 2.0 KB.
        QCOMPARE(recent[0].download, QStringLiteral("2.0 KB"));
        // A missing user is shown as a dash, and so is a missing start further down.
        QCOMPARE(recent[1].user, QStringLiteral("-"));
        QCOMPARE(recent[2].user, QStringLiteral("a"));
        QVERIFY(recent[2].active);
        QCOMPARE(recent[3].started, QStringLiteral("-"));
        Rows many;
        for (int i = 0; i < 9; ++i)
            many.append(row({{"user", QString::number(i)}, {"started", QString::number(i)}}));
        // Nine sessions are cut to five after sorting, so the newest, 8, comes first although it
        // was added last.
        QCOMPARE(recentSessions(many).size(), 5);
        QCOMPARE(recentSessions(many).first().user, QStringLiteral("8"));
        // Equal texts keep their order, also where the cut of five falls among them.
        Rows ties;
        // Row 3 has the c and leads. The b rows follow as 0, 2, 4, 5 in their given order, the cut
        // drops row 6, and row 1 with the a would come after it. An unstable sort could let row 6
        // in.
        const char *started[] = {"b", "a", "b", "c", "b", "b", "b"};
        for (int i = 0; i < 7; ++i)
            ties.append(row({{"user", QString::number(i)}, {"started", QLatin1String(started[i])}}));
        QStringList users;
        for (const DashboardRecentSession &s : recentSessions(ties))
            users.append(s.user);
        QCOMPARE(users, (QStringList{"3", "0", "2", "4", "5"}));
    }
};

QTEST_GUILESS_MAIN(DashboardFiguresTest)
#include "tst_dashboard_figures.moc"
