/*
 * Checks how a synced record is read, written and compared, without a database or network.
 * Entities are built by hand or from JSON literals, passed through the remote and backup
 * conversions, and compared with the expected fields. Separate tables pin down which of two
 * versions wins a merge and which records belong to a workspace. The tests share no state, so they
 * can run in any order.
 */
#include "core/data/sync_entity.h"

#include <QJsonDocument>
#include <QtTest>

using corvane::SyncEntity;
using corvane::Timestamp;

namespace {
// Text that does not parse, or whose top level is not an object, gives an empty object instead of
// an error, so a typo in a literal shows up only as missing fields.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}
// The text must be a readable time, because the parse result is dereferenced unchecked.
Timestamp at(const char *text)
{
    return *Timestamp::parse(QString::fromLatin1(text));
}
} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". Rename such a pair together.
class TestSyncEntity : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The later time wins; on equal times the greater device id wins; on a full tie the local
    // version stays.
    void mergeRule_data()
    {
        // Column names and types must match the QFETCH lines in the test, which is why the numbers
        // are cast to qint64: a plain 1000 is an int.
        QTest::addColumn<qint64>("remoteMicros");
        QTest::addColumn<QString>("remoteDevice");
        QTest::addColumn<qint64>("localMicros");
        QTest::addColumn<QString>("localDevice");
        QTest::addColumn<bool>("remoteWins");
        QTest::newRow("later remote") << qint64(1001) << "a" << qint64(1000) << "z" << true;
        // Both times fall in millisecond 1000. If they were cut to milliseconds they would tie,
        // and "a" against "b" would make the remote lose.
        QTest::newRow("one microsecond later") << qint64(1000001) << "a" << qint64(1000000) << "b" << true;
        QTest::newRow("earlier remote") << qint64(999) << "z" << qint64(1000) << "a" << false;
        QTest::newRow("equal, greater remote id") << qint64(1000) << "b-device" << qint64(1000) << "a-device" << true;
        QTest::newRow("equal, smaller remote id") << qint64(1000) << "a-device" << qint64(1000) << "b-device" << false;
        QTest::newRow("equal, equal ids") << qint64(1000) << "same" << qint64(1000) << "same" << false;
        QTest::newRow("equal, prefix is smaller") << qint64(1000) << "ab" << qint64(1000) << "a" << true;
        // Ids compare by character code: "Z" is 90 and "a" is 97, so the remote id is smaller. A
        // comparison that ignores case would reverse this.
        QTest::newRow("equal, capital before small") << qint64(1000) << "Z" << qint64(1000) << "a" << false;
        QTest::newRow("equal, empty local id") << qint64(1000) << "a" << qint64(1000) << "" << true;
    }
    void mergeRule()
    {
        QFETCH(qint64, remoteMicros);
        QFETCH(QString, remoteDevice);
        QFETCH(qint64, localMicros);
        QFETCH(QString, localDevice);
        QFETCH(bool, remoteWins);
        SyncEntity remote{.updatedAt = Timestamp::fromMicroseconds(remoteMicros), .deviceId = remoteDevice};
        SyncEntity local{.updatedAt = Timestamp::fromMicroseconds(localMicros), .deviceId = localDevice};
        // The namespace is needed here, since the fetched bool of the same name hides the
        // function.
        QCOMPARE(corvane::remoteWins(remote, local), remoteWins);
    }

    void remoteRowRoundTrips()
    {
        const SyncEntity entity{.entityType = QStringLiteral("router_profile"),
                                .entityId = QStringLiteral("r1"),
                                .payload = object(R"({"host": "10.0.0.1", "port": 8728})"),
                                .updatedAt = Timestamp::fromMicroseconds(1714558830123456),
                                .deleted = true,
                                .dirty = true,
                                .deviceId = QStringLiteral("dev-1")};
        const QJsonObject row = entity.toRemoteJson(QStringLiteral("ws"));
        // Six entity fields plus the workspace id; the dirty flag stays on the device.
        QCOMPARE(row.keys().size(), 7);
        QCOMPARE(row.value(QLatin1String("workspace_id")).toString(), QStringLiteral("ws"));
        QVERIFY(row.value(QLatin1String("payload")).isObject());
        QCOMPARE(row.value(QLatin1String("client_updated_at")).toString(),
                 QStringLiteral("2024-05-01T10:20:30.123456Z"));
        QVERIFY(!row.contains(QLatin1String("dirty")));
        SyncEntity back = SyncEntity::fromRemoteJson(row);
        QVERIFY(!back.dirty);
        // The flag is not sent, so it is set by hand before the whole entities can compare equal.
        back.dirty = true;
        QCOMPARE(back, entity);
    }

    void readsCloudRowsLeniently_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<int>("payloadKeys");
        // 08:30 at +03:00 is 05:30 UTC, so the offset must be applied.
        QTest::newRow("server time when client time is null")
            << QByteArray(R"({"client_updated_at": null, "updated_at": "2024-05-01T08:30:00+03:00"})")
            << at("2024-05-01T05:30:00Z").microsecondsSinceEpoch() << false << 0;
        QTest::newRow("no time at all") << QByteArray(R"({"entity_type": "x"})") << qint64(0) << false << 0;
        // Only an absent or null client time falls back to the server's. One that is present but
        // unreadable gives time zero.
        QTest::newRow("bad client time does not consult the server")
            << QByteArray(R"({"client_updated_at": "soon", "updated_at": "2024-05-01T08:30:00Z"})") << qint64(0)
            << false << 0;
        QTest::newRow("text payload") << QByteArray("{\"payload\": \"{}\", \"deleted\": true}") << qint64(0) << true
                                      << 0;
        QTest::newRow("list payload, deleted as text")
            << QByteArray(R"({"payload": [1], "deleted": "true"})") << qint64(0) << false << 0;
        // Only a JSON true marks a row deleted; the number 1 and the text "true" do not.
        QTest::newRow("deleted as number")
            << QByteArray(R"({"payload": {"a": 1, "b": 2}, "deleted": 1})") << qint64(0) << false << 2;
    }
    void readsCloudRowsLeniently()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, micros);
        QFETCH(bool, deleted);
        QFETCH(int, payloadKeys);
        const SyncEntity entity = SyncEntity::fromRemoteJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(entity.updatedAt.microsecondsSinceEpoch(), micros);
        QCOMPARE(entity.deleted, deleted);
        QCOMPARE(entity.payload.size(), payloadKeys);
        QVERIFY(!entity.dirty);
    }

    // Backup rows use camel case keys. A numeric id becomes text, a null device id becomes empty,
    // and a dirty flag given as text counts as false.
    void readsBackupRows()
    {
        const SyncEntity full = SyncEntity::fromBackupJson(object(
            R"({"entityType": "preference", "entityId": 7, "payload": {"k": "v"},)"
            R"("updatedAt": "2024-05-01T10:20:30.5+00:00", "deleted": true, "dirty": "true", "deviceId": null})"));
        QCOMPARE(full.entityId, QStringLiteral("7"));
        QCOMPARE(full.deviceId, QString());
        QCOMPARE(full.updatedAt, at("2024-05-01T10:20:30.500Z"));
        QVERIFY(full.deleted);
        QVERIFY(!full.dirty);
        // An unreadable time is time zero: it never wins a merge as "now".
        const SyncEntity bare = SyncEntity::fromBackupJson(object(R"({"updatedAt": "yesterday"})"));
        QCOMPARE(bare.updatedAt, Timestamp());
        QVERIFY(bare.entityType.isEmpty());
        const SyncEntity entity{QStringLiteral("t"),
                                QStringLiteral("i"),
                                object(R"({"a": [1]})"),
                                Timestamp::fromMicroseconds(1714558830123456),
                                false,
                                true,
                                QStringLiteral("d")};
        // Unlike a remote row, a backup carries the dirty flag, so the entity comes back equal
        // with no adjustment.
        QCOMPARE(SyncEntity::fromBackupJson(entity.toBackupJson()), entity);
    }

    // Only a router profile naming a different, non-empty workspace is turned away. The match is
    // exact, so " ws" is not "ws".
    void routerProfilesOfAnotherWorkspaceDoNotBelong_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("belongs");
        QTest::newRow("other type") << "preference" << QByteArray(R"({"workspaceId": "other"})") << true;
        QTest::newRow("same workspace") << "router_profile" << QByteArray(R"({"workspaceId": "ws"})") << true;
        QTest::newRow("no workspace") << "router_profile" << QByteArray(R"({})") << true;
        QTest::newRow("empty workspace") << "router_profile" << QByteArray(R"({"workspaceId": ""})") << true;
        QTest::newRow("other workspace") << "router_profile" << QByteArray(R"({"workspaceId": "other"})") << false;
        QTest::newRow("not trimmed") << "router_profile" << QByteArray(R"({"workspaceId": " ws"})") << false;
    }
    void routerProfilesOfAnotherWorkspaceDoNotBelong()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, payload);
        QFETCH(bool, belongs);
        QCOMPARE(corvane::belongsToWorkspace(type, QJsonDocument::fromJson(payload).object(), QStringLiteral("ws")),
                 belongs);
    }
};

// The test class is declared in a .cpp file, so the moc include below must stay for its
// meta-object code to be built.
QTEST_GUILESS_MAIN(TestSyncEntity)
#include "tst_sync_entity.moc"
