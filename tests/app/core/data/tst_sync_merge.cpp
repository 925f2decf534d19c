// The item-by-item merge of synced records on its own: two devices edit a
// record made of items (a customer list kept as preference text, a settings
// record), each stamping its writes as the local database does, and the
// versions meet in either order.
#include "core/json_text.h"
#include "core/data/sync_merge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace corvane;

namespace {

const QString deviceA = QStringLiteral("aaaa-device");
const QString deviceB = QStringLiteral("bbbb-device");

Timestamp at(qint64 seconds)
{
    return Timestamp::fromMilliseconds(1'800'000'000'000 + seconds * 1000);
}

SyncMergeRule customerList()
{
    SyncMergeRule rule;
    rule.label = QStringLiteral("عملاء VIP");
    rule.collections.insert(QStringLiteral("value"), {SyncMergeRule::Collection::Kind::list,
                                                      QStringLiteral("id"),
                                                      true,
                                                      {QStringLiteral("lastRouterSyncAt")},
                                                      {QStringLiteral("customerName")},
                                                      QString(),
                                                      true});
    return rule;
}

SyncMergeRule settingsRecord()
{
    SyncMergeRule rule;
    rule.quietFields = {QStringLiteral("updatedAt")};
    return rule;
}

// A customer list as the VIP screen stores it: "id:name[:note]" per customer.
QJsonObject listPayload(const QStringList &customers)
{
    QJsonArray list;
    for (const QString &customer : customers) {
        const QStringList parts = customer.split(QLatin1Char(':'));
        QJsonObject object{{QStringLiteral("id"), parts.value(0)}, {QStringLiteral("customerName"), parts.value(1)}};
        if (parts.size() > 2)
            object.insert(QStringLiteral("comment"), parts.value(2));
        list.append(object);
    }
    return {{QStringLiteral("valueType"), QStringLiteral("string")},
            {QStringLiteral("value"), QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))}};
}

QStringList customersOf(const QJsonObject &payload)
{
    QStringList out;
    const QJsonArray list = QJsonDocument::fromJson(payload.value(QStringLiteral("value")).toString().toUtf8()).array();
    for (const QJsonValue &item : list) {
        const QJsonObject object = item.toObject();
        QString text = object.value(QStringLiteral("id")).toString() + QLatin1Char(':') +
                       object.value(QStringLiteral("customerName")).toString();
        if (object.contains(QStringLiteral("comment")))
            text += QLatin1Char(':') + object.value(QStringLiteral("comment")).toString();
        out.append(text);
    }
    return out;
}

// One device's row of the record, written as the local database writes it.
struct Row
{
    SyncEntity entity;

    void write(const SyncMergeRule &rule, const QJsonObject &payload, Timestamp time, const QString &device)
    {
        std::optional<SyncEntity> previous;
        if (!entity.entityId.isEmpty())
            previous = entity;
        entity.payload = SyncMerge::stamp(rule, payload, previous, time, device);
        entity.entityType = QStringLiteral("preference");
        entity.entityId = QStringLiteral("vip_customers_v2_ws_r1");
        entity.updatedAt = time;
        entity.deviceId = device;
        entity.dirty = true;
    }
    void clean() { entity.dirty = false; }
};

// `local` takes in `remote` as a pull would: the merged record as the local
// device writes it, and what it reported.
struct Outcome
{
    QJsonObject payload;
    QList<SyncConflict> conflicts;
};
Outcome pull(const SyncMergeRule &rule, const Row &local, const Row &remote)
{
    const auto merged = SyncMerge::merge(rule, local.entity, remote.entity);
    if (!merged)
        return {};
    return {merged->payload(at(1000), local.entity.deviceId), merged->conflicts};
}

} // namespace

class TestSyncMerge : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stampKeepsTheTimesOfUnchangedItems()
    {
        const auto rule = customerList();
        Row row;
        row.write(rule, listPayload({QStringLiteral("1:Ali"), QStringLiteral("2:Salem")}), at(0), deviceA);
        // A record with collections always carries its clock, even when every
        // item changed with the record.
        QCOMPARE(row.entity.payload.value(SyncMerge::clockKey).toObject(), QJsonObject());
        row.write(rule, listPayload({QStringLiteral("1:Ali:note"), QStringLiteral("3:Huda")}), at(10), deviceB);
        const QJsonObject clock = row.entity.payload.value(SyncMerge::clockKey).toObject();
        const QJsonObject items = clock.value(QStringLiteral("items")).toObject();
        // Customer 1 changed over the first version; 3 is new and changed
        // with the record (no entry); 2 was removed, over its first version.
        QCOMPARE(items.value(QStringLiteral("value/1")).toArray(),
                 (QJsonArray{at(10).toIso8601(), deviceB, at(0).toIso8601(), deviceA}));
        QVERIFY(!items.contains(QStringLiteral("value/3")));
        QCOMPARE(items.value(QStringLiteral("valueType")).toArray(), (QJsonArray{at(0).toIso8601(), deviceA}));
        QCOMPARE(clock.value(QStringLiteral("removed")).toObject().value(QStringLiteral("value/2")).toArray(),
                 (QJsonArray{at(10).toIso8601(), deviceB, at(0).toIso8601(), deviceA}));
        // The readers' form is the list as it was stored.
        QCOMPARE(customersOf(row.entity.payload),
                 (QStringList{QStringLiteral("1:Ali:note"), QStringLiteral("3:Huda")}));

        // An unchanged customer keeps the stamp of its own last change.
        row.write(rule, listPayload({QStringLiteral("1:Ali:note"), QStringLiteral("3:Huda:x")}), at(20), deviceA);
        const QJsonObject later =
            row.entity.payload.value(SyncMerge::clockKey).toObject().value(QStringLiteral("items")).toObject();
        QCOMPARE(later.value(QStringLiteral("value/1")), items.value(QStringLiteral("value/1")));
        QCOMPARE(later.value(QStringLiteral("value/3")).toArray(),
                 (QJsonArray{at(20).toIso8601(), deviceA, at(10).toIso8601(), deviceB}));

        // A settings record that changed as a whole carries no clock at all.
        Row settings;
        settings.write(settingsRecord(), {{QStringLiteral("name"), QStringLiteral("x")}}, at(0), deviceA);
        QVERIFY(!settings.entity.payload.contains(SyncMerge::clockKey));
    }

    // Two devices start from one synced list and edit it apart; the merge
    // keeps what both saved, whichever side pulls.
    void listsMergeCustomerByCustomer_data()
    {
        QTest::addColumn<QStringList>("aList");
        QTest::addColumn<QStringList>("bList");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("conflicts");
        // Both start from 1:Ali and 2:Salem, synced. A writes at 10 s, B at 20 s: where both changed one customer, B's
        // wins.
        QTest::newRow("add / add") << QStringList{QStringLiteral("1:Ali"), QStringLiteral("2:Salem"),
                                                  QStringLiteral("3:سالم علي")}
                                   << QStringList{QStringLiteral("1:Ali"), QStringLiteral("2:Salem"),
                                                  QStringLiteral("4:Huda")}
                                   << QStringList{QStringLiteral("1:Ali"), QStringLiteral("2:Salem"),
                                                  QStringLiteral("3:سالم علي"), QStringLiteral("4:Huda")}
                                   << 0;
        QTest::newRow("add / edit another")
            << QStringList{QStringLiteral("1:Ali"), QStringLiteral("2:Salem"), QStringLiteral("3:Omar")}
            << QStringList{QStringLiteral("1:Ali"), QStringLiteral("2:Salem:note")}
            << QStringList{QStringLiteral("1:Ali"), QStringLiteral("2:Salem:note"), QStringLiteral("3:Omar")} << 0;
        QTest::newRow("edit / edit, other customers")
            << QStringList{QStringLiteral("1:Ali:a"), QStringLiteral("2:Salem")}
            << QStringList{QStringLiteral("1:Ali"), QStringLiteral("2:Salem:b")}
            << QStringList{QStringLiteral("1:Ali:a"), QStringLiteral("2:Salem:b")} << 0;
        QTest::newRow("edit / edit, one customer")
            << QStringList{QStringLiteral("1:Ali:from a"), QStringLiteral("2:Salem")}
            << QStringList{QStringLiteral("1:Ali:from b"), QStringLiteral("2:Salem")}
            << QStringList{QStringLiteral("1:Ali:from b"), QStringLiteral("2:Salem")} << 1;
        QTest::newRow("edit / edit, one customer, other members")
            << QStringList{QStringLiteral("1:Ali Omar"), QStringLiteral("2:Salem")}
            << QStringList{QStringLiteral("1:Ali:from b"), QStringLiteral("2:Salem")}
            << QStringList{QStringLiteral("1:Ali Omar:from b"), QStringLiteral("2:Salem")} << 0;
        QTest::newRow("remove / edit another") << QStringList{QStringLiteral("2:Salem")}
                                               << QStringList{QStringLiteral("1:Ali"), QStringLiteral("2:Salem:b")}
                                               << QStringList{QStringLiteral("2:Salem:b")} << 0;
        QTest::newRow("edit / later remove")
            << QStringList{QStringLiteral("1:Ali:a"), QStringLiteral("2:Salem")}
            << QStringList{QStringLiteral("2:Salem")} << QStringList{QStringLiteral("2:Salem")} << 1;
        QTest::newRow("remove / later edit") << QStringList{QStringLiteral("2:Salem")}
                                             << QStringList{QStringLiteral("1:Ali:b"), QStringLiteral("2:Salem")}
                                             << QStringList{QStringLiteral("1:Ali:b"), QStringLiteral("2:Salem")} << 1;
        QTest::newRow("same edit on both") << QStringList{QStringLiteral("1:Ali:same"), QStringLiteral("2:Salem")}
                                           << QStringList{QStringLiteral("1:Ali:same"), QStringLiteral("2:Salem")}
                                           << QStringList{QStringLiteral("1:Ali:same"), QStringLiteral("2:Salem")} << 0;
    }
    void listsMergeCustomerByCustomer()
    {
        QFETCH(QStringList, aList);
        QFETCH(QStringList, bList);
        QFETCH(QStringList, expected);
        QFETCH(int, conflicts);
        const auto rule = customerList();
        Row a;
        a.write(rule, listPayload({QStringLiteral("1:Ali"), QStringLiteral("2:Salem")}), at(0), deviceA);
        a.clean();
        Row b = a;
        a.write(rule, listPayload(aList), at(10), deviceA);
        b.write(rule, listPayload(bList), at(20), deviceB);

        // A pulls B's version, and B pulls A's: the same customers in the
        // same order on both.
        const Outcome onA = pull(rule, a, b);
        const Outcome onB = pull(rule, b, a);
        QCOMPARE(customersOf(onA.payload), expected);
        QCOMPARE(customersOf(onB.payload), expected);
        QCOMPARE(SyncMerge::withoutClock(onA.payload), SyncMerge::withoutClock(onB.payload));
        // Both sides see the same conflicts: changes of one customer made apart.
        QCOMPARE(int(onA.conflicts.size()), conflicts);
        QCOMPARE(int(onB.conflicts.size()), conflicts);

        // Merging the result again with either side changes nothing.
        Row merged;
        merged.entity = a.entity;
        merged.entity.payload = onA.payload;
        merged.entity.updatedAt = at(1000);
        merged.clean();
        for (const Row *side : {&a, &b}) {
            const Outcome again = pull(rule, merged, *side);
            QCOMPARE(customersOf(again.payload), expected);
        }
    }

    void aConflictSaysWhatWasReplaced()
    {
        const auto rule = customerList();
        Row a;
        a.write(rule, listPayload({QStringLiteral("1:سالم علي")}), at(0), deviceA);
        a.clean();
        const Row base = a;
        Row b = a;
        a.write(rule, listPayload({QStringLiteral("1:سالم علي:من A")}), at(10), deviceA);
        b.write(rule, listPayload({QStringLiteral("1:سالم علي:من B")}), at(20), deviceB);
        const Outcome onA = pull(rule, a, b);
        QCOMPARE(onA.conflicts.size(), 1);
        const SyncConflict &conflict = onA.conflicts.first();
        QCOMPARE(conflict.record, QStringLiteral("عملاء VIP"));
        QCOMPARE(conflict.item, QStringLiteral("سالم علي"));
        QCOMPARE(conflict.fields, QStringList{QStringLiteral("comment")});
        QCOMPARE(conflict.keptValue, QStringLiteral("comment: من B"));
        QCOMPARE(conflict.replacedValue, QStringLiteral("comment: من A"));
        QCOMPARE(conflict.keptAt, at(20));
        QCOMPARE(conflict.replacedAt, at(10));
        QCOMPARE(conflict.keptBy, deviceB);
        QCOMPARE(conflict.replacedBy, deviceA);
        const QJsonObject details =
            conflict.details([](const QString &id) { return id == deviceA ? QStringLiteral("PC") : id; });
        QCOMPARE(details.value(QStringLiteral("replacedBy")).toString(), QStringLiteral("PC"));
        QCOMPARE(details.value(QStringLiteral("fields")).toString(), QStringLiteral("comment"));

        // An edit made over the other device's version is no conflict, nor is
        // a difference only in what the app stamps by itself.
        Row c = a;
        c.clean();
        c.write(rule, listPayload({QStringLiteral("1:سالم علي:بعد A")}), at(30), deviceB);
        QVERIFY(pull(rule, a, c).conflicts.isEmpty());
        QVERIFY(pull(rule, c, a).conflicts.isEmpty());
        QJsonObject stampedOnly = listPayload({QStringLiteral("1:سالم علي")});
        QJsonArray list =
            QJsonDocument::fromJson(stampedOnly.value(QStringLiteral("value")).toString().toUtf8()).array();
        QJsonObject customer = list.first().toObject();
        customer.insert(QStringLiteral("lastRouterSyncAt"), QStringLiteral("now"));
        customer.insert(QStringLiteral("comment"), QStringLiteral("من A"));
        list[0] = customer;
        stampedOnly.insert(QStringLiteral("value"),
                           QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
        Row e = base;
        e.write(rule, stampedOnly, at(40), deviceB);
        QVERIFY(pull(rule, a, e).conflicts.isEmpty());
    }

    // What the app stamps on a customer by itself (a router refresh, made
    // later on a device that was offline) neither brings back a customer
    // removed elsewhere nor outweighs an edit made elsewhere; an edit over
    // another edit of the same member is no conflict the next time round.
    void membersKeepTheirOwnClocks()
    {
        const auto rule = customerList();
        const auto refreshed = [](const QStringList &customers, const QString &id, const QString &when) {
            QJsonObject payload = listPayload(customers);
            QJsonArray list =
                QJsonDocument::fromJson(payload.value(QStringLiteral("value")).toString().toUtf8()).array();
            for (qsizetype i = 0; i < list.size(); ++i) {
                QJsonObject customer = list.at(i).toObject();
                if (customer.value(QStringLiteral("id")).toString() == id)
                    customer.insert(QStringLiteral("lastRouterSyncAt"), when);
                list[i] = customer;
            }
            payload.insert(QStringLiteral("value"),
                           QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
            return payload;
        };
        Row a;
        a.write(rule, listPayload({QStringLiteral("1:Ali"), QStringLiteral("2:Salem")}), at(0), deviceA);
        a.clean();
        Row b = a;
        a.write(rule, listPayload({QStringLiteral("2:Salem")}), at(10), deviceA);
        b.write(rule,
                refreshed({QStringLiteral("1:Ali"), QStringLiteral("2:Salem")}, QStringLiteral("1"),
                          QStringLiteral("later")),
                at(20), deviceB);
        for (const auto &[local, remote] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
            const Outcome outcome = pull(rule, *local, *remote);
            QCOMPARE(customersOf(outcome.payload), QStringList{QStringLiteral("2:Salem")});
            QVERIFY(outcome.conflicts.isEmpty());
        }

        // A note on A, then B's refresh and B's later name change of the same
        // customer: both edits stand, the refresh goes with the later edit.
        Row c;
        c.write(rule, listPayload({QStringLiteral("1:Ali")}), at(0), deviceA);
        c.clean();
        Row d = c;
        c.write(rule, listPayload({QStringLiteral("1:Ali:note")}), at(10), deviceA);
        d.write(rule, refreshed({QStringLiteral("1:Ali")}, QStringLiteral("1"), QStringLiteral("r")), at(5), deviceB);
        d.write(rule, refreshed({QStringLiteral("1:Ali B")}, QStringLiteral("1"), QStringLiteral("r")), at(20),
                deviceB);
        const Outcome onC = pull(rule, c, d);
        const Outcome onD = pull(rule, d, c);
        QCOMPARE(customersOf(onC.payload), QStringList{QStringLiteral("1:Ali B:note")});
        QCOMPARE(SyncMerge::withoutClock(onC.payload), SyncMerge::withoutClock(onD.payload));
        QVERIFY(onC.conflicts.isEmpty());

        // Then both change the note: B over the merged version (no conflict),
        // A apart from it (a conflict that names the member and both values).
        Row e;
        e.entity = d.entity;
        e.entity.payload = onD.payload;
        e.clean();
        Row f = e;
        e.write(rule, listPayload({QStringLiteral("1:Ali B:second")}), at(30), deviceB);
        QVERIFY(pull(rule, e, c).conflicts.isEmpty());
        f.write(rule, listPayload({QStringLiteral("1:Ali B:third")}), at(40), deviceA);
        const Outcome clash = pull(rule, e, f);
        QCOMPARE(customersOf(clash.payload), QStringList{QStringLiteral("1:Ali B:third")});
        QCOMPARE(clash.conflicts.size(), 1);
        QCOMPARE(clash.conflicts.first().fields, QStringList{QStringLiteral("comment")});
        QCOMPARE(clash.conflicts.first().replacedValue, QStringLiteral("comment: second"));
    }

    // A conflict's values go into the audit log: a card's password never.
    void aConflictKeepsNoSecret()
    {
        const auto rule = customerList();
        const auto withPassword = [](const QString &note) {
            QJsonArray list{QJsonObject{{QStringLiteral("id"), QStringLiteral("1")},
                                        {QStringLiteral("customerName"), QStringLiteral("Ali")},
                                        {QStringLiteral("password"), QStringLiteral("s3cret-card")},
                                        {QStringLiteral("comment"), note}}};
            return QJsonObject{
                {QStringLiteral("valueType"), QStringLiteral("string")},
                {QStringLiteral("value"), QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))}};
        };
        Row a;
        a.write(rule, withPassword(QStringLiteral("x")), at(0), deviceA);
        a.clean();
        Row b = a;
        a.write(rule, withPassword(QStringLiteral("edited")), at(10), deviceA);
        b.write(rule, listPayload({}), at(20), deviceB);
        const Outcome onA = pull(rule, a, b);
        QCOMPARE(onA.conflicts.size(), 1);
        const QString logged = canonicalJson(onA.conflicts.first().details({}));
        QVERIFY2(!logged.contains(QStringLiteral("s3cret-card")), qPrintable(logged));
        QVERIFY(logged.contains(QStringLiteral("edited")));
    }

    void settingsMergeFieldByField()
    {
        const auto rule = settingsRecord();
        const QJsonObject base{{QStringLiteral("name"), QStringLiteral("Shop")},
                               {QStringLiteral("commission"), 1000},
                               {QStringLiteral("location"), QStringLiteral("Old")},
                               {QStringLiteral("updatedAt"), QStringLiteral("t0")}};
        Row a;
        a.write(rule, base, at(0), deviceA);
        a.clean();
        Row b = a;
        QJsonObject fromA = base;
        fromA.insert(QStringLiteral("commission"), 1500);
        fromA.insert(QStringLiteral("updatedAt"), QStringLiteral("t1"));
        a.write(rule, fromA, at(10), deviceA);
        QJsonObject fromB = base;
        fromB.insert(QStringLiteral("location"), QStringLiteral("New"));
        fromB.insert(QStringLiteral("updatedAt"), QStringLiteral("t2"));
        b.write(rule, fromB, at(20), deviceB);

        // Different fields: both edits stay; the update time is no conflict.
        const Outcome onA = pull(rule, a, b);
        QCOMPARE(onA.payload.value(QStringLiteral("commission")).toInt(), 1500);
        QCOMPARE(onA.payload.value(QStringLiteral("location")).toString(), QStringLiteral("New"));
        QCOMPARE(onA.payload.value(QStringLiteral("updatedAt")).toString(), QStringLiteral("t2"));
        QVERIFY(onA.conflicts.isEmpty());
        QCOMPARE(SyncMerge::withoutClock(pull(rule, b, a).payload), SyncMerge::withoutClock(onA.payload));

        // The same field: the later edit wins, the other is reported.
        fromB.insert(QStringLiteral("commission"), 1200);
        b.write(rule, fromB, at(30), deviceB);
        const Outcome same = pull(rule, a, b);
        QCOMPARE(same.payload.value(QStringLiteral("commission")).toInt(), 1200);
        QCOMPARE(same.conflicts.size(), 1);
        QCOMPARE(same.conflicts.first().item, QStringLiteral("commission"));
        QCOMPARE(same.conflicts.first().replacedValue, QStringLiteral("1500"));
        QCOMPARE(same.conflicts.first().record, QStringLiteral("Shop"));
    }

    // What arrives from the cloud is untrusted: a version that cannot tell a
    // removal from what it never saw (no clock, a clock of another shape)
    // removes nothing, and a member's clock without the member removes
    // nothing either.
    void aVersionWithoutClockRemovesNothing_data()
    {
        QTest::addColumn<QJsonValue>("clock");
        QTest::newRow("no clock") << QJsonValue();
        QTest::newRow("a clock that is text") << QJsonValue(QStringLiteral("broken"));
        QTest::newRow("a clock that is a list") << QJsonValue(QJsonArray{1, 2});
    }
    void aVersionWithoutClockRemovesNothing()
    {
        QFETCH(QJsonValue, clock);
        const auto rule = customerList();
        Row local;
        local.write(rule, listPayload({QStringLiteral("1:Ali")}), at(0), deviceA);
        local.write(rule, listPayload({QStringLiteral("1:Ali"), QStringLiteral("5:New")}), at(10), deviceA);
        Row remote;
        remote.entity = local.entity;
        remote.entity.payload = listPayload({QStringLiteral("2:Other")});
        if (!clock.isUndefined())
            remote.entity.payload.insert(SyncMerge::clockKey, clock);
        remote.entity.updatedAt = at(20);
        remote.entity.deviceId = deviceB;
        for (const Outcome &merged : {pull(rule, local, remote), pull(rule, remote, local)}) {
            QStringList customers = customersOf(merged.payload);
            customers.sort();
            QCOMPARE(customers,
                     (QStringList{QStringLiteral("1:Ali"), QStringLiteral("2:Other"), QStringLiteral("5:New")}));
        }
    }

    void aMemberClockWithoutItsMemberRemovesNothing()
    {
        const auto rule = customerList();
        Row a;
        a.write(rule, listPayload({QStringLiteral("1:Ali:note")}), at(0), deviceA);
        a.clean();
        // Another device's version: the customer without his note, and a
        // later clock for the note it does not hold.
        Row b = a;
        b.entity.payload = listPayload({QStringLiteral("1:Ali")});
        QJsonObject clock = a.entity.payload.value(SyncMerge::clockKey).toObject();
        clock.insert(QStringLiteral("fields"),
                     QJsonObject{{QStringLiteral("value/1"),
                                  QJsonObject{{QStringLiteral("comment"), QJsonArray{at(30).toIso8601(), deviceB}}}}});
        clock.insert(QStringLiteral("items"),
                     QJsonObject{{QStringLiteral("value/1"), QJsonArray{at(30).toIso8601(), deviceB}}});
        b.entity.payload.insert(SyncMerge::clockKey, clock);
        b.entity.updatedAt = at(30);
        b.entity.deviceId = deviceB;
        QCOMPARE(customersOf(pull(rule, a, b).payload), QStringList{QStringLiteral("1:Ali:note")});
    }

    // A change follows only the versions it was made over: a device that
    // edited one customer twice offline did not see the other device's
    // edit in between, and neither did a third device that took its first
    // edit and changed it again.
    void aChangeFollowsOnlyWhatItSaw()
    {
        const auto rule = customerList();
        const QString deviceC = QStringLiteral("cccc-device");
        Row a;
        a.write(rule, listPayload({QStringLiteral("1:Ali")}), at(0), deviceA);
        a.clean();
        Row b = a;
        a.write(rule, listPayload({QStringLiteral("1:Ali:from a")}), at(10), deviceA);
        b.write(rule, listPayload({QStringLiteral("1:Ali:from b")}), at(20), deviceB);
        Row c = b; // takes B's first edit
        b.write(rule, listPayload({QStringLiteral("1:Ali:from b again")}), at(30), deviceB);
        c.entity.payload = pull(rule, c, b).payload;
        c.write(rule, listPayload({QStringLiteral("1:Ali:from c")}), at(40), deviceC);

        const Outcome onA = pull(rule, a, b);
        QCOMPARE(customersOf(onA.payload), QStringList{QStringLiteral("1:Ali:from b again")});
        QCOMPARE(onA.conflicts.size(), 1);
        QCOMPARE(onA.conflicts.first().replacedValue, QStringLiteral("comment: from a"));
        const Outcome withC = pull(rule, a, c);
        QCOMPARE(withC.conflicts.size(), 1);
        QCOMPARE(withC.conflicts.first().replacedValue, QStringLiteral("comment: from a"));
        // B's second edit over its first is no conflict, nor C's over B's.
        QVERIFY(pull(rule, c, b).conflicts.isEmpty());
        QVERIFY(pull(rule, b, c).conflicts.isEmpty());
    }

    // A device that never had a customer takes it with its members' clocks:
    // the note changed last still outweighs an older copy of the customer
    // that a third device merges with it.
    void anEntryTakenWholeKeepsItsMemberClocks()
    {
        const auto rule = customerList();
        const QString deviceC = QStringLiteral("cccc-device");
        Row b;
        b.write(rule, listPayload({QStringLiteral("2:Salem")}), at(0), deviceB);
        b.write(rule, listPayload({QStringLiteral("2:Salem:old")}), at(8), deviceB);
        b.clean();
        Row c = b;
        b.write(rule, listPayload({QStringLiteral("2:Salem:new")}), at(20), deviceB);
        c.write(rule, listPayload({QStringLiteral("2:Salem:old"), QStringLiteral("3:Badr")}), at(10), deviceC);
        Row a;
        a.write(rule, listPayload({}), at(5), deviceA);
        Row onA;
        onA.entity = a.entity;
        onA.entity.payload = pull(rule, a, b).payload;
        onA.entity.updatedAt = at(30);
        QCOMPARE(customersOf(onA.entity.payload), QStringList{QStringLiteral("2:Salem:new")});
        for (const auto &[local, remote] : {std::pair{&c, &onA}, std::pair{&onA, &c}}) {
            const Outcome outcome = pull(rule, *local, *remote);
            QCOMPARE(customersOf(outcome.payload),
                     (QStringList{QStringLiteral("2:Salem:new"), QStringLiteral("3:Badr")}));
        }
    }

    // A device that edited a customer more often than a clock keeps, and
    // another that made a customer of the same id meanwhile: the name the
    // second gave is recorded, however long the first one's history.
    void aLongHistoryStillTellsEntriesMadeApart()
    {
        const auto rule = customerList();
        Row a;
        a.write(rule, listPayload({QStringLiteral("5:first")}), at(0), deviceA);
        for (int edit = 1; edit <= 12; ++edit)
            a.write(rule, listPayload({QStringLiteral("5:name %1").arg(edit)}), at(edit * 10), deviceA);
        Row b;
        b.write(rule, listPayload({QStringLiteral("5:made on b")}), at(95), deviceB);
        for (const auto &[local, remote] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
            const Outcome outcome = pull(rule, *local, *remote);
            QCOMPARE(customersOf(outcome.payload), QStringList{QStringLiteral("5:name 12")});
            QCOMPARE(outcome.conflicts.size(), 1);
            QCOMPARE(outcome.conflicts.first().replacedValue, QStringLiteral("customerName: made on b"));
        }
        // A version that may lie behind the kept history stays unknown.
        Row old;
        old.write(rule, listPayload({QStringLiteral("5:made early")}), at(5), deviceB);
        QCOMPARE(customersOf(pull(rule, a, old).payload), QStringList{QStringLiteral("5:name 12")});
    }

    // One entry an id: a version holding an id twice keeps the later entry,
    // and the one given up is recorded.
    void oneEntryAnId()
    {
        const auto rule = customerList();
        Row a;
        a.write(rule, listPayload({QStringLiteral("1:Ali"), QStringLiteral("2:Salem")}), at(0), deviceA);
        a.clean();
        Row b = a;
        b.entity.payload = SyncMerge::withoutClock(
            listPayload({QStringLiteral("1:Ali"), QStringLiteral("2:Salem"), QStringLiteral("1:Impostor")}));
        b.entity.payload.insert(SyncMerge::clockKey, a.entity.payload.value(SyncMerge::clockKey));
        b.entity.updatedAt = at(20);
        b.entity.deviceId = deviceB;
        const Outcome merged = pull(rule, a, b);
        QCOMPARE(customersOf(merged.payload), (QStringList{QStringLiteral("1:Impostor"), QStringLiteral("2:Salem")}));
        // The entry given up, and (the version changed Ali apart from this one) the name it replaced.
        QCOMPARE(merged.conflicts.size(), 2);
        for (const SyncConflict &conflict : merged.conflicts)
            QCOMPARE(conflict.replacedValue, QStringLiteral("customerName: Ali"));
    }

    // Secrets never reach the audit log, at any depth: a plain member of a
    // record, and the cards of a batch.
    void secretsAreMaskedAtAnyDepth()
    {
        SyncMergeRule record;
        record.label = QStringLiteral("عميل VIP");
        const QJsonObject base{{QStringLiteral("name"), QStringLiteral("Ali")},
                               {QStringLiteral("password"), QStringLiteral("first-secret")}};
        Row a;
        a.write(record, base, at(0), deviceA);
        a.clean();
        Row b = a;
        QJsonObject fromA = base;
        fromA.insert(QStringLiteral("password"), QStringLiteral("a-secret"));
        a.write(record, fromA, at(10), deviceA);
        QJsonObject fromB = base;
        fromB.insert(QStringLiteral("password"), QStringLiteral("b-secret"));
        b.write(record, fromB, at(20), deviceB);
        const Outcome plain = pull(record, a, b);
        QCOMPARE(plain.conflicts.size(), 1);

        SyncMergeRule batches;
        batches.collections.insert(QStringLiteral("value"), {SyncMergeRule::Collection::Kind::list});
        const auto batch = [](const QString &name, const QString &password) {
            QJsonArray cards{QJsonObject{{QStringLiteral("username"), QStringLiteral("u1")},
                                         {QStringLiteral("password"), password}}};
            return QJsonObject{
                {QStringLiteral("value"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("b1")},
                                                                 {QStringLiteral("name"), name},
                                                                 {QStringLiteral("cards"), cards}}}}};
        };
        Row c;
        c.write(batches, batch(QStringLiteral("x"), QStringLiteral("card-secret-0")), at(0), deviceA);
        c.clean();
        Row d = c;
        c.write(batches, batch(QStringLiteral("y"), QStringLiteral("card-secret-1")), at(10), deviceA);
        d.write(batches, batch(QStringLiteral("z"), QStringLiteral("card-secret-2")), at(20), deviceB);
        const Outcome nested = pull(batches, c, d);
        QCOMPARE(nested.conflicts.size(), 1);
        for (const SyncConflict &conflict : plain.conflicts + nested.conflicts) {
            const QString logged = canonicalJson(conflict.details({}));
            QVERIFY2(!logged.contains(QStringLiteral("secret")), qPrintable(logged));
            QVERIFY(logged.contains(secretMask));
        }
    }

    // A time from the future is brought back; the versions it names stay.
    void timesFromTheFutureAreBroughtBack()
    {
        const auto rule = customerList();
        Row row;
        row.write(rule, listPayload({QStringLiteral("1:Ali")}), at(0), deviceA);
        row.write(rule, listPayload({QStringLiteral("2:Salem")}), *Timestamp::parse("9999-12-31T00:00:00Z"), deviceB);
        bool clamped = false;
        const QJsonObject near = SyncMerge::withTimesNotAfter(row.entity.payload, at(100), at(50), &clamped);
        QVERIFY(clamped);
        const QString text = canonicalJson(near);
        QVERIFY2(!text.contains(QStringLiteral("9999")), qPrintable(text));
        QVERIFY(text.contains(at(50).toIso8601()));
        QVERIFY(text.contains(at(0).toIso8601()));
        QCOMPARE(SyncMerge::withoutClock(near), SyncMerge::withoutClock(row.entity.payload));
        SyncMerge::withTimesNotAfter(near, at(100), at(50), &clamped);
        QVERIFY(!clamped);
    }

    // The notes a VIP customer's card keeps copy the customer, whose list
    // records its conflicts: the copy records none of its own.
    void aCopyRecordsNoConflictOfItsOwn()
    {
        SyncMergeRule notes;
        notes.collections.insert(
            QStringLiteral("value"),
            {SyncMergeRule::Collection::Kind::map, QString(), true, {}, {}, QStringLiteral("isVip")});
        const auto card = [](const QString &note, bool vip) {
            const QJsonObject map{{QStringLiteral("card-1"),
                                   QJsonObject{{QStringLiteral("localNote"), note}, {QStringLiteral("isVip"), vip}}}};
            return QJsonObject{
                {QStringLiteral("value"), QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact))}};
        };
        for (const bool vip : {true, false}) {
            Row a;
            a.write(notes, card(QStringLiteral("x"), vip), at(0), deviceA);
            a.clean();
            Row b = a;
            a.write(notes, card(QStringLiteral("from a"), vip), at(10), deviceA);
            b.write(notes, card(QStringLiteral("from b"), vip), at(20), deviceB);
            QCOMPARE(pull(notes, a, b).conflicts.size(), vip ? 0 : 1);
        }
    }

    void oldTombstonesAreForgotten()
    {
        const auto rule = customerList();
        Row row;
        row.write(rule, listPayload({QStringLiteral("1:Ali"), QStringLiteral("2:Salem")}), at(0), deviceA);
        row.write(rule, listPayload({QStringLiteral("2:Salem")}), at(10), deviceA);
        const auto removed = [&] {
            return row.entity.payload.value(SyncMerge::clockKey).toObject().value(QStringLiteral("removed")).toObject();
        };
        QVERIFY(removed().contains(QStringLiteral("value/1")));
        row.write(rule, listPayload({QStringLiteral("2:Salem:x")}), at(10 + 89 * 86400), deviceA);
        QVERIFY(removed().contains(QStringLiteral("value/1")));
        row.write(rule, listPayload({QStringLiteral("2:Salem:y")}), at(11 + SyncMerge::tombstoneDays * 86400), deviceA);
        QVERIFY(!removed().contains(QStringLiteral("value/1")));
    }

    // Tombstones for entries nobody held do not grow the record: the newest
    // are kept, as many as the bound or the entries it holds, whichever is more.
    void tombstonesAreBoundedByTheListsSize_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("kept");
        QTest::newRow("a short list") << 3 << int(SyncMerge::keptTombstones);
        QTest::newRow("a list longer than the bound") << 1500 << 1500;
    }
    void tombstonesAreBoundedByTheListsSize()
    {
        QFETCH(int, entries);
        QFETCH(int, kept);
        const auto rule = customerList();
        QStringList customers;
        for (int i = 0; i < entries; ++i)
            customers.append(QStringLiteral("c%1:Name %1").arg(i));
        Row local;
        local.write(rule, listPayload(customers), at(0), deviceA);
        local.clean();
        // Another version: the same customers, and 5000 tombstones for ids never held.
        Row remote = local;
        QJsonObject payload = remote.entity.payload;
        QJsonObject clock = payload.value(SyncMerge::clockKey).toObject();
        QJsonObject removed;
        for (int i = 0; i < 5000; ++i)
            removed.insert(QStringLiteral("value/ghost%1").arg(i), QJsonArray{at(10 + i).toIso8601(), deviceB});
        clock.insert(QStringLiteral("removed"), removed);
        payload.insert(SyncMerge::clockKey, clock);
        remote.entity.payload = payload;
        remote.entity.updatedAt = at(6000);
        remote.entity.deviceId = deviceB;

        const QJsonObject merged = pull(rule, local, remote).payload;
        const QJsonObject tombstones =
            merged.value(SyncMerge::clockKey).toObject().value(QStringLiteral("removed")).toObject();
        QCOMPARE(tombstones.size(), kept);
        // The newest stay.
        QVERIFY(tombstones.contains(QStringLiteral("value/ghost4999")));
        QVERIFY(!tombstones.contains(QStringLiteral("value/ghost0")));
        QCOMPARE(customersOf(merged).size(), entries);
    }

    void unreadableCollectionsLeaveTheWholeRecordRule()
    {
        const auto rule = customerList();
        Row a;
        a.write(rule, listPayload({QStringLiteral("1:Ali")}), at(0), deviceA);
        Row broken = a;
        broken.entity.payload.insert(QStringLiteral("value"), QStringLiteral("[not json"));
        QVERIFY(!SyncMerge::merge(rule, a.entity, broken.entity));
        // Stamping it stores it as it is.
        QCOMPARE(SyncMerge::stamp(rule, broken.entity.payload, a.entity, at(5), deviceA),
                 SyncMerge::withoutClock(broken.entity.payload));
    }
};

QTEST_GUILESS_MAIN(TestSyncMerge)
#include "tst_sync_merge.moc"
