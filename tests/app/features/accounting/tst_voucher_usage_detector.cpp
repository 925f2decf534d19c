/*
 * Checks the rules that decide from router rows alone whether a voucher card was used, with no
 * router or database involved. One half feeds sessions, users and assignments to
 * VoucherUsageDetector and compares the source and time of the evidence, which make a sale. The
 * other half asks VoucherRearmSafetyDetector whether a reversed card must stay off sale. The two
 * answers differ on purpose: detection measures from the hand-out, while a blocker mostly measures
 * from the reversal or ignores time. Fixed times make each result exact, and where no time can be
 * read the evidence is dated by the given "now".
 */
#include "features/accounting/voucher_usage_detector.h"

#include <QtTest>

// Records are built with only the fields a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace corvane;

namespace {

// The time that use is measured from. The cases put their router times relative to it, so moving
// it changes the expected result of many rows.
const Timestamp handOut = *Timestamp::parse(QStringLiteral("2024-06-01T12:00:00Z"));
// Passed in as the current time. A result of 2024-06-10T00:00:00.000Z therefore means that no time
// could be read from the row.
const Timestamp now = *Timestamp::parse(QStringLiteral("2024-06-10T00:00:00Z"));

// Dereferences the parsed value without a check, so the text has to be a valid ISO time.
Timestamp at(const char *iso)
{
    return *Timestamp::parse(QString::fromLatin1(iso));
}

// A card of router "r", handed out at the fixed time and available unless a row says otherwise.
// Its id contains the name as given, blanks included, and results are looked up under that id.
VoucherStockItem card(const QString &name, const QString &profile = QStringLiteral("1-Day"),
                      VoucherStockState state = VoucherStockState::available,
                      std::optional<Timestamp> rearmedAt = std::nullopt)
{
    return VoucherStockItem::checked({.id = QStringLiteral("r::") + name,
                                      .routerId = QStringLiteral("r"),
                                      .username = name,
                                      .profileName = profile,
                                      .unitPrice = Money(1000, QStringLiteral("YER"), 0),
                                      .allocatedAt = handOut,
                                      .state = state,
                                      .rearmedAt = rearmedAt});
}

// Builds a router row from plain text pairs. A field left out is really absent, which several
// cases need to tell apart from an empty value.
RouterRow row(std::initializer_list<std::pair<const char *, const char *>> fields)
{
    QVariantMap out;
    for (const auto &[k, v] : fields)
        out.insert(QString::fromLatin1(k), QString::fromLatin1(v));
    return RouterRow(out);
}

// A reversal whose details all come from the card, so the two agree on router, name and profile.
// Only the time of the reversal varies, and it is the boundary that the time-based blockers
// compare with.
VoucherSaleReversal reversalAt(const VoucherStockItem &item, Timestamp reversedAt)
{
    const Money price = item.unitPrice;
    return VoucherSaleReversal::checked({.id = item.id,
                                         .saleId = item.id,
                                         .voucherId = item.id,
                                         .routerId = item.routerId,
                                         .username = item.username,
                                         .salesPointId = QStringLiteral("p"),
                                         .profileName = item.profileName,
                                         .grossAmount = price,
                                         .commissionAmount = price.withMinorUnits(0),
                                         .networkNetAmount = price,
                                         .soldAt = handOut,
                                         .detectedAt = handOut,
                                         .reason = QStringLiteral("x"),
                                         .reversedAt = reversedAt,
                                         .createdAt = reversedAt});
}

using Rows = QList<RouterRow>;

} // namespace

// Needed to carry a whole card in a table column and fetch it back; it must stand outside any
// namespace.
Q_DECLARE_METATYPE(VoucherStockItem)

class TestVoucherUsageDetector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Session rows, user rows and card vary together. For a card without evidence both source and
    // time stay empty.
    void v6Detection_data()
    {
        QTest::addColumn<Rows>("sessions");
        QTest::addColumn<Rows>("users");
        QTest::addColumn<VoucherStockItem>("item");
        QTest::addColumn<QString>("source"); // empty: no evidence
        QTest::addColumn<QString>("time");
        const VoucherStockItem c = card("abc");
        // The router's "ABC " and the card's " abc" must meet: blanks and letter case do not count
        // when names are compared.
        QTest::newRow("active session, blanks and case")
            << Rows{row({{"user", "ABC "}, {"active", "true"}, {"started", "jun/02/2024 08:00:00"}})} << Rows{}
            << card(" abc") << "session-active"
            << "2024-06-02T08:00:00.000Z";
        // "yes" and "1" count as true as well as "true". The earlier session stands second in the
        // list, so simply taking the first match would fail.
        QTest::newRow("earliest of two sessions")
            << Rows{row({{"user", "abc"}, {"active", "yes"}, {"started", "2024-06-03 08:00:00"}}),
                    row({{"user", "abc"}, {"active", "1"}, {"started", "2024-06-02 08:00:00"}})}
            << Rows{} << c << "session-active"
            << "2024-06-02T08:00:00.000Z";
        // An open session proves use even without a start time, so the card is still booked, dated
        // now.
        QTest::newRow("session without time is now")
            << Rows{row({{"user", "abc"}, {"active", "true"}})} << Rows{} << c << "session-active"
            << "2024-06-10T00:00:00.000Z";
        // On v6 a closed session says nothing, although its start lies after the hand-out. On v7
        // the same row would count.
        QTest::newRow("inactive session ignored")
            << Rows{row({{"user", "abc"}, {"active", "false"}, {"started", "2024-06-02 08:00:00"}})} << Rows{} << c
            << ""
            << "";
        QTest::newRow("sold card never detected") << Rows{row({{"user", "abc"}, {"active", "true"}})} << Rows{}
                                                  << card("abc", "1-Day", VoucherStockState::sold) << ""
                                                  << "";
        // One second of uptime is enough. "never" is not a time, so the use is dated now.
        QTest::newRow("uptime without readable time")
            << Rows{} << Rows{row({{"name", "abc"}, {"uptime-used", "00:00:01"}, {"last-seen", "never"}})} << c
            << "v6-user-activity"
            << "2024-06-10T00:00:00.000Z";
        // A zero uptime and a dash both mean no use; neither may be taken for an unreadable time
        // and dated now.
        QTest::newRow("zero uptime and never seen")
            << Rows{} << Rows{row({{"name", "abc"}, {"uptime-used", "0:00:00"}, {"last-seen", "-"}})} << c << ""
            << "";
        // RouterOS v6 prints month/day/year: read as the real time, not now.
        QTest::newRow("v6 last-seen 299 s before hand-out")
            << Rows{} << Rows{row({{"name", "abc"}, {"last-seen", "jun/01/2024 11:55:01"}})} << c << "v6-user-activity"
            << "2024-06-01T11:55:01.000Z";
        // Two seconds earlier than the row before and no longer accepted: use may lie up to about
        // 300 seconds before the hand-out, which leaves room for clocks that disagree.
        QTest::newRow("v6 last-seen 301 s before hand-out")
            << Rows{} << Rows{row({{"name", "abc"}, {"last-seen", "jun/01/2024 11:54:59"}})} << c << ""
            << "";
        // The active flag does not outweigh an old last-seen time here. When a card is to go back
        // on sale, the same flag does block it.
        QTest::newRow("active user seen long before")
            << Rows{} << Rows{row({{"name", "abc"}, {"active", "true"}, {"last-seen", "may/01/2024 10:00:00"}})} << c
            << ""
            << "";
        // Seen on 5 June, after the hand-out but before the card went back on sale on 6 June. That
        // use belongs to the reversed sale and must not sell the card again.
        QTest::newRow("re-armed card measured from its return")
            << Rows{} << Rows{row({{"username", "abc"}, {"last-seen", "2024-06-05 00:00:00"}})}
            << card("abc", "1-Day", VoucherStockState::available, at("2024-06-06T00:00:00Z")) << ""
            << "";
        // The later of hand-out and re-arm counts. A re-arm on 1 May is older than the hand-out on
        // 1 June, so use on 5 June is new.
        QTest::newRow("re-arm before hand-out ignored")
            << Rows{} << Rows{row({{"username", "abc"}, {"last-seen", "2024-06-05 00:00:00"}})}
            << card("abc", "1-Day", VoucherStockState::available, at("2024-05-01T00:00:00Z")) << "v6-user-activity"
            << "2024-06-05T00:00:00.000Z";
    }
    void v6Detection()
    {
        QFETCH(Rows, sessions);
        QFETCH(Rows, users);
        QFETCH(VoucherStockItem, item);
        QFETCH(QString, source);
        QFETCH(QString, time);
        // One card goes in, so the result, keyed by card id, holds at most one entry.
        const auto found = VoucherUsageDetector::detectV6(sessions, {item}, users, now);
        if (source.isEmpty()) {
            QVERIFY(found.isEmpty());
            return;
        }
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.value(item.id).source, source);
        QCOMPARE(found.value(item.id).observedAt.toIso8601(), time);
    }

    // Assignments only: the call passes no sessions and no package starts, so the state and its
    // time decide alone.
    void v7Detection_data()
    {
        QTest::addColumn<Rows>("assignments");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("time");
        // An active package is use whatever its start. The time from 2020 is kept as it stands,
        // neither refused as too old nor replaced by now.
        QTest::newRow("running-active, any time") << Rows{row({{"user", "abc"},
                                                               {"profile", "1-Day"},
                                                               {"state", "running-active"},
                                                               {"start-time", "jan/02/2020 10:00:00"}})}
                                                  << "v7-assignment-active"
                                                  << "2020-01-02T10:00:00.000Z";
        // The start is recent and the profile fits, so only the state can rule the row out. A
        // search for "active" inside the text would wrongly accept it.
        QTest::newRow("inactive is not active") << Rows{row({{"user", "abc"},
                                                             {"profile", "1-Day"},
                                                             {"state", "inactive"},
                                                             {"start-time", "2024-06-02 10:00:00"}})}
                                                << ""
                                                << "";
        // This row has no profile field, and the state alone decides.
        QTest::newRow("waiting skipped") << Rows{row({{"user", "abc"}, {"state", "waiting"}})} << ""
                                         << "";
        // The state would count, but the package is not the one this card was sold with.
        QTest::newRow("other profile ignored")
            << Rows{row({{"user", "abc"}, {"profile", "1-Week"}, {"state", "running-active"}})} << ""
            << "";
        // An empty profile cannot be compared, so it does not exclude the row. Without a start
        // time the use is dated now.
        QTest::newRow("empty profile considered")
            << Rows{row({{"user", "abc"}, {"profile", ""}, {"state", "running-active"}})} << "v7-assignment-active"
            << "2024-06-10T00:00:00.000Z";
        // Unlike an active package, a used one must have started after the hand-out, less the
        // slack; January belongs to an earlier life of the card.
        QTest::newRow("used long before hand-out")
            << Rows{row({{"user", "abc"}, {"state", "used"}, {"start-time", "2024-01-01 00:00:00"}})} << ""
            << "";
        // The month/day/year form must be read as the real time. Otherwise the sale would be dated
        // 10 June instead of 2 June.
        QTest::newRow("used after hand-out, v7 before 7.10 form")
            << Rows{row({{"user", "abc"}, {"state", "used"}, {"start-time", "jun/02/2024 09:30:00"}})}
            << "v7-assignment-used"
            << "2024-06-02T09:30:00.000Z";
        // An assignment that is too old is passed over, not taken as the final answer, so the
        // search has to go on to the next row.
        QTest::newRow("older used skipped, next active taken")
            << Rows{row({{"user", "abc"}, {"state", "used"}, {"start-time", "2024-01-01 00:00:00"}}),
                    row({{"user", "abc"}, {"state", "running-active"}, {"start-time", "2024-06-03 00:00:00"}})}
            << "v7-assignment-active"
            << "2024-06-03T00:00:00.000Z";
        // When a state holds both words, "used" is tested first and names the source.
        QTest::newRow("active and used reads used")
            << Rows{row({{"user", "abc"}, {"state", "active used"}, {"start-time", "2024-06-03 00:00:00"}})}
            << "v7-assignment-used"
            << "2024-06-03T00:00:00.000Z";
    }
    void v7Detection()
    {
        QFETCH(Rows, assignments);
        QFETCH(QString, source);
        QFETCH(QString, time);
        const VoucherStockItem item = card("abc");
        // The empty arguments are the sessions and the package starts. Without the latter a merely
        // started package could not count as use.
        const auto found = VoucherUsageDetector::detectV7(assignments, {}, {item}, {}, now);
        if (source.isEmpty()) {
            QVERIFY(found.isEmpty());
            return;
        }
        QCOMPARE(found.value(item.id).source, source);
        QCOMPARE(found.value(item.id).observedAt.toIso8601(), time);
    }

    // A blocker is what keeps a reversed card off sale; no blocker means that it may be sold
    // again. Each line isolates one sign of use.
    void rearmBlockers()
    {
        const VoucherStockItem item = card("abc");
        // Four days after the hand-out. The cases below sit exactly on this time or just before
        // it.
        const Timestamp reversedAt = at("2024-06-05T10:00:00Z");
        const VoucherSaleReversal reversal = reversalAt(item, reversedAt);
        auto v6 = [&](Rows sessions, Rows users) {
            return VoucherRearmSafetyDetector::findV6Blocker(item, now, reversal, sessions, users);
        };
        // No rows at all leave nothing that speaks against putting the card back on sale.
        QVERIFY(!v6({}, {}));
        QCOMPARE(v6({row({{"user", "abc"}, {"active", "true"}})}, {})->source, QStringLiteral("session-active"));
        QCOMPARE(v6({}, {row({{"name", "abc"}, {"active", "true"}})})->source, QStringLiteral("v6-user-active"));
        // Uptime has no date, so it cannot be placed before the reversal and blocks at any value
        // above zero.
        QCOMPARE(v6({}, {row({{"name", "abc"}, {"uptime-used", "3s"}})})->source, QStringLiteral("v6-user-uptime"));
        // A last-seen text that cannot be read as a time blocks too: in doubt the card stays off
        // sale.
        QCOMPARE(v6({}, {row({{"name", "abc"}, {"last-seen", "yesterday"}})})->source,
                 QStringLiteral("v6-user-last-seen-unknown-time"));
        // Exactly the moment of the reversal counts as after it, and one second earlier, 09:59:59,
        // does not block.
        const auto exact = v6({}, {row({{"name", "abc"}, {"last-seen", "jun/05/2024 10:00:00"}})});
        QCOMPARE(exact->source, QStringLiteral("v6-user-last-seen-after-reversal"));
        QCOMPARE(exact->observedAt, reversedAt);
        QVERIFY(!v6({}, {row({{"name", "abc"}, {"last-seen", "jun/05/2024 09:59:59"}})}));

        auto v7 = [&](Rows assignments) {
            return VoucherRearmSafetyDetector::findV7Blocker(assignments, item, now, reversal, {}, {});
        };
        // Used, but nobody can tell when, so the card is held back under a source that says so.
        QCOMPARE(v7({row({{"user", "abc"}, {"state", "used"}})})->source,
                 QStringLiteral("v7-assignment-used-unknown-time"));
        QCOMPARE(v7({row({{"user", "abc"}, {"state", "used"}, {"start-time", "2024-06-05 10:00:00"}})})->source,
                 QStringLiteral("v7-assignment-used-after-reversal"));
        // Use an hour before the reversal belongs to the reversed sale, and "inactive" is no use.
        // Both rows are passed over and nothing blocks.
        QVERIFY(!v7({row({{"user", "abc"}, {"state", "used"}, {"start-time", "2024-06-05 09:00:00"}}),
                     row({{"user", "abc"}, {"state", "inactive"}})}));
        // An active package blocks at once, with or without a start time.
        QCOMPARE(v7({row({{"user", "abc"}, {"state", "running-active"}})})->source,
                 QStringLiteral("v7-assignment-active"));
    }

    // Every assignment state against every kind of package start: a package
    // that a first log-in started is a used card (booked, never put back on
    // sale); one that starts when assigned says nothing until it is active or
    // used; a started package of a profile the router no longer lists cannot
    // be put back on sale.
    void v7PackageStarts_data()
    {
        // The table holds 25 rows: six states for each of four kinds of package start, and one
        // extra row at the end. Evidence and blocker are listed side by side because they may
        // differ for the same assignment.
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("startTime");
        QTest::addColumn<QString>("startsWhen"); // "unlisted": no profile row
        QTest::addColumn<QString>("evidence");   // empty: none
        QTest::addColumn<QString>("evidenceTime");
        QTest::addColumn<QString>("blocker"); // empty: may be re-armed
        // After the hand-out on 1 June and before the reversal on 5 June, so it is new use for
        // detection and old use for a blocker that compares times.
        const QString started = QStringLiteral("2024-06-02 08:00:00");
        const QString startedIso = QStringLiteral("2024-06-02T08:00:00.000Z");
        const QString nowIso = now.toIso8601();
        for (const QString &kind :
             {QStringLiteral("first-auth"), QStringLiteral("assigned"), QString(), QStringLiteral("unlisted")}) {
            // Only this kind turns a started package into proof of use, since nothing but a log-in
            // starts it.
            const bool firstAuth = kind == QLatin1String("first-auth");
            const bool unlisted = kind == QLatin1String("unlisted");
            const QByteArray k = kind.isEmpty() ? QByteArray("no starts-when") : kind.toUtf8();
            QTest::newRow(k + ", waiting") << "waiting" << QString() << kind << ""
                                           << ""
                                           << "";
            // The three outcomes: started by a log-in, the package is evidence and blocks; on an
            // unlisted profile it only blocks, as nobody can tell what started it; otherwise it
            // does neither.
            QTest::newRow(k + ", running after a log-off")
                << "running" << started << kind << (firstAuth ? "v7-assignment-started" : "")
                << (firstAuth ? startedIso : QString())
                << (firstAuth  ? "v7-assignment-started"
                    : unlisted ? "v7-assignment-start-unknown"
                               : "");
            // "running" already means started, so the outcome is the same as with a start time,
            // except that the evidence is dated now.
            QTest::newRow(k + ", running without a start time")
                << "running" << QString() << kind << (firstAuth ? "v7-assignment-started" : "")
                << (firstAuth ? nowIso : QString())
                << (firstAuth  ? "v7-assignment-started"
                    : unlisted ? "v7-assignment-start-unknown"
                               : "");
            // The reverse case: a start time alone shows that the package has started, even when
            // the state is empty.
            QTest::newRow(k + ", start time without a state")
                << "" << started << kind << (firstAuth ? "v7-assignment-started" : "")
                << (firstAuth ? startedIso : QString())
                << (firstAuth  ? "v7-assignment-started"
                    : unlisted ? "v7-assignment-start-unknown"
                               : "");
            // From here on the kind makes no difference. An active package is use even when its
            // profile is unlisted.
            QTest::newRow(k + ", running-active") << "running-active" << started << kind << "v7-assignment-active"
                                                  << startedIso << "v7-assignment-active";
            // Evidence but no blocker: the start on 2 June follows the hand-out and precedes the
            // reversal.
            QTest::newRow(k + ", used before the reversal")
                << "used" << started << kind << "v7-assignment-used" << startedIso << "";
        }
        // Too old to book a sale, yet it still blocks, because this blocker does not look at the
        // time. A package already started by a log-in must not be sold as new.
        QTest::newRow("first-auth, started before this hand-out") << "running"
                                                                  << "2024-05-01 08:00:00"
                                                                  << "first-auth"
                                                                  << ""
                                                                  << ""
                                                                  << "v7-assignment-started";
    }
    void v7PackageStarts()
    {
        QFETCH(QString, state);
        QFETCH(QString, startTime);
        QFETCH(QString, startsWhen);
        QFETCH(QString, evidence);
        QFETCH(QString, evidenceTime);
        QFETCH(QString, blocker);
        QVariantMap fields{{"user", "abc"}, {"profile", "1-Day"}, {"state", state}};
        // An empty column means that the row has no start-time field at all, not a field with
        // empty text.
        if (!startTime.isEmpty())
            fields.insert(QStringLiteral("start-time"), startTime);
        const Rows assignments{RouterRow(fields)};
        // The other profile starts at the first log-in and is in the list each time. An unlisted
        // 1-Day must not borrow its answer.
        Rows profiles{row({{"name", "1-Week"}, {"starts-when", "first-auth"}})};
        // The empty kind still adds the profile, with an empty starts-when. That is a listed
        // package and differs from one whose row is absent.
        if (startsWhen != QLatin1String("unlisted"))
            profiles.append(RouterRow(QVariantMap{{"name", "1-Day"}, {"starts-when", startsWhen}}));
        const PackageStarts starts = packageStartsOf(profiles);
        const VoucherStockItem item = card("abc");

        const auto found = VoucherUsageDetector::detectV7(assignments, {}, {item}, starts, now);
        // For a card without evidence, value() returns a default entry with an empty source, so
        // one comparison covers both outcomes.
        QCOMPARE(found.value(item.id).source, evidence);
        if (!evidence.isEmpty())
            QCOMPARE(found.value(item.id).observedAt.toIso8601(), evidenceTime);

        const auto found2 = VoucherRearmSafetyDetector::findV7Blocker(
            assignments, item, now, reversalAt(item, at("2024-06-05T10:00:00Z")), {}, starts);
        // No blocker is turned into empty text, which matches the empty column.
        QCOMPARE(found2 ? found2->source : QString(), blocker);
    }

    // Sessions on v7, open and closed, beside the card's assignment: a card
    // with a session since its hand-out was used, whatever its package shows
    // (a package that starts when assigned runs between sessions), and is
    // never put back on sale; a session of an earlier life of the card, or of
    // another card, says nothing.
    void v7Sessions_data()
    {
        // Source and time are joined into one text, so a row that gets the right source from the
        // wrong session still fails.
        QTest::addColumn<Rows>("sessions");
        QTest::addColumn<QString>("startsWhen");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("evidence"); // source@time, empty: none
        QTest::addColumn<QString>("blocker");  // source@time, empty: may be re-armed
        const auto closed = [](const char *started, const char *ended) {
            return row({{"user", "abc"}, {"active", "false"}, {"started", started}, {"ended", ended}});
        };
        // A short visit, closed after 4 minutes 22 seconds. It lies after the hand-out and before
        // the reversal.
        const Rows loggedOff{closed("2024-06-02 08:00:00", "2024-06-02 08:04:22")};
        // A closed session dates the use by its start, 08:00:00, not by its end.
        const QString used = QStringLiteral("session-ended@2024-06-02T08:00:00.000Z");
        for (const char *kind : {"assigned", "first-auth"}) {
            const bool firstAuth = QByteArray(kind) == "first-auth";
            const QString started = QStringLiteral("v7-assignment-started@2024-06-02T08:00:00.000Z");
            // Where the log-in started the package, the package names the source before the closed
            // session does. Otherwise the session is the only sign of use.
            QTest::newRow(QByteArray(kind) + ", running after a log-off")
                << loggedOff << kind << "running" << (firstAuth ? started : used) << (firstAuth ? started : used);
            // The answers part here: the used package makes the sale, but lying before the
            // reversal it does not block. The closed session does, so the card still stays off
            // sale.
            QTest::newRow(QByteArray(kind) + ", used up after a log-off")
                << loggedOff << kind << "used"
                << "v7-assignment-used@2024-06-02T08:00:00.000Z" << used;
            // The session is enough by itself, so a card whose assignment has been removed is
            // still found.
            QTest::newRow(QByteArray(kind) + ", no assignment left") << loggedOff << kind << "" << used << used;
        }
        // Back again: the sale is dated by the first use since the hand-out;
        // the open session is what blocks a re-arm.
        QTest::newRow("session open and closed ones: the first use")
            << Rows{closed("2024-06-02 08:00:00", "2024-06-02 08:10:00"),
                    row({{"user", "abc"}, {"active", "true"}, {"started", "2024-06-03 09:00:00"}})}
            << "assigned"
            << "running"
            << "session-ended@2024-06-02T08:00:00.000Z"
            << "session-active@2024-06-03T09:00:00.000Z";
        // Listed with the later session first, so the earliest must be searched for and not taken
        // from the order of the rows.
        QTest::newRow("the earliest of two closed sessions")
            << Rows{closed("2024-06-03 08:00:00", "2024-06-03 08:10:00"),
                    closed("2024-06-02 08:00:00", "2024-06-02 08:10:00")}
            << "assigned"
            << "running" << used << used;
        // The end decides whether a session counts, the start dates it. This one began an hour
        // before the hand-out and ended just inside the slack, so the evidence carries 11:00:00.
        QTest::newRow("ended 299 s before the hand-out")
            << Rows{closed("2024-06-01 11:00:00", "2024-06-01 11:55:01")} << "assigned"
            << "running"
            << "session-ended@2024-06-01T11:00:00.000Z"
            << "session-ended@2024-06-01T11:00:00.000Z";
        // Two seconds shorter, and the session falls outside the slack. It then neither sells the
        // card nor blocks it.
        QTest::newRow("ended 301 s before the hand-out")
            << Rows{closed("2024-06-01 11:00:00", "2024-06-01 11:54:59")} << "assigned"
            << "running"
            << ""
            << "";
        // Without an end the start on 1 May takes its place in the comparison and lies well before
        // the hand-out.
        QTest::newRow("no end time: judged by its start")
            << Rows{row({{"user", "abc"}, {"active", "false"}, {"started", "2024-05-01 08:00:00"}})} << "assigned"
            << "running"
            << ""
            << "";
        // "no" reads as closed, and "soon" is not a time. A session that cannot be placed counts
        // as use, dated now, and keeps the card off sale.
        QTest::newRow("no readable time: now")
            << Rows{row({{"user", "abc"}, {"active", "no"}, {"started", "soon"}})} << "assigned"
            << "running"
            << "session-ended@2024-06-10T00:00:00.000Z"
            << "session-ended@2024-06-10T00:00:00.000Z";
        // "abcd" begins with "abc", so names have to match as a whole.
        QTest::newRow("another card's session")
            << Rows{row({{"user", "abcd"}, {"active", "false"}, {"started", "2024-06-02 08:00:00"}})} << "assigned"
            << "running"
            << ""
            << "";
    }
    void v7Sessions()
    {
        QFETCH(Rows, sessions);
        QFETCH(QString, startsWhen);
        QFETCH(QString, state);
        QFETCH(QString, evidence);
        QFETCH(QString, blocker);
        Rows assignments; // a state of "" is no assignment
        // The package start is the same in each row, 2 June at 08:00:00, equal to the start of the
        // first closed session.
        if (!state.isEmpty())
            assignments.append(RouterRow(QVariantMap{
                {"user", "abc"}, {"profile", "1-Day"}, {"state", state}, {"start-time", "2024-06-02 08:00:00"}}));
        const PackageStarts starts =
            packageStartsOf({RouterRow(QVariantMap{{"name", "1-Day"}, {"starts-when", startsWhen}})});
        const VoucherStockItem item = card("abc");
        // Turns missing evidence into empty text, so that a row expecting nothing needs no branch
        // of its own.
        const auto text = [](const std::optional<VoucherUsageEvidence> &e) {
            return e ? e->source + QLatin1Char('@') + e->observedAt.toIso8601() : QString();
        };
        const auto found = VoucherUsageDetector::detectV7(assignments, sessions, {item}, starts, now);
        // Asks contains() first: value() would return a default entry for a missing card, and its
        // time would end up in the text.
        QCOMPARE(text(found.contains(item.id) ? std::optional(found.value(item.id)) : std::nullopt), evidence);
        // The reversal comes after most of these sessions, and they still block it: for closed
        // sessions the hand-out is the boundary, not the reversal.
        QCOMPARE(text(VoucherRearmSafetyDetector::findV7Blocker(
                     assignments, item, now, reversalAt(item, at("2024-06-05T10:00:00Z")), sessions, starts)),
                 blocker);
    }
};

// Rows go in and evidence comes out, so the test runs without a window system.
QTEST_GUILESS_MAIN(TestVoucherUsageDetector)
#include "tst_voucher_usage_detector.moc"
