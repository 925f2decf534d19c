/*
 * Pins down, case by case, how a user's stage (waiting, active, expired or disabled) is worked out
 * from router rows. The v6 classifier reads a single user row; the v7 one reads the user's
 * assignment rows, a lookup of how packages start, and optionally the user's sessions. Each method
 * ending in _data fills a table, and Qt Test runs the method of the same name once per row,
 * fetching the cells by column name. A new rule therefore needs just a new row, unless it brings a
 * new input.
 */
#include "core/router/v6_user_lifecycle.h"

#include <QtTest>

using namespace corvane;

// Test table cells are stored by meta type, so both enums are declared as such to serve as
// columns.
Q_DECLARE_METATYPE(corvane::V6UserLifecycle)
Q_DECLARE_METATYPE(corvane::V7UserProfileLifecycle)

namespace {

// Takes the map by value, so the caller's row stays as it was. An actual-profile already in it is
// overwritten.
QVariantMap withProfile(QVariantMap row)
{
    row.insert(QStringLiteral("actual-profile"), QStringLiteral("1-Day"));
    return row;
}

// Builds one row per state, in the given order, with no other field. The classifier then has
// neither a profile name nor a start time to go by, and an empty list gives no rows.
QList<QVariantMap> states(const QStringList &values)
{
    QList<QVariantMap> rows;
    for (const QString &state : values)
        rows.append(QVariantMap{{QStringLiteral("state"), state}});
    return rows;
}

} // namespace

class V6UserLifecycleTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The cases add up to an order of decisions. A disabled flag wins outright; with a profile,
    // usage means active and no usage means waiting; without a profile, usage or a last-seen time
    // means expired, and neither means waiting.
    void v6_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<V6UserLifecycle>("expected");
        const QVariantMap used{{"uptime-used", "1s"}};
        // The flag is matched without regard to case or surrounding spaces, as the padded TRUE
        // shows.
        for (const char *yes : {"yes", " TRUE ", "On", "1"})
            QTest::addRow("disabled %s wins over profile and usage", yes)
                << withProfile(QVariantMap{{"disabled", yes}, {"uptime-used", "5h"}}) << V6UserLifecycle::disabled;
        for (const char *no : {"no", "false"})
            QTest::addRow("disabled %s is not disabled", no)
                << withProfile(QVariantMap{{"disabled", no}, {"uptime-used", "5h"}}) << V6UserLifecycle::active;
        // A dash and the word none both count as no profile. The row thus takes the branch without
        // a profile, where the last-seen time makes it expired.
        QTest::newRow("placeholders are no profile")
            << QVariantMap{{"actual-profile", "-"}, {"profile", "none"}, {"last-seen", "jun/01/2024 10:00:00"}}
            << V6UserLifecycle::expired;
        QTest::newRow("profile field when actual-profile is absent")
            << QVariantMap{{"profile", "1-Week"}, {"uptime-used", "1s"}} << V6UserLifecycle::active;
        // Zero counters are present here but count the same as missing ones, and never is not a
        // last-seen time.
        QTest::newRow("zero counters and never seen wait")
            << withProfile(QVariantMap{
                   {"uptime-used", "0s"}, {"download-used", "0"}, {"upload-used", "0"}, {"last-seen", "never"}})
            << V6UserLifecycle::waiting;
        QTest::newRow("zero time with fractions is no usage")
            << withProfile(QVariantMap{{"uptime-used", "00:00:00.000"}}) << V6UserLifecycle::waiting;
        QTest::newRow("one second is usage") << withProfile(used) << V6UserLifecycle::active;
        // Zero is told by its spelling, not by its value: 0s and 00:00:00.000 are no usage, while
        // 0m is. Parsing the text as a duration would flip this case.
        QTest::newRow("zero minutes counts as usage")
            << withProfile(QVariantMap{{"uptime-used", "0m"}}) << V6UserLifecycle::active;
        QTest::newRow("no profile, last seen: expired")
            << QVariantMap{{"last-seen", "jun/01/2024 10:00:00"}} << V6UserLifecycle::expired;
        QTest::newRow("no profile, no usage: waiting") << QVariantMap{} << V6UserLifecycle::waiting;
        // Text that is not a number, and a negative number, count as no traffic, so the profile
        // alone leaves the user waiting.
        QTest::newRow("download not a number")
            << withProfile(QVariantMap{{"download", "lots"}}) << V6UserLifecycle::waiting;
        QTest::newRow("negative download") << withProfile(QVariantMap{{"download", "-5"}}) << V6UserLifecycle::waiting;
        // One half counts as traffic, so the value must not be cut to an integer, which would make
        // it zero.
        QTest::newRow("download of one half")
            << withProfile(QVariantMap{{"download", "0.5"}}) << V6UserLifecycle::active;
        QTest::newRow("uptime field counts") << withProfile(QVariantMap{{"uptime", "2m"}}) << V6UserLifecycle::active;
        // Traffic without a profile means the package was used and is gone, hence expired and not
        // active.
        QTest::newRow("upload-used counts") << QVariantMap{{"upload-used", "12"}} << V6UserLifecycle::expired;
    }
    void v6()
    {
        QFETCH(QVariantMap, row);
        QFETCH(V6UserLifecycle, expected);
        QCOMPARE(classifyV6UserLifecycle(RouterRow(row)), expected);
    }

    // Over several rows an active state wins, then a waiting one, and a used or expired state
    // decides only when no other row outranks it. States are matched without regard to case.
    void v7_data()
    {
        QTest::addColumn<QStringList>("rowStates");
        QTest::addColumn<V7UserProfileLifecycle>("expected");
        QTest::newRow("no assignment") << QStringList{} << V7UserProfileLifecycle::waiting;
        QTest::newRow("running-active") << QStringList{"used", "running-active"} << V7UserProfileLifecycle::active;
        QTest::newRow("active alone") << QStringList{"Active"} << V7UserProfileLifecycle::active;
        // Given in both orders, here and in the next row, since the result must not hinge on which
        // row the router lists first.
        QTest::newRow("used and waiting") << QStringList{"used", "waiting"} << V7UserProfileLifecycle::waiting;
        QTest::newRow("waiting then used") << QStringList{"waiting", "used"} << V7UserProfileLifecycle::waiting;
        QTest::newRow("used alone") << QStringList{"USED"} << V7UserProfileLifecycle::expired;
        QTest::newRow("expired alone") << QStringList{"Expired"} << V7UserProfileLifecycle::expired;
        // Running alone is no proof of use here, because these cases pass no information on how
        // the package starts.
        QTest::newRow("running alone") << QStringList{"running"} << V7UserProfileLifecycle::waiting;
        QTest::newRow("not yet running") << QStringList{"not-yet-running", "used"} << V7UserProfileLifecycle::waiting;
        QTest::newRow("unknown state") << QStringList{"blocked"} << V7UserProfileLifecycle::waiting;
        // States are compared as whole words: inactive contains active, and unused contains used,
        // yet neither may match.
        QTest::newRow("inactive is not active") << QStringList{"inactive"} << V7UserProfileLifecycle::waiting;
        QTest::newRow("unused is not used") << QStringList{"unused"} << V7UserProfileLifecycle::waiting;
    }
    void v7()
    {
        QFETCH(QStringList, rowStates);
        QFETCH(V7UserProfileLifecycle, expected);
        // The empty second argument means that no package start is known.
        QCOMPARE(classifyV7UserProfileLifecycle(RouterRow::fromMaps(states(rowStates)), {}), expected);
    }

    // A package that a first log-in started is a card in use, whether a
    // session is open or not; a package that starts when assigned is not.
    void v7PackageStarts_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("startTime");
        QTest::addColumn<QString>("startsWhen"); // "unlisted": no profile row
        QTest::addColumn<V7UserProfileLifecycle>("expected");
        using L = V7UserProfileLifecycle;
        // Four kinds of package times six situations give 24 rows. An empty kind is a profile row
        // whose starts-when is blank; unlisted is a package with no profile row at all.
        for (const QString &kind :
             {QStringLiteral("first-auth"), QStringLiteral("assigned"), QString(), QStringLiteral("unlisted")}) {
            // Only first-auth changes an expected result. Assigned, blank and unlisted packages
            // all stay waiting while they run.
            const bool firstAuth = kind == QLatin1String("first-auth");
            // Row names must tell the kinds apart, and a blank kind would leave nothing before the
            // comma.
            const QByteArray k = kind.isEmpty() ? QByteArray("no starts-when") : kind.toUtf8();
            QTest::newRow(k + ", waiting") << "waiting" << false << kind << L::waiting;
            QTest::newRow(k + ", running") << "running" << true << kind << (firstAuth ? L::active : L::waiting);
            QTest::newRow(k + ", running, no start time")
                << "running" << false << kind << (firstAuth ? L::active : L::waiting);
            // A start time with no state reads the same as running: active for first-auth, waiting
            // for the others.
            QTest::newRow(k + ", start time, no state") << "" << true << kind << (firstAuth ? L::active : L::waiting);
            QTest::newRow(k + ", running-active") << "running-active" << true << kind << L::active;
            QTest::newRow(k + ", used") << "used" << true << kind << L::expired;
        }
    }
    void v7PackageStarts()
    {
        QFETCH(QString, state);
        QFETCH(bool, startTime);
        QFETCH(QString, startsWhen);
        QFETCH(V7UserProfileLifecycle, expected);
        QVariantMap row{{"user", "abc"}, {"profile", "1-Day"}, {"state", state}};
        // Without a start time the field is left out altogether, not set to blank.
        if (startTime)
            row.insert(QStringLiteral("start-time"), QStringLiteral("2024-06-02 08:00:00"));
        QList<RouterRow> profiles;
        // The lookup goes by package name, so the 1-Day here has to match the profile of the
        // assignment above.
        if (startsWhen != QLatin1String("unlisted"))
            profiles.append(RouterRow(QVariantMap{{"name", "1-Day"}, {"starts-when", startsWhen}}));
        QCOMPARE(classifyV7UserProfileLifecycle({RouterRow(row)}, packageStartsOf(profiles)), expected);
    }

    // A package that started when assigned (start time 10:00) shows no use
    // by itself: a closed session that ended since it started does; an open
    // one, or one that ended before the start (beyond the clocks'
    // allowance), does not. A package waiting or used up keeps its stage.
    void v7ClosedSessionsSinceTheStart_data()
    {
        // The package in these cases starts when assigned, so running alone means waiting, and any
        // change to active must come from the session.
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("ended"); // "open": the session is open
        QTest::addColumn<V7UserProfileLifecycle>("expected");
        using L = V7UserProfileLifecycle;
        QTest::newRow("ended after the start") << "running"
                                               << "2024-06-02 11:00:00" << L::active;
        // The package starts at 10:00. An end at 09:56 is 4 minutes early and still counts, while
        // 09:50 is 10 minutes early and does not, so the allowance lies between the two.
        QTest::newRow("ended within the allowance") << "running"
                                                    << "2024-06-02 09:56:00" << L::active;
        QTest::newRow("ended before the start") << "running"
                                                << "2024-06-02 09:50:00" << L::waiting;
        // The same moment as in the first row, in the other date form a router may send; both must
        // be understood.
        QTest::newRow("month/day/year end") << "running"
                                            << "jun/02/2024 11:00:00" << L::active;
        // An end that cannot be read counts as use, so the card is not shown as unused on missing
        // data.
        QTest::newRow("end unreadable") << "running"
                                        << "" << L::active;
        // A customer on line now has used the card, whatever ended before.
        QTest::newRow("open session") << "running"
                                      << "open" << L::active;
        QTest::newRow("waiting package") << "waiting"
                                         << "2024-06-02 11:00:00" << L::waiting;
        QTest::newRow("used package") << "used"
                                      << "2024-06-02 11:00:00" << L::expired;
    }
    void v7ClosedSessionsSinceTheStart()
    {
        QFETCH(QString, state);
        QFETCH(QString, ended);
        QFETCH(V7UserProfileLifecycle, expected);
        const RouterRow assignment(QVariantMap{
            {"user", "abc"}, {"profile", "1-Day"}, {"state", state}, {"start-time", "2024-06-02 10:00:00"}});
        const PackageStarts starts =
            packageStartsOf({RouterRow(QVariantMap{{"name", "1-Day"}, {"starts-when", "assigned"}})});
        const bool open = ended == QLatin1String("open");
        // A closed session carries its end but a blank start, so it is judged by the end alone. An
        // open one carries a start and no end.
        const RouterRow session(QVariantMap{{"user", "abc"},
                                            {"active", open ? "true" : "false"},
                                            {"started", open ? "2024-06-02 10:30:00" : ""},
                                            {"ended", open ? "" : ended}});
        // Sessions are passed as pointers, so the row must live until the call returns.
        QCOMPARE(classifyV7UserProfileLifecycle({assignment}, starts, {&session}), expected);
        // No sessions: the package alone says nothing of use.
        if (state == QLatin1String("running"))
            QCOMPARE(classifyV7UserProfileLifecycle({assignment}, starts), V7UserProfileLifecycle::waiting);
    }
};

QTEST_GUILESS_MAIN(V6UserLifecycleTest)
#include "tst_v6_user_lifecycle.moc"
