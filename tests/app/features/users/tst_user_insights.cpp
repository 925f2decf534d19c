/*
 * Pins down how a card's traffic, limit, uptime and remaining time are worked out from router rows
 * that hold text. Each figure has several possible sources, and the data rows are built so that
 * the sources disagree and the result shows which one won. CardUse combines the usage, the uptime
 * and the session count of one read, with a flag that tells a failed session read from an empty
 * one. The functions under test take plain maps and an explicit "now", so no router, screen or
 * clock is needed.
 */
#include "features/users/user_insights.h"

#include <QtTest>

using namespace corvane;

// Data columns travel through QVariant, so this list type is declared to the meta type system.
Q_DECLARE_METATYPE(QList<QVariantMap>)

class UserInsightsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void usage_data()
    {
        QTest::addColumn<QVariantMap>("monitor");
        QTest::addColumn<QVariantMap>("user");
        QTest::addColumn<QList<QVariantMap>>("sessions");
        QTest::addColumn<QVariantMap>("profile");
        QTest::addColumn<qint64>("download");
        QTest::addColumn<qint64>("upload");
        QTest::addColumn<QString>("figure");
        QTest::addColumn<int>("permille"); // -1 without a limit
        QTest::addColumn<QString>("note");
        // The unreadable "abc" adds nothing while its row still counts for the upload, so the sums
        // are 300 down and 20 + 5 = 25 up.
        const QList<QVariantMap> sessions{{{"download", "300"}, {"upload", "20"}},
                                          {{"download", "abc"}, {"upload", "5"}}};
        // The monitor's totals win over the user's 9 and over the sessions: 2048 + 1024 = 3072
        // bytes, shown as 3.0 KB.
        QTest::newRow("monitor first") << QVariantMap{{"total-download", "2048"}, {"total-upload", "1024"}}
                                       << QVariantMap{{"download-used", "9"}} << sessions << QVariantMap() << 2048LL
                                       << 1024LL << "3.0 KB" << -1 << "لم يُكتشف حد نقل إجمالي لهذه الباقة.";
        // A zero from the monitor counts as no answer. The sessions' 300 is taken before the
        // user's 500, so the order is monitor, sessions, user, and 300 + 25 gives 325 B.
        QTest::newRow("a zero falls to the sessions")
            << QVariantMap{{"total-download", "0"}} << QVariantMap{{"download-used", "500"}} << sessions
            << QVariantMap() << 300LL << 25LL << "325 B" << -1 << "لم يُكتشف حد نقل إجمالي لهذه الباقة.";
        // Neither "abc" nor the negative "-7" is accepted as a count. With no sessions either, the
        // download comes from the user's 700 and the upload ends at 0.
        QTest::newRow("no whole number skipped")
            << QVariantMap{{"total-download", "abc"}, {"upload", "-7"}} << QVariantMap{{"download", "700"}}
            << QList<QVariantMap>() << QVariantMap() << 700LL << 0LL << "700 B" << -1
            << "لم يُكتشف حد نقل إجمالي لهذه الباقة.";
        // A transfer limit of 0 means no limit there, so the data limit of 1000 applies: 250 /
        // 1000 is 250 permille, or 25.0%.
        QTest::newRow("zero limit, data limit used")
            << QVariantMap{{"total-download", "250"}, {"total-upload", "0"}} << QVariantMap() << QList<QVariantMap>()
            << QVariantMap{{"transfer-limit", "0"}, {"data-limit", "1000"}} << 250LL << 0LL << "250 B / 1000 B" << 250
            << "المستخدم استهلك 25.0% من الحجم المحدد.";
        // The share stops at 1, thus 1000 permille and 100.0%, while the figure still shows the
        // real use: 1500 / 1024 rounds to 1.5 KB.
        QTest::newRow("over the limit is full")
            << QVariantMap{{"total-download", "1500"}} << QVariantMap() << QList<QVariantMap>()
            << QVariantMap{{"transfer-limit", "1000"}} << 1500LL << 0LL << "1.5 KB / 1000 B" << 1000
            << "المستخدم استهلك 100.0% من الحجم المحدد.";
    }
    void usage()
    {
        QFETCH(QVariantMap, monitor);
        QFETCH(QVariantMap, user);
        QFETCH(QList<QVariantMap>, sessions);
        QFETCH(QVariantMap, profile);
        const UserUsage usage = UserUsage::of(monitor, user, sessions, profile);
        QTEST(usage.download, "download");
        QTEST(usage.upload, "upload");
        QTEST(usage.figure(), "figure");
        // Rounded to whole thousandths so that the shares compare as integers. An absent share
        // becomes -1, which no real share gives.
        QTEST(usage.share() ? int(std::lround(*usage.share() * 1000)) : -1, "permille");
        QTEST(usage.note(), "note");
    }

    void uptime()
    {
        // The arguments are monitor, user and sessions. With nothing in any of them the result is
        // a dash.
        QCOMPARE(userTotalUptime({}, {}, {}), "-");
        // The sessions' times are joined as text and not added up, and a session without an uptime
        // stands as 0s.
        QCOMPARE(userTotalUptime({}, {}, {{{"uptime", "1h"}}, {}}), "1h + 0s");
        // The user's own total wins over the sessions, and on the next line the monitor's total
        // wins over the user's.
        QCOMPARE(userTotalUptime({}, {{"uptime-used", "3h"}}, {{{"uptime", "1h"}}}), "3h");
        QCOMPARE(userTotalUptime({{"total-uptime", "2d"}}, {{"total-uptime", "3h"}}, {}), "2d");
    }

    // The traffic, the time and the number of sessions come from one read:
    // an expired card whose sessions all ended counts them beside its traffic.
    void cardUseComesFromOneRead_data()
    {
        QTest::addColumn<QVariantMap>("monitor");
        QTest::addColumn<QList<QVariantMap>>("sessions");
        QTest::addColumn<bool>("read");
        QTest::addColumn<qint64>("download");
        QTest::addColumn<qint64>("upload");
        QTest::addColumn<QString>("uptime");
        QTest::addColumn<int>("count");
        // The totals equal the sums of the two sessions below (400000000 + 97967513 and 30000000 +
        // 2086425). The monitor reports no active session, yet the count has to be 2.
        const QVariantMap monitor{
            {"total-download", "497967513"}, {"total-upload", "32086425"}, {"active-sessions", "0"}};
        const QList<QVariantMap> ended{{{"user", "u1"},
                                        {"active", "false"},
                                        {"uptime", "1h20m"},
                                        {"download", "400000000"},
                                        {"upload", "30000000"}},
                                       {{"user", "u1"},
                                        {"active", "false"},
                                        {"uptime", "00:50:30"},
                                        {"download", "97967513"},
                                        {"upload", "2086425"}}};
        // Unlike userTotalUptime, the times are added here, across both notations: 1h20m and
        // 00:50:30 make 2h10m30s.
        QTest::newRow("ended sessions: counted with their traffic and time")
            << monitor << ended << true << 497967513LL << 32086425LL << "2h10m30s" << 2;
        QTest::newRow("no session kept: nothing used")
            << QVariantMap() << QList<QVariantMap>() << true << 0LL << 0LL << "-" << 0;
        // With the read marked as failed, the empty list says nothing about the sessions, so the
        // count is absent (-1 here) and not 0 as in the row above.
        QTest::newRow("the session read failed: the monitor's totals, no count")
            << QVariantMap{{"total-download", "100"}, {"total-upload", "5"}, {"total-uptime", "3d"}}
            << QList<QVariantMap>() << false << 100LL << 5LL << "3d" << -1;
        QTest::newRow("a session without its uptime counts no time")
            << QVariantMap() << QList<QVariantMap>{{{"active", "true"}, {"download", "7"}}} << true << 7LL << 0LL
            << "0s" << 1;
    }
    void cardUseComesFromOneRead()
    {
        QFETCH(QVariantMap, monitor);
        QFETCH(QList<QVariantMap>, sessions);
        QFETCH(bool, read);
        const CardUse use = CardUse::of(monitor, {}, sessions, read, {{"transfer-limit", "1000000000"}});
        QTEST(use.usage.download, "download");
        QTEST(use.usage.upload, "upload");
        QTEST(use.uptime, "uptime");
        QTEST(use.sessions ? int(*use.sessions) : -1, "count");
        // The limit comes from the profile, so it holds in each row, also when the session read
        // failed.
        QCOMPARE(use.usage.limit, std::optional<qint64>(1000000000));
    }

    void remaining_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<qint64>("secondsFromNow");
        QTest::addColumn<QString>("label");
        // 26 hours and 10 minutes: once there are days, the label stops at the hours and the 10
        // minutes are dropped.
        QTest::newRow("days and hours") << "2025-03-01 10:00:00" << qint64(26 * 3600 + 600) << "يوم وساعتين";
        QTest::newRow("hours and minutes") << "2025-03-01 10:00:00" << qint64(5 * 3600 + 7 * 60) << "5 ساعات و7 دقائق";
        // 30 hours past make one whole day. The 3 hours of the next row do not fill a day and read
        // as less than one.
        QTest::newRow("a day past") << "2025-03-01 10:00:00" << qint64(-30 * 3600) << "منتهية منذ يوم";
        QTest::newRow("hours past") << "2025-03-01 10:00:00" << qint64(-3 * 3600) << "منتهية منذ أقل من يوم";
        // The router's month/day/year form reads as the expiry shown above it does.
        QTest::newRow("router's old form") << "mar/01/2025 10:00:00" << qint64(3600) << "ساعة";
        // An end that cannot be read gives the same dash as no end at all.
        QTest::newRow("unreadable") << "soon" << qint64(3600) << "-";
        QTest::newRow("none") << "" << qint64(0) << "-";
    }
    void remaining()
    {
        QFETCH(QString, end);
        QFETCH(qint64, secondsFromNow);
        // The end time is local 1 March 2025 10:00; "now" is that many seconds before it.
        const QDateTime expiry(QDate(2025, 3, 1), QTime(10, 0));
        // A negative offset puts "now" after the end: -30 hours gives 2 March 16:00, which is past
        // the expiry.
        const QDateTime now = expiry.addSecs(-secondsFromNow);
        // An empty text in the table stands for an end the router did not give, and is passed as
        // nullopt.
        QTEST(userRemainingLabel(end.isEmpty() ? std::nullopt : std::optional<QString>(end), now), "label");
    }
};

QTEST_GUILESS_MAIN(UserInsightsTest)
#include "tst_user_insights.moc"
