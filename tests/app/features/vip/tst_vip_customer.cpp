/*
 * Checks how a customer record is read from JSON, written back and judged against a moment in
 * time: days left, the due reminder and how many customers run out within a week. The JSON cases
 * go through fromJson and toJson, and the date cases build records with the helpers below. The
 * current time is handed to each judgement as an argument, so fixed dates give fixed answers. The
 * cases share no records; the one thing a case changes outside itself is the TZ variable, which it
 * must undo.
 */
#include "core/presentation/display_text.h"
#include "features/vip/vip_customer.h"

#include <QJsonObject>
#include <QTest>

using namespace corvane;

namespace {

// The fields are read as wall-clock time in the zone in force at the call, so a case that changes
// the zone has to do so before it calls this.
Timestamp local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return Timestamp::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime)).toLocal();
}

// The status is the one fromJson gives a manual record, so the record comes back unchanged from a
// round trip.
VipCustomer manual(const Timestamp &expiry)
{
    VipCustomer c;
    c.id = QStringLiteral("c1");
    c.cardNumber = QStringLiteral("100200");
    c.expiryMode = VipExpiryMode::manual;
    c.manualExpiryAt = expiry;
    c.syncStatus = VipRouterSyncStatus::manualOverride;
    return c;
}

} // namespace

class VipCustomerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsOlderForms_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("manualSet");
        QTest::addColumn<bool>("routerSet");
        QTest::addColumn<QString>("status");
        // Older records have a single expiryAt. Without a router id it can only have been typed
        // in, so it becomes the manual expiry.
        QTest::newRow("legacy expiry only: manual") << QJsonObject{{"id", "a"}, {"expiryAt", "2025-03-01T00:00:00.000"}}
                                                    << "manual" << true << false << "manualOverride";
        // The same expiry beside a router assignment id is taken as the router's own, and the mode
        // follows it.
        QTest::newRow("legacy expiry with router id: router")
            << QJsonObject{{"id", "a"}, {"expiryAt", "2025-03-01T00:00:00.000"}, {"routerUserProfileId", "*5"}}
            << "router" << false << true << "pending";
        QTest::newRow("nothing: router without expiry")
            << QJsonObject{{"id", "a"}} << "router" << false << false << "pending";
        // A manual customer has no router sync that could have failed, so the stored error gives
        // way to manualOverride.
        QTest::newRow("manual stored as error reads manualOverride")
            << QJsonObject{{"id", "a"}, {"expiryMode", "manual"}, {"syncStatus", "error"}} << "manual" << false << false
            << "manualOverride";
        QTest::newRow("unknown status reads pending")
            << QJsonObject{{"id", "a"}, {"expiryMode", "router"}, {"syncStatus", "odd"}} << "router" << false << false
            << "pending";
    }
    // Mode and status are compared by name, which also pins the spelling of those names. For the
    // two expiries just their presence is checked, not the moment.
    void readsOlderForms()
    {
        QFETCH(QJsonObject, json);
        const VipCustomer c = VipCustomer::fromJson(json);
        QFETCH(QString, mode);
        QFETCH(bool, manualSet);
        QCOMPARE(vipExpiryModeName(c.expiryMode), mode);
        QCOMPARE(c.manualExpiryAt.has_value(), manualSet);
        QFETCH(bool, routerSet);
        QCOMPARE(c.routerExpiryAt.has_value(), routerSet);
        QFETCH(QString, status);
        QCOMPARE(vipRouterSyncStatusName(c.syncStatus), status);
    }

    void defaultsAndRoundTrip()
    {
        // The currency is trimmed and put in capitals. The string "false" is not a JSON boolean,
        // so enabled keeps its default of true.
        const VipCustomer c = VipCustomer::fromJson({{"currencyCode", " usd "}, {"enabled", "false"}});
        // A record without an id is given one, and it has to parse as a positive number.
        QVERIFY(!c.id.isEmpty());
        QVERIFY(c.id.toLongLong() > 0);
        QCOMPARE(c.currencyCode, QStringLiteral("USD"));
        QVERIFY(c.enabled);
        QCOMPARE(VipCustomer::fromJson({}).currencyCode, QStringLiteral("YER"));

        VipCustomer m = manual(local(2025, 3, 1));
        // Both expiries are set so that expiryAt has a choice: in manual mode it carries 1 March,
        // not the router's 1 April.
        m.routerExpiryAt = local(2025, 4, 1);
        const QJsonObject json = m.toJson();
        // Counts the keys written, so a field added to or dropped from toJson has to change this
        // number too.
        QCOMPARE(json.size(), 29);
        QCOMPARE(json.value("expiryAt").toString(), QStringLiteral("2025-03-01T00:00:00.000"));
        const VipCustomer back = VipCustomer::fromJson(json);
        // The two JSON forms are compared, so a field that toJson writes and fromJson ignores
        // shows up here.
        QCOMPARE(back.toJson(), json);
    }

    void remainingDays()
    {
        const Timestamp now = local(2025, 3, 10, 15);
        // An expiry already past gives 0, not a negative count.
        QCOMPARE(manual(local(2025, 3, 9, 8)).remainingExpiryDays(now), 0);
        QCOMPARE(manual(local(2025, 3, 10, 1)).remainingExpiryDays(now), 0);
        // Dates are compared, not spans of 24 hours: 01:00 on the 11th is just ten hours after
        // 15:00 on the 10th and still counts as one day.
        QCOMPARE(manual(local(2025, 3, 11, 1)).remainingExpiryDays(now), 1);
        VipCustomer pending = manual(local(2025, 3, 10, 1));
        pending.expiryMode = VipExpiryMode::router;
        pending.routerExpiryAt = pending.manualExpiryAt;
        // A package waiting for its first login has no running time yet, so the answer is empty
        // although a router expiry is set.
        pending.routerWaitingProfile = QStringLiteral("1-Month");
        QVERIFY(!pending.remainingExpiryDays(now));
    }

    // Across a change of the clocks a day of 23 hours still counts as a day.
    void remainingDaysAcrossDaylightSaving()
    {
        qputenv("TZ", "Europe/Berlin");
        // The C library rereads TZ at tzset, so the call has to follow each change of the
        // variable, the removal below included.
        tzset();
        const Timestamp now = local(2025, 3, 29, 23, 30);
        // Berlin skips an hour on 30 March 2025, so 23:30 on the 29th to 00:15 on the 31st is 23
        // hours 45 minutes. That is less than one full day, yet the dates lie two apart.
        const VipCustomer c = manual(local(2025, 3, 31, 0, 15));
        QCOMPARE(c.remainingExpiryDays(now), 2);
        qunsetenv("TZ");
        tzset();
    }

    void reminderBoundaries()
    {
        const Timestamp expiry = local(2025, 3, 20, 10, 30);
        const VipCustomer c = manual(expiry);
        // 432000 seconds are five days, so sending opens on 15 March at 10:30, and that very
        // second already counts as ready.
        const Timestamp sendFrom = expiry.addSeconds(-432000);
        QCOMPARE(c.reminderState(sendFrom).action, VipReminderAction::preExpiryReady);
        const VipReminderState early = c.reminderState(sendFrom.addSeconds(-1));
        QCOMPARE(early.action, VipReminderAction::tooEarly);
        QCOMPARE(early.date, std::optional<Timestamp>(sendFrom));
        QCOMPARE(c.reminderState(local(2025, 3, 20, 8)).label, QStringLiteral("إرسال تنبيه انتهاء اليوم"));
        QCOMPARE(c.reminderState(local(2025, 3, 22)).label, QStringLiteral("إرسال تنبيه الانتهاء"));
        VipCustomer sent = c;
        // The sent mark outweighs the dates: 2 January lies long before the window opens, and the
        // reminder still reads completed.
        sent.expirySentAt = local(2025, 1, 1);
        QCOMPARE(sent.reminderState(local(2025, 1, 2)).action, VipReminderAction::completed);
        // A card waiting for its first login names its package as one isolated
        // run: "1-Day" reads as the chip beside it does, never "Day-1".
        VipCustomer waiting;
        waiting.expiryMode = VipExpiryMode::router;
        waiting.routerWaitingProfile = QStringLiteral("1-Day");
        const QString line = waiting.reminderState(local(2025, 1, 2)).label;
        QCOMPARE(line, QStringLiteral("بانتظار أول تسجيل دخول • ") + displayText(QStringLiteral("1-Day")));
        QVERIFY(line.endsWith(QChar(0x2069))); // the isolate is closed
        VipCustomer blanks = c;
        blanks.expiryMode = VipExpiryMode::router;
        // A name made of blanks counts as no waiting package.
        blanks.routerWaitingProfile = QStringLiteral("   ");
        QVERIFY(!blanks.hasPendingRenewal());
    }

    void vipWithinSevenDays()
    {
        const Timestamp now = Timestamp::nowUtc();
        const auto customer = [&](std::optional<qint64> hoursAhead, VipExpiryMode mode) {
            VipCustomer c;
            c.id = VipCustomer::newId();
            c.expiryMode = mode;
            const std::optional<Timestamp> at =
                hoursAhead ? std::optional<Timestamp>(now.addSeconds(*hoursAhead * 3600)) : std::nullopt;
            if (mode == VipExpiryMode::manual)
                c.manualExpiryAt = at;
            else
                c.routerExpiryAt = at;
            return c;
        };
        // The limit is eight full days, exclusive: 191 hours count, 192 do not. The expiry an hour
        // ago and the missing one are left out, and the one two hours ahead counts, which makes
        // two.
        const QList<VipCustomer> customers{customer(7 * 24 + 23, VipExpiryMode::router),
                                           customer(8 * 24, VipExpiryMode::router), customer(-1, VipExpiryMode::manual),
                                           customer(std::nullopt, VipExpiryMode::manual),
                                           customer(2, VipExpiryMode::manual)};
        QCOMPARE(vipReminderFigures(customers, now).withinSevenDays, 2);
    }
};

QTEST_GUILESS_MAIN(VipCustomerTest)
#include "tst_vip_customer.moc"
